/*
 * Reads what a task's local destination already holds into the connection's version and object
 * maps, and copies or moves one source file into it. Collect walks the folder and keys each file
 * in one of two ways: by its own relative name with its modification time, or, for dated archives
 * whose zip end record is present, by the original name with the stamp taken from the archive
 * name. CopyToLocalTarget prefixes destPath and hands over to CopyLocalFile. CopyLocalFile creates
 * the missing folders with their case records, stages the data under a journalled hidden name and
 * renames it over the target, then updates the status row and byte counts. The connection's
 * m_recordsChecked set is shared by createFolders and needsRecord, so each folder's record is
 * looked at no more than once per connection.
 */
#include "localdestination.h"

#include "connection.h"
#include "folderrecords.h"

#include "engine/common/engineconstants.h"
#include "engine/common/systemglobal.h"
#include "engine/common/util.h"
#include "engine/tools/filetool.h"
#include "engine/tools/storednames.h"
#include "platform/os/filesync.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {
// Column indices in the status table, for the current item and for the percent done.
const int STATUS_ITEM_COLUMN = 13;
const int STATUS_PERCENT_COLUMN = 11;
// Caps the shown percent: with 300 of 200 bytes counted, it shows 99, not 150.
const int MAX_PERCENT = 99;
// A dated archive's name is longer than "DATET" + stamp.
const int MIN_ARCHIVE_NAME = 19;
// Reads and writes go in 1 MiB blocks, with one buffer allocated per copy.
const int COPY_BLOCK_BYTES = 1024 * 1024;
// The fixed part of the end record; a file shorter than this cannot hold one. A comment of up to
// 0xFFFF bytes may follow it, which bounds the search.
const qint64 ZIP_END_RECORD_BYTES = 22;
const qint64 ZIP_MAX_COMMENT_BYTES = 0xFFFF;

// Strips every leading and trailing slash and keeps the inner ones: "//a/b/" gives "a/b", and "/"
// gives "".
QString trimmedSlashes(QString path)
{
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}
/**
 * Whether the file ends as a whole zip archive does: with the end record of
 * its central directory, at the very end or before a comment of at most
 * 64 KiB. A copy cut short lost it.
 */
bool endsAsZip(const QFileInfo &info)
{
    const QByteArray endRecord("PK\x05\x06", 4);
    const qint64 size = info.size();
    if (size < ZIP_END_RECORD_BYTES)
        return false;
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly) || !file.seek(size - ZIP_END_RECORD_BYTES))
        return false;
    if (file.read(endRecord.size()) == endRecord)
        return true;
    // A comment follows the record, so the last 22 + 65535 bytes are searched, or the whole file
    // when it is shorter than that.
    const qint64 tail = qMin(size, ZIP_END_RECORD_BYTES + ZIP_MAX_COMMENT_BYTES);
    if (!file.seek(size - tail))
        return false;
    return file.read(tail).lastIndexOf(endRecord) >= 0;
}

} // namespace

LocalDestination::LocalDestination(Connection &connection)
    : m_connection(connection)
    , m_staging(connection.workPath)
{
}

