#pragma once

#include <QMap>
#include <QMultiMap>
#include <QString>
#include <QStringList>

class Connection;
struct RestoreOptions;

/**
 * The restore of a selection of stored folders and files: each selected
 * folder walked recursively, each entry's greatest stored name fetched (or,
 * on "cool", read in place), unpacked and, for a delta, rebuilt from its full
 * archive, then renamed onto its place; a framed summary ends the run.
 *
 * Each entry works in a RestoreScratch of its own inside its destination
 * folder; an existing file is set aside by ConfirmOverwrite and put back
 * when the entry fails. Records and names that would lead out of the place
 * asked for fail their entry (a "restore-path" debug row). Stored objects
 * are never changed.
 *
 * The back-end makes one for each call and forwards to it; the run's lines
 * and counters live in the back-end.
 */
class RestoreRun
{
public:
    /** The full archive, its plain name and the unpacked delta's name of a stored delta
     *  (ordinary or recycle-folder form). */
    struct DeltaNames
    {
        QString base;
        QString plain;
        QString deltaFile;
    };

    explicit RestoreRun(Connection &connection);

    static DeltaNames NamesOfDelta(const QString &delta);

    int CountRemoteObjects(const QStringList &paths);
    int RestoreFiles(const QStringList &selection, const RestoreOptions &options,
                     bool emitProgress);
    int RestoreFolder(const QString &folder, const RestoreOptions &options, bool emitProgress);
    int RestoreFileList(const QStringList &files, const RestoreOptions &options, bool emitProgress);
    int RestoreEntries(const QMultiMap<QString, QString> &versions,
                       const QMap<QString, QString> &deltas, const QStringList &keys, QString &root,
                       bool emitProgress);
    /** Rebuilds the delta's file in ParentPath(destination) from its full archive. */
    bool RestoreDelta(const QString &delta, const QString &destination, bool unzip);
    /** Unpacks one stored archive into folder: read in place on "cool", else downloaded
     *  beside and removed. Stored objects are never deleted. */
    bool FetchAndUnpack(const QString &stored, const QString &folder, bool unzip);

private:
    /** The folder an entry of the recorded root goes to; "" when refused. */
    QString destinationFolder(const QString &root) const;
    void failEntry(const QString &localFile, const QString &stored);

    /** The back-end restored from; owned by its task or thread, never here. */
    Connection &m_connection;
};
