/*
 * Tests the installation helpers in Util: running a command as root either directly or through
 * sudo, checking and setting up the rootExec helper, writing desktop entries and an init script,
 * and moving the entries into the menu and autostart folders. Each case gets a fresh temporary
 * folder from init, which holds a program folder and a menu folder; init points Util's executable
 * path and menu folder at them and installs the system queries. cleanup undoes every global
 * change: PATH, the query and message-box hosts, Util's paths and the user's autostart folder.
 * useFakeSudo puts a recording sudo first on PATH and installs queries that report no elevation,
 * so RunAsRoot has to go through sudo. The whole class is skipped unless it runs as root.
 */
#include "engine/common/messageboxhost.h"
#include "engine/common/systemqueries.h"
#include "engine/common/util.h"
#include "engine/system/systeminfo.h"

#include "modalboxcloser.h"
#include "testfiles.h"
#include "testrunner.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <unistd.h>

using testfiles::readFile;
using testfiles::runProgram;
using testfiles::writeFile;

namespace {

// Queries that report the process as not elevated and return empty strings for the remaining
// lookups. With these installed, RunAsRoot and MakeRootExecSetuid take their non-elevated branch
// even though the test itself runs as root.
class NotElevated : public SystemQueries
{
public:
    bool IsElevated() const override { return false; }
    QString GetCommonDocumentsPath() const override { return QString(); }
    QString GetRegistryValue(const QString &, const QString &) const override { return QString(); }
};

// Message-box host that builds a plain dialog and keeps each message text it is asked to show. A
// test can then check which messages were raised without depending on the dialog's contents.
class RecordingBoxHost : public MessageBoxHost
{
public:
    std::unique_ptr<QDialog> CreateBox() const override { return std::make_unique<QDialog>(); }
    void SetMessage(QDialog &, const QString &, const QString &message, const QPixmap &,
                    bool) const override
    {
        // Only the message text is kept; the title, pixmap and flag are ignored.
        m_messages << message;
    }

    // Mutable because SetMessage is const. The host is a fixture member, so the list outlives
    // single cases, and a test must clear it before checking it.
    mutable QStringList m_messages;
};

// Records its arguments (one per NUL-ended record) and its standard input beside
// itself, then fails as a sudo wanting a password when told to, else runs the
// command after "-n --".
const QByteArray FakeSudo = R"(#!/bin/sh
here=$(dirname "$0")
printf '%s\0' "$@" > "$here/sudo-args"
cat > "$here/sudo-stdin"
if [ -e "$here/wants-password" ]; then
  echo "sudo: a password is required" >&2
  exit 1
fi
shift 2
exec "$@"
)";

// Builds the exact text CreateDesktopEntry is expected to write. exec is the whole Exec= line and
// folder is the program folder that holds logo.png. The lines are joined with '\n' and there is no
// newline after the last key. For example, name "korbu" gives "Comment=korbu application" and
// "Name=korbu pour Linux".
QByteArray entry(const QString &name, const QString &exec, const QString &folder)
{
    return ("#!/usr/bin/env xdg-open\n"
            "[Desktop Entry]\n"
            "Comment="
            + name + " application\n" + exec
            + "\n"
              "Icon="
            + folder
            + "/logo.png\n"
              "Name="
            + name
            + " pour Linux\n"
              "StartupNotify=false\n"
              "Terminal=false\n"
              "Type=Application\n"
              "X-GNOME-Autostart-enabled=true\n"
              "X-KDE-SubstituteUID=false")
        .toUtf8();
}

} // namespace

/**
 * Installation helpers against a temporary program folder, a temporary menu
 * folder and the runner's private configuration folder. The tests run as root.
 */
class CommandsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void systemInfoFacts();
    void elevatedRunsDirectly();
    void sudoGetsSeparateArguments();
    void sudoMissingOrWantingAPassword_data();
    void sudoMissingOrWantingAPassword();
    void rootExecState();
    void setuidIsNotAvailable();
    void desktopEntries();
    void entriesValidate_data();
    void entriesValidate();
    void initScript();
    void initScriptRefusesUnquotablePaths_data();
    void initScriptRefusesUnquotablePaths();
    void installEntries();

