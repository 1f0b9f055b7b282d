/*
 * Exercises the task base's source-file helpers against real files in a fresh temporary folder and
 * against real index databases. PrepareSourceFile is checked on files that are held open: whether
 * it copies them to the work folder or the local destination, or refuses them, and which log rows
 * it leaves. Further slots cover the size and compression totals, the big-file flag, virtual disk
 * image names, system file removal, folder-key lowering, index insert, delete and mark-deleted,
 * and pin-protected compression. Before each slot, init creates a new temporary folder, and
 * cleanup drops it afterwards. setUpTask opens the log there and, when asked, attaches a back-end
 * whose work folder is also there.
 */
#include "engine/cloud/connection.h"
#include "engine/common/engineconstants.h"
#include "engine/tools/filetool.h"
#include "engine/tools/indextool.h"
#include "engine/tools/remotemaps.h"

#include "testtask.h"

#include "testrunner.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
// Module name given to both the log and the back-end, and expected back in index rows and in the
// work-folder path of a copy.
const QString MODULE = QStringLiteral("docs");

/** A task whose clock moves on one minute at each reading, from 10:00. */
class SteppingClockTask : public TestTask
{
protected:
    // Each reading is one minute later than the one before: 10:00, then 10:01, then 10:02. This
    // lets a stop time of 10:02 land on a known file in sumFileSizes.
    QDateTime currentDateTime() const override
    {
        return QDateTime(QDate(2024, 5, 6), QTime(10, 0)).addSecs(60 * m_readings++);
    }

private:
    // Mutable so the const override can count its readings. It starts at 0 in every new task, so
    // each task's clock begins again at 10:00.
    mutable int m_readings = 0;
};

// Creates the parent folders first, then returns true only if the file opens and every byte is
// written.
bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Returns an empty array when the file cannot be opened, so a content comparison fails instead of
// crashing.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

/** The source-file helpers of the task thread base on real files and databases. */
class TaskSourceFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void prepareSourceFile_data();
    void prepareSourceFile();
    void fileLockedByAnotherProcess();
    void sumFileSizes_data();
    void sumFileSizes();
    void markBigFile_data();
    void markBigFile();
    void virtualDiskImage_data();
    void virtualDiskImage();
    void removeSystemFiles();
    void lowerFolderKeys();
    void indexInsert_data();
    void indexInsert();
    void indexDelete_data();
    void indexDelete();
    void markDeletedKeepsTheFirstDate();
    void compressForUploadNeedsThePinCode();

