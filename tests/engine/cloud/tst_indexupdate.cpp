/*
 * Tests SFTPTool against the test sshd in three areas: UpdateIndexS turning a remote folder's
 * stored files into actif rows, CreateDirListS creating remote folders with their dir.case
 * records, and a full backup round trip whose remote maps are compared with maps loaded back from
 * the index. Each test works under votrecompte/i<serial>, which init creates along with a local
 * "work" folder, and gets its tools through connectedTool, which sets rootPath to that folder.
 * Progress is observed by pointing the global STATUS_TABLE at a one-row table of 14 columns and
 * watching sigUpdateUI. Tests reset STATUS_TABLE to nullptr before any check, so a failed check
 * never leaves it pointing at a destroyed local. Log rows are read through rows("insert") and
 * rows("createdir").
 */
#include "engine/cloud/sftptool.h"
#include "engine/common/systemglobal.h"
#include "engine/common/util.h"
#include "engine/tools/indextool.h"
#include "engine/tools/logtool.h"
#include "engine/tools/storednames.h"

#include "tests/engine/tools/sqlitecli.h"
#include "tests/engine/tools/taskstandin.h"

#include "configguard.h"
#include "fakeservice.h"
#include "remotemapsdump.h"
#include "sftpbackendtest.h"
#include "sftpsession.h"
#include "testrunner.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QVector>

#include <thread>

#include <sys/stat.h>

using namespace sftpsession;

/** The index update, the remote folder creation and a backup's round trip against sshd. */
class IndexUpdateTest : public SftpBackendTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void updateIndexWritesOneRowPerObject();
    void refusedRowsAreNotCounted();
    void createDirListRecords();
    void createDirListProgress();
    void createDirListSharedWorkPath();
    void unwritableFolderGoesToUploadRecovery();
    void roundTripAndMapAgreement();

private:
    std::unique_ptr<SFTPTool> connectedTool();
    /** votrecompte/i<serial>. */
    QString root() const { return QStringLiteral("votrecompte/i%1").arg(m_serial); }
    QStringList indexRows(const QString &file) const;

    std::unique_ptr<ConfigGuard> m_config;
};

void IndexUpdateTest::init()
{
    SftpBackendTest::init();
    m_config = std::make_unique<ConfigGuard>();
    (*m_config)->reconnectnum = 1;
    (*m_config)->reconnectsecs = 1;
    QVERIFY(makeServerFolder(*m_sshd, root()));
    QVERIFY(QDir().mkpath(m_dir->filePath("work")));
}

void IndexUpdateTest::cleanup()
{
    m_config.reset();
    SftpBackendTest::cleanup();
}

std::unique_ptr<SFTPTool> IndexUpdateTest::connectedTool()
{
    // Every tool of these tests works under root().
    return SftpBackendTest::connectedTool(0, [this](SFTPTool &sftp) { sftp.rootPath = root(); });
}

// One '|'-joined string per row, ordered by remotefull and including the state column.
QStringList IndexUpdateTest::indexRows(const QString &file) const
{
    QStringList found;
    for (const QVariantMap &row : sqlitecli::rows(
             file,
             "select catalog, module, remotefile, remotefull, filetime, filesize, state "
             "from actif order by remotefull"))
        found << QStringList{row.value("catalog").toString(),    row.value("module").toString(),
                             row.value("remotefile").toString(), row.value("remotefull").toString(),
                             row.value("filetime").toString(),   row.value("filesize").toString(),
                             row.value("state").toString()}
                     .join('|');
    return found;
}

