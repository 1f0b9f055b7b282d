/*
 * Qt tests that drive a ScriptedConnection through its timed sign, delta and merge wrappers, its
 * local signature cache helpers and its choice of the newest remote signature. init builds a fresh
 * temporary folder, a LogTool writing log.dat inside it, a config guard and the connection, and
 * wires the connection to a clock fed from s_times. cleanup tears all of these down. The tests
 * check results on disk and by reading the log back through rows(). In wrappersTimeAndCheck, the
 * gap between two scripted clock reads decides whether a connection check runs and whether a task
 * row is logged.
 */
#include "engine/cloud/connection.h"
#include "engine/cloud/storesignatures.h"
#include "engine/common/configxml.h"
#include "engine/tools/filetool.h"
#include "engine/tools/logtool.h"

#include "tests/engine/tools/sqlitecli.h"

#include "configguard.h"
#include "scriptedconnection.h"
#include "testfiles.h"
#include "testrunner.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using testfiles::writeFile;

namespace {

/** The scripted clock: each read answers the next time of the list. */
QList<QDateTime> s_times;
// Falls back to epoch 0 once the script is used up, so extra reads past the scripted times never
// call takeFirst on an empty list.
QDateTime scriptedClock()
{
    return s_times.isEmpty() ? QDateTime::fromSecsSinceEpoch(0) : s_times.takeFirst();
}

// Lists only files, so a folder named like a signature is left out. The names are sorted so
// comparisons do not depend on the listing order.
QStringList namesIn(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files);
    names.sort();
    return names;
}

} // namespace

/** The timed librsync wrappers of a back-end, its local signature cache and remote choice. */
class StoreSignaturesTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void wrappersTimeAndCheck_data();
    void wrappersTimeAndCheck();
    void localCache();
    void swappedArgumentsAreRefused();
    void newestRemoteSign();

private:
    // Reads the action and desc columns of one log catalog, in the order the rows were written.
    QList<QVariantMap> rows(const QString &catalog) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    LogTool *m_log = nullptr;
    std::unique_ptr<ConfigGuard> m_config;
    std::unique_ptr<ScriptedConnection> m_connection;
};

void StoreSignaturesTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The log lives in the temporary folder, so rows() reads the same file the connection writes
    // to.
    m_log = new LogTool(m_dir->filePath("log.dat"), true, nullptr);
    m_config = std::make_unique<ConfigGuard>();
    (*m_config)->debug = 1;
    (*m_config)->reconnectnum = 1;
    m_connection = std::make_unique<ScriptedConnection>();
    m_connection->logTool = m_log;
    m_connection->logEnabled = true;
    m_connection->taskModule = QStringLiteral("docs");
    m_connection->m_clock = &scriptedClock;
    // Not connected, one successful redial: a check shows as one connect attempt.
    m_connection->answers = {true};
}

void StoreSignaturesTest::cleanup()
{
    // The connection is dropped before its LogTool is deleted, because it holds the raw logTool
    // pointer. s_times is cleared so leftover times cannot leak into the next test.
    m_connection.reset();
    DeleteLogTool(m_log);
    m_log = nullptr;
    m_config.reset();
    m_dir.reset();
    s_times.clear();
}

QList<QVariantMap> StoreSignaturesTest::rows(const QString &catalog) const
{
    // The catalog is spliced into the SQL text; callers pass only fixed literals.
    return sqlitecli::rows(m_dir->filePath("log.dat"),
                           "select action, desc from actif where catalog = '" + catalog
                               + "' order by id");
}

