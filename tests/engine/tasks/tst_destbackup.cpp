#include "engine/cloud/connection.h"
#include "engine/cloud/stagingjournal.h"
#include "engine/common/configxml.h"
#include "engine/common/engineconstants.h"
#include "engine/common/systemglobal.h"
#include "engine/common/systemqueries.h"
#include "engine/common/taskbilan.h"
#include "engine/common/util.h"
#include "engine/tools/filetool.h"
#include "engine/tools/storednames.h"

#include "rawzip.h"
#include "steptaskfixture.h"
#include "testfiles.h"
#include "testrunner.h"
#include "testtask.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>
#include <thread>

#include <sys/stat.h>

using testfiles::markerZip;
using testfiles::readFile;
using testfiles::writeFile;

namespace {

const QString PIN = QStringLiteral("pin-7305");
const QDateTime RUN_TIME(QDate(2024, 5, 14), QTime(9, 0));
const QDateTime T1(QDate(2024, 3, 5), QTime(10, 20, 30));
const QDateTime T2(QDate(2024, 3, 6), QTime(8, 0, 0));
const QDateTime T3(QDate(2024, 3, 7), QTime(17, 45, 1));
const QDateTime T4(QDate(2024, 3, 8), QTime(6, 5, 0));
const QDateTime T5(QDate(2024, 3, 9), QTime(23, 0, 59));

QString stampOf(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyyMMddhhmmss"));
}

/** A task thread whose readability probe the test sets: the tests run as root. */
class DestTask : public TestTaskThread
{
public:
    using TaskThread::DestTaskS;
    using TestTaskThread::TestTaskThread;

    QSet<QString> unreadable;

protected:
    bool IsFileReadable(const QString &path) const override
    {
        return !unreadable.contains(path) && TestTaskThread::IsFileReadable(path);
    }
};

/** A system library that knows the free space of every volume and names it "vol". */
class FullDiskQueries : public SystemQueries
{
public:
    bool IsElevated() const override { return false; }
    QString GetCommonDocumentsPath() const override { return QString(); }
    QString GetRegistryValue(const QString &, const QString &) const override { return QString(); }
    QString GetVolumeText(const QString &) const override { return QStringLiteral("vol"); }
    qint64 GetFreeSpace(const QString &) const override { return 2; }
};

/** Installs queries as SYSTEM_QUERIES while it lives. */
class QueriesGuard
{
public:
    explicit QueriesGuard(const SystemQueries *queries)
        : m_previous(SYSTEM_QUERIES)
    {
        if (queries)
            SYSTEM_QUERIES = queries;
    }
    ~QueriesGuard() { SYSTEM_QUERIES = m_previous; }
    QueriesGuard(const QueriesGuard &) = delete;
    QueriesGuard &operator=(const QueriesGuard &) = delete;

private:
    const SystemQueries *m_previous;
};

} // namespace

/**
 * The backup of a local task into a destination folder, through a "cool"
 * back-end: each test has its own sources, destination folder and task.
 */
class DestinationBackupTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void smallTree();
    void versions_data();
    void versions();
    void plainCopies();
    void sizeRows_data();
    void sizeRows();
    void failures_data();
    void failures();
    void unusableDestination_data();
    void unusableDestination();
    void stopAfterFirstCopy();
    void withoutBackEnd();
    void killedRunLeftovers_data();
    void killedRunLeftovers();
    void killedRunLeftoverBehindALink();

private:
    /** A local task over includes saving into "dest" (localdir may be overridden). */
    TaskBilan &newRecord(const QStringList &includes, int bits = 256, int version = 1);
    /** A fresh run of the record: its settings read, its "cool" back-end made. */
    DestTask &newRun(const TaskBilan &record);
    /** A source file below "src" with its modification time. */
    QString source(const QString &relative, const QByteArray &data,
                   const QDateTime &time = T1) const;
    /** The absolute destination folder of a local folder. */
    QString storedFolder(const QString &localFolder) const;
    /** The names below folder starting with "DATET", sorted. */
    static QStringList archivesIn(const QString &folder);
    /**
     * A copy over target by a process of its own, killed half way: the staging file it
     * left, recorded by the copy itself; "" when the kill came too late.
     */
    QString killedCopy(const QString &target) const;
    /**
     * An entry of the task's records folder that is no record, of kind "oversized" or
     * "fifo" (a link to a FIFO): "<entry>: <why the clean-up skips it>".
     */
    QString damagedRecord(const QString &kind) const;
    /** The rows of the catalog and action as "desc|state", in order. */
    QStringList rows(const QString &catalog, const QString &action) const;
    QString path(const QString &name) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<StepTaskFixture> m_fixture;
    std::unique_ptr<DestTask> m_task;
    int m_serial = 0;
};

void DestinationBackupTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_fixture = std::make_unique<StepTaskFixture>(m_dir->path(), PIN);
    m_fixture->config()->workpath = path("work");
    m_fixture->config()->hidespace = 0;
}

void DestinationBackupTest::cleanup()
{
    m_task.reset();
    m_fixture.reset();
    m_dir.reset();
}

TaskBilan &DestinationBackupTest::newRecord(const QStringList &includes, int bits, int version)
{
    TaskBilan *record = m_fixture->addRecord(QStringLiteral("Local%1").arg(++m_serial));
    record->remote = 0;
    record->cloud = QStringLiteral("cool");
    record->localdir = path("dest");
    record->bits = bits;
    record->version = version;
    record->includes = includes;
    return *record;
}

DestTask &DestinationBackupTest::newRun(const TaskBilan &record)
{
    m_task.reset();
    m_task = m_fixture->newThread<DestTask>(record, RUN_TIME);
    DestTask &task = *m_task;
    task.InitPolity();
    task.m_useIndex = false;
    task.m_useLog = true;
    task.m_sources = record.includes;
    QDir().mkpath(task.m_workPath);
    task.SetConnection(task.CreateTaskConnection(false));
    return task;
}

QString DestinationBackupTest::source(const QString &relative, const QByteArray &data,
                                      const QDateTime &time) const
{
    const QString file = path(QStringLiteral("src/") + relative);
    if (!writeFile(file, data) || !FileTool::SetFileTime(file, time))
        qWarning("cannot write %s", qPrintable(file));
    return file;
}

QString DestinationBackupTest::storedFolder(const QString &localFolder) const
{
    return Util::JoinPath(path("dest"), m_task->m_rootPath, localFolder.toLower().mid(1));
}

QStringList DestinationBackupTest::archivesIn(const QString &folder)
{
    QStringList names = QDir(folder).entryList({"DATET*"}, QDir::Files, QDir::Name);
    return names;
}

QStringList DestinationBackupTest::rows(const QString &catalog, const QString &action) const
{
    QStringList found;
    for (const QVariantMap &row : logRows(path("log.dat")))
        if (row.value("catalog").toString() == catalog && row.value("action").toString() == action)
            found << row.value("desc").toString() + '|' + row.value("state").toString();
    return found;
}

void DestinationBackupTest::smallTree()
{
    const QString a = source("Docs/a.txt", "alpha");
    const QString b = source("Docs/Sub/b.txt", "bravo", T2);
    const QString c = source("Docs/UPPER/C.TXT", "charlie");
    const QString empty = source("Docs/empty.txt", "");
    const QString accented = source("Docs/été.txt", "delta", T3);
    const QString alone = source("single/alone.txt", "echo");
    TaskBilan &record = newRecord({path("src/Docs"), alone});
    DestTask &task = newRun(record);

    task.DestTaskS();

    QVERIFY(!task.IsStopped());
    QCOMPARE(task.m_destMissing, true);
    QCOMPARE(rows("task", "total"), QStringList{"6 files upload|"});
    QVERIFY(task.m_errors.isEmpty());
    QCOMPARE(record.analyzefiles, 6);
    QCOMPARE(record.analyzesize, qint64(5 + 5 + 7 + 0 + 5 + 4));
    QCOMPARE(task.m_rootPath, "votrecompte/" + record.name.toLower());
    for (const QString &file : {a, b, c, empty, accented, alone}) {
        const QFileInfo info(file);
        const QString archive = Util::JoinPath(storedFolder(info.path()),
                                               "DATET" + FileTool::GetFileTime(file) + '-'
                                                   + info.fileName() + ".zip");
        QVERIFY2(QFileInfo::exists(archive), qPrintable(archive));
    }
    // Only the pin code opens the archives.
    const QString cArchive = Util::JoinPath(storedFolder(path("src/Docs/UPPER")),
                                            "DATET" + stampOf(T1) + "-C.TXT.zip");
    QCOMPARE(testfiles::filterThroughProgram("7z", {"x", "-so", "-p" + PIN, cArchive}, {}),
             QByteArray("charlie"));
    QVERIFY(testfiles::filterThroughProgram("7z", {"x", "-so", "-pwrong", cArchive}, {})
            != "charlie");
    // The folders record the local folders they mirror.
    const QString upper = path("src/Docs/UPPER");
    QCOMPARE(QString::fromUtf8(readFile(storedFolder(upper) + "/dir.case")).trimmed(),
             "/" + task.m_rootPath + "/" + upper.toLower().mid(1) + ";" + upper);
    const QString single = path("src/single");
    QCOMPARE(QString::fromUtf8(readFile(storedFolder(single) + "/dir.case")).trimmed(),
             "/" + task.m_rootPath + "/" + single.toLower().mid(1) + ";" + single);

    // The stored state is current: a second run copies nothing.
    QVERIFY(QFile::remove(path("log.dat")));
    DestTask &again = newRun(record);
    again.DestTaskS();
    QCOMPARE(again.m_destMissing, false);
    QCOMPARE(rows("task", "total"), QStringList{"0 files upload|"});
    QCOMPARE(archivesIn(storedFolder(path("src/Docs"))).size(), 3);
}

