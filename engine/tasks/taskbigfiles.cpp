// The upload of a big file of a task in block mode: a librsync delta against
// the stored version that the file's local signature describes while the delta
// stays small, else a full version and a new signature, stored beside it.
#include "deltachoice.h"
#include "taskthread.h"
#include "transferrules.h"

#include "engine/cloud/connection.h"
#include "engine/cloud/storesignatures.h"
#include "engine/common/engineconstants.h"
#include "engine/common/util.h"
#include "engine/tools/filetool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

const int STAMP_LENGTH = 14;
const qint64 MEBIBYTE = 1024 * 1024;

/** The stamp of a signature name or path: the 14 digits before ".sign". */
QString signatureStamp(const QString &signature)
{
    return signature.right(SIGN_STAMP_LEN).left(STAMP_LENGTH);
}

/** A stored signature is used only under a name that ends with its stamp and ".sign". */
bool isSignatureName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("\\d{14}\\.sign$"));
    return pattern.match(name).hasMatch();
}

/** The values of the file that the upload step worked out. */
struct BigFile
{
    QString original; ///< the entry of m_shouldList
    QString path;     ///< where it is read from: original, or a copy of a locked file
    bool copied = false;
    QString copyTime;
    qint64 weight = 0;
    QString name;
    QString stamp;
    QString remoteFolder;
    QString remoteKey;
    QString archivePath;
};

} // namespace

bool DeltaWorthStoring(qint64 deltaSize, qint64 storedSize, double maxRatio)
{
    const double size = storedSize > 0 ? double(storedSize) : 1.0;
    return maxRatio > double(deltaSize) / size;
}

/**
 * Stores one big file: finds (or fetches back) its local signature, tries a
 * delta against the version the signature describes, and falls back to a
 * full version with a new signature. Lives for one call of UploadBigFile.
 */
class BigFileUpload
{
public:
    BigFileUpload(TaskThread &task, Connection &connection,
                  QMultiMap<QString, QString> *versionStamps,
                  QMultiMap<QString, QString> *versionPaths, const BigFile &file, QString &message)
        : m_task(task)
        , m_connection(connection)
        , m_versionStamps(versionStamps)
        , m_versionPaths(versionPaths)
        , m_file(file)
        , m_message(message)
        , m_signFolder(StoreSignatures::LocalSignFolder(file.original, task.m_taskName))
    {
    }

    /** True when the file counts as stored. */
    bool run()
    {
        const QString signature = localSignature();
        if (QFileInfo(signature).isFile()) {
            const Attempt attempt = tryDelta(signature);
            if (attempt != Attempt::StartOver)
                return attempt == Attempt::Stored;
        }
        return storeWithNewSignature();
    }

private:
    enum class Attempt { Stored, Failed, StartOver };
    enum class SignatureStore { NotPacked, NotStored, Stored };

    /** The path of the file's local signature, fetched back from the store when missing. */
    QString localSignature()
    {
        QString name = m_connection.FindLocalSign(m_signFolder, m_file.name);
        if (name.isEmpty())
            name = newSignatureName(m_file.stamp);
        const QString path = Util::JoinPath(m_signFolder, name);
        if (QFileInfo::exists(path))
            return path;
        const QString fetched = fetchStoredSignature(path);
        return fetched.isEmpty() ? path : fetched;
    }

    /**
     * Fetches the newest stored signature of the file into the signature
     * folder; its local path, or "" when there is none to use. The archive is
     * unpacked into a scratch folder inside the signature folder and only the
     * expected signature is moved into place: an entry named after another
     * file's signature cannot replace it, and the unpacking refuses entries
     * that would land outside the scratch folder.
     */
    QString fetchStoredSignature(const QString &lookedFor)
    {
        const QString newest = m_connection.NewestRemoteSign(m_file.remoteKey);
        if (newest.isEmpty() || !isSignatureName(newest))
            return QString();
        QDir().mkpath(m_signFolder);
        const QString fetchedName = m_file.name + QLatin1Char('.') + newest.right(SIGN_STAMP_LEN);
        const QString fetched = Util::JoinPath(m_signFolder, fetchedName);
        const QString archive = Util::JoinPath(m_task.m_workPath, fetchedName + ZIP_EXT);
        QTemporaryDir scratch(Util::JoinPath(m_signFolder, QStringLiteral(".fetch-XXXXXX")));
        if (scratch.isValid() && m_connection.DownloadFileByHandle(newest, archive)
            && m_connection.UncompressFile(scratch.path(), archive, true)
            && QFile::rename(Util::JoinPath(scratch.path(), fetchedName), fetched))
            m_task.LogWarning(QStringLiteral("sign"),
                              TaskThread::tr("download sign file : ") + lookedFor, QString());
        QFile::remove(archive);
        return fetched;
    }

