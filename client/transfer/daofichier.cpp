/*
 * Uploads files and creates sendings from them, and also serves the personal space's folder,
 * download and rename requests. An upload runs televerserFichier on the upload thread: it checks
 * the local file, gives it a unique remote name and a SHA1 checksum, can encrypt a copy, and puts
 * it through the SFTP back-end guarded by m_backEndMutex. uploadFileSftp then hands an
 * announcement ticket to the GUI thread, where m_announce posts the fields and TraiterReponse adds
 * the returned file id to m_listeIdNewFile. envoiDesktop sends those ids with the recipients and
 * options, then clears them. Requests wait for their replies while events run, so a QPointer to
 * this DAO is checked after each wait.
 */
#include "daofichier.h"

#include "logging.h"
#include "opensslcmdline.h"
#include "uploadrun.h"

#include "client/core/constapi.h"
#include "client/core/jsonread.h"
#include "client/core/myclient.h"
#include "client/core/mydossier.h"
#include "client/core/myfichier.h"
#include "client/core/myuser.h"
#include "client/core/recordmetatypes.h"
#include "client/core/servicerequest.h"
#include "client/dialogs/msgdialog.h"
#include "engine/cloud/connection.h"
#include "engine/cloud/connectionfactory.h"
#include "engine/cloud/sftptool.h"
#include "engine/common/engineconstants.h"
#include "engine/common/util.h"
#include "engine/tools/hashtool.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThread>
#include <QWidget>

/**
 * One announcement handed from the upload thread to the GUI thread. The
 * upload thread waits for `done` and may set `abandoned` instead; the GUI side
 * then records nothing. `done` is set when the posted call is destroyed, run
 * or not (a DAO deleted first drops it), so a waiter is never left hanging.
 */
struct DaoFichier::AnnouncementTicket
{
    // The form fields of the announcement post.
    ServiceParameters fields;
    std::shared_ptr<const std::atomic<bool>> stop; // the run's flag
    // Set by TicketCloser and never cleared. The upload thread reads fileId and message only after
    // seeing it.
    std::atomic<bool> done{false};
    // Set by the upload thread when it stops waiting, so the GUI side records nothing.
    std::atomic<bool> abandoned{false};
    // Written by the GUI side before `done`.
    int fileId = 0;
    QString message;

    /** The upload thread gave up waiting, or will at its next look. */
    bool givenUp() const { return abandoned.load() || (stop && stop->load()); }
};

namespace {

// The upload thread looks at `done` and at the stop flag every 10 ms, so a stop is seen within
// about that delay.
constexpr int kTicketPollMs = 10;

/** Marks its ticket done when the posted call that owns it goes away. */
template<class Ticket> struct TicketCloser
{
    std::shared_ptr<Ticket> ticket;
    ~TicketCloser() { ticket->done.store(true); }
};

/**
 * The body as a JSON object, read up to its first NUL; false when it is not
 * one (HTML, empty, cut short). Unlike ServiceReply::object(), this tells an
 * empty object from a page that is not JSON.
 */
bool readJsonObject(const QByteArray &body, QJsonObject *object)
{
    // Example: a body "{...}" followed by a NUL and other bytes is parsed as "{...}" alone.
    const int nul = body.indexOf('\0');
    QJsonParseError parseError;
    const QJsonDocument document
        = QJsonDocument::fromJson(nul < 0 ? body : body.left(nul), &parseError);
    // On a parse error or a non-object document, `object` is left as the caller gave it.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return false;
    *object = document.object();
    return true;
}

// Each item is followed by a semicolon, the last one too: ["3", "8"] gives "3;8;", and an empty
// list gives an empty text.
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
    // Nothing has been announced, so no request is sent.
    if (m_listeIdNewFile->isEmpty()) {
        m_messageErreur = tr("Aucun fichier n'a pu être envoyé");
        return false;
    }