void DestinationBackupTest::versions_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("flat");
    QTest::addColumn<QList<QDateTime>>("stored");
    QTest::addColumn<QDateTime>("local");
    QTest::addColumn<bool>("copied");
    QTest::addColumn<QList<QDateTime>>("remaining");

    using Times = QList<QDateTime>;
    QTest::newRow("one kept, current") << 1 << false << Times{T2} << T2 << false << Times{T2};
    QTest::newRow("one kept, changed") << 1 << false << Times{T1} << T2 << true << Times{T2};
    QTest::newRow("three kept, equal to the first")
        << 3 << false << Times{T1, T3} << T1 << false << Times{T1, T3};
    QTest::newRow("three kept, equal to the second")
        << 3 << false << Times{T1, T3} << T3 << false << Times{T1, T3};
    QTest::newRow("three kept, another stamp")
        << 3 << false << Times{T1, T3} << T2 << true << Times{T1, T2, T3};
    QTest::newRow("three kept of four, newer")
        << 3 << false << Times{T1, T2, T3, T4} << T5 << true << Times{T3, T4, T5};
    // The choice looks the copies up below their folder: the flat layout copies again.
    QTest::newRow("database layout, unchanged")
        << 1 << true << Times{T2} << T2 << true << Times{T2};
    QTest::newRow("none kept counts as one, changed")
        << 0 << false << Times{T1} << T2 << true << Times{T2};
    QTest::newRow("none kept counts as one, current")
        << 0 << false << Times{T2} << T2 << false << Times{T2};
}

void DestinationBackupTest::versions()
{
    QFETCH(int, version);
    QFETCH(bool, flat);
    QFETCH(QList<QDateTime>, stored);
    QFETCH(QDateTime, local);
    QFETCH(bool, copied);
    QFETCH(QList<QDateTime>, remaining);

    const QString file = source("Docs/report.txt", "report", local);
    TaskBilan &record = newRecord({path("src/Docs")}, 256, version);
    if (flat)
        record.savetype = SAVECONTENT_DB;
    DestTask &task = newRun(record);
    const QString folder = flat ? Util::JoinPath(path("dest"), task.m_rootPath)
                                : storedFolder(QFileInfo(file).path());
    QVERIFY(QDir().mkpath(folder));
    for (const QDateTime &time : stored)
        QVERIFY(writeFile(folder + "/DATET" + stampOf(time) + "-report.txt.zip", markerZip("old")));

    task.DestTaskS();

    QCOMPARE(rows("task", "total"),
             QStringList{QString::number(copied ? 1 : 0) + " files upload|"});
    QStringList expected;
    for (const QDateTime &time : remaining)
        expected << "DATET" + stampOf(time) + "-report.txt.zip";
    QCOMPARE(archivesIn(folder), expected);
    // The archive of the current stamp is the new one exactly when the file was copied.
    const QByteArray current = readFile(folder + "/DATET" + stampOf(local) + "-report.txt.zip");
    QCOMPARE(current != markerZip("old"), copied);
}

