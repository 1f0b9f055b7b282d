/*
 * Checks restores from stored folders over SFTP against the loopback sshd, and from a local copy
 * of the store read by CoolTool with protocol "cool". RestoreFixture::buildStore writes archives,
 * deltas, a password archive, a large file and a recycled delta through StoreWriter. It records
 * each source state in m_versions and copies the task folder to m_dir/cool. place and record write
 * single objects and dir.case records into both stores. Tests restore through RestoreFiles, or
 * through SelectVersions(Remote), CreateRestoreDirs and RestoreDownload, then compare snapshot()
 * maps of targets, stores and the rest of m_dir against what was expected or taken before.
 */
#include "engine/cloud/cloudrecords.h"
#include "engine/cloud/cooltool.h"
#include "engine/cloud/sftptool.h"
#include "engine/cloud/stagingjournal.h"
#include "engine/common/systemglobal.h"
#include "engine/common/util.h"
#include "engine/tools/indextool.h"
#include "engine/tools/storednames.h"

#include "configguard.h"
#include "cuttingrelay.h"
#include "rawzip.h"
#include "sftpbackendtest.h"
#include "sftpsession.h"
#include "storewriter.h"
#include "testrunner.h"
#include "treesnapshot.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QMap>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QTest>

#include <thread>

using namespace sftpsession;
using testfiles::rawZip;
using testfiles::snapshot;

namespace {
/** Stands in for the restore dialog: what its three slots received. */
class DialogRecorder : public QObject
{
    Q_OBJECT

public slots:
    // Each call adds "remote|local|a/b".
    void StartDownloadFile(QString remote, QString local, int a, int b)
    {
        files << remote + QLatin1Char('|') + local + QLatin1Char('|') + QString::number(a)
                + QLatin1Char('/') + QString::number(b);
    }
    void DownloadInfo(QString info) { infos << info; }
    // Each call adds "a/b file".
    void RestoreProgress(qlonglong a, qlonglong b, QString file)
    {
        progress << QStringLiteral("%1/%2 %3").arg(a).arg(b).arg(file);
    }

public:
    QStringList files;
    QStringList infos;
    QStringList progress;
};

// Local times away from daylight-saving changes, on even seconds (zip times have 2-second steps).
QDateTime at(int day, int hour)
{
    // at(4, 10) appears in stored names as 20240304100000, and at(5, 10) as 20240305100000.
    return QDateTime(QDate(2024, 3, day), QTime(hour, 0, 0));
}

bool setTime(const QString &path, const QDateTime &time)
{
    // setFileTime needs an open file; the result is false when either step fails.
    QFile file(path);
    return file.open(QIODevice::ReadWrite)
        && file.setFileTime(time, QFileDevice::FileModificationTime);
}

/** Deterministic bytes. */
QByteArray bytes(quint32 seed, qint64 size)
{
    // A generator seeded with seed fills the array with 32-bit words, so one seed and size give
    // the same bytes on every run.
    QByteArray data(int(size), Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32 *>(data.data()), int(size / 4));
    return data;
}

bool copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    if (!QDir().mkpath(to))
        return false;
    while (it.hasNext()) {
        const QString path = it.next();
        // From "/a" and path "/a/x/y", the target is to + "/x/y".
        const QString target = to + path.mid(from.size());
        if (it.fileInfo().isDir()) {
            if (!QDir().mkpath(target))
                return false;
        } else if (!QFile::copy(path, target) || !setTime(target, it.fileInfo().lastModified())) {
            return false;
        }
    }
    return true;
}
} // namespace

/** The stores, targets and helpers of the restore tests, against the loopback sshd. */
class RestoreFixture : public SftpBackendTest
{
    Q_OBJECT

protected slots:
    void init();
    void cleanup();

protected:
    void buildStore();
    /** The files expected below a target, from the source files as they are now. */
    void expect(const QString &relative);
    // With serial 3 this is votrecompte/r3; stored objects sit below it by their path relative to
    // source().
    QString taskFolder() const { return QStringLiteral("votrecompte/r%1").arg(m_serial); }
    // The recycle twin of taskFolder() + "/docs".
    QString recycleFolder() const
    {
        return QStringLiteral("votrecompte/_delete/r%1/docs").arg(m_serial);
    }
    // The source root with no argument, else a path below it.
    QString source(const QString &relative = QString()) const
    {
        const QString root = m_dir->filePath(QStringLiteral("src/r%1").arg(m_serial));
        return relative.isEmpty() ? root : root + QLatin1Char('/') + relative;
    }
    /** The newest state of each file, or the state index chosen by pick. */
    QMap<QString, QString> newest(const QString &prefix,
                                  const std::function<int(const QString &)> &pick = {}) const;
    /** A stored object written straight into the SFTP store and its "cool" twin under
     *  m_dir/cool. */
    void place(const QString &storeFolder, const QString &storedName, const QByteArray &data);
    void record(const QString &storeFolder, const QString &localFolder);
    // Mirrors a store folder below m_dir/cool: votrecompte/h3/docs becomes
    // <m_dir>/cool/votrecompte/h3/docs.
    QString coolPath(const QString &storeFolder) const
    {
        return m_dir->filePath(QStringLiteral("cool/")) + storeFolder;
    }
    QString target(const QString &name) const
    {
        return m_dir->filePath(QStringLiteral("targets/") + name);
    }

    std::unique_ptr<ConfigGuard> m_config;
    // Built by buildStore and reset in cleanup.
    std::unique_ptr<SFTPTool> m_sftp;
    // The cool twin's root, set by buildStore.
    QString m_cool;
    /** What each source file held at each stored version: relative path -> states. */
    QMap<QString, QStringList> m_versions;
    // Snapshots taken at the end of buildStore. roundTrip compares them at its end to show that no
    // restore changed either store.
    QMap<QString, QString> m_storeBefore;
    QMap<QString, QString> m_coolBefore;
    // Store path of the recycled gone.txt delta.
    QString m_recycleDelta;
    // 120 MiB, the size of the large file in buildStore and cutDownload.
    qint64 m_bigSize = 120 * 1024 * 1024;
};

/** Restores of stored folders, files and chosen versions: answers, faults, hostile stores. */
class RestoreTest : public RestoreFixture
{
    Q_OBJECT

private slots:
    void hostileStore_data();
    void hostileStore();
    void overwriteAnswers_data();
    void overwriteAnswers();
    void passwordAnswers_data();
    void passwordAnswers();
    void selection_data();
    void selection();
    void localDestination();
    void localDestinationFolderRecords_data();
    void localDestinationFolderRecords();
    void caseRecordsOfTwoThreads();
    void countRemoteObjects();
    void deltaFailures_data();
    void deltaFailures();
};

/** The byte-identical round trip of a whole store, and a download cut mid-way. */
class RestoreRoundTripTest : public RestoreFixture
{
    Q_OBJECT

private slots:
    void roundTrip();
    void cutDownload_data();
    void cutDownload();
};

void RestoreFixture::init()
{
    SftpBackendTest::init();
    m_config = std::make_unique<ConfigGuard>();
    (*m_config)->reconnectnum = 1;
    (*m_config)->reconnectsecs = 1;
    // QTest runs every slot on one object, so states left by the previous test function are
    // dropped here.
    m_versions.clear();
}

void RestoreFixture::cleanup()
{
    // Reverse order of init; the tool made by buildStore goes first.
    m_sftp.reset();
    m_config.reset();
    SftpBackendTest::cleanup();
}

void RestoreFixture::expect(const QString &relative)
{
    // Called right after a version is stored: the snapshot value of the file as it is now becomes
    // that version's expected state.
    m_versions[relative] << snapshot(source()).value(relative);
}

