/*
 * Keeps the canonical paths of the engine's own folders and finds, for given source folders, the
 * paths at which a walk of each source meets them. The constructor drops missing folders, repeats
 * and folders below another own folder. BelowSources rebuilds each match from the source's own
 * text, so it compares equal to the paths the walk builds.
 */
#include "ownfolders.h"

#include "engine/common/util.h"

#include <QFileInfo>

#include <algorithm>

namespace {

/** True when path lies strictly below folder; rest is then the part below it. */
bool liesBelow(const QString &path, const QString &folder, QString *rest = nullptr)
{
    if (folder.isEmpty())
        return false;
    // The "/" keeps "/data" from taking "/database", and a path equal to the folder is not below
    // it.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    if (path.size() <= prefix.size() || !path.startsWith(prefix))
        return false;
    if (rest)
        *rest = path.mid(prefix.size());
    return true;
}

/** The canonical path of an existing folder, else an empty text. */
QString canonicalFolder(const QString &path)
{
    const QFileInfo info(path);
    // A file or a path that does not exist gives an empty text.
    return !path.isEmpty() && info.isDir() ? info.canonicalFilePath() : QString();
}

} // namespace

OwnFolders::OwnFolders(const QStringList &folders)
{
    for (const QString &folder : folders) {
        const QString canonical = canonicalFolder(folder);
        if (!canonical.isEmpty() && !m_canonical.contains(canonical))
            m_canonical << canonical;
    }
    // A walk never reaches a folder below one it leaves out.
    const QStringList all = m_canonical;
    // The test runs against a copy, so removals do not change the list being searched: "/s/store"
    // and "/s/store/tmp" keep only "/s/store".
    const auto belowAnother = [&all](const QString &folder) {
        return std::any_of(all.cbegin(), all.cend(),
                           [&folder](const QString &other) { return liesBelow(folder, other); });
    };
    m_canonical.erase(std::remove_if(m_canonical.begin(), m_canonical.end(), belowAnother),
                      m_canonical.end());
}

QList<QStringList> OwnFolders::BelowSources(const QStringList &sourceFolders) const
{
    QList<QStringList> leftOut;
    for (const QString &own : m_canonical) {
        QStringList walkPaths;
        for (const QString &source : sourceFolders) {
            QString rest;
            // Each source is made canonical on every call; a missing source gives an empty text,
            // which liesBelow refuses.
            if (!liesBelow(own, canonicalFolder(source), &rest))
                continue;
            // The source's text, not its canonical form, is joined with the rest: source
            // "/u/../u/docs" and own folder "/u/docs/store" give "store" appended to
            // "/u/../u/docs".
            const QString walkPath = Util::JoinPath(source, rest);
            if (!walkPaths.contains(walkPath))
                walkPaths << walkPath;
        }
        if (!walkPaths.isEmpty())
            leftOut << walkPaths;
    }
    return leftOut;
}
