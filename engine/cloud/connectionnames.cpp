// Stored names and the remote maps of a back-end: deltas, signatures,
// versions and their sizes, listings of one store folder and the restore's
// grouping and filtering of stored versions.

#include "connection.h"

#include "cloudrecords.h"

#include "engine/common/engineconstants.h"
#include "engine/common/util.h"
#include "engine/tools/storednames.h"

#include <QFileInfo>

#include <algorithm>

namespace {
/** "." + 14 digits + ".delta" ends a delta name. */
const int DELTA_TAIL_LENGTH = DELTA_STAMP_LEN + 1;
/** "DATET" + 14 digits + "-" starts an archive or delta name. */
const int PLAIN_NAME_START = VERSION_STAMP_LEN + 1;
// The digit count of a stamp. Its first DAY_LENGTH digits are the day that FilterVersionsByDate
// compares.
const int STAMP_LENGTH = 14;
/** "yyyyMMdd": the day part of a stamp. */
const int DAY_LENGTH = 8;

/** text without its last n characters (empty when shorter). */
QString withoutLast(const QString &text, int n)
{
    // With text "abc" and n = 5 the count clamps to 0, giving an empty string rather than an
    // error.
    return text.left(qMax(0, text.size() - n));
}
} // namespace

QString Connection::DeltaBaseName(const QString &delta)
{
    // Delegates to the free function of the same name.
    return ::DeltaBaseName(delta);
}

QString Connection::DeltaVersionName(const QString &deltaName)
{
    const QString stamp = DeltaStamp2(deltaName);
    // Strips the delta tail and the leading prefix-plus-stamp part, leaving the plain name that
    // the version name is rebuilt around.
    const QString plain = withoutLast(deltaName, DELTA_TAIL_LENGTH).mid(PLAIN_NAME_START);
    return VERSION_PREFIX + stamp + VERSION_SEP + plain + ZIP_EXT;
}

QString Connection::DeltaVersionPath(const QString &deltaPath)
{
    const QString parent = ParentByParts(deltaPath);
    // Without a '/' the whole path is the name. Otherwise the name is what follows the parent and
    // its separator.
    const QString name
        = deltaPath.contains(QLatin1Char('/')) ? deltaPath.mid(parent.size() + 1) : deltaPath;
    return Util::JoinPath(parent, DeltaVersionName(name));
}

QStringList Connection::LiveVersionsOf(const QString &plainPath) const
{
    QStringList live;
    // A version that deltaBases contains is skipped, so only the others count as live.
    const QStringList stored = versionPaths.values(plainPath);
    for (const QString &path : stored)
        if (!deltaBases.contains(path))
            live << path;
    return live;
}

QString Connection::LatestVersionOf(const QString &plainPath) const
{
    QString latest;
    for (const QString &path : LiveVersionsOf(plainPath))
        if (latest < path)
            latest = path;
    return latest;
}

QString Connection::LatestStoredPathOf(const QString &plainPath) const
{
    QString latest;
    const QStringList stamps = versionStamps.values(plainPath);
    for (const QString &stamp : stamps)
        if (latest < stamp)
            latest = stamp;
    // The greatest stamp in string order is picked, then turned into its stored zip path.
    return StoredZipPath(plainPath, latest);
}

qint64 Connection::RemoteVersionSize(QString &path)
{
    // The path is rewritten in place, so the caller sees the mapped name that was checked.
    path = MappedDeltaName(path);
    if (!FileExists(path))
        return 0;
    // The size is 0 when the file is absent or has no cached size.
    return objectSizes.value(path, 0);
}

QPair<QStringList, QStringList> Connection::ListRemoteFolder(const QString &folder)
{
    if (!DirExists(folder)) {
        LogDebug(QStringLiteral("opendir"), QStringLiteral("path : ") + folder, QString());
        // A missing folder is logged and yields two empty lists.
        return {};
    }
    const QString handle = OpenDir(folder);
    const QPair<QStringList, QStringList> lists = ReadDirHandle(handle, folder);
    // A close failure is only logged, and the listing is still returned.
    if (!CloseHandle(handle))
        LogDebug(QStringLiteral("closedir"), QStringLiteral("path : ") + folder, QString());
    return lists;
}