private:
    QString programFolder() const { return m_dir->filePath(QStringLiteral("program")); }
    void useFakeSudo();

    // Recreated by every init and reset in cleanup, which deletes the whole per-case tree, scripts
    // and fake sudo included.
    std::unique_ptr<QTemporaryDir> m_dir;
    // PATH as the runner started with it, so cleanup can undo useFakeSudo and the per-case PATH
    // changes.
    QByteArray m_path;
    NotElevated m_notElevated;
    RecordingBoxHost m_boxHost;
};

void CommandsTest::initTestCase()
{
    // Skipping in initTestCase skips every case of the class.
    if (::geteuid() != 0)
        QSKIP("the installation helpers are tested as root");
    m_path = qgetenv("PATH");
}

void CommandsTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(programFolder()));
    // Util derives the program folder from this path, so the generated files land in
    // programFolder()/scripts.
    Util::m_executablePath = programFolder() + QStringLiteral("/korbu");
    Util::m_menuEntryDir = m_dir->filePath(QStringLiteral("applications"));
    QVERIFY(QDir().mkpath(Util::m_menuEntryDir));
    // cleanup sets SYSTEM_QUERIES to null, so every case has to reinstall the real queries before
    // it calls Util.
    SystemInfo::installQueries();
}

void CommandsTest::cleanup()
{
    qputenv("PATH", m_path);
    // These globals point at fixture members or at per-case folders. They are cleared before m_dir
    // goes, so no later code sees a deleted folder. The menu folder returns to its system value.
    SYSTEM_QUERIES = nullptr;
    MESSAGE_BOX_HOST = nullptr;
    Util::FreeMessageBox();
    Util::m_executablePath.clear();
    Util::m_menuEntryDir = QStringLiteral("/usr/share/applications");
    // installEntries writes into the user's real configuration folder, not into the temporary
    // tree. Removing it keeps that case's "autostart absent" precondition true on later runs.
    QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/autostart")
        .removeRecursively();
    m_dir.reset();
}