private:
    /** A task with its log, a back-end whose work folder is work/ and, when asked, an index. */
    void setUpTask(TestTask &task, bool withBackEnd = true);
    QString path(const QString &name) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TaskSourceFilesTest::init()
{
    // Each slot, and each data row, gets its own folder, so files and logs from one row never
    // reach the next.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TaskSourceFilesTest::cleanup()
{
    m_dir.reset();
}

void TaskSourceFilesTest::setUpTask(TestTask &task, bool withBackEnd)
{
    // The log is opened before the back-end check, so tasks set up without a back-end still write
    // the rows the tests compare.
    task.openLog(path("log.dat"), MODULE);
    if (!withBackEnd)
        return;
    auto *backEnd = new Connection;
    // The work folder lies inside the temporary folder, so copies made by PrepareSourceFile land
    // in work/docs there.
    backEnd->workPath = path("work");
    backEnd->taskModule = MODULE;
    task.SetConnection(backEnd);
}

void TaskSourceFilesTest::prepareSourceFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("inUse");
    QTest::addColumn<bool>("nonFixed");
    QTest::addColumn<bool>("rawRead");
    QTest::addColumn<bool>("backEnd");
    // localTarget sets m_localTarget to dest/, which sends copies into the destination's tree
    // instead of the work folder.
    QTest::addColumn<bool>("localTarget");
    /** Where the copy must be: "" none, "work" the work folder, "dest" the destination's tree. */
    QTest::addColumn<QString>("copyIn");
    QTest::addColumn<bool>("copied");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("skip");
    QTest::addColumn<QString>("error");
    /** {src} stands for the source path, {copy} for the path returned. */
    QTest::addColumn<QStringList>("rows");

    // The same text is expected both as the returned message and at the end of the refusal log
    // row.
    const QString locked = " is locked, not uploaded";
    const QString inUseRow = "task|raw|{src} in use|";
    const QString refusedRow = "debug|raw|{src}" + locked + "|error";

    // A file that is not held passes untouched, is not copied and leaves no log rows.
    QTest::newRow("free file") << "free.txt" << true << false << false << true << true << false
                               << "" << false << true << false << "" << QStringList();
    // A lower-case .vmdk counts as a disk image. The snapshot attempt is logged as an error, and
    // then the file is refused.
    QTest::newRow("held vmdk: no snapshot copy here")
        << "disk.vmdk" << true << true << false << true << true << false << "" << false << false
        << false << locked << QStringList{inUseRow, "task|vss|vss create : |error", refusedRow};
    // .VMDK in capitals is not a disk image (see virtualDiskImage), so it takes the ordinary
    // raw-copy path into the work folder.
    QTest::newRow("held VMDK: raw copy")
        << "disk.VMDK" << true << true << false << true << true << false << "work" << true << true
        << false << "" << QStringList{inUseRow, "task|raw|raw create : {copy}|success"};
    // On a drive that is not fixed, the file is refused without any copy attempt: only the in-use
    // and refusal rows appear.
    QTest::newRow("held on a drive that is not fixed")
        << "notes.txt" << true << true << true << true << true << false << "" << false << false
        << false << locked << QStringList{inUseRow, refusedRow};
    QTest::newRow("held, raw reading off")
        << "notes.txt" << true << true << false << false << true << false << "" << false << false
        << false << locked << QStringList{inUseRow, refusedRow};
    QTest::newRow("held, no back-end")
        << "notes.txt" << true << true << false << true << false << false << "" << false << false
        << false << locked << QStringList{inUseRow, refusedRow};
    // gone.txt is never written, so the raw copy fails. That adds the error row and the full-disk
    // hint before the refusal.
    QTest::newRow("held, copy fails") << "gone.txt" << false << true << false << true << true
                                      << false << "" << false << false << false << locked
                                      << QStringList{inUseRow, "task|raw|raw create : |error",
                                                     "task|raw|source disk is full?|", refusedRow};
    // With a local destination, the copy goes into its tree and the file is reported as skipped,
    // not copied.
    QTest::newRow("held, copied into the local destination")
        << "notes.txt" << true << true << false << true << true << true << "dest" << false << false
        << true << "" << QStringList{inUseRow, "task|raw|raw create : {copy}|success"};
}

