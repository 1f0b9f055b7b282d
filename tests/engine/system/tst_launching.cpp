/*
 * Tests program launching, shutdown, service control, date setting and shell commands against stub
 * programs that StubPrograms places on a private PATH. LaunchRecorder collects each launch as a
 * line of program and arguments. A FakeLogWriter is installed as SOFT_LOG_TOOL for the cases that
 * check log rows, and cleanup clears it. The launch table checks the exact launch lines and that
 * no row is logged. The absent table hides programs and checks that nothing launches and that a
 * single "platform" row names the missing program.
 */
#include "engine/common/systemglobal.h"
#include "engine/system/programlaunch.h"
#include "engine/system/servicecontrol.h"
#include "engine/system/systemapp.h"
#include "engine/system/systemprocess.h"

#include "../common/fakelogwriter.h"
#include "launchrecorder.h"
#include "stubprograms.h"
#include "testrunner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Turns each logged row into "action|description", keeping the order in which rows were logged.
QStringList rowTexts(const FakeLogWriter &log)
{
    QStringList rows;
    for (const FakeLogWriter::Row &row : log.rows)
        rows << row.action + '|' + row.description;
    return rows;
}

} // namespace

// Program launching, shutdown and service commands against stub programs on a
// private PATH: what runs, in which order, and what happens when a program is absent.
class LaunchingTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void launchTable_data();
    void launchTable();
    void absentTable_data();
    void absentTable();
    void setDateTime_data();
    void setDateTime();
    void setDateTimeGivesUpOnHangingDate();
    void shellCommandChangesCallersString_data();
    void shellCommandChangesCallersString();
    void shellCommandRuns();
    void runAndWaitWaits();
    void serviceTexts();
};

void LaunchingTest::cleanup()
{
    // The log writer is local to each case, so the global must not keep pointing at it.
    SOFT_LOG_TOOL = nullptr;
}

void LaunchingTest::launchTable_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("root");
    QTest::addColumn<QStringList>("launches"); // "@" stands for the stub folder

    QTest::newRow("ScheduleShutdown")
        << "ScheduleShutdown" << true << QStringList{"@/shutdown -h +10"};
    QTest::newRow("ShutdownMachine")
        << "ShutdownMachine" << true << QStringList{"@/shutdown -h now"};
    QTest::newRow("PowerOffMachine")
        << "PowerOffMachine" << true << QStringList{"@/shutdown -P now"};
    QTest::newRow("EnableService root")
        << "EnableService" << true
        << QStringList{"@/systemctl start zoridozo.service", "@/systemctl enable zoridozo.service"};
    QTest::newRow("RemoveService root")
        << "RemoveService" << true << QStringList{"@/systemctl disable --now zoridozo.service"};
    QTest::newRow("EnableService not root")
        << "EnableService" << false
        << QStringList{"@/pkexec @/systemctl start zoridozo.service",
                       "@/pkexec @/systemctl enable zoridozo.service"};
    QTest::newRow("RunProgram elevated, not root")
        << "RunProgram elevated" << false << QStringList{"@/pkexec @/tool -x b c"};
    QTest::newRow("RunProgram elevated, root")
        << "RunProgram elevated" << true << QStringList{"@/tool -x b c"};
    QTest::newRow("RunProgram") << "RunProgram" << false << QStringList{"@/tool -x b c"};
    QTest::newRow("RunScCommand not elevated")
        << "RunScCommand stop" << false << QStringList{"@/systemctl stop zoridozo.service"};
}