QStringList Connection::ListRemoteSubFolders(const QString &folder)
{
    // The first list holds sub-folders and the second holds files.
    return ListRemoteFolder(folder).first;
}

QStringList Connection::ListRemoteFiles(const QString &folder)
{
    return ListRemoteFolder(folder).second;
}

void Connection::FilterVersionsByDate(QMultiMap<QString, QString> &versions, QStringList &entryKeys,
                                      const RestoreOptions &options)
{
    // With a selection mode of 1 or below and no include or exclude filter, nothing is filtered.
    if (options.selectionMode <= 1 && !options.useInclude && !options.useExclude)
        return;
    const QString dayFormat = QStringLiteral("yyyyMMdd");
    // An invalid date leaves that side of the range open.
    const QString from
        = options.firstDate.isValid() ? options.firstDate.toString(dayFormat) : QString();
    const QString to
        = options.lastDate.isValid() ? options.lastDate.toString(dayFormat) : QString();
    // Iterates a copy, because entryKeys shrinks inside the loop.
    const QStringList keys = entryKeys;
    for (const QString &plainPath : keys) {
        // A stop returns mid-way and leaves the filtering partly done.
        if (stopFlag.load())
            return;
        QStringList stored = versions.values(plainPath);
        std::sort(stored.begin(), stored.end());
        for (const QString &storedPath : qAsConst(stored)) {
            if (stopFlag.load())
                return;
            // Takes the name's leading VERSION_STAMP_LEN characters, then their last 14 (the
            // stamp), then its first 8 (the day). Equal-width digit strings compare as strings in
            // day order.
            const QString day = FileNamePart(storedPath)
                                    .left(VERSION_STAMP_LEN)
                                    .right(STAMP_LENGTH)
                                    .left(DAY_LENGTH);
            const bool beforeRange = !from.isEmpty() && day < from;
            const bool afterRange = !to.isEmpty() && to < day;
            // Both bounds are inclusive: a day equal to either bound is kept.
            if (!beforeRange && !afterRange)
                continue;
            versions.remove(plainPath, storedPath);
            // A key is dropped once its last version goes, and removeAll also clears the repeated
            // entries that grouping adds.
            if (!versions.contains(plainPath))
                entryKeys.removeAll(plainPath);
        }
    }
}

void Connection::GroupStoredVersions(const QStringList &storedPaths,
                                     QMultiMap<QString, QString> &versions,
                                     QMap<QString, QString> &deltas, QStringList &entryKeys)
{
    for (const QString &stored : storedPaths) {
        const QString folder = ParentPath(stored);
        const QString name = LastPathPart(stored);
        if (name.endsWith(DELTA_EXT)) {
            // The delta's first stamp: the version it stands for.
            const QString stamp = name.mid(VERSION_PREFIX_LEN, STAMP_LENGTH);
            const QString plain = withoutLast(name, DELTA_TAIL_LENGTH).mid(PLAIN_NAME_START);
            const QString version = folder + QLatin1Char('/') + VERSION_PREFIX + stamp + VERSION_SEP
                + plain + ZIP_EXT;
            // deltas maps the rebuilt version path to the delta file that stores it.
            deltas.insert(version, stored);
            const QString key = folder + QLatin1Char('/') + plain;
            versions.insert(key, version);
            // Each stored file appends its key, so a key with several versions appears several
            // times in entryKeys.
            entryKeys << key;
        } else if (!name.endsWith(SIGN_EXT) && name != TMP_FILE) {
            const QString key
                = folder + QLatin1Char('/') + withoutLast(name, ZIP_EXT_LEN).mid(PLAIN_NAME_START);
            entryKeys << key;
            versions.insert(key, stored);
        }
    }
}

void Connection::RemoteListSize(const QStringList &paths)
{
    // The total is reset first, so repeated calls do not accumulate.
    restoreBytesTotal = 0;
    for (const QString &path : paths)
        restoreBytesTotal += GetFileSize(path);
}

void Connection::LocalListSize(const QStringList &paths)
{
    restoreBytesTotal = 0;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        // A missing local file counts as zero bytes.
        if (info.exists())
            restoreBytesTotal += info.size();
    }
}
