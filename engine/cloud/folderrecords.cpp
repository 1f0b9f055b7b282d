/*
 * Keeps the "dir.case" record beside each remote folder, which pairs the remote folder path with
 * the local folder it mirrors, split at the first ";". CreateParentFolders and CreateDirPath walk
 * a path's folders, create the missing ones and have UploadCaseRecord write their records.
 * UploadCaseRecord writes each record to a work-area file, uploads it under TMP_FILE, then renames
 * it into place. The readers open a record through the kit client, read it whole and return one
 * half, and ReadDirCaseLocal also rewrites a record that does not fit its folder. The only state
 * kept between calls is the connection's remoteFolders and m_recordsChecked sets.
 */
#include "folderrecords.h"

#include "connection.h"
#include "engine/tools/storednames.h"
#include "sftptool.h"

#include "engine/common/engineconstants.h"
#include "engine/common/util.h"
#include "platform/kit/cksftpw.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <algorithm>

namespace {
/** A record is read in pieces of at most this many bytes. */
const int RECORD_READ_BYTES = 1024;

QString withoutLineEnds(QString text)
{
    // Carriage returns and line feeds are dropped anywhere in the text, so a record keeps no line
    // end, whichever convention wrote it.
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}

/** What precedes the first ";" (the whole text without one). */
QString remotePart(const QString &record)
{
    const int separator = record.indexOf(QLatin1Char(';'));
    return withoutLineEnds(separator < 0 ? record : record.left(separator));
}

/** What follows the first ";" (the whole text without one). */
QString localPart(const QString &record)
{
    const int separator = record.indexOf(QLatin1Char(';'));
    return withoutLineEnds(separator < 0 ? record : record.mid(separator + 1));
}

/** The sections of path from first on (from 0); the account folder's path layout. */
QString sectionsFrom(const QString &path, int first, int last)
{
    // Sections count from 0, and -1 means through the last one. Example: for "x/t/a/b", sections
    // from 2 give "a/b".
    return path.section(QLatin1Char('/'), first, last);
}

/**
 * The folder below the account and task folders: sections from the third on
 * after "votrecompte/", from the fourth after "/votrecompte/"; else "".
 */
QString pathBelowTask(const QString &folder)
{
    // With a leading "/", section 0 is empty, so the cut starts one section later.
    if (folder.startsWith(ACCOUNT_DIR_SLASH))
        return sectionsFrom(folder, 2, -1);
    if (folder.startsWith(SLASH_ACCOUNT_DIR_SLASH))
        return sectionsFrom(folder, 3, -1);
    return QString();
}
} // namespace

FolderRecords::FolderRecords(Connection &connection)
    : m_connection(connection)
{
}

CkSFtpW &FolderRecords::kit()
{
    // Dereferenced without a check: callers need a connection whose kit client exists.
    return *m_connection.GetKitClient();
}