    /** A delta against the version that signature describes, stored or rejected. */
    Attempt tryDelta(const QString &signature)
    {
        const QString baseStamp = signatureStamp(signature);
        const QString baseArchive
            = Util::JoinPath(m_file.remoteFolder,
                             VERSION_PREFIX + baseStamp + QLatin1Char('-') + m_file.name + ZIP_EXT);
        if (!m_connection.FileExists(baseArchive)) {
            m_task.LogTask(QStringLiteral("sign"),
                           TaskThread::tr("big file not exist") + QStringLiteral(" : ")
                               + baseArchive + QStringLiteral(", ")
                               + TaskThread::tr("delete this file"),
                           QString());
            QFile::remove(signature);
            return Attempt::StartOver;
        }
        m_task.LogDev(QStringLiteral("sign"),
                      signature + QLatin1Char(' ')
                          + (QFileInfo::exists(signature) ? TaskThread::tr("exist")
                                                          : TaskThread::tr("not exist")),
                      QString());

        const QString localDelta = Util::JoinPath(
            m_task.m_workPath, m_file.name + QLatin1Char('.') + baseStamp + DELTA_EXT);
        if (!m_task.CreateDeltaOf(signature, m_file.path, localDelta)
            || !QFileInfo(localDelta).isFile()) {
            m_message = localDelta + QLatin1Char(' ') + TaskThread::tr("not exist");
            m_task.LogDebug(QStringLiteral("delta"), m_message, QString());
            // A signature that yields no delta (damaged, or not a signature) would fail
            // every later run too: the file starts over with a full version.
            QFile::remove(localDelta);
            QFile::remove(signature);
            return Attempt::StartOver;
        }
        const qint64 deltaSize = QFileInfo(localDelta).size();
        const qint64 storedSize = newestStoredSize();
        if (DeltaWorthStoring(deltaSize, storedSize, m_task.m_deltaRatio))
            return storeDelta(localDelta, deltaSize, storedSize, baseStamp, baseArchive)
                ? Attempt::Stored
                : Attempt::Failed;
        return storeAfterRejectedDelta(localDelta, signature, deltaSize, storedSize)
            ? Attempt::Stored
            : Attempt::Failed;
    }

    /** The size of the newest full version in the remote tables; 1 (with a row) when unknown. */
    qint64 newestStoredSize()
    {
        const QString latest = m_connection.LatestVersionOf(m_file.remoteKey);
        const qint64 size = m_connection.objectSizes.value(latest, 0);
        if (size > 0)
            return size;
        m_task.LogTask(QStringLiteral("delta"),
                       TaskThread::tr("remote file size error") + QStringLiteral(", ") + latest
                           + QStringLiteral(" : ") + QString::number(size) + QLatin1Char(' ')
                           + TaskThread::tr("bytes"),
                       QString());
        return 1;
    }

