/*
 * Exercises IndexTool against a real SQLite file in a fresh temporary folder. InsertEntry writes
 * rows to the actif table, LoadModule reads one module's rows into the RemoteMaps the tool points
 * at and into entryIds, and DeleteEntry, UpdateRemoteName and the deletion-mark calls change rows.
 * init builds the folder, the tool and its maps for each test, and cleanup frees the tool before
 * the maps and the folder. Stored rows are read back through sqlitecli, apart from IndexTool, and
 * the maps are compared as the sorted lines of dumpRemoteMaps. The last case checks that
 * DeleteIndexTool unregisters the tool's connection name.
 */
#include "engine/common/databaselocks.h"
#include "engine/tools/indextool.h"
#include "engine/tools/remotemaps.h"
#include "tests/engine/cloud/remotemapsdump.h"

#include "sqlitecli.h"
#include "testrunner.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QString MODULE = QStringLiteral("t");
// Fourteen-digit stamps as they appear in remote names. S2 sorts before S1 and is the delta's
// base.
const QString S1 = QStringLiteral("20200101120000");
const QString S2 = QStringLiteral("20190505101010");
const QString FOLDER = QStringLiteral("votrecompte/t/a");
/** The base archive, its signature, and a delta standing for the version S1 built on it. */
const QString BASE = FOLDER + "/DATET" + S2 + "-x.txt.zip";
// Signature names hold the plain file name and its stamp, without the DATET prefix.
const QString BASE_SIGN = FOLDER + "/x.txt." + S2 + ".sign";
// A delta name carries the stamp it produces, S1, and the stamp of its base, S2.
const QString DELTA = FOLDER + "/DATET" + S1 + "-x.txt." + S2 + ".delta";
// The archive path the delta stands for. No row stores it.
const QString DELTA_VERSION = FOLDER + "/DATET" + S1 + "-x.txt.zip";
/** An archive of another file with its signature. */
const QString OTHER = FOLDER + "/DATET" + S1 + "-y.txt.zip";
const QString OTHER_SIGN = FOLDER + "/y.txt." + S1 + ".sign";
} // namespace

/** The remote index database on real SQLite files. */
class IndexToolTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void insertStoresTheGivenTexts();
    void loadModule_data();
    void loadModule();
    void loadOfAnEmptyModule();
    void loadFailure();
    void insertWithMaps();
    void deleteEntry_data();
    void deleteEntry();
    void updateRemoteName();
    void expiredRows();
    void unmarkedRowIsNotExpired();
    void deleteIndexToolFreesItsName();

private:
    void insertRow(const QString &remotefull, const QString &filetime, const QString &size);
    QStringList storedPaths() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    // A raw pointer because it is freed through DeleteIndexTool, not delete.
    IndexTool *m_index = nullptr;
    // The maps the tool fills. They are owned here and handed to the tool as a plain pointer.
    std::unique_ptr<RemoteMaps> m_connection;
};

void IndexToolTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_index = new IndexTool(m_dir->filePath("index.dat"));
    m_connection = std::make_unique<RemoteMaps>();
    // The tool writes maps through this pointer, so each test sees a fresh, empty RemoteMaps.
    m_index->connection = m_connection.get();
}

void IndexToolTest::cleanup()
{
    // The tool goes first, while the maps it points at still exist. The folder holding its
    // database file goes last.
    DeleteIndexTool(m_index);
    m_index = nullptr;
    m_connection.reset();
    m_dir.reset();
}

void IndexToolTest::insertRow(const QString &remotefull, const QString &filetime,
                              const QString &size)
{
    // remotefile and remotefull take the same text, and false leaves the maps alone.
    QVERIFY(m_index->InsertEntry("index", MODULE, remotefull, remotefull, filetime, size, false)
            != 0);
}

QStringList IndexToolTest::storedPaths() const
{
    // Ordered by id, which follows insertion order in these tests.
    QStringList paths;
    for (const QVariantMap &row :
         sqlitecli::rows(m_dir->filePath("index.dat"), "select remotefull from actif order by id"))
        paths << row.value("remotefull").toString();
    return paths;
}