void TaskSourceFilesTest::prepareSourceFile()
{
    QFETCH(QString, name);
    QFETCH(bool, exists);
    QFETCH(bool, inUse);
    QFETCH(bool, nonFixed);
    QFETCH(bool, rawRead);
    QFETCH(bool, backEnd);
    QFETCH(bool, localTarget);
    QFETCH(QString, copyIn);
    QFETCH(bool, copied);
    QFETCH(bool, ok);
    QFETCH(bool, skip);
    QFETCH(QString, error);
    QFETCH(QStringList, rows);

    const QString source = path("Source/" + name);
    // The content includes the name, so a copy can be matched to its own source.
    const QByteArray content = "content of " + name.toUtf8();
    if (exists) {
        QVERIFY(writeFile(source, content));
        // A fixed time gives the exact copyTime string expected below.
        QVERIFY(FileTool::SetFileTime(source, QDateTime(QDate(2023, 2, 3), QTime(4, 5, 6))));
    }
    TestTask task;
    setUpTask(task, backEnd);
    if (inUse)
        task.filesInUse << source;
    if (nonFixed)
        task.nonFixedPaths << source;
    task.m_rawRead = rawRead;
    if (localTarget)
        task.m_localTarget = path("dest");

    QString file = source;
    QString copyTime;
    bool isCopied = false;
    bool isOk = true;
    bool isSkip = false;
    QString message;
    // file is passed in as the source path and comes back as the copy's path when a copy is made.
    task.PrepareSourceFile(file, copyTime, isCopied, isOk, isSkip, message);

    QCOMPARE(isCopied, copied);
    QCOMPARE(isOk, ok);
    QCOMPARE(isSkip, skip);
    QCOMPARE(message, error);
    if (copyIn.isEmpty()) {
        QCOMPARE(file, source);
        QVERIFY(copyTime.isEmpty());
    } else {
        // The destination tree is dest/ plus the source's absolute folder, with its first
        // character dropped and lower-cased. For example, /tmp/x/Source becomes dest/tmp/x/source.
        const QString folder = copyIn == "work"
            ? path("work/" + MODULE)
            : path("dest/" + QFileInfo(source).absolutePath().mid(1).toLower());
        QCOMPARE(file, folder + "/" + name);
        QCOMPARE(readFile(file), content);
        QCOMPARE(copyTime, QString("20230203040506"));
        // The copy keeps the source's file time, and copyTime reports that same time.
        QCOMPARE(copyTime, FileTool::GetFileTime(file));
    }
    // The placeholders are filled in only now, because the copy path is known only after the call.
    rows.replaceInStrings("{src}", source);
    rows.replaceInStrings("{copy}", file);
    QCOMPARE(logRowTexts(path("log.dat")), rows);
}

void TaskSourceFilesTest::fileLockedByAnotherProcess()
{
    const QString source = path("held.txt");
    QVERIFY(writeFile(source, "held"));
    TestTask task;
    setUpTask(task);
    // realProbes makes the task test the lock on the real file instead of looking it up in
    // filesInUse.
    task.realProbes = true;

    // The lock lasts until the holder's input ends.
    QProcess holder;
    // flock holds an exclusive lock while sh runs. The echo signals that the lock is taken, and
    // cat keeps the holder alive until its input closes.
    holder.start("flock", {"-x", source, "sh", "-c", "echo locked; exec cat >/dev/null"});
    QVERIFY(holder.waitForStarted());
    // Waiting for the "locked" line makes sure PrepareSourceFile runs while the lock is really
    // held.
    QVERIFY(holder.waitForReadyRead(10000));
    QCOMPARE(holder.readAllStandardOutput(), QByteArray("locked\n"));

    QString file = source;
    QString copyTime;
    bool copied = false;
    bool ok = true;
    bool skip = false;
    QString error;
    task.PrepareSourceFile(file, copyTime, copied, ok, skip, error);
    // Closing stdin ends cat and releases the lock. kill is the fallback if the holder has not
    // ended within ten seconds.
    holder.closeWriteChannel();
    if (!holder.waitForFinished(10000))
        holder.kill();
    QVERIFY(!ok);
    QCOMPARE(error, QString(" is locked, not uploaded"));
    QCOMPARE(logRowTexts(path("log.dat")).value(0), "task|raw|" + source + " in use|");

    // Released, the same file passes untouched.
    ok = true;
    error.clear();
    task.PrepareSourceFile(file, copyTime, copied, ok, skip, error);
    QVERIFY(ok);
    QCOMPARE(file, source);
}