void DestinationBackupTest::plainCopies()
{
    const QString a = source("Docs/a.txt", "alpha", T1);
    const QString b = source("Docs/Sub/b.txt", "bravo", T2);
    TaskBilan &record = newRecord({path("src/Docs")}, 0);
    DestTask &task = newRun(record);
    // Only a file made for the copy is ever moved: the sources stay.
    task.m_removeAfterUpload = 1;

    task.DestTaskS();

    QCOMPARE(rows("task", "total"), QStringList{"2 files upload|"});
    for (const QString &file : {a, b}) {
        QVERIFY(QFileInfo::exists(file));
        const QFileInfo info(file);
        const QFileInfo copy(Util::JoinPath(storedFolder(info.path()), info.fileName()));
        QCOMPARE(readFile(copy.filePath()), readFile(file));
        QCOMPARE(copy.lastModified(), info.lastModified());
    }

    newRun(record).DestTaskS();
    QCOMPARE(rows("task", "total"), (QStringList{"2 files upload|", "0 files upload|"}));

    source("Docs/a.txt", "alpha, changed", T3);
    newRun(record).DestTaskS();
    QCOMPARE(rows("task", "total").last(), QStringLiteral("1 files upload|"));
    const QString copy = Util::JoinPath(storedFolder(path("src/Docs")), "a.txt");
    QCOMPARE(readFile(copy), QByteArray("alpha, changed"));
    QCOMPARE(QFileInfo(copy).lastModified(), T3);
}

void DestinationBackupTest::sizeRows_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("named");
    QTest::addColumn<bool>("sized");

    const qint64 mebibyte = 1024 * 1024;
    QTest::newRow("10 MiB") << 10 * mebibyte << false << false;
    QTest::newRow("just above 10 MiB") << 10 * mebibyte + 1 << true << false;
    QTest::newRow("just below 100 MiB") << 100 * mebibyte - 1 << true << false;
    QTest::newRow("100 MiB") << 100 * mebibyte << true << true;
}

void DestinationBackupTest::sizeRows()
{
    QFETCH(qint64, size);
    QFETCH(bool, named);
    QFETCH(bool, sized);

    m_fixture->config()->debug = 0;
    const QString small = source("Docs/a.txt", "alpha");
    const QString big = path("src/Docs/big.bin");
    {
        QFile file(big);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(size));
    }
    QList<QStringList> table{QStringList()};
    for (int column = 0; column < 14; ++column)
        table[0] << QString();
    STATUS_TABLE = &table;
    TaskBilan &record = newRecord({path("src/Docs")}, 0);
    DestTask &task = newRun(record);
    QStringList statuses;
    QObject::connect(&task, &TaskBase::sigUpdateUI, &task, [&] {
        const QStringList &row = table.at(0);
        statuses << row.at(STATUS_TEXT_COLUMN) + '|' + row.at(STATUS_ACTION_COLUMN) + '|'
                + row.at(STATUS_PERCENT_COLUMN);
    });

    task.DestTaskS();
    STATUS_TABLE = nullptr;

    QCOMPARE(rows("task", "total"), QStringList{"2 files upload|"});
    QCOMPARE(rows("task", "upload"),
             (QStringList{"2 files wait to be uploaded|", small + '|',
                          big + (sized ? Util::SizeToText(size, true) : QString()) + '|'}));
    const int start = statuses.indexOf("upload files||0");
    QVERIFY(start >= 0);
    // The back-end names the file it copies in the same cell; the action is the step's.
    QCOMPARE(statuses.contains("big.bin|copying|50"), named);
    QVERIFY(statuses.last().endsWith("|100"));
}

void DestinationBackupTest::failures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("fullDisk");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("action");

    QTest::newRow("vanished") << "vanished" << false << "not exist"
                              << "exist";
    QTest::newRow("locked") << "locked" << false << " is locked, not uploaded"
                            << "upload";
    QTest::newRow("compress error") << "compress" << false << "compress error"
                                    << "upload";
    QTest::newRow("copy blocked") << "blocked" << false << "unknown error ()"
                                  << "upload";
    QTest::newRow("copy blocked, disk full")
        << "blocked" << true
        << "unknown error (destination disk is full?file size : 3 Bytes , disk free : vol)"
        << "upload";
    QTest::newRow("copy blocked, unreadable") << "unreadable" << true << "is not readable"
                                              << "upload";
}

