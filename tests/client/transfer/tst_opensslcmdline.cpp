/*
 * Tests OpensslCmdLine, which runs a program called nomProgramme() from a chosen folder to encrypt
 * or decrypt files and reports each job's end through signals. Most tests point it at a temporary
 * folder holding one of two things: a shell script written under the program's name that records
 * what it receives, or a link to the installed openssl so round trips can be checked against the
 * real command line. setRepertoire must succeed before any job. crypter and decrypter start a job
 * and return at once, the EtAttendre forms block until it ends, and one instance runs only one job
 * at a time.
 */
#include "client/transfer/opensslcmdline.h"

#include "testrunner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace {

/** A folder holding an executable "openssl" made of this shell script. */
bool writeScript(const QTemporaryDir &folder, const QByteArray &script)
{
    // The script takes the name the runner looks for, so setRepertoire accepts the folder. The
    // result is true only if adding the owner execute bit to the existing permissions succeeds.
    QFile program(folder.filePath(OpensslCmdLine::nomProgramme()));
    if (!program.open(QIODevice::WriteOnly))
        return false;
    // The shebang line makes the system run the rest of the script with sh.
    program.write("#!/bin/sh\n" + script);
    program.close();
    return program.setPermissions(program.permissions() | QFile::ExeOwner);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as an empty array, which makes the caller's comparison
    // fail rather than this helper.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // True only when the whole content was written.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

/** A folder holding a link named as the program to the real openssl. */
bool linkRealProgram(const QTemporaryDir &folder)
{
    // False when no openssl is on the PATH or the link cannot be made, so tests that need the real
    // program fail at their QVERIFY.
    const QString openssl = QStandardPaths::findExecutable("openssl");
    return !openssl.isEmpty()
        && QFile::link(openssl, folder.filePath(OpensslCmdLine::nomProgramme()));
}

/** Runs the real program directly, as a person would on a command line. */
bool runReal(const QStringList &arguments)
{
    QProcess program;
    // Waits at most 30 seconds; a timeout, a crash or a non-zero exit code all give false.
    program.start(QStandardPaths::findExecutable("openssl"), arguments);
    return program.waitForFinished(30000) && program.exitStatus() == QProcess::NormalExit
        && program.exitCode() == 0;
}

/** The names of the job-end signals of `runner`, in the order they came. */
class EndRecorder : public QObject
{
public:
    // Records the end signals as text, so one QCOMPARE checks the whole sequence and its order.
    // finished carries its exit code, as in "finished 1".
    explicit EndRecorder(OpensslCmdLine *runner)
    {
        connect(runner, &OpensslCmdLine::failed, this, [this] { names << "failed"; });
        connect(runner, &OpensslCmdLine::crypted, this, [this] { names << "crypted"; });
        connect(runner, &OpensslCmdLine::uncrypted, this, [this] { names << "uncrypted"; });
        connect(runner, &OpensslCmdLine::finished, this,
                [this](int code) { names << QStringLiteral("finished %1").arg(code); });
    }
    QStringList names;
};

// Warnings fail the thread test: a QProcess or timer used across threads
// only warns.
std::atomic<int> g_warnings{0};
QtMessageHandler g_previousHandler = nullptr;
// Counts every message above info level and still forwards it. g_previousHandler must already hold
// the handler returned by qInstallMessageHandler before this one is installed.
void countWarnings(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        ++g_warnings;
    g_previousHandler(type, context, text);
}

} // namespace

class OpensslCmdLineTest : public QObject
{
    Q_OBJECT

private slots:
    void setRepertoireKeepsOnlyAFolderWithTheProgram();
    void versionOfTheRealProgram();
    void versionOutput_data();
    void versionOutput();
    void roundTripsWithTheRealProgram_data();
    void roundTripsWithTheRealProgram();
    void argumentsAndKeyLine_data();
    void argumentsAndKeyLine();
    void refusedKeys_data();
    void refusedKeys();
    void failures_data();
    void failures();
    void busyRunnerRefusesJobs();
    void abortCheckKillsTheProgram();
    void waitingKeepsTheThreadsEventsRunning();
    void instancePerThread();
};

