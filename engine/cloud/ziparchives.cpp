/*
 * Packs files and folders into zip archives and unpacks them, always through the back-end's one
 * shared kit zip object, whose settings each call sets before use. A version archive is named from
 * VERSION_PREFIX, the file's time stamp and its file name plus ZIP_EXT, the form
 * VersionListing::PlainNameOf maps back to a plain name. A service archive only appends ZIP_EXT.
 * PackOneFile packs on any zip object and returns its results, which TakePackedArchive later
 * reports and accepts. CompressFile packs and reports in one go through the back-end's ZipFile.
 * UncompressFile tries the pin code, then remembered passwords, then asks through a signal.
 */
#include "ziparchives.h"

#include "connection.h"
#include "engine/tools/storednames.h"

#include "engine/common/engineconstants.h"
#include "engine/common/util.h"
#include "engine/tools/filetool.h"
#include "platform/kit/ckzipw.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace {

/** Past this a compression or unpacking gets its own log row. */
const qint64 LONG_ZIP_MS = 1080000;
/** Past this a compression is followed by a connection check. */
const qint64 CHECK_AFTER_ZIP_MS = 15000;

int aesKeyLength(int keyLength)
{
    // Key lengths other than 128, 192 or 256 fall back to 128, so 0 or 512 both give 128.
    return keyLength == 128 || keyLength == 192 || keyLength == 256 ? keyLength : 128;
}

void setEncryption(CkZipW &zip, bool encrypt, const QString &password, int keyLength)
{
    // When encrypt is false, encryption is switched off explicitly, so a setting left on the
    // shared object by an earlier call does not carry over.
    if (encrypt) {
        zip.put_Encryption(4);
        zip.put_EncryptKeyLength(aesKeyLength(keyLength));
        zip.put_EncryptPassword(password);
    } else {
        zip.put_Encryption(0);
    }
}

} // namespace

ZipArchives::ZipArchives(Connection &connection)
    : m_connection(connection)
{
}

bool ZipArchives::ZipFolder(const QString &archivePath, const QString &folder,
                            const QString &password, int keyLength, int level)
{
    // Encryption needs both a key length above 1 and a non-empty password, the same rule as
    // EncryptsVersionArchive. The first failing step returns false without any log row.
    m_connection.zip->SetCompressionLevel(level);
    setEncryption(*m_connection.zip, keyLength > 1 && !password.isEmpty(), password, keyLength);
    if (!m_connection.zip->NewZip(archivePath))
        return false;
    if (!m_connection.zip->AppendFiles(folder + QStringLiteral("/*"), true))
        return false;
    return m_connection.zip->WriteZipAndClose();
}

bool ZipArchives::ZipFile(QString &archivePath, const QString &source, bool inWorkPath,
                          const QString &password, int keyLength, int level)
{
    const QFileInfo info(source);
    // A dangling link still passes, because isSymLink holds even when the target is missing.
    if (!info.exists() && !info.isSymLink()) {
        m_connection.LogDebug(QStringLiteral("compress"),
                              source + QLatin1Char(' ') + Connection::tr("not exist")
                                  + QStringLiteral(" - zip"),
                              QString());
        return false;
    }
    // If no file time can be read, the source's own time is overwritten with a fixed value, logged
    // and read again, so this call can change the source's metadata. It fails only if the second
    // read is empty as well.
    QString stamp = FileTool::GetFileTime(source);
    if (stamp.isEmpty()) {
        FileTool::SetFileTime(source, QDateTime(QDate(2010, 1, 1), QTime(1, 0, 0)));
        m_connection.LogTask(QStringLiteral("time"), Connection::tr("reset time : ") + source,
                             QString());
        stamp = FileTool::GetFileTime(source);
        if (stamp.isEmpty()) {
            m_connection.LogDebug(QStringLiteral("compress"),
                                  source + QLatin1Char(' ') + Connection::tr("time is null"),
                                  QString());
            return false;
        }
    }
    // Example: source "/d/a.txt" with stamp S gives folder + "/" + VERSION_PREFIX + S + "-a.txt" +
    // ZIP_EXT, where folder is workPath or "/d".
    archivePath = VersionArchivePath(inWorkPath ? m_connection.workPath : info.absolutePath(),
                                     source, stamp);
    return packOneFile(archivePath, source, EncryptsVersionArchive(password, keyLength), password,
                       keyLength, level);
}