void LocalDestination::Collect(QString &root, const QString &subFolder, const QString &extension,
                               bool withTimes)
{
    Connection &c = m_connection;
    if (root.isEmpty())
        return;
    // root is rewritten for the caller, even when the joined folder does not exist and nothing is
    // collected.
    root = Util::JoinPath(root, subFolder);
    if (!QFileInfo::exists(root))
        return;
    const QStringList filters
        = extension.isEmpty() ? QStringList() : QStringList{QStringLiteral("*.") + extension};
    QDirIterator it(root, filters,
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // The stop time is checked before each entry, so a stop leaves the maps partly filled.
        c.CheckTaskStopTime(QString());
        if (c.stopFlag.load())
            return;
        const QFileInfo info = it.fileInfo();
        if (info.isHidden() && c.withHidden == 0)
            continue;
        // Links are passed over unless followLinks is set, with a debug row. Folders and other
        // non-files are never keyed below, though the iterator still descends into folders.
        if (info.isSymLink() && c.followLinks == 0) {
            c.LogDebug(QStringLiteral("collect"),
                       Connection::tr("ignore the link file : ") + info.path(), QString());
            continue;
        }
        if (!info.isFile())
            continue;
        const QString name = info.fileName();
        const QString folder = info.path();
        // root now ends with subFolder, so adding subFolder's length back keeps subFolder at the
        // front of relative.
        const QString relative = folder.right(folder.size() - root.size() + subFolder.size());
        QString key;
        QString stamp;
        if (withTimes) {
            // The folder records written by createFolders are not mirrored files, so they are not
            // collected.
            if (name == CASE_PROBE_FILE)
                continue;
            key = Util::JoinPath(relative, name);
            stamp = FileTool::GetFileTime(info.filePath());
        } else {
            // Only names longer than MIN_ARCHIVE_NAME that start with VERSION_PREFIX count as
            // archives. Names ending in DELTA_EXT or SIGN_EXT are not versions.
            if (name.size() <= MIN_ARCHIVE_NAME || !name.startsWith(VERSION_PREFIX)
                || name.endsWith(DELTA_EXT) || name.endsWith(SIGN_EXT))
                continue;
            // An archive cut short is not stored: its file is stored again.
            if (!endsAsZip(info)) {
                c.LogDebug(QStringLiteral("collect"),
                           Connection::tr("archive cut short") + QLatin1Char(' ') + info.filePath(),
                           QString());
                continue;
            }
            // All archives of one file share a key built from PlainOrig of their name, while
            // objectSizes and objectStamps are keyed by each archive's own relative path.
            key = Util::JoinPath(relative, PlainOrig(name));
            stamp = PlainStamp(name);
        }
        const QString archive = Util::JoinPath(relative, name);
        c.versionStamps.insert(key, stamp);
        c.versionPaths.insert(key, archive);
        c.objectSizes[archive] = info.size();
        c.objectStamps[archive] = stamp;
    }
}

bool LocalDestination::CopyToLocalTarget(QString &target, const QString &source, bool createFolders,
                                         bool writeCaseRecord, const QString &localPath, bool move)
{
    // target comes back with destPath prefixed, so the caller sees the path actually written.
    if (!m_connection.destPath.isEmpty())
        target = Util::JoinPath(m_connection.destPath, target);
    return CopyLocalFile(target, source, createFolders, writeCaseRecord, localPath, move);
}

bool LocalDestination::createFolders(const QString &target, bool writeCaseRecord,
                                     const QString &localPath)
{
    // For "/a/b/f" the parts are "", "a", "b", "f". The empty first prefix is skipped, then "/a"
    // and "/a/b" are handled. The last part is the file itself and is never made.
    const QStringList parts = target.split(QLatin1Char('/'));
    QString prefix;
    for (int i = 0; i + 1 < parts.size(); ++i) {
        prefix = i == 0 ? parts.at(0) : prefix + QLatin1Char('/') + parts.at(i);
        // The account and remote log folders are neither created nor given a record here.
        if (prefix.isEmpty() || prefix == QLatin1String("/") || prefix == ACCOUNT_DIR
            || prefix == REMOTE_LOG_DIR)
            continue;
        if (QFileInfo::exists(prefix)) {
            // A run cut short between the folder and its record left it without one.
            if (writeCaseRecord && needsRecord(prefix))
                writeFolderRecord(prefix, localPath);
            continue;
        }
        if (!QDir().mkdir(prefix)) {
            // Another copy may have made it since the check: it is there, and its
            // record is that copy's to write.
            if (QFileInfo(prefix).isDir())
                continue;
            return false;
        }
        // Marked as checked, so a later needsRecord on this folder does not look for its record
        // again.
        m_connection.m_recordsChecked.insert(prefix);
        if (writeCaseRecord)
            writeFolderRecord(prefix, localPath);
    }
    return true;
}

bool LocalDestination::needsRecord(const QString &folder)
{
    QSet<QString> &checked = m_connection.m_recordsChecked;
    if (checked.contains(folder))
        return false;
    checked.insert(folder);
    // QFileInfo gives size 0 for a missing file, so a missing record and an empty one both need
    // writing.
    return QFileInfo(Util::JoinPath(folder, CASE_PROBE_FILE)).size() == 0;
}