void OpensslCmdLineTest::setRepertoireKeepsOnlyAFolderWithTheProgram()
{
    // A folder is kept only if it holds a file with the program's name. An empty folder, a folder
    // holding a directory of that name, and an empty path are all refused, and a refused call
    // leaves the earlier folder in place.
    OpensslCmdLine runner;
    QTemporaryDir empty;
    QTemporaryDir withProgram;
    QTemporaryDir withFolder;
    QVERIFY(writeScript(withProgram, "exit 0\n"));
    // A directory carrying the program's name shows that a matching name alone is not enough.
    QVERIFY(QDir(withFolder.path()).mkdir(OpensslCmdLine::nomProgramme()));

    QVERIFY(!runner.setRepertoire(empty.path()));
    QVERIFY(runner.getRepertoire().isEmpty());
    QVERIFY(runner.setRepertoire(withProgram.path()));
    QCOMPARE(runner.getRepertoire(), withProgram.path());
    QVERIFY(!runner.setRepertoire(empty.path()));
    QVERIFY(!runner.setRepertoire(withFolder.path()));
    QVERIFY(!runner.setRepertoire(QString()));
    QCOMPARE(runner.getRepertoire(), withProgram.path());
}

void OpensslCmdLineTest::versionOfTheRealProgram()
{
    // Fails outright, rather than skipping, when no openssl is installed.
    const QString openssl = QStandardPaths::findExecutable("openssl");
    QVERIFY2(!openssl.isEmpty(), "the openssl program is not installed");
    QTemporaryDir folder;
    QVERIFY(QFile::link(openssl, folder.filePath(OpensslCmdLine::nomProgramme())));

    OpensslCmdLine runner;
    QVERIFY(runner.setRepertoire(folder.path()));
    // version() returns the program's output, which for the installed program begins with OpenSSL.
    QVERIFY(runner.version().startsWith("OpenSSL"));
}

void OpensslCmdLineTest::versionOutput_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("expected");

    // Silence gives an empty version, and so does text on stderr alone. Output is cut at the first
    // NUL byte. The last row echoes back the argument the runner passes, with its line feed.
    QTest::newRow("silent") << QByteArray("exit 0\n") << QString();
    QTest::newRow("stderr only") << QByteArray("echo broken >&2; exit 1\n") << QString();
    QTest::newRow("nul inside") << QByteArray("printf 'OpenSSL 3.0\\000tail'\n")
                                << QStringLiteral("OpenSSL 3.0");
    QTest::newRow("argument") << QByteArray("echo \"$1\"\n") << QStringLiteral("version\n");
}

void OpensslCmdLineTest::versionOutput()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, expected);

    QTemporaryDir folder;
    QVERIFY(writeScript(folder, script));
    OpensslCmdLine runner;
    QVERIFY(runner.setRepertoire(folder.path()));
    QCOMPARE(runner.version(), expected);
}

void OpensslCmdLineTest::roundTripsWithTheRealProgram_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("plus") << QStringLiteral("a+b");
    // A plus sign, a blank, accented letters and an empty key must all reach the program in a form
    // the command line decrypts with the same password.
    QTest::newRow("blank and accents") << QStringLiteral("clé é");
    QTest::newRow("empty") << QString();
}

void OpensslCmdLineTest::roundTripsWithTheRealProgram()
{
    QFETCH(QString, key);
    QTemporaryDir folder;
    QVERIFY(linkRealProgram(folder));
    OpensslCmdLine runner;
    QVERIFY(runner.setRepertoire(folder.path()));
    // 500 copies of a 19-byte line make 9500 bytes, which spans many cipher blocks.
    const QByteArray plain = QByteArray("line of clear text\n").repeated(500);
    const QString clear = folder.filePath("clear.txt");
    QVERIFY(writeFile(clear, plain));
    // These are the arguments the class is expected to use, so both sides derive the same key from
    // the same password. The class itself passes the key on stdin rather than as pass:.
    const QStringList cipher{"enc", "-aes-256-cbc", "-md", "md5", "-pass", "pass:" + key};

    // The class encrypts, the command line decrypts.
    QVERIFY(runner.crypterEtAttendre(clear, folder.filePath("a.aes"), key, {}));
    // The Salted__ header that openssl enc writes shows the class produced that format.
    QVERIFY(readAll(folder.filePath("a.aes")).startsWith("Salted__"));
    // cipher.mid(1) drops enc, so -d can follow it.
    QVERIFY(
        runReal(QStringList{"enc", "-d"} + cipher.mid(1)
                + QStringList{"-in", folder.filePath("a.aes"), "-out", folder.filePath("a.txt")}));
    QCOMPARE(readAll(folder.filePath("a.txt")), plain);

    // The command line encrypts (plain and wrapped base64), the class decrypts.
    QVERIFY(runReal(cipher + QStringList{"-in", clear, "-out", folder.filePath("b.aes")}));
    QVERIFY(
        runner.decrypterEtAttendre(folder.filePath("b.aes"), folder.filePath("b.txt"), key, {}));
    QCOMPARE(readAll(folder.filePath("b.txt")), plain);
    // -a makes openssl write base64, and the class must also be given -a to read it back.
    QVERIFY(runReal(QStringList{"enc", "-a"} + cipher.mid(1)
                    + QStringList{"-in", clear, "-out", folder.filePath("c.b64")}));
    QVERIFY(runner.decrypterEtAttendre(folder.filePath("c.b64"), folder.filePath("c.txt"), key,
                                       {"-a"}));
    QCOMPARE(readAll(folder.filePath("c.txt")), plain);
}