void IndexUpdateTest::updateIndexWritesOneRowPerObject()
{
    const QString p = root() + "/docs";
    QVERIFY(writeServerFile(*m_sshd, p + "/DATET20200101120000-a.txt.zip", "archive"));
    QVERIFY(
        writeServerFile(*m_sshd, p + "/DATET20200303120000-a.txt.20200101120000.delta", "delta"));
    QVERIFY(writeServerFile(*m_sshd, p + "/a.txt.20200101120000.sign", "sign"));
    QVERIFY(writeServerFile(*m_sshd, p + "/notes.txt", "n"));
    QVERIFY(writeServerFile(*m_sshd, p + "/tmp.tmp"));
    QVERIFY(writeServerFile(*m_sshd, p + "/dir.case"));
    QVERIFY(writeServerFile(*m_sshd, p + "/sub/DATET20200101120000-b.zip", "bb"));
    // Of these eight entries, the .tmp file, the dir.case record and this link get no row in the
    // expected result.
    QVERIFY(QFile::link("notes.txt", m_sshd->serverPath(p + "/link")));
    IndexTool index(m_dir->filePath("index.dat"));
    // One status row of 14 empty strings; the checks read column 13, where the tool writes its
    // progress.
    QList<QStringList> table{QStringList(QVector<QString>(14).toList())};
    STATUS_TABLE = &table;
    TaskStandIn task;
    auto sftp = connectedTool();
    sftp->ownerTask = &task;
    sftp->statusRow = 0;
    sftp->taskName = "Docs";
    // indexedCount starts at 2, so the expected 7 means five rows were added.
    sftp->indexedCount = 2;
    QStringList statuses;
    connect(sftp.get(), &Connection::sigUpdateUI, this,
            [&](int row, const QString &step, const QString &) {
                // Each status captures the row, the step name and column 13 as they stand when the
                // signal arrives.
                statuses << QString::number(row) + " " + step + " " + table.at(0).at(13);
            });

    const bool indexed = sftp->UpdateIndexS("docs", p, &index, true);
    STATUS_TABLE = nullptr;
    QVERIFY(indexed);

    // Each size is the length of the written content: "archive" 7, "delta" 5, "sign" 4, "n" 1 and
    // "bb" 2; the archive and the delta share the remotefile a.txt.
    QCOMPARE(
        indexRows(m_dir->filePath("index.dat")),
        (QStringList{
            "index|docs|" + p + "/a.txt|" + p + "/DATET20200101120000-a.txt.zip|20200101120000|7|",
            "index|docs|" + p + "/a.txt|" + p
                + "/DATET20200303120000-a.txt.20200101120000.delta|20200303120000|5|",
            "index|docs|" + p + "/a.txt.20200101120000.sign|" + p
                + "/a.txt.20200101120000.sign|20200101120000|4|",
            "index|docs|" + p + "/notes|" + p + "/notes.txt|notes.txt|1|",
            "index|docs|" + p + "/sub/b|" + p + "/sub/DATET20200101120000-b.zip|20200101120000|2|",
        }));
    QCOMPARE(sftp->indexedCount, 7);
    QCOMPARE(rows("insert").size(), 5);
    QCOMPARE(rows("insert").filter("|success").size(), 5);
    statuses.sort();
    // Sorted, so "docs/a.txt" appears twice, once for the archive and once for the delta, and the
    // empty column shows once.
    QCOMPARE(
        statuses,
        (QStringList{"0 UpdateIndexS ", "0 UpdateIndexS docs/a.txt", "0 UpdateIndexS docs/a.txt",
                     "0 UpdateIndexS docs/a.txt.20200101120000.sign", "0 UpdateIndexS docs/notes",
                     "0 UpdateIndexS docs/sub/b"}));
}

void IndexUpdateTest::refusedRowsAreNotCounted()
{
    const QString p = root() + "/docs";
    QVERIFY(writeServerFile(*m_sshd, p + "/DATET20200101120000-a.txt.zip", "archive"));
    const QString file = m_dir->filePath("index.dat");
    IndexTool index(file);
    // Renaming actif makes every insert fail; sqlitecli::run returns an empty string when the
    // statement succeeds.
    QCOMPARE(sqlitecli::run({file, "alter table actif rename to other"}), QString());
    auto sftp = connectedTool();

    // UpdateIndexS still returns true, but the refused row is not counted and the log marks the
    // insert as an error.
    QVERIFY(sftp->UpdateIndexS("docs", p, &index, false));
    QCOMPARE(sftp->indexedCount, 0);
    QCOMPARE(rows("insert"), QStringList{p + "/DATET20200101120000-a.txt.zip|error"});
}

