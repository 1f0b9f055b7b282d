/*
 * Runs the scratch folder's checks and the one way a file leaves it. The constructor has
 * QTemporaryDir make a hidden, uniquely named folder inside the destination. Place renames one
 * checked plain file out of it, and the static checks guard the names and folders a restore writes
 * to.
 */
#include "restorescratch.h"

#include "connection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

RestoreScratch::RestoreScratch(const QString &destinationFolder)
    : m_dir(destinationFolder + QStringLiteral("/.korbu-restore-XXXXXX"))
{
}

RestoreScratch::~RestoreScratch() = default;

bool RestoreScratch::Place(const QString &name, const QString &target) const
{
    if (!IsSafePlainName(name))
        return false;
    const QString source = filePath(name);
    const QFileInfo info(source);
    // isFile follows links, so the symlink test is what refuses a link; renaming it would put the
    // link itself on target.
    if (!info.isFile() || info.isSymLink())
        return false;
    return std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData())
        == 0;
}

bool RestoreScratch::IsSafePlainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/'));
}

bool RestoreScratch::IsSafeRecordedPath(const QString &path)
{
    return Connection::IsSafeRemotePath(path);
}

bool RestoreScratch::MakeFolderBelow(const QString &folder, const QString &limit)
{
    if (limit.isEmpty())
        return QDir().mkpath(folder);
    if (!QDir().mkpath(limit))
        return false;
    const QString limitReal = QFileInfo(limit).canonicalFilePath();
    const auto below = [&limitReal](const QString &path) {
        const QString real = QFileInfo(path).canonicalFilePath();
        return !real.isEmpty()
            && (real == limitReal || real.startsWith(limitReal + QLatin1Char('/')));
    };
    // Trailing parts are trimmed until one exists. For example, limit/a/b/c with only limit/a
    // present stops at limit/a, which is resolved before mkpath can follow a link.
    QString existing = QDir::cleanPath(folder);
    while (!QFileInfo::exists(existing) && existing.contains(QLatin1Char('/')))
        existing = existing.left(existing.lastIndexOf(QLatin1Char('/')));
    if (!below(existing))
        return false;
    return QDir().mkpath(folder) && below(folder);
}