void CommandsTest::useFakeSudo()
{
    const QString bin = m_dir->filePath(QStringLiteral("bin"));
    QVERIFY(writeFile(bin + "/sudo", FakeSudo));
    // Owner-only execute is enough because the tests run as root.
    QVERIFY(QFile::setPermissions(bin + "/sudo",
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The fake folder goes first so it wins over any real sudo. The rest of PATH stays, so the
    // script's exec can still find mv.
    qputenv("PATH", QFile::encodeName(bin) + ':' + m_path);
    SYSTEM_QUERIES = &m_notElevated;
}

void CommandsTest::systemInfoFacts()
{
    // With the real queries and a root process, IsElevated is true. The two other lookups return
    // empty strings on this platform.
    QVERIFY(SystemInfo::IsElevated());
    QCOMPARE(SystemInfo::GetCommonDocumentsPath(), QString());
    QCOMPARE(SystemInfo::GetRegistryValue("HKEY_CURRENT_USER\\Identities", "Default User ID"),
             QString());
    // The empty store is never a native settings file named after the key.
    QVERIFY(!QFile::exists("HKEY_CURRENT_USER\\Identities"));
}

void CommandsTest::elevatedRunsDirectly()
{
    const QString source = m_dir->filePath("a b.txt");
    const QString target = m_dir->filePath("moved 'it'.txt");
    QVERIFY(writeFile(source, "x"));
    // Both paths contain blanks, and the target also contains single quotes. The move only
    // succeeds if RunAsRoot hands each argument to mv intact. A non-zero exit and a program that
    // cannot start both give false.
    QVERIFY(Util::RunAsRoot("mv", {"-f", source, target}));
    QVERIFY(!QFile::exists(source));
    QCOMPARE(readFile(target), QByteArray("x"));
    QVERIFY(!Util::RunAsRoot("false", {}));
    QVERIFY(!Util::RunAsRoot("no-such-program-here", {}));
}

void CommandsTest::sudoGetsSeparateArguments()
{
    useFakeSudo();
    const QString source = m_dir->filePath("a b.txt");
    const QString target = m_dir->filePath("c $d.txt");
    QVERIFY(writeFile(source, "x"));
    // The target contains "$d"; it must reach mv literally, with no shell expansion.
    QVERIFY(Util::RunAsRoot("mv", {"-f", source, target}));

    // sudo gets "-n" and "--" before the program, and every argument is its own NUL-ended record.
    // The fixed prefix is four 3-byte records: "-n\0", "--\0", "mv\0" and "-f\0", 12 bytes in all.
    QCOMPARE(readFile(m_dir->filePath("bin/sudo-args")),
             QByteArray("-n\0--\0mv\0-f\0", 12) + QFile::encodeName(source) + '\0'
                 + QFile::encodeName(target) + '\0');
    // Nothing is written to sudo's standard input, so no password is piped in.
    QCOMPARE(readFile(m_dir->filePath("bin/sudo-stdin")), QByteArray());
    QCOMPARE(readFile(target), QByteArray("x"));
}

void CommandsTest::sudoMissingOrWantingAPassword_data()
{
    QTest::addColumn<bool>("sudoPresent");
    QTest::newRow("no sudo") << false;
    QTest::newRow("sudo wants a password") << true;
}

// In both rows RunAsRoot must return false and leave the source in place. In the "no sudo" row
// PATH names a single folder that is never created, so no program at all is found.
void CommandsTest::sudoMissingOrWantingAPassword()
{
    QFETCH(bool, sudoPresent);
    useFakeSudo();
    if (sudoPresent)
        QVERIFY(writeFile(m_dir->filePath("bin/wants-password"), ""));
    else
        qputenv("PATH", QFile::encodeName(m_dir->filePath("empty")));

    const QString source = m_dir->filePath("src");
    QVERIFY(writeFile(source, "x"));
    QVERIFY(!Util::RunAsRoot("mv", {"-f", source, m_dir->filePath("dst")}));
    QVERIFY(QFile::exists(source));
    QVERIFY(!QFile::exists(m_dir->filePath("dst")));
}

void CommandsTest::rootExecState()
{
    const QString rootExec = programFolder() + "/rootExec";
    // -1 means rootExec is absent. 1 means it exists and belongs to root, which it does here
    // because the test writes it as root. 0 means it exists but belongs to another user and group.
    QCOMPARE(Util::RootExecState(), -1);
    QVERIFY(writeFile(rootExec, "#!/bin/sh\n"));
    QCOMPARE(Util::RootExecState(), 1);
    QCOMPARE(::chown(QFile::encodeName(rootExec).constData(), 65534, 65534), 0);
    QCOMPARE(Util::RootExecState(), 0);
}

void CommandsTest::setuidIsNotAvailable()
{
    useFakeSudo();
    const QString rootExec = programFolder() + "/rootExec";
    QVERIFY(writeFile(rootExec, "#!/bin/sh\n"));
    QVERIFY(
        QFile::setPermissions(rootExec, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QFile::Permissions before = QFile::permissions(rootExec);
    MESSAGE_BOX_HOST = &m_boxHost;
    m_boxHost.m_messages.clear();
    ModalBoxCloser closer;

    // Under non-elevated queries the call shows exactly one "not available" message and returns
    // false. It never reaches sudo, since no sudo-args file appears, and it leaves rootExec's
    // permissions unchanged.
    QVERIFY(!Util::MakeRootExecSetuid());
    QCOMPARE(m_boxHost.m_messages, QStringList{"not available"});
    QVERIFY(!QFile::exists(m_dir->filePath("bin/sudo-args")));
    QCOMPARE(QFile::permissions(rootExec), before);
}

void CommandsTest::desktopEntries()
{
    const QString folder = programFolder();
    // The executable path is double-quoted inside the Exec line. The startup entry appends "
    // -auto" after the closing quote.
    const QString exec = "Exec=env LD_LIBRARY_PATH=/usr/local/lib/Qt5.6.2 \"" + folder + "/korbu\"";
    QVERIFY(Util::CreateDesktopEntry(false));
    QVERIFY(Util::CreateDesktopEntry(true));
    QCOMPARE(readFile(folder + "/scripts/korbu.desktop"), entry("korbu", exec, folder));
    QCOMPARE(readFile(folder + "/scripts/korbuStartUp.desktop"),
             entry("korbuStartUp", exec + " -auto", folder));

    // A scripts folder that cannot be made fails the writer.
    Util::m_executablePath = "/dev/null/korbu";
    // /dev/null is not a folder, so the scripts folder under it cannot be created.
    QVERIFY(!Util::CreateDesktopEntry(true));
}

void CommandsTest::entriesValidate_data()
{
    QTest::addColumn<QString>("folderName");
    QTest::newRow("blank") << "my program";
    QTest::newRow("double quote") << "say \"hi\"";
    QTest::newRow("dollar and backquote") << "$HOME `id`";
    QTest::newRow("percent") << "100% sure";
    QTest::newRow("backslash and single quote") << "a\\b 'c'";
    QTest::newRow("non-ASCII") << QString::fromUtf8("Été");
}

// The folder itself is never created here, so CreateDesktopEntry has to make it along with
// scripts. Every awkward character must still yield entries that desktop-file-validate accepts
// with exit 0 and no "error" in its output; warnings pass.
void CommandsTest::entriesValidate()
{
    QFETCH(QString, folderName);
    const QString folder = m_dir->filePath(folderName);
    Util::m_executablePath = folder + "/korbu";
    for (const bool startup : {false, true}) {
        QVERIFY(Util::CreateDesktopEntry(startup));
        const QString file = folder + "/scripts/korbu" + (startup ? "StartUp" : "") + ".desktop";
        QByteArray output;
        QCOMPARE(runProgram("desktop-file-validate", {file}, &output), 0);
        QVERIFY2(!output.contains("error"), output.constData());
    }
}

void CommandsTest::initScript()
{
    // The default program folder has no characters that need quoting, so the script is written.
    QVERIFY(Util::CreateInitScript());
    const QByteArray script = readFile(programFolder() + "/scripts/zoridozo");
    // 47 newlines and a final "exit 0" line. The line numbers checked below are zero-based indexes
    // into the split.
    QCOMPARE(script.count('\n'), 47);
    QVERIFY(script.endsWith("exit 0\n"));
    const QList<QByteArray> lines = script.split('\n');
    QCOMPARE(
        lines.at(11),
        ("SRV_APP='env LD_LIBRARY_PATH=/usr/local/lib/Qt5.6.2 " + programFolder() + "/zoridozo'")
            .toUtf8());
    QCOMPARE(lines.at(12), QByteArray("TMP_FILE=/var/tmp/zoridozo.*"));
    QCOMPARE(lines.at(15), QByteArray("echo \"Starting Korbu service\""));
    QCOMPARE(lines.at(22), QByteArray("killall zoridozo"));
    QCOMPARE(lines.at(31), QByteArray("echo \"Usage: $0 { start | stop }\""));
    QCOMPARE(lines.at(34), QByteArray("case \"$1\" in"));
    // dash -n only parses the script, so this checks the shell syntax without running the service
    // commands.
    QCOMPARE(runProgram("dash", {"-n", programFolder() + "/scripts/zoridozo"}), 0);
}

void CommandsTest::initScriptRefusesUnquotablePaths_data()
{
    QTest::addColumn<QString>("folderName");
    // Each name contains a blank, a quote, "$", a backquote, a backslash or a newline.
    for (const char *name : {"my program", "it's", "say \"hi\"", "$HOME", "`id`", "a\\b", "a\nb"})
        QTest::newRow(name) << QString::fromUtf8(name);
}

void CommandsTest::initScriptRefusesUnquotablePaths()
{
    QFETCH(QString, folderName);
    const QString folder = m_dir->filePath(folderName);
    Util::m_executablePath = folder + "/korbu";
    QVERIFY(!Util::CreateInitScript());
    // The refusal happens before anything is written, so not even the scripts folder exists
    // afterwards.
    QVERIFY(!QFileInfo::exists(folder + "/scripts"));
}

void CommandsTest::installEntries()
{
    const QString scripts = programFolder() + "/scripts";
    const QString autostart
        = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/autostart";
    QVERIFY(!QFileInfo::exists(autostart));

    // Without the log-in entry: false, although the menu entry moved.
    QVERIFY(Util::CreateDesktopEntry(false));
    // The call fails because no startup entry exists yet, but by then the menu entry has already
    // been moved out of scripts. Installing moves the files rather than copying them.
    QVERIFY(!Util::InstallDesktopEntries());
    QVERIFY(QFile::exists(Util::m_menuEntryDir + "/korbu.desktop"));
    QVERIFY(!QFile::exists(scripts + "/korbu.desktop"));

    QVERIFY(Util::CreateDesktopEntry(true));
    const QByteArray startup = readFile(scripts + "/korbuStartUp.desktop");
    // Once the startup entry exists, installing creates the autostart folder and moves the entry
    // there byte for byte.
    QVERIFY(Util::InstallDesktopEntries());
    QCOMPARE(readFile(autostart + "/korbuStartUp.desktop"), startup);
    QVERIFY(!QFile::exists(scripts + "/korbuStartUp.desktop"));
}

PARVOX_TEST_CLASS(CommandsTest)
#include "tst_commands.moc"