void IndexUpdateTest::createDirListRecords()
{
    QVERIFY(makeServerFolder(*m_sshd, root() + "/srv"));
    auto sftp = connectedTool();
    const QStringList folders{"/", "/home", "/home/Ann", "/home/Ann/Docs", "/srv"};

    QVERIFY(sftp->CreateDirListS(folders, "module", true, false));

    // A dir.case record holds "/<remote folder>;<local folder>" and a newline; for example,
    // /home/Ann becomes the lower-cased remote folder home/ann.
    QCOMPARE(readServerFile(*m_sshd, root() + "/home/dir.case"),
             ("/" + root() + "/home;/home\n").toUtf8());
    QCOMPARE(readServerFile(*m_sshd, root() + "/home/ann/dir.case"),
             ("/" + root() + "/home/ann;/home/Ann\n").toUtf8());
    QCOMPARE(readServerFile(*m_sshd, root() + "/home/ann/docs/dir.case"),
             ("/" + root() + "/home/ann/docs;/home/Ann/Docs\n").toUtf8());
    // A folder that was there already gets no record.
    QCOMPARE(serverTree(*m_sshd, root() + "/srv"), QStringList());
    for (const QString &folder : QStringList{"/home", "/home/ann", "/home/ann/docs", "/srv"})
        QVERIFY(sftp->remoteFolders.contains(root() + folder));
    // Four remote folders are recorded: the three created ones plus the existing /srv.
    QCOMPARE(sftp->remoteFolders.size(), 4);
    // The local work folder is left empty afterwards.
    QCOMPARE(QDir(m_dir->filePath("work")).entryList(QDir::Files), QStringList());
    // A second call with the same folders fails, and so does a call with an empty list.
    QVERIFY(!sftp->CreateDirListS(folders, "module", true, false));
    QVERIFY(!sftp->CreateDirListS({}, "module", true, false));
}

void IndexUpdateTest::createDirListProgress()
{
    QStringList folders;
    for (int i = 0; i < 25; ++i)
        folders << QStringLiteral("/p%1").arg(i);
    // /p10 already exists among the 25 folders.
    QVERIFY(makeServerFolder(*m_sshd, root() + "/p10"));
    QList<QStringList> table{QStringList(QVector<QString>(14).toList())};
    STATUS_TABLE = &table;
    TaskStandIn task;
    auto sftp = connectedTool();
    sftp->ownerTask = &task;
    sftp->statusRow = 0;
    sftp->taskName = "Docs";
    QStringList statuses;
    connect(
        sftp.get(), &Connection::sigUpdateUI, this,
        [&](int row, const QString &step, const QString &taskName) {
            statuses << QStringList{QString::number(row), step, taskName, table.at(0).at(13)}.join(
                ' ');
        });

    const bool created = sftp->CreateDirListS(folders, "module", false, true);
    STATUS_TABLE = nullptr;
    QVERIFY(created);
    // Only the folders at list positions 0 and 20 show up in column 13.
    QCOMPARE(statuses, (QStringList{"0 CreateDirListS Docs p0", "0 CreateDirListS Docs p20"}));
}

void IndexUpdateTest::createDirListSharedWorkPath()
{
    auto first = connectedTool();
    auto second = connectedTool();
    QStringList firstFolders, secondFolders;
    for (int i = 0; i < 15; ++i) {
        firstFolders << QStringLiteral("/one%1").arg(i);
        secondFolders << QStringLiteral("/two%1").arg(i);
    }
    bool firstDone = false;
    bool secondDone = false;
    // Two separately connected tools run CreateDirListS at the same time from plain threads; every
    // folder must still end up with its own record.
    std::thread a([&] { firstDone = first->CreateDirListS(firstFolders, "m", true, false); });
    std::thread b([&] { secondDone = second->CreateDirListS(secondFolders, "m", true, false); });
    a.join();
    b.join();
    QVERIFY(firstDone);
    QVERIFY(secondDone);
    for (const QString &folder : firstFolders + secondFolders)
        QCOMPARE(readServerFile(*m_sshd, root() + folder + "/dir.case"),
                 ("/" + root() + folder + ";" + folder + "\n").toUtf8());
}

void IndexUpdateTest::unwritableFolderGoesToUploadRecovery()
{
    // Giving up asks the service for the quota: the fake one answers.
    FakeService fake;
    QVERIFY(fake.start());
    (*m_config)->serviceurl = fake.origin();
    const QString locked = root() + "/locked";
    QVERIFY(makeServerFolder(*m_sshd, locked));
    // Mode 0555 on the server side makes creating x inside the folder fail.
    QCOMPARE(::chmod(QFile::encodeName(m_sshd->serverPath(locked)).constData(), 0555), 0);
    auto sftp = connectedTool();

    // The failure is logged under createdir, sets stopFlag and leaves nothing in the locked
    // folder.
    QVERIFY(!sftp->CreateDirListS({"/locked/x"}, "module", false, false));

    QVERIFY(rows("createdir").contains("create folder " + locked + "/x|"));
    QVERIFY(sftp->stopFlag);
    QCOMPARE(serverTree(*m_sshd, locked), QStringList());
}