void OpensslCmdLineTest::argumentsAndKeyLine_data()
{
    QTest::addColumn<bool>("encrypt");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("head");

    // Extra options come right after enc, and after the -d that marks decryption; the rest of the
    // line is fixed.
    QTest::newRow("encryption") << true << QStringList() << QStringList{"enc"};
    QTest::newRow("decryption, base64")
        << false << QStringList{"-a"} << QStringList{"enc", "-d", "-a"};
}

void OpensslCmdLineTest::argumentsAndKeyLine()
{
    QFETCH(bool, encrypt);
    QFETCH(QStringList, options);
    QFETCH(QStringList, head);

    QTemporaryDir folder;
    const QByteArray record = folder.path().toUtf8();
    // The script writes each argument on its own line to argv and copies its stdin to a file named
    // stdin, both inside the folder, so the test sees exactly what the runner passed.
    QVERIFY(writeScript(
        folder, "printf '%s\\n' \"$@\" > '" + record + "/argv'\ncat > '" + record + "/stdin'\n"));
    OpensslCmdLine runner;
    QVERIFY(runner.setRepertoire(folder.path()));
    // A plus sign, a blank and an accent check that the key passes as UTF-8 bytes.
    const QString key = QStringLiteral("s3cr+t é");
    const bool done = encrypt ? runner.crypterEtAttendre("/in put", "/out", key, options)
                              : runner.decrypterEtAttendre("/in put", "/out", key, options);
    QVERIFY(done);

    // The input path containing a blank must stay a single argument.
    const QStringList expected
        = head + QStringList{"-aes-256-cbc", "-md",     "md5",  "-pass", "stdin",
                             "-in",          "/in put", "-out", "/out"};
    QCOMPARE(QString::fromUtf8(readAll(folder.filePath("argv"))), expected.join('\n') + '\n');
    // The key reaches the program on stdin followed by one line feed, and never as an argument.
    QVERIFY(readAll(folder.filePath("stdin")) == key.toUtf8() + '\n');
    // The printable command line must not reveal the key, but it ends with the same arguments
    // joined by blanks.
    QVERIFY(!runner.ligneDeCommande().contains(key));
    QVERIFY(runner.ligneDeCommande().endsWith(expected.join(' ')));
}

void OpensslCmdLineTest::refusedKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("accepted");

    // A line feed or a carriage return would end the key line early, so such keys are refused.
    // Length is counted in UTF-8 bytes and must stay below 1024: 1022 k plus é (two bytes) makes
    // 1024 and is refused, while 1023 k passes.
    QTest::newRow("line feed") << QStringLiteral("ab\ncd") << false;
    QTest::newRow("carriage return") << QStringLiteral("ab\rcd") << false;
    QTest::newRow("1024 bytes") << QString(1024, 'k') << false;
    QTest::newRow("1024 bytes with an accent") << QString(1022, 'k') + QStringLiteral("é") << false;
    QTest::newRow("1023 bytes") << QString(1023, 'k') << true;
}