void IndexToolTest::insertStoresTheGivenTexts()
{
    // Quotes and apostrophes in every field must be stored as given.
    const QString full = "votrecompte/t/l'a \"b\"/DATET" + S1 + "-it's \"x\".zip";
    const int id = m_index->InsertEntry("index", MODULE, "l'a \"b\"/it's", full, S1, "1024", false);
    QVERIFY(id > 0);
    const QList<QVariantMap> rows
        = sqlitecli::rows(m_dir->filePath("index.dat"), "select * from actif");
    QCOMPARE(rows.size(), 1);
    const QVariantMap row = rows.first();
    QCOMPARE(row.value("id").toInt(), id);
    QCOMPARE(row.value("catalog").toString(), "index");
    QCOMPARE(row.value("module").toString(), MODULE);
    QCOMPARE(row.value("remotefile").toString(), "l'a \"b\"/it's");
    QCOMPARE(row.value("remotefull").toString(), full);
    QCOMPARE(row.value("filetime").toString(), S1);
    QCOMPARE(row.value("filesize").toString(), "1024");
    // A new row carries no deletion mark.
    QVERIFY(row.value("state").isNull());
    QCOMPARE(QDate::fromString(row.value("dt").toString(), "yyyy-MM-dd").isValid(), true);
    QCOMPARE(QTime::fromString(row.value("tm").toString(), "hh:mm:ss").isValid(), true);
    // Inserting with false fills neither the maps nor entryIds. Only after LoadModule does EntryId
    // know the path.
    QVERIFY(m_connection->versionPaths.isEmpty());
    QVERIFY(m_index->entryIds.isEmpty());

    QVERIFY(m_index->LoadModule(MODULE));
    QCOMPARE(m_index->EntryId(full), id);
}

void IndexToolTest::loadModule_data()
{
    QTest::addColumn<QString>("remotefull");
    QTest::addColumn<QStringList>("maps");

    // The key drops the DATET prefix and .zip from the archive name. Stamps come from the name,
    // dates come from the first eight digits of the stored filetime, and remoteFolders lists each
    // prefix of the folder.
    const QString key = FOLDER + "/x.txt";
    const QStringList folders{"remoteFolders votrecompte", "remoteFolders votrecompte/t",
                              "remoteFolders " + FOLDER};
    QTest::newRow("plain") << BASE
                           << QStringList{"versionPaths " + key + "=" + BASE,
                                          "versionStamps " + key + "=" + S2,
                                          "objectStamps " + BASE + "=" + S2,
                                          "objectDates " + BASE + "=20191231",
                                          "objectSizes " + BASE + "=10"}
            + folders;
    QTest::newRow("delta") << DELTA
                           << QStringList{"versionPaths " + key + "=" + DELTA_VERSION,
                                          "versionStamps " + key + "=" + S1,
                                          "objectStamps " + DELTA + "=" + S1,
                                          "objectDates " + DELTA + "=20191231",
                                          "objectSizes " + DELTA + "=10",
                                          "deltaFiles " + key + "=" + DELTA,
                                          "deltaTargets " + BASE + "=" + DELTA,
                                          "deltaBases " + DELTA_VERSION + "=" + DELTA}
            + folders;
    // A signature fills only the sign maps, which point back to the archive named by its file name
    // and stamp.
    QTest::newRow("sign") << BASE_SIGN
                          << QStringList{"signFiles " + key + "=" + BASE_SIGN,
                                         "versionSigns " + BASE + "=" + BASE_SIGN}
            + folders;
    // Without a slash the key gets a leading one, and only the root folder is listed.
    const QString bare = "DATET" + S1 + "-x.txt.zip";
    QTest::newRow("no slash") << bare << QStringList{"versionPaths /x.txt=/" + bare,
                                                     "versionStamps /x.txt=" + S1,
                                                     "objectStamps /" + bare + "=" + S1,
                                                     "objectDates /" + bare + "=20191231",
                                                     "objectSizes /" + bare + "=10",
                                                     "remoteFolders votrecompte"};
}

void IndexToolTest::loadModule()
{
    QFETCH(QString, remotefull);
    QFETCH(QStringList, maps);
    // The filetime differs from the stamps in the names, so dates and stamps can be told apart.
    insertRow(remotefull, "20191231235959", "10");
    QVERIFY(m_index->LoadModule(MODULE));
    // dumpRemoteMaps with true is compared with a sorted list, so the expected lines are sorted
    // too.
    maps.sort();
    QCOMPARE(dumpRemoteMaps(*m_connection, true), maps);
    QCOMPARE(m_index->entryIds.keys(), QStringList{remotefull});
}

void IndexToolTest::loadOfAnEmptyModule()
{
    insertRow(BASE, S2, "1");
    // Rows of another module are skipped, yet the root folder is still listed, so LoadModule adds
    // it even when no row matches.
    QVERIFY(m_index->LoadModule("other"));
    QVERIFY(m_index->entryIds.isEmpty());
    QCOMPARE(dumpRemoteMaps(*m_connection, true), QStringList{"remoteFolders votrecompte"});
}

