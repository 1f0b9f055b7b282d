/*
 * Tests process lookup and related helpers, mostly on fake proc trees. FixtureProcRoot fills a
 * temporary folder and points PARVOX_PROC_ROOT at it, so KillProcessByName, IsExplorerRunning,
 * GetProcessMemoryText and the privilege checks read those files instead of the real ones. A name
 * is matched first through the exe link, then through the first cmdline field, then through comm.
 * The second argument of KillProcessByName chooses between only finding a process and also
 * signalling it. One test starts two real copies of a program to check that only the lowest
 * process id is killed.
 */
#include "engine/system/systemprocess.h"

#include "testrunner.h"

#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Returns false if the file cannot be opened or if fewer bytes were written than given.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

/** A proc root of fixture files for as long as it lives. */
class FixtureProcRoot
{
public:
    // The QTemporaryDir member is built before this body runs, so its path is valid when the
    // variable is set.
    FixtureProcRoot() { qputenv("PARVOX_PROC_ROOT", QFile::encodeName(m_dir.path())); }
    // The variable is unset before the member folder is removed, so later lookups go back to the
    // real proc tree.
    ~FixtureProcRoot() { qunsetenv("PARVOX_PROC_ROOT"); }
    QString path(const QString &relative) const { return m_dir.filePath(relative); }

private:
    QTemporaryDir m_dir;
};

} // namespace

// Process names, memory and capabilities on fixture proc trees; a real kill of
// one of two copies of a program; error texts.
class ProcessesTest : public QObject
{
    Q_OBJECT

private slots:
    void namesFollowExeThenCmdlineThenComm_data();
    void namesFollowExeThenCmdlineThenComm();
    void desktopShellCountsAsExplorer();
    void fixtureRootNeverSignals();
    void killEndsOnlyTheFirstCopy();
    void memoryTextAndCapabilities();
    void errorTexts();
    void accountNames();
};

void ProcessesTest::namesFollowExeThenCmdlineThenComm_data()
{
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<bool>("found");

    QTest::newRow("exe link") << "gedit" << true;
    // The " (deleted)" suffix of the link target and an asked ".exe" suffix are both ignored.
    QTest::newRow("exe link, deleted binary") << "gedit.exe" << true;
    // Process 10 has a readable exe link, so its cmdline "other" is never consulted.
    QTest::newRow("cmdline hidden behind exe") << "other" << false;
    QTest::newRow("exe not a link: cmdline, capitals") << "notepad" << true;
    // Names are compared without regard to case, taking the base name of the first cmdline field.
    QTest::newRow("capitals asked") << "NOTEPAD.EXE" << true;
    // Process 30 has an empty cmdline, so its comm is used after its trailing newline is dropped.
    QTest::newRow("no cmdline: comm") << "kworker" << true;
    QTest::newRow("absent") << "vim" << false;
    QTest::newRow("empty") << "" << false;
}

void ProcessesTest::namesFollowExeThenCmdlineThenComm()
{
    QFETCH(QString, wanted);
    QFETCH(bool, found);

    FixtureProcRoot root;
    QVERIFY(QDir().mkpath(root.path("10")));
    // The link target need not exist; only the link text is read.
    QVERIFY(QFile::link("/usr/bin/gedit (deleted)", root.path("10/exe")));
    QVERIFY(writeFile(root.path("10/cmdline"), QByteArray("other\0", 6)));
    QVERIFY(writeFile(root.path("20/exe"), "not a link"));
    // The 22 bytes are the two NUL-terminated arguments "/opt/x/NOTEPAD.EXE" and "-a".
    QVERIFY(writeFile(root.path("20/cmdline"), QByteArray("/opt/x/NOTEPAD.EXE\0-a\0", 22)));
    QVERIFY(writeFile(root.path("30/cmdline"), QByteArray()));
    QVERIFY(writeFile(root.path("30/comm"), "kworker\n"));
    QVERIFY(writeFile(root.path("self/status"), "Name: x\n"));

    QCOMPARE(KillProcessByName(wanted, false), found);
}

void ProcessesTest::desktopShellCountsAsExplorer()
{
    FixtureProcRoot root;
    QVERIFY(writeFile(root.path("7/comm"), "bash\n"));
    QVERIFY(!IsExplorerRunning());
    // 21 bytes are "/usr/bin/plasmashell" plus its NUL terminator; that desktop shell counts as
    // running, while a process whose comm is bash does not.
    QVERIFY(writeFile(root.path("8/cmdline"), QByteArray("/usr/bin/plasmashell\0", 21)));
    QVERIFY(IsExplorerRunning());
}

void ProcessesTest::fixtureRootNeverSignals()
{
    // The fixture names this very process: a kill must not reach it.
    FixtureProcRoot root;
    const QString own = QString::number(::getpid());
    QVERIFY(writeFile(root.path(own + "/comm"), "victim\n"));
    // Finding a process under a fixture root succeeds, but asking for a kill there returns false
    // and sends no signal.
    QVERIFY(KillProcessByName("victim", false));
    QVERIFY(!KillProcessByName("victim", true));
}

