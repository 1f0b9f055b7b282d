#pragma once

#include <QMap>
#include <QMultiMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class CkSFtpDirW;
class CkSFtpFileW;
class IndexTool;
class RemoteDirListing;
class SFTPTool;
enum class StoredKind;

/**
 * The walks of the SFTP back-end over its store: the one-folder listing, the
 * analysis walk that fills the remote maps, the one-folder collection of the
 * restore, the index update and the creation of the remote form of local
 * folders. Entries are classified and their names cut by storednames.h.
 *
 * Each folder is opened, read and closed within one call. A read that fails
 * costs one reconnection; the folder is then opened again (its first handle
 * died with the session) and read once more, and a second failure ends the
 * walk with false rather than leaving the folder out.
 *
 * The back-end makes one for each call and forwards to it; it keeps nothing
 * between calls.
 */
class RemoteWalks
{
public:
    explicit RemoteWalks(SFTPTool &tool);

    RemoteDirListing *ListDir(const QString &folder);
    bool GetRemoteMapS(const QString &folder, bool reportProgress);
    bool CollectRemoteTree(const QString &folder, QMultiMap<QString, QString> &versionsByName,
                           QMap<QString, QString> &deltaByBase, QMap<QString, QString> &stampByName,
                           QStringList &fileKeys, QStringList &subFolders);
    bool UpdateIndexS(const QString &module, const QString &folder, IndexTool *index,
                      bool reportProgress);
    bool CreateDirListS(const QStringList &localFolderList, bool writeCaseRecord,
                        bool reportProgress);

private:
    /** The log rows of one walk's reading of a folder. */
    struct ReadRows
    {
        /** A folder that cannot be opened gets the row "opendir". */
        bool openRow = true;
        /** The "readdir" row names the handle. */
        bool handleInReadRow = true;
        /** The "disconnect" row, the path following it. */
        QString disconnectText;
    };

    /**
     * Opens and reads the folder, the rows as given; handle is the one the
     * listing came from. Null when the folder could not be opened or read
     * (the handle, when one is open, is closed then).
     */
    std::unique_ptr<CkSFtpDirW> readFolder(const QString &folder, QString &handle,
                                           const ReadRows &rows);
    /** Closes the handle; a failure gets the row "closedir" and a connection check, whose
     *  result is returned. */
    bool closeFolder(const QString &folder, const QString &handle);
    /**
     * Entry index of the listing, after the checks each entry starts with:
     * the task's stop time and the stop flag (stopped set, null returned),
     * the link (lost set, null returned), then the entry itself (null, with
     * the row "pointer of object is 0", when it cannot be fetched).
     */
    std::unique_ptr<CkSFtpFileW> nextEntry(const CkSFtpDirW &listing, int index, bool stopChecks,
                                           bool &stopped, bool &lost);
    /**
     * Visits the regular files of the listing (the case probe left out),
     * with their index, entry, name, path and kind; sub-folders are appended
     * to subFolders instead. False when the link was lost; a stop ends the
     * loop early with true.
     */
    bool forEachStoredFile(const CkSFtpDirW &listing, const QString &folder,
                           QStringList &subFolders,
                           const std::function<void(int, const CkSFtpFileW &, const QString &,
                                                    const QString &, StoredKind)> &visit);
    /** Progress of one file entry: the status cell and sigUpdateUI with an owner task
     *  (statusText, step), else sigUpdateProgress(index, the path). */
    void reportEntry(int index, const QString &path, const QString &statusText,
                     const QString &step);

    /** The back-end walked; its owner made this object for one call. */
    SFTPTool &m_tool;
};