void OpensslCmdLineTest::refusedKeys()
{
    QFETCH(QString, key);
    QFETCH(bool, accepted);

    QTemporaryDir folder;
    const QByteArray ran = folder.filePath("ran").toUtf8();
    // The script drains stdin and leaves a marker file, so the test can tell whether the program
    // ran at all.
    QVERIFY(writeScript(folder, "cat > /dev/null; touch '" + ran + "'\n"));
    OpensslCmdLine runner;
    QVERIFY(runner.setRepertoire(folder.path()));
    QSignalSpy finished(&runner, &OpensslCmdLine::finished);

    // A refused key must stop the job before the program starts: no marker, no finished signal,
    // and an error text that does not quote the key.
    QCOMPARE(runner.crypterEtAttendre("in", "out", key, {}), accepted);
    QCOMPARE(QFile::exists(ran), accepted);
    QCOMPARE(finished.count(), accepted ? 1 : 0);
    QCOMPARE(runner.getErreur().isEmpty(), accepted);
    QVERIFY(!runner.getErreur().contains(QStringLiteral("kkkk")));
}

void OpensslCmdLineTest::failures_data()
{
    QTest::addColumn<QByteArray>("script"); // empty: the real program
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("signalNames");
    QTest::addColumn<QString>("errorText");

    // This script fails only when its arguments mention bad.bin, showing that the result follows
    // the program's own outcome for each input.
    const QByteArray failForOne
        = "cat > /dev/null\ncase \"$*\" in *bad.bin*) echo 'bad input' >&2; "
          "exit 1;; esac\n";
    // Stderr of a failed run becomes the error text exactly as written, line feed included.
    QTest::newRow("exit 1") << QByteArray("cat > /dev/null; echo 'bad decrypt' >&2; exit 1\n")
                            << "in" << false << QStringList{"failed", "finished 1"}
                            << "bad decrypt\n";
    // The script kills itself with SIGSEGV, so the job ends in a crash rather than an exit.
    QTest::newRow("crash") << QByteArray("kill -SEGV $$\n") << "in" << false
                           << QStringList{"failed", "finished *"} << QString();
    // Text on stderr with exit code 0 still counts as success, with no error.
    QTest::newRow("warning on stderr, exit 0")
        << QByteArray("cat > /dev/null\necho '*** WARNING : deprecated key derivation used.' >&2\n")
        << "in" << true << QStringList{"uncrypted", "finished 0"} << QString();
    QTest::newRow("one name fails")
        << failForOne << "bad.bin" << false << QStringList{"failed", "finished 1"} << "bad input\n";
    QTest::newRow("other names pass")
        << failForOne << "good.bin" << true << QStringList{"uncrypted", "finished 0"} << QString();
    QTest::newRow("missing input, real program")
        << QByteArray() << "missing.bin" << false << QStringList{"failed", "finished 1"}
        << QString();
    // A dash marks the row whose program is deleted after setRepertoire, so starting it fails and
    // finished reports -1.
    QTest::newRow("missing program")
        << QByteArray("-") << "in" << false << QStringList{"failed", "finished -1"} << QString();
}

void OpensslCmdLineTest::failures()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, input);
    QFETCH(bool, result);
    QFETCH(QStringList, signalNames);
    QFETCH(QString, errorText);

    QTemporaryDir folder;
    QVERIFY(script.isEmpty() ? linkRealProgram(folder) : writeScript(folder, script));
    OpensslCmdLine runner;
    QVERIFY(runner.setRepertoire(folder.path()));
    // Removing the program after setRepertoire has accepted the folder is the way to reach a start
    // failure, since setRepertoire refuses a folder without it.
    if (script == "-")
        QVERIFY(QFile::remove(folder.filePath(OpensslCmdLine::nomProgramme())));
    EndRecorder recorder(&runner);

    QCOMPARE(runner.decrypterEtAttendre(folder.filePath(input), folder.filePath("out"), "k", {}),
             result);
    // The exit code after a crash is not fixed, so the last name is replaced before comparing.
    // This happens only when the counts match, so a missing or extra signal still fails.
    if (signalNames.constLast() == "finished *" && recorder.names.size() == signalNames.size())
        recorder.names.last() = "finished *"; // a crash's code is the shell's
    QCOMPARE(recorder.names, signalNames);
    QCOMPARE(runner.getErreur().isEmpty(), result);
    if (!errorText.isEmpty())
        QCOMPARE(runner.getErreur(), errorText);
}

