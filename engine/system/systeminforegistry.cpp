// SystemInfo: registry values, start at log-on, the account check and launchers.

#include "systeminfo.h"

#include "engine/common/configxml.h"
#include "engine/common/systemglobal.h"
#include "engine/common/util.h"
#include "engine/system/systemcommand.h"
#include "platform/os/autostartentry.h"
#include "platform/os/pamlogin.h"
#include "platform/os/registrystore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

namespace {

// The root names that open a full registry path; GetRegistryValue takes the text before the first
// backslash as the root and the rest as the key.
const QString MachineRoot = QStringLiteral("HKEY_LOCAL_MACHINE");
const QString UserRoot = QStringLiteral("HKEY_CURRENT_USER");
const QString LogonKey
    = QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon");
const QString RunKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");

// Values outside the current-user Run key go to a RegistryStore under the generic config folder's
// DATA_DIR_NAME/registry; a new store object is built on each call.
RegistryStore store()
{
    return RegistryStore(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                         + QLatin1Char('/') + DATA_DIR_NAME + QStringLiteral("/registry"));
}

QString rootOf(const QString &word)
{
    static const QHash<QString, QString> roots = {
        {QStringLiteral("ROOT"), QStringLiteral("HKEY_CLASSES_ROOT")},
        {QStringLiteral("USER"), UserRoot},
        {QStringLiteral("MACHINE"), MachineRoot},
        {QStringLiteral("USERS"), QStringLiteral("HKEY_USERS")},
        {QStringLiteral("CONFIG"), QStringLiteral("HKEY_CURRENT_CONFIG")},
    };
    // The match upper-cases the word, so "user" and "User" both give HKEY_CURRENT_USER; an unknown
    // or empty word falls back to the machine root.
    return roots.value(word.toUpper(), MachineRoot);
}

QString engineEntryName()
{
    return APP_PROGRAM_NAME + QStringLiteral("StartUp");
}

bool isRunKey(const QString &root, const QString &key)
{
    // Trailing backslashes are dropped, so "...\\Run\\" still matches; only the current-user Run
    // key is turned into autostart entries, and a machine Run key goes to the store.
    QString path = key;
    while (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    return root.compare(UserRoot, Qt::CaseInsensitive) == 0
        && path.compare(RunKey, Qt::CaseInsensitive) == 0;
}

/** The log-in entry a Run value stands for; false for a name that is no file name. */
bool runEntry(const QString &name, QString &baseName)
{
    // The product's own Run value maps to the engine's entry, so SetAutostart and IsAutostartSet
    // reach the same entry through different names.
    if (name.compare(PRODUCT_FULL_NAME, Qt::CaseInsensitive) == 0) {
        baseName = engineEntryName();
        return true;
    }
    // The name becomes the entry's base name, so one holding '/' or starting with '.' is refused,
    // e.g. "../x".
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return false;
    baseName = name;
    return true;
}

/** Writes the launcher unless a file of that name is there; the folder must exist. */
void writeLauncher(const QString &folder)
{
    QFile file(folder + QLatin1Char('/') + PRODUCT_FULL_NAME + QStringLiteral(".desktop"));
    // NewOnly makes the open fail when the file exists, so an existing launcher is never
    // overwritten.
    if (!QFileInfo(folder).isDir() || !file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return;
    const QByteArray text = Util::m_desktopEntryText(false).toUtf8();
    // The owner's execute bit is added only when every byte was written.
    if (file.write(text) == text.size())
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

} // namespace

QString SystemInfo::GetRegistryValue(const QString &key, const QString &name)
{
    QString path = key;
    // "LOGON" and "AUTOSTART" are aliases in any case; any other key must carry its root, e.g.
    // "HKEY_CURRENT_USER\\Software\\X" gives root HKEY_CURRENT_USER and key "Software\\X".
    if (key.toUpper() == QLatin1String("LOGON"))
        path = MachineRoot + QLatin1Char('\\') + LogonKey;
    else if (key.toUpper() == QLatin1String("AUTOSTART"))
        path = UserRoot + QLatin1Char('\\') + RunKey;
    const QString root = path.section(QLatin1Char('\\'), 0, 0);
    const QString subKey = path.section(QLatin1Char('\\'), 1);
    if (isRunKey(root, subKey)) {
        QString baseName;
        // A Run value is read as the Exec line of its autostart entry; a refused name gives an
        // empty text.
        return runEntry(name, baseName) ? AutostartEntry(baseName).execLine() : QString();
    }
    return store().read(root, subKey, name);
}

void SystemInfo::SetRegistryValue(const QString &root, const QString &key, const QString &name,
                                  const QString &data)
{
    // Here the root comes as a separate word through rootOf, and the LOGON alias replaces only the
    // key.
    const QString rootName = rootOf(root);
    const QString subKey = key.toUpper() == QLatin1String("LOGON") ? LogonKey : key;
    if (isRunKey(rootName, subKey)) {
        QString baseName;
        // A refused name is dropped without a write, and nothing under the Run key goes to the
        // store.
        if (runEntry(name, baseName))
            AutostartEntry(baseName).writeExecLine(name, data);
        return;
    }
    store().write(rootName, subKey, name, data);
}

// The second parameter is not used; enabling writes the desktop entry text built with true, the
// launchers use false.
void SystemInfo::SetAutostart(bool enable, const QString &)
{
    const AutostartEntry entry(engineEntryName());
    if (enable)
        entry.writeText(Util::m_desktopEntryText(true).toUtf8());
    else
        entry.remove();
}

bool SystemInfo::IsAutostartSet()
{
    // The product name maps to the entry SetAutostart writes; a non-empty Exec line counts as set.
    return !GetRegistryValue(QStringLiteral("autostart"), PRODUCT_FULL_NAME).isEmpty();
}

bool SystemInfo::SetAutoLogon(bool)
{
    SystemCommand::notAvailable(QStringLiteral("SetAutoLogon"), QStringLiteral("Linux"));
    return false;
}

void SystemInfo::m_splitLoginUser(const QString &loginUser, QString &user, QString &domain)
{
    // "DOMAIN\\ann" gives domain "DOMAIN" and user "ann"; "ann" clears the domain; with more parts
    // only the first two count, so "a\\b\\c" gives user "b".
    const QStringList parts = loginUser.split(QLatin1Char('\\'));
    if (parts.size() < 2) {
        user = loginUser;
        domain.clear();
    } else {
        domain = parts.at(0);
        user = parts.at(1);
    }
}

bool SystemInfo::CheckWindowsLogin()
{
    const ConfigXML *config = GetConfig();
    if (!config)
        return false;
    QString user;
    QString domain;
    m_splitLoginUser(config->loginuser, user, domain);
    // An empty login user fails before PAM is asked.
    if (user.isEmpty())
        return false;
    // The PAM service comes from PARVOX_PAM_SERVICE and falls back to "login".
    QString service = qEnvironmentVariable("PARVOX_PAM_SERVICE");
    if (service.isEmpty())
        service = QStringLiteral("login");
    return PamLogin::check(service, user, config->loginpass);
}

void SystemInfo::CreateDesktopShortcut()
{
    writeLauncher(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
}

void SystemInfo::CreateProgramsShortcut()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/applications/") + APP_BASE_NAME;
    // writeLauncher writes only into an existing folder, so the applications subfolder is created
    // first.
    if (QDir().mkpath(folder))
        writeLauncher(folder);
}