void RestoreFixture::buildStore()
{
    m_sftp = connectedTool();
    QVERIFY(m_sftp->IsConnected());
    // Stored paths are built from taskFolder() and each file's path relative to source().
    StoreWriter writer(*m_sftp, taskFolder(), source());
    const auto write
        = [this](const QString &relative, const QByteArray &data, const QDateTime &time) {
              QVERIFY(testfiles::writeFile(source(relative), data));
              QVERIFY(setTime(source(relative), time));
          };
    // Fails when storing gave no path, then gives the server object the same time as the source.
    const auto stored = [this](const QString &path, const QDateTime &time) {
        QVERIFY2(!path.isEmpty(), "not stored");
        QVERIFY(setTime(m_sshd->serverPath(path), time));
    };
    // Three versions of one file, the third a delta against the second.
    write("docs/a.txt", "first version\n", at(4, 10));
    stored(writer.storeArchive(source("docs/a.txt")), at(4, 10));
    // Each expect follows its store, so m_versions["docs/a.txt"] ends with three states, oldest
    // first.
    expect("docs/a.txt");
    write("docs/a.txt", "second version, longer\n", at(5, 10));
    stored(writer.storeArchive(source("docs/a.txt")), at(5, 10));
    expect("docs/a.txt");
    // The second state is kept aside as the base of the third's delta.
    QVERIFY(QFile::copy(source("docs/a.txt"), m_dir->filePath("a-second")));
    write("docs/a.txt", "second version, longer, and a third line\n", at(6, 10));
    // The base stamp, at(5, 10) as yyyyMMddhhmmss, is 20240305100000, the stamp of the second
    // archive.
    stored(writer.storeDelta(source("docs/a.txt"), m_dir->filePath("a-second"),
                             at(5, 10).toString("yyyyMMddhhmmss")),
           at(6, 10));
    expect("docs/a.txt");
    write("docs/sub/b.bin", bytes(2, 4096), at(4, 11));
    stored(writer.storeArchive(source("docs/sub/b.bin")), at(4, 11));
    expect("docs/sub/b.bin");
    write("docs/sub/été rapport 1.txt", "accents et blancs", at(4, 12));
    stored(writer.storeArchive(source("docs/sub/été rapport 1.txt")), at(4, 12));
    expect("docs/sub/été rapport 1.txt");
    write("secret.txt", "under a password", at(4, 13));
    // The only archive under a password; roundTrip lists it in knownZipPasswords.
    stored(writer.storeArchive(source("secret.txt"), "pw-123"), at(4, 13));
    expect("secret.txt");
    // The large file: a base archive, its signature and a delta of a changed copy.
    QByteArray big = bytes(7, m_bigSize);
    write("big.bin", big, at(4, 14));
    stored(writer.storeArchive(source("big.bin"), QString(), 0), at(4, 14));
    expect("big.bin");
    QVERIFY(QFile::copy(source("big.bin"), m_dir->filePath("big-base")));
    // Five bytes in the middle are replaced by seven and four are appended, so the delta has a
    // change inside the file and one at its end.
    big.replace(int(big.size() / 2), 5, "CHANGED");
    big.append("tail");
    write("big.bin", big, at(6, 14));
    // The base stamp here is at(4, 14), 20240304140000, the first archive of big.bin.
    stored(writer.storeDelta(source("big.bin"), m_dir->filePath("big-base"),
                             at(4, 14).toString("yyyyMMddhhmmss"), 0),
           at(6, 14));
    expect("big.bin");
    QVERIFY(QFile::remove(m_dir->filePath("big-base")));
    QVERIFY(writer.writeRecords());

    // A delta moved to the recycle folder with its base.
    {
        // The first state of gone.txt, copied with its time, is sent straight into the recycle
        // folder as an archive named like a recycled one.
        const QString plainA = m_dir->filePath("gone/gone.txt");
        QVERIFY(QDir().mkpath(m_dir->filePath("gone")));
        write("docs/gone.txt", "gone, first", at(7, 10));
        QVERIFY(QFile::copy(source("docs/gone.txt"), plainA));
        QVERIFY(setTime(plainA, at(7, 10)));
        // The stamp the archive's name carries.
        const QString a = StoreWriter::stampOf(plainA);
        const QString moved = QStringLiteral("20240308100000");
        QVERIFY(writer.send(plainA, recycleFolder() + "/DATET" + a + "-gone.txt_" + moved + ".zip",
                            QString(), 6));
        write("docs/gone.txt", "gone, second and last", at(7, 12));
        // Only the second state is expected: a restore must rebuild it from the recycled archive
        // and delta.
        expect("docs/gone.txt");
        QTemporaryDir work;
        const QString sign = work.filePath("s");
        const QString delta = work.filePath("gone.txt." + a + ".delta");
        // A signature of the first state, then a delta from it to the second.
        QVERIFY(m_sftp->CreateSign(plainA, sign, false));
        QVERIFY(m_sftp->CreateDelta(sign, source("docs/gone.txt"), delta, false));
        // Named as a recycled delta: the stored name cut to ".d", then "_" and the move stamp,
        // then ".delta".
        m_recycleDelta = recycleFolder() + "/DATET" + StoreWriter::stampOf(source("docs/gone.txt"))
            + "-gone.txt." + a + ".d_" + moved + ".delta";
        QVERIFY(writer.send(delta, m_recycleDelta, QString(), 6));
        // The recycle folder gets its own record pointing at the source docs folder.
        QVERIFY(writer.writeRecord(recycleFolder(), source("docs")));
        // Removed from the sources, so only the recycled objects can bring it back.
        QVERIFY(QFile::remove(source("docs/gone.txt")));
    }
    QVERIFY(QFile::remove(m_dir->filePath("a-second")));
    QVERIFY(QDir(m_dir->filePath("gone")).removeRecursively());

    // The "cool" twin holds the same store.
    m_cool = m_dir->filePath("cool");
    // Only the task folder is copied; the recycle folder is not in the twin.
    QVERIFY(copyTree(m_sshd->serverPath(taskFolder()), m_cool + "/" + taskFolder()));
    m_storeBefore = snapshot(m_sshd->serverPath("votrecompte"));
    m_coolBefore = snapshot(m_cool);
}

QMap<QString, QString> RestoreFixture::newest(const QString &prefix,
                                              const std::function<int(const QString &)> &pick) const
{
    QMap<QString, QString> files;
    for (auto it = m_versions.cbegin(); it != m_versions.cend(); ++it) {
        // gone.txt lives only in the recycle folder, so no restore of the task folder brings it
        // back.
        if (it.key() == QLatin1String("docs/gone.txt"))
            continue;
        // pick returns the index of the state to expect, and a negative index leaves the file out.
        // With no pick, the last state is used.
        const int index = pick ? pick(it.key()) : it.value().size() - 1;
        if (index >= 0)
            files.insert(prefix + it.key(), it.value().at(index));
    }
    return files;
}

