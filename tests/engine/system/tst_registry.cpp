/*
 * Tests SystemInfo's registry emulation on Linux. Values live in per-root ini files under a store
 * folder in the config home. Values of the Run key and the AUTOSTART pseudo-root live instead in
 * desktop entries under the autostart folder. The file also covers start at log-on, the refusal of
 * automatic log-on and the desktop and menu launchers. init gives each test function, and each
 * data row, a fresh temporary home through the XDG and HOME variables. cleanup clears the globals
 * a test may have set.
 */
#include "engine/common/configxml.h"
#include "engine/common/systemglobal.h"
#include "engine/common/util.h"
#include "engine/system/systeminfo.h"
#include "platform/os/autostartentry.h"

#include "../common/fakelogwriter.h"
#include "configguard.h"
#include "testrunner.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Values written under this key become log-in entries in the autostart folder rather than store
// entries.
const QString RunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

QString configHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString storeFolder()
{
    // The store's root folder; each root gets its own .ini file inside it.
    return configHome() + "/VuzezEzud/registry";
}

QString autostartFile(const QString &baseName)
{
    return configHome() + "/autostart/" + baseName + ".desktop";
}

int modeOf(const QString &path)
{
    struct stat status
    {
    };
    // The mask keeps permission bits only, so a private folder compares as 0700. The function
    // returns -1 when stat fails.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777)
                                                                     : -1;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Registry values in the store and in the log-in entries, start at log-on,
// automatic log-on and the launchers, in a private configuration folder.
class RegistryTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void valueRoundTrips_data();
    void valueRoundTrips();
    void storeIsPrivate();
    void unwritableStoreWritesNothing();
    void autostartWritesTheEngineEntry();
    void runValuesAreLogInEntries();
    void autoLogonIsNotAvailable();
    void launchersKeepExistingFiles();

private:
    std::unique_ptr<QTemporaryDir> m_home;
};

void RegistryTest::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    // QtTest calls init before every data row as well, so each row starts from an empty store and
    // an empty autostart folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home->filePath("config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home->filePath("data")));
    qputenv("HOME", QFile::encodeName(m_home->filePath("home")));
}

void RegistryTest::cleanup()
{
    // Points the log pointer away from the FakeLogWriter, which is gone once its test returns.
    SOFT_LOG_TOOL = nullptr;
    // Clears the path that autostartWritesTheEngineEntry sets, so later tests see the default
    // again.
    Util::m_executablePath.clear();
    m_home.reset();
}

void RegistryTest::valueRoundTrips_data()
{
    QTest::addColumn<QString>("rootWord");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("readKey");
    QTest::addColumn<QString>("readName");

    // Root words are accepted in several forms, and keys and names are matched case-insensitively
    // when read.
    QTest::newRow("users, lower case") << "users"
                                       << "Software\\Parvox"
                                       << "Path"
                                       << "HKEY_USERS\\SOFTWARE\\parvox"
                                       << "PATH";
    QTest::newRow("short machine name") << "HKLM"
                                        << "Software\\Parvox"
                                        << "Path"
                                        << "HKEY_LOCAL_MACHINE\\Software\\Parvox"
                                        << "Path";
    QTest::newRow("user") << "USER"
                          << "Software\\Parvox\\Deep\\Key"
                          << "x"
                          << "HKEY_CURRENT_USER\\software\\parvox\\deep\\key"
                          << "X";
    // A bare "logon" key is read back with no root, as a different-case "lOgOn".
    QTest::newRow("logon, any case") << "MACHINE"
                                     << "LoGoN"
                                     << "DefaultUserName"
                                     << "lOgOn"
                                     << "defaultusername";
    QTest::newRow("classes") << "root"
                             << "txtfile"
                             << ""
                             << "HKEY_CLASSES_ROOT\\TXTFILE"
                             << "";
    QTest::newRow("config") << "Config"
                            << "System"
                            << "a/b"
                            << "HKEY_CURRENT_CONFIG\\system"
                            << "A/B";
}

void RegistryTest::valueRoundTrips()
{
    QFETCH(QString, rootWord);
    QFETCH(QString, key);
    QFETCH(QString, name);
    QFETCH(QString, readKey);
    QFETCH(QString, readName);

    // The data mixes backslashes, quotes, non-ASCII text, separators, a tab, a %PATH% reference
    // and a trailing space; all must come back unchanged, with nothing expanded or trimmed.
    const QString data = QString::fromUtf8("C:\\Dir = \"été\"; a,b @x\t%PATH% ");
    // The value must be absent before the write, which relies on init's fresh folder.
    QCOMPARE(SystemInfo::GetRegistryValue(readKey, readName), QString());
    SystemInfo::SetRegistryValue(rootWord, key, name, data);
    QCOMPARE(SystemInfo::GetRegistryValue(readKey, readName), data);
    // An unknown root reads as empty.
    QCOMPARE(SystemInfo::GetRegistryValue("HKEY_NOWHERE\\" + key, name), QString());
}

