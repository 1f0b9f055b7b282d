// Upload of one file through a temporary name, the removal of a stored object
// with its companions, and the base back-end's forms of both.

#include "connection.h"

#include "engine/tools/storednames.h"

#include "engine/common/engineconstants.h"
#include "engine/common/util.h"
#include "engine/tools/indextool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>

namespace {
// How many characters of the version prefix, counted back from its end, form a version's stamp.
const int STAMP_LENGTH = 14;
} // namespace

// Rejects any lone . or .. segment, and any empty segment except a leading one. So /a/b and a/b
// pass, while a//b, a/, / and the empty path fail.
bool Connection::IsSafeRemotePath(const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('/'));
    for (int i = 0; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
        if (part.isEmpty() && !(i == 0 && parts.size() > 1))
            return false;
    }
    return true;
}

// Returns the path of a new, uniquely named file holding text, in workPath or in the system temp
// folder when workPath is unset; the caller removes it. Any failure returns an empty string, and a
// file that could not be written is removed first.
QString Connection::WriteCaseRecordFile(const QString &text)
{
    const QString folder = workPath.isEmpty() ? QDir::tempPath() : workPath;
    if (!QDir().mkpath(folder))
        return QString();
    QTemporaryFile file(Util::JoinPath(folder, CASE_PROBE_FILE + QStringLiteral("-XXXXXX")));
    file.setAutoRemove(false);
    if (!file.open())
        return QString();
    const QString path = file.fileName();
    file.close();
    if (!Util::WriteTextFile(path, text)) {
        QFile::remove(path);
        return QString();
    }
    return path;
}