void ProcessesTest::killEndsOnlyTheFirstCopy()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The process id in the name keeps other runs and unrelated processes from matching.
    const QString name = "parvoxsleep" + QString::number(::getpid());
    const QString program = dir.filePath(name);
    QVERIFY(QFile::copy("/bin/sleep", program));
    QVERIFY(QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner));

    auto first = std::make_unique<QProcess>();
    auto second = std::make_unique<QProcess>();
    first->start(program, {"60"});
    QVERIFY(first->waitForStarted());
    second->start(program, {"60"});
    QVERIFY(second->waitForStarted());
    // Copies are ranked by process id, because only the lowest-numbered copy is expected to be
    // killed.
    QProcess *lower = first->processId() < second->processId() ? first.get() : second.get();
    QProcess *higher = lower == first.get() ? second.get() : first.get();

    QVERIFY(KillProcessByName(name, false));
    // With false, the process is only found: the lower copy must still be alive 200 ms later.
    QVERIFY(!lower->waitForFinished(200));
    QCOMPARE(higher->state(), QProcess::Running);

    // The upper-case name with ".exe" still matches, and true sends the kill.
    QVERIFY(KillProcessByName(name.toUpper() + ".exe", true));
    QVERIFY(lower->waitForFinished(5000));
    // A process ended by a signal reports CrashExit.
    QCOMPARE(lower->exitStatus(), QProcess::CrashExit);
    QVERIFY(!higher->waitForFinished(200));

    higher->kill();
    QVERIFY(higher->waitForFinished(5000));
    // Once both copies are gone, the name is no longer found.
    QVERIFY(!KillProcessByName(name, false));
}

void ProcessesTest::memoryTextAndCapabilities()
{
    FixtureProcRoot root;
    QVERIFY(writeFile(root.path("self/status"),
                      "Name:\tkorbu\n"
                      "VmHWM:\t   61440 kB\n"
                      "VmRSS:\t   46591 kB\n"
                      "CapEff:\t0000000000400000\n"));
    // Kilobytes are divided by 1024 and truncated: 46591 gives 45 (45.49) for the current use, and
    // 61440 gives 60 for the peak.
    QCOMPARE(GetProcessMemoryText(), QString("memory used : 45 M / 60 M \n"));
    // The first mask allows the shutdown check but not the debug check; the second mask allows the
    // reverse.
    QVERIFY(EnableShutdownPrivilege());
    QVERIFY(!EnableDebugPrivilege());

    QVERIFY(writeFile(root.path("self/status"), "CapEff:\t0000000000080000\n"));
    QVERIFY(!EnableShutdownPrivilege());
    QVERIFY(EnableDebugPrivilege());
    // With no Vm lines in the status file, both numbers read as 0.
    QCOMPARE(GetProcessMemoryText(), QString("memory used : 0 M / 0 M \n"));
}

void ProcessesTest::errorTexts()
{
    QCOMPARE(::open("/nonexistent/parvox", O_RDONLY), -1);
    // The text is built from errno: the failed open leaves 2, "No such file or directory".
    QCOMPARE(GetLastErrorText(), QString("Last Error : 2 = No such file or directory"));
    errno = 0;
    // This text also reads errno, so errno set to 0 gives 0 with the C library's text for it.
    QCOMPARE(GetWsaErrorText(), QString("WSA Error : 0 = Success"));
}

void ProcessesTest::accountNames()
{
    QStringList administrators = GetAdministrators();
    // root must come first, and the list must hold no duplicates.
    QCOMPARE(administrators.value(0), QString("root"));
    QCOMPARE(administrators.removeDuplicates(), 0);

    // The SAM form is host name, backslash, user; it is checked only when running as root.
    if (::geteuid() == 0)
        QCOMPARE(GetSamUserName(), QHostInfo::localHostName() + "\\root");

    const QByteArray user = qgetenv("USER");
    qputenv("USER", "bob");
    qunsetenv("USERNAME");
    qunsetenv("USERDOMAIN");
    // USER alone gives the bare name. USERNAME together with USERDOMAIN gives DOMAIN\name and
    // takes precedence over USER.
    QCOMPARE(GetDomainUserName(), QString("bob"));
    qputenv("USERNAME", "alice");
    qputenv("USERDOMAIN", "DOM");
    QCOMPARE(GetDomainUserName(), QString("DOM\\alice"));
    qunsetenv("USERNAME");
    qunsetenv("USERDOMAIN");
    qputenv("USER", user);

    LSA_UNICODE_STRING text;
    const std::wstring long_(32767, L'x');
    // A string of 32767 wide characters is refused.
    QVERIFY(!InitLsaString(&text, long_.c_str()));
    QVERIFY(InitLsaString(&text, L"SeServiceLogonRight"));
    // 19 characters give a Length of 38, two bytes each, and a MaximumLength of 40, which adds two
    // bytes for the terminator.
    QCOMPARE(int(text.Length), 38);
    QCOMPARE(int(text.MaximumLength), 40);
    // A null target is refused.
    QVERIFY(!InitLsaString(nullptr, L"x"));
}

PARVOX_TEST_CLASS(ProcessesTest)
#include "tst_processes.moc"