bool ZipArchives::ZipServiceFile(QString &archivePath, const QString &source, bool inWorkPath,
                                 const QString &password, int keyLength, int level)
{
    m_connection.CheckTaskStopTime(QString());
    // A stopped task packs nothing.
    if (m_connection.stopFlag.load())
        return false;
    // currentZipSource is set even when the source then turns out to be missing.
    m_connection.currentZipSource = source;
    const QFileInfo info(source);
    // Unlike ZipFile, a dangling link fails here, and no time stamp goes into the name.
    if (!info.exists()) {
        m_connection.LogDebug(QStringLiteral("compress"),
                              source + QLatin1Char(' ') + Connection::tr("not exist")
                                  + QStringLiteral(" - zip"),
                              QString());
        return false;
    }
    archivePath = Util::JoinPath(inWorkPath ? m_connection.workPath : info.absolutePath(),
                                 info.fileName() + ZIP_EXT);
    // Encryption depends on the password alone here, whereas version archives also need a key
    // length above 1.
    return packOneFile(archivePath, source, !password.isEmpty(), password, keyLength, level);
}

QString VersionArchivePath(const QString &folder, const QString &source, const QString &stamp)
{
    return Util::JoinPath(
        folder, VERSION_PREFIX + stamp + QLatin1Char('-') + QFileInfo(source).fileName() + ZIP_EXT);
}

bool EncryptsVersionArchive(const QString &password, int keyLength)
{
    return keyLength > 1 && !password.isEmpty();
}

PackedArchive PackOneFile(CkZipW &zip, const QString &archivePath, const QString &source,
                          bool encrypt, const QString &password, int keyLength, int level)
{
    // Every step runs even after an earlier one fails, and each result is kept apart so the report
    // can name the failing step. elapsedMs covers the whole packing, including the write.
    QElapsedTimer timer;
    timer.start();
    PackedArchive packed;
    packed.source = source;
    packed.archivePath = archivePath;
    zip.SetCompressionLevel(level);
    packed.created = zip.NewZip(archivePath);
    setEncryption(zip, encrypt, password, keyLength);
    packed.appended = zip.AppendOneFileOrDir(source, false);
    packed.written = zip.WriteZipAndClose();
    packed.elapsedMs = timer.elapsed();
    return packed;
}

bool ZipArchives::packOneFile(const QString &archivePath, const QString &source, bool encrypt,
                              const QString &password, int keyLength, int level)
{
    // Packs on the back-end's shared zip object and reports at once; the deferred route is
    // PackOneFile followed by TakePackedArchive.
    const PackedArchive packed
        = PackOneFile(*m_connection.zip, archivePath, source, encrypt, password, keyLength, level);
    reportPacking(packed);
    return packed.ok();
}

void ZipArchives::reportPacking(const PackedArchive &packed)
{
    // Each failed step gives its own row, so a run where all three fail gives three rows.
    if (!packed.created)
        m_connection.LogDebug(
            QStringLiteral("compress"),
            packed.archivePath + QStringLiteral(" newzip ") + Connection::tr("error"), QString());
    if (!packed.appended)
        m_connection.LogDebug(
            QStringLiteral("compress"),
            packed.source + QStringLiteral(" appendfile ") + Connection::tr("error"), QString());
    if (!packed.written)
        m_connection.LogDebug(
            QStringLiteral("compress"),
            packed.source + QStringLiteral(" writezip ") + Connection::tr("error"), QString());
}

bool ZipArchives::Unzip(const QString &targetFolder, const QString &archivePath,
                        const QString &password)
{
    m_connection.LogDev(QStringLiteral("unzip"),
                        archivePath + QStringLiteral(" --> ") + targetFolder, QString());
    // A failed open returns without CloseZip. Once the archive is open, CloseZip runs whatever
    // Unzip returns.
    if (!m_connection.zip->OpenZip(archivePath))
        return false;
    m_connection.zip->put_Encryption(password.isEmpty() ? 0 : 4);
    m_connection.zip->put_DecryptPassword(password);
    // A negative count from Unzip is failure, so an archive that unpacks zero files still counts
    // as success.
    const bool ok = m_connection.zip->Unzip(targetFolder) >= 0;
    m_connection.zip->CloseZip();
    return ok;
}

bool ZipArchives::CompressFile(QString &archivePath, const QString &source, const QString &password,
                               int keyLength, int level)
{
    m_connection.CheckTaskStopTime(QString());
    if (m_connection.stopFlag.load())
        return false;
    m_connection.currentZipSource = source;
    QElapsedTimer timer;
    timer.start();
    // This goes through the back-end's ZipFile, so an override is what packs, and the archive
    // always lands in workPath.
    const bool ok = m_connection.ZipFile(archivePath, source, true, password, keyLength, level);
    reportCompression(ok, source, archivePath, timer.elapsed());
    return ok;
}

