// Paths of the engine's files, system folders, path forms, version names,
// addresses and INI values.

#include "util.h"

#include "engineconstants.h"

#include "systemglobal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStandardPaths>

#include <sys/stat.h>

namespace {

// Each engine file path is built by joining DATA_PATH and name with one slash, so name should not
// begin with a slash.
QString dataFile(const QString &name)
{
    return DATA_PATH + QLatin1Char('/') + name;
}

// CleanLocalPath hands its argument back unchanged, so this is the Qt writable location as is, and
// it is empty when Qt cannot determine that location.
QString writable(QStandardPaths::StandardLocation location)
{
    return Util::CleanLocalPath(QStandardPaths::writableLocation(location));
}

bool startsWithCaseless(const QString &text, const QString &prefix)
{
    return text.startsWith(prefix, Qt::CaseInsensitive);
}

} // namespace

QString Util::DataDir()
{
    return DATA_PATH;
}

QString Util::DebugDir()
{
    return dataFile(QStringLiteral("debug"));
}

QString Util::ConfigFilePath()
{
    return dataFile(CONFIG_FILE_NAME);
}

QString Util::LastLogPath()
{
    return dataFile(LASTLOG_FILE);
}

QString Util::LogDbPath()
{
    return dataFile(LOG_DB_NAME);
}

QString Util::IndexDbPath()
{
    return dataFile(INDEX_DB_NAME);
}

QString Util::SoftDbPath()
{
    return dataFile(SOFT_DB_FILE);
}

