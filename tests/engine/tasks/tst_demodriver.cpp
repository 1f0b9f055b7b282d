// The engine's demo driver as a newcomer meets it by hand: a mistake on its
// command line answered in one line, the stored paths a run added, and the
// outcomes of a local task's deletion and restore named file by file.
#include "sshdfixture.h"
#include "testfiles.h"
#include "testrunner.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using testfiles::readFile;
using testfiles::writeFile;

namespace {

// Every usage fault ends with this line on stderr: usageFaults compares the whole of stderr with
// exactly two lines, the fault and then this text.
const char USAGE[] = "usage: korbu-demo-run setup FOLDER | run TASK | restore TASK FOLDER | "
                     "delete TASK STORED... | logs   (--help for the options)";

/** What one call of the driver printed. */
struct DriverCall
{
    // Stays -1 when drive gives up waiting for the driver, so a call that hangs fails any
    // comparison with the codes 0, 1 or 2 that the tests expect.
    int exitCode = -1;
    // Output is split on newlines with empty pieces dropped, so a trailing newline or a blank line
    // adds no entry to out or err.
    QStringList out;
    QStringList err;
};

} // namespace

// Each test runs the driver as a separate process through drive. A new temporary folder and a port
// nobody listens on are made for every row, so no configuration, store or log carries over from
// one row to the next.
class DemoDriverTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void usageFaults_data();
    void usageFaults();
    void unusableFolderOrFile_data();
    void unusableFolderOrFile();
    void helpShowsTheOptions_data();
    void helpShowsTheOptions();
    void setupTakesEveryPort_data();
    void setupTakesEveryPort();
    void runBeforeSetup_data();
    void runBeforeSetup();
    void runNamesWhatItStored_data();
    void runNamesWhatItStored();
    void deletionAndRestoreOutcomes();

private:
    /**
     * The driver on the test's data folder (or with no XDG_DATA_HOME at all), without a
     * display, its home in the test's folder, the backup service pointed at a closed
     * loopback port; environment: "NAME=value" settings on top.
     */
    DriverCall drive(const QStringList &arguments, bool withDataFolder = true,
                     const QStringList &environment = {}) const;
    /** The files below the test's folder, relative to it. */
    QStringList filesWritten() const;

    // Made in init and deleted with all its contents in cleanup; HOME and XDG_DATA_HOME of every
    // driver call point inside it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // A loopback port that had a listener only during init; once that listener is gone, the backup
    // service URL points at a port with nothing behind it.
    quint16 m_closedPort = 0;
};

void DemoDriverTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Listening on port 0 of loopback picks a free port. Its number is kept, and the server closes
    // when init returns.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    m_closedPort = closed.serverPort();
}

void DemoDriverTest::cleanup()
{
    // Removing the temporary folder here makes the next row start with an empty folder.
    m_dir.reset();
}