void DestinationBackupTest::failures()
{
    QFETCH(QString, kind);
    QFETCH(bool, fullDisk);
    QFETCH(QString, message);
    QFETCH(QString, action);

    const FullDiskQueries queries;
    const QueriesGuard guard(fullDisk ? &queries : nullptr);
    const QString good = source("Docs/good.txt", "good");
    const QString bad = source("Docs/Other/bad.txt", "bad");
    TaskBilan &record = newRecord({path("src/Docs")});
    DestTask &task = newRun(record);
    QVERIFY(QDir().mkpath(task.m_destFull));
    if (kind == "vanished")
        QVERIFY(QFile::remove(bad));
    if (kind == "locked")
        task.filesInUse << bad;
    auto workFolderBlocked = std::make_shared<bool>(false);
    if (kind == "compress") {
        // The compression's work folder is a file once the good file arrived (the back-end
        // reports a copy as it starts and as it ends). The files are packed in turn, on the
        // task's thread: a packer working ahead would write into the folder as it goes.
        task.m_packWorkers = 0;
        auto reports = std::make_shared<int>(0);
        QObject::connect(task.sftp_obj, &Connection::sigUpdateUI, task.sftp_obj,
                         [&task, reports, workFolderBlocked] {
                             if (++*reports != 2)
                                 return;
                             *workFolderBlocked = QDir(task.sftp_obj->workPath).removeRecursively()
                                 && writeFile(task.sftp_obj->workPath, "in the way");
                         });
    }
    if (kind == "blocked" || kind == "unreadable") {
        // A file stands where the bad file's folder belongs.
        QVERIFY(QDir().mkpath(storedFolder(path("src/Docs"))));
        QVERIFY(writeFile(storedFolder(path("src/Docs/Other")), "in the way"));
    }
    if (kind == "unreadable")
        task.unreadable << bad;
    task.m_shouldList = QStringList{good, bad};

    task.CopyListS(&task.sftp_obj->versionStamps, &task.sftp_obj->versionPaths);
    QCOMPARE(*workFolderBlocked, kind == "compress");

    const QString line = Util::StampLine(bad, message, RUN_TIME);
    QCOMPARE(task.m_errors, QStringList{line});
    QCOMPARE(task.m_notFound, kind == "vanished" ? QStringList{line} : QStringList());
    QCOMPARE(task.m_doneFiles, QStringList{Util::StampLine(good, QString(), RUN_TIME)});
    QCOMPARE(rows("task", "total"), QStringList{"1 files upload, 1 errors when upload|"});
    const QString debugRow
        = action == "exist" ? bad + " not exist|" : bad + ", " + message + "|error";
    QCOMPARE(rows("debug", action), QStringList{debugRow});
}

void DestinationBackupTest::unusableDestination_data()
{
    QTest::addColumn<QString>("localdir");
    QTest::addColumn<QString>("error");

    // "@" stands for the test folder, which holds the regular file "file".
    QTest::newRow("empty") << ""
                           << "no destination folder";
    QTest::newRow("relative") << "relative-dest"
                              << "relative-dest, destination is not an absolute path";
    QTest::newRow("a regular file") << "@/file"
                                    << "@/file, destination is not a folder";
    QTest::newRow("below a regular file") << "@/file/sub"
                                          << "@/file/sub, destination not exist";
}

void DestinationBackupTest::unusableDestination()
{
    QFETCH(QString, localdir);
    QFETCH(QString, error);
    localdir.replace('@', m_dir->path());
    error.replace('@', m_dir->path());

    source("Docs/a.txt", "alpha");
    QVERIFY(writeFile(path("file"), "x"));
    TaskBilan &record = newRecord({path("src/Docs")});
    record.localdir = localdir;
    DestTask &task = newRun(record);

    task.DestTaskS();

    // Not a stop: the run ends with the error that names the folder.
    QVERIFY(!task.IsStopped());
    QCOMPARE(task.m_errors, QStringList{Util::StampLine(error, QString(), RUN_TIME)});
    QCOMPARE(rows("debug", "destpath"), QStringList{localdir + " not exist|"});
    QVERIFY(rows("task", "total").isEmpty());
    QVERIFY(task.m_doneFiles.isEmpty());
    QVERIFY(!QFileInfo::exists("votrecompte"));
    QVERIFY(!QFileInfo(localdir).isDir());
    QCOMPARE(readFile(path("file")), QByteArray("x"));
}