void RestoreRoundTripTest::roundTrip()
{
    buildStore();
    // A failing QVERIFY inside buildStore returns only from buildStore.
    if (QTest::currentTestFailed())
        return;
    const QMap<QString, QString> outsideBefore
        = snapshot(m_dir->path(), {"targets/", "log.dat", "src/", "work/"});
    QElapsedTimer timer;
    timer.start();
    // Below a target, a restored file sits at its recorded local path less the leading "/". A
    // source root /tmp/x/src/r3 gives "tmp/x/src/r3/".
    const QString below = source().mid(1) + QLatin1Char('/');
    RestoreOptions options;
    DialogRecorder dialog;
    m_sftp->knownZipPasswords = QStringList{"pw-123"};
    // With these set, the tool's restore reports reach the recorder's three slots.
    m_sftp->restoreThread = this;
    m_sftp->ConnectRestoreDialog(&dialog);

    // (a) The task folder, below a target, over SFTP.
    m_sftp->restoreTarget = target("sftp");
    // Five files: a.txt, b.bin, the accented file, secret.txt and big.bin. The recycle folder is
    // not below the task folder.
    QCOMPARE(m_sftp->RestoreFiles({taskFolder()}, options, true), 5);
    QCOMPARE(snapshot(target("sftp")), newest(below));
    QCOMPARE(m_sftp->failedLines, QStringList());
    // The last dialog line carries the summary as both remote and local, with 5/0.
    QCOMPARE(dialog.files.last(),
             QStringLiteral("----------------   5 files success   ----------------\n|"
                            "----------------   5 files success   ----------------\n|5/0"));
    QVERIFY(dialog.infos.isEmpty());

    // A delta in the recycle folder.
    m_sftp->restoreTarget = target("recycle");
    // One recycled delta, restored by its path, rebuilds gone.txt's last state below its recorded
    // folder.
    QCOMPARE(m_sftp->RestoreFiles({m_recycleDelta}, options, false), 1);
    QCOMPARE(
        snapshot(target("recycle")),
        (QMap<QString, QString>{{below + "docs/gone.txt", m_versions["docs/gone.txt"].last()}}));

    // The same on "cool": its walk sees the archives only, so the newest archive of each file.
    CoolTool cool;
    // CoolTool gets its protocol, passwords, work folder and target set by hand.
    cool.protocol = QStringLiteral("cool");
    cool.knownZipPasswords = QStringList{"pw-123"};
    cool.workPath = m_dir->filePath("work");
    cool.restoreTarget = target("cool");
    QCOMPARE(cool.RestoreFiles({m_cool + "/" + taskFolder()}, options, true), 5);
    QCOMPARE(
        snapshot(target("cool")), newest(below, [this](const QString &file) {
            // a.txt's newest archive is its second state and big.bin's is its first, because the
            // newest state of each is a delta.
            return file == "docs/a.txt" ? 1 : file == "big.bin" ? 0 : m_versions[file].size() - 1;
        }));

    // (a) without a target: back to the recorded folders, the sources removed first.
    QVERIFY(QDir(source()).removeRecursively());
    m_sftp->restoreTarget.clear();
    QCOMPARE(m_sftp->RestoreFiles({taskFolder()}, options, false), 5);
    QCOMPARE(snapshot(source()), newest(QString()));

    // (b) Versions chosen by date over SFTP: the range around the second version, then the newest.
    QStringList chosen, chosenRoots, folders, folderRoots;
    // From and to sit one minute on each side of at(5, 10), so only the second a.txt archive,
    // stamped 20240305100000, falls in.
    m_sftp->SelectVersionsRemote({taskFolder()}, {taskFolder()}, chosen, chosenRoots, folders,
                                 folderRoots, false, at(5, 10).addSecs(-60), at(5, 10).addSecs(60),
                                 false, {}, false, {});
    QCOMPARE(chosen, QStringList{taskFolder() + "/docs/DATET20240305100000-a.txt.zip"});
    QHash<QString, QString> cache;
    QStringList restored, failed;
    qint64 restoredBytes = 0;
    // Chosen versions are restored in two steps, folders first and then files, sharing one cache.
    QVERIFY(m_sftp->CreateRestoreDirs(folders, folderRoots, {}, target("range"), cache));
    QVERIFY(m_sftp->RestoreDownload(chosen, chosenRoots, {}, target("range"), cache, restored,
                                    failed, restoredBytes));
    // Keys are relative to the target; the root's own path is not repeated.
    QCOMPARE(snapshot(target("range")),
             (QMap<QString, QString>{{"docs/a.txt", m_versions["docs/a.txt"].at(1)}}));
    // CreateRestoreDirs makes docs/sub although no file there was chosen.
    QVERIFY(QFileInfo(target("range") + "/docs/sub").isDir());

    chosen.clear(), chosenRoots.clear(), folders.clear(), folderRoots.clear(), cache.clear();
    // latestOnly true with no dates.
    m_sftp->SelectVersionsRemote({taskFolder()}, {taskFolder()}, chosen, chosenRoots, folders,
                                 folderRoots, true, {}, {}, false, {}, false, {});
    // One version per file; the deltas of a.txt and big.bin count as their newest versions.
    QCOMPARE(chosen.size(), 5);
    QVERIFY(m_sftp->CreateRestoreDirs(folders, folderRoots, {}, target("latest"), cache));
    QVERIFY(m_sftp->RestoreDownload(chosen, chosenRoots, {}, target("latest"), cache, restored,
                                    failed, restoredBytes));
    QCOMPARE(snapshot(target("latest")), newest(QString()));
    // restored is not cleared between calls: one file from the range run plus five here makes six,
    // with six progress reports.
    QCOMPARE(dialog.progress.size(), 6);
    QCOMPARE(failed, QStringList());
    QCOMPARE(restored.size(), 6);

    // An empty choice: the success row with 0.
    QVERIFY(m_sftp->RestoreDownload({}, {}, {}, target("none"), cache, restored, failed,
                                    restoredBytes));
    QCOMPARE(rows("download").constLast(), QStringLiteral("download success 0 files|"));

    // (c) The same from the "cool" folder, by file copy.
    chosen.clear(), chosenRoots.clear(), folders.clear(), folderRoots.clear(), cache.clear();
    const QString coolTask = m_cool + "/" + taskFolder();
    // SelectVersions walks the local twin, and the Local calls copy from it. Unlike cool's
    // RestoreFiles above, this path yields the newest states, deltas included.
    cool.SelectVersions({coolTask}, {coolTask}, chosen, chosenRoots, folders, folderRoots, true, {},
                        {}, false, {}, false, {});
    QCOMPARE(chosen.size(), 5);
    QVERIFY(
        cool.CreateRestoreDirsLocal(QString(), folders, folderRoots, {}, target("local"), cache));
    QVERIFY(cool.RestoreDownloadLocal(m_cool, chosen, chosenRoots, {}, target("local"), cache));
    QCOMPARE(snapshot(target("local")), newest(QString()));
    qInfo("round trip restores: %lld ms", timer.elapsed());

    // Neither store nor the rest of m_dir changed.
    QCOMPARE(snapshot(m_sshd->serverPath("votrecompte")), m_storeBefore);
    QCOMPARE(snapshot(m_cool), m_coolBefore);
    QCOMPARE(snapshot(m_dir->path(), {"targets/", "log.dat", "src/", "work/"}), outsideBefore);
}

// Writes the same bytes under one store-relative name on the server and in the cool twin, so both
// back ends read the same object.
void RestoreFixture::place(const QString &storeFolder, const QString &storedName,
                           const QByteArray &data)
{
    QVERIFY(writeServerFile(*m_sshd, storeFolder + "/" + storedName, data));
    QVERIFY(testfiles::writeFile(coolPath(storeFolder) + "/" + storedName, data));
}

void RestoreFixture::record(const QString &storeFolder, const QString &localFolder)
{
    // The record is one line, "/<store folder>;<local folder>", with localFolder written as given,
    // whatever it holds.
    place(storeFolder, "dir.case", "/" + storeFolder.toUtf8() + ";" + localFolder.toUtf8());
}

