/*
 * Wraps FileTool's signature, delta and merge calls in timed. timed measures the work with the
 * connection's clock and writes a "task" row past LONG_WORK_MS. It also asks EnsureConnected when
 * the caller demands it or the work ran past CHECK_AFTER_MS. The cache side turns a file and task
 * into a cache folder, then scans it for regular files whose name, with its 20-character stamp
 * tail cut, equals the plain name. FindLocalSign takes the first such file, and PruneLocalSigns
 * keeps the last in sorted order. NewestRemoteSign picks among a multimap's values by their stamp.
 */
#include "storesignatures.h"

#include "connection.h"

#include "engine/common/configxml.h"
#include "engine/common/systemglobal.h"
#include "engine/common/util.h"
#include "engine/tools/filetool.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

/** Past this the work gets its own "task" row. */
const qint64 LONG_WORK_MS = 1080000;
/** Past this the work is followed by a connection check. */
const qint64 CHECK_AFTER_MS = 15000;
/** "." + 14-digit stamp + ".sign" after a plain name. */
const int SIGN_TAIL = 20;

// The stamp tail is cut by length alone: "a.txt.12345678901234.sign" loses its last 20 characters
// and leaves "a.txt". A name shorter than 20 is compared whole.
bool matchesPlainName(const QString &fileName, const QString &plainName)
{
    const QString head = fileName.size() < SIGN_TAIL ? fileName : fileName.chopped(SIGN_TAIL);
    return head == plainName;
}

} // namespace

StoreSignatures::StoreSignatures(Connection &connection)
    : m_connection(connection)
{
}

template<class Work>
bool StoreSignatures::timed(Work work, const QString &action, const QString &finish,
                            const QString &after, bool checkAlways, bool checkWhenLong)
{
    const QDateTime start = m_connection.m_clock();
    const bool ok = work();
    // Both readings come from the connection's clock, so the elapsed time is whatever that clock
    // reports.
    const qint64 elapsed = start.msecsTo(m_connection.m_clock());
    if (elapsed > LONG_WORK_MS)
        m_connection.LogTask(action, finish, QString());
    // The link is checked on every call when checkAlways is set. Otherwise it is checked only when
    // checkWhenLong is set and the work took over 15 seconds.
    if (checkAlways || (checkWhenLong && elapsed > CHECK_AFTER_MS))
        m_connection.EnsureConnected(after, 0, 0);
    return ok;
}

bool StoreSignatures::CreateSign(const QString &file, const QString &signature, bool checkAlways)
{
    return timed([&] { return FileTool::CreateSign(file, signature); }, QStringLiteral("sign"),
                 QStringLiteral("create sign finish"), QStringLiteral("after create sign"),
                 checkAlways, true);
}

bool StoreSignatures::CreateDelta(const QString &signature, const QString &file,
                                  const QString &delta, bool checkAlways,
                                  const std::function<bool()> &madeAhead)
{
    // When madeAhead answers true, FileTool::CreateDelta is not run at all, and the work is still
    // timed.
    return timed(
        [&] { return (madeAhead && madeAhead()) || FileTool::CreateDelta(signature, file, delta); },
        QStringLiteral("delta"), QStringLiteral("create delta finish"),
        QStringLiteral("after create delta"), checkAlways, true);
}

bool StoreSignatures::MergeDelta(const QString &basis, const QString &delta, const QString &output,
                                 bool unused, bool removeBasis, bool removeDelta, bool check)
{
    const QString label = Connection::tr("merge delta") + QStringLiteral(" : ");
    m_connection.LogDev(QStringLiteral("delta"), label + basis, QString());
    m_connection.LogDev(QStringLiteral("delta"), label + delta, QString());
    // A merge is never checked unconditionally: check only allows the check after long work.
    return timed(
        [&] {
            return FileTool::MergeDelta(basis, delta, output, unused, removeBasis, removeDelta);
        },
        QStringLiteral("delta"), QStringLiteral("merge file finish"),
        QStringLiteral("after merge file"), false, check);
}

QString StoreSignatures::LocalSignFolder(const QString &file, const QString &task)
{
    // Without a configuration, root stays empty. configpath is read under the settings read lock.
    ConfigXML *config = GetConfig();
    QString root;
    if (config) {
        QReadLocker locker(&config->settingsLock);
        root = config->configpath;
    }
    return Util::JoinPath(root, QStringLiteral("/sign/") + task,
                          Util::LocalToRemotePath(QFileInfo(file).path(), true));
}

bool StoreSignatures::plainNameAccepted(const QString &folder, const QString &plainName)
{
    // A file name never holds "/", so such a name could match nothing; it is refused and logged as
    // a "sign-args" row.
    if (!plainName.contains(QLatin1Char('/')))
        return true;
    m_connection.LogDev(QStringLiteral("sign-args"), folder + QLatin1String(" ; ") + plainName,
                        QString());
    return false;
}

QStringList StoreSignatures::matchingFiles(const QString &folder, const QString &plainName,
                                           bool firstOnly)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // isFile follows links, so the isSymLink test is what keeps links to signatures out.
        if (info.isFile() && !info.isSymLink() && matchesPlainName(info.fileName(), plainName)) {
            found.append(info.absoluteFilePath());
            if (firstOnly)
                break;
        }
    }
    return found;
}

QString StoreSignatures::FindLocalSign(const QString &folder, const QString &plainName)
{
    if (folder.isEmpty() || !plainNameAccepted(folder, plainName) || !QFileInfo(folder).isDir())
        return QString();
    const QStringList found = matchingFiles(folder, plainName, true);
    // Only the bare name is returned; LocalSignPath joins it back to the folder.
    return found.isEmpty() ? QString() : QFileInfo(found.first()).fileName();
}

QString StoreSignatures::LocalSignPath(const QString &file, const QString &task)
{
    const QString folder = LocalSignFolder(file, task);
    const QString name = FindLocalSign(folder, QFileInfo(file).fileName());
    return name.isEmpty() ? QString() : Util::JoinPath(folder, name);
}

bool StoreSignatures::HasLocalSign(const QString &file, const QString &task)
{
    return !LocalSignPath(file, task).isEmpty();
}

bool StoreSignatures::PruneLocalSigns(const QString &folder, const QString &plainName)
{
    if (folder.isEmpty() || !plainNameAccepted(folder, plainName) || !QFileInfo(folder).isDir())
        return false;
    QStringList found = matchingFiles(folder, plainName, false);
    if (found.size() > 1) {
        // Every match starts with the same plain name, so with 14-digit stamps a case-sensitive
        // sort orders them by stamp and the last one left is the newest. Failed removals are not
        // reported, and true means only that the folder could be scanned.
        found.sort(Qt::CaseSensitive);
        found.removeLast();
        for (const QString &path : found)
            QFile::remove(path);
    }
    return true;
}

QString StoreSignatures::NewestRemoteSign(const QMultiMap<QString, QString> &signFiles,
                                          const QString &plainPath)
{
    QString best;
    QString bestStamp;
    const auto values = signFiles.values(plainPath);
    for (const QString &signature : values) {
        // right(19) keeps the stamp and ".sign", and left(14) keeps the stamp, so
        // "a.12345678901234.sign" gives "12345678901234". The strict comparison keeps the first
        // met on a tie, and with no values for plainPath the result is "".
        const QString stamp = signature.right(19).left(14);
        if (bestStamp < stamp) {
            best = signature;
            bestStamp = stamp;
        }
    }
    return best;
}
