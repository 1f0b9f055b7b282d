#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

namespace kit {

/**
 * The folder an archive unpacks into, written so that nothing lands outside
 * it and a failed unpacking can be taken back.
 *
 * No element below the folder may be a link: each is looked at without
 * following it (lstat, relative to the open folder above it) before every
 * write, and opened one element at a time with O_NOFOLLOW, so a link put
 * there by anyone is refused rather than walked through. The folder itself
 * may be a link; the caller chose it. A file is written to a temporary name
 * beside its final one and renamed into place, which replaces whatever holds
 * the name instead of writing through it.
 *
 * Every change is noted until commit(). rollBack(), which the destructor
 * runs when commit() was not called, undoes them newest first: new files
 * are removed, replaced ones put back, folders made here removed when they
 * are empty again. A replaced file stays set aside under a hidden name in
 * its folder until then.
 *
 * Paths are relative to the folder, elements separated by "/"; empty and "."
 * elements are skipped. The caller has refused ".." and absolute names.
 */
class ExtractionFolder
{
public:
    explicit ExtractionFolder(const QString &folder);
    ~ExtractionFolder();
    ExtractionFolder(const ExtractionFolder &) = delete;
    ExtractionFolder &operator=(const ExtractionFolder &) = delete;

    /** Makes the folder at path and each missing one above it. */
    bool makeFolder(const QString &path);
    /** Opens a new temporary file for the file at path, making the folders above it. */
    bool beginFile(const QString &path);
    bool write(const char *data, qint64 length);
    /**
     * Puts the file begun last in place, with the modification time mtime
     * (seconds since the epoch; below 0 leaves the time of writing). A file
     * it replaces keeps its permission bits for the new content.
     */
    bool endFile(qint64 mtime);
    /** Drops the file begun last. */
    void abandonFile();

    /** Keeps every change; the files set aside are deleted. */
    void commit();
    /** Undoes every change not committed, newest first. */
    void rollBack();

    /** The full path of path below the folder, for messages. */
    QString filePath(const QString &path) const;
    /** Why the last call failed: the path and the reason. */
    QString lastError() const { return m_lastError; }

private:
    struct Change
    {
        enum Kind { MadeFolder, NewFile, ReplacedFile };
        Kind kind;
        /** The folders from the root down to the one holding name. */
        QStringList folders;
        QString name;
        /** Where a replaced file waits, in the same folder. */
        QString setAside;
    };

    bool openRoot();
    int openFolders(const QStringList &folders, bool make);
    bool placeFile();
    QString uniqueName(int folderFd) const;
    bool fail(const QStringList &elements, const QString &reason);
    bool failErrno(const QStringList &elements, const char *what, int error);

    QString m_folder;
    int m_rootFd = -1;
    /** Folders above and at the root that this object made, outermost first. */
    QStringList m_madeRoots;
    QVector<Change> m_changes;

    // The file being written.
    QStringList m_fileFolders;
    QString m_fileName;
    QString m_tempName;
    int m_folderFd = -1;
    int m_fileFd = -1;
    bool m_replacing = false;
    unsigned m_replacedMode = 0;

    QString m_lastError;
};

} // namespace kit
