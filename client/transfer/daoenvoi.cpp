#include "daoenvoi.h"

#include "client/core/constapi.h"
#include "client/core/daouser.h"
#include "client/core/jsonread.h"
#include "client/core/myenvoi.h"
#include "client/core/myfichier.h"
#include "client/core/recordreaders.h"

DaoEnvoi::DaoEnvoi(QNetworkAccessManager *manager, QObject *window)
    : DaoService(window, manager, window)
{
    connecterFenetre(SIGNAL(sigNewEnvoiReceived(MyEnvoi *)), SLOT(OnRefreshEnvois(MyEnvoi *)));
    connecterFenetre(SIGNAL(sigMewEnvoiSupprime(bool, long)),
                     SLOT(OnReponseSuppressionEnvoi(bool, long)));
}

DaoEnvoi::~DaoEnvoi() = default;

void DaoEnvoi::majEnvois(long idUser)
{
    ServiceRequest(URL_MAJ_ENVOIS)
        .withToken(token)
        .withQuery({{QStringLiteral("idUser"), QString::number(idUser)}})
        .get(manager, replyTo(&DaoEnvoi::ParcourirReponse));
}

void DaoEnvoi::deleteUnEnvoi(long idUser, long idEnvoi)
{
    ServiceRequest(URL_DELETE_UN_ENVOI)
        .withToken(token)
        .withQuery({{QStringLiteral("idUser"), QString::number(idUser)},
                    {QStringLiteral("idEnvoi"), QString::number(idEnvoi)}})
        .deleteResource(manager, replyTo(&DaoEnvoi::OnReponseSuppressionEnvoi));
}

void DaoEnvoi::ParcourirReponse()
{
    const QJsonObject object = replyObject();
    const QString cle = QStringLiteral("monDernierEnvoi");
    const QJsonObject dernier = jsonObject(object, cle);
    DaoUser *user = daoUser();
    // No sending in the reply (or an unusable reply): nothing to show.
    if (!object.value(cle).isObject() || jsonTruncated(dernier, QStringLiteral("id")) < 1 || !user)
        return;

    std::unique_ptr<MyEnvoi> envoi = RecordReaders::lireEnvoi(dernier, {});
    for (const QJsonObject &f : jsonObjects(object, QStringLiteral("tabMesFichierDeLenvoi")))
        envoi->getListeFichiers()->append(
            RecordReaders::lireFichierEnvoye(f, QStringLiteral("idFichier")).release());
    dernierEnvoi = envoi.get();
    user->getListeEnvois()->prepend(envoi.release());
    emit sigNewEnvoiReceived(dernierEnvoi);
}

void DaoEnvoi::OnReponseSuppressionEnvoi()
{
    const QJsonObject object = replyObject();
    emit sigMewEnvoiSupprime(jsonFlag(object, QStringLiteral("isDeleted")),
                             jsonTruncated(object, QStringLiteral("idEnvoi")));
}

void DaoEnvoi::ReponseDetails() { }