bool FolderRecords::CreateParentFolders(const QString &remotePath, const QString &localRootPath,
                                        bool writeCaseRecords, int attempt,
                                        const FolderProbe &probe)
{
    const QString parent = ParentPath(remotePath);
    // Fast path: the parent is remembered and still there, and either records are not wanted or it
    // was already checked. m_recordsChecked holds lower-cased paths, hence toLower.
    if (m_connection.remoteFolders.contains(parent) && m_connection.DirExists(parent)
        && (!writeCaseRecords || m_connection.m_recordsChecked.contains(parent.toLower())))
        return true;
    // A case-insensitive sort puts a parent before its children, because a prefix compares less,
    // so folders are created top down.
    const QStringList chain = SortedFolderChain(remotePath);
    for (int place = 0; place < chain.size(); ++place) {
        // Folders are lower-cased, so remoteFolders and the store see only lower-case names; place
        // picks how much of the local root goes into the record.
        const QString folder = chain.at(place).toLower();
        const QString record = QLatin1Char('/') + folder + QLatin1Char(';')
            + CaseRecordLocalPart(localRootPath, place);
        if (probe.exists(folder)) {
            m_connection.remoteFolders.insert(folder);
            // A run cut short between the folder and its record left it without one.
            if (writeCaseRecords && NeedsRecord(folder)) {
                // The outcome of the repair upload is logged as a result row under "case-repair".
                m_connection.LogResult(QStringLiteral("case-repair"),
                                       Util::JoinPath(folder, CASE_PROBE_FILE),
                                       UploadCaseRecord(folder, record, true));
            }
            continue;
        }
        // A folder that exists() missed but that opens is taken as present; it is neither
        // remembered nor given a record.
        const QString handle = probe.openDir(folder);
        if (!handle.isNull()) {
            // A folder that cannot be closed is logged, then handed to UploadFileS under
            // "closedir", and the walk goes on.
            if (!probe.closeDir(handle)) {
                m_connection.LogDebug(QStringLiteral("closedir"),
                                      Connection::tr("cannot close") + QLatin1Char(' ') + folder
                                          + QStringLiteral(" (3)"),
                                      QString());
                m_connection.UploadFileS(QStringLiteral("closedir"),
                                         Connection::tr("cannot close") + QLatin1Char(' ') + folder,
                                         attempt, folder, QString(), QString(), false, nullptr);
            }
            continue;
        }
        const bool created = probe.createDir(folder);
        // A failed create is accepted when DirExists finds the folder anyway; such a folder is
        // simply not added to remoteFolders.
        if (!created && !m_connection.DirExists(folder)) {
            m_connection.LogDebug(QStringLiteral("createdir"),
                                  folder + Connection::tr(" cannot be created(1)"), QString());
            return false;
        }
        if (created)
            m_connection.remoteFolders.insert(folder);
        // Marked checked whether or not its record arrives, so NeedsRecord later skips it.
        m_connection.m_recordsChecked.insert(folder);
        // rootPath gets no record. A failed upload is logged only when the probe asks for it, and
        // it never stops the walk.
        if (writeCaseRecords && folder != m_connection.rootPath
            && !UploadCaseRecord(folder, record, true) && probe.reportRecordFailure)
            m_connection.LogDebug(QStringLiteral("upload-case"),
                                  Util::JoinPath(folder, CASE_PROBE_FILE) + QLatin1Char(' ')
                                      + Connection::tr("error"),
                                  QString());
    }
    return true;
}

QString FolderRecords::WriteCaseRecordFile(const QString &text)
{
    const QString folder
        = m_connection.workPath.isEmpty() ? QDir::tempPath() : m_connection.workPath;
    if (!QDir().mkpath(folder))
        return QString();
    QTemporaryFile file(Util::JoinPath(folder, CASE_PROBE_FILE + QStringLiteral("-XXXXXX")));
    // "XXXXXX" makes each name unique; auto-remove is off so the file outlives this object, and
    // the caller uploads and deletes it.
    file.setAutoRemove(false);
    if (!file.open())
        return QString();
    const QString path = file.fileName();
    // Closed so that Util::WriteTextFile can reopen it by path.
    file.close();
    if (!Util::WriteTextFile(path, text)) {
        // A file that could not be written is removed, so nothing is left in the work folder.
        QFile::remove(path);
        return QString();
    }
    return path;
}

QString FolderRecords::DestinationRecordText(const QString &rootPath, const QString &folderPart,
                                             const QString &localFolder)
{
    return Util::JoinPath(QStringLiteral("/"), rootPath, folderPart) + QLatin1Char(';')
        + localFolder;
}

