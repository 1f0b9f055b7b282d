// The engine's demo driver as a newcomer meets it by hand: a mistake on its
// command line answered in one line, and the outcomes of a local task's
// deletion and restore named file by file.
#include "testfiles.h"
#include "testrunner.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using testfiles::readFile;
using testfiles::writeFile;

namespace {

const char USAGE[] = "usage: korbu-demo-run setup FOLDER | run TASK | restore TASK FOLDER | "
                     "delete TASK STORED... | logs   (--help for the options)";

/** What one call of the driver printed. */
struct DriverCall
{
    int exitCode = -1;
    QStringList out;
    QStringList err;
};

} // namespace

class DemoDriverTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void usageFaults_data();
    void usageFaults();
    void runBeforeSetup();
    void deletionAndRestoreOutcomes();

private:
    /** The driver on the test's data folder, without a display, the backup service
     *  pointed at a closed loopback port. */
    DriverCall drive(const QStringList &arguments) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    quint16 m_closedPort = 0;
};

void DemoDriverTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    m_closedPort = closed.serverPort();
}

void DemoDriverTest::cleanup()
{
    m_dir.reset();
}

DriverCall DemoDriverTest::drive(const QStringList &arguments) const
{
    QProcess driver;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("QT_QPA_PLATFORM");
    environment.insert("XDG_DATA_HOME", m_dir->filePath("data"));
    environment.insert("PARVOX_BACKUP_URL",
                       QStringLiteral("http://127.0.0.1:%1").arg(m_closedPort));
    driver.setProcessEnvironment(environment);
    driver.start(KORBU_DEMO_RUN, arguments);
    DriverCall call;
    if (!driver.waitForFinished(180000))
        return call;
    call.exitCode = driver.exitCode();
    call.out = QString::fromUtf8(driver.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    call.err = QString::fromUtf8(driver.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    return call;
}

void DemoDriverTest::usageFaults_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("fault");

    QTest::newRow("no command") << QStringList{} << "no command given";
    QTest::newRow("unknown command") << QStringList{"frob"} << "unknown command frob";
    QTest::newRow("setup without folder") << QStringList{"setup"} << "setup: missing FOLDER";
    QTest::newRow("run without task") << QStringList{"run"} << "run: missing TASK";
    QTest::newRow("run with two tasks")
        << QStringList{"run", "Docs", "Docs[L]"} << "run: unexpected argument Docs[L]";
    QTest::newRow("restore without folder")
        << QStringList{"restore", "Docs"} << "restore: missing FOLDER";
    QTest::newRow("restore with one more")
        << QStringList{"restore", "Docs", "a", "b"} << "restore: unexpected argument b";
    QTest::newRow("delete without stored file")
        << QStringList{"delete", "Docs"} << "delete: missing STORED";
    QTest::newRow("logs with an argument")
        << QStringList{"logs", "x"} << "logs: unexpected argument x";
    QTest::newRow("logs without a display")
        << QStringList{"logs"} << "logs needs a display or QT_QPA_PLATFORM";
    QTest::newRow("restore --png without a display")
        << QStringList{"restore", "--png", "r.png", "Docs", "a"}
        << "restore --png needs a display or QT_QPA_PLATFORM";
}

void DemoDriverTest::usageFaults()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, fault);
    const DriverCall call = drive(arguments);
    QCOMPARE(call.exitCode, 2);
    QCOMPARE(call.err, (QStringList{fault, USAGE}));
    QCOMPARE(call.out, QStringList());
}

void DemoDriverTest::runBeforeSetup()
{
    const DriverCall call = drive({"run", "Docs[L]"});
    QCOMPARE(call.exitCode, 2);
    QCOMPARE(call.err.size(), 1);
    QVERIFY2(call.err.first().startsWith("cannot read the configuration file ")
                 && call.err.first().endsWith(": run setup first"),
             qPrintable(call.err.first()));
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
    QCOMPARE(deletion.exitCode, 1);
    QCOMPARE(deletion.out.size(), 2);
    QVERIFY2(deletion.out.at(0).startsWith("not deleted: ")
                 && deletion.out.at(0).endsWith(missing + " (not in the store)"),
             qPrintable(deletion.out.at(0)));
    QVERIFY2(deletion.out.at(1).startsWith("not deleted: " + source + "/a.txt (outside the store "),
             qPrintable(deletion.out.at(1)));
    QCOMPARE(readFile(source + "/a.txt"), QByteArray("a\n"));

    // A restore never replaces a file that is there: it is named as kept.
    const QString target = m_dir->filePath("restored");
    QVERIFY(writeFile(target + source + "/a.txt", "mine\n"));
    const DriverCall restore = drive({"restore", "Docs[L]", target});
    QVERIFY2(restore.exitCode == 0, qPrintable((restore.out + restore.err).join('\n')));
    QVERIFY2(restore.out.contains("kept: " + target + source + "/a.txt"),
             qPrintable(restore.out.join('\n')));
    QVERIFY(restore.out.contains("kept 1 files"));
    QVERIFY(restore.out.contains("restored 1 files, 2 bytes"));
    QCOMPARE(readFile(target + source + "/a.txt"), QByteArray("mine\n"));
    QCOMPARE(readFile(target + source + "/b.txt"), QByteArray("b\n"));
}

PARVOX_TEST_CLASS(DemoDriverTest)
#include "tst_demodriver.moc"
