/*
 * Compresses and unpacks files through the shared zip object, with optional password encryption.
 * ZipFile names a one-file archive after the source's time stamp from FileTool, ZipServiceFile
 * after the source name alone, and both hand off to packOneFile. CompressFile and UncompressFile
 * wrap these with stop checks, timing logs and cleanup. UncompressFile also works through the pin
 * code, remembered passwords and user prompts. Level and encryption are set on the zip object
 * before each archive is built, since the object is reused across calls.
 */
#include "connection.h"
#include "myzipprogress.h"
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

// Any other length falls back to 128, so 512 or 0 gives 128.
int aesKeyLength(int keyLength)
{
    return keyLength == 128 || keyLength == 192 || keyLength == 256 ? keyLength : 128;
}

void setEncryption(CkZipW &zip, bool encrypt, const QString &password, int keyLength)
{
    if (encrypt) {
        zip.put_Encryption(4);
        zip.put_EncryptKeyLength(aesKeyLength(keyLength));
        zip.put_EncryptPassword(password);
    } else {
        zip.put_Encryption(0);
    }
}

} // namespace

bool Connection::ZipFolder(const QString &archivePath, const QString &folder,
                           const QString &password, int keyLength, int level)
{
    zip->SetCompressionLevel(level);
    // Encryption needs both a key length above 1 and a password; keyLength 0 or 1 makes a plain
    // archive.
    setEncryption(*zip, keyLength > 1 && !password.isEmpty(), password, keyLength);
    if (!zip->NewZip(archivePath))
        return false;
    if (!zip->AppendFiles(folder + QStringLiteral("/*"), true))
        return false;
    return zip->WriteZipAndClose();
}

bool Connection::ZipFile(QString &archivePath, const QString &source, bool inWorkPath,
                         const QString &password, int keyLength, int level)
{
    const QFileInfo info(source);
    // exists() is false for a link whose target is gone, so isSymLink lets such a link through to
    // be zipped.
    if (!info.exists() && !info.isSymLink()) {
        LogDebug(QStringLiteral("compress"),
                 source + QLatin1Char(' ') + tr("not exist") + QStringLiteral(" - zip"), QString());
        return false;
    }
    QString stamp = FileTool::GetFileTime(source);
    // A file without a readable time gets a fixed time and is read again; only a second empty
    // stamp fails.
    if (stamp.isEmpty()) {
        FileTool::SetFileTime(source, QDateTime(QDate(2010, 1, 1), QTime(1, 0, 0)));
        LogTask(QStringLiteral("time"), tr("reset time : ") + source, QString());
        stamp = FileTool::GetFileTime(source);
        if (stamp.isEmpty()) {
            LogDebug(QStringLiteral("compress"), source + QLatin1Char(' ') + tr("time is null"),
                     QString());
            return false;
        }
    }
    const QString name = VERSION_PREFIX + stamp + QLatin1Char('-') + info.fileName() + ZIP_EXT;
    // archivePath is set before packing, so the caller learns the name even when packing fails.
    archivePath = Util::JoinPath(inWorkPath ? workPath : info.absolutePath(), name);
    return packOneFile(archivePath, source, keyLength > 1 && !password.isEmpty(), password,
                       keyLength, level);
}

bool Connection::ZipServiceFile(QString &archivePath, const QString &source, bool inWorkPath,
                                const QString &password, int keyLength, int level)
{
    CheckTaskStopTime(QString());
    if (stopFlag.load())
        return false;
    currentZipSource = source;
    const QFileInfo info(source);
    if (!info.exists()) {
        LogDebug(QStringLiteral("compress"),
                 source + QLatin1Char(' ') + tr("not exist") + QStringLiteral(" - zip"), QString());
        return false;
    }
    archivePath
        = Util::JoinPath(inWorkPath ? workPath : info.absolutePath(), info.fileName() + ZIP_EXT);
    // Here a password alone turns encryption on, with no key length check.
    return packOneFile(archivePath, source, !password.isEmpty(), password, keyLength, level);
}

// Each stage runs even after an earlier one failed, so every failure gets its own log row. The
// result is true only when all three stages worked.
bool Connection::packOneFile(const QString &archivePath, const QString &source, bool encrypt,
                             const QString &password, int keyLength, int level)
{
    zip->SetCompressionLevel(level);
    const bool created = zip->NewZip(archivePath);
    if (!created)
        LogDebug(QStringLiteral("compress"), archivePath + QStringLiteral(" newzip ") + tr("error"),
                 QString());
    setEncryption(*zip, encrypt, password, keyLength);
    const bool appended = zip->AppendOneFileOrDir(source, false);
    if (!appended)
        LogDebug(QStringLiteral("compress"), source + QStringLiteral(" appendfile ") + tr("error"),
                 QString());
    const bool written = zip->WriteZipAndClose();
    if (!written)
        LogDebug(QStringLiteral("compress"), source + QStringLiteral(" writezip ") + tr("error"),
                 QString());
    return created && appended && written;
}