QStringList FolderRecords::SortedFolderChain(const QString &remotePath)
{
    QStringList chain = PathChainList(remotePath, false, false);
    // stable_sort keeps PathChainList's order among names that differ only in case.
    std::stable_sort(chain.begin(), chain.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    return chain;
}

bool FolderRecords::UploadCaseRecord(const QString &folder, const QString &text, bool retry)
{
    const QString record = WriteCaseRecordFile(text);
    if (record.isEmpty())
        return false;
    // The record arrives under the name every walk of the store passes over, and only
    // then takes its own: a run cut short leaves the old record or none, never a part.
    const QString temporary = Util::JoinPath(folder, TMP_FILE);
    const bool uploaded = m_connection.UploadForce(temporary, record, true, retry, 0, false);
    // The work file is removed whether or not the upload succeeded.
    QFile::remove(record);
    if (!uploaded)
        return false;
    const QString final = Util::JoinPath(folder, CASE_PROBE_FILE);
    // A rename does not replace an existing file: a record that must be rewritten goes first.
    if (m_connection.FileExists(final) && !m_connection.DeleteFile(final, false, false, nullptr))
        return false;
    return m_connection.RenameFile(temporary, final, nullptr);
}

bool FolderRecords::NeedsRecord(const QString &folder)
{
    if (m_connection.m_recordsChecked.contains(folder))
        return false;
    // Marked before the test, so each folder is probed at most once, even when it gets no repair
    // or the repair fails.
    m_connection.m_recordsChecked.insert(folder);
    const QString root = m_connection.rootPath.toLower();
    // rootPath is lower-cased because the folders given are; rootPath itself and folders outside
    // it never count.
    if (root.isEmpty() || !folder.startsWith(root + QLatin1Char('/')))
        return false;
    // A size of zero or below is taken as a missing or empty record.
    return m_connection.GetFileSize(Util::JoinPath(folder, CASE_PROBE_FILE)) <= 0;
}

QString FolderRecords::CaseRecordLocalPart(const QString &localRoot, int place)
{
    // Example: for "/home/u", place 2 gives "/home" and place 3 gives "/home/u". For "C:/u/x",
    // place 0 gives "C:/u", place 1 the whole root, place 2 "C:" and place 3 "C:/u".
    if (localRoot.startsWith(QLatin1Char('/')) && place >= 2) {
        // A Linux root has no drive: place 2 pairs with its first folder.
        const QStringList elements = localRoot.mid(1).split(QLatin1Char('/'));
        return QLatin1Char('/') + elements.mid(0, place - 1).join(QLatin1Char('/'));
    }
    return localRoot.section(QLatin1Char('/'), 0, place - 2);
}

QString FolderRecords::readRecord(const QString &recordPath, bool &ok)
{
    ok = false;
    const QString handle = kit().OpenFile(recordPath, QStringLiteral("readOnly"),
                                          QStringLiteral("openExisting,textMode"));
    if (handle.isNull())
        return QString();
    ok = true;
    QString text;
    // Eof turns true after an empty or failed read, so the loop always ends.
    while (!kit().Eof(handle))
        text += kit().ReadFileText(handle, RECORD_READ_BYTES, QStringLiteral("utf-8"));
    kit().CloseHandle(handle);
    return text;
}

bool FolderRecords::CreateDirPath(const QString &path, bool writeRecords, const QString &localPath,
                                  bool deeper)
{
    // Each reader and this method first make sure the connection is up, answering "" or false when
    // it cannot be.
    if (!m_connection.EnsureConnected(QString(), 0, 0))
        return false;
    // When the whole path already exists, the step ends without touching any record.
    if (m_connection.DirExists(path.toLower()))
        return true;
    const QStringList remoteChain = PathChainWithLeaf(path);
    const QStringList localChain = PathChainWithLeaf(localPath);
    if (remoteChain.isEmpty())
        return false;
    bool result = true;
    for (int i = 0; i < remoteChain.size(); ++i) {
        const QString folder = remoteChain.at(i).toLower();
        // result is set true again at each later level, so the return is false only when the
        // record upload at the last level fails.
        if (m_connection.DirExists(folder)) {
            result = true;
            continue;
        }
        if (!kit().CreateDir(folder)) {
            // A failure to create the account folder or its recycle folder is passed over, and the
            // walk goes on to the next level.
            if (folder == ACCOUNT_RECYCLE_DIR || folder == ACCOUNT_DIR)
                continue;
            m_connection.LogDebug(QStringLiteral("createdir3"), folder, SFTPTool::tr("error"));
            return false;
        }
        result = true;
        if (!writeRecords)
            continue;
        // Maps the remote level to a local one, two levels higher (three with deeper): i 4 gives
        // place 2, or 1 with deeper. A place past the local chain is clamped to its last level,
        // and a negative place writes no record.
        int place = deeper ? i - 3 : i - 2;
        if (place > localChain.size() - 1)
            place = localChain.size() - 1;
        if (place < 0)
            continue;
        const QString remoteRecord = Util::JoinPath(folder, CASE_PROBE_FILE);
        // An existing record is never rewritten here.
        if (m_connection.FileExists(remoteRecord))
            continue;
        result = UploadCaseRecord(folder, folder + QLatin1Char(';') + localChain.at(place), false);
    }
    return result;
}

QString FolderRecords::ReadDirCaseRemote(const QString &folder)
{
    if (!m_connection.EnsureConnected(QString(), 0, 0))
        return QString();
    bool ok = false;
    const QString record = readRecord(Util::JoinPath(folder, CASE_PROBE_FILE), ok);
    // A record that cannot be opened gives "" and no rebuilt path.
    return ok ? remotePart(record) : QString();
}

QString FolderRecords::ReadDirCaseUtf8(const QString &folder)
{
    if (!m_connection.EnsureConnected(QString(), 0, 0))
        return QString();
    const QString recordPath = Util::JoinPath(folder, CASE_PROBE_FILE);
    bool ok = false;
    const QString record = readRecord(recordPath, ok);
    if (ok)
        return localPart(record);
    // Without a record, the answer comes from the record path itself, from section 1 up to the one
    // before "dir.case": "x/t/a/dir.case" gives "t/a".
    if (recordPath.startsWith(ACCOUNT_DIR_SLASH))
        return sectionsFrom(recordPath, 1, -2);
    if (recordPath.startsWith(SLASH_ACCOUNT_DIR_SLASH))
        return sectionsFrom(recordPath, 2, -2);
    return QString();
}

QString FolderRecords::ReadDirCaseFile(const QString &recordPath)
{
    if (!m_connection.EnsureConnected(QString(), 0, 0))
        return QString();
    bool ok = false;
    QString local = localPart(readRecord(recordPath, ok));
    if (!ok)
        return QString();
    // Only the first ":" goes: "C:/x/b" becomes "C/x/b".
    const int colon = local.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        local.remove(colon, 1);
    return local;
}

QString FolderRecords::ReadDirCaseLocal(const QString &folder)
{
    if (!m_connection.EnsureConnected(QString(), 0, 0))
        return QString();
    const QString recordPath = Util::JoinPath(folder, CASE_PROBE_FILE);
    bool ok = false;
    const QString record = readRecord(recordPath, ok);
    // Without a readable record, the answer is the path below the task folder, and nothing is
    // written.
    if (!ok)
        return pathBelowTask(folder);

    const QString remote = remotePart(record);
    const QString local = localPart(record);
    const QString remoteLast = remote.section(QLatin1Char('/'), -1).toLower();
    const QString localLast = local.section(QLatin1Char('/'), -1).toLower();
    // Compared case-insensitively on the last section: "/a/b;C:/x/B" fits, and its local half is
    // returned.
    if (remoteLast == localLast)
        return local;
    // Example: "/a/b;C:/x/b/c" has remote "b" as its local's second-last section, so the record is
    // cut to "/a/b;C:/x/b", written back, then read again.
    if (remoteLast == local.section(QLatin1Char('/'), -2, -2).toLower()) {
        // The record names one local level too many: cut it and read it again.
        m_connection.WriteTextFile(recordPath, record.left(record.lastIndexOf(QLatin1Char('/'))));
        return ReadDirCaseUtf8(folder);
    }
    // The record also fits when its remote half ends with the local half turned into a remote
    // path.
    if (remote.endsWith(Util::LocalToRemotePath(local, true)))
        return local;
    // Rebuilt from the folder's own path.
    const QString below
        = folder.startsWith(ACCOUNT_DIR_SLASH) || folder.startsWith(SLASH_ACCOUNT_DIR_SLASH)
        ? pathBelowTask(folder)
        : folder;
    const QString rebuilt = Util::RemoteToLocalPath(below);
    QString target = recordPath;
    if (target.startsWith(QLatin1Char('/')))
        target.remove(0, 1);
    // The leading "/" is stripped from the path given to WriteTextFile; the record keeps its
    // remote half and gets the rebuilt local one.
    m_connection.WriteTextFile(target, remote + QLatin1Char(';') + rebuilt);
    return rebuilt;
}
