// Where other applications keep their data, on the Linux home and the per-user
// INI folders.

#include "util.h"

#include "systemglobal.h"
#include "systemqueries.h"

#include <QFileInfo>
#include <QSettings>

// Stays null until it is set; the helpers below check it and fall back to empty strings.
const SystemQueries *SYSTEM_QUERIES = nullptr;

namespace {

bool isFolder(const QString &path)
{
    return QFileInfo(path).isDir();
}

// The folder of the per-user INI settings of an organisation.
QString iniFolder(const QString &organisation)
{
    // For IniFormat in UserScope the file name is <organisation>/application.ini under the user's
    // config folder, so absolutePath gives the organisation's folder; no file is written just by
    // building the object.
    const QSettings settings(QSettings::IniFormat, QSettings::UserScope, organisation,
                             QStringLiteral("application"));
    return QFileInfo(settings.fileName()).absolutePath();
}

QString registryValue(const QString &key, const QString &name)
{
    // Without a query object every registry lookup returns an empty string.
    return SYSTEM_QUERIES ? SYSTEM_QUERIES->GetRegistryValue(key, name) : QString();
}

} // namespace

QStringList Util::HyperVDiskFiles(bool fullPath)
{
    const QString documents
        = CleanLocalPath(SYSTEM_QUERIES ? SYSTEM_QUERIES->GetCommonDocumentsPath() : QString());
    // An empty value must not turn into "/Hyper-V/..." at the root.
    if (documents.isEmpty())
        return QStringList();
    // files true keeps the entries that are not folders.
    return ListEntries(documents + QStringLiteral("/Hyper-V/Virtual hard disks"), fullPath, true);
}

QStringList Util::VirtualMachineFolders(bool fullPath)
{
    // Only folders are listed here, and the same holds for the folder under the home directory
    // below.
    return ListEntries(DocumentsDir() + QStringLiteral("/Virtual Machines"), fullPath, false);
}

QStringList Util::VirtualBoxFolders(bool fullPath)
{
    return ListEntries(HomeDir() + QStringLiteral("/VirtualBox VMs"), fullPath, false);
}

QStringList Util::SqlServerSources()
{
    return {QStringLiteral("SQL SERVER")};
}

QString Util::FirefoxDir()
{
    // The path is built without checking that the folder exists.
    return iniFolder(QStringLiteral("Mozilla")) + QStringLiteral("/Firefox");
}

QStringList Util::FirefoxBookmarks()
{
    const QString firefox = FirefoxDir();
    QStringList found;
    // The backup folder is listed first when it is a folder, then each of the two files that
    // exists as a regular file.
    if (isFolder(firefox + QStringLiteral("/bookmarkbackups")))
        found << firefox + QStringLiteral("/bookmarkbackups");
    for (const char *name : {"/bookmarks.html", "/places.sqlite"}) {
        const QString path = firefox + QLatin1String(name);
        if (QFileInfo(path).isFile())
            found << path;
    }
    return found;
}

QString Util::ChromeBookmarksFile()
{
    const QString home = HomeDir();
    // Two layouts times four profile names are tried in this order, and the first existing
    // Bookmarks file wins; none gives an empty string.
    for (const char *layout : {"/AppData/Local/Google/Chrome/User Data/",
                               "/Local Settings/Application Data/Google/Chrome/User Data/"}) {
        for (const char *profile : {"Default", "Profile 1", "Profile 2", "Profile 3"}) {
            const QString path = home + QLatin1String(layout) + QLatin1String(profile)
                + QStringLiteral("/Bookmarks");
            if (QFileInfo(path).isFile())
                return path;
        }
    }
    return QString();
}

QString Util::OutlookExpressDir()
{
    const QString identity = registryValue(QStringLiteral("HKEY_CURRENT_USER\\Identities"),
                                           QStringLiteral("Default User ID"));
    // An empty identity, including the case with no query object, returns empty before any path is
    // built.
    if (identity.isEmpty())
        return QString();
    const QString path = HomeDir() + QStringLiteral("/Local Settings/Application Data/Identities/")
        + identity + QStringLiteral("/Microsoft/Outlook Express");
    return isFolder(path) ? path : QString();
}

QString Util::OutlookDir()
{
    const QString documents = DocumentsDir();
    // The first of the three candidates that is an existing folder is returned, checked in this
    // order.
    for (const QString &path : {documents + QStringLiteral("/Files Outlook"),
                                documents + QStringLiteral("/Fichiers Outlook"),
                                iniFolder(QStringLiteral("Microsoft"))}) {
        if (isFolder(path))
            return path;
    }
    return QString();
}

QStringList Util::OutlookDataFiles()
{
    const QString documents = DocumentsDir();
    QString roaming = iniFolder(QStringLiteral("Microsoft")) + QLatin1Char('/');
    // The check is case-sensitive; roaming already ends in "/", so the name is added as the last
    // path part.
    if (!roaming.contains(QLatin1String("Outlook")))
        roaming += QStringLiteral("Outlook");
    const QString pattern = QStringLiteral("*.pst");
    // The three lists are concatenated in this order; a missing folder adds nothing.
    return ListMatching(documents + QStringLiteral("/Files Outlook"), pattern, true)
        + ListMatching(documents + QStringLiteral("/Fichiers Outlook"), pattern, true)
        + ListMatching(roaming, pattern, true);
}

QString Util::ThunderbirdDir()
{
    return iniFolder(QStringLiteral("Thunderbird"));
}

QString Util::ThunderbirdMailDir(const QString &profile)
{
    const QString thunderbird = ThunderbirdDir();
    const QString profiles = thunderbird + QStringLiteral("/profiles.ini");
    if (!isFolder(thunderbird) || !QFileInfo(profiles).isFile())
        return QString();
    const QSettings ini(profiles, QSettings::IniFormat);
    // The group name is "Profile" followed by profile, so "0" reads the key "Profile0/Path"; a
    // missing key gives an empty string.
    const QString relative
        = ini.value(QStringLiteral("Profile") + profile + QStringLiteral("/Path")).toString();
    if (relative.isEmpty())
        return QString();
    // The Path value is appended as it stands, with no separator added.
    const QString mail = thunderbird + relative + QStringLiteral("/Mail");
    // The mail folder is returned only when it exists.
    return isFolder(mail) ? mail : QString();
}

QString Util::ProductRoamingDir()
{
    return iniFolder(DATA_DIR_NAME);
}