    QStringList ids;
    for (int id : qAsConst(*m_listeIdNewFile)) {
        // Files without a service id give 0 and are left out.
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
    // Each option becomes its own field, "1" or "0", in the key order of the map.
    for (auto option = options.cbegin(); option != options.cend(); ++option)
        fields.append({option.key(), option.value() ? QStringLiteral("1") : QStringLiteral("0")});

    // Waits for the reply. The sent handler keeps the network reply in m_reply and passes its
    // upload progress on through OnUploadProgress.
    const ServiceReply reply = ServiceRequest(URL_ENVOI_DESKTOP)
                                   .withFormContentType()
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
    // Cleared whatever the outcome, so another try must announce its files again.
    m_listeIdNewFile->clear();

    QJsonObject object;
    const bool isObject = readJsonObject(reply.body, &object);
    // All four conditions are needed: no network failure, a status below 400, a body that is a
    // JSON object, and an "errorCode" that reads 0.
    const bool accepted = !reply.networkFailure() && reply.httpStatus < 400 && isObject
        && jsonInteger(object, QStringLiteral("errorCode")) == 0;
    if (accepted)
        return true;

    // The service's own message comes first, then the network case, then the general message.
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
    // The list is replaced with the files' ids, in the same order.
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
    // The former back-end is returned, so the caller destroys it after the lock has been released.
    QMutexLocker locker(&m_backEndMutex);
    std::swap(m_backEnd, backEnd);
    return backEnd;
}

std::unique_ptr<Connection> DaoFichier::takeBackEnd()
{
    QMutexLocker locker(&m_backEndMutex);
    // Leaves no back-end held. The caller's pointer destroys the connection outside the lock.
    return std::move(m_backEnd);
}

void DaoFichier::stopBackEnd()
{
    // Only raises the back-end's stop flag, so it can be called while a transfer runs.
    QMutexLocker locker(&m_backEndMutex);
    if (m_backEnd)
        m_backEnd->SetStop(true);
}

bool DaoFichier::hasBackEnd() const
{
    QMutexLocker locker(&m_backEndMutex);
    return bool(m_backEnd);
}

void DaoFichier::setSftpSettings(const SftpSettings &settings)
{
    m_sftpSettings = settings;
}

void DaoFichier::setConnectAttempts(int tries, int pauseSeconds)
{
    m_connectTries = tries;
    m_connectPauseSeconds = pauseSeconds;
}

Connection *DaoFichier::m_heldBackEnd() const
{
    // The lock covers only the read. The pointer stays valid only until the back-end is taken or
    // replaced.
    QMutexLocker locker(&m_backEndMutex);
    return m_backEnd.get();
}

bool DaoFichier::connecterSftp(UploadRun &run)
{
    if (run.stopped())
        return false;
    // A back-end is built only when none is held. Later files reuse it.
    if (!hasBackEnd()) {
        // Settings given through setSftpSettings take priority over the current ones.
        const SftpSettings settings = m_sftpSettings ? *m_sftpSettings : SftpSettings::current();
        m_protocole = QStringLiteral("sftp");
        m_hote = settings.host;
        m_port = settings.port;
        m_utilisateur = settings.user;
        m_motDePasse = settings.password;
        m_fichierCle = QString();
        m_knownHostsFile = settings.knownHostsFile;
        m_hostKeyPin = settings.hostKeyPin;
        // CreateConnection gives null for a protocol it does not know.
        std::unique_ptr<Connection> made(CreateConnection(
            m_protocole, m_hote, m_port, m_utilisateur, m_motDePasse, m_fichierCle));
        if (!made) {
            run.fail(UploadResult::Reason::Connection, tr("Protocole inconnu"));
            return false;
        }
        // Known hosts and the host key pin apply only when the back-end is an SFTPTool.
        if (auto *sftp = dynamic_cast<SFTPTool *>(made.get())) {
            sftp->SetKnownHostsFile(m_knownHostsFile);
            sftp->SetHostKeyPin(m_hostKeyPin);
        }
        // Progress is connected before the back-end is installed, so its first signals already
        // reach the window.
        m_connectProgress(made.get());
        installBackEnd(std::move(made));
        // A stop that came while it was being made found no back-end to stop.
        if (run.stopped()) {
            stopBackEnd();
            return false;
        }
    }

    Connection *backEnd = m_heldBackEnd();
    // Runs for a reused back-end as well, with the configured number of tries and the pause
    // between them.
    if (backEnd->Reconnect(QStringLiteral("thread connect"), m_connectTries, m_connectPauseSeconds))
        return true;
    const QString why = backEnd->GetLastErrorText();
    qCInfo(lcTransfer) << "no connection to the SFTP front-end" << m_hote << m_port << ":" << why;
    run.fail(UploadResult::Reason::Connection, tr("Connexion impossible : %1").arg(why));
    // The failed back-end is dropped, so the next call builds a new one.
    deconnecterSftp();
    return false;
}

void DaoFichier::deconnecterSftp()
{
    // Taken out under the lock, then destroyed without holding it.
    std::unique_ptr<Connection> backEnd = takeBackEnd();
    backEnd.reset();
}

void DaoFichier::m_connectProgress(Connection *backEnd)
{
    if (!m_receiver)
        return;
    // By signature: this library knows no window class.
    const QMetaObject *window = m_receiver->metaObject();
    QStringList missing;
    // Both slots are required; if either is missing, neither signal is connected.
    for (const char *slot : {"OnUploadProgress(qlonglong,qlonglong)",
                             "fullUploadProgressBar(qlonglong,qlonglong,ulong)"})
        if (window->indexOfSlot(slot) < 0)
            missing << QLatin1String(slot);
    if (!missing.isEmpty()) {
        qCWarning(lcTransfer) << "the receiver has no slot" << missing.join(QStringLiteral(", "))
                              << ": upload progress is not shown";
        return;
    }
    // Queued because the back-end emits from the upload thread. Unique because the same back-end
    // and window can be connected again.
    const auto queuedOnce = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
    connect(backEnd, SIGNAL(sigUpdateProgress(qlonglong, qlonglong)), m_receiver,
            SLOT(OnUploadProgress(qlonglong, qlonglong)), queuedOnce);
    connect(backEnd, SIGNAL(sigFullUpdateProgress(qlonglong, qlonglong, ulong)), m_receiver,
            SLOT(fullUploadProgressBar(qlonglong, qlonglong, ulong)), queuedOnce);
}

QString DaoFichier::m_remoteName(int idUser, const QString &nom)
{
    // Two files of the same name whose turns fall in the same second would
    // get the same name, and the second put would replace the first file.
    static QMutex mutex;
    // Every name handed out stays in this set for the life of the process.
    static QSet<QString> used;
    for (;;) {
        const QDateTime now = QDateTime::currentDateTime();
        // Example: user 12 and "a.pdf" give "DATET-" followed by the 14-digit time, then
        // "_12_a.pdf".
        const QString name = QStringLiteral("DATET-")
            + now.toString(QStringLiteral("yyyyMMddhhmmss")) + QLatin1Char('_')
            + QString::number(idUser) + QLatin1Char('_') + nom;
        {
            QMutexLocker locker(&mutex);
            if (!used.contains(name)) {
                used.insert(name);
                return name;
            }
        }
        // Sleeps until just past the next second, with a 5 ms margin. At 700 ms into a second it
        // sleeps 305 ms and then builds a new name.
        QThread::msleep(quint32(1000 - now.time().msec() + 5));
    }
}

bool DaoFichier::televerserFichier(MyFichier *f, int idUser, int idClient, bool crypt,
                                   const QString &key, UploadRun &run)
{
    using Reason = UploadResult::Reason;
    const QString stopped = tr("Envoi arrêté");
    // Cleared first, so a failure reports nothing left over from the previous file.
    run.fileId = 0;
    run.detail.clear();
    if (run.stopped())
        return run.fail(Reason::Stopped, stopped);

    const QString path = f->getNomInterne();
    const QString nom = f->getNom();
    // The name becomes part of the remote path, so an empty one or one containing '/' is refused.
    if (nom.isEmpty() || nom.contains(QLatin1Char('/')))
        return run.fail(Reason::LocalFile, tr("Nom de fichier refusé : « %1 »").arg(nom));
    {
        // Opened only to prove the file can be read. The file closes when this block ends.
        QFile probe(path);
        if (!QFileInfo(path).isFile() || !probe.open(QIODevice::ReadOnly))
            return run.fail(Reason::LocalFile,
                            tr("Fichier introuvable ou illisible : %1").arg(path));
    }

    const QString remoteName = m_remoteName(idUser, nom);
    // The checksum is taken on the original file, never on the encrypted copy.
    const QString checksum = HashTool::FileHash(path, QStringLiteral("SHA1"));
    if (checksum.isEmpty())
        return run.fail(Reason::LocalFile, tr("Fichier illisible : %1").arg(path));
    if (run.stopped())
        return run.fail(Reason::Stopped, stopped);
    // The record is changed only once every local check has passed.
    f->setNomUpload(remoteName);
    f->setChecksum(checksum);
    f->setPassword(key);

    QString toSend = path;
    if (crypt) {
        if (run.privateFolder.isEmpty() || !run.openssl)
            return run.fail(Reason::Encryption, tr("Pas de dossier privé pour la copie chiffrée"));
        // The copy always has the same name in the private folder, so each encryption writes over
        // the previous copy.
        const QString copy = QDir(run.privateFolder).filePath(QStringLiteral("envoi.aes"));
        // Waits for the encryption. The callback ends it early when the run is stopped.
        const bool encrypted
            = run.openssl->crypterEtAttendre(path, copy, key, {}, [&run] { return run.stopped(); });
        if (!encrypted) {
            // A partial copy is removed before the failure is reported.
            QFile::remove(copy);
            if (run.stopped())
                return run.fail(Reason::Stopped, stopped);
            return run.fail(Reason::Encryption,
                            tr("Le chiffrement a échoué : %1").arg(run.openssl->getErreur()));
        }
        toSend = copy;
    }

    bool put = false;
    QString putError;
    if (!run.stopped()) {
        if (Connection *backEnd = m_heldBackEnd()) {
            backEnd->fileSize = QFileInfo(toSend).size();
            backEnd->currentFile = toSend;
            // With this state a stopped put removes its partial remote file.
            backEnd->transferKind = UI_UPLOADING;
            backEnd->statusRow = 0;
            // Example: client 7 gives "/data/7/" followed by the remote name.
            const QString remotePath
                = Util::JoinPath(QStringLiteral("/data"), QString::number(idClient), remoteName);
            put = backEnd->UploadAndDelete(remotePath, toSend, false, toSend, false, false, 1,
                                           nullptr);
            if (!put)
                putError = backEnd->GetLastErrorText();
        } else {
            putError = tr("Pas de connexion");
        }
    }
    // The encrypted copy is removed whether the put succeeded or not.
    if (crypt)
        QFile::remove(toSend);

    // Checked after the put, so a stop during the transfer is reported as Stopped rather than
    // Transfer.
    if (run.stopped())
        return run.fail(Reason::Stopped, stopped);
    if (!put)
        return run.fail(Reason::Transfer, tr("Le transfert a échoué : %1").arg(putError));
    return uploadFileSftp(f, idUser, idClient, crypt, run);
}

bool DaoFichier::uploadFileSftp(MyFichier *f, int idUser, int idClient, bool crypted,
                                UploadRun &run)
{
    using Reason = UploadResult::Reason;
    if (run.stopped())
        return run.fail(Reason::Stopped, tr("Envoi arrêté"));

    auto ticket = std::make_shared<AnnouncementTicket>();
    // Shares the run's stop flag, so the GUI side can see a stop through givenUp().
    ticket->stop = run.stop;
    // The "nb_jour" field is always 30.
    ticket->fields = {
        {QStringLiteral("id_client"), QString::number(idClient)},
        {QStringLiteral("id_user"), QString::number(idUser)},
        {QStringLiteral("uploaded_file"), f->getNomUpload()},
        {QStringLiteral("crypted"), crypted ? QStringLiteral("1") : QStringLiteral("0")},
        {QStringLiteral("nb_jour"), QStringLiteral("30")},
        {QStringLiteral("folderId"), QString::number(f->getIdDossier())},
        {QStringLiteral("filename"), f->getNom()},
        {QStringLiteral("checksum"), f->getChecksum()},
    };
    auto closer = std::make_shared<TicketCloser<AnnouncementTicket>>();
    closer->ticket = ticket;
    // Runs m_announce on this DAO's thread. After closer.reset(), the posted call holds the only
    // TicketCloser.
    QMetaObject::invokeMethod(
        this, [this, closer] { m_announce(closer->ticket); }, Qt::QueuedConnection);
    closer.reset();

    // Polls `done`. A stop during the wait marks the ticket abandoned, so a reply that comes later
    // is not recorded.
    while (!ticket->done.load()) {
        if (run.stopped()) {
            ticket->abandoned.store(true);
            return run.fail(Reason::Stopped, tr("Envoi arrêté"));
        }
        QThread::msleep(kTicketPollMs);
    }
    // Example: fileId 42 succeeds. A missing id reads 0 and fails with the service's message, or
    // the general one.
    if (ticket->fileId >= 1) {
        run.fileId = ticket->fileId;
        return true;
    }
    return run.fail(Reason::Announcement,
                    ticket->message.isEmpty() ? tr("Erreur lors de l'upload") : ticket->message);
}

void DaoFichier::m_announce(const std::shared_ptr<AnnouncementTicket> &ticket)
{
    // Nothing is posted once the run is stopped or abandoned.
    if (ticket->givenUp())
        return;
    QPointer<DaoFichier> self(this);
    const ServiceReply reply = ServiceRequest(URL_UPLOAD_FILE_SFTP)
                                   .withFormHeaders()
                                   .withToken(m_token)
                                   .withFormBody(ticket->fields)
                                   .withSentHandler(m_retenirRequete())
                                   .post(m_manager);
    // The wait ran events: the run may have been stopped, or this DAO deleted.
    if (!self || ticket->givenUp())
        return;
    // Passed through members because TraiterReponse takes no arguments.
    m_announceBody = reply.body;
    m_ticket = ticket;
    TraiterReponse();
}

void DaoFichier::TraiterReponse()
{
    // Moved out, so no ticket is left behind for the next call. doUpload calls this with no ticket
    // at all.
    const std::shared_ptr<AnnouncementTicket> ticket = std::move(m_ticket);
    QJsonObject object;
    // A body that is not JSON leaves the object empty, so fileId reads 0 and the failure path
    // runs.
    readJsonObject(m_announceBody, &object);
    const QJsonObject result = jsonObject(object, QStringLiteral("result"));
    const int fileId = jsonTruncated(result, QStringLiteral("fileId"));
    const QString fileName = jsonText(result, QStringLiteral("fileName"));
    const QString message
        = jsonText(jsonObject(object, QStringLiteral("error")), QStringLiteral("message"));
    if (ticket) {
        // The upload thread has given up, so neither the id nor the error box is recorded.
        if (ticket->givenUp())
            return;
        ticket->fileId = fileId;
        ticket->message = message;
    }
    // The id is kept for envoiDesktop, and its service file name is mapped to it.
    if (fileId >= 1) {
        m_listeIdNewFile->append(fileId);
        m_nomsFichiers.insert(fileId, fileName);
        return;
    }
    qCInfo(lcTransfer) << "file not announced:" << (message.isEmpty() ? "no file id" : message);
    // Last: the box runs events, during which this DAO may go.
    m_showError(message.isEmpty() ? tr("Erreur lors de l'upload") : message);
}

void DaoFichier::TraiterReponse_old()
{
    TraiterReponse();
}

void DaoFichier::uploadError(QNetworkReply::NetworkError)
{
    // Shown for a network error reported by doUpload's reply.
    m_showError(tr("Erreur lors de l'upload"));
}

void DaoFichier::m_showError(const QString &text)
{
    // The window may close while the box runs: the box goes with it then.
    QPointer<msgdialog> box = new msgdialog(text, qobject_cast<QWidget *>(m_receiver));
    box->setWindowTitle(tr("Erreur"));
    box->exec();
    // When the box went with the window, data() is null and the delete does nothing.
    delete box.data();
}

ServiceRequest::SentHandler DaoFichier::m_retenirRequete()
{
    QPointer<DaoFichier> self(this);
    return [self](QNetworkReply *sent) {
        // The sent reply is stored only while this DAO still exists.
        if (self)
            self->m_reply = sent;
    };
}

ServiceRequest::ReplyHandler DaoFichier::m_puis(void (DaoFichier::*suite)())
{
    QPointer<DaoFichier> self(this);
    return [self, suite](const ServiceReply &reply) {
        if (!self)
            return;
        // The body is stored before the slot runs, because the slot reads its reply from
        // m_corpsReponse.
        self->m_corpsReponse = reply.body;
        (self.data()->*suite)();
    };
}

void DaoFichier::ResetChamps() { }

void DaoFichier::OnUploadProgress(qlonglong a, qlonglong b)
{
    // Passes the envoiDesktop upload progress on to listeners of sigChangeProgess.
    emit sigChangeProgess(a, b);
}

// --- The personal space's requests ------------------------------------------

void DaoFichier::createNewFolder(int idUser, QString nom, int idParent)
{
    QPointer<DaoFichier> self(this);
    const ServiceReply reply
        = ServiceRequest(URL_CREATE_NEW_FOLDER)
              .withToken(m_token)
              .withFormHeaders()
              .withFormBody({{QStringLiteral("idParent"), QString::number(idParent)},
                             {QStringLiteral("nom"), nom},
                             {QStringLiteral("idUser"), QString::number(idUser)}})
              .withSentHandler(m_retenirRequete())
              .post(m_manager);
    // The reply is read once the wait has ended, not inside it.
    if (!self)
        return;
    // Stored for ResponseNouveauDossier, which reads its reply from the member.
    m_corpsReponse = reply.body;
    ResponseNouveauDossier();
}

void DaoFichier::ResponseNouveauDossier()
{
    const QJsonObject dossier
        = jsonObject(parseServiceObject(m_corpsReponse), QStringLiteral("newFolder"));
    const int id = jsonTruncated(dossier, QStringLiteral("id"));
    // A missing or zero id means no folder was created and no record is made.
    if (id == 0) {
        qCInfo(lcTransfer) << "no folder created";
        return;
    }
    auto *record = new MyDossier;
    record->setIdDossier(id);
    record->setIdUser(jsonTruncated(dossier, QStringLiteral("idUser")));
    record->setNom(jsonText(dossier, QStringLiteral("nom")));
    record->setDossierParent(jsonTruncated(dossier, QStringLiteral("dossierParent")));
    // The receiver takes the record over; without one nobody would free it.
    if (receivers(SIGNAL(sigNouveauDossier(MyDossier *))) == 0) {
        delete record;
        return;
    }
    emit sigNouveauDossier(record);
}

QString DaoFichier::dossierTelechargement() const
{
    if (!m_dossierTelechargement.isEmpty())
        return m_dossierTelechargement;
    // Used when no folder of its own was set. The result can be empty on systems without a
    // download location.
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

QUrl DaoFichier::urlTelechargement(const QString &lien)
{
    const QUrl origine(URL_SERVEUR_API);
    // A link without a scheme follows the origin, as the service writes it.
    QUrl url(lien);
    // A link without a scheme is appended to the API URL: "/f/x" becomes URL_SERVEUR_API followed
    // by "/f/x".
    if (url.scheme().isEmpty())
        url = QUrl(URL_SERVEUR_API + lien, QUrl::StrictMode);
    const int portParDefaut = origine.scheme() == QLatin1String("https") ? 443 : 80;
    const bool memeOrigine = url.isValid() && url.scheme() == origine.scheme()
        && url.host().compare(origine.host(), Qt::CaseInsensitive) == 0
        && url.port(portParDefaut) == origine.port(portParDefaut) && url.userInfo().isEmpty();
    return memeOrigine ? url : QUrl();
}

void DaoFichier::downloadFile(int idUser, int idFichier)
{
    // Cleared first, so a download that fails leaves it empty.
    m_fichierTelecharge.clear();
    ServiceRequest(URL_DOWNLOAD_FILE)
        .withToken(m_token)
        .withQuery({{QStringLiteral("idUser"), QString::number(idUser)},
                    {QStringLiteral("idFichier"), QString::number(idFichier)}})
        .withSentHandler(m_retenirRequete())
        // The file's own request waits inside this one.
        .get(m_manager, m_puis(&DaoFichier::UrlTelechargeFichier));
}

void DaoFichier::UrlTelechargeFichier()
{
    const QString lien = jsonText(parseServiceObject(m_corpsReponse), QStringLiteral("url"));
    // An empty link and a link from another origin are both refused, and nothing is written.
    if (lien.isEmpty()) {
        qCInfo(lcTransfer) << "download refused: the reply holds no link";
        return;
    }
    const QUrl url = urlTelechargement(lien);
    if (!url.isValid()) {
        qCWarning(lcTransfer) << "download refused: the link leaves the service's origin";
        return;
    }
    telechargerUrl(url);
}

void DaoFichier::telechargerUrl(const QUrl &url)
{
    const QString dossier = dossierTelechargement();
    if (dossier.isEmpty() || !QFileInfo(dossier).isDir()) {
        qCWarning(lcTransfer) << "download refused: no download folder";
        return;
    }
    m_urlTelechargement = url;
    // Created inside the download folder, so the final rename stays in the same directory.
    m_fichierEnCours = std::make_unique<QTemporaryFile>(
        QDir(dossier).filePath(QStringLiteral(".parvox-download-XXXXXX")));
    if (!m_fichierEnCours->open()) {
        qCWarning(lcTransfer) << "download refused: cannot write in the download folder";
        m_fichierEnCours.reset();
        return;
    }
    QPointer<DaoFichier> self(this);
    QTemporaryFile *fichier = m_fichierEnCours.get();
    // Writes each chunk as it arrives, but only for a 2xx status, so an error page never reaches
    // the file.
    const auto ecrire = [fichier](QNetworkReply *reply) {
        const int statut = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray octets = reply->readAll();
        // An error page is not the file: read, never kept.
        if (statut >= 200 && statut <= 299)
            fichier->write(octets);
    };
    ServiceRequest::send(
        m_manager, ServiceRequest::Method::Get, QNetworkRequest(url), QByteArray(),
        [self, fichier](const ServiceReply &reply) {
            // Skipped when the DAO is gone or a later download replaced this temporary file.
            if (!self || self->m_fichierEnCours.get() != fichier)
                return;
            const bool succes = reply.error == QNetworkReply::NoError && reply.httpStatus >= 200
                && reply.httpStatus <= 299;
            if (!succes) {
                qCInfo(lcTransfer) << "download failed or cut: nothing kept";
                return;
            }
            fichier->write(reply.body);
            // Names the file and moves it into place.
            self->OnDownloadFinished();
        },
        [self, ecrire](QNetworkReply *sent) {
            if (!self)
                return;
            self->m_reply = sent;
            connect(sent, &QNetworkReply::readyRead, self, [sent, ecrire] { ecrire(sent); });
        });
    // After a successful download ecrireFichier has already moved the file out, so this only drops
    // a temporary file that failed.
    if (self)
        m_fichierEnCours.reset(); // not committed: removed
}

void DaoFichier::OnDownloadFinished()
{
    if (m_fichierEnCours)
        ecrireFichier(nomFichierTelechargement(m_urlTelechargement));
}

QString DaoFichier::nomFichierTelechargement(const QUrl &url) const
{
    QString nom = url.path(QUrl::FullyDecoded);
    // Keeps what follows the last '/' or '\', so a path in the link cannot point outside the
    // folder.
    nom = nom.mid(std::max(nom.lastIndexOf(QLatin1Char('/')), nom.lastIndexOf(QLatin1Char('\\')))
                  + 1);
    if (nom.isEmpty() || nom == QLatin1String(".") || nom == QLatin1String(".."))
        nom = QStringLiteral("download");
    const QDir dossier(dossierTelechargement());
    const auto pris = [&dossier](const QString &candidat) {
        const QFileInfo info(dossier.filePath(candidat));
        // A dangling symbolic link counts as taken too.
        return info.exists() || info.isSymLink();
    };
    if (!pris(nom))
        return nom;
    // Example: when "rapport.pdf" is taken, "rapport.pdf.0", "rapport.pdf.1" and so on are tried
    // in turn.
    for (int n = 0;; ++n) {
        const QString candidat = nom + QLatin1Char('.') + QString::number(n);
        if (!pris(candidat))
            return candidat;
    }
}

bool DaoFichier::ecrireFichier(const QString &nom)
{
    // Moved out, so no file is held afterwards. On any failure the temporary file is removed when
    // `fichier` goes.
    const std::unique_ptr<QTemporaryFile> fichier = std::move(m_fichierEnCours);
    if (!fichier)
        return false;
    if (!fichier->flush())
        return false;
    fichier->close();
    const QDir dossier(dossierTelechargement());
    QString libre = nom;
    // Another program may take the name meanwhile: then the next free one.
    for (int essai = 0; essai < 8; ++essai) {
        if (fichier->rename(dossier.filePath(libre))) {
            // Once renamed, the file must outlive the QTemporaryFile.
            fichier->setAutoRemove(false);
            m_fichierTelecharge = dossier.absoluteFilePath(libre);
            qCInfo(lcTransfer) << "downloaded" << libre;
            return true;
        }
        libre = nomFichierTelechargement(m_urlTelechargement);
    }
    return false;
}

void DaoFichier::renameFile(int idUser, int idFichier, QString newName)
{
    ServiceRequest(URL_RENAME_FILE)
        .withToken(m_token)
        .withQuery({{QStringLiteral("idUser"), QString::number(idUser)},
                    {QStringLiteral("idFichier"), QString::number(idFichier)},
                    {QStringLiteral("newName"), newName}})
        .withSentHandler(m_retenirRequete())
        .get(m_manager, m_puis(&DaoFichier::ResponseRenommerFichier));
}

void DaoFichier::ResponseRenommerFichier()
{
    // The service's answer changes nothing in the client's lists.
    parseServiceObject(m_corpsReponse);
}

void DaoFichier::doUpload(MyFichier *fichier, MyUser *user, MyClient *client, bool crypted)
{
    // With any argument null, nothing is sent and no error is shown.
    if (!fichier || !user || !client)
        return;
    const QString chemin = fichier->getNomInterne();
    if (!QFileInfo(chemin).isFile()) {
        emit error(tr("Upload Error. File does not exist: ") + chemin);
        return;
    }
    auto corps = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    const auto champ = [&corps](const QString &nom, const QString &valeur) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"%1\"").arg(nom));
        part.setBody(valeur.toUtf8());
        corps->append(part);
    };
    champ(QStringLiteral("name"), fichier->getNom());
    champ(QStringLiteral("nomSymbolique"), fichier->getNom());
    champ(QStringLiteral("cheminPart"), chemin);
    champ(QStringLiteral("idUser"), QString::number(user->getId()));
    champ(QStringLiteral("username"), user->getNom());
    champ(QStringLiteral("keyPart"), client->getCleApi());
    champ(QStringLiteral("token"), user->getSignupToken());
    champ(QStringLiteral("email"), user->getEmail());
    champ(QStringLiteral("folderId"), QString::number(fichier->getIdDossier()));
    champ(QStringLiteral("file_path"), chemin);
    // A child of the multipart, so it is freed with the multipart, including when the open below
    // fails.
    auto *source = new QFile(chemin, corps.get());
    if (!source->open(QIODevice::ReadOnly)) {
        emit error(tr("Upload Error. File does not exist: ") + chemin);
        return;
    }
    QHttpPart partFichier;
    partFichier.setHeader(
        QNetworkRequest::ContentDispositionHeader,
        QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(fichier->getNom()));
    partFichier.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("file"));
    partFichier.setBodyDevice(source);
    corps->append(partFichier);
    // Appended after the file part, so it is the last field of the body.
    champ(QStringLiteral("isCrypted"), crypted ? QStringLiteral("true") : QStringLiteral("false"));

    QNetworkRequest requete(QUrl(URL_DO_UPLOAD + QStringLiteral("?idPlatform=1")));
    requete.setRawHeader("Authorization", m_token.toUtf8());
    requete.setTransferTimeout(ServiceRequest::transferTimeout());
    QNetworkReply *reply = m_manager->post(requete, corps.get());
    // From here on the reply owns the multipart and its file.
    corps.release()->setParent(reply); // goes with the reply
    m_reply = reply;
    // Progress is connected only when the receiver has the slot.
    if (m_receiver
        && m_receiver->metaObject()->indexOfSlot("OnUploadProgress(qlonglong,qlonglong)") >= 0)
        connect(reply, SIGNAL(uploadProgress(qint64, qint64)), m_receiver,
                SLOT(OnUploadProgress(qlonglong, qlonglong)));
    connect(reply, &QNetworkReply::errorOccurred, this, &DaoFichier::uploadError);
    QPointer<DaoFichier> self(this);
    // Waits here until the reply finishes, while events keep running.
    QEventLoop boucle;
    connect(reply, &QNetworkReply::finished, &boucle, &QEventLoop::quit);
    boucle.exec();
    const QByteArray reponse = reply->readAll();
    reply->deleteLater();
    // The DAO may have been deleted during the wait.
    if (!self)
        return;
    // The reply goes through TraiterReponse with no ticket, so a valid id is added to
    // m_listeIdNewFile.
    m_announceBody = reponse;
    TraiterReponse();
}
