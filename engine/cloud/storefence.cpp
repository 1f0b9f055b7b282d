/*
 * Decides which paths a deletion may reach. The factories fix a kind and a cleaned store folder.
 * Admit cleans the path as text and refuses anything not strictly below that folder. On a local
 * store it then has linkRefusal follow links through the path's parent and, for a folder, through
 * the path itself. ResolvedRefusal repeats the below test on paths a server has already resolved.
 * Every refusal is a translated sentence, and an empty text means the path passes.
 */
#include "storefence.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("StoreFence", text);
}

// Only one leading "/" is cut, so "/store/x" and "store/x" compare alike against a Remote folder
// kept without it.
QString withoutLeadingSlash(const QString &path)
{
    return path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
}

/** Whether path lies strictly below folder, both normalised. */
bool isStrictlyBelow(const QString &path, const QString &folder)
{
    // With folder "s/a", "s/a/x" passes. "s/ab" fails because the character after the prefix is
    // not "/". "s/a" and "s/a/" fail on length, so the folder itself is never below itself.
    return path.size() > folder.size() + 1 && path.startsWith(folder)
        && path.at(folder.size()) == QLatin1Char('/');
}

} // namespace

StoreFence::StoreFence(Kind kind, const QString &folder, const QString &reason)
    : m_kind(kind)
    , m_folder(folder)
    , m_reason(reason)
{
}

StoreFence StoreFence::Remote(const QString &storeFolder)
{
    const QString folder = withoutLeadingSlash(QDir::cleanPath(storeFolder));
    // Cleaning and cutting the slash turn "/x/../store/" into "store". A folder that comes out
    // empty, "." or starting with ".." would cover the whole root or lie above it, so the fence
    // closes instead.
    if (folder.isEmpty() || folder == QLatin1String(".") || folder.startsWith(QLatin1String("..")))
        return Closed(tr("no store folder"));
    return StoreFence(Kind::Remote, folder, QString());
}

StoreFence StoreFence::FileSystem(const QString &storeFolder)
{
    if (storeFolder.isEmpty() || !QDir::isAbsolutePath(storeFolder))
        return Closed(tr("no absolute store folder") + QLatin1Char(' ') + storeFolder);
    return StoreFence(Kind::FileSystem, QDir::cleanPath(storeFolder), QString());
}

StoreFence StoreFence::Closed(const QString &reason)
{
    return StoreFence(Kind::Closed, QString(), reason);
}

QString StoreFence::Admit(const QString &path, QString *why) const
{
    QString refusal;
    QString normalised;
    switch (m_kind) {
    case Kind::Open: return path;
    case Kind::Closed: refusal = m_reason; break;
    case Kind::Remote:
        normalised = QDir::cleanPath(path);
        refusal = lexicalRefusal(withoutLeadingSlash(normalised));
        break;
    case Kind::FileSystem:
        normalised = QDir::cleanPath(path);
        if (!QDir::isAbsolutePath(path))
            refusal = tr("not an absolute path");
        else
            refusal = lexicalRefusal(normalised);
        // Links are followed only for a path that already passed the text test.
        if (refusal.isEmpty())
            refusal = linkRefusal(normalised);
        break;
    }
    // An empty path is refused on every kind but Open, whatever the switch found.
    if (path.isEmpty())
        refusal = tr("empty path");
    if (refusal.isEmpty())
        return normalised;
    if (why)
        *why = refusal;
    return QString();
}

QString StoreFence::FolderAsIn(const QString &path) const
{
    // With folder "store", "/store/x" gives "/store" and "store/x" gives "store".
    return path.startsWith(QLatin1Char('/')) ? QLatin1Char('/') + m_folder : m_folder;
}

QString StoreFence::ResolvedRefusal(const QString &resolvedStore, const QString &resolved,
                                    bool isFolder) const
{
    const QString store = QDir::cleanPath(resolvedStore);
    const QString reached = QDir::cleanPath(resolved);
    if (isFolder && reached == store)
        return tr("the store folder itself");
    if (reached != store && !isStrictlyBelow(reached, store))
        return tr("a link on the way leads outside the store") + QLatin1Char(' ') + m_folder;
    return QString();
}

QString StoreFence::lexicalRefusal(const QString &normalised) const
{
    if (normalised == m_folder)
        return tr("the store folder itself");
    if (!isStrictlyBelow(normalised, m_folder))
        return tr("outside the store") + QLatin1Char(' ') + m_folder;
    return QString();
}

QString StoreFence::linkRefusal(const QString &normalised) const
{
    // canonicalFilePath resolves every link and is empty for a path that does not exist, so a
    // missing store or parent folder is refused.
    const QString store = QFileInfo(m_folder).canonicalFilePath();
    if (store.isEmpty())
        return tr("no store folder") + QLatin1Char(' ') + m_folder;
    const QString parent = QFileInfo(normalised).absolutePath();
    const QString realParent = QFileInfo(parent).canonicalFilePath();
    if (realParent.isEmpty())
        return tr("no such folder") + QLatin1Char(' ') + parent;
    const QString leadsOut
        = tr("a link on the way leads outside the store") + QLatin1Char(' ') + m_folder;
    if (realParent != store && !isStrictlyBelow(realParent, store))
        return leadsOut;
    // A folder is walked into: it must not be, or lead to, anything but a folder of the store.
    const QFileInfo target(normalised);
    // isDir follows a link, so a link naming the store itself or any folder outside it is refused,
    // not only a real folder.
    if (target.isDir() && !isStrictlyBelow(target.canonicalFilePath(), store))
        return leadsOut;
    return QString();
}
