#pragma once

#include "connection.h"

/**
 * The back-end of protocol "cool": a store that is a local or mounted folder,
 * reached through Qt's file classes; its root is localRoot. Always
 * "connected". Every operation it does not override keeps the base body
 * (false, an empty listing).
 */
class CoolTool : public Connection
{
    Q_OBJECT

public:
    CoolTool();
    ~CoolTool() override;

    /** "". */
    QString GetConnectionInfo() override;
    /** true; the settings are not used. */
    bool ConnectTo(const QString &hostName, const QString &portText, const QString &userName,
                   const QString &passwordText) override;
    bool IsConnected() override;
    /** Copies localRoot/remotePath to localPath; false when the target exists or the
     *  source is missing. */
    bool DownloadFileByHandle(const QString &remotePath, const QString &localPath) override;
    bool ResumeDownloadFileByName(const QString &remotePath, const QString &localPath) override;
    /** A plain file at that very path (not joined with the root). */
    bool FileExists(const QString &path) override;
    /** A folder at that very path. */
    bool DirExists(const QString &path) override;
    QString ReadTextFile(const QString &path) override;
    bool WriteTextFile(const QString &path, const QString &text) override;
    /** What precedes the first ";" in line 1 of localRoot/folder/"dir.case". */
    QString ReadDirCaseRemote(const QString &folder) override;
    /** What follows it; nothing is repaired. */
    QString ReadDirCaseLocal(const QString &folder) override;
    QString ReadDirCaseFile(const QString &recordPath) override;
    /**
     * Refused (false, an error row) outside m_deletionFence, whose normalised
     * path is what is removed. Removes the file at that very path (a link as itself, never what it
     * leads to), its index row when an index is given, emits
     * sigUpdateProgress(qlonglong, QString) when asked, and with
     * removeEmptiedFolder drops a parent left empty (or holding only its
     * "dir.case") when it lies below the task folder ("votrecompte/<task>").
     * The index row is the path's as given.
     */
    bool DeleteFile(const QString &path, bool removeEmptiedFolder, bool reportProgress,
                    IndexTool *index) override;
    /**
     * Every file below folder but the "dir.case" records (its index rows
     * when given, one sigUpdateProgress each when asked), then the records
     * and the folders, deepest first. Links are removed, never followed. The
     * stop flag ends it early (false). Refused outside m_deletionFence, as
     * is a folder that is, or leads through, a link out of it.
     */
    bool DeleteDirFiles(const QString &folder, int passOn, bool reportProgress, IndexTool *index,
                        QObject *requester) override;
    /**
     * The ".zip" files of the folder as plain version archives (keys joined
     * with Util::JoinPath); subFolders is replaced by the folder's sub-folders.
     * False when the folder is missing or the stop flag ended the loop.
     */
    bool CollectRemoteTree(const QString &folder, QMultiMap<QString, QString> &versionsByName,
                           QMap<QString, QString> &deltaByBase, QMap<QString, QString> &stampByName,
                           QStringList &fileKeys, QStringList &subFolders) override;

private:
    /** DeleteFile's removal of the parent it left empty. */
    void removeParentIfEmptied(const QString &path);
};
