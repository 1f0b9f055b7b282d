/*
 * Tests how a versioned remote task analyses its sources and chooses the files to send. Each test
 * gets a fresh temporary folder and configuration from init, which also appends a task record
 * "Docs" to the shared configuration under its write lock; cleanup takes the record out again.
 * newThread gives a ChoiceThread that logs to log.dat. The tests call the thread's steps directly
 * and compare what they return, the record's counts, the back-end's maps and the log rows.
 * ChoiceThread can swap the real clock for one that advances a minute per reading, and
 * NetworkQueries is put in the global SYSTEM_QUERIES for the run with the network down.
 */
#include "engine/cloud/connection.h"
#include "engine/cloud/sftptool.h"
#include "engine/common/configxml.h"
#include "engine/common/engineconstants.h"
#include "engine/common/systemqueries.h"
#include "engine/common/taskbilan.h"
#include "engine/common/util.h"
#include "engine/tools/filetool.h"
#include "engine/tools/indextool.h"

#include "tests/engine/cloud/sftpsession.h"

#include "configguard.h"
#include "sshdfixture.h"
#include "testrunner.h"
#include "testtask.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWriteLocker>

#include <memory>

namespace {

const QString TASK = QStringLiteral("Docs");
// Prefix of every stamp key: ROOT + "/" + the lower-cased folder part of the local path + the file
// name.
const QString ROOT = QStringLiteral("votrecompte/docs");
// Fourteen-digit stamps that the rows use as stored versions and as local file times.
const QString JAN = QStringLiteral("20240101000000");
const QString FEB = QStringLiteral("20240201000000");
const QString MAR = QStringLiteral("20240301000000");

/** A task thread of the task "Docs" whose steps the test calls one by one. */
class ChoiceThread : public TestTaskThread
{
public:
    // The base gets the task name "Docs", which is also the name of the record that init
    // registers.
    ChoiceThread()
        : TestTaskThread(TASK, 0)
    {
    }
    using TaskThread::AnalyzeLocal;
    using TaskThread::VersionTaskS;