DriverCall DemoDriverTest::drive(const QStringList &arguments, bool withDataFolder,
                                 const QStringList &environment) const
{
    // The session's own DISPLAY, QT_QPA_PLATFORM and XDG_DATA_HOME are dropped so that the host
    // session cannot change a result. Only the arguments and the environment rows choose them.
    QProcess driver;
    QProcessEnvironment settings = QProcessEnvironment::systemEnvironment();
    settings.remove("DISPLAY");
    settings.remove("QT_QPA_PLATFORM");
    settings.remove("XDG_DATA_HOME");
    // Anything the driver writes below its home lands in the test's folder, where filesWritten can
    // see it.
    settings.insert("HOME", m_dir->filePath("home"));
    if (withDataFolder)
        settings.insert("XDG_DATA_HOME", m_dir->filePath("data"));
    settings.insert("PARVOX_BACKUP_URL", QStringLiteral("http://127.0.0.1:%1").arg(m_closedPort));
    // Each setting is split at its first '=': "DISPLAY=:999" sets DISPLAY to ":999", and
    // "XDG_DATA_HOME=" sets it to an empty value. Because these are inserted last, they replace
    // what withDataFolder chose.
    for (const QString &setting : environment)
        settings.insert(setting.section('=', 0, 0), setting.section('=', 1));
    driver.setProcessEnvironment(settings);
    driver.start(KORBU_DEMO_RUN, arguments);
    DriverCall call;
    // After three minutes the call is given up: the returned call keeps exit code -1 and empty
    // output.
    if (!driver.waitForFinished(180000))
        return call;
    call.exitCode = driver.exitCode();
    call.out = QString::fromUtf8(driver.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    call.err = QString::fromUtf8(driver.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    return call;
}

// Lists every file below the test's folder as a path relative to it. Hidden and system entries are
// included, so no dotfile or socket the driver leaves behind escapes the check for an empty list.
QStringList DemoDriverTest::filesWritten() const
{
    QStringList files;
    QDirIterator walk(m_dir->path(), QDir::Files | QDir::Hidden | QDir::System,
                      QDirIterator::Subdirectories);
    while (walk.hasNext())
        files << QDir(m_dir->path()).relativeFilePath(walk.next());
    return files;
}

void DemoDriverTest::usageFaults_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("withDataFolder");
    QTest::addColumn<QStringList>("environment");
    // Most rows give only a name, arguments and a fault. The data folder is set and no extra
    // environment is added unless a row says otherwise.
    const auto row = [](const char *name, const QStringList &arguments, const QString &fault,
                        bool withDataFolder = true, const QStringList &environment = {}) {
        QTest::newRow(name) << arguments << fault << withDataFolder << environment;
    };

    row("no command", {}, "no command given");
    row("unknown command", {"frob"}, "unknown command frob");
    row("setup without folder", {"setup"}, "setup: missing FOLDER");
    // Its configuration would go into a folder of this call's own, gone when it ends.
    row("setup without a data folder", {"setup", "."},
        "setup needs XDG_DATA_HOME, the data folder that later calls share", false);
    row("run without task", {"run"}, "run: missing TASK");
    row("run with two tasks", {"run", "Docs", "Docs[L]"}, "run: unexpected argument Docs[L]");
    row("restore without folder", {"restore", "Docs"}, "restore: missing FOLDER");
    row("restore with one more", {"restore", "Docs", "a", "b"}, "restore: unexpected argument b");
    row("delete without stored file", {"delete", "Docs"}, "delete: missing STORED");
    row("logs with an argument", {"logs", "x"}, "logs: unexpected argument x");
    row("logs without a display", {"logs"}, "logs needs a display or QT_QPA_PLATFORM");
    row("restore --png without a display", {"restore", "--png", "r.png", "Docs", "a"},
        "restore --png needs a display or QT_QPA_PLATFORM");

    // An option is rejected by its name alone: "--bogus=1" is reported as "--bogus", without its
    // value.
    row("unknown option", {"run", "--bogus", "Docs"}, "unknown option --bogus");
    row("unknown option with a value", {"run", "--bogus=1", "Docs"}, "unknown option --bogus");
    row("unknown short option", {"-x", "run", "Docs"}, "unknown option -x");
    // The driver runs itself again for a data folder of its own: the child answers.
    row("unknown option without a data folder", {"run", "Docs", "--bogus"},
        "unknown option --bogus", false);
    row("option without its value", {"setup", ".", "--port"}, "option --port needs a value");
    row("option without its value nor a data folder", {"setup", "--port"},
        "option --port needs a value", false);
    // "--port=" with nothing after the '=' counts as a missing value, just like "--port" with no
    // value at the end.
    row("option with an empty value", {"setup", "--port=", "."}, "option --port needs a value");
    row("help with a value", {"--help=x"}, "option --help takes no value");
    // The port must be a number from 1 to 65535; the rows test both edges, 0 and 65536, and a
    // value given with '='.
    row("port not a number", {"setup", "--port", "abc", "."},
        "port abc is not a number from 1 to 65535");
    row("port 0", {"setup", "--port", "0", "."}, "port 0 is not a number from 1 to 65535");
    row("port 65536", {"setup", "--port", "65536", "."},
        "port 65536 is not a number from 1 to 65535");
    row("port 70000", {"setup", "--port=70000", "."}, "port 70000 is not a number from 1 to 65535");
    // Options the driver knows are still refused when the command does not use them.
    row("port for run", {"run", "--port", "22", "Docs"}, "option --port is not for run");
    row("png for setup", {"setup", "--png", "x", "."}, "option --png is not for setup");
    row("config for setup", {"setup", "--config", "c.xml", "."},
        "option --config is not for setup");
    row("pages-png for delete", {"delete", "--pages-png", "p.png", "Docs", "x"},
        "option --pages-png is not for delete");

    // Named as typed, the first mistake first.
    row("a word after one dash", {"setup", "-port", "22", "."}, "unknown option -port");
    row("a letter after two dashes", {"run", "--x", "Docs"}, "unknown option --x");
    // "--help=x" comes before "--port 22", so only that first mistake is named.
    row("the first of two mistakes", {"setup", "--help=x", "--port", "22", "."},
        "option --help takes no value");
    // An empty argument is shown in quotes, so the message does not end in a bare space.
    row("an empty command", {""}, "unknown command \"\"");
    row("an empty task", {"run", ""}, "run: empty TASK");
    row("an empty restore folder", {"restore", "Docs[L]", ""}, "restore: empty FOLDER");
    row("an empty stored path", {"delete", "Docs", "a", ""}, "delete: empty STORED");
    row("one argument too many, empty", {"run", "Docs", ""}, "run: unexpected argument \"\"");
    // Qt's window options are for the commands that may open a window.
    row("a window option for run", {"run", "-platform", "offscreen", "Docs"},
        "option -platform is not for run");
    row("a window option without its value", {"logs", "-style"}, "option -style needs a value");
    // Found before a display is asked for: an unreachable one changes nothing.
    row("a missing folder, the display unreachable", {"restore", "Docs[L]"},
        "restore: missing FOLDER", true, {"DISPLAY=:999"});
    row("an unknown option, the display unreachable", {"delete", "--bogus", "Docs", "x"},
        "unknown option --bogus", true, {"DISPLAY=:999"});
    // Set but empty, the data folder is none.
    row("setup with an empty data folder", {"setup", "."},
        "setup needs XDG_DATA_HOME, the data folder that later calls share", false,
        {"XDG_DATA_HOME="});
}

// Exit code 2 means a usage fault. stderr holds the fault and the usage line, stdout stays empty,
// and no file at all is written, not even under the home or data folders.
void DemoDriverTest::usageFaults()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, fault);
    QFETCH(bool, withDataFolder);
    QFETCH(QStringList, environment);
    const DriverCall call = drive(arguments, withDataFolder, environment);
    QCOMPARE(call.exitCode, 2);
    QCOMPARE(call.err, (QStringList{fault, USAGE}));
    QCOMPARE(call.out, QStringList());
    QCOMPARE(filesWritten(), QStringList());
}

