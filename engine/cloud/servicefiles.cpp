/*
 * Uploads the engine's service files to the account through one Connection, and logs each outcome
 * as an "upload" result row. Database files are first copied, with their committed rows, into a
 * private folder under the data directory and packed. They are then sent by
 * uploadThroughTemporary: upload under a temporary remote name, delete the final name if present,
 * then rename. Small secrets go through uploadPrivateText from an owner-only file.
 * DownloadIndexFile runs the reverse path on a connection of its own, checking the fetched archive
 * in a scratch folder before it swaps it in under INDEX_DB_LOCK.
 */
#include "servicefiles.h"

#include "connection.h"
#include "oneoperation.h"

#include "engine/common/configxml.h"
#include "engine/common/databaselocks.h"
#include "engine/common/engineconstants.h"
#include "engine/common/machineid.h"
#include "engine/common/platformsuffix.h"
#include "engine/common/systemglobal.h"
#include "engine/common/util.h"
#include "engine/tools/databasefile.h"
#include "engine/tools/filetool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

QReadWriteLock SERVICE_UPLOAD_LOCK(QReadWriteLock::NonRecursive);

namespace {

const QString UPLOAD = QStringLiteral("upload");

/** The file name of the index database and of the one entry its archive may hold. */
QString indexName()
{
    // Only the file name, since the unpacked archive is checked for this exact entry and the
    // downloaded archive is named after it.
    return QFileInfo(Util::IndexDbPath()).fileName();
}

/** A private folder for the copies of databases about to be packed. */
QString copyFolderTemplate()
{
    return Util::DataDir() + QStringLiteral("/service-copy-XXXXXX");
}

/**
 * What to pack for the database source: a copy in folder, under the same
 * name, of every row committed so far (some may still wait in the database's
 * write-ahead log, which packing the file would leave out); source itself
 * when it does not exist, so the packer reports it. Empty when no copy could
 * be made.
 */
QString databaseToPack(const QString &source, const QTemporaryDir &folder)
{
    // A missing source is passed on instead of failing here, so the packer's own error fails the
    // upload.
    if (!QFileInfo::exists(source))
        return source;
    const QString copy = folder.filePath(QFileInfo(source).fileName());
    // An invalid folder or a failed copy gives "", which both callers treat as failure before any
    // packing.
    return folder.isValid() && DatabaseFile(source).CopyTo(copy) ? copy : QString();
}

} // namespace

ServiceFiles::ServiceFiles(Connection &connection)
    : m_connection(connection)
{
}

QString ServiceFiles::MachineId()
{
    return ::MachineId();
}

bool ServiceFiles::uploadThroughTemporary(const QString &local, const QString &temporary,
                                          const QString &final, const QString &label,
                                          bool checkStop, bool deleteLocal)
{
    // Each step runs only after the previous one succeeded. Whichever step fails, exactly one row
    // is logged under label with the final result. final is deleted only when it exists, so a
    // first upload goes straight to the rename.
    bool ok = m_connection.UploadForceX(temporary, local, checkStop, deleteLocal);
    if (ok && m_connection.FileExists(final))
        ok = m_connection.DeleteFile(final, false, false, nullptr);
    if (ok)
        ok = m_connection.RenameFile(temporary, final, nullptr);
    m_connection.LogResult(UPLOAD, label, ok);
    return ok;
}

bool ServiceFiles::uploadZipped(const QString &source, const QString &temporary,
                                const QString &final, const QString &label)
{
    // The folder and the copy inside it are removed when this function returns, after the archive
    // has been made from the copy.
    const QTemporaryDir folder(copyFolderTemplate());
    const QString packed = databaseToPack(source, folder);
    QString archive;
    // A failed copy or pack logs its row here, because uploadThroughTemporary is never reached on
    // this path.
    if (packed.isEmpty() || !m_connection.ZipServiceFile(archive, packed, true, QString(), 0, 6)) {
        m_connection.LogResult(UPLOAD, label, false);
        return false;
    }
    return uploadThroughTemporary(archive, temporary, final, label, true, true);
}