void RestoreTest::hostileStore_data()
{
    QTest::addColumn<QString>("backEnd");
    QTest::addColumn<QString>("localFolder");
    QTest::addColumn<bool>("withTarget");
    QTest::addColumn<QString>("storedName");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("linkOut");
    QTest::addColumn<QString>("restoredAt");
    // A plain archive name whose part after the prefix, less four characters, is f.txt.
    const QString name = "DATET20240304100000-f.txt.zip";
    for (const QString &backEnd : {QStringLiteral("sftp"), QStringLiteral("cool")}) {
        // Each row's tag starts with the back end.
        const auto row = [&backEnd](const char *tag) -> QTestData & {
            return QTest::newRow(qPrintable(backEnd + " " + tag)) << backEnd;
        };
        // Each row gives the recorded local folder, whether a target is set, the stored name, and
        // the zip entries. It also gives whether a link in the target leads out, and where the
        // file must land below the target, or "" for nowhere.
        row("record with ;..") << "/home/x/docs;../../docs" << true << name << QStringList{"f.txt"}
                               << false << "";
        // A relative recorded folder restores only below a target.
        row("relative record") << "docs" << false << name << QStringList{"f.txt"} << false << "";
        row("relative record, target")
            << "docs" << true << name << QStringList{"f.txt"} << false << "docs/f.txt";
        // A drive-letter folder likewise.
        row("drive record") << "C:/Data/docs" << false << name << QStringList{"f.txt"} << false
                            << "";
        row("drive record, target") << "C:/Data/docs" << true << name << QStringList{"f.txt"}
                                    << false << "C:/Data/docs/f.txt";
        // "...zip" less four characters is "..".
        row("plain part ..") << "@" << true << "DATET20240304100000-...zip" << QStringList{".."}
                             << false << "";
        row("entry ../x") << "@" << true << name << QStringList{"../x"} << false << "";
        // Only the entry matching the name is restored.
        row("second entry") << "@" << true << name << QStringList{"f.txt", "other.txt"} << false
                            << "@/f.txt";
        // linkOut puts a link in the target where the recorded folder would be.
        row("link in the target leading out")
            << "@" << true << name << QStringList{"f.txt"} << true << "";
        // A backslash is a character of the name: these stay where they are named.
        row("backslash parents in the name") << "@" << true << "DATET20240304100000-..\\..\\x.zip"
                                             << QStringList{"..\\..\\x"} << false << "@/..\\..\\x";
        // The record's backslash part is a plain folder name.
        row("backslash parents in the record")
            << "@/..\\..\\x/docs" << true << name << QStringList{"f.txt"} << false
            << "@/..\\..\\x/docs/f.txt";
    }
}

void RestoreTest::hostileStore()
{
    QFETCH(QString, backEnd);
    QFETCH(QString, localFolder);
    QFETCH(bool, withTarget);
    QFETCH(QString, storedName);
    QFETCH(QStringList, entries);
    QFETCH(bool, linkOut);
    QFETCH(QString, restoredAt);
    // The real local folder behind "@".
    const QString real = m_dir->filePath("src/docs");
    // "@" becomes that folder in the record, and that folder less its leading "/" in restoredAt,
    // as it sits below the target.
    localFolder.replace("@", real);
    restoredAt.replace("@", real.mid(1));
    const QString folder = QStringLiteral("votrecompte/h%1/docs").arg(m_serial);
    // Every entry holds the same bytes.
    QList<QPair<QByteArray, QByteArray>> zipEntries;
    for (const QString &entry : entries)
        zipEntries << qMakePair(entry.toUtf8(), QByteArray("from the store"));
    place(folder, storedName, rawZip(zipEntries));
    record(folder, localFolder);
    // A folder that must stay empty, even when a link in the target points at it.
    const QString outside = m_dir->filePath("outside");
    QVERIFY(QDir().mkpath(outside));
    if (linkOut) {
        // Builds the target's copy of real's parent, then puts a link pointing at outside in place
        // of real.
        QVERIFY(QDir().mkpath(target("t") + QFileInfo(real).path()));
        QVERIFY(QFile::link(outside, target("t") + real));
    }
    // Nothing below m_dir but the log and targets may change, outside included.
    const QMap<QString, QString> before = snapshot(m_dir->path(), {"log.dat", "targets/"});

    std::unique_ptr<Connection> connection;
    if (backEnd == QLatin1String("sftp")) {
        connection = connectedTool();
    } else {
        // CoolTool needs no connection; it reads the twin through coolPath.
        connection = std::make_unique<CoolTool>();
        connection->protocol = QStringLiteral("cool");
    }
    connection->restoreTarget = withTarget ? target("t") : QString();
    const QString selected = backEnd == QLatin1String("sftp") ? folder : coolPath(folder);
    // A refused row restores nothing and adds one failed line.
    QCOMPARE(connection->RestoreFiles({selected}, RestoreOptions(), false),
             restoredAt.isEmpty() ? 0 : 1);
    QCOMPARE(connection->failedLines.size(), restoredAt.isEmpty() ? 1 : 0);
    QCOMPARE(snapshot(m_dir->path(), {"log.dat", "targets/"}), before);
    QMap<QString, QString> written = snapshot(target("t"));
    // The link itself shows in the snapshot; only what lands beside it counts.
    if (linkOut)
        written.remove(real.mid(1));
    QCOMPARE(written.keys(), restoredAt.isEmpty() ? QStringList() : QStringList{restoredAt});
}

void RestoreTest::overwriteAnswers_data()
{
    // answer is what the confirm slot hands back. asked counts the questions, restored and failed
    // are the results, and stopped is the stop flag afterwards.
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("asked");
    QTest::addColumn<QByteArray>("aBytes");
    QTest::addColumn<int>("restored");
    QTest::addColumn<int>("failed");
    QTest::addColumn<bool>("stopped");
    // Two questions are asked; a.doc is restored and one file fails on the delta's bytes.
    QTest::newRow("yes, then a corrupt delta") << 1 << 2 << QByteArray("new a") << 1 << 1 << false;
    // One answer covers both files.
    QTest::newRow("yes to all") << 2 << 1 << QByteArray("new a") << 1 << 1 << false;
    // Asked for each file; nothing is restored and nothing fails.
    QTest::newRow("no") << 3 << 2 << QByteArray("old a") << 0 << 0 << false;
    QTest::newRow("no to all") << 4 << 1 << QByteArray("old a") << 0 << 0 << false;
    // The restore stops at the first question.
    QTest::newRow("cancel") << 5 << 1 << QByteArray("old a") << 0 << 0 << true;
}

void RestoreTest::overwriteAnswers()
{
    QFETCH(int, answer);
    QFETCH(int, asked);
    QFETCH(QByteArray, aBytes);
    QFETCH(int, restored);
    QFETCH(int, failed);
    QFETCH(bool, stopped);
    const QString local = m_dir->filePath("src/docs");
    const QString folder = QStringLiteral("votrecompte/o%1/docs").arg(m_serial);
    // The delta's zip holds bytes that are not a delta.
    place(folder, "DATET20240304100000-a.doc.zip", rawZip({{"a.doc", "new a"}}));
    place(folder, "DATET20240304100000-report.doc.zip", rawZip({{"report.doc", "v1"}}));
    place(folder, "DATET20240305100000-report.doc.20240304100000.delta",
          rawZip({{"report.doc.20240304100000.delta", "not a delta"}}));
    record(folder, local);
    // Two local files the restore would overwrite, and two it must leave alone, one of them named
    // like the stored archive.
    const QMap<QString, QByteArray> users{{"a.doc", "old a"},
                                          {"report.doc", "old report"},
                                          {"finalreport.doc", "user"},
                                          {"DATET20240304100000-report.doc.zip", "user"}};
    for (auto it = users.cbegin(); it != users.cend(); ++it)
        QVERIFY(testfiles::writeFile(local + "/" + it.key(), it.value()));

    auto sftp = connectedTool();
    int questions = 0;
    // DirectConnection runs the slot during the emit, so select is written through the reference
    // before the tool reads it.
    connect(
        sftp.get(), &Connection::sigConfirm, this,
        [&](QString, int &select) {
            ++questions;
            select = answer;
        },
        Qt::DirectConnection);
    QCOMPARE(sftp->RestoreFiles({folder}, RestoreOptions(), false), restored);
    QCOMPARE(questions, asked);
    QCOMPARE(sftp->failedLines.size(), failed);
    QCOMPARE(sftp->stopFlag.load(), stopped);
    // With restored 1 and failed 1 the line is "----------------   1 files success, 1 files fail
    // ----------------\n"; with no failure the fail part is absent.
    QCOMPARE(rows("download").constLast().section('|', 0, 0),
             QStringLiteral("----------------   %1 files success%2   ----------------\n")
                 .arg(restored)
                 .arg(failed ? QStringLiteral(", %1 files fail").arg(failed) : QString()));
    QMap<QString, QByteArray> expected = users;
    expected["a.doc"] = aBytes;
    // Exactly the user's names remain, so no staging or partial file is left behind.
    QStringList names
        = QDir(local).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot);
    names.sort();
    QCOMPARE(names, QStringList(expected.keys()));
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(testfiles::readFile(local + "/" + it.key()), it.value());
}