void LaunchingTest::launchTable()
{
    QFETCH(QString, operation);
    QFETCH(bool, root);
    QFETCH(QStringList, launches);

    StubPrograms stubs;
    for (const QString &program : QStringList{"shutdown", "systemctl", "pkexec", "tool"})
        QVERIFY(stubs.add(program));
    // The stubs must be what PATH finds; otherwise the expected "@/" paths would not match.
    QVERIFY(stubs.resolvesInto({"shutdown", "systemctl", "pkexec", "tool"}));
    FakeLogWriter log;
    SOFT_LOG_TOOL = &log;
    // The table expects elevated work from a non-root process to go through pkexec, and from root
    // to run directly.
    LaunchRecorder recorder(root);

    if (operation == "ScheduleShutdown")
        ScheduleShutdown();
    else if (operation == "ShutdownMachine")
        QVERIFY(ShutdownMachine());
    else if (operation == "PowerOffMachine")
        QVERIFY(PowerOffMachine());
    else if (operation == "EnableService")
        EnableService();
    else if (operation == "RemoveService")
        RemoveService();
    else if (operation.startsWith("RunProgram")) {
        QString program = "tool"; // looked up on PATH
        // The argument text is split with the quotes honoured, so "b c" stays one argument; the
        // recorder joins with blanks, which gives "-x b c". The caller's program string is passed
        // by reference and must come back unchanged, not replaced by the path it resolved to.
        RunProgram(program, "-x \"b c\"", operation.endsWith("elevated"));
        QCOMPARE(program, QString("tool"));
    } else if (operation == "RunScCommand stop")
        RunScCommand("stop zoridozo", false);

    launches.replaceInStrings("@", stubs.folder());
    QCOMPARE(recorder.launches, launches);
    // The programs really ran; a stub keeps the arguments of whichever run ended last.
    const QString program = launches.last().section(' ', 0, 0);
    const QString name = program.mid(stubs.folder().size() + 1);
    QTRY_VERIFY(stubs.ended(name));
    QVERIFY(launches.contains(QStringList(QStringList{program} + stubs.arguments(name)).join(' ')));
    // A successful launch logs nothing.
    QCOMPARE(rowTexts(log), QStringList());
}

void LaunchingTest::absentTable_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("row");

    QTest::newRow("unknown service text")
        << "RunScCommand pause" << QStringList{"systemctl", "pkexec"}
        << "RunScCommand : not available (Linux)";
    QTest::newRow("temporary user") << "RunAsTemporaryUser" << QStringList{"systemctl", "pkexec"}
                                    << "RunAsTemporaryUser : not available (Linux)";
    QTest::newRow("no systemctl") << "RunScCommand start" << QStringList{"pkexec"}
                                  << "RunScCommand : not available (systemctl)";
    QTest::newRow("no pkexec, not root") << "RunScCommand start" << QStringList{"systemctl"}
                                         << "RunScCommand : not available (pkexec)";
    QTest::newRow("no shutdown") << "ShutdownMachine" << QStringList()
                                 << "ShutdownMachine : not available (shutdown)";
    QTest::newRow("no shutdown, scheduled")
        << "ScheduleShutdown" << QStringList() << "ScheduleShutdown : not available (shutdown)";
    QTest::newRow("no sudo") << "RunBash" << QStringList() << "RunBash : not available (sudo)";
    QTest::newRow("no xdg-open for a document") << "RunShellCommand document" << QStringList()
                                                << "RunShellCommand : not available (xdg-open)";
    QTest::newRow("no date") << "SetDateTime" << QStringList()
                             << "SetDateTime : not available (date)";
}

