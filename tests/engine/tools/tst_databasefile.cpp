/*
 * Tests DatabaseFile on real files in a new temporary folder for each test: copies, moves and
 * removals of a database together with its companion files. Rows are written through LogTool or
 * left by leaveKilledDatabase, then read back through sqlitecli both from the whole database and
 * from the bare file alone. That shows the rows still sit only in the write-ahead log when the
 * operation runs. filesThere lists which of a database's files exist, so each check also shows
 * what is left beside the target.
 */
#include "engine/tools/databasefile.h"
#include "engine/tools/logtool.h"

#include "databasefixtures.h"
#include "sqlitecli.h"
#include "testfiles.h"
#include "testrunner.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using testfiles::readFile;
using testfiles::writeFile;

namespace {

// Gives the module of every row of actif in id order, so the result lists modules in the order
// they were written.
const QString MODULES = QStringLiteral("select module from actif order by id");

/** The files of the database at path that are there: the file and its companions. */
QStringList filesThere(const QString &path)
{
    QStringList there;
    // Keeps the file itself first, then the companions DatabaseFile names, and only those that
    // exist, as bare names; after the move below this gives index.dat_old and index.dat_old-wal.
    for (const QString &file : QStringList{path} + DatabaseFile(path).Companions())
        if (QFileInfo::exists(file))
            there << QFileInfo(file).fileName();
    return there;
}

} // namespace

/** Copies, moves and deletions of a database file with its write-ahead log, on real files. */
class DatabaseFileTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void copyHoldsEveryCommittedRow_data();
    void copyHoldsEveryCommittedRow();
    void copyOfWhatHoldsNoDatabase();
    void moveTakesTheLogAlong();

private:
    // Only valid between init and cleanup, since m_dir is created and reset there.
    QString path(const QString &name) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void DatabaseFileTest::init()
{
    // Runs before each test function and each data row, so every row starts in an empty folder.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void DatabaseFileTest::cleanup()
{
    // Deleting the QTemporaryDir removes the folder and all it holds.
    m_dir.reset();
}

void DatabaseFileTest::copyHoldsEveryCommittedRow_data()
{
    QTest::addColumn<QString>("other");

    // An empty other opens no second connection.
    QTest::newRow("no other connection") << "";
    // A reader keeps a checkpoint from folding the log into the file.
    QTest::newRow("a reader inside a transaction") << "reader";
    QTest::newRow("a writer inside a transaction") << "writer";
}

void DatabaseFileTest::copyHoldsEveryCommittedRow()
{
    QFETCH(QString, other);
    const QString source = path("source.dat");
    const QString target = path("copy.dat");
    // Another database's file and log where the copy goes.
    QVERIFY(leaveKilledDatabase(target, {"stale"}));

    LogTool *tool = new LogTool(source, true, nullptr);
    // The guard deletes the tool on every way out, including the early return of a failing
    // QVERIFY.
    const auto closeTool = qScopeGuard([tool] { DeleteLogTool(tool); });
    QVERIFY(tool->WriteLog("task", "a", "x", "", "", 0) > 0);
    QVERIFY(tool->WriteLog("task", "b", "x", "", "", 0) > 0);
    std::unique_ptr<OpenReadTransaction> reader;
    // The reader opens after rows a and b and before c.
    if (other == "reader") {
        reader = std::make_unique<OpenReadTransaction>(source);
        QVERIFY(reader->reading());
    }
    QVERIFY(tool->WriteLog("task", "c", "x", "", "", 0) > 0);
    LogTool *writer = nullptr;
    // Captures writer by reference, so it sees the tool created below; it rolls back the open
    // transaction before deleting, and does nothing when no writer was made.
    const auto closeWriter = qScopeGuard([&writer] {
        if (!writer)
            return;
        writer->database.rollback();
        DeleteLogTool(writer);
    });
    if (other == "writer") {
        // Its row is not committed while the copy is made.
        writer = new LogTool(source, true, nullptr);
        QVERIFY(writer->database.transaction());
        QVERIFY(writer->WriteLog("task", "uncommitted", "x", "", "", 0) > 0);
    }
    // The premise: the rows wait in the log, a copy of the bare file misses them.
    QCOMPARE(sqlitecli::column(sqlitecli::rowsOfFileAlone(source, MODULES), "module"),
             QStringList());

    // The stale file and log at the target must be replaced: the copy holds a, b and c, no
    // companion is left, and the writer's uncommitted row is absent.
    QVERIFY(DatabaseFile(source).CopyTo(target));
    QCOMPARE(filesThere(target), QStringList{"copy.dat"});
    QCOMPARE(sqlitecli::column(sqlitecli::rows(target, MODULES), "module"),
             (QStringList{"a", "b", "c"}));
}

void DatabaseFileTest::copyOfWhatHoldsNoDatabase()
{
    const QString text = path("notes.dat");
    QVERIFY(writeFile(text, "not a database"));
    // Text that is not a database is still copied byte for byte.
    QVERIFY(!DatabaseFile(text).HoldsDatabase());
    QVERIFY(DatabaseFile(text).CopyTo(path("copy.dat")));
    QCOMPARE(readFile(path("copy.dat")), QByteArray("not a database"));

    // A missing source fails, and no file of copy.dat remains, not even the one copied just above.
    QVERIFY(!DatabaseFile(path("missing.dat")).CopyTo(path("copy.dat")));
    QCOMPARE(filesThere(path("copy.dat")), QStringList());
}

void DatabaseFileTest::moveTakesTheLogAlong()
{
    const QString source = path("index.dat");
    const QString target = path("index.dat_old");
    QVERIFY(leaveKilledDatabase(source, {"kept", "rows"}));
    // A stale shared-memory index beside the killed database.
    QVERIFY(writeFile(source + "-shm", "stale index of the log"));
    QVERIFY(leaveKilledDatabase(target, {"stale"}));
    QCOMPARE(sqlitecli::column(sqlitecli::rowsOfFileAlone(source, MODULES), "module"),
             QStringList());

    // The rows kept and rows reach the target only through the moved log.
    QVERIFY(DatabaseFile(source).MoveTo(target));
    QCOMPARE(filesThere(source), QStringList());
    // The source's -shm is not among the target's files, and nothing of the source remains.
    QCOMPARE(filesThere(target), (QStringList{"index.dat_old", "index.dat_old-wal"}));
    QCOMPARE(sqlitecli::column(sqlitecli::rows(target, MODULES), "module"),
             (QStringList{"kept", "rows"}));

    // Remove deletes the file and its companions.
    QVERIFY(DatabaseFile(target).Remove());
    QCOMPARE(filesThere(target), QStringList());
}

PARVOX_TEST_CLASS(DatabaseFileTest)
#include "tst_databasefile.moc"