void RestoreTest::passwordAnswers_data()
{
    // mode picks RestoreFiles ("files") or RestoreDownload(Local) ("versions"), on SFTP or cool.
    // answers are the select values handed back, in order.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<int>("restored");
    QTest::addColumn<bool>("stopped");
    // Answer 1 tries the given password, first "wrong" and then "pw-1".
    QTest::newRow("files, wrong then right") << "sftp" << QList<int>{1, 1} << 1 << false;
    // Answer 2 skips the archive.
    QTest::newRow("files, skip on cool") << "cool" << QList<int>{2} << 0 << false;
    // Answer 3 stops the restore.
    QTest::newRow("files, stop") << "sftp" << QList<int>{3} << 0 << true;
    QTest::newRow("versions, wrong then right") << "versions" << QList<int>{1, 1} << 1 << false;
    QTest::newRow("versions, skip") << "versions" << QList<int>{2} << 0 << false;
    QTest::newRow("local versions, stop") << "local versions" << QList<int>{3} << 0 << true;
}

void RestoreTest::passwordAnswers()
{
    QFETCH(QString, mode);
    QFETCH(QList<int>, answers);
    QFETCH(int, restored);
    QFETCH(bool, stopped);
    const QString local = m_dir->filePath("src/docs");
    const QString folder = QStringLiteral("votrecompte/p%1/docs").arg(m_serial);
    QVERIFY(testfiles::writeFile(local + "/p.txt", "secret bytes"));
    {
        // A tool of its own sends the archive under password pw-1 and is dropped at the end of
        // this block.
        auto writerTool = connectedTool();
        StoreWriter writer(*writerTool, QStringLiteral("votrecompte/p%1").arg(m_serial),
                           m_dir->filePath("src"));
        QVERIFY(
            writer.send(local + "/p.txt", folder + "/DATET20240304100000-p.txt.zip", "pw-1", 6));
    }
    // Gone from the sources, so only the restore can bring it back.
    QVERIFY(QFile::remove(local + "/p.txt"));
    const QString stored = folder + "/DATET20240304100000-p.txt.zip";
    QVERIFY(QDir().mkpath(coolPath(folder)));
    // The cool twin gets the same archive.
    QVERIFY(QFile::copy(m_sshd->serverPath(stored),
                        coolPath(folder) + "/" + QFileInfo(stored).fileName()));
    record(folder, local);

    std::unique_ptr<Connection> connection;
    const bool onCool = mode == QLatin1String("cool") || mode == QLatin1String("local versions");
    if (onCool) {
        connection = std::make_unique<CoolTool>();
        connection->protocol = QStringLiteral("cool");
    } else {
        connection = connectedTool();
    }
    // A known password that does not open the archive, so the tool must ask.
    connection->knownZipPasswords = QStringList{"not this one"};
    int questions = 0;
    connect(
        connection.get(), &Connection::sigInputPassword, this,
        [&](QString, QString &password, int &select) {
            // Answers past the end of the list give 0.
            select = answers.value(questions, 0);
            password = questions == 0 ? QStringLiteral("wrong") : QStringLiteral("pw-1");
            ++questions;
        },
        Qt::DirectConnection);
    int count = 0;
    if (mode.contains(QLatin1String("versions"))) {
        QHash<QString, QString> cache;
        const QString storeFolder = onCool ? coolPath(folder) : folder;
        const QStringList chosen{storeFolder + "/" + QFileInfo(stored).fileName()};
        QStringList lines, failed;
        qint64 bytes = 0;
        const bool ok = onCool ? connection->RestoreDownloadLocal(QString(), chosen, {storeFolder},
                                                                  {}, target("v"), cache)
                               : connection->RestoreDownload(chosen, {storeFolder}, {}, target("v"),
                                                             cache, lines, failed, bytes);
        // A skip or a stop on the only file leaves no file behind unprocessed.
        QVERIFY(ok);
        count = QFileInfo::exists(target("v") + "/p.txt") ? 1 : 0;
        QCOMPARE(snapshot(target("v")).keys(), restored ? QStringList{"p.txt"} : QStringList());
    } else {
        connection->restoreTarget = target("f");
        count = connection->RestoreFiles({onCool ? coolPath(folder) : folder}, RestoreOptions(),
                                         false);
        // A skip or a stop still leaves one failed line.
        QCOMPARE(connection->failedLines.size(), 1 - restored);
        QCOMPARE(snapshot(target("f")).keys(),
                 restored ? QStringList{local.mid(1) + "/p.txt"} : QStringList());
    }
    QCOMPARE(count, restored);
    // One question per archive: a repeated one only while the answer is "try".
    QCOMPARE(questions, answers.size());
    QCOMPARE(connection->stopFlag.load(), stopped);
    // Only a password that opened the archive joins the known ones, after those already there.
    const QStringList known
        = restored ? QStringList{"not this one", "pw-1"} : QStringList{"not this one"};
    QCOMPARE(connection->knownZipPasswords, known);
    // Both stored copies stay.
    QVERIFY(QFileInfo(coolPath(folder) + "/" + QFileInfo(stored).fileName()).isFile());
    QVERIFY(QFileInfo(m_sshd->serverPath(stored)).isFile());
}

void RestoreTest::selection_data()
{
    QTest::addColumn<bool>("latestOnly");
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<QDateTime>("to");
    QTest::addColumn<QStringList>("include");
    QTest::addColumn<QStringList>("exclude");
    QTest::addColumn<QString>("roots");
    QTest::addColumn<QStringList>("chosen");
    const QStringList none;
    const QString both = "DATET20200101120000-b.doc.zip|DATET20200202120000-b.doc.zip";
    // "b.doc" stands for whichever of its two versions of equal time is listed last.
    QTest::newRow("newest") << true << QDateTime() << QDateTime() << none << none << "root"
                            << QStringList{"DATET20200101120000-a.txt.20200105080000.delta",
                                           "b.doc", "sub/DATET20200101120000-a.txt.zip"};
    // From and to are both at(4, 10), so the two archives of that time are chosen, both ends
    // included.
    QTest::newRow("range with both ends included")
        << false << at(4, 10) << at(4, 10) << none << none << "root"
        << QStringList{"DATET20200101120000-a.txt.zip", "sub/DATET20200101120000-a.txt.zip"};
    // One second inside each of the first two times; nothing falls between them.
    QTest::newRow("range between versions")
        << false << at(4, 10).addSecs(1) << at(5, 10).addSecs(-1) << none << none << "root"
        << QStringList();
    // ".doc" is both included and excluded, and b.doc stays.
    QTest::newRow("include decides over exclude")
        << true << QDateTime() << QDateTime() << QStringList{".doc"} << QStringList{".doc"}
        << "root" << QStringList{"b.doc"};
    QTest::newRow("include is case-sensitive")
        << true << QDateTime() << QDateTime() << QStringList{".DOC"} << none << "root"
        << QStringList();
    QTest::newRow("exclude") << true << QDateTime() << QDateTime() << none << QStringList{".txt"}
                             << "root" << QStringList{"b.doc"};
    // A root that is itself a stored object selects just that object.
    QTest::newRow("a single stored object")
        << true << QDateTime() << QDateTime() << none << none << "object"
        << QStringList{"DATET20200101120000-a.txt.zip"};
    // An empty root list selects nothing and adds no folder.
    QTest::newRow("no roots") << true << QDateTime() << QDateTime() << none << none << ""
                              << QStringList();
    Q_UNUSED(both)
}