void OpensslCmdLineTest::busyRunnerRefusesJobs()
{
    QTemporaryDir folder;
    // exec replaces the shell with sleep, so the job keeps running for one second.
    QVERIFY(writeScript(folder, "cat > /dev/null; exec sleep 1\n"));
    OpensslCmdLine runner;
    QVERIFY(runner.setRepertoire(folder.path()));
    QSignalSpy finished(&runner, &OpensslCmdLine::finished);

    // crypter returns as soon as the job starts. While it runs, every other call is refused,
    // version included, and the running job's input file stays recorded.
    QVERIFY(runner.crypter("a", "a.aes", "k", {}));
    QVERIFY(!runner.decrypter("b", "b.txt", "k", {}));
    QVERIFY(!runner.crypterEtAttendre("c", "c.aes", "k", {}));
    QCOMPARE(runner.version(), QString());
    QCOMPARE(runner.getFichierEntree(), QStringLiteral("a"));
    // Waits up to 10 seconds for the first job to end.
    QVERIFY(finished.wait(10000));

    // A second job on the same instance reports its end once.
    QVERIFY(runner.crypterEtAttendre("d", "d.aes", "k", {}));
    // Two in all, one per job; a higher count would mean an end was reported twice.
    QCOMPARE(finished.count(), 2);
}

void OpensslCmdLineTest::abortCheckKillsTheProgram()
{
    QTemporaryDir folder;
    QVERIFY(writeScript(folder, "cat > /dev/null; exec sleep 30\n"));
    OpensslCmdLine runner;
    QVERIFY(runner.setRepertoire(folder.path()));
    QElapsedTimer clock;
    clock.start();

    // The abort check turns true after 200 ms. The wait must then kill the 30-second sleep and
    // return false well within 5 seconds, with an error set.
    QVERIFY(
        !runner.decrypterEtAttendre("in", "out", "k", {}, [&] { return clock.elapsed() > 200; }));
    QVERIFY2(clock.elapsed() < 5000, "the program was not stopped");
    QVERIFY(!runner.getErreur().isEmpty());
    // Reaped: the instance takes the next job.
    QVERIFY(runner.crypter("in", "out", "k", {}));
    // An abort check that is already true must make the job fail.
    QVERIFY(!runner.crypterEtAttendre("x", "y", "k", {}, [] { return true; }));
}

void OpensslCmdLineTest::waitingKeepsTheThreadsEventsRunning()
{
    QTemporaryDir folder;
    QVERIFY(writeScript(folder, "cat > /dev/null; exec sleep 2\n"));
    OpensslCmdLine runner;
    QVERIFY(runner.setRepertoire(folder.path()));
    // The timer ticks every 100 ms on this thread. The 2-second job leaves room for about 20
    // ticks, and reaching 5 is only possible if the wait keeps handling events.
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
    timer.start(100);

    QVERIFY(runner.decrypterEtAttendre("in", "out", "k", {}));
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
}

void OpensslCmdLineTest::instancePerThread()
{
    QTemporaryDir folder;
    QVERIFY(linkRealProgram(folder));
    OpensslCmdLine gui;
    QVERIFY(gui.setRepertoire(folder.path()));
    const QString clear = folder.filePath("clear.txt");
    // 4 << 20 gives 4 MiB of x, so the worker's job lasts long enough to overlap the version calls
    // below.
    QVERIFY(writeFile(clear, QByteArray(4 << 20, 'x')));

    g_warnings = 0;
    // Warnings are counted only while the worker runs; the old handler is restored after wait.
    g_previousHandler = qInstallMessageHandler(countWarnings);
    bool workerDone = false;
    // The worker builds its own instance in its own thread and reads the folder through gui's
    // getter.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        OpensslCmdLine own;
        own.setRepertoire(gui.getRepertoire());
        workerDone = own.crypterEtAttendre(clear, clear + ".aes", "k", {});
    }));
    worker->start();
    int versions = 0;
    // Meanwhile the main thread keeps calling version on its own instance and handles events
    // between calls until the worker ends; at least one call must succeed.
    while (!worker->isFinished()) {
        versions += gui.version().startsWith("OpenSSL") ? 1 : 0;
        QCoreApplication::processEvents();
    }
    worker->wait();
    qInstallMessageHandler(g_previousHandler);

    QVERIFY(workerDone);
    QVERIFY(versions > 0);
    QCOMPARE(g_warnings.load(), 0);
    QVERIFY(readAll(clear + ".aes").startsWith("Salted__"));
}

PARVOX_TEST_CLASS(OpensslCmdLineTest)
#include "tst_opensslcmdline.moc"