void StoreSignaturesTest::wrappersTimeAndCheck_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<bool>("flag");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("taskRow");

    // 1080000 ms is 18 min. The rows pin the thresholds. Without the flag, a sign checks the
    // connection only past 15 s: 15000 does not, 15001 does. A task row is logged only past 18
    // min. A merge with the flag checks at 16 s but not at 1 s, and a merge without it never
    // checks but still logs past 18 min.
    const qint64 longest = 1080000;
    QTest::newRow("sign flag, 1 s") << "sign" << true << qint64(1000) << true << "";
    QTest::newRow("sign, 15 s") << "sign" << false << qint64(15000) << false << "";
    QTest::newRow("sign, 15.001 s") << "sign" << false << qint64(15001) << true << "";
    QTest::newRow("sign, 18 min") << "sign" << false << longest << true << "";
    QTest::newRow("sign, past 18 min")
        << "sign" << false << longest + 1 << true << "sign|create sign finish";
    QTest::newRow("delta flag, 1 s") << "delta" << true << qint64(1000) << true << "";
    QTest::newRow("delta, 1 s") << "delta" << false << qint64(1000) << false << "";
    QTest::newRow("delta, past 18 min")
        << "delta" << false << longest + 1 << true << "delta|create delta finish";
    QTest::newRow("merge check, 1 s") << "merge" << true << qint64(1000) << false << "";
    QTest::newRow("merge check, 16 s") << "merge" << true << qint64(16000) << true << "";
    QTest::newRow("merge no check, past 18 min")
        << "merge" << false << longest + 1 << false << "delta|merge file finish";
}

void StoreSignaturesTest::wrappersTimeAndCheck()
{
    QFETCH(QString, call);
    QFETCH(bool, flag);
    QFETCH(qint64, elapsedMs);
    QFETCH(bool, checked);
    QFETCH(QString, taskRow);

    const QString basis = m_dir->filePath("basis"), newFile = m_dir->filePath("new");
    // The new file is the basis plus "tail", so the delta is not empty. The prepared signature and
    // delta come straight from FileTool, so each wrapper runs only its own step.
    QVERIFY(writeFile(basis, QByteArray(300000, 'a')));
    QVERIFY(writeFile(newFile, QByteArray(300000, 'a') + "tail"));
    QVERIFY(FileTool::CreateSign(basis, m_dir->filePath("prepared.sig")));
    QVERIFY(FileTool::CreateDelta(m_dir->filePath("prepared.sig"), newFile,
                                  m_dir->filePath("prepared.delta")));

    const QDateTime start(QDate(2024, 3, 1), QTime(12, 0));
    // The wrapper reads the clock twice, so the time it measures is elapsedMs. For example, 15001
    // ms puts a sign just past its 15 s check threshold.
    s_times = {start, start.addMSecs(elapsedMs)};
    bool ok = false;
    if (call == "sign")
        ok = m_connection->CreateSign(basis, m_dir->filePath("x.sig"), flag);
    else if (call == "delta")
        ok = m_connection->CreateDelta(m_dir->filePath("prepared.sig"), newFile,
                                       m_dir->filePath("x.delta"), flag);
    else
        ok = m_connection->MergeDelta(basis, m_dir->filePath("prepared.delta"), basis + "_final",
                                      true, true, true, flag);
    QVERIFY(ok);
    // init scripted one successful redial, so a check shows as exactly one attempt.
    QCOMPARE(m_connection->attempts, checked ? 1 : 0);

    QStringList tasks;
    // Connect rows are skipped because the check itself may log one, which would hide the task row
    // under test.
    for (const QVariantMap &row : rows("task"))
        if (row.value("action").toString() != "connect")
            tasks << row.value("action").toString() + "|" + row.value("desc").toString();
    QCOMPARE(tasks, taskRow.isEmpty() ? QStringList() : QStringList{taskRow});
    if (call == "merge") {
        QStringList devs;
        for (const QVariantMap &row : rows("dev"))
            if (row.value("action").toString() == "delta")
                devs << row.value("desc").toString();
        QCOMPARE(devs,
                 (QStringList{"merge delta : " + basis,
                              "merge delta : " + m_dir->filePath("prepared.delta")}));
    }
}

