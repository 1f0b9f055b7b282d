/*
 * Handles the requests about one user's sendings: the sending created last, the deletion of a
 * sending, and the tracking details of a sending. Each request carries the DAO's token. Its
 * handler, bound through replyTo, reads the reply into records of the user DAO's sending list and
 * emits a signal for the window or the details dialog. The details are read by lireDetails, whose
 * flag lets a subclass also replace the option texts.
 */
#include "daoenvoi.h"

#include "client/core/constapi.h"
#include "client/core/daouser.h"
#include "client/core/daowindow.h"
#include "client/core/jsonread.h"
#include "client/core/myenvoi.h"
#include "client/core/myfichier.h"
#include "client/core/recordreaders.h"

#include <QLabel>
#include <QMovie>

DaoEnvoi::DaoEnvoi(QNetworkAccessManager *manager, QObject *window)
    : DaoService(window, manager, window)
{
    // Both connections are made by signature text to the window's slots.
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

void DaoEnvoi::detailsEnvoi(long idUser, long idEnvoi)
{
    ServiceRequest(URL_DETAILS_ENVOI)
        .withToken(token)
        .withQuery({{QStringLiteral("idUser"), QString::number(idUser)},
                    {QStringLiteral("idEnvoi"), QString::number(idEnvoi)}})
        .get(manager, replyTo(&DaoEnvoi::ReponseDetails));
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

    // The files are not given here; they are read from their own array just below.
    std::unique_ptr<MyEnvoi> envoi = RecordReaders::lireEnvoi(dernier, {});
    for (const QJsonObject &f : jsonObjects(object, QStringLiteral("tabMesFichierDeLenvoi")))
        envoi->getListeFichiers()->append(
            RecordReaders::lireFichierEnvoye(f, QStringLiteral("idFichier")).release());
    dernierEnvoi = envoi.get();
    // Prepended, so the newest sending comes first. From here on the user DAO's list owns it.
    user->getListeEnvois()->prepend(envoi.release());
    emit sigNewEnvoiReceived(dernierEnvoi);
}

void DaoEnvoi::OnReponseSuppressionEnvoi()
{
    const QJsonObject object = replyObject();
    emit sigMewEnvoiSupprime(jsonFlag(object, QStringLiteral("isDeleted")),
                             jsonTruncated(object, QStringLiteral("idEnvoi")));
}

void DaoEnvoi::ReponseDetails()
{
    lireDetails(false);
}

void DaoEnvoi::lireDetails(bool avecOptions)
{
    DaoWindow *const services = fenetre();
    // A dialog closed before the reply came gets no connection.
    if (QObject *dialogue = services ? services->getDetailsDialog() : nullptr)
        connecterParSignature(SIGNAL(sigNewDetailsReceived()), dialogue, SLOT(DetailsDisplay()));

    const QJsonObject object = replyObject();
    const int idEnvoi = jsonTruncated(object, QStringLiteral("idEnvoi"));
    MyEnvoi *cible = nullptr;
    if (DaoUser *user = daoUser()) {
        // The first record with the reply's id is used. Null entries are skipped.
        for (MyEnvoi *envoi : qAsConst(*user->getListeEnvois()))
            if (envoi && envoi->getIdEnvoi() == idEnvoi) {
                cible = envoi;
                break;
            }
    }

    // Without a matching record nothing is stored, but the loader is still stopped and the signal
    // still emitted.
    if (cible) {
        auto telechargements = std::make_unique<QList<MyTelechargement>>();
        for (const QJsonObject &t : jsonObjects(object, QStringLiteral("downloadFichiers")))
            telechargements->append(RecordReaders::lireTelechargement(t));
        // A new download list replaces the one the record held.
        cible->setListeTelechargements(telechargements.release());

        QList<MyEvenement> evenements;
        for (const QJsonObject &e : jsonObjects(object, QStringLiteral("sendgridEvents")))
            evenements.append(RecordReaders::lireEvenement(e));
        cible->setListeEvenements(evenements);

        // Without the flag, the option texts the record already held stay as they are.
        if (avecOptions)
            cible->options = jsonTextList(object, QStringLiteral("optionsEnvoi"));
    }

    // The loader is stopped whatever the reply held, so the dialog never keeps spinning.
    if (services) {
        if (QMovie *movie = services->getDetailsLoaderMovie())
            movie->stop();
        if (QLabel *label = services->getDetailsLoaderLabel())
            label->hide();
    }
    emit sigNewDetailsReceived();
}