bool ServiceFiles::uploadPrivateText(const QString &name, const QString &text,
                                     const QString &remote, const QString &label)
{
    // A private folder: the shared temporary folder would let others plant or read it.
    QTemporaryDir folder;
    const QString local = folder.filePath(name);
    QFile file(local);
    // NewOnly makes open fail if the name already exists, and permissions are narrowed to owner
    // read and write before any byte is written; each step short-circuits the next.
    bool ok = folder.isValid()
        && file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::NewOnly)
        && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (ok) {
        const QByteArray bytes = text.toUtf8();
        // A short write counts as failure. The file is closed before the upload so all its bytes
        // are on disk.
        ok = file.write(bytes) == bytes.size();
        file.close();
    }
    // Sent straight to remote without the temporary-name step. The private folder and the file in
    // it are removed when folder goes out of scope at return.
    if (ok)
        ok = m_connection.UploadForceX(remote, local, true, false);
    m_connection.LogResult(UPLOAD, label, ok);
    return ok;
}

bool ServiceFiles::UploadConfig()
{
    ConfigXML *config = GetConfig();
    const QString local = Util::ConfigFilePath();
    QString modified;
    // modified is read under the read lock, and the lock is released before any network work
    // starts.
    if (config) {
        QReadLocker locker(&config->settingsLock);
        modified = config->modified;
    }
    // A non-empty modified marks a noted change. A dated copy, named from the local file's time,
    // then goes to the log folder before the plain upload.
    if (!modified.isEmpty()) {
        const QString dated = AddPlatformSuffix(REMOTE_LOG_DIR + QStringLiteral("/DATET")
                                                    + FileTool::GetFileTime(local)
                                                    + QLatin1Char('-') + CONFIG_FILE_NAME,
                                                true);
        const bool ok = m_connection.UploadForceX(dated, local, false, false);
        m_connection.LogResult(UPLOAD, QStringLiteral("date-config"), ok);
        // The mark is cleared only after the dated copy arrived, so after a failed upload the next
        // call tries again.
        if (ok && config) {
            QWriteLocker locker(&config->settingsLock);
            config->modified.clear();
        }
    }
    // The current configuration is uploaded on every call, whatever happened to the dated copy;
    // the return value reports only this upload.
    const bool ok = m_connection.UploadForceX(AddPlatformSuffix(REMOTE_CONFIG_FILE, true), local,
                                              false, false);
    m_connection.LogResult(UPLOAD, QStringLiteral("config"), ok);
    return ok;
}

bool ServiceFiles::UploadPincode()
{
    ConfigXML *config = GetConfig();
    if (!config)
        return false;
    QString pin;
    quint8 key = 0;
    {
        QReadLocker locker(&config->settingsLock);
        // With the pin server off, nothing is sent and the call counts as success.
        if (!config->pinserver)
            return true;
        pin = config->pincode;
        key = config->scrambleKey;
    }
    // An existing secure file on the account is kept, so a pin is sent at most until one is there.
    if (m_connection.FileExists(REMOTE_SECURE_FILE))
        return true;
    // The account keeps the first pin it gets: never send one that would not read back.
    if (!Util::IsScrambleSafe(pin, key)) {
        m_connection.LogResult(UPLOAD, QStringLiteral("pincode"), false);
        return false;
    }
    return uploadPrivateText(QStringLiteral("secure.txt"), Util::ScrambleText(pin, key),
                             REMOTE_SECURE_FILE, QStringLiteral("pincode"));
}

bool ServiceFiles::UploadCpuId()
{
    ConfigXML *config = GetConfig();
    if (!config)
        return false;
    QString gate;
    {
        QReadLocker locker(&config->settingsLock);
        // When cpu is 0, nothing is sent and the call succeeds.
        if (config->cpu == 0)
            return true;
        gate = config->m_machineIdGate;
    }
    // With a gate set, an existing remote identity file is kept. With an empty gate, the identity
    // is uploaded again on every call.
    if (!gate.isEmpty() && m_connection.FileExists(REMOTE_CPU_ID_FILE))
        return true;
    return uploadPrivateText(QStringLiteral("id_cpu.txt"), MachineId(), REMOTE_CPU_ID_FILE,
                             QStringLiteral("cpu_id"));
}