void RestoreTest::selection()
{
    QFETCH(bool, latestOnly);
    QFETCH(QDateTime, from);
    QFETCH(QDateTime, to);
    QFETCH(QStringList, include);
    QFETCH(QStringList, exclude);
    QFETCH(QString, roots);
    QFETCH(QStringList, chosen);
    const QString folder = QStringLiteral("votrecompte/s%1").arg(m_serial);
    // Object times decide "newest": the a.txt delta at day 5 beats its archive at day 4, and the
    // two b.doc archives share day 6. No row ever chooses the record, notes.txt or the lower-case
    // "datet" name.
    const QList<QPair<QString, QDateTime>> objects{
        {"DATET20200101120000-a.txt.zip", at(4, 10)},
        {"DATET20200101120000-a.txt.20200105080000.delta", at(5, 10)},
        {"sub/DATET20200101120000-a.txt.zip", at(4, 10)},
        {"DATET20200101120000-b.doc.zip", at(6, 10)},
        {"DATET20200202120000-b.doc.zip", at(6, 10)},
        {"dir.case", at(9, 10)},
        {"notes.txt", at(9, 10)},
        {"datet20200101120000-c.zip", at(9, 10)}};
    for (const auto &object : objects) {
        place(folder, object.first, "x");
        QVERIFY(setTime(m_sshd->serverPath(folder + "/" + object.first), object.second));
        QVERIFY(setTime(coolPath(folder) + "/" + object.first, object.second));
    }
    // A folder link loop in the local store, a folder link on the server.
    QVERIFY(QFile::link(coolPath(folder), coolPath(folder) + "/loop"));
    QVERIFY(QFile::link(m_sshd->serverPath(folder), m_sshd->serverPath(folder) + "/loop"));

    // The expected folder lists hold no "loop" entry: neither walk enters the links.
    auto sftp = connectedTool();
    CoolTool cool;
    // The same row is checked on SFTP and on the cool twin.
    for (const bool onSftp : {true, false}) {
        const QString root = onSftp ? folder : coolPath(folder);
        QStringList rootList;
        if (roots == QLatin1String("root"))
            rootList << root;
        else if (roots == QLatin1String("object"))
            rootList << root + "/DATET20200101120000-a.txt.zip";
        // Which of the two "b.doc" versions of equal time the listing gives last.
        QString lastB;
        // On SFTP this is the last b.doc the server lists; on cool the test takes the 2020-02-02
        // name.
        if (onSftp) {
            std::unique_ptr<RemoteDirListing> listing(sftp->ListDir(folder));
            for (const RemoteFileEntry *entry : qAsConst(listing->files))
                if (entry->name.contains("b.doc"))
                    lastB = entry->name;
        } else {
            lastB = "DATET20200202120000-b.doc.zip";
        }
        QStringList expected;
        for (const QString &name : chosen)
            expected << root + "/" + (name == QLatin1String("b.doc") ? lastB : name);
        // Pre-filled with "kept" to show that the calls append.
        QStringList selected{"kept"}, selectedRoots{"kept"}, folders{"kept"}, folderRoots{"kept"};
        if (onSftp)
            sftp->SelectVersionsRemote(rootList, rootList, selected, selectedRoots, folders,
                                       folderRoots, latestOnly, from, to, !include.isEmpty(),
                                       include, !exclude.isEmpty(), exclude);
        else
            cool.SelectVersions(rootList, rootList, selected, selectedRoots, folders, folderRoots,
                                latestOnly, from, to, !include.isEmpty(), include,
                                !exclude.isEmpty(), exclude);
        QCOMPARE(selected.takeFirst(), QStringLiteral("kept"));
        selected.sort();
        expected.sort();
        QCOMPARE(selected, expected);
        // One root per selected object.
        QCOMPARE(selectedRoots.size() - 1, expected.size());
        if (roots == QLatin1String("root")) {
            // The sub-folder twice: once where it is met, once when it is walked.
            QCOMPARE(folders, (QStringList{"kept", root, root + "/sub", root + "/sub"}));
            QCOMPARE(folderRoots, (QStringList{"kept", root, root, root}));
        } else if (roots.isEmpty()) {
            QCOMPARE(folders, QStringList{"kept"});
        }
    }
}

void RestoreTest::localDestination()
{
    CoolTool local;
    const QString backup = m_dir->filePath("backup");
    // A real archive, a stamped name with no "-name" part, a lower-case prefix, and a record.
    QVERIFY(testfiles::writeFile(backup + "/TaskA/c/docs/DATET20200101120000-a.txt.zip",
                                 testfiles::markerZip("zip")));
    QVERIFY(testfiles::writeFile(backup + "/TaskA/c/docs/DATET20200101120000", "short"));
    QVERIFY(testfiles::writeFile(backup + "/TaskA/c/docs/datet20200101120000-b.txt.zip", "low"));
    QVERIFY(testfiles::writeFile(backup + "/TaskA/c/docs/dir.case", "record"));
    QVERIFY(setTime(backup + "/TaskA/c/docs/dir.case", at(4, 10)));
    QString root = backup;
    // root is rewritten to the task's folder below it.
    local.CollectLocalFiles(root, "TaskA", QString());
    QCOMPARE(root, backup + "/TaskA");
    // Keys and paths are relative to the backup folder; only the real archive is mapped.
    QCOMPARE(local.versionPaths.values("TaskA/c/docs/a.txt"),
             QStringList{"TaskA/c/docs/DATET20200101120000-a.txt.zip"});
    QCOMPARE(local.versionStamps.values("TaskA/c/docs/a.txt"), QStringList{"20200101120000"});
    QCOMPARE(local.versionPaths.size(), 1);
    local.ClearRemoteMaps();
    root = backup;
    // With times, the three files other than the record are mapped, each under its own path.
    local.CollectLocalFilesWithTimes(root, "TaskA", QString());
    QCOMPARE(local.versionPaths.size(), 3);
    QVERIFY(!local.versionPaths.contains("TaskA/c/docs/dir.case"));
    QVERIFY(local.versionPaths.contains("TaskA/c/docs/DATET20200101120000-a.txt.zip"));

    // Copies over a target: the source's time kept, nothing left beside; a stale "X.tmp" stays.
    const QString dest = m_dir->filePath("dest");
    // A local destination; targets are given relative to destPath.
    local.destPath = dest;
    local.rootPath = "TaskA";
    local.taskName = "TaskA";
    local.workPath = m_dir->filePath("work");
    QVERIFY(testfiles::writeFile(m_dir->filePath("in/x.txt"), "new bytes"));
    QVERIFY(setTime(m_dir->filePath("in/x.txt"), at(4, 10)));
    QVERIFY(testfiles::writeFile(dest + "/taska/home/bob/x.txt", "old bytes"));
    QVERIFY(testfiles::writeFile(dest + "/taska/home/bob/x.txt.tmp", "stale"));
    QSignalSpy updates(&local, &Connection::sigUpdateUI);
    // The copy rewrites target to the full path under destPath.
    QString target = "taska/home/bob/x.txt";
    QVERIFY(local.CopyToLocalTarget(target, m_dir->filePath("in/x.txt"), true, true, QString(),
                                    false, false));
    QCOMPARE(target, dest + "/taska/home/bob/x.txt");
    QCOMPARE(testfiles::readFile(target), QByteArray("new bytes"));
    QCOMPARE(QFileInfo(target).lastModified(), at(4, 10));
    QCOMPARE(testfiles::readFile(target + ".tmp"), QByteArray("stale"));
    // Only x.txt and the stale .tmp remain.
    QCOMPARE(QDir(dest + "/taska/home/bob").entryList(QDir::Files | QDir::Hidden).size(), 2);
    // fileSize 0 counts as 1: the next copy shows 99 %.
    QCOMPARE(local.fileSize, qint64(1));
    // "new bytes" is nine bytes.
    QCOMPARE(local.transferredBytes, qint64(9));
    // One UI update for the copy.
    QCOMPARE(updates.size(), 1);

    // A copy that fails puts the old target back.
    target = "taska/home/bob/x.txt";
    // A missing source fails the copy.
    QVERIFY(!local.CopyToLocalTarget(target, m_dir->filePath("in/missing"), true, true, QString(),
                                     false, false));
    QCOMPARE(testfiles::readFile(target), QByteArray("new bytes"));
    QCOMPARE(QDir(dest + "/taska/home/bob").entryList(QDir::Files | QDir::Hidden).size(), 2);

    // A move whose target cannot be replaced keeps the source.
    const QString bob = dest + "/taska/home/bob";
    QVERIFY(QDir().mkpath(bob + "/busy/inside"));
    // The target is a non-empty folder, which the move cannot replace.
    target = "taska/home/bob/busy";
    // The sixth argument true makes this a move; the failure must leave the source file in place.
    QVERIFY(!local.CopyToLocalTarget(target, m_dir->filePath("in/x.txt"), true, true, QString(),
                                     true, false));
    QVERIFY(QFileInfo(m_dir->filePath("in/x.txt")).isFile());

    // A move that fails on the way leaves the archive it was to replace; one that
    // succeeds replaces it. Neither leaves anything beside it.
    const QStringList besides{"DATET20200101120000-x.txt.zip", "x.txt", "x.txt.tmp"};
    QVERIFY(testfiles::writeFile(bob + "/DATET20200101120000-x.txt.zip", "old archive"));
    target = "taska/home/bob/DATET20200101120000-x.txt.zip";
    // A source that does not exist fails the move.
    QVERIFY(!local.CopyToLocalTarget(target, m_dir->filePath("in/vanished.zip"), true, true,
                                     QString(), true, false));
    QCOMPARE(testfiles::readFile(target), QByteArray("old archive"));
    QCOMPARE(QDir(bob).entryList(QDir::Files | QDir::Hidden, QDir::Name), besides);
    target = "taska/home/bob/DATET20200101120000-x.txt.zip";
    QVERIFY(local.CopyToLocalTarget(target, m_dir->filePath("in/x.txt"), true, true, QString(),
                                    true, false));
    QVERIFY(!QFileInfo::exists(m_dir->filePath("in/x.txt")));
    QCOMPARE(testfiles::readFile(target), QByteArray("new bytes"));
    QCOMPARE(QDir(bob).entryList(QDir::Files | QDir::Hidden, QDir::Name), besides);
    // No record outlives its staging file, whether the copy or move landed or failed.
    StagingJournal journal(local.workPath);
    QCOMPARE(journal.Recorded(), QStringList());

    // A copy that lands at a name a killed run's record holds: the name is a stored
    // file's now, and the next run must never take it for a leftover.
    const QString leftover = journal.Create(bob + "/y.txt", StagingPurpose::Copy);
    QVERIFY(!leftover.isEmpty());
    QVERIFY(testfiles::writeFile(m_dir->filePath("in/.y.txt"), "a user's file"));
    // Relative to dest, as the tool takes its targets.
    target = QDir(dest).relativeFilePath(leftover);
    QVERIFY(local.CopyToLocalTarget(target, m_dir->filePath("in/.y.txt"), true, true, QString(),
                                    false, false));
    QCOMPARE(testfiles::readFile(leftover), QByteArray("a user's file"));
    // The record is gone once the file lands there.
    QCOMPARE(journal.Recorded(), QStringList());
}