// Returns false for an empty name, when a parent cannot be made, or when mkdir fails and no folder
// exists afterwards.
bool Util::EnsurePrivateDir(const QString &folder)
{
    if (folder.isEmpty())
        return false;
    if (!QFileInfo(folder).isDir()) {
        // The folder itself is born owner-only; its parents are ordinary folders.
        const QString parent = QFileInfo(folder).absolutePath();
        if (!QDir().mkpath(parent))
            return false;
        // The folder is created with S_IRWXU from the start rather than being narrowed afterwards,
        // and the umask can only remove bits. A failed mkdir is forgiven when the folder exists
        // after all, for example when it was created concurrently.
        if (::mkdir(QFile::encodeName(folder).constData(), S_IRWXU) != 0
            && !QFileInfo(folder).isDir())
            return false;
    }
    // This also runs on a folder that already existed, so wider rights on it are narrowed to the
    // owner. Its result is the method's result.
    return QFile::setPermissions(folder,
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                     | QFileDevice::ExeOwner | QFileDevice::ReadUser
                                     | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

bool Util::EnsureDataDir()
{
    return EnsurePrivateDir(DataDir());
}

QString Util::AppDataDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString Util::TempDir()
{
    return writable(QStandardPaths::TempLocation);
}

QString Util::HomeDir()
{
    return writable(QStandardPaths::HomeLocation);
}

QString Util::DocumentsDir()
{
    return writable(QStandardPaths::DocumentsLocation);
}

QString Util::PicturesDir()
{
    return writable(QStandardPaths::PicturesLocation);
}

QString Util::MoviesDir()
{
    return writable(QStandardPaths::MoviesLocation);
}

// Localized favourites folders are tried in this order, and the first one that exists as a
// directory wins. With only home + "/Favoriten" present, that one is returned. When none exists,
// home + "/Favoritos" is returned without being created.
QString Util::FavoritesDir()
{
    const QString home = HomeDir();
    for (const char *name : {"/Favorites", "/Favoris", "/Favoritos", "/Favoriten"}) {
        const QString candidate = home + QLatin1String(name);
        if (QFileInfo(candidate).isDir())
            return candidate;
    }
    return home + QStringLiteral("/Favoritos");
}

QString Util::ProgramFilesDir()
{
    // The result is empty when the ProgramFiles variable is not set.
    return QProcessEnvironment::systemEnvironment().value(QStringLiteral("ProgramFiles"));
}

QString Util::AppDirPath()
{
    QString path = QCoreApplication::applicationDirPath();
    // Exactly one trailing slash is dropped so that callers can append "/name": "/opt/app/"
    // becomes "/opt/app".
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString Util::CpuIdTempPath()
{
    // The result of EnsureDataDir is ignored, so the path is returned even when the folder could
    // not be made.
    EnsureDataDir();
    return dataFile(CPU_ID_FILE);
}

QString Util::SecureTempPath()
{
    EnsureDataDir();
    return dataFile(SECURE_FILE);
}

QString Util::CaseProbeTempPath()
{
    // The file sits in the temp folder, not the data folder, and no folder is created for it.
    return TempDir() + QLatin1Char('/') + CASE_PROBE_FILE;
}

// Returns its argument unchanged, as do ToEscapedNativePath, ToLongPath and CleanLocalPath below.
QString Util::ToNativePath(const QString &path)
{
    return path;
}

QString Util::ToEscapedNativePath(const QString &path)
{
    return path;
}

QString Util::ToLongPath(const QString &path)
{
    return path;
}

QString Util::CleanLocalPath(const QString &path)
{
    return path;
}

// The second argument is ignored. A slash is added unless the path is empty or already starts with
// one: "docs/a.txt" becomes "/docs/a.txt".
QString Util::RemoteToLocalPath(const QString &path, const QString &)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return path;
    return QLatin1Char('/') + path;
}

// The whole path is lowercased when lowerAll is set, then one leading slash is removed:
// "/Docs/A.txt" with true gives "docs/a.txt".
QString Util::LocalToRemotePath(const QString &path, bool lowerAll)
{
    QString remote = lowerAll ? path.toLower() : path;
    if (remote.startsWith(QLatin1Char('/')))
        remote.remove(0, 1);
    return remote;
}

// A slash goes between a and b only when both are non-empty and neither supplies one. c is joined
// to that result by recursion, so ("a", "b", "c") gives "a/b/c" and ("a/", "b") gives "a/b".
QString Util::JoinPath(const QString &a, const QString &b, const QString &c)
{
    QString joined = a;
    if (!a.isEmpty() && !a.endsWith(QLatin1Char('/')) && !b.isEmpty()
        && !b.startsWith(QLatin1Char('/')))
        joined += QLatin1Char('/');
    joined += b;
    return c.isEmpty() ? joined : JoinPath(joined, c);
}

// The stamp is local modification time as 14 zero-padded digits: year, month, day, hour, minute,
// second. It is empty for an empty name, a missing file or an invalid time.
QString Util::FileTimeStamp(const QString &localFile)
{
    const QFileInfo info(localFile);
    if (localFile.isEmpty() || !info.exists())
        return QString();
    const QDateTime modified = info.lastModified();
    return modified.isValid() ? modified.toString(QStringLiteral("yyyyMMddhhmmss")) : QString();
}

QString Util::VersionStampPrefix(const QString &localFile)
{
    // For a missing file the stamp is empty, so the result is just VERSION_PREFIX followed by "-".
    return VERSION_PREFIX + FileTimeStamp(localFile) + QLatin1Char('-');
}

QString Util::VersionFileName(const QString &localFile, bool zipped)
{
    QString name = VersionStampPrefix(localFile) + QFileInfo(localFile).fileName();
    if (zipped)
        name += ZIP_EXT;
    return name;
}

// Local "/Data/Report.doc" with root "backup" traces as follows. path() gives "/Data",
// LocalToRemotePath gives "data", and the first join gives "backup/data". The result is
// "backup/data/" + VERSION_PREFIX + stamp + "-Report.doc" + ZIP_EXT, where only the folder is
// lowercased.
QString Util::RemoteVersionPath(const QString &localFile, const QString &remoteRoot)
{
    QString folder = LocalToRemotePath(QFileInfo(localFile).path(), true);
    if (!remoteRoot.isEmpty())
        folder = JoinPath(remoteRoot, folder);
    return JoinPath(folder, VersionFileName(localFile, true));
}

QString Util::WithHttpScheme(const QString &address)
{
    if (startsWithCaseless(address, QStringLiteral("http://"))
        || startsWithCaseless(address, QStringLiteral("https://")))
        return address;
    return QStringLiteral("http://") + address;
}

QString Util::WithHttpsScheme(const QString &address)
{
    if (startsWithCaseless(address, QStringLiteral("https://")))
        return address;
    if (startsWithCaseless(address, QStringLiteral("http://")))
        return QStringLiteral("https://") + address.mid(7);
    return QStringLiteral("https://") + address;
}

bool Util::WriteIniValue(const QString &iniPath, const QString &key, const QString &value)
{
    if (iniPath.isEmpty() || key.isEmpty())
        return false;
    QSettings settings(iniPath, QSettings::IniFormat);
    // Keys are stored under the "config" group, so "port" lands at config/port, which is where
    // ReadIniValue looks for it.
    settings.beginGroup(QStringLiteral("config"));
    settings.setValue(key, value);
    settings.endGroup();
    settings.sync();
    // The status is read after sync so that a failed write to disk is reported.
    return settings.status() == QSettings::NoError;
}

bool Util::ReadIniValue(const QString &iniPath, const QString &key, QString &value)
{
    // value is cleared first so that an early false leaves it empty.
    value.clear();
    if (iniPath.isEmpty() || key.isEmpty())
        return false;
    const QSettings settings(iniPath, QSettings::IniFormat);
    value = settings.value(QStringLiteral("config/") + key).toString();
    // This returns true whenever both arguments are non-empty, even if the file or key does not
    // exist; value is then empty.
    return true;
}