// "@" stands for the test's folder because its path is known only when the row runs; both
// arguments and faults are rewritten before they are used.
void DemoDriverTest::unusableFolderOrFile_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("fault");

    // "@" stands for the test's folder, which holds "file", a plain file, and no "missing".
    QTest::newRow("setup of a missing folder")
        << QStringList{"setup", "@/missing"} << "no folder @/missing";
    QTest::newRow("setup with a missing settings file")
        << QStringList{"setup", "--settings", "@/missing/sftp.conf", "@"}
        << "cannot read @/missing/sftp.conf";
    QTest::newRow("restore below a file")
        << QStringList{"restore", "Docs[L]", "@/file/back"} << "cannot make @/file/back";
    QTest::newRow("restore --png into a missing folder")
        << QStringList{"restore", "--png", "@/missing/r.png", "Docs[L]", "@/back"}
        << "cannot save @/missing/r.png: no folder @/missing";
    QTest::newRow("logs --png into a missing folder")
        << QStringList{"logs", "--png", "@/missing/log.png"}
        << "cannot save @/missing/log.png: no folder @/missing";
    QTest::newRow("logs --pages-png below a file")
        << QStringList{"logs", "--png", "@/log.png", "--pages-png", "@/file/pages.png"}
        << "cannot save @/file/pages.png: no folder @/file";
}

