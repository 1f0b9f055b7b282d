/*
 * Moves a stored object into the account's recycle folder and updates the back-end's maps to
 * match. MoveToRecycleBin turns a delta name into its base name, then chooses a path through the
 * maps. An archive with a delta moves the delta, an archive that deltas still depend on is
 * refused, and any other archive moves itself. The time of the move is read once per call into
 * m_now and m_stamp. That time names the destination through RecycleName and becomes the moved
 * file's modification time. When the destination name is already taken, the object is deleted
 * instead.
 */
#include "recyclebin.h"

#include "cloudhelpers.h"
#include "connection.h"

#include "engine/common/engineconstants.h"
#include "engine/common/util.h"
#include "engine/tools/storednames.h"

#include <QFileInfo>

namespace {

// The length of a "yyyyMMddhhmmss" stamp.
const int STAMP_LENGTH = 14;

} // namespace

RecycleBin::RecycleBin(Connection &connection)
    : m_connection(connection)
{
}

QString RecycleBin::RecycleName(const QString &storedName, const QString &stamp, bool joined)
{
    // When joined, Util::JoinPath builds the name; otherwise the recycle folder and the stripped
    // path are concatenated as they are.
    const QString below = StripAccountFolder(storedName);
    QString name
        = joined ? Util::JoinPath(ACCOUNT_RECYCLE_DIR, below) : ACCOUNT_RECYCLE_DIR + below;
    // Four characters whatever the suffix: a delta keeps the ".d" of ".delta".
    name.chop(4);
    // For "report.zip" the chop leaves "report", and the result is "report_" plus the 14-digit
    // stamp plus ".zip".
    return name + QLatin1Char('_') + stamp + QLatin1Char('.') + QFileInfo(storedName).suffix();
}

int RecycleBin::MoveToRecycleBin(QString &storedName, bool removeEmptyParent, bool withBase,
                                 bool reportProgress, IndexTool *index)
{
    // Without a connection nothing is moved and no map is touched.
    if (!m_connection.EnsureConnected(QString(), 0, 0))
        return 0;
    // storedName is a reference, so the caller sees the base name that replaced a delta name.
    if (storedName.endsWith(DELTA_EXT))
        storedName = Connection::DeltaBaseName(storedName);
    const QString name = storedName;
    const QString parent = ParentByParts(name);
    const QString fileName = LastPathPart(name);
    // The key is the parent folder plus the base name, the same key under which the multi-maps
    // hold every version of the file.
    const QString key = parent + QLatin1Char('/') + StoredBaseName(fileName);
    // The object's own stamp is the last 14 of its first VERSION_STAMP_LEN characters; it is only
    // used to drop this version from versionStamps.
    const QString stamp = fileName.left(VERSION_STAMP_LEN).right(STAMP_LENGTH);
    // One reading of the back-end's clock serves all moves and modification times of this call.
    m_now = m_connection.m_clock();
    m_stamp = m_now.toString(QStringLiteral("yyyyMMddhhmmss"));

    int result = 0;
    // deltaBases marks an archive that has a delta, which is moved in its place; deltaTargets
    // marks an archive other deltas still depend on, which is refused with -1.
    if (m_connection.deltaBases.contains(name)) {
        result = moveDelta(name, key, stamp, removeEmptyParent, withBase, reportProgress, index);
    } else if (m_connection.deltaTargets.contains(name)) {
        m_connection.LogDebug(QStringLiteral("exist"),
                              Connection::tr("cannot find file") + QLatin1Char(' ') + name,
                              QString());
        result = -1;
    } else {
        result = moveArchive(name, key, stamp, removeEmptyParent, reportProgress, index);
    }
    // Progress and removal of an empty parent happen whatever the result, including 0 and -1.
    if (reportProgress)
        emit m_connection.sigUpdateProgress(qlonglong(1), name);
    if (removeEmptyParent)
        m_connection.RemoveDirIfEmpty(parent);
    return result;
}

bool RecycleBin::ensureParent(const QString &destParent, const QString &source, const QString &row)
{
    if (m_connection.DirExists(destParent))
        return true;
    // The source folder's local case form is passed to CreateDirPath, so the new recycle folder
    // gets records like the source's.
    const QString localPath = m_connection.ReadDirCaseLocal(ParentPath(source));
    if (m_connection.CreateDirPath(destParent, true, localPath, true))
        return true;
    m_connection.LogDebug(row,
                          Connection::tr("cannot create recycle bin") + QStringLiteral(", ")
                              + destParent + QStringLiteral(", ") + localPath,
                          QString());
    return false;
}