void TaskSourceFilesTest::sumFileSizes_data()
{
    QTest::addColumn<QStringList>("sizes"); // "path=size", paths in key order
    QTest::addColumn<int>("compress");
    QTest::addColumn<QString>("stopTime");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("estimate");

    // Matches the 99 preset in sumFileSizes: an empty list must leave both totals as they were.
    const qint64 untouched = 99;
    // For compressible files the estimate is 55 per cent of the size: 1000 gives 550.
    QTest::newRow("compressible text")
        << QStringList{"/a/b.txt=1000"} << 1 << "" << false << qint64(1000) << qint64(550);
    QTest::newRow("archive") << QStringList{"/a/b.zip=1000"} << 1 << "" << false << qint64(1000)
                             << qint64(1000);
    QTest::newRow("extension in capitals is compressible")
        << QStringList{"/a/b.ZIP=1000"} << 1 << "" << false << qint64(1000) << qint64(550);
    // Each estimate is cut down to a whole number: 3 gives 1, 101 gives 55, and the .7z keeps its
    // 5, so the estimate is 61.
    QTest::newRow("truncated estimate") << QStringList{"/a/b.txt=3", "/a/c.7z=5", "/a/d=101"} << 1
                                        << "" << false << qint64(109) << qint64(1 + 5 + 55);
    QTest::newRow("compression off") << QStringList{"/a/b.txt=1000", "/a/c.zip=10"} << 0 << ""
                                     << false << qint64(1010) << qint64(1010);
    // An entry without "=" has no size, so it adds 0. The totals still drop from 99 to 0, which
    // shows a non-empty list resets them.
    QTest::newRow("size unknown") << QStringList{"/a/b.txt"} << 1 << "" << false << qint64(0)
                                  << qint64(0);
    QTest::newRow("stop time comes at the third file")
        << QStringList{"/a/1.txt=100", "/a/2.zip=200", "/a/3.txt=400", "/a/4.txt=800"} << 1
        << "10:02" << false << qint64(300) << qint64(255);
    // With m_stop already set, the totals are reset to 0 but nothing is added.
    QTest::newRow("already stopped")
        << QStringList{"/a/b.txt=1000"} << 1 << "" << true << qint64(0) << qint64(0);
    QTest::newRow("nothing to sum") << QStringList() << 1 << "" << false << untouched << untouched;
}

void TaskSourceFilesTest::sumFileSizes()
{
    QFETCH(QStringList, sizes);
    QFETCH(int, compress);
    QFETCH(QString, stopTime);
    QFETCH(bool, stopped);
    QFETCH(qint64, total);
    QFETCH(qint64, estimate);

    // Both overloads, the QMap one and the QStringList one, must give the same totals.
    for (bool asMap : {true, false}) {
        SteppingClockTask task;
        task.m_compress = compress;
        task.m_stopTime = stopTime;
        task.m_stop = stopped;
        // The 99 presets show whether a call reset the totals or left them alone.
        task.m_totalSize = 99;
        task.m_totalEstimate = 99;
        QStringList paths;
        QMap<QString, QString> files;
        for (const QString &entry : qAsConst(sizes)) {
            const QString file = entry.section('=', 0, 0);
            // Only entries with "=" get a size, which leaves the "size unknown" case without one.
            if (entry.contains('='))
                task.m_fileSizes.insert(file, entry.section('=', 1).toLongLong());
            paths << file;
            // Only the keys matter to SumFileSizes here, so the values are left empty.
            files.insert(file, QString());
        }
        if (asMap)
            task.SumFileSizes(files);
        else
            task.SumFileSizes(paths);
        QCOMPARE(task.m_totalSize, total);
        QCOMPARE(task.m_totalEstimate, estimate);
    }
}

void TaskSourceFilesTest::markBigFile_data()
{
    QTest::addColumn<bool>("bigIn");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("bigOut");

    // A true flag is cleared just below the threshold and kept at it. A flag that comes in false
    // stays false, even for a large size.
    QTest::newRow("just below") << true << BIG_FILE_THRESHOLD - 1 << false;
    QTest::newRow("at the threshold") << true << BIG_FILE_THRESHOLD << true;
    QTest::newRow("cleared flag stays cleared") << false << qint64(200) * 1000 * 1000 << false;
}

