/*
 * Downloads one received file of a sending and lists the sendings received. The list requests fill
 * an Item tree under racine, each sending an ItemGroup, and pass its children to the table model.
 * For a download, streamFile makes a hidden temporary file in the destination folder, and
 * m_streamBody posts the stream request and runs a local event loop. Its slots write the body into
 * that file and feed a running SHA-1, but only once the reply's status is 200. An encrypted file
 * is then decrypted into a second temporary file in the same folder, and the result is moved over
 * the target name. m_busy refuses any second download and any list request while one runs, and
 * m_abort, set by arreterTelechargement, ends every wait.
 */
#include "daofichierv2.h"

#include "item.h"
#include "itemgroup.h"
#include "itemreaders.h"
#include "logging.h"
#include "receptiontablemodel.h"

#include "client/core/constapi.h"
#include "client/core/jsonread.h"
#include "client/core/servicerequest.h"
#include "client/dialogs/msgdialog.h"
#include "engine/tools/hashtool.h"
#include "opensslcmdline.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QScopedPointer>
#include <QTemporaryFile>
#include <QTimer>

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <future>

namespace {

// Hidden names with a fixed prefix: a crash leaves files that are easy to recognise.
const QString kDownloadTemplate = QStringLiteral(".parvox-download-XXXXXX");
// The decrypted output also lives in the target's folder, so the final move stays inside one
// folder.
const QString kClearTemplate = QStringLiteral(".parvox-decrypted-XXXXXX");

/** A new hidden temporary file in `folder`, created and closed; null when it cannot be. */
std::unique_ptr<QTemporaryFile> temporaryIn(const QString &folder, const QString &pattern)
{
    auto file = std::make_unique<QTemporaryFile>(QDir(folder).filePath(pattern));
    if (!file->open())
        return nullptr;
    return file;
}

/** The usual mode of a new file: 0666 less the process's umask. */
void giveUsualMode(const QString &path)
{
    // The umask can only be read by setting it, so it is set to 0 and put straight back; with a
    // umask of 022 the file gets 0644 instead of the owner-only mode of a temporary file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(QFile::encodeName(path).constData(), 0666 & ~mask);
}

/** Moves `from` over `to`, replacing an existing file. */
bool replaceFile(const QString &from, const QString &to)
{
    // POSIX rename replaces an existing target in one step, and it fails across file systems,
    // which is why both temporary files are made next to the target.
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool isSha1Text(const QString &text)
{
    // Exactly 40 hex digits in either case; any other checksum text means the received file is not
    // compared at all.
    static const QRegularExpression sha1(QStringLiteral("^[0-9A-Fa-f]{40}$"));
    return sha1.match(text).hasMatch();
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
    // The old tree is dropped so that parse_response builds a fresh one; the invite variant below
    // keeps the tree and appends to it.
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
    // racine is null after listDownload, or after a refused reply left it deleted; a new root is
    // made only once the reply is accepted.
    if (!racine)
        racine = new Item;
    for (const QJsonObject &element : jsonObjects(object, QStringLiteral("tab_send"))) {
        ItemGroup *sending = ItemReaders::lireEnvoi(element);
        // Each sending is linked back to racine, and streamFile later relies on a file's parent
        // being its sending.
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

QString DaoFichierV2::nomLocal(const QString &nom)
{
    // cut is -1 when neither separator is present, so mid(0) keeps the whole name; "a/b\c.txt"
    // gives "c.txt" and "dir/" gives the fallback.
    const int cut = qMax(nom.lastIndexOf(QLatin1Char('/')), nom.lastIndexOf(QLatin1Char('\\')));
    const QString name = nom.mid(cut + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("download");
    return name;
}

void DaoFichierV2::arreterTelechargement()
{
    if (!m_busy)
        return;
    m_abort = true;
    // Aborting the reply finishes it, which quits the event loop in m_streamBody.
    if (m_streamReply)
        m_streamReply->abort();
}

StreamOutcome DaoFichierV2::streamFile(const QString &token, Item *node, const QString &folder)
{
    if (m_busy)
        return {StreamOutcome::Kind::Failed, tr("Un téléchargement est déjà en cours.")};
    // The sending supplies the id_envoi field and, for a protected sending, the password typed for
    // it.
    auto *sending = node ? dynamic_cast<ItemGroup *>(node->parent) : nullptr;
    if (!sending)
        return {StreamOutcome::Kind::Failed, tr("Ce fichier n'appartient à aucun envoi.")};

    const QString target = QDir(folder).filePath(nomLocal(node->nom));
    m_download = temporaryIn(folder, kDownloadTemplate);
    if (!m_download) {
        return {StreamOutcome::Kind::Failed,
                tr("Impossible d'écrire dans le dossier de destination.")};
    }
    m_busy = true;
    m_abort = false;
    const StreamOutcome outcome = m_streamBody(node, sending, target, token);
    // The stream is detached first so that it never points at the file that reset() deletes.
    flux.setDevice(nullptr);
    m_download.reset(); // removes the download unless it became the target
    chrono.invalidate();
    m_busy = false;
    return outcome;
}

StreamOutcome DaoFichierV2::m_streamBody(Item *node, ItemGroup *sending, const QString &target,
                                         const QString &token)
{
    // fichier only carries the target's name here; the bytes go to m_download through flux.
    if (fichier.isOpen())
        fichier.close();
    fichier.setFileName(target);
    idFichier = node->id;
    idEnvoi = sending->id;
    m_sha1.reset();
    m_written = 0;
    m_writeFailed = false;
    m_finishAnnounced = false;
    flux.setDevice(m_download.get());
    {
        QMutexLocker locker(&mutex);
        // Writing stays off until m_onMetaData sees a 200, so an error body never enters the
        // download file.
        ecritureAutorisee = false;
    }

    ServiceParameters fields{{QStringLiteral("id_fichier"), QString::number(node->id)},
                             {QStringLiteral("id_envoi"), QString::number(sending->id)}};
    if (sending->passwordDownload)
        fields.append({QStringLiteral("pwd_envoi"), sending->motDePasseSaisi});
    const ServiceRequest request
        = ServiceRequest(URL_STREAM_FILE)
              .withToken(token)
              .withFormContentType()
              .withHeader("Accept", "application/json, text/javascript")
              .withFormBody(fields);
    QNetworkRequest networkRequest = request.networkRequest();
    // Counts only time without a byte: a long download runs on, a stalled one fails.
    networkRequest.setTransferTimeout(ServiceRequest::transferTimeout());

    QEventLoop loop;
    derniersOctets = 0;
    chrono.start();
    // Deleted once this function returns, never sooner: the error box below
    // runs a nested event loop, which would run an earlier deleteLater.
    const QScopedPointer<QNetworkReply, QScopedPointerDeleteLater> replyOwner(
        networkManager()->post(networkRequest, request.body()));
    QNetworkReply *reply = replyOwner.data();
    m_streamReply = reply;
    connect(reply, &QNetworkReply::downloadProgress, this, &DaoFichierV2::on_downloadProgress);
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    connect(reply, &QNetworkReply::metaDataChanged, this, &DaoFichierV2::m_onMetaData);
    connect(reply, &QNetworkReply::readyRead, this, &DaoFichierV2::m_onReadyRead);
    // When the reply has already finished, or was aborted, its finished signal will not come
    // again, and exec would wait for ever.
    if (!m_abort && !reply->isFinished())
        loop.exec(); // user input too: the download flow locks its controls
    // Once disconnected, a late readyRead can no longer write into the file.
    disconnect(reply, nullptr, this, nullptr);
    m_streamReply = nullptr;

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_abort)
        return {StreamOutcome::Kind::Failed, tr("Téléchargement interrompu.")};
    // Any status other than 200 shows the service's error message in a box. Status 0 means no HTTP
    // answer came, so the network error is reported; otherwise the outcome is Refused with no
    // text, since the box already spoke.
    if (status != 200) {
        const QJsonObject error
            = jsonObject(parseServiceObject(reply->readAll()), QStringLiteral("error"));
        msgdialog box(jsonText(error, QStringLiteral("message")), nullptr);
        box.exec();
        if (status == 0) {
            return {StreamOutcome::Kind::Failed,
                    tr("Erreur réseau : %1").arg(reply->errorString())};
        }
        return {StreamOutcome::Kind::Refused, {}};
    }

    // Drains whatever arrived after the last readyRead, before the file is checked.
    m_writeAvailable(reply);
    if (m_writeFailed || !m_download->flush()) {
        return {StreamOutcome::Kind::Failed,
                tr("Erreur d'écriture : %1").arg(m_download->errorString())};
    }
    m_download->close();
    if (reply->error() != QNetworkReply::NoError) {
        return {StreamOutcome::Kind::Failed, tr("Erreur réseau : %1").arg(reply->errorString())};
    }
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    // With a Content-Length of 1000 and 900 bytes written, the result is "900 octets reçus sur
    // 1000"; without the header the check is skipped.
    if (length.isValid() && m_written < length.toLongLong()) {
        return {StreamOutcome::Kind::Failed,
                tr("Fichier incomplet : %1 octets reçus sur %2.")
                    .arg(m_written)
                    .arg(length.toLongLong())};
    }

    std::unique_ptr<QTemporaryFile> finalFile;
    QString actualSha1;
    // An encrypted file's checksum is taken from the decrypted output, read again from disk; a
    // clear file uses the hash built while writing.
    if (node->crypte) {
        QString error;
        if (!m_decrypt(node, target, finalFile, &error))
            return {StreamOutcome::Kind::Failed, error};
        if (isSha1Text(node->checksum))
            actualSha1 = m_hashOffThread(finalFile->fileName());
    } else {
        actualSha1 = QString::fromLatin1(m_sha1.result().toHex());
    }
    if (m_abort)
        return {StreamOutcome::Kind::Failed, tr("Téléchargement interrompu.")};

    // Whichever temporary file holds the final content is the one moved to the target.
    QTemporaryFile *done = finalFile ? finalFile.get() : m_download.get();
    if (!replaceFile(done->fileName(), target)) {
        return {StreamOutcome::Kind::Failed,
                tr("Impossible de créer le fichier %1.").arg(QFileInfo(target).fileName())};
    }
    // The content now lives at the target name, so the temporary object must not remove anything
    // when it goes away.
    done->setAutoRemove(false);
    giveUsualMode(target);
    // A differing checksum still leaves the file in place and returns ChecksumWarning instead of
    // Success.
    if (isSha1Text(node->checksum)
        && actualSha1.compare(node->checksum, Qt::CaseInsensitive) != 0) {
        qCWarning(lcTransfer) << "checksum differs for received file" << node->id;
        return {StreamOutcome::Kind::ChecksumWarning,
                tr("Le fichier reçu ne correspond pas à sa somme de contrôle.")};
    }
    return {StreamOutcome::Kind::Success, {}};
}

bool DaoFichierV2::m_decrypt(Item *node, const QString &target,
                             std::unique_ptr<QTemporaryFile> &finalFile, QString *error)
{
    QStringList options;
    // Only these two types are attempted; any other type goes straight to the failure path below.
    const bool known = node->typeCryptage == QLatin1String("parvox1")
        || node->typeCryptage == QLatin1String("parvox2");
    if (node->typeCryptage == QLatin1String("parvox1"))
        options << QStringLiteral("-a");

    bool decrypted = false;
    if (known) {
        finalFile = temporaryIn(QFileInfo(target).absolutePath(), kClearTemplate);
        if (finalFile) {
            finalFile->close();
            // The abort predicate lets a stop from the user end the wait for decryption.
            decrypted = opensslCmdLine.decrypterEtAttendre(
                m_download->fileName(), finalFile->fileName(), node->motDePasseSaisi, options,
                [this] { return m_abort; });
        }
    }
    if (decrypted)
        return true;
    finalFile.reset();
    if (m_abort) {
        *error = tr("Téléchargement interrompu.");
        return false;
    }
    *error = tr("Le déchiffrement du fichier %1 a échoué.").arg(QFileInfo(target).fileName());
    // The encrypted download is kept under the name only when that name is free.
    if (!QFileInfo::exists(target) && replaceFile(m_download->fileName(), target)) {
        m_download->setAutoRemove(false);
        giveUsualMode(target);
    }
    return false;
}

QString DaoFichierV2::m_hashOffThread(const QString &path)
{
    std::future<QString> hash = std::async(
        std::launch::async, [path] { return HashTool::FileHash(path, QStringLiteral("SHA1")); });
    QEventLoop loop;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (m_abort || hash.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            loop.quit();
    });
    // Every 20 ms the loop checks for an abort or a finished hash.
    poll.start(20);
    loop.exec();       // user input too: the download flow locks its controls
    return hash.get(); // after an abort, waits for the read to end
}

void DaoFichierV2::m_onMetaData()
{
    // Without a reply in flight the status is 0, which disables writing.
    const int status = m_streamReply
        ? m_streamReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()
        : 0;
    QMutexLocker locker(&mutex);
    ecritureAutorisee = status == 200;
}

void DaoFichierV2::m_onReadyRead()
{
    m_writeAvailable(m_streamReply);
}

void DaoFichierV2::m_writeAvailable(QNetworkReply *reply)
{
    {
        QMutexLocker locker(&mutex);
        if (!ecritureAutorisee)
            return;
    }
    // After one failed write nothing more is written, and the abort below ends the transfer.
    if (!reply || !m_download || m_writeFailed)
        return;
    const QByteArray bytes = reply->readAll();
    if (bytes.isEmpty())
        return;
    if (flux.writeRawData(bytes.constData(), bytes.size()) != bytes.size()) {
        m_writeFailed = true;
        // The abort finishes the reply and ends the loop; m_streamBody then reports the write
        // error.
        reply->abort();
        return;
    }
    m_sha1.addData(bytes);
    m_written += bytes.size();
}

void DaoFichierV2::on_downloadProgress(qlonglong received, qlonglong total)
{
    // No progress figure is sent while total is zero.
    if (total == 0)
        return;
    // The finished signal goes out only once per download, guarded by m_finishAnnounced.
    if (received == total) {
        // Qt may tell the last figure twice; the body arrives once.
        if (!m_finishAnnounced)
            emit sigStream_file_finished(idFichier, idEnvoi);
        m_finishAnnounced = true;
        return;
    }
    // streamFile invalidates the chrono at its end, so the first figure of a later run restarts
    // the count from zero.
    if (!chrono.isValid()) {
        derniersOctets = 0;
        chrono.start();
    }
    qint64 ms = chrono.restart();
    if (ms == 0)
        ms = 1;
    // Speed in bytes per second: 50000 received after 30000, 200 ms later, gives 100000; ms is at
    // least 1 to avoid a division by zero, and the result is clamped to the int range before
    // emitting.
    const qint64 speed = (received - derniersOctets) * 1000 / ms;
    derniersOctets = received;
    emit sig_full_download_progress(received, total, int(qBound<qint64>(INT_MIN, speed, INT_MAX)));
}