    bool storeDelta(const QString &localDelta, qint64 deltaSize, qint64 storedSize,
                    const QString &baseStamp, const QString &baseArchive)
    {
        m_task.LogTask(QStringLiteral("delta"),
                       TaskThread::tr("delta is good") + QStringLiteral(" : ")
                           + Util::SizeToText(deltaSize) + TaskThread::tr(", Big File ")
                           + Util::SizeToText(storedSize),
                       QString());
        QString archive;
        const bool packed = m_task.CompressForUpload(archive, localDelta, ARCHIVE_ZIP_LEVEL);
        QFile::remove(localDelta);
        if (!packed) {
            m_message = TaskThread::tr("compress error");
            return false;
        }
        const QString remoteDelta
            = Util::JoinPath(m_file.remoteFolder,
                             VERSION_PREFIX + m_file.stamp + QLatin1Char('-') + m_file.name
                                 + QLatin1Char('.') + baseStamp + DELTA_EXT);
        if (!storeBeside(remoteDelta, archive))
            return false;
        m_task.RecordVersion(m_versionStamps, m_versionPaths, m_file.remoteKey, remoteDelta,
                             m_file.archivePath, m_file.stamp, deltaSize);
        if (m_versionPaths && m_versionPaths->values(m_file.remoteKey).contains(baseArchive)) {
            m_connection.deltaTargets.insert(baseArchive, remoteDelta);
        } else {
            m_message = TaskThread::tr("big file not exist");
            m_task.LogDebug(QStringLiteral("sign"), m_message + QStringLiteral(" : ") + baseArchive,
                            QString());
        }
        // The delta stands for the new version; the signature stays, so the next delta
        // is made against the same base.
        m_connection.deltaBases.insert(m_file.archivePath, remoteDelta);
        return true;
    }

    /** A full version, then a new signature that makes it the next base. */
    bool storeAfterRejectedDelta(const QString &localDelta, const QString &oldSignature,
                                 qint64 deltaSize, qint64 storedSize)
    {
        m_task.LogTask(QStringLiteral("delta"),
                       QStringLiteral("delta is too big : ") + QString::number(deltaSize / MEBIBYTE)
                           + QStringLiteral(" M, ") + TaskThread::tr("original file")
                           + QStringLiteral(" : ") + QString::number(storedSize / MEBIBYTE)
                           + QStringLiteral(" M"),
                       QString());
        QString archive;
        if (!m_task.PackForUpload(archive, m_file.path)) {
            m_message = TaskThread::tr("compress error");
            return false;
        }
        const bool stored = storeFullVersion(archive);
        QFile::remove(localDelta);
        QFile::remove(oldSignature);
        // Named after the time the file has now: a file that changed during the store
        // gets a signature whose base is not stored, and is not used for a delta.
        const QString stamp = FileTool::GetFileTime(m_file.path);
        const QString signature = signNewVersion(stamp);
        const SignatureStore signatureStore = storeSignature(signature, stamp);
        if (signatureStore == SignatureStore::NotPacked)
            return stored;
        return stored && signatureStore == SignatureStore::Stored;
    }

    /** No usable signature: a full version and its signature. */
    bool storeWithNewSignature()
    {
        const QString signature = signNewVersion(m_file.stamp);
        QString archive;
        const bool packed = m_task.PackForUpload(archive, m_file.path);

        const QString now = FileTool::GetFileTime(m_file.path);
        const QString expected = m_file.copied ? m_file.copyTime : m_file.stamp;
        if (now != expected) {
            m_task.LogDebug(QStringLiteral("sign"),
                            expected + TaskThread::tr(" time is changed to") + now, QString());
            m_message = TaskThread::tr(
                "time of original file is changed within upload, so the sign is not valide and "
                "deleted");
            m_task.LogDebug(QStringLiteral("sign"), m_message + QStringLiteral(" : ") + signature,
                            QString());
            QFile::remove(signature);
            if (packed)
                QFile::remove(archive);
            return false;
        }
        if (!packed) {
            m_message = TaskThread::tr("compress error");
            return false;
        }
        if (!storeFullVersion(archive)) {
            m_message = TaskThread::tr(" was not uploaded ");
            m_task.LogDebug(QStringLiteral("upload1"),
                            m_file.original + m_message + m_file.archivePath, QString());
            QFile::remove(signature);
            QFile::remove(archive);
            return false;
        }
        const QString remote = remoteSignaturePath(signature);
        switch (storeSignature(signature, m_file.stamp)) {
        case SignatureStore::Stored:
            m_task.LogDev(QStringLiteral("sign"),
                          signature + TaskThread::tr(" was uploaded ") + remote, QString());
            return true;
        case SignatureStore::NotPacked:
            m_task.LogDebug(QStringLiteral("sign"),
                            signature + TaskThread::tr(" was not uploaded ") + remote, QString());
            return true;
        case SignatureStore::NotStored: break;
        }
        m_task.LogDebug(QStringLiteral("sign"),
                        signature + TaskThread::tr(" was not uploaded ") + remote, QString());
        return false;
    }