// With destPath "/d/", rootPath "/R" and folder "/d/r/home/bob", dest becomes "/d", below becomes
// "r/home/bob", and the result is "home/bob". The folder "/d/r" itself gives "", since "r" does
// not start with "R/", so the root gets no record.
QString LocalDestination::folderPartBelowRoot(const QString &folder) const
{
    const Connection &c = m_connection;
    QString below = folder;
    if (!c.destPath.isEmpty()) {
        QString dest = c.destPath;
        while (dest.endsWith(QLatin1Char('/')))
            dest.chop(1);
        if (!folder.startsWith(dest + QLatin1Char('/')))
            return QString();
        below = folder.mid(dest.size() + 1);
    }
    below = trimmedSlashes(below);
    const QString root = trimmedSlashes(c.rootPath);
    if (root.isEmpty())
        return below;
    // The task folder is lower-case on disk; the record keeps rootPath's own case.
    if (!below.startsWith(root + QLatin1Char('/'), Qt::CaseInsensitive))
        return QString();
    return below.mid(root.size() + 1);
}

QString LocalDestination::matchingLocalFolder(const QString &folderPart, const QString &localPath)
{
    // For folderPart "home/bob" and localPath "/home/Bob/x.txt", depth is 2 and dropping the file
    // name leaves "home", "Bob". The candidate "/home/Bob" must map through LocalToRemotePath to
    // the lower-cased folderPart, or "" is returned.
    const int depth = folderPart.split(QLatin1Char('/'), Qt::SkipEmptyParts).size();
    QStringList elements = localPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!elements.isEmpty())
        elements.removeLast();
    if (depth == 0 || elements.size() < depth)
        return QString();
    const QString local = QLatin1Char('/') + elements.mid(0, depth).join(QLatin1Char('/'));
    if (Util::LocalToRemotePath(local, true) != folderPart.toLower())
        return QString();
    return local;
}

void LocalDestination::writeFolderRecord(const QString &folder, const QString &localPath)
{
    Connection &c = m_connection;
    const QString folderPart = folderPartBelowRoot(folder);
    if (folderPart.isEmpty())
        return;
    const QString record = Util::JoinPath(folder, CASE_PROBE_FILE);
    const QString localFolder = matchingLocalFolder(folderPart, localPath);
    if (localFolder.isEmpty()) {
        // A record naming the wrong folder would restore into it: none is better.
        c.LogDebug(QStringLiteral("case"), record,
                   Connection::tr("no local folder for") + QLatin1Char(' ') + localPath);
        return;
    }
    // The record text comes from FolderRecords::DestinationRecordText. A failed write is only
    // logged, and the copy goes on.
    if (!Util::ReplaceTextFile(
            record, FolderRecords::DestinationRecordText(c.rootPath, folderPart, localFolder)))
        c.LogDebug(QStringLiteral("case"), record, Connection::tr("error"));
}

QString LocalDestination::reserveHiddenName(const QString &target, StagingPurpose purpose)
{
    bool recorded = false;
    // recorded tells whether the journal holds the name. An empty result means no hidden file was
    // made, so the copy cannot start.
    const QString staged = m_staging.Create(target, purpose, &recorded);
    // Unrecorded, a file a kill leaves stays in the store: the copy matters more.
    if (!staged.isEmpty() && !recorded)
        m_connection.LogDebug(
            QStringLiteral("copy"),
            Connection::tr("staging file not recorded") + QLatin1Char(' ') + staged, QString());
    return staged;
}

void LocalDestination::forgetStaged(const QString &staged, const QString &target)
{
    m_staging.Forget(staged);
    // A record of a file left at the target's name would otherwise name a stored file.
    if (!target.isEmpty())
        m_staging.Forget(target);
}

bool LocalDestination::placeStaged(const QString &staged, const QString &target)
{
    // The journal entry is dropped only after the rename succeeds. A failed rename leaves staged
    // recorded, for the caller to remove.
    if (!renameOver(staged, target))
        return false;
    forgetStaged(staged, target);
    return true;
}

bool LocalDestination::copyOver(const QString &target, const QString &source)
{
    const QString staged = reserveHiddenName(target, StagingPurpose::Copy);
    if (staged.isEmpty())
        return false;
    if (copyWhole(staged, source) && placeStaged(staged, target))
        return true;
    // The entry is forgotten only when the hidden file is really gone. A file that could not be
    // removed stays recorded, so a later run into the folder removes it.
    if (QFile::remove(staged))
        forgetStaged(staged);
    return false;
}