void DestinationBackupTest::stopAfterFirstCopy()
{
    const QString a = source("Docs/a.txt", "alpha");
    source("Docs/b.txt", "bravo");
    source("Docs/c.txt", "charlie");
    TaskBilan &record = newRecord({path("src/Docs")});
    DestTask &task = newRun(record);
    // The user stops the run from another thread while the first file is copied.
    bool stopped = false;
    QObject::connect(task.sftp_obj, &Connection::sigUpdateUI, task.sftp_obj, [&] {
        if (stopped)
            return;
        stopped = true;
        std::thread([&task] { task.RequestStop(FROM_CALLER); }).join();
    });

    task.DestTaskS();

    QVERIFY(stopped);
    QCOMPARE(task.m_doneFiles, QStringList{Util::StampLine(a, QString(), RUN_TIME)});
    QVERIFY(rows("task", "total").isEmpty());
    QCOMPARE(archivesIn(storedFolder(path("src/Docs"))),
             QStringList{"DATET" + stampOf(T1) + "-a.txt.zip"});
}

void DestinationBackupTest::withoutBackEnd()
{
    const QString a = source("Docs/a.txt", "alpha");
    TaskBilan &record = newRecord({path("src/Docs")});
    DestTask &task = newRun(record);
    task.SetConnection(nullptr);

    task.DestTaskS();
    task.m_shouldList = QStringList{a};
    task.CreateDestPathsS();
    task.CopyListS(nullptr, nullptr);

    QVERIFY(task.m_doneFiles.isEmpty());
    QVERIFY(!QFileInfo::exists(path("dest/votrecompte")));
}

void DestinationBackupTest::killedRunLeftovers_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QStringList>("killed");
    QTest::addColumn<QStringList>("userFiles");
    QTest::addColumn<QStringList>("keptSources");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("damaged");

    // Docs/a.txt changes between the runs: the second one stores into its folder only.
    // where: "store" the folder it stores into, "other" the folder of Docs/Other/b.txt.
    // killed: the staging files a copy ("copy:<target>") or a move ("move:<target>") made
    // there before the run was killed, a real copy killed half way ("killed:<target>"), or
    // a staging name a folder has taken since ("folder:<target>"); userFiles: files put
    // there by hand; keptSources: source files in Docs that the first run stored (hidden
    // files on), then change: "deleted" from the sources, or "hidden off" in the task;
    // damaged: entries of the records folder that are no records.
    const QString newArchive = "DATET" + stampOf(T2) + "-a.txt.zip";
    const auto row = [](const char *name, int bits, const QString &where, const QStringList &killed,
                        const QStringList &userFiles = {}, const QStringList &keptSources = {},
                        const QString &change = {}, const QStringList &damaged = {}) {
        QTest::newRow(name) << bits << where << killed << userFiles << keptSources << change
                            << damaged;
    };
    row("archive moved in", 256, "store", {"move:" + newArchive});
    row("archive copied in", 256, "store", {"copy:" + newArchive});
    row("two kills, one row each", 256, "store", {"copy:" + newArchive, "move:" + newArchive});
    row("another file's archive", 256, "store", {"copy:DATET" + stampOf(T1) + "-gone.txt.zip"});
    row("user's files", 256, "store", {},
        {"notes.txt", ".notes.txt", "." + newArchive, "." + newArchive + ".move-AbCd", "a.tmp",
         ".a.txt.copy-AbCdEf"});
    // Shaped as the engine's, but no record says the engine made them.
    row("left by a build that kept no records", 256, "store", {},
        {"." + newArchive + ".move-AbCdEf", "." + newArchive + ".copy-GhIjKl"});
    row("a folder the run does not store into", 256, "other",
        {"copy:DATET" + stampOf(T1) + "-b.txt.zip"});
    row("plain copy", 0, "store", {"copy:a.txt"});
    row("plain copy of a source named so", 0, "store", {}, {}, {".n.txt.copy-AbCdEf"});
    row("kept copy of a deleted source", 0, "store", {"copy:a.txt"}, {},
        {".notes.copy-sample", ".bashrc.move-backup"}, "deleted");
    row("kept copy of a source no longer chosen", 0, "store", {"copy:a.txt"}, {},
        {".notes.copy-sample", ".bashrc.move-backup"}, "hidden off");
    row("a copy killed half way", 0, "store", {"killed:a.txt"});
    row("an archive's copy killed half way", 256, "other",
        {"killed:DATET" + stampOf(T1) + "-b.txt.zip"});
    // Not the file the copy made, yet there: it stays, and so does its record.
    row("a staging name taken by a folder", 0, "store", {"folder:a.txt", "copy:a.txt"});
    row("an oversized record", 256, "store", {"copy:" + newArchive}, {}, {}, {}, {"oversized"});
    row("a record linked to a FIFO", 0, "store", {"copy:a.txt"}, {}, {".notes.copy-sample"},
        "deleted", {"fifo"});
}

