#include "daofichierv2.h"

#include "item.h"
#include "itemgroup.h"
#include "logging.h"
#include "receptiontablemodel.h"

#include "client/core/constapi.h"
#include "client/core/jsonread.h"
#include "client/core/servicerequest.h"

#include <QJsonObject>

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
    if (!(truncated >= 0 && truncated <= 4294967295.0))
        return 0;
    return quint32(truncated);
}

Item *readFile(const QJsonObject &object)
{
    auto *file = new Item;
    file->id = jsonUnsignedId(object, QStringLiteral("id"));
    file->nom = jsonText(object, QStringLiteral("nom"));
    file->tailleKo = jsonReal(object, QStringLiteral("tailleKo"));
    file->tailleReelleKo = jsonReal(object, QStringLiteral("tailleReelleKo"));
    file->expireLe = jsonDate(object, QStringLiteral("expire_le"));
    file->checksum = jsonText(object, QStringLiteral("checksum"));
    file->crypte = jsonFlag(object, QStringLiteral("crypted"));
    if (file->crypte) {
        file->typeCryptage = jsonText(object, QStringLiteral("type_cryptage"));
        file->hashPassword = jsonText(object, QStringLiteral("hash_password"));
    }
    return file;
}

ItemGroup *readSending(const QJsonObject &object)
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
    for (const QJsonObject &element : jsonObjects(object, QStringLiteral("lesFichiers"))) {
        Item *file = readFile(element);
        file->parent = sending;
        sending->enfants.append(file);
    }
    return sending;
}

} // namespace

DaoFichierV2::DaoFichierV2(QObject *window, QNetworkAccessManager *manager)
    : DaoFichier(window, manager)
    , racine(new Item)
{
}

DaoFichierV2::~DaoFichierV2()
{
    delete racine;
}

void DaoFichierV2::listDownload(const QString &token)
{
    if (m_busy) {
        qCInfo(lcTransfer) << "received list not asked: a download is running";
        return;
    }
    delete racine;
    racine = nullptr;
    sendListRequest(ServiceRequest(URL_LIST_DOWNLOAD).withToken(token));
}

void DaoFichierV2::listDownloadInvite(const QString &token, qint32 code)
{
    if (m_busy) {
        qCInfo(lcTransfer) << "download code not sent: a download is running";
        return;
    }
    sendListRequest(ServiceRequest(URL_LIST_DOWNLOAD_INVITE)
                        .withToken(token)
                        .withFormBody({{QStringLiteral("id_envoi"), QString::number(code)}}));
}

void DaoFichierV2::sendListRequest(const ServiceRequest &request)
{
    request.post(networkManager(), [this](const ServiceReply &reply) {
        m_listBody = reply.body;
        parse_response();
    });
    m_listBody.clear();
}

void DaoFichierV2::parse_response()
{
    const QJsonObject object = parseServiceObject(m_listBody);
    const int statut = jsonInteger(object, QStringLiteral("statut"));
    if (statut != 200) {
        qCInfo(lcTransfer) << "received list refused, statut" << statut;
        return;
    }
    if (!jsonIsArray(object, QStringLiteral("tab_send"))) {
        qCInfo(lcTransfer) << "received list without its array of sendings";
        return;
    }
    if (!racine)
        racine = new Item;
    for (const QJsonObject &element : jsonObjects(object, QStringLiteral("tab_send"))) {
        ItemGroup *sending = readSending(element);
        sending->parent = racine;
        racine->enfants.append(sending);
    }
    if (modele)
        modele->setGroups(racine->enfants);
}

void DaoFichierV2::stopEnregistreFichier()
{
    stopBackEnd();
}

void DaoFichierV2::on_downloadProgress(qlonglong, qlonglong) { }
