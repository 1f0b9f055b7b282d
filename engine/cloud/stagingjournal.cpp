#include "stagingjournal.h"

#include "engine/common/util.h"
#include "engine/tools/storednames.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString TEMPLATE_MARK = QStringLiteral("XXXXXX");
const char NAME_LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Names are drawn at random: a clash with a file already there is rare, and a few more
// draws get past it.
const int NAME_DRAWS = 64;

/** The template with six random letters or digits in place of its Xs. */
QString drawnName(const QString &nameTemplate)
{
    QString name = nameTemplate;
    const int letters = int(sizeof NAME_LETTERS) - 1;
    for (int i = name.size() - TEMPLATE_MARK.size(); i < name.size(); ++i)
        name[i] = QLatin1Char(NAME_LETTERS[QRandomGenerator::global()->bounded(letters)]);
    return name;
}

/** A record holds one absolute path: longer, it is none. */
const qint64 MAX_RECORD_BYTES = PATH_MAX;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

/**
 * The bytes of the entry at path, read only if it can be a record: a regular
 * file reached without a link, no longer than MAX_RECORD_BYTES. Otherwise
 * false, with why. Nothing else is opened: a FIFO or a device there would
 * block the run, a huge file would exhaust its memory.
 */
bool readRecord(const QString &path, QByteArray *bytes, QString *why)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat entry;
    if (::lstat(native.constData(), &entry) != 0) {
        *why = systemError(errno);
        return false;
    }
    if (S_ISLNK(entry.st_mode)) {
        *why = QStringLiteral("a link, not followed");
        return false;
    }
    if (!S_ISREG(entry.st_mode)) {
        *why = QStringLiteral("not a regular file");
        return false;
    }
    // Checked again on what was opened: the entry may have been swapped since.
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = errno == ELOOP ? QStringLiteral("a link, not followed") : systemError(errno);
        return false;
    }
    QFile file;
    if (::fstat(fd, &entry) != 0 || !S_ISREG(entry.st_mode)
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        *why = QStringLiteral("not a regular file");
        ::close(fd);
        return false;
    }
    // One byte more than a record holds tells a file that grew since fstat.
    if (entry.st_size <= MAX_RECORD_BYTES)
        *bytes = file.read(MAX_RECORD_BYTES + 1);
    if (entry.st_size > MAX_RECORD_BYTES || bytes->size() > MAX_RECORD_BYTES) {
        *why = QStringLiteral("%1 bytes, more than a record holds")
                   .arg(qMax<qint64>(entry.st_size, bytes->size()));
        return false;
    }
    if (file.error() != QFileDevice::NoError) {
        *why = file.errorString();
        return false;
    }
    return true;
}

QString digestOf(const QString &path)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1).toHex());
}

} // namespace

const QString StagingJournal::RECORDS_FOLDER = QStringLiteral(".staging");

StagingJournal::StagingJournal(const QString &workFolder)
    : m_recordsFolder(workFolder.isEmpty() ? QString() : Util::JoinPath(workFolder, RECORDS_FOLDER))
{
}

QString StagingJournal::Create(const QString &target, StagingPurpose purpose, bool *recorded)
{
    const QFileInfo info(target);
    const QString nameTemplate = QDir::cleanPath(info.absolutePath() + QLatin1Char('/')
                                                 + StagingNameTemplate(info.fileName(), purpose));
    for (int draw = 0; draw < NAME_DRAWS; ++draw) {
        const QString path = drawnName(nameTemplate);
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            continue;
        // Recorded before it exists: a run killed at any point leaves no file of its own
        // that the next run cannot tell from a user's.
        const bool written = record(path);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            if (recorded)
                *recorded = written;
            return path;
        }
        Forget(path);
        if (!QFileInfo::exists(path))
            return QString();
    }
    return QString();
}

void StagingJournal::Forget(const QString &path)
{
    const QString file = recordOf(path);
    if (!file.isEmpty())
        QFile::remove(file);
}

QStringList StagingJournal::Recorded(QStringList *skipped) const
{
    QStringList paths;
    if (m_recordsFolder.isEmpty())
        return paths;
    const QStringList entries
        = QDir(m_recordsFolder)
              .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDir::Name);
    for (const QString &name : entries) {
        const QString entry = Util::JoinPath(m_recordsFolder, name);
        QByteArray bytes;
        QString why;
        if (readRecord(entry, &bytes, &why)) {
            const QString path = QString::fromUtf8(bytes);
            if (digestOf(path) != name)
                why = QStringLiteral("names no staging file");
            else if (StagedTargetName(QFileInfo(path).fileName()).isEmpty())
                why = QStringLiteral("names a file of another shape");
            else
                paths << path;
        }
        if (!why.isEmpty() && skipped)
            *skipped << entry + QStringLiteral(": ") + why;
    }
    return paths;
}

StagingJournal::Staged StagingJournal::StateOf(const QString &path)
{
    struct stat entry;
    if (::lstat(QFile::encodeName(path).constData(), &entry) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Staged::Gone : Staged::Unseen;
    return S_ISREG(entry.st_mode) ? Staged::PlainFile : Staged::OtherEntry;
}

QString StagingJournal::recordOf(const QString &path) const
{
    if (m_recordsFolder.isEmpty())
        return QString();
    return Util::JoinPath(m_recordsFolder, digestOf(QDir::cleanPath(path)));
}

bool StagingJournal::record(const QString &path)
{
    const QString file = recordOf(path);
    if (file.isEmpty() || !QDir().mkpath(m_recordsFolder))
        return false;
    QFile record(file);
    const QByteArray bytes = QDir::cleanPath(path).toUtf8();
    return record.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && record.write(bytes) == bytes.size() && record.flush();
}