void IndexToolTest::loadFailure()
{
    const QString garbage = m_dir->filePath("garbage.dat");
    QFile file(garbage);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // 4096 bytes of text are not a SQLite database.
    file.write(QByteArray(4096, 'x'));
    file.close();
    IndexTool *broken = new IndexTool(garbage);
    broken->connection = m_connection.get();
    QVERIFY(!broken->LoadModule(MODULE));
    // On failure not even the root folder is added.
    QVERIFY(m_connection->remoteFolders.isEmpty());
    DeleteIndexTool(broken);
}

void IndexToolTest::insertWithMaps()
{
    // The key comes from remotefull, whatever remotefile holds.
    QVERIFY(m_index->InsertEntry("index", MODULE, FOLDER + "/x.txt", BASE, S2, "7", true) > 0);
    // A remotefull without the DATET stamp form adds no map line.
    QVERIFY(m_index->InsertEntry("index", MODULE, "tmp", FOLDER + "/tmp.tmp", S2, "7", true) > 0);
    const QString key = FOLDER + "/x.txt";
    // objectDates takes the first eight digits of the filetime S2.
    QStringList expected{"versionPaths " + key + "=" + BASE, "versionStamps " + key + "=" + S2,
                         "objectStamps " + BASE + "=" + S2, "objectDates " + BASE + "=20190505",
                         "objectSizes " + BASE + "=7"};
    expected.sort();
    QCOMPARE(dumpRemoteMaps(*m_connection, true), expected);
    // entryIds stays empty even with maps on.
    QVERIFY(m_index->entryIds.isEmpty());
}

void IndexToolTest::deleteEntry_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("followMaps");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("gone");

    // Results: 1 when rows go, 0 when no row matches, and -1 when the path is still needed, in
    // which case nothing is deleted. Deleting DELTA_VERSION, which has no row, removes the delta
    // that builds it. BASE is refused while the delta rests on it, unless maps are not followed,
    // and then only its own row goes. An archive takes its signature with it.
    QTest::newRow("delta path drops its own row") << DELTA << true << 1 << QStringList{DELTA};
    QTest::newRow("version kept as a delta") << DELTA_VERSION << true << 1 << QStringList{DELTA};
    QTest::newRow("needed base") << BASE << true << -1 << QStringList();
    QTest::newRow("archive with a signature")
        << OTHER << true << 1 << QStringList{OTHER, OTHER_SIGN};
    QTest::newRow("no row") << FOLDER + "/none.zip" << true << 0 << QStringList();
    QTest::newRow("without the maps") << BASE << false << 1 << QStringList{BASE};
}

void IndexToolTest::deleteEntry()
{
    QFETCH(QString, path);
    QFETCH(bool, followMaps);
    QFETCH(int, result);
    QFETCH(QStringList, gone);

    // Every row shares filetime S1, so only the names drive the maps.
    const QStringList all{BASE, BASE_SIGN, DELTA, OTHER, OTHER_SIGN};
    for (const QString &stored : all)
        insertRow(stored, S1, "5");
    QVERIFY(m_index->LoadModule(MODULE));
    QCOMPARE(m_index->DeleteEntry(path, followMaps), result);
    QStringList left = all;
    for (const QString &removed : gone)
        left.removeAll(removed);
    // The rows left, in id order, must be exactly those not listed as gone.
    QCOMPARE(storedPaths(), left);
}

void IndexToolTest::updateRemoteName()
{
    insertRow(BASE, S2, "5");
    insertRow(OTHER, S1, "5");
    QVERIFY(m_index->LoadModule(MODULE));
    // The new name moves to another folder and has an apostrophe, and remotefile is derived from
    // it again.
    const QString renamed = "votrecompte/t/b'c/DATET" + S2 + "-it's.txt.zip";
    QVERIFY(m_index->UpdateRemoteName(BASE, renamed));
    const QList<QVariantMap> rows = sqlitecli::rows(
        m_dir->filePath("index.dat"), "select remotefile, remotefull from actif order by id");
    QCOMPARE(rows.at(0).value("remotefull").toString(), renamed);
    // remotefile drops the DATET stamp prefix and the .zip ending.
    QCOMPARE(rows.at(0).value("remotefile").toString(), "votrecompte/t/b'c/it's.txt");
    QCOMPARE(rows.at(1).value("remotefull").toString(), OTHER);
    // A path without a row changes nothing.
    QVERIFY(m_index->UpdateRemoteName(FOLDER + "/none.zip", "x"));
    QCOMPARE(storedPaths(), (QStringList{renamed, OTHER}));
}