void TaskSourceFilesTest::markBigFile()
{
    QFETCH(bool, bigIn);
    QFETCH(qint64, size);
    QFETCH(bool, bigOut);

    TestTask task;
    // Pins the task's default threshold, while the rows use BIG_FILE_THRESHOLD to place their
    // sizes.
    QCOMPARE(task.m_bigFileThreshold, qint64(104857600));
    bool big = bigIn;
    task.MarkBigFile("/a/b.iso", size, big);
    QCOMPARE(big, bigOut);
}

void TaskSourceFilesTest::virtualDiskImage_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("image");

    // Only these four lower-case endings count. Capitals, an ending that is not last, and other
    // extensions do not.
    for (const char *ext : {".vhdx", ".vhd", ".vdi", ".vmdk"})
        QTest::newRow(ext) << QString("/vm/disk") + ext << true;
    QTest::newRow("capitals") << "/vm/disk.VMDK" << false;
    QTest::newRow("not at the end") << "/vm/disk.vmdk.bak" << false;
    QTest::newRow("other") << "/vm/disk.iso" << false;
}

void TaskSourceFilesTest::virtualDiskImage()
{
    QFETCH(QString, path);
    QFETCH(bool, image);
    QCOMPARE(TaskBase::IsVirtualDiskImage(path), image);
}

void TaskSourceFilesTest::removeSystemFiles()
{
    QMap<QString, QString> files;
    // The three names at the root of lower-case c: and d: must all be removed.
    for (const char *drive : {"c", "d"})
        for (const char *name : {"hiberfil.sys", "pagefile.sys", "swapfile.sys"})
            files.insert(QString("%1:/%2").arg(drive, name), "x");
    // These are kept: an upper-case drive, a subfolder, another drive and a path without a drive.
    const QStringList kept{"C:/pagefile.sys", "c:/data/pagefile.sys", "e:/pagefile.sys",
                           "/home/u/pagefile.sys"};
    for (const QString &file : kept)
        files.insert(file, "x");
    TaskBase::RemoveSystemFiles(files);
    QStringList expected = kept;
    // QMap returns its keys sorted, so the expected list is sorted too.
    expected.sort();
    QCOMPARE(files.keys(), expected);
}

void TaskSourceFilesTest::lowerFolderKeys()
{
    QMultiMap<QString, QString> map;
    map.insert("/Pics/Trip/A.JPG", "first");
    map.insert("/Pics/Trip/A.JPG", "second");
    // "/Data" sorts before "/data": the later key's value remains.
    map.insert("/data/docs/Report.TXT", "lower");
    map.insert("/Data/Docs/Report.TXT", "upper");
    map.insert("/data/docs/report.txt", "other name");

    // Only the folder part is lowered; the file name keeps its case, so /Pics/Trip/A.JPG becomes
    // /pics/trip/A.JPG.
    const QMap<QString, QString> expected{{"/pics/trip/A.JPG", "first"},
                                          {"/data/docs/Report.TXT", "lower"},
                                          {"/data/docs/report.txt", "other name"}};
    QCOMPARE(TaskBase::LowerFolderMap(map), expected);
    const QHash<QString, QString> hash = TaskBase::LowerFolderHash(map);
    // The hash is copied into a map so the comparison does not depend on hash order.
    QMap<QString, QString> hashed;
    for (auto it = hash.cbegin(); it != hash.cend(); ++it)
        hashed.insert(it.key(), it.value());
    QCOMPARE(hashed, expected);
}

void TaskSourceFilesTest::indexInsert_data()
{
    QTest::addColumn<bool>("useIndex");
    QTest::addColumn<QString>("database"); // "good", "broken", "none"
    QTest::addColumn<bool>("stored");

    QTest::newRow("stored") << true << "good" << true;
    QTest::newRow("refused by a broken file") << true << "broken" << false;
    QTest::newRow("no index database") << true << "none" << false;
    QTest::newRow("index off") << false << "good" << false;
}