// A folder or file that cannot be used is named in one line, before any work: nothing is
// restored, shown or saved.
void DemoDriverTest::unusableFolderOrFile()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, fault);
    QVERIFY(writeFile(m_dir->filePath("file"), "a plain file\n"));
    // setup runs first so that restore and logs find a configuration; only the later call is
    // checked against the fault.
    QCOMPARE(drive({"setup", m_dir->path()}).exitCode, 0);
    // replaceInStrings changes the fetched list in place. The offscreen platform lets the --png
    // commands pass the display check and reach the folder or file check.
    const DriverCall call = drive(arguments.replaceInStrings("@", m_dir->path()), true,
                                  {"QT_QPA_PLATFORM=offscreen"});
    QCOMPARE(call.exitCode, 2);
    // Unlike a usage fault, this answer is a single line with no usage line after it.
    QCOMPARE(call.err, QStringList{fault.replace("@", m_dir->path())});
    QCOMPARE(call.out, QStringList());
    // No "back" folder and no "log.png" in the test's folder show that nothing was restored or
    // saved before the fault was reported.
    QVERIFY(!QFileInfo::exists(m_dir->filePath("back")));
    QVERIFY(!QFileInfo::exists(m_dir->filePath("log.png")));
}

void DemoDriverTest::helpShowsTheOptions_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("withDataFolder");

    QTest::newRow("--help") << "--help" << true;
    QTest::newRow("-h") << "-h" << true;
    QTest::newRow("--help-all") << "--help-all" << true;
    QTest::newRow("--help without a data folder") << "--help" << false;
}

void DemoDriverTest::helpShowsTheOptions()
{
    QFETCH(QString, option);
    QFETCH(bool, withDataFolder);
    // Help given after a command still prints help and exits with 0; the row without a data folder
    // shows that help needs no data folder.
    const DriverCall call = drive({"run", option}, withDataFolder);
    QCOMPARE(call.exitCode, 0);
    QCOMPARE(call.err, QStringList());
    const QString help = call.out.join('\n');
    for (const char *line : {"--config <file>", "--port <port>", "--known-hosts <file>",
                             "--settings <file>", "--png <file>", "--pages-png <file>"})
        QVERIFY2(help.contains(line), qPrintable(help));
}

void DemoDriverTest::setupTakesEveryPort_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("port");

    // Without --port, setup uses port 22; 1 and 65535, the two edges of the range, are accepted in
    // both the separate form and the '=' form.
    QTest::newRow("none") << QStringList() << "22";
    QTest::newRow("1") << QStringList{"--port", "1"} << "1";
    QTest::newRow("65535") << QStringList{"--port=65535"} << "65535";
}

void DemoDriverTest::setupTakesEveryPort()
{
    QFETCH(QStringList, options);
    QFETCH(QString, port);
    const DriverCall call = drive(QStringList{"setup"} << options << m_dir->path());
    QVERIFY2(call.exitCode == 0, qPrintable((call.out + call.err).join('\n')));
    // value(0) gives an empty string when setup printed no "task Docs: " line, so the check below
    // then fails and shows that empty line.
    const QString remote = call.out.filter("task Docs: ").value(0);
    // The trailing space makes sure the port and the store folder match whole, so a port such as
    // 221 would not pass for 22.
    QVERIFY2(remote.contains(" -> sftp://127.0.0.1:" + port + "/votrecompte/docs "),
             qPrintable(remote));
}

void DemoDriverTest::runBeforeSetup_data()
{
    QTest::addColumn<bool>("withDataFolder");
    QTest::addColumn<QString>("hint");

    QTest::newRow("data folder given") << true << ": run setup first";
    QTest::newRow("no data folder")
        << false << ": XDG_DATA_HOME is not set (give the one setup was given)";
}