void RegistryTest::storeIsPrivate()
{
    // "LOGON" is written under the chosen root but read under the machine root.
    SystemInfo::SetRegistryValue("USER", "logon", "DefaultUserName", "bob");
    QCOMPARE(SystemInfo::GetRegistryValue("LOGON", "DefaultUserName"), QString());
    // Under the chosen root, "logon" is stored under its full key path, and the value is found
    // there.
    QCOMPARE(SystemInfo::GetRegistryValue(
                 "HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon",
                 "DefaultUserName"),
             QString("bob"));

    // The store folder must be owner-only (0700) and each root file owner read-write (0600).
    QCOMPARE(modeOf(storeFolder()), 0700);
    QCOMPARE(modeOf(storeFolder() + "/HKEY_CURRENT_USER.ini"), 0600);
}

void RegistryTest::unwritableStoreWritesNothing()
{
    // A file where the store's folder belongs: nothing can be saved (root included).
    QVERIFY(writeAll(storeFolder(), "in the way"));
    SystemInfo::SetRegistryValue("MACHINE", "Software\\Parvox", "x", "1");
    QCOMPARE(SystemInfo::GetRegistryValue("HKEY_LOCAL_MACHINE\\Software\\Parvox", "x"), QString());
    QCOMPARE(readAll(storeFolder()), QByteArray("in the way"));

    // A root's file that cannot be saved (a folder stands there): no value, not even in
    // what later reads of this process see.
    QVERIFY(QFile::remove(storeFolder()));
    QVERIFY(QDir().mkpath(storeFolder() + "/HKEY_LOCAL_MACHINE.ini"));
    SystemInfo::SetRegistryValue("MACHINE", "Software\\Parvox", "x", "2");
    // A write that could not be saved must not be cached either.
    QCOMPARE(SystemInfo::GetRegistryValue("HKEY_LOCAL_MACHINE\\Software\\Parvox", "x"), QString());
    QVERIFY(QFileInfo(storeFolder() + "/HKEY_LOCAL_MACHINE.ini").isDir());
}

void RegistryTest::autostartWritesTheEngineEntry()
{
    const QString client = autostartFile("parvox-desktop");
    const QByteArray clientText = "[Desktop Entry]\nType=Application\nExec=/opt/p -auto\n";
    // A client entry that already exists must survive every call below.
    QVERIFY(writeAll(client, clientText));
    // The folder name holds a space, a double quote, $HOME and a backtick, to test the quoting of
    // the Exec line.
    const QString folder = m_home->filePath("a b\"$HOME`x");
    Util::m_executablePath = folder + "/korbu";

    QVERIFY(!SystemInfo::IsAutostartSet());
    // The extra argument is not used; the entry always runs with -auto.
    SystemInfo::SetAutostart(true, "--ignored");
    const QString entry = autostartFile("korbuStartUp");
    QVERIFY(SystemInfo::IsAutostartSet());
    // The one engine entry, the text of its installation writer.
    QCOMPARE(readAll(entry), Util::m_desktopEntryText(true).toUtf8());
    // Only korbuStartUp.desktop is added next to the client's file.
    QCOMPARE(QDir(configHome() + "/autostart").entryList(QDir::Files, QDir::Name),
             QStringList({"korbuStartUp.desktop", "parvox-desktop.desktop"}));
    // The AUTOSTART pseudo-root reads the Exec line of the engine's entry, and the name is matched
    // regardless of case.
    const QString exec = SystemInfo::GetRegistryValue("AUTOSTART", "KORBU BACKUP");
    QVERIFY(exec.endsWith(" -auto"));
    QVERIFY(!exec.contains("--ignored"));
    // Parsing the line from its first double quote on must give back the executable path exactly,
    // despite the special characters.
    QCOMPARE(AutostartEntry::execProgram(exec.mid(exec.indexOf('"'))), Util::m_executablePath);
    // The validator is run only where it is installed.
    if (!QStandardPaths::findExecutable("desktop-file-validate").isEmpty())
        QCOMPARE(QProcess::execute("desktop-file-validate", {entry}), 0);

    QVERIFY(writeAll(entry, readAll(entry) + "\nHidden=true\n"));
    // An entry marked Hidden=true does not count as set, and enabling again must make it count.
    QVERIFY(!SystemInfo::IsAutostartSet());
    SystemInfo::SetAutostart(true, QString());
    QVERIFY(SystemInfo::IsAutostartSet());

    // Disabling removes only the engine's own entry.
    SystemInfo::SetAutostart(false, QString());
    QVERIFY(!QFile::exists(entry));
    QVERIFY(!SystemInfo::IsAutostartSet());
    QCOMPARE(readAll(client), clientText);
}