QStringList Connection::SortedFolderChain(const QString &remotePath)
{
    QStringList chain = PathChainList(remotePath, false, false);
    // A string sorts before any string it is a prefix of, so each folder comes before its
    // subfolders. stable_sort keeps the given order of names that differ only in case.
    std::stable_sort(chain.begin(), chain.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    return chain;
}

bool Connection::UploadCaseRecord(const QString &folder, const QString &text, bool retry)
{
    const QString record = WriteCaseRecordFile(text);
    if (record.isEmpty())
        return false;
    // The local record is removed whatever the upload's result.
    const bool uploaded
        = UploadForce(Util::JoinPath(folder, CASE_PROBE_FILE), record, true, retry, 0, false);
    QFile::remove(record);
    return uploaded;
}

// Picks the leading part of the local root that pairs with chain position place. For C:/data/docs,
// place 3 gives C:/data; for /home/u, place 2 gives /home.
QString Connection::CaseRecordLocalPart(const QString &localRoot, int place)
{
    if (localRoot.startsWith(QLatin1Char('/')) && place >= 2) {
        // A Linux root has no drive: place 2 pairs with its first folder.
        const QStringList elements = localRoot.mid(1).split(QLatin1Char('/'));
        return QLatin1Char('/') + elements.mid(0, place - 1).join(QLatin1Char('/'));
    }
    return localRoot.section(QLatin1Char('/'), 0, place - 2);
}

bool Connection::UploadAndDelete(const QString &remotePath, const QString &localPath,
                                 bool writeCaseRecords, const QString &localRootPath,
                                 bool skipFolderStep, bool deleteLocal, int unused,
                                 IndexTool *index)
{
    Q_UNUSED(unused)
    if (!QFileInfo::exists(localPath)) {
        LogDebug(QStringLiteral("test"),
                 localPath + QLatin1Char(' ') + tr("not exist") + QStringLiteral(" - UD"),
                 QString());
        return false;
    }
    const bool uploaded = PutFile(QString(remotePath), QString(localPath), writeCaseRecords,
                                  QString(localRootPath), skipFolderStep, 0, index);
    // The local file is removed whether or not the upload worked.
    if (deleteLocal && !QFile::remove(localPath))
        LogDebug(QStringLiteral("remove"), localPath + QLatin1Char(' ') + tr("cannot be deleted"),
                 QString());
    return uploaded;
}

// Returns 1 when the object or its delta was deleted, and -1 when name is a key of deltaTargets
// and is left in place. It returns 0 when not connected or when the delete failed.
int Connection::DeleteRemoteFile(const QString &storedName, bool removeEmptyParent,
                                 bool reportProgress, IndexTool *index)
{
    if (!EnsureConnected(QString(), 0, 0))
        return 0;
    QString name = storedName;
    // A delta name is turned into its base name, so the lookups below use the base.
    if (name.endsWith(DELTA_EXT))
        name = DeltaBaseName(name);
    const QString folder = ParentByParts(name);
    const QString fileName = LastPathPart(name);
    // key groups every version of one stored file in its folder; stamp is the STAMP_LENGTH
    // characters that end at VERSION_STAMP_LEN.
    const QString key = folder + QLatin1Char('/') + StoredBaseName(fileName);
    const QString stamp = fileName.left(VERSION_STAMP_LEN).right(STAMP_LENGTH);

    int result = 0;
    if (deltaBases.contains(name)) {
        // A version kept as a delta: the delta file goes.
        const QString delta = deltaBases.value(name);
        if (!DeleteFile(delta, false, reportProgress, index)) {
            LogDebug(QStringLiteral("delete"),
                     tr("cannot delete delta file") + QLatin1Char(' ') + delta, QString());
        } else {
            result = 1;
            deltaTargets.remove(DeltaTargetPath(ParentPath(delta), FileNamePart(delta)), delta);
            deltaBases.remove(name);
            deltaFiles.remove(key, delta);
            versionPaths.remove(key, name);
            versionStamps.remove(key, stamp);
            for (const QString &gone : {name, delta}) {
                objectStamps.remove(gone);
                objectDates.remove(gone);
                objectSizes.remove(gone);
            }
        }
    } else if (deltaTargets.contains(name)) {
        result = -1;
    } else if (DeleteFile(name, removeEmptyParent, reportProgress, index)) {
        result = 1;
        versionPaths.remove(key, name);
        versionStamps.remove(key, stamp);
        objectStamps.remove(name);
        objectDates.remove(name);
        objectSizes.remove(name);
        const QString sign = versionSigns.value(name);
        if (!sign.isEmpty()) {
            // If the sign file stays, its entries stay too, so a later call can try it again.
            if (!DeleteFile(sign, removeEmptyParent, reportProgress, index)) {
                LogDebug(QStringLiteral("delete"),
                         tr("cannot delete sign file") + QLatin1Char(' ') + sign, QString());
            } else {
                signFiles.remove(key, sign);
                versionSigns.remove(name);
            }
        }
    }
    // Runs whatever the result, even when nothing was deleted.
    if (removeEmptyParent)
        RemoveDirIfEmpty(ParentPath(name));
    return result;
}

// Checks, in order, the task's stop time, the stop flag, the remote path and the connection; a
// refused path is logged.
bool Connection::BeginPut(const QString &remotePath)
{
    CheckTaskStopTime(QString());
    if (stopFlag.load())
        return false;
    if (!IsSafeRemotePath(remotePath)) {
        LogDebug(QStringLiteral("upload-path"),
                 tr("refused remote path") + QLatin1Char(' ') + remotePath, QString());
        return false;
    }
    return EnsureConnected(QString(), 0, 0);
}

bool Connection::PutFile(const QString &remotePath, const QString &localPath, bool writeCaseRecords,
                         const QString &localRootPath, bool skipFolderStep, int attempt,
                         IndexTool *index)
{
    Q_UNUSED(localPath)
    Q_UNUSED(index)
    if (!BeginPut(remotePath))
        return false;

    const QString parent = ParentPath(remotePath);
    // The parent counts as present only when remoteFolders lists it and DirExists confirms it;
    // otherwise each folder of the chain is checked.
    if (!skipFolderStep && !(remoteFolders.contains(parent) && DirExists(parent))) {
        const QStringList chain = SortedFolderChain(remotePath);
        for (int place = 0; place < chain.size(); ++place) {
            // Names are lower-cased before lookup and creation, so remoteFolders holds lower-case
            // paths.
            const QString folder = chain.at(place).toLower();
            if (remoteFolders.contains(folder))
                continue;
            // A handle from OpenDir means the folder exists; such a folder is not added to
            // remoteFolders.
            const QString handle = OpenDir(folder);
            if (!handle.isNull()) {
                // No back-end of this kind hands out folder handles it can close here.
                if (!Reserved60()) {
                    LogDebug(QStringLiteral("closedir"),
                             tr("cannot close") + QLatin1Char(' ') + folder
                                 + QStringLiteral(" (3)"),
                             QString());
                    UploadFileS(QStringLiteral("closedir"),
                                tr("cannot close") + QLatin1Char(' ') + folder, attempt, folder,
                                QString(), QString(), false, nullptr);
                }
                continue;
            }
            const bool created = CreateDirPath(folder, false, QString(), false);
            // A failed create is accepted when the folder exists afterwards; only folders made
            // here join remoteFolders.
            if (!created && !DirExists(folder)) {
                LogDebug(QStringLiteral("createdir"), folder + tr(" cannot be created(1)"),
                         QString());
                return false;
            }
            if (created)
                remoteFolders.insert(folder);
            // The record reads /folder;localpart, pairing the remote folder with the local root
            // part at the same chain position; the root folder gets no record.
            if (writeCaseRecords && folder != rootPath)
                UploadCaseRecord(folder,
                                 QLatin1Char('/') + folder + QLatin1Char(';')
                                     + CaseRecordLocalPart(localRootPath, place),
                                 true);
        }
    }
    tempName.clear();
    return false;
}