bool Connection::Unzip(const QString &targetFolder, const QString &archivePath,
                       const QString &password)
{
    LogDev(QStringLiteral("unzip"), archivePath + QStringLiteral(" --> ") + targetFolder,
           QString());
    if (!zip->OpenZip(archivePath))
        return false;
    zip->put_Encryption(password.isEmpty() ? 0 : 4);
    zip->put_DecryptPassword(password);
    // A negative count from Unzip means failure; the archive is closed either way.
    const bool ok = zip->Unzip(targetFolder) >= 0;
    zip->CloseZip();
    return ok;
}

// The archive always goes into workPath; a failed compression removes whatever archive name was
// set.
bool Connection::CompressFile(QString &archivePath, const QString &source, const QString &password,
                              int keyLength, int level)
{
    CheckTaskStopTime(QString());
    if (stopFlag.load())
        return false;
    currentZipSource = source;
    QElapsedTimer timer;
    timer.start();
    const bool ok = ZipFile(archivePath, source, true, password, keyLength, level);
    if (!ok) {
        LogDebug(QStringLiteral("compress"), source + QLatin1Char(' ') + tr("cannot be compressed"),
                 QString());
        if (!archivePath.isEmpty())
            QFile::remove(archivePath);
    }
    const qint64 elapsed = timer.elapsed();
    if (elapsed > LONG_ZIP_MS)
        LogTask(QStringLiteral("compress"), QStringLiteral("operation finish"), QString());
    // A long compression with checkAfterZip set triggers a connection check, whose result does not
    // change the return value.
    if (checkAfterZip != 0 && elapsed > CHECK_AFTER_ZIP_MS)
        EnsureConnected(tr("after zip"), 0, 0);
    return ok;
}

bool Connection::UncompressFile(const QString &targetFolder, const QString &archivePath,
                                bool archiveIsTemporaryCopy)
{
    CheckTaskStopTime(QString());
    if (stopFlag.load())
        return false;
    // An archive that is a folder, or a target that is an existing file, is refused.
    if (QFileInfo(archivePath).isDir() || QFileInfo(targetFolder).isFile()) {
        LogDebug(QStringLiteral("uncompress"),
                 tr("wrong arguments : ") + archivePath + QStringLiteral(" --> ") + targetFolder,
                 QString());
        return false;
    }
    currentUnzipArchive = archivePath;
    QDir().mkpath(targetFolder);
    QElapsedTimer timer;
    timer.start();

    // Passwords are tried in order: the pin code, then each remembered password, then what the
    // user enters.
    bool result = Unzip(targetFolder, archivePath, pinCode);
    if (!result) {
        const QString name = OriginalName(archivePath);
        for (const QString &password : qAsConst(knownZipPasswords)) {
            // A remembered password that works returns at once, without the size count or the
            // timing row below.
            if (Unzip(targetFolder, archivePath, password))
                return true;
        }
        QString password;
        // Answer 1 brings a password: the prompt repeats while tries fail and the answer stays 1,
        // and a working password is remembered once. Answers 2 and 3 give up and remove the
        // archive when it is a temporary copy. Answer 3 also stops the task.
        emit sigInputPassword(name, password, passwordAnswer);
        if (passwordAnswer == 1) {
            result = Unzip(targetFolder, archivePath, password);
            while (!result && passwordAnswer == 1) {
                emit sigInputPassword(name, password, passwordAnswer);
                result = Unzip(targetFolder, archivePath, password);
            }
            if (result) {
                knownZipPasswords.append(password);
                knownZipPasswords.removeDuplicates();
            }
        }
        if (passwordAnswer == 2 || passwordAnswer == 3) {
            if (archiveIsTemporaryCopy)
                QFile::remove(archivePath);
            if (passwordAnswer == 3)
                SetStop(true);
            return false;
        }
        if (passwordAnswer != 1)
            result = false;
    }
    if (result) {
        // The size of the file named by OriginalName, when present, is added to unzippedBytes.
        const QFileInfo original(OriginalName(archivePath));
        if (original.exists())
            unzippedBytes += original.size();
    }
    if (timer.elapsed() > LONG_ZIP_MS)
        LogDev(QStringLiteral("uncompress"), QStringLiteral("unzip finish"), QString());
    return result;
}