void RestoreTest::localDestinationFolderRecords_data()
{
    QTest::addColumn<QString>("localPath");
    // The record of each folder of votrecompte/docs[l]/home/carol/docs, "" for none.
    QTest::addColumn<QStringList>("records");

    // rootPath's case is kept in the records, "Docs[L]", although the target folder is "docs[l]".
    const QString root = "/votrecompte/Docs[L]";
    // Levels whose target folder matches the local path regardless of case get "<store
    // folder>;<local folder as given>", while votrecompte and docs[l] get none.
    QTest::newRow("lower-case local folder")
        << "/home/carol/docs/y.txt"
        << QStringList{"", "", root + "/home;/home", root + "/home/carol;/home/carol",
                       root + "/home/carol/docs;/home/carol/docs"};
    QTest::newRow("upper-case local folder")
        << "/home/Carol/Docs/y.txt"
        << QStringList{"", "", root + "/home;/home", root + "/home/carol;/home/Carol",
                       root + "/home/carol/docs;/home/Carol/Docs"};
    // /srv/carol/docs matches no level, so no record is written anywhere.
    QTest::newRow("local folder of another place")
        << "/srv/carol/docs/y.txt" << QStringList{"", "", "", "", ""};
}

void RestoreTest::localDestinationFolderRecords()
{
    QFETCH(QString, localPath);
    QFETCH(QStringList, records);
    CoolTool local;
    const QString dest = m_dir->filePath("dest");
    local.destPath = dest;
    local.rootPath = "votrecompte/Docs[L]";
    local.taskName = "Docs[L]";
    local.workPath = m_dir->filePath("work");
    QVERIFY(testfiles::writeFile(m_dir->filePath("in.txt"), "x"));
    QString target = "votrecompte/docs[l]/home/carol/docs/y.txt";
    // localPath is the fifth argument.
    QVERIFY(local.CopyToLocalTarget(target, m_dir->filePath("in.txt"), true, true, localPath, false,
                                    false));
    QCOMPARE(testfiles::readFile(target), QByteArray("x"));
    QString folder = dest;
    for (const QString &element : QStringList{"votrecompte", "docs[l]", "home", "carol", "docs"}) {
        folder += "/" + element;
        // The first line of each level's record, or "" when there is none.
        QCOMPARE(Util::ReadLine(folder + "/dir.case", 1), records.takeFirst());
    }
    // No staging file is left in the work folder.
    QVERIFY(QDir(local.workPath).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

void RestoreTest::caseRecordsOfTwoThreads()
{
    const QString dest = m_dir->filePath("dest");
    // Each thread uses a CoolTool of its own, but both share dest and the work folder.
    const auto copyMany = [&](const QString &user) {
        CoolTool local;
        local.destPath = dest;
        local.rootPath = "TaskA";
        local.taskName = "TaskA";
        local.workPath = m_dir->filePath("work");
        for (int i = 0; i < 40; ++i) {
            QString target = QStringLiteral("taska/%1/f%2/x.txt").arg(user).arg(i);
            // Every copy writes records for taska/<user>/f<i>, a folder no other copy touches.
            local.CopyToLocalTarget(target, m_dir->filePath("in.txt"), true, true,
                                    QStringLiteral("/%1/f%2/x.txt").arg(user).arg(i), false, false);
        }
    };
    QVERIFY(testfiles::writeFile(m_dir->filePath("in.txt"), "x"));
    std::thread first(copyMany, QStringLiteral("ann"));
    std::thread second(copyMany, QStringLiteral("ben"));
    first.join();
    second.join();
    // Every record holds its own line, whichever thread wrote beside it.
    for (const QString &user : {QStringLiteral("ann"), QStringLiteral("ben")})
        for (int i = 0; i < 40; ++i)
            QCOMPARE(
                Util::ReadLine(dest + QStringLiteral("/taska/%1/f%2/dir.case").arg(user).arg(i), 1),
                QStringLiteral("/TaskA/%1/f%2;/%1/f%2").arg(user).arg(i));
}

void RestoreTest::countRemoteObjects()
{
    const QString task = QStringLiteral("votrecompte/c%1").arg(m_serial);
    // Three folders whose names differ only in "_", "x" and "%", each with one archive.
    for (const QString &folder : QStringList{"a_b", "axb", "a%b"})
        place(task + "/" + folder, "DATET20200101120000-f.zip", "x");
    place(task, "DATET20200101120000-g.zip", "x");
    // The index database starts empty.
    QVERIFY(QDir().mkpath(DATA_DIR));
    QFile::remove(INDEX_DB_PATH);
    IndexTool *index = new IndexTool(INDEX_DB_PATH);
    const QString module = QStringLiteral("count%1").arg(m_serial);
    // Index rows under module: two in a_b, and one each in axb, a%b and a%bc.
    for (const QString &folder : QStringList{"a_b", "a_b", "axb", "a%b", "a%bc"})
        QVERIFY(index->InsertEntry("index", module, "f", task + "/" + folder + "/f" + folder, "1",
                                   "1", false));
    // The index tool is released before counting.
    DeleteIndexTool(index);
    // The database connections open now; the count must leave the same set.
    const QStringList names = QSqlDatabase::connectionNames();

    auto sftp = connectedTool();
    sftp->taskModule = module;
    // A folder with a leading "/", a folder, a stored file, and a path that does not exist.
    const QStringList selection{"/" + task + "/a_b", task + "/a%b",
                                task + "/DATET20200101120000-g.zip", task + "/missing"};
    // With indexEnabled left false, the count is 0.
    QCOMPARE(sftp->CountRemoteObjects(selection, RestoreOptions()), 0);
    sftp->indexEnabled = true;
    // "_" and "%" are plain characters: a_b holds 2 rows, a%b 1 (a%bc is another folder), the
    // file counts 1.
    QCOMPARE(sftp->CountRemoteObjects(selection, RestoreOptions()), 4);
    QCOMPARE(QSqlDatabase::connectionNames(), names);
}

void RestoreRoundTripTest::cutDownload_data()
{
    QTest::addColumn<bool>("refuse");
    QTest::newRow("resumed") << false;
    QTest::newRow("refused") << true;
}

void RestoreRoundTripTest::cutDownload()
{
    QFETCH(bool, refuse);
    const QString task = QStringLiteral("votrecompte/q%1").arg(m_serial);
    const QString big = m_dir->filePath(QStringLiteral("src/q%1/big.bin").arg(m_serial));
    QVERIFY(testfiles::writeFile(big, bytes(11, m_bigSize)));
    QVERIFY(setTime(big, at(4, 10)));
    QString stored;
    {
        auto writerTool = connectedTool();
        StoreWriter writer(*writerTool, task, QFileInfo(big).path());
        // One archive of the 120 MiB file.
        stored = writer.storeArchive(big, QString(), 0);
        QVERIFY(!stored.isEmpty());
        QVERIFY(writer.writeRecords());
    }
    // The snapshot value the restored file must match.
    const QString expected = snapshot(QFileInfo(big).path()).value("big.bin");
    CuttingRelay relay(m_sshd->port());
    QVERIFY(relay.start());
    // Connected through the relay, which counts bytes per link.
    auto sftp = connectedTool(relay.port());
    QVERIFY(sftp->IsConnected());
    // The data flows towards the client: cut among the read requests, a part of the way in.
    relay.cutAfter(relay.connections().first().clientToServer + 60000);
    if (refuse)
        relay.refuseNext(1000);

    QHash<QString, QString> cache;
    QStringList restored, failed;
    qint64 restoredBytes = 0;
    const bool ok = sftp->RestoreDownload({stored}, {task}, {}, target("cut"), cache, restored,
                                          failed, restoredBytes);
    QCOMPARE(ok, !refuse);
    if (refuse) {
        // Nothing, not even a partial file, is left in the target.
        QVERIFY(rows("download").contains("disconnect|"));
        QCOMPARE(snapshot(target("cut")).keys(), QStringList());
        QCOMPARE(
            QDir(target("cut")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
        return;
    }
    QCOMPARE(snapshot(target("cut")), (QMap<QString, QString>{{"big.bin", expected}}));
    // One reconnection made a second link.
    QCOMPARE(relay.connectionCount(), 2);
    QVERIFY(relay.connections().at(0).cut);
    // The second link carries only what the first did not.
    const qint64 archiveSize = QFileInfo(m_sshd->serverPath(stored)).size();
    // The first link carried more than a tenth of the archive and the second less than nine
    // tenths, so the download went on from where it was cut.
    QVERIFY(relay.connections().at(0).serverToClient > archiveSize / 10);
    QVERIFY(relay.connections().at(1).serverToClient < archiveSize * 9 / 10);
    QCOMPARE(rows("connect").filter("disconnected and try again").size(), 1);
}

void RestoreTest::deltaFailures_data()
{
    // chosenVersions restores through RestoreDownload into target v, otherwise through
    // RestoreFiles into the recorded folder. baseMissing leaves out the archive the delta needs.
    QTest::addColumn<bool>("chosenVersions");
    QTest::addColumn<bool>("baseMissing");
    QTest::newRow("files, full archive missing") << false << true;
    QTest::newRow("files, corrupt delta") << false << false;
    QTest::newRow("versions, full archive missing") << true << true;
    QTest::newRow("versions, corrupt delta") << true << false;
}

void RestoreTest::deltaFailures()
{
    QFETCH(bool, chosenVersions);
    QFETCH(bool, baseMissing);
    const QString local = m_dir->filePath("src/docs");
    const QString folder = QStringLiteral("votrecompte/d%1/docs").arg(m_serial);
    // An older archive, not the one the delta needs.
    place(folder, "DATET20240301100000-report.doc.zip", rawZip({{"report.doc", "v0"}}));
    if (!baseMissing)
        place(folder, "DATET20240304100000-report.doc.zip", rawZip({{"report.doc", "v1"}}));
    const QString delta = "DATET20240305100000-report.doc.20240304100000.delta";
    // Its zip holds bytes that are not a delta, so the rebuild fails even with its base.
    place(folder, delta, rawZip({{"report.doc.20240304100000.delta", "not a delta"}}));
    record(folder, local);
    // User files named like the delta's entry and like the base archive, which the failed restore
    // must neither use nor remove.
    const QMap<QString, QByteArray> users{{"finalreport.doc", "user"},
                                          {"report.doc.20240304100000.delta", "user"},
                                          {"DATET20240304100000-report.doc.zip", "user"}};
    const QString into = chosenVersions ? target("v") : local;
    for (auto it = users.cbegin(); it != users.cend(); ++it)
        QVERIFY(testfiles::writeFile(into + "/" + it.key(), it.value()));
    // Everything below m_dir except the log.
    const QMap<QString, QString> before = snapshot(m_dir->path(), {"log.dat"});

    auto sftp = connectedTool();
    if (chosenVersions) {
        QHash<QString, QString> cache;
        QStringList restored, failed;
        qint64 bytes = 0;
        QVERIFY(!sftp->RestoreDownload({folder + "/" + delta}, {folder}, {}, target("v"), cache,
                                       restored, failed, bytes));
        QCOMPARE(restored, QStringList());
        QCOMPARE(failed.size(), 1);
        // The success row with 0 comes before the failure row.
        QCOMPARE(rows("download"),
                 (QStringList{"download success 0 files|", "download fail 1 files|"}));
    } else {
        QCOMPARE(sftp->RestoreFiles({folder}, RestoreOptions(), false), 0);
        QCOMPARE(sftp->failedLines.size(), 1);
        // The failed line ends with the local file and the archive name the delta stands for.
        QVERIFY(sftp->failedLines.first().endsWith(local + "/report.doc, " + folder
                                                   + "/DATET20240305100000-report.doc.zip"));
    }
    QCOMPARE(snapshot(m_dir->path(), {"log.dat"}), before);
    QStringList names
        = QDir(into).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    // Only the user's files remain.
    QCOMPARE(names, QStringList(users.keys()));
}

PARVOX_TEST_CLASS(RestoreTest)
PARVOX_TEST_CLASS(RestoreRoundTripTest)
#include "tst_restore.moc"
