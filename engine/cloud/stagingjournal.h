#pragma once

#include <QString>
#include <QStringList>

enum class StagingPurpose;

/**
 * The hidden staging files a local copy or move makes beside its targets
 * (StagingNameTemplate), each recorded in the task's work folder before it
 * exists and forgotten once it is renamed over its target or removed. A run
 * cut short leaves the file and its record: the next run knows the file as
 * the engine's own. A file of that shape that no record names (a user's
 * file kept as a plain copy, or one left by a build that kept no records)
 * is never taken for one: in a store of plain copies any name can be a
 * user's.
 *
 * Each record is a file of its own in RECORDS_FOLDER, made and removed in
 * one step: its name the SHA-1 of the staging file's absolute path, its
 * content that path. A record whose content does not match its name (a
 * write cut short) names nothing. Only what can be a record is read: a
 * regular file, never through a link, no longer than a path can be; the
 * folder's other entries are left as they are.
 */
class StagingJournal
{
public:
    /** The folder of the task's work folder holding the records; the run's start keeps it. */
    static const QString RECORDS_FOLDER;

    /** workFolder: the task's work folder; "" keeps no records. */
    explicit StagingJournal(const QString &workFolder);

    /**
     * A new empty staging file beside target (owner-only permissions), its
     * record written first; "" when none can be made. recorded is false when
     * the file was made but its record could not be written.
     */
    QString Create(const QString &target, StagingPurpose purpose, bool *recorded = nullptr);
    /** path no longer stands for a staging file: renamed over its target, removed, or now a
     *  stored file's name. */
    void Forget(const QString &path);
    /**
     * The absolute paths of every recorded staging file, there or not.
     * skipped (when given) receives a line for each entry of the records
     * folder that is no record: "<entry>: <why>".
     */
    QStringList Recorded(QStringList *skipped = nullptr) const;
    /** What a recorded path holds now, as one lstat(2) tells. */
    enum class Staged {
        /** No file (nor a link): the one state in which its record may go unasked. */
        Gone,
        /** A plain file, not a link: the staging file itself. */
        PlainFile,
        /** A folder, a link or any other kind of entry. */
        OtherEntry,
        /** It cannot be looked at just now: not gone. */
        Unseen,
    };
    static Staged StateOf(const QString &path);

private:
    /** The record of path, or "" without a work folder. */
    QString recordOf(const QString &path) const;
    /** Writes path's record; false when it cannot. */
    bool record(const QString &path);

    QString m_recordsFolder;
};