void LaunchingTest::absentTable()
{
    QFETCH(QString, operation);
    QFETCH(QStringList, present);
    QFETCH(QString, row);

    StubPrograms stubs;
    for (const QString &program : present)
        QVERIFY(stubs.add(program));
    QVERIFY(stubs.resolvesInto(present));
    // These are all the programs the operations look up. Each one not in present must resolve
    // nowhere, so every operation reaches its missing-program branch.
    QStringList absent = {"systemctl", "pkexec", "shutdown", "sudo", "xdg-open", "date"};
    for (const QString &program : present)
        absent.removeAll(program);
    QVERIFY(stubs.resolvesNowhere(absent));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    FakeLogWriter log;
    SOFT_LOG_TOOL = &log;
    LaunchRecorder recorder(false);

    if (operation == "RunScCommand pause") {
        // "pause" is not a known service command, so even with systemctl and pkexec present the
        // row names the platform, not a program.
        RunScCommand("pause zoridozo", true);
    } else if (operation == "RunScCommand start") {
        RunScCommand("start zoridozo", true);
    } else if (operation == "RunAsTemporaryUser") {
        QVERIFY(!RunAsTemporaryUser("tmpuser", "secret", "/bin/true"));
    } else if (operation == "ShutdownMachine") {
        QVERIFY(!ShutdownMachine());
    } else if (operation == "ScheduleShutdown") {
        ScheduleShutdown();
    } else if (operation == "RunBash") {
        SystemApp::RunBash("/bin/true", QStringList(), "pw", 0);
    } else if (operation == "RunShellCommand document") {
        const QString document = dir.filePath("notes.txt");
        QFile file(document);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QString command = document;
        // Without xdg-open a document has no program to open it, so SHELL_NO_ASSOCIATION comes
        // back.
        QCOMPARE(RunShellCommand(command, false), int(SHELL_NO_ASSOCIATION));
    } else if (operation == "SetDateTime") {
        SetDateTime("2031", "01", "02", "03", "04", "05");
    }

    QCOMPARE(recorder.launches, QStringList());
    for (const QString &program : present)
        QVERIFY2(!stubs.ran(program), qPrintable(program));
    // Each absent case logs exactly one row, whose action is "platform".
    QCOMPARE(rowTexts(log), QStringList{"platform|" + row});
}

void LaunchingTest::setDateTime_data()
{
    QTest::addColumn<QStringList>("parts");
    QTest::addColumn<QStringList>("arguments"); // empty: nothing runs

    // A valid set becomes "date -s" with one "YYYY-MM-DD hh:mm:ss" argument. Any part with a
    // letter, a blank, punctuation, a digit outside ASCII, an empty value or five digits means
    // date never runs.
    QTest::newRow("valid") << QStringList{"2031", "01", "02", "03", "04", "05"}
                           << QStringList{"-s", "2031-01-02 03:04:05"};
    QTest::newRow("letter") << QStringList{"2031", "1a", "02", "03", "04", "05"} << QStringList();
    QTest::newRow("empty") << QStringList{"2031", "01", "02", "", "04", "05"} << QStringList();
    QTest::newRow("five digits") << QStringList{"12345", "01", "02", "03", "04", "05"}
                                 << QStringList();
    QTest::newRow("semicolon") << QStringList{"2031", "01", "02", "03", "04", "1;rm"}
                               << QStringList();
    QTest::newRow("blank") << QStringList{"2031", "01", " 2", "03", "04", "05"} << QStringList();
    QTest::newRow("non-ASCII digit")
        << QStringList{"2031", QString::fromUtf8("٠١"), "02", "03", "04", "05"} << QStringList();
}

void LaunchingTest::setDateTime()
{
    QFETCH(QStringList, parts);
    QFETCH(QStringList, arguments);

    StubPrograms stubs;
    QVERIFY(stubs.add("date"));
    QVERIFY(stubs.resolvesInto({"date"}));
    SetDateTime(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]);
    QCOMPARE(stubs.ran("date"), !arguments.isEmpty());
    if (!arguments.isEmpty())
        QCOMPARE(stubs.arguments("date"), arguments);
}

void LaunchingTest::setDateTimeGivesUpOnHangingDate()
{
    StubPrograms stubs;
    StubPrograms::Script hangs;
    // The stub sleeps for 30 seconds. SetDateTime gives up after about a second, which the 0.9 to
    // 5 second bounds check. One-digit parts are accepted.
    hangs.sleepSeconds = 30;
    QVERIFY(stubs.add("date", hangs));
    QVERIFY(stubs.resolvesInto({"date"}));
    QElapsedTimer timer;
    timer.start();
    SetDateTime("2031", "1", "2", "3", "4", "5");
    QVERIFY(stubs.ran("date"));
    QVERIFY2(timer.elapsed() >= 900 && timer.elapsed() < 5000,
             qPrintable(QString::number(timer.elapsed())));
}