void IndexUpdateTest::roundTripAndMapAgreement()
{
    const QString base = m_dir->filePath("local");
    for (const QString &folder : QStringList{"Src1/Sub", "src2", "outside"})
        QVERIFY(QDir().mkpath(base + "/" + folder));
    QVERIFY(writeFile(base + "/Src1/Report.txt", "report"));
    QVERIFY(writeFile(base + "/Src1/.hidden.txt", "hidden"));
    QVERIFY(writeFile(base + "/Src1/Sub/b.txt", "b"));
    QVERIFY(writeFile(base + "/src2/c.txt", "c"));
    QVERIFY(writeFile(base + "/outside/t.txt", "target"));
    QVERIFY(QFile::link(base + "/outside/t.txt", base + "/Src1/filelink"));
    QVERIFY(QFile::link(base + "/outside", base + "/Src1/folderlink"));
    auto sftp = connectedTool();
    // Hidden files are included and links are followed; with these options the two sources yield
    // five entries in localMap.
    sftp->withHidden = 1;
    sftp->followLinks = 1;
    sftp->AnalyzeLocalSources({base + "/Src1", base + "/src2"}, {}, QString(), true, nullptr);
    QCOMPARE(sftp->localMap.size(), 5);

    QVERIFY(sftp->CreateDirListS(sftp->localFolders, "module", true, false));
    QStringList expected;
    for (auto it = sftp->localMap.cbegin(); it != sftp->localMap.cend(); ++it) {
        QString archive;
        // Each local file is compressed and then uploaded into the remote folder mapped from its
        // local parent; the expected line pairs that remote path with the localMap value.
        QVERIFY(sftp->CompressFile(archive, it.key(), QString(), 0, 6));
        const QString folder
            = Util::JoinPath(root(), Util::LocalToRemotePath(ParentPath(it.key()), true));
        QVERIFY(sftp->UploadAndDelete(folder + "/" + FileNamePart(archive), archive, false,
                                      QString(), true, true, 0, nullptr));
        expected << "versionStamps " + folder + "/" + FileNamePart(it.key()) + "=" + it.value();
    }
    expected.sort();

    auto walker = connectedTool();
    QVERIFY(walker->GetRemoteMapS(root(), false));
    // Only the versionStamps lines of the walk are compared.
    const QStringList walked = dumpRemoteMaps(*walker, false).filter(QRegExp("^versionStamps "));
    QCOMPARE(walked, expected);
    QCOMPARE(walker->objectStamps.size(), 5);
    // Only archives exist so far, so there are no delta or sign files.
    QVERIFY(walker->deltaFiles.isEmpty() && walker->signFiles.isEmpty());

    // The index of the same store, loaded back, fills the maps as the walk does.
    const QString docs = Util::JoinPath(root(), Util::LocalToRemotePath(base + "/src2", true));
    // A delta and a sign for c.txt are added, then the store is walked again from empty maps.
    QVERIFY(writeServerFile(*m_sshd, docs + "/DATET20200303120000-c.txt.20200101120000.delta"));
    QVERIFY(writeServerFile(*m_sshd, docs + "/c.txt.20200101120000.sign"));
    walker->ClearRemoteMaps();
    QVERIFY(walker->GetRemoteMapS(root(), false));
    IndexTool index(m_dir->filePath("index.dat"));
    QVERIFY(walker->UpdateIndexS("task", root(), &index, false));
    // Seven rows: five archives plus the delta and the sign.
    QCOMPARE(walker->indexedCount, 7);
    // A fresh Connection that LoadModule fills through index.connection.
    Connection loaded;
    index.connection = &loaded;
    QVERIFY(index.LoadModule("task"));
    const QRegExp dates("^objectDates ");
    QStringList fromWalk = dumpRemoteMaps(*walker, false);
    QStringList fromIndex = dumpRemoteMaps(loaded, false);
    // objectDates lines are dropped from both dumps before comparing.
    fromWalk.erase(std::remove_if(fromWalk.begin(), fromWalk.end(),
                                  [&](const QString &line) { return line.contains(dates); }),
                   fromWalk.end());
    fromIndex.erase(std::remove_if(fromIndex.begin(), fromIndex.end(),
                                   [&](const QString &line) { return line.contains(dates); }),
                    fromIndex.end());
    QCOMPARE(fromIndex, fromWalk);
    // The added pair shows up as one deltaBases line and one versionSigns line.
    QCOMPARE(fromWalk.filter("deltaBases ").size(), 1);
    QCOMPARE(fromWalk.filter("versionSigns ").size(), 1);
}

PARVOX_TEST_CLASS(IndexUpdateTest)
#include "tst_indexupdate.moc"