void RegistryTest::runValuesAreLogInEntries()
{
    // The Exec text holds a space, embedded quotes and a backslash, and it must round-trip
    // exactly.
    const QString exec = "/opt/my tool/run \"a b\" --x=\\y";
    SystemInfo::SetRegistryValue("USER", RunKey, "Other", exec);
    QCOMPARE(SystemInfo::GetRegistryValue("AUTOSTART", "Other"), exec);
    QVERIFY(QFile::exists(autostartFile("Other")));
    // The engine's own value is its log-in entry, not a second one.
    SystemInfo::SetRegistryValue("user", RunKey.toUpper(), "Korbu Backup", "/opt/k -auto");
    // The key match ignores case, and the engine's value name maps to korbuStartUp, not to a file
    // named after the value.
    QCOMPARE(SystemInfo::GetRegistryValue("autostart", "Korbu Backup"), QString("/opt/k -auto"));
    QVERIFY(QFile::exists(autostartFile("korbuStartUp")));
    QVERIFY(!QFile::exists(autostartFile("Korbu Backup")));

    // Names that are no plain file names are refused.
    for (const QString &name : QStringList{"../evil", ".hidden", "a/b", ""}) {
        // Names with a path separator, a leading dot or no text must be refused, and nothing must
        // be read back for them.
        SystemInfo::SetRegistryValue("USER", RunKey, name, "/bin/x");
        QCOMPARE(SystemInfo::GetRegistryValue("AUTOSTART", name), QString());
    }
    // Hidden files are listed too, so a ".hidden" entry would show up here.
    QCOMPARE(QDir(configHome() + "/autostart").entryList(QDir::Files | QDir::Hidden, QDir::Name),
             QStringList({"Other.desktop", "korbuStartUp.desktop"}));
    // No file may appear outside the autostart folder, for example through "../evil".
    QVERIFY(!QFile::exists(configHome() + "/evil.desktop"));
    // Run values never touch the registry store.
    QVERIFY(!QDir(storeFolder()).exists());
}

void RegistryTest::autoLogonIsNotAvailable()
{
    ConfigGuard guard;
    GetConfig()->loginuser = "DOM\\bob";
    GetConfig()->loginpass = "s3cret-logon";
    FakeLogWriter log;
    // Log rows land in the local writer; cleanup resets the pointer after it is destroyed.
    SOFT_LOG_TOOL = &log;

    QVERIFY(!SystemInfo::SetAutoLogon(true));
    QCOMPARE(log.rows.size(), 1);
    // The refusal is expected to write exactly one log row with this text.
    QCOMPARE(log.rows.first().description, QString("SetAutoLogon : not available (Linux)"));
    // Every file under the temporary home is searched, hidden ones included, to make sure neither
    // the password nor a DefaultPassword value was written anywhere.
    QDirIterator files(m_home->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QByteArray text = readAll(files.next());
        QVERIFY2(!text.contains("DefaultPassword") && !text.contains("s3cret-logon"),
                 qPrintable(files.filePath()));
    }
}

void RegistryTest::launchersKeepExistingFiles()
{
    const QString desktop = m_home->filePath("home/Desktop");
    // The Desktop folder is created first, before the shortcut call writes into it.
    QVERIFY(QDir().mkpath(desktop));
    SystemInfo::CreateDesktopShortcut();
    SystemInfo::CreateProgramsShortcut();
    const QString onDesktop = desktop + "/Korbu Backup.desktop";
    const QString inMenu = m_home->filePath("data/applications/korbu/Korbu Backup.desktop");
    // The launchers use the entry text without the log-on flag; the autostart entry uses the text
    // with it.
    QCOMPARE(readAll(onDesktop), Util::m_desktopEntryText(false).toUtf8());
    QCOMPARE(readAll(inMenu), Util::m_desktopEntryText(false).toUtf8());
    // The desktop launcher must also be marked executable.
    QVERIFY(QFileInfo(onDesktop).isExecutable());

    QVERIFY(writeAll(onDesktop, "mine"));
    QVERIFY(writeAll(inMenu, "mine too"));
    SystemInfo::CreateDesktopShortcut();
    SystemInfo::CreateProgramsShortcut();
    // Existing launcher files are left as they are, not overwritten.
    QCOMPARE(readAll(onDesktop), QByteArray("mine"));
    QCOMPARE(readAll(inMenu), QByteArray("mine too"));
}

PARVOX_TEST_CLASS(RegistryTest)
#include "tst_registry.moc"