QString DestinationBackupTest::killedCopy(const QString &target) const
{
    QProcess copy;
    // The copy reads its source from the pipe: it makes and records its staging file, copies
    // what it is sent, then waits for the rest.
    copy.start(KILLED_COPY, {m_task->m_workPath, target, "/dev/stdin"});
    const auto end = qScopeGuard([&copy] {
        copy.kill();
        copy.waitForFinished();
    });
    if (!copy.waitForStarted())
        return QString();
    copy.write(QByteArray(3 * 1024 * 1024 / 2, 'k'));
    const QDeadlineTimer deadline(60000);
    while (copy.state() == QProcess::Running && !deadline.hasExpired()) {
        const QStringList recorded = StagingJournal(m_task->m_workPath).Recorded();
        for (const QString &staged : recorded)
            if (QFileInfo(staged).path() == QFileInfo(target).path()
                && QFileInfo(staged).size() > 0)
                return staged;
        copy.waitForBytesWritten(20);
        QThread::msleep(10);
    }
    qWarning("the copy to %s ended before it was killed: %s", qPrintable(target),
             copy.readAllStandardError().constData());
    return QString();
}

QString DestinationBackupTest::damagedRecord(const QString &kind) const
{
    const QString records = Util::JoinPath(m_task->m_workPath, StagingJournal::RECORDS_FOLDER);
    QDir().mkpath(records);
    if (kind == "oversized") {
        // Sparse: as large as a record can never be, at no cost on disk.
        QFile record(records + "/" + QString(40, 'e'));
        if (!record.open(QIODevice::WriteOnly) || !record.resize(1200LL * 1000 * 1000))
            return QString();
        return record.fileName() + ": 1200000000 bytes, more than a record holds";
    }
    const QString fifo = path("fifo");
    const QString link = records + "/" + QString(40, 'f');
    if (::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0 || !QFile::link(fifo, link))
        return QString();
    return link + ": a link, not followed";
}