bool ZipArchives::TakePackedArchive(QString &archivePath, const PackedArchive &packed)
{
    m_connection.CheckTaskStopTime(QString());
    // On stop, the archive already written is deleted and nothing is reported, whatever the
    // packing result.
    if (m_connection.stopFlag.load()) {
        QFile::remove(packed.archivePath);
        return false;
    }
    m_connection.currentZipSource = packed.source;
    archivePath = packed.archivePath;
    reportPacking(packed);
    reportCompression(packed.ok(), packed.source, archivePath, packed.elapsedMs);
    return packed.ok();
}

void ZipArchives::reportCompression(bool ok, const QString &source, const QString &archivePath,
                                    qint64 elapsedMs)
{
    // On failure any partial archive is removed, and the long-run row and the connection check
    // below still apply.
    if (!ok) {
        m_connection.LogDebug(QStringLiteral("compress"),
                              source + QLatin1Char(' ') + Connection::tr("cannot be compressed"),
                              QString());
        if (!archivePath.isEmpty())
            QFile::remove(archivePath);
    }
    // Example: a 20-second compression is under LONG_ZIP_MS but over CHECK_AFTER_ZIP_MS, so it
    // only triggers the connection check, and only when checkAfterZip is non-zero.
    if (elapsedMs > LONG_ZIP_MS)
        m_connection.LogTask(QStringLiteral("compress"), QStringLiteral("operation finish"),
                             QString());
    if (m_connection.checkAfterZip != 0 && elapsedMs > CHECK_AFTER_ZIP_MS)
        m_connection.EnsureConnected(Connection::tr("after zip"), 0, 0);
}

bool ZipArchives::UncompressFile(const QString &targetFolder, const QString &archivePath,
                                 bool archiveIsTemporaryCopy)
{
    m_connection.CheckTaskStopTime(QString());
    if (m_connection.stopFlag.load())
        return false;
    // An archive path that is a folder, or a target that is an existing file, is refused before
    // anything is touched.
    if (QFileInfo(archivePath).isDir() || QFileInfo(targetFolder).isFile()) {
        m_connection.LogDebug(QStringLiteral("uncompress"),
                              Connection::tr("wrong arguments : ") + archivePath
                                  + QStringLiteral(" --> ") + targetFolder,
                              QString());
        return false;
    }
    m_connection.currentUnzipArchive = archivePath;
    // The target folder is created with its parents before unpacking.
    QDir().mkpath(targetFolder);
    QElapsedTimer timer;
    timer.start();

    // The pin code is tried first, then each remembered password in list order; the first one that
    // works returns at once.
    bool result = m_connection.Unzip(targetFolder, archivePath, m_connection.pinCode);
    if (!result) {
        const QString name = OriginalName(archivePath);
        for (const QString &password : qAsConst(m_connection.knownZipPasswords)) {
            if (m_connection.Unzip(targetFolder, archivePath, password))
                return true;
        }
        QString password;
        // password and passwordAnswer are read back after the emit, so the connected handler
        // supplies both. With answer 1 the given password is tried, and the prompt repeats while
        // unpacking fails and the answer stays 1.
        emit m_connection.sigInputPassword(name, password, m_connection.passwordAnswer);
        if (m_connection.passwordAnswer == 1) {
            result = m_connection.Unzip(targetFolder, archivePath, password);
            while (!result && m_connection.passwordAnswer == 1) {
                emit m_connection.sigInputPassword(name, password, m_connection.passwordAnswer);
                result = m_connection.Unzip(targetFolder, archivePath, password);
            }
            // A working password is remembered once, for later archives on this back-end.
            if (result) {
                m_connection.knownZipPasswords.append(password);
                m_connection.knownZipPasswords.removeDuplicates();
            }
        }
        // Answers 2 and 3 abandon this archive and delete it when it is a temporary copy; answer 3
        // also stops the task.
        if (m_connection.passwordAnswer == 2 || m_connection.passwordAnswer == 3) {
            if (archiveIsTemporaryCopy)
                QFile::remove(archivePath);
            if (m_connection.passwordAnswer == 3)
                m_connection.SetStop(true);
            return false;
        }
        if (m_connection.passwordAnswer != 1)
            result = false;
    }
    if (result) {
        // The unpacked file is in the target folder: an archive read in place (a "cool"
        // store) lies elsewhere.
        const QFileInfo original(
            Util::JoinPath(targetFolder, FileNamePart(OriginalName(archivePath))));
        // The size counts only when the unpacked file is found under its original name in the
        // target folder.
        if (original.exists())
            m_connection.unzippedBytes += original.size();
    }
    // A long unpacking gets a developer row, not a task row.
    if (timer.elapsed() > LONG_ZIP_MS)
        m_connection.LogDev(QStringLiteral("uncompress"), QStringLiteral("unzip finish"),
                            QString());
    return result;
}