void TaskSourceFilesTest::indexInsert()
{
    QFETCH(bool, useIndex);
    QFETCH(QString, database);
    QFETCH(bool, stored);

    const QString file = path("index.dat");
    if (database == "broken")
        QVERIFY(writeFile(file, QByteArray(4096, 'x')));
    TestTask task;
    setUpTask(task);
    task.m_useIndex = useIndex;
    if (database != "none")
        task.m_serverindex = new IndexTool(file);

    QCOMPARE(
        task.IndexInsert("a/b.txt", "votrecompte/docs/a/DATET1-b.txt.zip", "20240102030405", 1234),
        stored);
    // m_indexChanges counts only inserts that were stored.
    QCOMPARE(task.m_indexChanges, stored ? 1 : 0);
    // A broken or absent database has no table to read back.
    if (database != "good")
        return;
    const QList<QVariantMap> rows = sqlitecli::rows(
        file, "select catalog, module, remotefile, remotefull, filetime, filesize from actif");
    if (!stored) {
        // With the index off, the good database is left with no rows.
        QVERIFY(rows.isEmpty());
        return;
    }
    QCOMPARE(rows.size(), 1);
    const QVariantMap row = rows.first();
    QCOMPARE(row.value("catalog").toString(), "index");
    QCOMPARE(row.value("module").toString(), MODULE);
    QCOMPARE(row.value("remotefile").toString(), "a/b.txt");
    QCOMPARE(row.value("remotefull").toString(), "votrecompte/docs/a/DATET1-b.txt.zip");
    QCOMPARE(row.value("filetime").toString(), "20240102030405");
    QCOMPARE(row.value("filesize").toString(), "1234");
}

void TaskSourceFilesTest::indexDelete_data()
{
    QTest::addColumn<QString>("remotePath");
    QTest::addColumn<bool>("count");
    QTest::addColumn<bool>("useIndex");
    QTest::addColumn<bool>("withDatabase");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("changes");
    QTest::addColumn<bool>("errorRow");
    QTest::addColumn<QStringList>("left");

    const QString kept = "f/DATET2-kept.zip";
    const QString base = "f/DATET1-base.zip";
    const QStringList all{kept, base};
    QTest::newRow("deleted, counted")
        << kept << true << true << true << true << 1 << false << QStringList{base};
    QTest::newRow("deleted, not counted")
        << kept << false << true << true << true << 0 << false << QStringList{base};
    QTest::newRow("no such row") << "f/none.zip" << true << true << true << false << 0 << true
                                 << all;
    // The base has a delta target, so the call reports success but keeps the row and counts no
    // change.
    QTest::newRow("base that deltas need")
        << base << true << true << true << true << 0 << false << all;
    // With the index off, the call reports success but removes nothing.
    QTest::newRow("index off") << kept << true << false << true << true << 0 << false << all;
    QTest::newRow("no index database")
        << kept << true << true << false << false << 0 << true << all;
}