void IndexToolTest::expiredRows()
{
    insertRow(BASE, S2, "1");
    insertRow(OTHER, S1, "1");
    insertRow(DELTA, S1, "1");
    // The same path in module u, with id 4 after the three earlier inserts.
    QVERIFY(m_index->InsertEntry("index", "u", OTHER, OTHER, S1, "1", false) > 0);
    QVERIFY(m_index->LoadModule(MODULE));
    QVERIFY(m_index->MarkDeleted(m_index->EntryId(BASE), QDate(2020, 3, 1), false));
    QVERIFY(m_index->MarkDeleted(m_index->EntryId(OTHER), QDate(2020, 3, 5), false));
    // Marks the u row, which must not count for module t.
    QVERIFY(m_index->MarkDeleted(4, QDate(2020, 3, 1), false));

    // Rows marked on the cutoff day itself count: only BASE at its own mark date, BASE and OTHER
    // at the later cutoff, and none on the day before.
    QCOMPARE(m_index->CountExpired(MODULE, QDate(2020, 3, 1)), 1);
    QCOMPARE(m_index->SelectExpired(MODULE, QDate(2020, 3, 1)), QStringList{BASE});
    QCOMPARE(m_index->SelectExpired(MODULE, QDate(2020, 3, 9)), (QStringList{BASE, OTHER}));
    QCOMPARE(m_index->SelectExpired(MODULE, QDate(2020, 2, 29)), QStringList());
    QVERIFY(m_index->DeleteExpired(MODULE, QDate(2020, 3, 9)));
    // DeleteExpired removes the two marked t rows. The u row for OTHER stays, after DELTA in id
    // order.
    QCOMPARE(storedPaths(), (QStringList{DELTA, OTHER}));
}

void IndexToolTest::unmarkedRowIsNotExpired()
{
    insertRow(BASE, S2, "1");
    insertRow(OTHER, S1, "1");
    QVERIFY(m_index->LoadModule(MODULE));
    const int base = m_index->EntryId(BASE);
    QVERIFY(m_index->MarkDeleted(base, QDate(2020, 3, 1), false));
    QVERIFY(m_index->MarkDeleted(m_index->EntryId(OTHER), QDate(2020, 3, 1), false));

    // Unmarking sets state back to null.
    QVERIFY(m_index->UnmarkDeleted(base));
    QCOMPARE(m_index->SelectExpired(MODULE, QDate(2020, 3, 9)), QStringList{OTHER});
    const QList<QVariantMap> rows
        = sqlitecli::rows(m_dir->filePath("index.dat"), "select state from actif order by id");
    QVERIFY(rows.at(0).value("state").isNull());
    // state holds the mark date as yyyy-MM-dd text.
    QCOMPARE(rows.at(1).value("state").toString(), "2020-03-01");
    // The next deletion is a first one again: its date is taken.
    QVERIFY(m_index->MarkDeleted(base, QDate(2020, 4, 2), false));
    QCOMPARE(m_index->SelectExpired(MODULE, QDate(2020, 3, 9)), QStringList{OTHER});
    // An id without a row changes nothing.
    QVERIFY(m_index->UnmarkDeleted(99));
    // Both rows count at the later cutoff: OTHER and the re-marked BASE.
    QCOMPARE(m_index->CountExpired(MODULE, QDate(2020, 4, 2)), 2);
}

void IndexToolTest::deleteIndexToolFreesItsName()
{
    // A second tool, not linked to any maps, used only for its connection name.
    IndexTool *tool = new IndexTool(m_dir->filePath("other.dat"));
    const QString name = tool->connectionName;
    // The name starts with "indexing" and is listed in DB_CONNECTION_NAMES, which is read under
    // LOG_DB_LOCK.
    QVERIFY(name.startsWith("indexing"));
    {
        QReadLocker locker(&LOG_DB_LOCK);
        QVERIFY(DB_CONNECTION_NAMES.contains(name));
    }
    // The read lock above ends with its block, so none is held while DeleteIndexTool removes the
    // name.
    DeleteIndexTool(tool);
    QReadLocker locker(&LOG_DB_LOCK);
    QVERIFY(!DB_CONNECTION_NAMES.contains(name));
}

PARVOX_TEST_CLASS(IndexToolTest)
#include "tst_indextool.moc"