    /** From 0 on, each reading of the clock is one minute after the previous one. */
    mutable int clockReadings = -1;

protected:
    // While clockReadings is negative, the real clock is used; shouldListStopsMidway sets it to 0
    // to get a clock it can predict.
    QDateTime currentDateTime() const override
    {
        if (clockReadings < 0)
            return TestTaskThread::currentDateTime();
        // Post-increment: reading n gives 10:00 + n minutes, so readings 0, 1 and 2 give 10:00,
        // 10:01 and 10:02. The field is mutable so this const override can advance it.
        return QDateTime(QDate(2024, 5, 6), QTime(10, 0)).addSecs(60 * clockReadings++);
    }
};

/** A back-end that counts as connected and otherwise keeps the base bodies. */
class ConnectedStore : public Connection
{
public:
    // analysisBookkeeping needs the connection test to pass so that VersionTaskS goes on into the
    // analysis.
    bool IsConnected() override { return true; }
};

// Fixed answers, so that networkDown can compare the "net error : network unreachable" log row
// word for word.
class NetworkQueries : public SystemQueries
{
public:
    bool IsElevated() const override { return false; }
    QString GetCommonDocumentsPath() const override { return QString(); }
    QString GetRegistryValue(const QString &, const QString &) const override { return QString(); }
    QString GetWsaErrorText() const override { return QStringLiteral("network unreachable"); }
};

// Returns false if the file cannot be opened or if fewer bytes are written than given.
bool writeFile(const QString &path, const QByteArray &content)
{
    // Parents are created first, so nested paths such as Src/Sub/a.txt can be written in one call.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

/** The analysis of a versioned remote backup and its choice of the files to send. */
class VersionChoiceTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void shouldList_data();
    void shouldList();
    void shouldListStopsMidway();
    void excludeFiles_data();
    void excludeFiles();
    void analysisBookkeeping();
    void networkDown_data();
    void networkDown();
    void firstSaveFolders();

private:
    std::unique_ptr<ChoiceThread> newThread();
    QString logFile() const { return m_dir->filePath("log.dat"); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ConfigGuard> m_config;
    // The config's task list owns this record after init; the pointer is kept so that cleanup can
    // find it and delete it.
    TaskBilan *m_record = nullptr;
};

void VersionChoiceTest::init()
{
    // A new folder for each test, so log.dat, work and cfg never carry over from one test to the
    // next.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_config = std::make_unique<ConfigGuard>();
    (*m_config)->debug = 0;
    (*m_config)->workpath = m_dir->filePath("work");
    (*m_config)->configpath = m_dir->filePath("cfg");
    // Called once workpath and configpath point into the temporary folder.
    QVERIFY(Util::EnsureDataDir());
    m_record = new TaskBilan;
    m_record->name = TASK;
    m_record->savemode = SAVETYPE_REMOTE;
    m_record->remote = 1;
    // The task list is shared configuration, so it is only changed under settingsLock. The locker
    // holds until init returns.
    QWriteLocker locker(&GetConfig()->settingsLock);
    GetConfig()->tasks.append(m_record);
}

void VersionChoiceTest::cleanup()
{
    {
        QWriteLocker locker(&GetConfig()->settingsLock);
        // The record is deleted only if removeAll found it still in the list.
        if (GetConfig()->tasks.removeAll(m_record))
            delete m_record;
        // Clears the folders that analysisBookkeeping sets through SetRemoteTaskFolders.
        GetConfig()->remoteTaskFolders.clear();
    }
    m_record = nullptr;
    // The configuration is released before the folder that its paths point into.
    m_config.reset();
    m_dir.reset();
}

std::unique_ptr<ChoiceThread> VersionChoiceTest::newThread()
{
    auto thread = std::make_unique<ChoiceThread>();
    // Rows are written under module "docs". The tests read them back from the file with
    // logRowTexts.
    thread->openLog(logFile(), QStringLiteral("docs"));
    thread->m_taskName = TASK;
    return thread;
}

void VersionChoiceTest::shouldList_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("local");
    QTest::addColumn<bool>("signature");
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<QString>("bounds"); // of the "should" row; empty: no row

    const QString apr = QStringLiteral("20240401000000");
    const QString midFeb = QStringLiteral("20240215000000");
    const QString dec = QStringLiteral("20231201000000");
    // The bounds name the oldest and the newest stored stamp whatever their order in the row. For
    // example, {FEB, MAR, JAN} gives min=JAN and max=MAR.
    const QString janToMar = "min=" + JAN + ", max=" + MAR;
    const QString janOnly = "min=" + JAN + ", max=" + JAN;
    // clang-format off
    QTest::newRow("no stored version") << 3 << QStringList() << dec << false << true << "";
    QTest::newRow("3 kept, 2 stored, newer") << 3 << QStringList{JAN, FEB} << MAR << false << true << "";
    QTest::newRow("3 kept, 2 stored, older") << 3 << QStringList{JAN, FEB} << dec << false << true << "";
    QTest::newRow("3 kept, 2 stored, equal") << 3 << QStringList{JAN, FEB} << FEB << false << false << "";
    QTest::newRow("3 kept, 3 stored, newer") << 3 << QStringList{FEB, MAR, JAN} << apr << false << true << "";
    QTest::newRow("3 kept, 3 stored, between") << 3 << QStringList{FEB, MAR, JAN} << midFeb << false << false << "";
    QTest::newRow("3 kept, 3 stored, equal to newest") << 3 << QStringList{FEB, MAR, JAN} << MAR << false << false << "";
    QTest::newRow("3 kept, 3 stored, older") << 3 << QStringList{FEB, MAR, JAN} << dec << false << false << janToMar;
    QTest::newRow("1 kept, 3 stored, older") << 1 << QStringList{MAR, JAN, FEB} << dec << false << false << janToMar;
    QTest::newRow("1 kept, 1 stored, older") << 1 << QStringList{JAN} << dec << false << false << janOnly;
    QTest::newRow("1 kept, signature: as 2") << 1 << QStringList{JAN} << dec << true << true << "";
    QTest::newRow("0 kept, signature: as 2") << 0 << QStringList{JAN} << dec << true << true << "";
    QTest::newRow("0 kept, 1 stored, newer") << 0 << QStringList{JAN} << FEB << false << true << "";
    // clang-format on
}

void VersionChoiceTest::shouldList()
{
    QFETCH(int, version);
    QFETCH(QStringList, stored);
    QFETCH(QString, local);
    QFETCH(bool, signature);
    QFETCH(bool, chosen);
    QFETCH(QString, bounds);

    // The thread reads the kept count from this shared record.
    m_record->version = version;
    const QString path = "/home/Ann/Docs/Report.txt";
    // The upload signs into the lower-cased folder part; the choice looks there.
    if (signature)
        QVERIFY(
            writeFile(m_dir->filePath("cfg/sign/Docs/home/ann/docs/Report.txt." + JAN + ".sign"),
                      "signature"));
    // A multimap, because one key holds every stored version of the file.
    QMultiMap<QString, QString> stamps;
    for (const QString &stamp : stored)
        stamps.insert(ROOT + "/home/ann/docs/Report.txt", stamp);
    // Another file's versions and a key that differs only in the name's case play no part.
    stamps.insert(ROOT + "/home/ann/docs/report.txt", "20991231000000");
    stamps.insert(ROOT + "/home/ann/docs/Other.txt", "20991231000000");
    auto thread = newThread();
    thread->SetConnection(new Connection);

    // One local file mapped to its modification time, checked against all stamp keys.
    const QStringList list = thread->GetShouldListS({{path, local}}, stamps);
    // The log is released before its file is read back below.
    thread->ReleaseLogTool();

    QCOMPARE(list, chosen ? QStringList{path} : QStringList());
    // Logged only when the local time is older than every stored stamp; the other rows expect no
    // "should" row.
    const QStringList expected{"debug|should|" + path + ", time=" + local
                               + ", this file copied from extern?" + bounds + "|"};
    QCOMPARE(logRowTexts(logFile()).filter("|should|"),
             bounds.isEmpty() ? QStringList() : expected);
}

void VersionChoiceTest::shouldListStopsMidway()
{
    auto thread = newThread();
    // The stop time comes at the third reading of the clock: the test before the second file.
    thread->m_stopTime = "10:02";
    thread->m_stopMode = 1;
    // The clock starts at 10:00.
    thread->clockReadings = 0;
    const QMap<QString, QString> files{{"/d/a.txt", JAN}, {"/d/b.txt", JAN}, {"/d/c.txt", JAN}};

    // a.txt is chosen because the empty stamp map holds no version of it.
    QCOMPARE(thread->GetShouldListS(files, {}), QStringList{"/d/a.txt"});
    QVERIFY(thread->IsStopped());
    // The later steps return at their first test.
    QMap<QString, QString> left = files;
    thread->ExcludeFilesS(left);
    QCOMPARE(left, files);
    QCOMPARE(thread->GetShouldListS(files, {}), QStringList());
}

void VersionChoiceTest::excludeFiles_data()
{
    QTest::addColumn<QStringList>("excludeDirs");
    QTest::addColumn<QStringList>("excludeFiles");
    QTest::addColumn<QStringList>("extensions");
    QTest::addColumn<bool>("exclude");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("kept");

    // Folder row: the empty entry plays no part. Files under /d/D/ go, while /d/D itself, /d/D2
    // and /d/d stay, so the match needs the slash and respects case.
    const QStringList none;
    // clang-format off
    QTest::newRow("folder")
        << QStringList{"", "/d/D"} << none << none << true
        << QStringList{"/d/D", "/d/D/a.txt", "/d/D/sub/b.txt", "/d/D2/c.txt", "/d/d/e.txt"}
        << QStringList{"/d/D", "/d/D2/c.txt", "/d/d/e.txt"};
    // The extension test ignores case and looks only at the last extension; README has none, so it
    // is dropped. The keys sort as QMap keys, so "/d/B.DOC" comes before "/d/a.doc".
    QTest::newRow("only the listed extensions kept")
        << none << none << QStringList{"doc"} << false
        << QStringList{"/d/a.doc", "/d/B.DOC", "/d/README", "/d/Report.PDF", "/d/x.doc.txt"}
        << QStringList{"/d/B.DOC", "/d/a.doc"};
    QTest::newRow("the listed extensions excluded")
        << none << none << QStringList{"doc", "pdf"} << true
        << QStringList{"/d/a.doc", "/d/Report.PDF", "/d/c.txt", "/d/README"}
        << QStringList{"/d/README", "/d/c.txt"};
    // Only the named system files at a drive root are excluded; /d/pagefile.sys stays.
    QTest::newRow("system files")
        << none << none << none << true
        << QStringList{"c:/pagefile.sys", "d:/hiberfil.sys", "c:/swapfile.sys", "/d/pagefile.sys"}
        << QStringList{"/d/pagefile.sys"};
    // Single files match the whole path exactly and with case: "/d/B.txt" leaves /d/b.txt, and
    // a.txt2 is not a prefix match.
    QTest::newRow("single files")
        << none << QStringList{"", "/d/a.txt", "/d/B.txt"} << none << true
        << QStringList{"/d/a.txt", "/d/b.txt", "/d/a.txt2"}
        << QStringList{"/d/a.txt2", "/d/b.txt"};
    // clang-format on
}

void VersionChoiceTest::excludeFiles()
{
    QFETCH(QStringList, excludeDirs);
    QFETCH(QStringList, excludeFiles);
    QFETCH(QStringList, extensions);
    QFETCH(bool, exclude);
    QFETCH(QStringList, files);
    QFETCH(QStringList, kept);

    auto thread = newThread();
    thread->m_excludeDirs = excludeDirs;
    thread->m_excludeFiles = excludeFiles;
    thread->m_exclude = exclude;
    for (const QString &extension : extensions)
        thread->m_extMap.insert(extension, "*." + extension);
    QMap<QString, QString> map;
    for (const QString &file : files)
        map.insert(file, JAN);

    thread->ExcludeFilesS(map);
    // keys() come sorted, matching the row's list.
    QCOMPARE(map.keys(), kept);
}

void VersionChoiceTest::analysisBookkeeping()
{
    const QString source = m_dir->filePath("Src");
    const QString a = source + "/a.txt";
    const QString b = source + "/b.txt";
    const QString c = source + "/c.tmp";
    const QString d = source + "/d.txt";
    QVERIFY(writeFile(a, QByteArray(10, 'a')));
    QVERIFY(writeFile(b, QByteArray(20, 'b')));
    QVERIFY(writeFile(c, QByteArray(40, 'c')));
    // Sizes 10, 20, 40 and 5. b.txt is excluded by name and c.tmp by extension, so the files kept
    // are a and d, 10 + 5 = 15 bytes, while all 4 count as found.
    QVERIFY(writeFile(d, QByteArray(5, 'd')));
    m_record->includes = QStringList{source};
    m_record->version = 3;
    (*m_config)->hidespace = 1;
    // The task's own folder is not among the remote task folders; m_destMissing is expected
    // afterwards.
    GetConfig()->SetRemoteTaskFolders({"other"});
    // The index holds the version of a.txt that the disk holds now.
    const QString storedKey = ROOT + "/" + Util::LocalToRemotePath(source, true) + "/a.txt";
    const QString stamp = FileTool::GetFileTime(a);
    {
        IndexTool index{QString()};
        // Old "docs" rows are deleted first, so the only entry is the one inserted below, with
        // a.txt's current file time as its stamp.
        index.DeleteModule("docs");
        QVERIFY(index.InsertEntry("index", "docs", "a.txt",
                                  ROOT + "/" + Util::LocalToRemotePath(source, true) + "/DATET"
                                      + stamp + "-a.txt.zip",
                                  stamp, "10", false)
                > 0);
    }
    auto thread = newThread();
    // Stored stamps come from the index, as the check of storedKey below shows.
    thread->m_useIndex = true;
    thread->m_excludeFiles = QStringList{b};
    thread->m_extMap = {{"tmp", "*.tmp"}};
    thread->m_exclude = true;
    thread->SetConnection(new ConnectedStore);
    QList<qlonglong> announced;
    // The announcement is the last of the analysis: the stop leaves the upload aside.
    connect(
        thread.get(), &TaskBase::sigUpdateFiles, thread.get(),
        [&](int files, qlonglong size) {
            announced << files << size;
            thread->RaiseStopFlags();
        },
        Qt::DirectConnection);

    thread->VersionTaskS();

    QCOMPARE(m_record->analyzefiles, 4);
    QCOMPARE(m_record->analyzesize, qint64(15));
    QCOMPARE(announced, (QList<qlonglong>{4, 15}));
    QCOMPARE(thread->m_analyzeFiles, 4);
    // Sizes are measured even for c.tmp, which the exclusion then drops.
    QCOMPARE(thread->m_fileSizes.value(c), qint64(40));
    QVERIFY(thread->m_destMissing);
    const Connection &store = *thread->sftp_obj;
    QCOMPARE(store.localMap.keys(), (QStringList{a, d}));
    QVERIFY(thread->m_totalEstimate > 0);
    QCOMPARE(store.fileSize, thread->m_totalEstimate);
    QCOMPARE(store.versionStamps.values(storedKey), QStringList{stamp});

    // The stored version of a.txt is the one on disk: only d.txt goes.
    thread->m_stop = false;
    // a.txt's stored stamp equals its disk time, as in the "equal" rows, so only d.txt is chosen.
    QCOMPARE(thread->GetShouldListS(store.localMap, store.versionStamps), QStringList{d});
}

void VersionChoiceTest::networkDown_data()
{
    QTest::addColumn<bool>("withBackEnd");

    QTest::newRow("back-end not connected") << true;
    QTest::newRow("no back-end") << false;
}

void VersionChoiceTest::networkDown()
{
    QFETCH(bool, withBackEnd);

    QVERIFY(writeFile(m_dir->filePath("Src/a.txt"), "a"));
    m_record->includes = QStringList{m_dir->filePath("Src")};
    const NetworkQueries queries;
    const SystemQueries *saved = SYSTEM_QUERIES;
    // Swapped in only for VersionTaskS and set back right after it.
    SYSTEM_QUERIES = &queries;
    auto thread = newThread();
    thread->MarkRunStart();
    if (withBackEnd)
        thread->SetConnection(new Connection);

    thread->VersionTaskS();
    SYSTEM_QUERIES = saved;
    // Both rows expect the same result, with or without a back-end.
    QCOMPARE(int(thread->m_result), int(RESULT_NOT_CONNECTED));
    QCOMPARE(thread->m_analyzeFiles, 0);
    if (withBackEnd)
        QVERIFY(thread->sftp_obj->localMap.isEmpty());

    // The steps that need a back-end leave without one.
    thread->SetConnection(nullptr);
    thread->m_destMissing = true;
    thread->m_sources = m_record->includes;
    thread->AnalyzeRemoteS();
    thread->AnalyzeLocal();
    thread->CalcFileSizesS(QStringList{m_dir->filePath("Src/a.txt")});
    thread->CreateRemotePathsS();

    // The run keeps the result: not connected.
    thread->UpdateTaskInfo();
    QCOMPARE(int(thread->m_result), int(RESULT_NOT_CONNECTED));
    QCOMPARE(m_record->lastexecstate, 2);
    thread->ReleaseLogTool();
    // The WSA row carries NetworkQueries' text; the error info is empty.
    QCOMPARE(logRowTexts(logFile()).mid(0, 4),
             (QStringList{"debug|network|network state : not active|",
                          "debug|disconnect|net error : network unreachable|",
                          "debug|disconnect|error info : |",
                          "debug|disconnect|no connection and quit|"}));
}

void VersionChoiceTest::firstSaveFolders()
{
    SKIP_WITHOUT_SSHD();
    SshdFixture sshd;
    QVERIFY2(sshd.start(), qPrintable(sshd.errorString()));
    QVERIFY(sftpsession::makeServerFolder(sshd, ROOT));
    const QString folder = m_dir->filePath("Src");
    const QString single = m_dir->filePath("Notes/Todo.txt");
    QVERIFY(writeFile(folder + "/Sub/a.txt", "a"));
    QVERIFY(writeFile(single, "todo"));
    m_record->includes = QStringList{folder, single};

    auto thread = newThread();
    thread->m_destMissing = true;
    // Gone/x.txt does not exist on disk, and no remote folder is expected for it.
    thread->m_sources = QStringList{folder, single, m_dir->filePath("Gone/x.txt")};
    auto tool = sftpsession::tool(sshd, sshd.port());
    tool->rootPath = ROOT;
    tool->workPath = m_dir->filePath("work");
    QVERIFY(tool->Reconnect("test", 1, 1));
    // The thread takes the tool from the unique_ptr.
    thread->SetConnection(tool.release());

    thread->AnalyzeLocal();
    thread->CreateRemotePathsS();

    // Remote folder names are the lower-cased local paths: Src/Sub becomes src/sub and Notes
    // becomes notes.
    const QString base = Util::LocalToRemotePath(m_dir->path(), true);
    const QStringList tree = sftpsession::serverTree(sshd, ROOT);
    for (const QString &created : {base, base + "/src", base + "/src/sub", base + "/notes"})
        QVERIFY2(tree.contains(created), qPrintable(created));
    QVERIFY(!tree.contains(base + "/gone"));
    // The record of the single file's folder gives back its local case.
    QCOMPARE(sftpsession::readServerFile(sshd, ROOT + "/" + base + "/notes/dir.case"),
             ("/" + ROOT + "/" + base + "/notes;" + m_dir->filePath("Notes") + "\n").toUtf8());
}

PARVOX_TEST_CLASS(VersionChoiceTest)
#include "tst_versionchoice.moc"
