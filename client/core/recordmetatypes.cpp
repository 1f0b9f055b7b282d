/*
 * Registers MyDossier, MyGroupe and MyEnvoi with Qt's meta-type system, each by value and by
 * pointer, under the names shown.
 */
#include "recordmetatypes.h"

#include "mydossier.h"
#include "myenvoi.h"
#include "mygroupe.h"

#include <QMetaType>

void registerRecordMetaTypes()
{
    qRegisterMetaType<MyDossier>("MyDossier");
    qRegisterMetaType<MyDossier *>("MyDossier *");
    qRegisterMetaType<MyGroupe>("MyGroupe");
    qRegisterMetaType<MyGroupe *>("MyGroupe *");
    qRegisterMetaType<MyEnvoi>("MyEnvoi");
    qRegisterMetaType<MyEnvoi *>("MyEnvoi *");
}