bool ServiceFiles::UploadMonthLog()
{
    const QString label = QStringLiteral("monthlog");
    // The stamp comes from the connection's clock, m_clock, not from reading the system time here.
    const QString week = Util::WeekStamp(m_connection.m_clock().date());
    const QTemporaryDir folder(copyFolderTemplate());
    const QString packed = databaseToPack(Util::LogDbPath(), folder);
    QString archive;
    if (packed.isEmpty() || !m_connection.CompressFile(archive, packed, QString(), 0, 6)) {
        m_connection.LogResult(UPLOAD, label, false);
        return false;
    }
    // For example, an archive at /d/x.zip becomes /d/log plus the week stamp in the same folder.
    // An older file of that name is removed first, because QFile::rename does not replace an
    // existing file.
    const QString renamed = QFileInfo(archive).path() + QStringLiteral("/log") + week;
    QFile::remove(renamed);
    if (!QFile::rename(archive, renamed)) {
        QFile::remove(archive);
        m_connection.LogResult(UPLOAD, label, false);
        return false;
    }
    // The remote name adds the platform suffix to the week and appends ZIP_EXT; the local name
    // carries neither.
    const QString final
        = REMOTE_LOG_DIR + QStringLiteral("/log") + AddPlatformSuffix(week, true) + ZIP_EXT;
    return uploadThroughTemporary(renamed, REMOTE_LOG_DIR + QLatin1Char('/') + LOG_TMP_FILE, final,
                                  label, true, true);
}

bool ServiceFiles::UploadLastLog()
{
    // The last-log file is sent as is, with no database copy or packing, and both flags are false,
    // unlike in the packed uploads.
    return uploadThroughTemporary(Util::LastLogPath(),
                                  ACCOUNT_DIR + QLatin1Char('/') + LASTLOG_TMP_FILE,
                                  REMOTE_LASTLOG_FILE, QStringLiteral("lastlog"), false, false);
}

bool ServiceFiles::UploadIndexFile()
{
    return uploadZipped(Util::IndexDbPath(), REMOTE_LOG_DIR + QLatin1Char('/') + INDEX_TMP_FILE,
                        REMOTE_INDEX_ZIP, QStringLiteral("index file"));
}

bool ServiceFiles::UploadSoftLog()
{
    return uploadZipped(SOFT_DB_PATH, REMOTE_LOG_DIR + QLatin1Char('/') + SOFT_TMP_FILE,
                        REMOTE_SOFT_DB, QStringLiteral("soft log"));
}

int DownloadIndexFile()
{
    const QString index = Util::IndexDbPath();
    const QString old = index + QStringLiteral("_old");
    ConfigXML *config = GetConfig();
    // appRow writes an app event only when a configuration exists. The not-on-account path (-1)
    // writes no row at all.
    auto appRow = [config](const QString &state) {
        if (config)
            config->LogAppEvent(QStringLiteral("index"), Connection::tr("download index"), state);
    };

    // The archive is fetched and checked before the index is touched.
    QTemporaryDir work(Util::DataDir() + QStringLiteral("/index-download-XXXXXX"));
    if (!work.isValid()) {
        appRow(Connection::tr("fail"));
        return 0;
    }
    const QString archive = work.filePath(indexName() + ZIP_EXT);
    const int fetched = DownloadFileFromConfig(REMOTE_INDEX_ZIP, archive);
    // -1 is passed through unchanged without a row; any result other than 1 is a failure.
    if (fetched == -1)
        return -1;
    if (fetched != 1) {
        appRow(Connection::tr("fail"));
        return 0;
    }
    bool ok = true;
    const QString unpacked = work.filePath(QStringLiteral("unpacked"));
    {
        // A short-lived Connection used only for Unzip. It is destroyed before the index lock is
        // taken.
        Connection connection;
        ok = QDir().mkpath(unpacked) && connection.Unzip(unpacked, archive, QString());
    }
    if (ok) {
        // Exactly one regular entry, the index itself: nothing else may reach the data folder.
        const QFileInfoList entries = QDir(unpacked).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        // A different name, a folder, a link, or any second entry (hidden ones included) rejects
        // the archive. work and everything unpacked in it are removed on return.
        ok = entries.size() == 1 && entries.first().fileName() == indexName()
            && entries.first().isFile() && !entries.first().isSymLink();
    }
    if (ok) {
        QWriteLocker locker(&INDEX_DB_LOCK);
        // The files of a database: an earlier index's write-ahead log left beside
        // the new file would be applied to it.
        const DatabaseFile current(index);
        const DatabaseFile previous(old);
        // Any earlier _old set is removed first, so the current index has a free place to move to.
        previous.Remove();
        const bool hadIndex = QFileInfo::exists(index);
        if (hadIndex)
            current.MoveTo(old);
        // Whatever stayed goes: a file that could not move, a log without its file.
        ok = current.Remove() && QFile::rename(unpacked + QLatin1Char('/') + indexName(), index);
        // On failure the set moved to _old is moved back, so the earlier index returns to its
        // place when that move succeeds.
        if (!ok && hadIndex && QFileInfo::exists(old))
            previous.MoveTo(index);
    }
    appRow(ok ? Connection::tr("success") : Connection::tr("fail"));
    return 1;
}
