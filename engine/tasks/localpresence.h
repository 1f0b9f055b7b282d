#pragma once

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

class TaskThread;

/**
 * Which remote file keys of the task stand for a file that still exists, and
 * which lie under a source that is absent in this run (missing, an ignored
 * link, or a folder with nothing in the local map: the mount point of an
 * unmounted drive). Nothing under an absent source counts as deleted.
 *
 * A key is the task folder, the local folder lower-cased without its leading
 * "/", and the file name; its relative form drops the task folder. A database
 * task stores every file flat in the task folder: a key stands for every
 * local file of its name, and an absent source may hold any of them.
 */
class LocalPresence
{
public:
    LocalPresence(const QString &rootPath, bool databaseTask,
                  const QMap<QString, QString> &localFiles, const QStringList &sources,
                  const QStringList &missingSources);

    /** The sources absent in this run, as the task names them. */
    const QStringList &AbsentSources() const { return m_absentSources; }
    /** One "sync" debug row per absent source. */
    void LogAbsentSources(TaskThread &task) const;

    /** True when the key lies in the task folder (keys of other folders are never touched). */
    bool IsTaskKey(const QString &key) const { return key.startsWith(m_prefix); }
    /** The key without the task folder and its "/". */
    QString RelativeForm(const QString &key) const
    {
        return IsTaskKey(key) ? key.mid(m_prefix.size()) : key;
    }
    /** True when the file of the key is in the run's local file map. */
    bool Exists(const QString &key) const;
    /** True when the key may stand for a file of a source absent in this run. */
    bool UnderAbsentSource(const QString &key) const;
    /**
     * True when the key stands for a file deleted from the sources: in the
     * task folder, not in the local file map, under no absent source.
     */
    bool IsDeleted(const QString &key) const
    {
        return IsTaskKey(key) && !Exists(key) && !UnderAbsentSource(key);
    }

private:
    void addAbsent(const QString &source);

    QString m_prefix;
    bool m_databaseTask;
    QSet<QString> m_present;
    QStringList m_absentSources;
    QStringList m_absentFiles;
    QStringList m_absentFolders;
};