// What a run killed while it copied leaves, made by the engine's own staging: the next run
// that stores into the folder removes it, and only it; every file the engine did not record
// (a user's, a plain copy the store keeps, whatever its name) stays. An entry among the
// records that is no record is left as it is, and the run goes on.
void DestinationBackupTest::killedRunLeftovers()
{
    QFETCH(int, bits);
    QFETCH(QString, where);
    QFETCH(QStringList, killed);
    QFETCH(QStringList, userFiles);
    QFETCH(QStringList, keptSources);
    QFETCH(QString, change);
    QFETCH(QStringList, damaged);

    const QString a = source("Docs/a.txt", "alpha", T1);
    source("Docs/Other/b.txt", "bravo", T1);
    for (const QString &name : qAsConst(keptSources))
        source("Docs/" + name, "a source file", T1);
    TaskBilan &record = newRecord({path("src/Docs")}, bits);
    record.hidefile = keptSources.isEmpty() ? 0 : 1;
    newRun(record).DestTaskS();
    const QString folder = storedFolder(path(where == "other" ? "src/Docs/Other" : "src/Docs"));
    for (const QString &name : qAsConst(keptSources))
        QVERIFY2(QFileInfo::exists(folder + "/" + name), qPrintable(name));
    StagingJournal journal(m_task->m_workPath);
    QStringList names = userFiles + keptSources;
    QStringList staged;
    QStringList taken;
    QStringList expectedDebug;
    for (const QString &kill : qAsConst(killed)) {
        const QString kind = kill.section(':', 0, 0);
        const QString target = folder + "/" + kill.section(':', 1);
        const QString left = kind == "killed"
            ? killedCopy(target)
            : journal.Create(target, kind == "move" ? StagingPurpose::Move : StagingPurpose::Copy);
        QVERIFY2(!left.isEmpty(), qPrintable(kill));
        if (kind == "folder") {
            QVERIFY(QFile::remove(left) && QDir().mkdir(left));
            taken << QFileInfo(left).fileName();
            expectedDebug << "kept " + left + ": not a regular file|error";
            continue;
        }
        if (kind != "killed")
            QVERIFY(writeFile(left, "part of a copy"));
        staged << QFileInfo(left).fileName();
    }
    for (const QString &name : qAsConst(userFiles))
        QVERIFY(writeFile(folder + "/" + name, "a user's file"));
    QStringList damagedEntries;
    for (const QString &kind : qAsConst(damaged)) {
        const QString skipped = damagedRecord(kind);
        QVERIFY2(!skipped.isEmpty(), qPrintable(kind));
        damagedEntries << skipped.section(": ", 0, 0);
        expectedDebug << "skipped " + skipped + "|error";
    }
    names += staged + taken;
    QVERIFY(QFile::remove(path("log.dat")));

    for (const QString &name : qAsConst(keptSources))
        if (change == "deleted")
            QVERIFY(QFile::remove(path("src/Docs/" + name)));
    if (change == "hidden off")
        record.hidefile = 0;
    source("Docs/a.txt", "alpha, changed", T2);
    newRun(record).DestTaskS();

    QCOMPARE(rows("task", "total"), QStringList{"1 files upload|"});
    const QString stored = bits != 0 ? "DATET" + stampOf(T2) + "-a.txt.zip" : "a.txt";
    QVERIFY(QFileInfo::exists(storedFolder(QFileInfo(a).path()) + "/" + stored));
    QStringList debugRows = rows("debug", "delete");
    for (const QString &expected : qAsConst(expectedDebug))
        QVERIFY2(debugRows.removeOne(expected), qPrintable(expected + "\n" + debugRows.join('\n')));
    const QStringList removed = where == "store" ? staged : QStringList();
    verifySweptFolder(
        folder, names, removed, [](const QString &stored) { return stored; },
        rows("task", "delete"), debugRows);
    for (const QString &entry : qAsConst(damagedEntries))
        QVERIFY2(QFileInfo(entry).isSymLink() || QFileInfo(entry).isFile(), qPrintable(entry));
    // A record goes with its file; the others wait for a run that stores into their folder, or
    // for their file to go.
    QStringList recorded;
    for (const QString &stagedPath : journal.Recorded())
        recorded << QFileInfo(stagedPath).fileName();
    recorded.sort();
    QStringList waiting = (where == "store" ? QStringList() : staged) + taken;
    waiting.sort();
    QCOMPARE(recorded, waiting);
}

// A store folder replaced by a link leading out of the store: the sweep does not follow it.
void DestinationBackupTest::killedRunLeftoverBehindALink()
{
    source("Docs/a.txt", "alpha", T1);
    TaskBilan &record = newRecord({path("src/Docs")}, 0);
    newRun(record).DestTaskS();
    const QString folder = storedFolder(path("src/Docs"));
    const QString outside = path("outside");
    QVERIFY(QDir().rename(folder, outside));
    QVERIFY(QFile::link(outside, folder));
    const QString left
        = StagingJournal(m_task->m_workPath).Create(folder + "/a.txt", StagingPurpose::Copy);
    QVERIFY(!left.isEmpty());
    QVERIFY(QFile::remove(path("log.dat")));

    source("Docs/a.txt", "alpha, changed", T2);
    newRun(record).DestTaskS();

    QVERIFY(QFileInfo::exists(outside + "/" + QFileInfo(left).fileName()));
    QCOMPARE(rows("task", "delete"), QStringList());
    const QStringList refused = rows("debug", "delete");
    QCOMPARE(refused.size(), 1);
    QVERIFY2(refused.first().startsWith("refused " + left + ": a link on the way leads outside")
                 && refused.first().endsWith("|error"),
             qPrintable(refused.first()));
    // Nothing was removed: the record waits, the link may be mended.
    QCOMPARE(StagingJournal(m_task->m_workPath).Recorded(), QStringList{left});
}

PARVOX_TEST_CLASS(DestinationBackupTest)
#include "tst_destbackup.moc"
