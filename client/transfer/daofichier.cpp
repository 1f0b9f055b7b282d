#include "daofichier.h"

#include "logging.h"

#include "client/core/constapi.h"
#include "client/core/jsonread.h"
#include "client/core/myfichier.h"
#include "client/core/recordmetatypes.h"
#include "client/core/servicerequest.h"
#include "engine/cloud/connection.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

/**
 * The body as a JSON object, read up to its first NUL; false when it is not
 * one (HTML, empty, cut short). Unlike ServiceReply::object(), this tells an
 * empty object from a page that is not JSON.
 */
bool readJsonObject(const QByteArray &body, QJsonObject *object)
{
    const int nul = body.indexOf('\0');
    QJsonParseError parseError;
    const QJsonDocument document
        = QJsonDocument::fromJson(nul < 0 ? body : body.left(nul), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return false;
    *object = document.object();
    return true;
}

QString joinedWithSemicolons(const QStringList &items)
{
    QString text;
    for (const QString &item : items)
        text += item + QLatin1Char(';');
    return text;
}

} // namespace

DaoFichier::DaoFichier(QObject *receiver, QNetworkAccessManager *manager)
    : m_receiver(receiver)
    , m_manager(manager)
    , m_listeIdNewFile(std::make_unique<QList<int>>())
{
    registerRecordMetaTypes();
    if (!receiver)
        return;
    // By signature: this library knows no window class. Checked first so that
    // a receiver without the slot gives one clear warning.
    const QByteArray slot = QMetaObject::normalizedSignature("OnNouveauDossier(MyDossier*)");
    if (receiver->metaObject()->indexOfSlot(slot.constData()) < 0) {
        qCWarning(lcTransfer) << "the receiver has no slot OnNouveauDossier(MyDossier*)";
        return;
    }
    connect(this, SIGNAL(sigNouveauDossier(MyDossier *)), receiver,
            SLOT(OnNouveauDossier(MyDossier *)));
}

DaoFichier::~DaoFichier() = default;

bool DaoFichier::envoiDesktop(QStringList recipients, QMap<QString, bool> options,
                              QString sendingLifetime, QString duree, QString password,
                              QString encryptPassword, QString typeOptionPassword,
                              QString typePasswordCryptage, QString objet, QString message)
{
    if (m_listeIdNewFile->isEmpty()) {
        m_messageErreur = tr("Aucun fichier n'a pu être envoyé");
        return false;
    }

    QStringList ids;
    for (int id : qAsConst(*m_listeIdNewFile)) {
        if (id != 0)
            ids << QString::number(id);
    }
    ServiceParameters fields{
        {QStringLiteral("objet"), objet},
        {QStringLiteral("message"), message},
        {QStringLiteral("idPlatform"), QStringLiteral("1")},
        {QStringLiteral("sendingLifetime"), sendingLifetime},
        {QStringLiteral("duree"), duree},
        {QStringLiteral("password"), password},
        {QStringLiteral("typeOptionPassword"), typeOptionPassword},
        {QStringLiteral("encryptPassword"), encryptPassword},
        {QStringLiteral("typePasswordCryptage"), typePasswordCryptage},
        {QStringLiteral("listeIdNewFile"), joinedWithSemicolons(ids)},
        {QStringLiteral("listeDestinataires"), joinedWithSemicolons(recipients)},
    };
    for (auto option = options.cbegin(); option != options.cend(); ++option)
        fields.append({option.key(), option.value() ? QStringLiteral("1") : QStringLiteral("0")});

    const ServiceReply reply = ServiceRequest(URL_ENVOI_DESKTOP)
                                   .withHeader("Content-Type", "application/x-www-form-urlencoded")
                                   .withHeader("Accept", "application/json, text/javascript ")
                                   .withHeader("X-Requested-With", "XMLHttpRequest")
                                   .withToken(m_token)
                                   .withFormBody(fields)
                                   .withSentHandler([this](QNetworkReply *sent) {
                                       m_reply = sent;
                                       connect(sent, &QNetworkReply::uploadProgress, this,
                                               &DaoFichier::OnUploadProgress);
                                   })
                                   .post(m_manager);
    m_listeIdNewFile->clear();

    QJsonObject object;
    const bool isObject = readJsonObject(reply.body, &object);
    const bool accepted = !reply.networkFailure() && reply.httpStatus < 400 && isObject
        && jsonInteger(object, QStringLiteral("errorCode")) == 0;
    if (accepted)
        return true;

    const QString serviceMessage = jsonText(object, QStringLiteral("message"));
    if (!serviceMessage.isEmpty())
        m_messageErreur = serviceMessage;
    else if (reply.networkFailure())
        m_messageErreur = tr("Problème de connection internet");
    else
        m_messageErreur = tr("Erreur lors de la création de l'envoi");
    qCInfo(lcTransfer) << "sending refused, HTTP status" << reply.httpStatus << "network error"
                       << reply.error;
    return false;
}

void DaoFichier::setListeIdNewFile(const QVector<MyFichier *> &files)
{
    m_listeIdNewFile->clear();
    for (const MyFichier *file : files)
        m_listeIdNewFile->append(file->getId());
}

void DaoFichier::viderListeIdNewFile()
{
    m_listeIdNewFile->clear();
}

std::unique_ptr<Connection> DaoFichier::installBackEnd(std::unique_ptr<Connection> backEnd)
{
    QMutexLocker locker(&m_backEndMutex);
    std::swap(m_backEnd, backEnd);
    return backEnd;
}

std::unique_ptr<Connection> DaoFichier::takeBackEnd()
{
    QMutexLocker locker(&m_backEndMutex);
    return std::move(m_backEnd);
}

void DaoFichier::stopBackEnd()
{
    QMutexLocker locker(&m_backEndMutex);
    if (m_backEnd)
        m_backEnd->SetStop(true);
}

bool DaoFichier::hasBackEnd() const
{
    QMutexLocker locker(&m_backEndMutex);
    return bool(m_backEnd);
}

void DaoFichier::TraiterReponse() { }

void DaoFichier::TraiterReponse_old() { }

void DaoFichier::uploadError(QNetworkReply::NetworkError) { }

void DaoFichier::ResetChamps() { }

void DaoFichier::OnUploadProgress(qlonglong a, qlonglong b)
{
    emit sigChangeProgess(a, b);
}

void DaoFichier::UrlTelechargeFichier() { }

void DaoFichier::OnDownloadFinished() { }

void DaoFichier::ResponseRenommerFichier() { }

void DaoFichier::ResponseNouveauDossier() { }
