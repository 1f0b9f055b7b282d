/*
 * Builds reception-tree nodes from the JSON objects of the list replies. lireEnvoi reads a
 * sending's own keys into a new ItemGroup. It then passes each element of its "lesFichiers" array
 * to lireFichier and links the new file node both ways: the file points to the sending as its
 * parent and sits in the sending's children. Ids go through the local jsonUnsignedId, and every
 * other value goes through the jsonread.h helpers.
 */
#include "itemreaders.h"

#include "item.h"
#include "itemgroup.h"

#include "client/core/jsonread.h"

#include <cmath>

namespace {

/**
 * An id of the list replies: any JSON number truncated toward zero, kept when
 * it fits 32 bits unsigned; a negative or larger value, or no number, gives 0.
 */
quint32 jsonUnsignedId(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return 0;
    const double truncated = std::trunc(value.toDouble());
    // The test is negated so that a value failing either bound falls through to 0. For example,
    // -0.5 truncates to -0, which passes and gives 0; 4294967295.9 gives 4294967295; and
    // 4294967296 gives 0.
    if (!(truncated >= 0 && truncated <= 4294967295.0))
        return 0;
    return quint32(truncated);
}

} // namespace

namespace ItemReaders {

Item *lireFichier(const QJsonObject &object)
{
    auto *file = new Item;
    file->id = jsonUnsignedId(object, QStringLiteral("id"));
    file->nom = jsonText(object, QStringLiteral("nom"));
    file->tailleKo = jsonReal(object, QStringLiteral("tailleKo"));
    file->tailleReelleKo = jsonReal(object, QStringLiteral("tailleReelleKo"));
    file->expireLe = jsonDate(object, QStringLiteral("expire_le"));
    file->checksum = jsonText(object, QStringLiteral("checksum"));
    file->crypte = jsonFlag(object, QStringLiteral("crypted"));
    // The encryption type and password hash are read only for a file flagged as encrypted.
    // Otherwise they stay as the new Item holds them.
    if (file->crypte) {
        file->typeCryptage = jsonText(object, QStringLiteral("type_cryptage"));
        file->hashPassword = jsonText(object, QStringLiteral("hash_password"));
    }
    return file;
}

ItemGroup *lireEnvoi(const QJsonObject &object)
{
    auto *sending = new ItemGroup;
    sending->id = jsonUnsignedId(object, QStringLiteral("id"));
    sending->date = jsonDate(object, QStringLiteral("date"));
    sending->envoyePar = jsonText(object, QStringLiteral("envoye_par"));
    sending->expireLe = jsonDate(object, QStringLiteral("expire_le"));
    sending->typeExpediteur = jsonText(object, QStringLiteral("type_expediteur"));
    sending->tailleKo = jsonReal(object, QStringLiteral("tailleKo"));
    sending->noForward = jsonFlag(object, QStringLiteral("no_forward"));
    sending->accuseTelechargement = jsonFlag(object, QStringLiteral("accuse_telechargement"));
    sending->passwordDownload = jsonFlag(object, QStringLiteral("password_download"));
    sending->passwordDownloadHash = jsonText(object, QStringLiteral("password_download_hash"));
    sending->deleteAfterDownload = jsonFlag(object, QStringLiteral("delete_after_download"));
    // Files keep the order of the JSON array. The parent link lets the table model walk up from a
    // file to its sending.
    for (const QJsonObject &element : jsonObjects(object, QStringLiteral("lesFichiers"))) {
        Item *file = lireFichier(element);
        file->parent = sending;
        sending->enfants.append(file);
    }
    return sending;
}

} // namespace ItemReaders