    /**
     * Signs the file under the stamp; older signatures of the file leave the
     * folder. Named after the file, never after a copy of a locked file, so
     * that the next run finds it.
     */
    QString signNewVersion(const QString &stamp)
    {
        QDir().mkpath(m_signFolder);
        const QString signature = Util::JoinPath(m_signFolder, newSignatureName(stamp));
        m_connection.CreateSign(m_file.path, signature, true);
        m_connection.PruneLocalSigns(m_signFolder, m_file.name);
        return signature;
    }

    /** Stores the signature, zipped, beside the versions, in place of one of the same name. */
    SignatureStore storeSignature(const QString &signature, const QString &stamp)
    {
        const QString remote = remoteSignaturePath(signature);
        if (m_connection.FileExists(remote))
            m_connection.DeleteFile(remote, false, false, m_task.m_serverindex);
        QString archive;
        if (!m_task.CompressForUpload(archive, signature, ARCHIVE_ZIP_LEVEL))
            return SignatureStore::NotPacked;
        // Sent under the signature's own name, without ".zip".
        const QString named = Util::JoinPath(m_task.m_workPath, QFileInfo(signature).fileName());
        QFile::remove(named);
        if (!QFile::rename(archive, named)) {
            QFile::remove(archive);
            return SignatureStore::NotStored;
        }
        if (!storeBeside(remote, named))
            return SignatureStore::NotStored;
        m_task.IndexInsert(remote, remote, stamp, 1);
        m_task.m_uploadedSigns << signature;
        return SignatureStore::Stored;
    }

    bool storeFullVersion(const QString &archive)
    {
        const bool stored
            = m_task.StoreVersionArchive(m_file.archivePath, archive, m_file.original);
        if (stored)
            m_task.RecordVersion(m_versionStamps, m_versionPaths, m_file.remoteKey,
                                 m_file.archivePath, m_file.archivePath, m_file.stamp,
                                 m_file.weight);
        return stored;
    }

    /** A delta or a signature: no folder step, no case records, no index; the local file goes. */
    bool storeBeside(const QString &remotePath, const QString &localFile)
    {
        return m_connection.UploadAndDelete(remotePath, localFile, false, QString(), true, true, 0,
                                            nullptr);
    }

    QString newSignatureName(const QString &stamp) const
    {
        return m_file.name + QLatin1Char('.') + stamp + SIGN_EXT;
    }

    QString remoteSignaturePath(const QString &signature) const
    {
        return Util::JoinPath(m_file.remoteFolder, QFileInfo(signature).fileName());
    }

    TaskThread &m_task;
    Connection &m_connection;
    QMultiMap<QString, QString> *m_versionStamps;
    QMultiMap<QString, QString> *m_versionPaths;
    const BigFile &m_file;
    QString &m_message;
    const QString m_signFolder;
};

bool TaskThread::UploadBigFile(QMultiMap<QString, QString> *versionStamps,
                               QMultiMap<QString, QString> *versionPaths, const QString &original,
                               const QString &path, bool copied, const QString &copyTime,
                               qint64 weight, const QString &name, const QString &stamp,
                               const QString & /*folderPart*/, const QString &remoteFolder,
                               const QString &remoteKey, const QString &archivePath,
                               QString &message)
{
    if (!sftp_obj) {
        message = tr("upload error");
        return false;
    }
    BigFile file;
    file.original = original;
    file.path = path;
    file.copied = copied;
    file.copyTime = copyTime;
    file.weight = weight;
    file.name = name;
    file.stamp = stamp;
    file.remoteFolder = remoteFolder;
    file.remoteKey = remoteKey;
    file.archivePath = archivePath;
    return BigFileUpload(*this, *sftp_obj, versionStamps, versionPaths, file, message).run();
}
