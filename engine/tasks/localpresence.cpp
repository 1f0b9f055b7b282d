/*
 * Builds, from a task's local file map and its source lists, the set of present files and the list
 * of sources absent in this run. The constructor does all the work, and Exists and
 * UnderAbsentSource only read its sets. A database task compares by file name alone, and any
 * absent source then covers every key.
 */
#include "localpresence.h"

#include "taskthread.h"

#include "engine/common/configxml.h"
#include "engine/common/engineconstants.h"
#include "engine/common/taskbilan.h"
#include "engine/common/util.h"
#include "engine/tools/storednames.h"

#include <QDir>
#include <QFileInfo>
#include <QReadLocker>

#include <algorithm>

namespace {

/** A local path as the local set holds it: the folder part lower-cased, the name kept. */
QString lowerFolderForm(const QString &path)
{
    const QFileInfo info(path);
    return Util::JoinPath(info.path().toLower(), info.fileName());
}

bool holdsAnyUnder(const QStringList &sorted, const QString &folder)
{
    // In a sorted list the entries starting with folder form one run that begins at the lower
    // bound, so only that entry needs checking: ["/a/b/x", "/c/y"] and "/a/" give true.
    const auto first = std::lower_bound(sorted.cbegin(), sorted.cend(), folder);
    return first != sorted.cend() && first->startsWith(folder);
}

} // namespace

LocalPresence::LocalPresence(const QString &rootPath, bool databaseTask,
                             const QMap<QString, QString> &localFiles, const QStringList &sources,
                             const QStringList &missingSources)
    : m_prefix(rootPath + QLatin1Char('/'))
    , m_databaseTask(databaseTask)
{
    const QMultiMap<QString, QString> local(localFiles);
    // The keys come back with their folder part lower-cased, the form that later lookups use.
    const QHash<QString, QString> lowered = TaskBase::LowerFolderHash(local);
    QStringList sorted;
    sorted.reserve(lowered.size());
    for (auto it = lowered.cbegin(); it != lowered.cend(); ++it) {
        // A database task keeps only the file name, since its keys are flat.
        m_present.insert(m_databaseTask ? QFileInfo(it.key()).fileName() : it.key());
        sorted << it.key();
    }
    std::sort(sorted.begin(), sorted.end());

    // Missing sources come first; addAbsent skips a source already listed.
    for (const QString &source : missingSources)
        addAbsent(source);
    for (const QString &source : sources) {
        // The trailing "/" stops "/mnt/disk" from matching "/mnt/disk2/f".
        const QString folder = QDir::cleanPath(source).toLower() + QLatin1Char('/');
        // Only an existing folder with no local file below it counts as absent here.
        if (QFileInfo(source).isDir() && !holdsAnyUnder(sorted, folder))
            addAbsent(source);
    }
}

void LocalPresence::LogAbsentSources(TaskThread &task) const
{
    for (const QString &source : m_absentSources)
        task.LogDebug(QStringLiteral("sync"),
                      QStringLiteral("sync skipped, source missing : ") + source, QString());
}

bool LocalPresence::Exists(const QString &key) const
{
    const QString relative = RelativeForm(key);
    // A database task matches by the last part of the key.
    if (m_databaseTask)
        return m_present.contains(LastPathPart(relative));
    return m_present.contains(Util::RemoteToLocalPath(relative));
}

bool LocalPresence::UnderAbsentSource(const QString &key) const
{
    if (m_absentSources.isEmpty())
        return false;
    // In a database task any absent source may hold the file.
    if (m_databaseTask)
        return true;
    const QString local = Util::RemoteToLocalPath(RelativeForm(key));
    if (m_absentFiles.contains(local))
        return true;
    // Each folder form ends with "/", so a prefix test matches only whole folders.
    return std::any_of(m_absentFolders.cbegin(), m_absentFolders.cend(),
                       [&local](const QString &folder) { return local.startsWith(folder); });
}

void LocalPresence::addAbsent(const QString &source)
{
    if (source.isEmpty() || m_absentSources.contains(source))
        return;
    m_absentSources << source;
    const QString clean = QDir::cleanPath(source);
    // Whether it was a file or a folder is not known any more: both forms count.
    m_absentFiles << lowerFolderForm(clean);
    m_absentFolders << clean.toLower() + QLatin1Char('/');
}