void StoreSignaturesTest::localCache()
{
    (*m_config)->configpath = m_dir->filePath("cfg");
    // The file's folder part is lower-cased, as the upload names the folder it signs into.
    const QString folder = m_dir->filePath("cfg/sign/T/home/ann/docs");
    QCOMPARE(StoreSignatures::LocalSignFolder("/home/Ann/Docs/x.txt", "T"), folder);
    QVERIFY(!m_connection->HasLocalSign("/home/ann/Docs/x.txt", "T"));
    QVERIFY(!m_connection->PruneLocalSigns(folder, "x.txt"));
    QVERIFY(m_connection->FindLocalSign(folder, "x.txt").isEmpty());

    // Two stamps for x.txt, one for x.txt2 (which shares the prefix), one short name, and a folder
    // named like a signature for y.txt.
    QVERIFY(writeFile(folder + "/x.txt.20240101101010.sign", "old"));
    QVERIFY(writeFile(folder + "/x.txt.20240301101010.sign", "new"));
    QVERIFY(writeFile(folder + "/x.txt2.20240301101010.sign", "other file"));
    QVERIFY(writeFile(folder + "/short", "a name below 20 characters"));
    QVERIFY(QDir().mkpath(folder + "/y.txt.20240301101010.sign"));
    QVERIFY(m_connection->HasLocalSign("/home/ann/Docs/x.txt", "T"));
    // A folder named like a signature does not count as one.
    QVERIFY(!m_connection->HasLocalSign("/home/ann/Docs/y.txt", "T"));
    QVERIFY(!m_connection->HasLocalSign("/home/ann/x.txt", "T"));
    QVERIFY(!m_connection->HasLocalSign("/home/ann/Docs/x.txt", "U"));
    // This matches because the folder part, "/HOME" included, is lower-cased before the lookup.
    QVERIFY(m_connection->HasLocalSign("/HOME/Ann/docs/x.txt", "T"));
    QVERIFY(m_connection->FindLocalSign(folder, "x.txt").startsWith("x.txt.2024"));
    QCOMPARE(m_connection->FindLocalSign(folder, "short"), QString("short"));

    // Prune removes the older x.txt stamp and keeps the newest one and the x.txt2 file.
    QVERIFY(m_connection->PruneLocalSigns(folder, "x.txt"));
    QCOMPARE(namesIn(folder),
             (QStringList{"short", "x.txt.20240301101010.sign", "x.txt2.20240301101010.sign"}));
    // With only one x.txt signature left, pruning still returns true and deletes nothing.
    QVERIFY(m_connection->PruneLocalSigns(folder, "x.txt"));
    QCOMPARE(namesIn(folder).size(), 3);

    // An empty folder text never reaches the disk, not even the working folder.
    QVERIFY(QDir::setCurrent(folder));
    QVERIFY(m_connection->FindLocalSign("", "x.txt").isEmpty());
    QVERIFY(!m_connection->PruneLocalSigns("", "x.txt"));
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
}

// The file name and folder are passed in swapped order. Both calls refuse them, leave both files
// in place and log one sign-args row each in the dev catalog.
void StoreSignaturesTest::swappedArgumentsAreRefused()
{
    const QString folder = m_dir->filePath("sign/T/home/ann/Docs");
    QVERIFY(writeFile(folder + "/x.txt.20240101101010.sign", "old"));
    QVERIFY(writeFile(folder + "/x.txt.20240301101010.sign", "new"));
    QVERIFY(m_connection->FindLocalSign("x.txt", folder).isEmpty());
    QVERIFY(!m_connection->PruneLocalSigns("x.txt", folder));
    QCOMPARE(namesIn(folder).size(), 2);
    QStringList refused;
    for (const QVariantMap &row : rows("dev"))
        refused << row.value("action").toString();
    QCOMPARE(refused, (QStringList{"sign-args", "sign-args"}));
}

void StoreSignaturesTest::newestRemoteSign()
{
    const QString key = "votrecompte/t/home/ann/x.txt";
    // A key with no entries gives an empty name.
    QVERIFY(m_connection->NewestRemoteSign(key).isEmpty());
    m_connection->signFiles.insert(key, "votrecompte/t/home/ann/x.txt.20240101101010.sign");
    m_connection->signFiles.insert(key, "votrecompte/t/home/ann/x.txt.20240301101010.sign");
    m_connection->signFiles.insert(key, "copy/x.txt.20240301101010.sign");
    m_connection->signFiles.insert(key, "votrecompte/t/home/ann/x.txt.20230301101010.sign");
    // This entry has a later stamp but sits under another key, so it is never considered.
    m_connection->signFiles.insert("other", "votrecompte/t/other.20250301101010.sign");
    // Same stamp twice: the one met first (inserted last) wins.
    QCOMPARE(m_connection->NewestRemoteSign(key), QString("copy/x.txt.20240301101010.sign"));
}

PARVOX_TEST_CLASS(StoreSignaturesTest)
#include "tst_storesignatures.moc"
