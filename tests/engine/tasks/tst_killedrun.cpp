// A remote backup killed between storing a file and recording it in the
// index, over the loopback sshd. The killed run is a process of its own
// (heldindexrun) that holds the index lock while it stores, so the kill falls
// after an upload and before its index row, wherever the run is then. Its
// databases must open, the index must lag the store and never lead it, and
// the next run must complete so that every file restores.
#include "engine/common/util.h"

#include "tests/engine/cloud/sftpsession.h"
#include "tests/engine/tools/sqlitecli.h"

#include "configguard.h"
#include "engineloader.h"
#include "sshdtest.h"
#include "testfiles.h"
#include "testrunner.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using testfiles::readFile;
using testfiles::writeFile;

namespace {

const QString TASK = QStringLiteral("Docs");
const QString TASK_ROOT = QStringLiteral("votrecompte/docs");
const int RUN_MS = 180000;

/** Files of the source tree (relative to it) -> bytes. */
using Tree = QMap<QString, QByteArray>;

bool writeTree(const QString &root, const Tree &tree)
{
    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        if (!writeFile(root + "/" + it.key(), it.value()))
            return false;
    return true;
}

/** What one program call printed and how it ended. */
struct ProgramRun
{
    int exitCode = -1;
    QString output;
};

} // namespace

class KilledRunTest : public SshdTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void indexLagsNeverLeads();

private:
    QString source() const { return m_dir->filePath("src"); }
    /** The configuration both runs load. */
    QString configuration() const { return m_dir->filePath("task.cfg"); }
    /** Children run on this data folder, not on the test's own. */
    QProcessEnvironment childEnvironment() const;
    /** korbu-demo-run on the children's data folder. */
    ProgramRun drive(const QStringList &arguments) const;
    /** Reads the child's output until a line equal to line; false when it never came. */
    static bool waitForLine(QProcess &child, const QString &line, QString &output);
    /** The archives stored below the task folder, as the index names them. */
    QStringList storedArchives() const;
    /** The task's index rows in the database at indexFile (its log read as SQLite does). */
    static QStringList indexedArchives(const QString &indexFile);

    std::unique_ptr<ConfigGuard> m_config;
};

void KilledRunTest::init()
{
    SshdTest::init();
    m_config = std::make_unique<ConfigGuard>();
    QDir(m_sshd->serverPath(TASK_ROOT)).removeRecursively();
    QVERIFY(sftpsession::makeServerFolder(*m_sshd, "votrecompte"));

    enginerun::RemoteTaskSetup setup;
    setup.taskName = TASK;
    setup.sources = QStringList{source()};
    setup.port = m_sshd->port();
    setup.user = m_sshd->user();
    setup.password = m_sshd->password();
    setup.pinCode = QStringLiteral("pin-2210");
    setup.knownHosts = m_dir->filePath("known_hosts");
    QVERIFY(m_sshd->writeKnownHosts(setup.knownHosts, {m_sshd->port()}));
    setup.workFolder = m_dir->filePath("work");
    setup.signatureFolder = m_dir->filePath("signs");
    setup.index = true;
    QVERIFY(enginerun::WriteConfiguration(setup));
    QVERIFY(QFile::copy(Util::ConfigFilePath(), configuration()));
}

void KilledRunTest::cleanup()
{
    enginerun::EmptyDataFolder();
    QDir(m_sshd->serverPath(TASK_ROOT)).removeRecursively();
    m_config.reset();
    SshdTest::cleanup();
}

QProcessEnvironment KilledRunTest::childEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", m_dir->filePath("xdg-data"));
    environment.remove("DISPLAY");
    environment.remove("QT_QPA_PLATFORM");
    return environment;
}

ProgramRun KilledRunTest::drive(const QStringList &arguments) const
{
    QProcess driver;
    driver.setProcessEnvironment(childEnvironment());
    driver.setProcessChannelMode(QProcess::MergedChannels);
    driver.start(KORBU_DEMO_RUN, arguments);
    ProgramRun run;
    if (!driver.waitForFinished(RUN_MS))
        return run;
    run.exitCode = driver.exitStatus() == QProcess::NormalExit ? driver.exitCode() : -1;
    run.output = QString::fromUtf8(driver.readAll());
    return run;
}

bool KilledRunTest::waitForLine(QProcess &child, const QString &line, QString &output)
{
    const QDeadlineTimer deadline(RUN_MS);
    while (!output.split('\n').contains(line)) {
        if (child.state() == QProcess::NotRunning || deadline.hasExpired())
            return false;
        child.waitForReadyRead(100);
        output += QString::fromUtf8(child.readAllStandardOutput());
    }
    return true;
}

