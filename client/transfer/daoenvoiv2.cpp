/*
 * Adds the list of the user's sendings to DaoEnvoi. The request posts its type in the "type_envoi"
 * header. On a reply whose "statut" is 200, the attached list is rebuilt from "tab_mes_envois",
 * each sending reading its files from "tab_fichiers_par_envoi". This version's ReponseDetails also
 * reads the option texts.
 */
#include "daoenvoiv2.h"

#include "client/core/constapi.h"
#include "client/core/jsonread.h"
#include "client/core/myenvoi.h"
#include "client/core/recordlist.h"
#include "client/core/recordreaders.h"

#include <algorithm>

DaoEnvoiV2::DaoEnvoiV2(QNetworkAccessManager *manager, QObject *window)
    : DaoEnvoi(manager, window)
{
}

DaoEnvoiV2::~DaoEnvoiV2() = default;

void DaoEnvoiV2::getListeEnvois(const QString &jeton, int typeEnvoi)
{
    ServiceRequest(URL_GET_LISTE_ENVOIS)
        .withToken(jeton)
        .withHeader("type_envoi", QByteArray::number(typeEnvoi))
        .post(manager, replyTo(&DaoEnvoiV2::envoi_list_response));
}

void DaoEnvoiV2::envoi_list_response()
{
    const QJsonObject object = replyObject();
    // Without an attached list, or with any other status, the list is left untouched.
    if (!listeEnvois || jsonTruncated(object, QStringLiteral("statut")) != 200)
        return;

    const QList<QJsonObject> fichiers
        = jsonObjects(object, QStringLiteral("tab_fichiers_par_envoi"));
    QList<MyEnvoi *> envois;
    for (const QJsonObject &e : jsonObjects(object, QStringLiteral("tab_mes_envois")))
        envois.append(RecordReaders::lireEnvoi(e, fichiers).release());
    // Highest id first, and stable, so equal ids keep the reply's order. Example: ids 4, 9, 7
    // become 9, 7, 4.
    std::stable_sort(envois.begin(), envois.end(), [](const MyEnvoi *a, const MyEnvoi *b) {
        return a->getIdEnvoi() > b->getIdEnvoi();
    });
    RecordList::replace(*listeEnvois, envois);
}

void DaoEnvoiV2::ReponseDetails()
{
    lireDetails(true);
}
