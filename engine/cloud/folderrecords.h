#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class CkSFtpW;
class Connection;

/**
 * The "dir.case" folder records of a back-end: the record written beside
 * each folder an upload creates ("/" + remote folder + ";" + local folder),
 * its readers and the repair of a record that does not fit its folder, and
 * the folder step every PutFile begins with.
 *
 * The back-end makes one for each call and forwards to it; it keeps nothing
 * between calls. The readers and CreateDirPath work on the SFTP back-end's
 * kit client.
 */
class FolderRecords
{
public:
    /** How a back-end looks at and makes one folder of the folder step. */
    struct FolderProbe
    {
        /** The folder is there already; the step remembers it in remoteFolders. */
        std::function<bool(const QString &)> exists;
        /** A handle of the folder, null when it cannot be opened. */
        std::function<QString(const QString &)> openDir;
        std::function<bool(const QString &)> closeDir;
        std::function<bool(const QString &)> createDir;
        /** A record that did not arrive gets a debug row "upload-case". */
        bool reportRecordFailure = false;
    };

    explicit FolderRecords(Connection &connection);

    /**
     * The folder step of PutFile: unless the parent is known and there, each
     * folder of the sorted chain that is missing is created (remembered in
     * remoteFolders), with its record on request (none for rootPath); with
     * records asked for, an existing folder below rootPath whose record is
     * missing or empty gets it again (once per back-end). A
     * folder that opens but cannot be closed goes to UploadFileS. False when
     * a folder can neither be created nor found.
     */
    bool CreateParentFolders(const QString &remotePath, const QString &localRootPath,
                             bool writeCaseRecords, int attempt, const FolderProbe &probe);
    /**
     * Uploads a "dir.case" record holding text into folder (UploadForce, with
     * retry as given, of a file written by WriteCaseRecordFile and removed
     * afterwards) under the folder's "tmp.tmp", then renames it over the
     * record. False when the record did not arrive.
     */
    bool UploadCaseRecord(const QString &folder, const QString &text, bool retry);
    /**
     * Writes a record text into a new file of its own in workPath, so
     * back-ends sharing workPath never write over each other's record. Its
     * path, or "" when it cannot be written. The caller removes it.
     */
    QString WriteCaseRecordFile(const QString &text);
    /**
     * The local part of the record of the folder at place (from 0) of an
     * upload's sorted folder chain: the local root cut at "/" up to section
     * place - 2 (-2 and -1 count from the end). For a root starting with "/",
     * places from 2 on keep "/" + its first place - 1 elements.
     */
    static QString CaseRecordLocalPart(const QString &localRoot, int place);
    /** The record of a local destination folder: "/" + rootPath + "/" + folderPart + ";"
     *  + localFolder. */
    static QString DestinationRecordText(const QString &rootPath, const QString &folderPart,
                                         const QString &localFolder);
    /** The parent folders of remotePath (PathChainList) in case-insensitive order. */
    static QStringList SortedFolderChain(const QString &remotePath);

    // The SFTP back-end's forms (see SFTPTool).
    bool CreateDirPath(const QString &path, bool writeRecords, const QString &localPath,
                       bool deeper);
    QString ReadDirCaseRemote(const QString &folder);
    QString ReadDirCaseUtf8(const QString &folder);
    QString ReadDirCaseFile(const QString &recordPath);
    QString ReadDirCaseLocal(const QString &folder);

private:
    /**
     * Once per folder and back-end: whether a folder below rootPath that
     * exists already has its record missing or empty, as a run cut short
     * between the folder and its record leaves it.
     */
    bool NeedsRecord(const QString &folder);
    /** The whole record at recordPath; ok false when it cannot be opened. */
    QString readRecord(const QString &recordPath, bool &ok);
    /** The SFTP back-end's kit client; owned by the back-end. */
    CkSFtpW &kit();

    /** The back-end the records belong to; owned by its task or thread, never here. */
    Connection &m_connection;
};