void LaunchingTest::shellCommandChangesCallersString_data()
{
    QTest::addColumn<bool>("viaCmd");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("changed");

    // The interpreter form prefixes the caller's string with " /c ". The path form wraps it in
    // double quotes, whether or not the file exists.
    QTest::newRow("interpreter") << true << "true"
                                 << " /c true";
    QTest::newRow("path") << false << "/bin/true"
                          << "\"/bin/true\"";
    QTest::newRow("missing path") << false << "/no/such file"
                                  << "\"/no/such file\"";
}

void LaunchingTest::shellCommandChangesCallersString()
{
    QFETCH(bool, viaCmd);
    QFETCH(QString, command);
    QFETCH(QString, changed);

    RunShellCommand(command, viaCmd);
    QCOMPARE(command, changed);
}

void LaunchingTest::shellCommandRuns()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    // The interpreter form runs the caller's line as it is, quotes and "&&" included.
    QString line
        = "echo 'a  b' > '" + dir.filePath("one") + "' && touch \"" + dir.filePath("two") + "\"";
    // SHELL_STARTED comes back as soon as the line starts, so the files are awaited with QTRY.
    QCOMPARE(RunShellCommand(line, true), int(SHELL_STARTED));
    QTRY_VERIFY(QFile::exists(dir.filePath("two")));
    QFile one(dir.filePath("one"));
    QVERIFY(one.open(QIODevice::ReadOnly));
    QCOMPARE(one.readAll(), QByteArray("a  b\n"));

    // Never waits.
    QElapsedTimer timer;
    timer.start();
    QString sleeper = "sleep 5";
    QCOMPARE(RunShellCommand(sleeper, true), int(SHELL_STARTED));
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));

    // A path with a blank, a quote and "$" is one program, not a line.
    const QString folder = dir.filePath("a b'$HOME\"x");
    QVERIFY(QDir().mkpath(folder));
    const QString script = folder + "/run me";
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n: > \"$(dirname \"$0\")/ran\"\n");
    file.close();
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    QString path = script;
    // The script writes "ran" next to itself, which proves the whole path ran as one program.
    QCOMPARE(RunShellCommand(path, false), int(SHELL_STARTED));
    QTRY_VERIFY(QFile::exists(folder + "/ran"));

    QString missing = dir.filePath("none");
    // A missing path is reported as SHELL_NOT_FOUND rather than started.
    QCOMPARE(RunShellCommand(missing, false), int(SHELL_NOT_FOUND));
}

void LaunchingTest::runAndWaitWaits()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString script = dir.filePath("slow tool");
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The script sleeps a second and then creates done-$1, so with no argument it creates "done-".
    file.write("#!/bin/sh\n/bin/sleep 1\n: > \"$(dirname \"$0\")/done-$1\"\n");
    file.close();
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));

    QString path = script;
    RunAndWait(path);
    QCOMPARE(path, script);
    // Checked without QTRY, so RunAndWait has to return only after the script has ended; the
    // caller's path also comes back unchanged.
    QVERIFY(QFile::exists(dir.filePath("done-")));
    QVERIFY(RunAndWaitWithArguments(script, "x"));
    QVERIFY(QFile::exists(dir.filePath("done-x")));
    // A missing program makes RunAndWaitWithArguments return false.
    QVERIFY(!RunAndWaitWithArguments(dir.filePath("none"), "x"));
}

void LaunchingTest::serviceTexts()
{
    QCOMPARE(ServiceNotInstalledText(), QString("zoridozo not installed"));
    StubPrograms stubs;
    QVERIFY(stubs.resolvesNowhere({"systemctl"}));
    // With no systemctl on PATH the path is empty. The second call finds the stub added
    // afterwards, so the lookup follows PATH at each call.
    QCOMPARE(GetScExePath(), QString());
    QVERIFY(stubs.add("systemctl"));
    QCOMPARE(GetScExePath(), stubs.folder() + "/systemctl");
}

PARVOX_TEST_CLASS(LaunchingTest)
#include "tst_launching.moc"