QStringList KilledRunTest::storedArchives() const
{
    QStringList archives;
    for (const QString &entry : sftpsession::serverTree(*m_sshd, TASK_ROOT))
        if (entry.endsWith(".zip"))
            archives << TASK_ROOT + "/" + entry;
    return archives;
}

QStringList KilledRunTest::indexedArchives(const QString &indexFile)
{
    QStringList archives = sqlitecli::column(
        sqlitecli::rows(indexFile, "select remotefull from actif where module = 'docs'"),
        "remotefull");
    archives.sort();
    return archives;
}

void KilledRunTest::indexLagsNeverLeads()
{
    const Tree first{{"a.txt", "first a\n"}, {"b.txt", "first b\n"}, {"Sub/c.txt", "first c\n"}};
    const Tree second{{"d.txt", "then d\n"}, {"e.txt", "then e\n"}, {"Sub/f.txt", "then f\n"}};
    QVERIFY(writeTree(source(), first));

    QProcess killed;
    killed.setProcessEnvironment(childEnvironment());
    killed.setProcessChannelMode(QProcess::MergedChannels);
    killed.start(HELD_INDEX_RUN, {configuration(), TASK});
    const auto endChild = qScopeGuard([&killed] {
        killed.kill();
        killed.waitForFinished();
    });
    QString output;
    QVERIFY2(waitForLine(killed, "first run over", output), qPrintable(output));
    const QString data = output.split('\n').filter(QRegularExpression("^data ")).value(0).mid(5);
    QVERIFY2(QFileInfo(data).isDir(), qPrintable(output));
    const QStringList firstArchives = storedArchives();
    QCOMPARE(firstArchives.size(), first.size());

    // The second run stores the new files; the kill comes once the first of them is there.
    QVERIFY(writeTree(source(), second));
    killed.write("go\n");
    QVERIFY2(waitForLine(killed, "index held", output), qPrintable(output));
    const QDeadlineTimer deadline(RUN_MS);
    while (storedArchives().size() == firstArchives.size()) {
        // A run that records a file before storing it waits here for the index for ever.
        QVERIFY2(
            killed.state() == QProcess::Running && !deadline.hasExpired(),
            qPrintable("nothing stored while the index was held\n" + output + killed.readAll()));
        QThread::msleep(20);
    }
    killed.kill();
    QVERIFY(killed.waitForFinished(RUN_MS));
    QCOMPARE(killed.exitStatus(), QProcess::CrashExit);

    // What the kill left, read from a copy of the index and its log: the next run meets the
    // files as they are.
    const QString index = data + "/index.dat";
    QVERIFY2(QFileInfo::exists(index), qPrintable(index));
    QTemporaryDir left;
    QVERIFY(left.isValid());
    QVERIFY(QFile::copy(index, left.filePath("index.dat")));
    if (QFileInfo::exists(index + "-wal"))
        QVERIFY(QFile::copy(index + "-wal", left.filePath("index.dat-wal")));
    const QStringList indexed = indexedArchives(left.filePath("index.dat"));
    const QStringList stored = storedArchives();
    // The first run's rows survived the kill, and the index names nothing the store lacks.
    QCOMPARE(indexed, firstArchives);
    QVERIFY(stored.size() > indexed.size());
    for (const QString &archive : indexed)
        QVERIFY2(stored.contains(archive), qPrintable(archive));

    // The next run records what the killed one stored, and stores the rest.
    const ProgramRun next = drive({"run", "--config", configuration(), TASK});
    QVERIFY2(next.exitCode == 0, qPrintable(next.output));
    QVERIFY2(next.output.startsWith("result 1 OK\n"), qPrintable(next.output));
    const QStringList all = storedArchives();
    QCOMPARE(all.size(), first.size() + second.size());
    QCOMPARE(indexedArchives(index), all);

    const QString target = m_dir->filePath("restored");
    const ProgramRun restore = drive({"restore", "--config", configuration(), TASK, target});
    QVERIFY2(restore.exitCode == 0, qPrintable(restore.output));
    for (const Tree &tree : {first, second})
        for (auto it = tree.cbegin(); it != tree.cend(); ++it)
            QCOMPARE(readFile(target + source() + "/" + it.key()), it.value());
}

PARVOX_TEST_CLASS(KilledRunTest)
#include "tst_killedrun.moc"