void DemoDriverTest::runBeforeSetup()
{
    QFETCH(bool, withDataFolder);
    QFETCH(QString, hint);
    // No setup has run in this folder, so the configuration file cannot be read. Exit code 2 and a
    // single line end with a hint that depends on whether XDG_DATA_HOME was set.
    const DriverCall call = drive({"run", "Docs[L]"}, withDataFolder);
    QCOMPARE(call.exitCode, 2);
    QCOMPARE(call.err.size(), 1);
    QVERIFY2(call.err.first().startsWith("cannot read the configuration file ")
                 && call.err.first().endsWith(hint),
             qPrintable(call.err.first()));
}

void DemoDriverTest::runNamesWhatItStored_data()
{
    QTest::addColumn<QString>("task");

    QTest::newRow("destination folder") << "Docs[L]";
    QTest::newRow("sftp") << "Docs";
}

void DemoDriverTest::runNamesWhatItStored()
{
    QFETCH(QString, task);
    // "Docs" is the task stored over sftp; "Docs[L]" stores into a destination folder on this
    // machine.
    const bool remote = task == "Docs";
    SshdFixture server;
    QStringList setup{"setup"};
    if (remote) {
        SKIP_WITHOUT_SSHD();
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        // The login and password go to the driver through an ini file; sync writes it to disk
        // before setup reads it.
        const QString account = m_dir->filePath("account.ini");
        QSettings settings(account, QSettings::IniFormat);
        settings.setValue("sftp/user", server.user());
        settings.setValue("sftp/password", server.password());
        settings.sync();
        setup << "--port" << QString::number(server.port()) << "--known-hosts"
              << server.knownHostsFile() << "--settings" << account;
    }
    const QString source = m_dir->filePath("src");
    QVERIFY(writeFile(source + "/a.txt", "a\n"));
    QVERIFY(writeFile(source + "/Notes/b.txt", "b\n"));
    // setup << source adds the source folder to the options list and passes the whole list to the
    // driver.
    const DriverCall configured = drive(setup << source);
    QVERIFY2(configured.exitCode == 0, qPrintable((configured.out + configured.err).join('\n')));
    // Where a printed path lies on this machine: below the account's chroot, or below the
    // destination folder that setup names.
    const QString localStore = "/votrecompte/docs[l]";
    // The local destination is read from setup's "task Docs[L]: ... ->
    // <destination>/votrecompte/docs[l]" line by cutting off the 20 characters of localStore; for
    // "/t/dest/votrecompte/docs[l]" this leaves "/t/dest".
    const QString destination = configured.out.filter("task Docs[L]: ")
                                    .value(0)
                                    .section(" -> ", 1)
                                    .chopped(localStore.size());
    // Turns a printed stored path into a path on this machine: below the sshd chroot for the
    // remote task, or below the destination folder for the local one.
    const auto where = [&](const QString &stored) {
        return remote ? server.serverPath(stored) : destination + '/' + stored;
    };
    const auto storedPaths = [](const DriverCall &call) {
        // Only lines that start with "stored: " count, and that prefix is removed, so what remains
        // is the path exactly as it was printed.
        return call.out.filter(QRegularExpression("^stored: ")).replaceInStrings("stored: ", "");
    };
    // Each path with its stamp blanked out: the store's folders are the source's,
    // lower-cased, and a file keeps its name.
    const auto shapes = [](QStringList paths) {
        // The time stamp differs on every run, so "/DATET" followed by fourteen digits and "-"
        // becomes "/DATET*-"; for example "/DATET20200101120000-a.txt.zip" becomes
        // "/DATET*-a.txt.zip".
        return paths.replaceInStrings(QRegularExpression("/DATET\\d{14}-"), "/DATET*-");
    };
    // source is absolute, so it brings its own leading '/': for a source "/tmp/X/src", the Docs[L]
    // task's folder is "votrecompte/docs[l]/tmp/x/src".
    const QString folder = "votrecompte/" + task.toLower() + source.toLower();

    const DriverCall first = drive({"run", task});
    QVERIFY2(first.exitCode == 0, qPrintable((first.out + first.err).join('\n')));
    const QStringList firstStored = storedPaths(first);
    QCOMPARE(shapes(firstStored),
             (QStringList{folder + "/DATET*-a.txt.zip", folder + "/notes/DATET*-b.txt.zip"}));
    for (const QString &path : firstStored)
        QVERIFY2(QFileInfo(where(path)).isFile(), qPrintable(where(path)));

    // Another run names only what it added, in the form delete takes.
    QVERIFY(writeFile(source + "/Notes/c.txt", "c\n"));
    const DriverCall second = drive({"run", task});
    QVERIFY2(second.exitCode == 0, qPrintable((second.out + second.err).join('\n')));
    const QStringList secondStored = storedPaths(second);
    QCOMPARE(shapes(secondStored), QStringList{folder + "/notes/DATET*-c.txt.zip"});
    // The path goes to delete exactly as run printed it; the file of the first run must stay.
    const DriverCall deletion = drive({"delete", task, secondStored.first()});
    QVERIFY2(deletion.exitCode == 0, qPrintable((deletion.out + deletion.err).join('\n')));
    QVERIFY(!QFileInfo::exists(where(secondStored.first())));
    QVERIFY(QFileInfo(where(firstStored.first())).isFile());
}

