#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <functional>

class LockedCopyHost;

/**
 * Local file helpers: time stamps, streams, folder and tree helpers. All are
 * static; none keeps state between calls.
 *
 * The tree helpers never enter a symbolic link: removals delete the link
 * itself, copies store a file link's content and skip links to folders, and
 * copies pass over fifos, sockets and devices.
 *
 * Copies of locked files (RawCopy, VssCopy) go to a copy folder: the folder
 * given (with keepTree, the source's folder in remote form below it, so
 * "/data/VM/disk.vhdx" copied with "/spool" lands in "/spool/data/vm"), or
 * with none the back-end's work folder joined with its task's folder name.
 */
class FileTool : public QObject
{
    Q_OBJECT

public:
    FileTool();
    ~FileTool() override;

    /** Local "yyyyMMddhhmmss" of the last modification; "" when unreadable or missing. */
    static QString GetFileTime(const QString &path);
    /** GetFileTime's text for a modification time already read (seconds since the epoch). */
    static QString FileTimeOf(qint64 modified);
    /**
     * Sets the modification time (whole seconds; an invalid date-time means
     * one second before the epoch). True when it was set.
     */
    static bool SetFileTime(const QString &path, const QDateTime &dateTime);
    static FILE *OpenFile(const QString &path, const QString &mode);
    static FILE *OpenFileNarrow(const QString &path, const QString &mode);
    static int CloseFile(FILE *stream);
    /** There is no hidden attribute here: always false, with a trace line. */
    static bool HideFile(const QString &path);
    static bool ProbeLink(const QString &path);
    static void RemoveEmptyFolder(const QString &folder);
    /**
     * Removes folder when it holds nothing but its "dir.case" record, then its
     * parents likewise; neither stopBelow nor anything outside it is touched.
     */
    static void RemoveEmptyFolder(const QString &folder, const QString &stopBelow);
    static bool CopyTree(const QString &source, const QString &destination);
    /** What folder holds, and with removeSelf folder itself; an entry of folder named
     *  keptName stays, with all it holds. */
    static bool RemoveTree(const QString &folder, bool removeSelf,
                           const QString &keptName = QString());
    static void ListTree(const QString &root, QStringList &folders, QStringList &files);
    static bool CopyFolderInto(const QString &source, const QString &destination);
    static bool DeleteTreeKit(const QString &folder, bool removeSelf);
    static void CleanVersionMarks(const QString &root);
    static void ReadVersionFiles(const QString &root);

    // librsync work in the store's one format (BLAKE2 sums, 1 MiB blocks). Each
    // call answers true only when librsync finished; on failure no output is
    // left, the inputs are untouched and a trace line says why.
    static void SetRsyncBuffers();
    static bool CreateSign(const QString &basis, const QString &signature);
    /**
     * The delta takes the new file's modification time. stopped, when given,
     * is asked as the new file is read: once it answers true the call ends
     * with no output and no trace line, as a stop is no fault.
     */
    static bool CreateDelta(const QString &signature, const QString &newFile, const QString &delta,
                            const std::function<bool()> &stopped = {});
    /**
     * Patches basis with delta into output; the output takes the delta's time
     * and is then renamed onto the basis path. The basis and the delta are
     * removed (as the flags ask) only after a patch that succeeded. True when
     * the output took the basis name.
     */
    static bool MergeDelta(const QString &basis, const QString &delta, const QString &output,
                           bool unused, bool removeBasis, bool removeDelta);
    /**
     * Copies a source another program may hold open into the copy folder
     * under its own name (RawTool::CopyLockedFile: the size at the start,
     * mode 0600, a stale copy replaced), giving it the source's modification
     * time; copyPath gets the copy's path. True when the whole copy exists.
     */
    static bool RawCopy(LockedCopyHost *backEnd, const QString &source, QString &copyPath,
                        const QString &folder, bool keepTree);
    /**
     * Snapshot copies are not available on Linux: false, one debug row
     * ("vss", source + " : not available on this system"); nothing is created
     * or deleted.
     */
    static bool VssCopy(LockedCopyHost *backEnd, const QString &source, QString &copyPath,
                        const QString &folder, bool keepTree);
};