bool LocalDestination::moveOver(const QString &target, const QString &source)
{
    // The source first arrives whole under a hidden name beside the target, and only
    // then replaces it in one step: a move that fails on the way leaves the old target
    // as it was, and never a part of the new one under its name.
    const QString staged = reserveHiddenName(target, StagingPurpose::Move);
    if (staged.isEmpty())
        return false;
    // Read before the rename, because afterwards the source path no longer exists. The staged file
    // must match this size before it is placed.
    const qint64 size = QFileInfo(source).size();
    // One rename on the same file system; a whole, synced copy across file systems.
    const bool renamed = renameOver(source, staged);
    if (!renamed && !copyWhole(staged, source)) {
        if (QFile::remove(staged))
            forgetStaged(staged);
        return false;
    }
    if (QFileInfo(staged).size() != size || !placeStaged(staged, target)) {
        // A renamed source goes back where it was; a copy of it is dropped.
        const bool gone = renamed ? renameOver(staged, source) : QFile::remove(staged);
        if (gone)
            forgetStaged(staged);
        else if (renamed)
            m_connection.LogDebug(QStringLiteral("move"), source,
                                  Connection::tr("kept as") + QLatin1Char(' ') + staged);
        return false;
    }
    // A copied source is removed only once the target is in place; a renamed one is already gone.
    if (!renamed)
        QFile::remove(source);
    return true;
}

// Early returns leave a partial staged file behind; copyOver and moveOver remove it.
bool LocalDestination::copyWhole(const QString &staged, const QString &source)
{
    QFile input(source);
    QFile output(staged);
    // Unbuffered: a write the disk refuses fails here, not in a close nobody checks.
    if (!input.open(QIODevice::ReadOnly)
        || !output.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return false;
    QByteArray block(COPY_BLOCK_BYTES, Qt::Uninitialized);
    qint64 copied = 0;
    for (;;) {
        const qint64 read = input.read(block.data(), block.size());
        if (read < 0)
            return false;
        if (read == 0)
            break;
        if (output.write(block.constData(), read) != read)
            return false;
        copied += read;
    }
    QString error;
    // copied == input.size() fails when the source grew or shrank during the copy. The time is set
    // and the data synced on the still-open file, before close.
    const bool whole = copied == input.size()
        && output.setFileTime(QFileInfo(source).lastModified(), QFileDevice::FileModificationTime)
        && FileSync::toDisk(output, &error);
    if (!error.isEmpty())
        m_connection.LogDebug(QStringLiteral("copy"), staged, error);
    output.close();
    // close flushes any remaining data and reports its failure through error(), which is checked
    // last.
    return whole && output.error() == QFileDevice::NoError;
}

bool LocalDestination::renameOver(const QString &from, const QString &to)
{
    // std::rename fails across file systems, and that failure is what sends moveOver to copyWhole.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

void LocalDestination::reportProgress(qint64 sourceSize, bool result)
{
    Connection &c = m_connection;
    // A zero total would divide by zero below; setting it to 1 keeps the division defined.
    if (c.fileSize == 0)
        c.fileSize = 1;
    // The percent uses the bytes counted before this file: with 50 of 200 already done, it shows
    // 25. This file's size is added only afterwards, and only on success.
    const qint64 percent = qMin<qint64>(c.transferredBytes * 100 / c.fileSize, MAX_PERCENT);
    if (c.statusRow >= 0)
        SetStatusCell(c.statusRow, STATUS_PERCENT_COLUMN, QString::number(percent));
    emit c.sigUpdateUI(c.statusRow, QStringLiteral("callback"), c.taskName);
    // currentFile moves to previousFile and is cleared whatever the result.
    c.previousFile = c.currentFile;
    c.currentFile.clear();
    if (result)
        c.transferredBytes += sourceSize;
}

bool LocalDestination::CopyLocalFile(const QString &target, const QString &source,
                                     bool createFolders, bool writeCaseRecord,
                                     const QString &localPath, bool move)
{
    Connection &c = m_connection;
    if (createFolders && !this->createFolders(target, writeCaseRecord, localPath))
        return false;
    // Read before the transfer, because a move removes the source and its size would then read as
    // 0.
    const qint64 size = QFileInfo(source).size();
    if (c.statusRow >= 0) {
        SetStatusCell(c.statusRow, STATUS_ITEM_COLUMN, c.currentFile);
        emit c.sigUpdateUI(c.statusRow, QStringLiteral("callback"), c.taskName);
    }
    const bool result = move ? moveOver(target, source) : copyOver(target, source);
    reportProgress(size, result);
    return result;
}
