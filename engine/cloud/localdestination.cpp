#include "localdestination.h"

#include "connection.h"
#include "folderrecords.h"

#include "engine/common/engineconstants.h"
#include "engine/common/systemglobal.h"
#include "engine/common/util.h"
#include "engine/tools/filetool.h"
#include "engine/tools/storednames.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>

namespace {
const int STATUS_ITEM_COLUMN = 13;
const int STATUS_PERCENT_COLUMN = 11;
const int MAX_PERCENT = 99;
// A dated archive's name is longer than "DATET" + stamp.
const int MIN_ARCHIVE_NAME = 19;
} // namespace

LocalDestination::LocalDestination(Connection &connection)
    : m_connection(connection)
{
}

void LocalDestination::Collect(QString &root, const QString &subFolder, const QString &extension,
                               bool withTimes)
{
    Connection &c = m_connection;
    if (root.isEmpty())
        return;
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
        c.CheckTaskStopTime(QString());
        if (c.stopFlag.load())
            return;
        const QFileInfo info = it.fileInfo();
        if (info.isHidden() && c.withHidden == 0)
            continue;
        if (info.isSymLink() && c.followLinks == 0) {
            c.LogDebug(QStringLiteral("collect"),
                       Connection::tr("ignore the link file : ") + info.path(), QString());
            continue;
        }
        if (!info.isFile())
            continue;
        const QString name = info.fileName();
        const QString folder = info.path();
        const QString relative = folder.right(folder.size() - root.size() + subFolder.size());
        QString key;
        QString stamp;
        if (withTimes) {
            if (name == CASE_PROBE_FILE)
                continue;
            key = Util::JoinPath(relative, name);
            stamp = FileTool::GetFileTime(info.filePath());
        } else {
            if (name.size() <= MIN_ARCHIVE_NAME || !name.startsWith(VERSION_PREFIX)
                || name.endsWith(DELTA_EXT) || name.endsWith(SIGN_EXT))
                continue;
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
    Q_UNUSED(localPath)
    if (!m_connection.destPath.isEmpty())
        target = Util::JoinPath(m_connection.destPath, target);
    return CopyLocalFile(target, source, createFolders, writeCaseRecord, move);
}

bool LocalDestination::createFolders(const QString &target, bool writeCaseRecord)
{
    Connection &c = m_connection;
    const QStringList parts = target.split(QLatin1Char('/'));
    QString prefix;
    for (int i = 0; i + 1 < parts.size(); ++i) {
        prefix = i == 0 ? parts.at(0) : prefix + QLatin1Char('/') + parts.at(i);
        if (prefix.isEmpty() || prefix == QLatin1String("/") || prefix == ACCOUNT_DIR
            || prefix == REMOTE_LOG_DIR || QFileInfo::exists(prefix))
            continue;
        if (!QDir().mkdir(prefix)) {
            // Another copy may have made it since the check: it is there, and its
            // record is that copy's to write.
            if (QFileInfo(prefix).isDir())
                continue;
            return false;
        }
        if (!writeCaseRecord || !prefix.startsWith(c.destPath))
            continue;
        const QString below = prefix.mid(c.destPath.size());
        const QStringList elements = below.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // The task folder itself mirrors nothing.
        if (elements.size() < 2)
            continue;
        const QString mirrored = QLatin1Char('/') + elements.mid(1).join(QLatin1Char('/'));
        FolderRecords records(c);
        const QString scratch = records.WriteCaseRecordFile(below + QLatin1Char(';') + mirrored);
        const QString record = Util::JoinPath(prefix, CASE_PROBE_FILE);
        if (scratch.isEmpty() || !QFile::copy(scratch, record))
            c.LogDebug(QStringLiteral("case"), record, Connection::tr("error"));
        if (!scratch.isEmpty())
            QFile::remove(scratch);
    }
    return true;
}

bool LocalDestination::copyOver(const QString &target, const QString &source)
{
    const QFileInfo targetInfo(target);
    QString aside;
    if (targetInfo.exists() || targetInfo.isSymLink()) {
        QTemporaryFile holder(targetInfo.absolutePath() + QStringLiteral("/.")
                              + targetInfo.fileName() + QStringLiteral(".copy-XXXXXX"));
        holder.setAutoRemove(false);
        if (!holder.open())
            return false;
        aside = holder.fileName();
        holder.close();
        if (std::rename(QFile::encodeName(target).constData(), QFile::encodeName(aside).constData())
            != 0) {
            QFile::remove(aside);
            return false;
        }
    }
    bool copied = QFile::copy(source, target);
    if (copied) {
        QFile file(target);
        copied = file.open(QIODevice::ReadWrite)
            && file.setFileTime(QFileInfo(source).lastModified(),
                                QFileDevice::FileModificationTime);
        if (!copied)
            QFile::remove(target);
    }
    if (!aside.isEmpty()) {
        if (copied)
            QFile::remove(aside);
        else
            std::rename(QFile::encodeName(aside).constData(),
                        QFile::encodeName(target).constData());
    }
    return copied;
}

void LocalDestination::reportProgress(qint64 sourceSize, bool result)
{
    Connection &c = m_connection;
    if (c.fileSize == 0)
        c.fileSize = 1;
    const qint64 percent = qMin<qint64>(c.transferredBytes * 100 / c.fileSize, MAX_PERCENT);
    if (c.statusRow >= 0)
        SetStatusCell(c.statusRow, STATUS_PERCENT_COLUMN, QString::number(percent));
    emit c.sigUpdateUI(c.statusRow, QStringLiteral("callback"), c.taskName);
    c.previousFile = c.currentFile;
    c.currentFile.clear();
    if (result)
        c.transferredBytes += sourceSize;
}

bool LocalDestination::CopyLocalFile(const QString &target, const QString &source,
                                     bool createFolders, bool writeCaseRecord, bool move)
{
    Connection &c = m_connection;
    bool result = true;
    if (createFolders && !this->createFolders(target, writeCaseRecord))
        return false;
    const qint64 size = QFileInfo(source).size();
    if (c.statusRow >= 0) {
        SetStatusCell(c.statusRow, STATUS_ITEM_COLUMN, c.currentFile);
        emit c.sigUpdateUI(c.statusRow, QStringLiteral("callback"), c.taskName);
    }
    if (move) {
        if (QFileInfo::exists(target))
            result = QFile::remove(target);
        if (result)
            result = QFile::rename(source, target);
    } else {
        result = copyOver(target, source);
    }
    reportProgress(size, result);
    return result;
}
