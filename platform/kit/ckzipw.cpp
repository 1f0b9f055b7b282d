/*
 * Wraps libzip for the zip object. Writing starts a handle with NewZip and queues file and folder
 * entries through the append calls; only at WriteZipAndClose does each file entry get its
 * compression and AES settings, and zip_close then reads the files and writes the archive. Reading
 * opens the archive read-only with consistency checks, and Unzip hands every entry to a
 * kit::ExtractionFolder, committing its changes on success and rolling them back on any failure.
 * m_archive and m_writing together tell which mode is active, and discard resets both along with
 * the list of file-entry indices. Progress and aborts reach the callback object through
 * PercentDone and the heartbeat-paced AbortCheck, both in zip_close and during extraction.
 */
#include "ckzipw.h"

#include "extractionfolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <zip.h>

namespace {

// The archive's own last libzip error, decoded with the local 8-bit codec.
QString libzipText(zip_t *archive)
{
    return QString::fromLocal8Bit(zip_strerror(archive));
}

// zip_open fails without giving a handle, so its error code is turned into text through a
// temporary zip_error_t that is released before returning.
QString openErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromLocal8Bit(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

// Any value other than 192 or 256, 128 included, gives AES-128.
zip_uint16_t aesMethod(int bits)
{
    if (bits == 192)
        return ZIP_EM_AES_192;
    if (bits == 256)
        return ZIP_EM_AES_256;
    return ZIP_EM_AES_128;
}

/**
 * A name that could write outside the target folder. Only "/" separates elements: a
 * backslash or a colon is a character of a Linux file name, so "..\\x" and "c:x" each
 * name one file inside it.
 */
bool unsafeEntryName(const QString &name)
{
    // An empty name or one starting with "/" is refused outright. Otherwise any element equal to
    // ".." after splitting on "/" refuses it, so "a/../b" fails while "a..b" passes.
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')))
        return true;
    return name.split(QLatin1Char('/')).contains(QStringLiteral(".."));
}

// The Unix mode sits in the upper 16 bits of the external attributes, and only entries made on
// Unix are tested. An entry whose attributes cannot be read counts as no link.
bool isLinkEntry(zip_t *archive, zip_uint64_t index)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        return false;
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

} // namespace

CkZipW::CkZipW()
    : CkWideCharBase("CkZipW")
{
}

CkZipW::~CkZipW()
{
    discard();
}

bool CkZipW::aesSupported()
{
    // Asks whether libzip can encode (second argument 1) AES-256; that one answer is taken for
    // every AES key length.
    return zip_encryption_method_supported(ZIP_EM_AES_256, 1) != 0;
}

void CkZipW::discard()
{
    // zip_discard releases the handle without writing, so a half-built archive never reaches its
    // path and a read-only one is simply closed.
    if (m_archive)
        zip_discard(m_archive);
    m_archive = nullptr;
    m_writing = false;
    m_fileEntries.clear();
}

bool CkZipW::failZip(const char *method, const QString &path)
{
    // libzip's reason exists only while a handle does; without one the text ends with an empty
    // reason.
    const QString reason = m_archive ? libzipText(m_archive) : QString();
    return fail(QStringLiteral("%1: %2: %3").arg(QLatin1String(method), path, reason));
}

bool CkZipW::needArchive(const char *method)
{
    // Appending and writing need a handle from NewZip; one from OpenZip has m_writing false and is
    // refused.
    if (m_archive && m_writing)
        return true;
    return fail(QStringLiteral("%1: no archive is being written").arg(QLatin1String(method)));
}

bool CkZipW::NewZip(const QString &archivePath)
{
    // Any earlier archive, written or read, is dropped unwritten before the new one starts.
    discard();
    m_archivePath = archivePath;
    const QFileInfo info(archivePath);
    // The parent folder and the path itself are checked first, so these failures get a plain text
    // instead of libzip's.
    if (!info.absoluteDir().exists())
        return fail(QStringLiteral("NewZip: %1: the folder does not exist").arg(archivePath));
    if (info.isDir())
        return fail(QStringLiteral("NewZip: %1: is a folder").arg(archivePath));
    int code = 0;
    // ZIP_TRUNCATE starts from an empty archive even when a zip file already sits at the path.
    m_archive
        = zip_open(QFile::encodeName(archivePath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!m_archive)
        return fail(QStringLiteral("NewZip: %1: %2").arg(archivePath, openErrorText(code)));
    m_writing = true;
    return succeed("NewZip");
}

bool CkZipW::addFile(const QString &path, const QString &name)
{
    // The source reads the whole file (start 0, length -1) only when zip_close runs, so the file
    // must still be there at WriteZipAndClose.
    zip_source_t *source = zip_source_file(m_archive, QFile::encodeName(path).constData(), 0, -1);
    if (!source)
        return failZip("AppendFiles", path);
    // ZIP_FL_OVERWRITE lets a second add under the same name replace the earlier entry instead of
    // failing.
    const zip_int64_t index = zip_file_add(m_archive, name.toUtf8().constData(), source,
                                           ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    // A failed zip_file_add leaves the source with the caller, so it is freed here.
    if (index < 0) {
        zip_source_free(source);
        return failZip("AppendFiles", path);
    }
    // Only file entries are recorded: WriteZipAndClose sets compression and encryption on these
    // indices and leaves folder entries as they are.
    m_fileEntries.append(index);
    return true;
}

bool CkZipW::addDir(const QString &name, qint64 mtime)
{
    const zip_int64_t index = zip_dir_add(m_archive, name.toUtf8().constData(), ZIP_FL_ENC_UTF_8);
    if (index < 0)
        return failZip("AppendFiles", name);
    // The folder entry carries the folder's own modification time; a failure to set it is ignored.
    zip_file_set_mtime(m_archive, static_cast<zip_uint64_t>(index), static_cast<time_t>(mtime), 0);
    return true;
}

bool CkZipW::appendTree(const QString &folder, const QString &prefix, bool recurse)
{
    // Walks one folder in name order, entering names under prefix so they stay relative to the
    // folder the walk started from.
    const QDir dir(folder);
    if (!dir.exists())
        return fail(QStringLiteral("AppendFiles: %1: the folder does not exist").arg(folder));
    const QStringList names = dir.entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        const QString path = dir.filePath(name);
        const QByteArray native = QFile::encodeName(path);
        struct stat own;
        struct stat target;
        // A name that vanished since the listing is skipped.
        if (::lstat(native.constData(), &own) != 0)
            continue;
        const bool link = S_ISLNK(own.st_mode);
        if (link && ::stat(native.constData(), &target) != 0)
            continue; // dangling
        // For a link the target's type decides: a link to a file is stored with the file's
        // content, while a link to a folder misses the folder branch because link is true.
        const struct stat &st = link ? target : own;
        // Anything else (fifos, sockets, devices, linked folders, or folders without recurse) is
        // skipped without an error.
        if (S_ISREG(st.st_mode)) {
            if (!addFile(path, prefix + name))
                return false;
        } else if (S_ISDIR(st.st_mode) && !link && recurse) {
            // The "dir/" entry goes in before its contents, so an empty folder still appears in
            // the archive.
            if (!addDir(prefix + name + QLatin1Char('/'), st.st_mtime)
                || !appendTree(path, prefix + name + QLatin1Char('/'), true))
                return false;
        }
    }
    return true;
}

bool CkZipW::AppendFiles(const QString &pattern, bool recurse)
{
    if (!needArchive("AppendFiles"))
        return false;
    QString folder = pattern;
    if (folder.endsWith(QLatin1String("/*")))
        folder.chop(2);
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    if (!appendTree(folder, QString(), recurse))
        return false;
    return succeed("AppendFiles");
}

bool CkZipW::AppendOneFileOrDir(const QString &path, bool saveExtraPath)
{
    Q_UNUSED(saveExtraPath)
    if (!needArchive("AppendOneFileOrDir"))
        return false;
    const QFileInfo info(path);
    const QString name = info.fileName();
    // A folder that is a link is not entered. isFile follows links, so a link to a file takes the
    // next branch and is stored with its content.
    if (info.isDir() && !info.isSymLink()) {
        if (!addDir(name + QLatin1Char('/'), info.lastModified().toSecsSinceEpoch())
            || !appendTree(path, name + QLatin1Char('/'), true))
            return false;
    } else if (info.isFile()) {
        if (!addFile(path, name))
            return false;
    } else {
        return fail(QStringLiteral("AppendOneFileOrDir: %1: not a file or folder").arg(path));
    }
    return succeed("AppendOneFileOrDir");
}

bool CkZipW::tick(bool force)
{
    // AbortCheck runs at most once per heartbeat, and only with a callback object and a positive
    // heartbeat; force skips the wait.
    if (m_progress && m_heartbeatMs > 0 && (force || m_heartbeat.elapsed() >= m_heartbeatMs)) {
        m_heartbeat.restart();
        bool abort = false;
        m_progress->AbortCheck(abort);
        // An abort once asked stays asked until the next write or unzip resets m_aborted.
        m_aborted = m_aborted || abort;
    }
    return m_aborted;
}

// libzip reports progress as a fraction from 0 to 1; self is the CkZipW registered as the
// callback's state.
void CkZipW::onProgress(zip *, double progress, void *self)
{
    auto *object = static_cast<CkZipW *>(self);
    const int percent = static_cast<int>(progress * 100.0);
    // PercentDone fires only when the whole percent changes: fractions 0.503 and 0.509 both give
    // 50 and make one call.
    if (percent == object->m_lastPercent || !object->m_progress)
        return;
    object->m_lastPercent = percent;
    bool abort = false;
    object->m_progress->PercentDone(percent, abort);
    // An abort asked here is not seen by libzip directly; it takes effect when onCancel next reads
    // m_aborted.
    object->m_aborted = object->m_aborted || abort;
}

// A nonzero return makes libzip cancel zip_close.
int CkZipW::onCancel(zip *, void *self)
{
    return static_cast<CkZipW *>(self)->tick(false) ? 1 : 0;
}

bool CkZipW::WriteZipAndClose()
{
    if (!needArchive("WriteZipAndClose"))
        return false;
    // Only mode 4 with a nonempty password encrypts; any other mode, or an empty password, writes
    // plain entries.
    const bool encrypt = m_encryption == 4 && !m_encryptPassword.isEmpty();
    // An archive that asks for AES from a libzip without it is dropped before anything is written.
    if (encrypt && !aesSupported()) {
        discard();
        return fail(QStringLiteral("WriteZipAndClose: %1: this zip library cannot write AES")
                        .arg(m_archivePath));
    }
    const QByteArray password = m_encryptPassword.toUtf8();
    // Out-of-range levels are clamped: -3 stores, 12 deflates at 9.
    const int level = qBound(0, m_compressionLevel, 9);
    for (qint64 index : qAsConst(m_fileEntries)) {
        const auto i = static_cast<zip_uint64_t>(index);
        // Each file entry gets store or deflate at the clamped level, then, when encrypting, the
        // AES method for the key length and the password.
        const bool ok
            = zip_set_file_compression(m_archive, i, level == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                       static_cast<zip_uint32_t>(level))
                == 0
            && (!encrypt
                || zip_file_set_encryption(m_archive, i, aesMethod(m_keyLength),
                                           password.constData())
                    == 0);
        if (!ok) {
            failZip("WriteZipAndClose", m_archivePath);
            discard();
            return false;
        }
    }
    // Progress and abort state start fresh for this write, and the heartbeat clock starts now, so
    // the first AbortCheck comes one heartbeat in.
    m_lastPercent = -1;
    m_aborted = false;
    m_heartbeat.start();
    // Progress is reported at every hundredth of the work, and both callbacks receive this object
    // as their state.
    zip_register_progress_callback_with_state(m_archive, 0.01, &CkZipW::onProgress, nullptr, this);
    zip_register_cancel_callback_with_state(m_archive, &CkZipW::onCancel, nullptr, this);
    // zip_close reads every source and writes the archive. On failure, a cancel included, the
    // handle remains and discard drops it.
    if (zip_close(m_archive) != 0) {
        // m_aborted is tested first, so a cancelled write reports "aborted" instead of libzip's
        // own text.
        const QString reason = m_aborted ? QStringLiteral("aborted") : libzipText(m_archive);
        discard();
        return fail(QStringLiteral("WriteZipAndClose: %1: %2").arg(m_archivePath, reason));
    }
    // A successful zip_close frees the handle, so it is only cleared here and never passed to
    // discard.
    m_archive = nullptr;
    m_writing = false;
    m_fileEntries.clear();
    return succeed("WriteZipAndClose");
}

bool CkZipW::OpenZip(const QString &archivePath)
{
    discard();
    m_archivePath = archivePath;
    int code = 0;
    // ZIP_CHECKCONS makes libzip check the archive's consistency at open, so a damaged archive
    // fails here.
    m_archive
        = zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!m_archive)
        return fail(QStringLiteral("OpenZip: %1: %2").arg(archivePath, openErrorText(code)));
    return succeed("OpenZip");
}

int CkZipW::unzipEntries(kit::ExtractionFolder &target)
{
    // The first pass checks every name and sums the sizes before anything is written, so one
    // refused entry leaves the target untouched; the second pass extracts.
    const zip_int64_t count = zip_get_num_entries(m_archive, 0);
    QStringList names;
    qint64 total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        // ZIP_FL_ENC_GUESS returns names as UTF-8 whatever encoding they were stored in; a missing
        // name becomes empty and is refused.
        const char *raw = zip_get_name(m_archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        const QString name = raw ? QString::fromUtf8(raw) : QString();
        if (unsafeEntryName(name) || isLinkEntry(m_archive, static_cast<zip_uint64_t>(i))) {
            fail(QStringLiteral("Unzip: %1: refused entry \"%2\"").arg(m_archivePath, name));
            return -1;
        }
        // Sizes libzip cannot state are left out of the total used for percentages.
        zip_stat_t st;
        if (zip_stat_index(m_archive, static_cast<zip_uint64_t>(i), 0, &st) == 0
            && (st.valid & ZIP_STAT_SIZE))
            total += static_cast<qint64>(st.size);
        names.append(name);
    }
    const QByteArray password = m_decryptPassword.toUtf8();
    // The decrypt password is offered only with mode 4 and a nonempty password; otherwise none is
    // set for the archive.
    zip_set_default_password(
        m_archive, m_encryption == 4 && !password.isEmpty() ? password.constData() : nullptr);
    qint64 done = 0;
    int files = 0;
    m_lastPercent = -1;
    m_aborted = false;
    m_heartbeat.start();
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const QString &name = names.at(static_cast<int>(i));
        // A name ending in "/" is a folder entry: it is created along with any missing parents,
        // and it does not count as a file.
        if (name.endsWith(QLatin1Char('/'))) {
            if (!target.makeFolder(name)) {
                fail(QStringLiteral("Unzip: ") + target.lastError());
                return -1;
            }
            continue;
        }
        zip_file_t *entry = zip_fopen_index(m_archive, index, 0);
        if (!entry) {
            failZip("Unzip", name);
            return -1;
        }
        // When beginFile fails, ok stays false, the read loop is skipped and the entry is still
        // closed below.
        bool ok = target.beginFile(name);
        if (!ok)
            fail(QStringLiteral("Unzip: ") + target.lastError());
        char buffer[65536];
        while (ok) {
            const zip_int64_t n = zip_fread(entry, buffer, sizeof buffer);
            // A negative read is a libzip error on the entry, for example a wrong password or
            // damaged data.
            if (n < 0) {
                fail(QStringLiteral("Unzip: %1: %2")
                         .arg(name, QString::fromLocal8Bit(zip_file_strerror(entry))));
                ok = false;
                break;
            }
            if (n == 0)
                break;
            // After a failed write, the progress and abort steps below still run once before the
            // loop ends on ok.
            ok = target.write(buffer, n);
            if (!ok)
                fail(QStringLiteral("Unzip: ") + target.lastError());
            done += n;
            if (m_progress && total > 0) {
                // The percentage covers all file bytes: 3 MiB done of 12 MiB gives 25. A total of
                // 0 turns progress off and so avoids a division by zero.
                const int percent = static_cast<int>(done * 100 / total);
                if (percent != m_lastPercent) {
                    m_lastPercent = percent;
                    bool abort = false;
                    m_progress->PercentDone(percent, abort);
                    m_aborted = m_aborted || abort;
                }
            }
            // tick also reports an abort asked through PercentDone, since both set m_aborted.
            if (tick(false)) {
                fail(QStringLiteral("Unzip: %1: aborted").arg(m_archivePath));
                ok = false;
            }
        }
        zip_fclose(entry);
        if (!ok) {
            // The half-written temporary file is removed; Unzip's rollBack undoes everything
            // placed earlier.
            target.abandonFile();
            return -1;
        }
        zip_stat_t st;
        // The entry's stored modification time is applied when libzip has one; -1 leaves the time
        // the write gave the file.
        const bool stamped
            = zip_stat_index(m_archive, index, 0, &st) == 0 && (st.valid & ZIP_STAT_MTIME);
        if (!target.endFile(stamped ? qint64(st.mtime) : -1)) {
            fail(QStringLiteral("Unzip: ") + target.lastError());
            return -1;
        }
        ++files;
    }
    return files;
}

int CkZipW::Unzip(const QString &folder)
{
    // Needs an archive from OpenZip; one still being written after NewZip is refused.
    if (!m_archive || m_writing) {
        fail(QStringLiteral("Unzip: no archive is open"));
        return -1;
    }
    kit::ExtractionFolder target(folder);
    const int files = unzipEntries(target);
    // Every change made in folder is undone before -1 is returned, and the error text set by
    // unzipEntries stays.
    if (files < 0) {
        target.rollBack();
        return -1;
    }
    // commit deletes the old contents of replaced files; after it, the rollBack run by target's
    // destructor has nothing left to undo.
    target.commit();
    succeed("Unzip");
    return files;
}

void CkZipW::CloseZip()
{
    // Drops the handle, whether read or being written, without writing anything.
    discard();
    succeed("CloseZip");
}