void DemoDriverTest::deletionAndRestoreOutcomes()
{
    const QString source = m_dir->filePath("src");
    QVERIFY(writeFile(source + "/a.txt", "a\n"));
    QVERIFY(writeFile(source + "/b.txt", "b\n"));
    QCOMPARE(drive({"setup", source}).exitCode, 0);
    const DriverCall run = drive({"run", "Docs[L]"});
    QVERIFY2(run.exitCode == 0, qPrintable((run.out + run.err).join('\n')));

    // A stored name that is not there, and one outside the store: each says why.
    const QString missing = "votrecompte/docs[l]" + source.toLower() + "/DATET1-x.txt.zip";
    const DriverCall deletion = drive({"delete", "Docs[L]", missing, source + "/a.txt"});
    // Exit code 1, not the usage code 2: the arguments were accepted, but some files were not
    // deleted. One line is printed for each refused path, in the order they were given.
    QCOMPARE(deletion.exitCode, 1);
    QCOMPARE(deletion.out.size(), 2);
    QVERIFY2(deletion.out.at(0).startsWith("not deleted: ")
                 && deletion.out.at(0).endsWith(missing + " (not in the store)"),
             qPrintable(deletion.out.at(0)));
    QVERIFY2(deletion.out.at(1).startsWith("not deleted: " + source + "/a.txt (outside the store "),
             qPrintable(deletion.out.at(1)));
    // The source file, given as a stored path, is left untouched with its original content.
    QCOMPARE(readFile(source + "/a.txt"), QByteArray("a\n"));

    // A restore never replaces a file that is there: it is named as kept.
    const QString target = m_dir->filePath("restored");
    // A restore recreates the source's absolute path below the target, so "mine" already sits
    // where a.txt would be restored.
    QVERIFY(writeFile(target + source + "/a.txt", "mine\n"));
    const DriverCall restore = drive({"restore", "Docs[L]", target});
    QVERIFY2(restore.exitCode == 0, qPrintable((restore.out + restore.err).join('\n')));
    QVERIFY2(restore.out.contains("kept: " + target + source + "/a.txt"),
             qPrintable(restore.out.join('\n')));
    QVERIFY(restore.out.contains("kept 1 files"));
    // Only b.txt is written, and its content "b\n" is the 2 bytes counted here.
    QVERIFY(restore.out.contains("restored 1 files, 2 bytes"));
    QCOMPARE(readFile(target + source + "/a.txt"), QByteArray("mine\n"));
    QCOMPARE(readFile(target + source + "/b.txt"), QByteArray("b\n"));
}

PARVOX_TEST_CLASS(DemoDriverTest)
#include "tst_demodriver.moc"