bool RecycleBin::moveOrDelete(const QString &object, const QString &dest, bool moveRemovesParent,
                              bool removeEmptyParent, bool reportProgress, IndexTool *index,
                              bool rowWhenTaken)
{
    // A free destination gets the move time as its modification time before the move.
    if (!m_connection.FileExists(dest)) {
        m_connection.SetFileLastModified(object, m_now, false);
        return m_connection.MoveFile(object, dest, moveRemovesParent, index);
    }
    // Only the archive path writes a row when the recycle folder already holds that name; in both
    // paths the object is deleted instead.
    if (rowWhenTaken)
        m_connection.LogTask(QStringLiteral("same-exist"), object + QStringLiteral(" deja exist"),
                             QString());
    return m_connection.DeleteFile(object, removeEmptyParent, reportProgress, index);
}

void RecycleBin::failureRows(const QString &action, const QString &object, const QString &dest,
                             const QString &destParent)
{
    m_connection.LogDebug(action,
                          object + QLatin1Char(' ') + Connection::tr("was moved to recycle bin")
                              + QLatin1Char(' ') + dest,
                          Connection::tr("error"));
    // Besides the action row, the last kit error and the destination folder are logged for
    // diagnosis.
    m_connection.LogDebug(QStringLiteral("error-base"), m_connection.GetLastErrorText(), QString());
    m_connection.LogDebug(QStringLiteral("error-info"), destParent, QString());
}

int RecycleBin::moveDelta(const QString &name, const QString &key, const QString &stamp,
                          bool removeEmptyParent, bool withBase, bool reportProgress,
                          IndexTool *index)
{
    const QString delta = m_connection.deltaBases.value(name);
    // The destination is named after the delta file, not after the archive it belongs to.
    const QString dest = RecycleName(delta, m_stamp, true);
    const QString destParent = ParentPath(dest);
    if (!ensureParent(destParent, delta, QStringLiteral("createdir1")))
        return 0;
    // A delta move always lets the move remove an emptied parent.
    if (!moveOrDelete(delta, dest, true, removeEmptyParent, reportProgress, index, false)) {
        failureRows(QStringLiteral("move1-error"), delta, dest, destParent);
        return 0;
    }
    m_connection.LogDev(QStringLiteral("move1"),
                        delta + QLatin1Char(' ') + Connection::tr("was moved to recycle bin"),
                        QString());
    const QString base = Connection::DeltaVersionPath(delta);
    // With withBase, the archive the delta needs is copied beside it under a plain-concatenated
    // recycle name, unless that name exists already.
    if (withBase) {
        const QString baseDest = RecycleName(base, m_stamp, false);
        if (!m_connection.FileExists(baseDest)) {
            m_connection.SendRequestCopy(base, baseDest);
            m_connection.SetFileLastModified(baseDest, m_now, false);
        }
    }
    // The delta and its link to the archive are dropped from the maps, and the per-object maps
    // lose both the archive name and the delta.
    m_connection.deltaTargets.remove(base, delta);
    m_connection.deltaBases.remove(name);
    m_connection.deltaFiles.remove(key, delta);
    m_connection.versionPaths.remove(key, name);
    m_connection.versionStamps.remove(key, stamp);
    for (const QString &gone : {name, delta}) {
        m_connection.objectStamps.remove(gone);
        m_connection.objectDates.remove(gone);
        m_connection.objectSizes.remove(gone);
    }
    return 1;
}

int RecycleBin::moveArchive(const QString &name, const QString &key, const QString &stamp,
                            bool removeEmptyParent, bool reportProgress, IndexTool *index)
{
    const QString dest = RecycleName(name, m_stamp, true);
    const QString destParent = ParentPath(dest);
    if (!ensureParent(destParent, name, QStringLiteral("createdir2")))
        return 0;
    // Both the move's parent removal and the delete's follow removeEmptyParent.
    if (!moveOrDelete(name, dest, removeEmptyParent, removeEmptyParent, reportProgress, index,
                      true)) {
        failureRows(QStringLiteral("move3"), name, dest, destParent);
        return 0;
    }
    m_connection.LogDev(QStringLiteral("move2"),
                        name + QLatin1Char(' ') + Connection::tr("was moved to recycle bin"),
                        Connection::tr("success"));
    m_connection.versionPaths.remove(key, name);
    m_connection.versionStamps.remove(key, stamp);
    m_connection.objectStamps.remove(name);
    m_connection.objectDates.remove(name);
    m_connection.objectSizes.remove(name);
    // A signature file is deleted rather than moved. If that delete fails, its map entries stay,
    // but the archive still counts as moved and the result is 1.
    const QString signature = m_connection.versionSigns.value(name);
    if (!signature.isEmpty()) {
        if (!m_connection.DeleteFile(signature, true, reportProgress, index)) {
            m_connection.LogDebug(QStringLiteral("move4"),
                                  Connection::tr("cannot delete sign file") + QLatin1Char(' ')
                                      + signature,
                                  QString());
        } else {
            m_connection.signFiles.remove(key, signature);
            m_connection.versionSigns.remove(name);
        }
    }
    return 1;
}