void TaskSourceFilesTest::indexDelete()
{
    QFETCH(QString, remotePath);
    QFETCH(bool, count);
    QFETCH(bool, useIndex);
    QFETCH(bool, withDatabase);
    QFETCH(bool, result);
    QFETCH(int, changes);
    QFETCH(bool, errorRow);
    QFETCH(QStringList, left);

    const QString file = path("index.dat");
    const QStringList stored{"f/DATET2-kept.zip", "f/DATET1-base.zip"};
    auto *index = new IndexTool(file);
    RemoteMaps maps;
    // The base is listed as a delta source. index reads this through its connection when it is
    // asked to delete.
    maps.deltaTargets.insert("f/DATET1-base.zip", "f/DATET3-base.zip.1.delta");
    index->connection = &maps;
    for (const QString &remote : stored)
        QVERIFY(index->InsertEntry("index", MODULE, remote, remote, "1", "5", false) > 0);
    QVERIFY(index->LoadModule(MODULE));

    TestTask task;
    setUpTask(task);
    task.m_useIndex = useIndex;
    // Without a database the index object is deleted, but its file keeps both rows for the check
    // below.
    if (withDatabase)
        task.m_serverindex = index;
    else
        DeleteIndexTool(index);

    QCOMPARE(task.IndexDelete(remotePath, count), result);
    QCOMPARE(task.m_indexChanges, changes);
    QCOMPARE(logRowTexts(path("log.dat")),
             errorRow ? QStringList{"debug|index|delete " + remotePath + "|error"} : QStringList());
    QStringList remaining;
    // Ordering by id gives insertion order, which is the order used in left.
    for (const QVariantMap &row : sqlitecli::rows(file, "select remotefull from actif order by id"))
        remaining << row.value("remotefull").toString();
    QCOMPARE(remaining, left);
}

void TaskSourceFilesTest::markDeletedKeepsTheFirstDate()
{
    const QString file = path("index.dat");
    TestTask task;
    setUpTask(task);
    task.m_serverindex = new IndexTool(file);
    task.m_useIndex = true;
    QVERIFY(task.IndexInsert("a.txt", "f/DATET1-a.txt.zip", "1", 5));
    // The only row's id, which IndexMarkDeleted addresses directly.
    const int id = sqlitecli::rows(file, "select id from actif").value(0).value("id").toInt();
    auto state = [&file]() {
        return sqlitecli::rows(file, "select state from actif").value(0).value("state");
    };

    // With the index off, the call reports success but leaves state null.
    task.m_useIndex = false;
    QVERIFY(task.IndexMarkDeleted(id, QDate(2024, 1, 2)));
    QVERIFY(state().isNull());

    task.m_useIndex = true;
    QVERIFY(task.IndexMarkDeleted(id, QDate(2024, 1, 2)));
    QCOMPARE(state().toString(), "2024-01-02");
    // A second date is ignored; the first deletion date stays.
    task.IndexMarkDeleted(id, QDate(2024, 3, 4));
    QCOMPARE(state().toString(), "2024-01-02");
}

void TaskSourceFilesTest::compressForUploadNeedsThePinCode()
{
    const QString source = path("src/data.txt");
    const QByteArray content = QByteArray("secret lines\n").repeated(100);
    QVERIFY(writeFile(source, content));
    QVERIFY(QDir().mkpath(path("work")));

    TestTask task;
    QString archive = path("work/a.zip");
    // Before setUpTask and a pin code, compression fails.
    QVERIFY(!task.CompressForUpload(archive, source, 6));
    setUpTask(task);
    task.m_pincode = "pin-4821";
    task.m_bits = 256;
    QVERIFY(task.CompressForUpload(archive, source, 6));

    const QStringList archives = QDir(path("work")).entryList({"*.zip"}, QDir::Files);
    // The archive is named DATET, then the source's file time, then "-", the file name and ".zip".
    // archive is updated to point to it.
    QCOMPARE(archives, QStringList{"DATET" + FileTool::GetFileTime(source) + "-data.txt.zip"});
    QCOMPARE(archive, path("work/" + archives.first()));
    // The plain text must not appear in the archive bytes.
    QVERIFY(!readFile(archive).contains("secret lines"));

    Connection reader;
    // A wrong pin must either fail or give content that differs from the original.
    QVERIFY(!reader.Unzip(path("wrong"), archive, "pin-0000")
            || readFile(path("wrong/data.txt")) != content);
    QVERIFY(reader.Unzip(path("right"), archive, "pin-4821"));
    QCOMPARE(readFile(path("right/data.txt")), content);
}

PARVOX_TEST_CLASS(TaskSourceFilesTest)
#include "tst_tasksourcefiles.moc"
