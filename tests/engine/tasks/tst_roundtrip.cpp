// Backups brought back through the engine's threads, as a user would see them:
// two runs of a task, one stored file and one stored folder removed by delete
// threads, the source tree removed, then the whole store restored by a restore
// thread into an empty folder, each thread reporting to an offscreen progress
// dialog. Over the loopback sshd (task "Docs") and into a destination folder
// (local task "rt[L]", back-end "cool"); hostile stores are refused the same way.
#include "engine/cloud/cloudrecords.h"
#include "engine/common/configxml.h"
#include "engine/common/lastlogrecord.h"
#include "engine/common/systemglobal.h"
#include "engine/common/taskbilan.h"
#include "engine/common/util.h"
#include "engine/tools/filetool.h"
#include "engine/tools/logtool.h"
#include "engine/views/restoredialog.h"

#include "tests/engine/cloud/sftpsession.h"

#include "configguard.h"
#include "engineloader.h"
#include "rawzip.h"
#include "smallfilesystem.h"
#include "sshdfixture.h"
#include "testrunner.h"
#include "testtask.h"
#include "threadrun.h"
#include "treesnapshot.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QWriteLocker>

using namespace sftpsession;
using testfiles::randomBytes;
using testfiles::rawZip;
using testfiles::snapshot;

namespace {

const QString PIN_CODE = QStringLiteral("pin-4711");
const qint64 BIG_FILE_THRESHOLD = 1024 * 1024;
const int THREAD_TIMEOUT_MS = 180000;

/** Files relative to the source root -> bytes. */
using Tree = QMap<QString, QByteArray>;

/** What one back-end's round trip did, for the closing summary. */
struct Figures
{
    QString skipped;
    int backedUpFiles = 0;
    qint64 backedUpBytes = 0;
    int removedFiles = 0;
    int restoredFiles = 0;
    qint64 restoredBytes = 0;
    int hostileRefused = 0;
    bool identical = false;
};

qint64 bytesOf(const Tree &tree)
{
    qint64 total = 0;
    for (const QByteArray &bytes : tree)
        total += bytes.size();
    return total;
}

/** Writes the files with the given modification time. */
bool writeTree(const QString &root, const Tree &tree, const QDateTime &time)
{
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        const QString path = root + "/" + it.key();
        if (!QDir().mkpath(QFileInfo(path).path()) || !writeFile(path, it.value())
            || !FileTool::SetFileTime(path, time))
            return false;
    }
    return true;
}

/** Every folder below root, relative to it. */
QStringList foldersBelow(const QString &root)
{
    QStringList folders;
    QDirIterator it(root, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        folders << it.next().mid(root.size() + 1);
    folders.sort();
    return folders;
}

/** The relative folders that hold the files, with all their parents. */
QStringList foldersHolding(const QStringList &files)
{
    QSet<QString> folders;
    for (const QString &file : files)
        for (QString folder = QFileInfo(file).path(); folder != ".";
             folder = QFileInfo(folder).path())
            folders.insert(folder);
    QStringList sorted(folders.cbegin(), folders.cend());
    sorted.sort();
    return sorted;
}

/** The first entry of one list missing from the other, named for a failure message. */
QString firstDifference(const QStringList &actual, const QStringList &expected)
{
    for (const QString &entry : actual)
        if (!expected.contains(entry))
            return "unexpected " + entry;
    for (const QString &entry : expected)
        if (!actual.contains(entry))
            return "missing " + entry;
    return QString();
}

QStringList rowTexts(const QString &database, const QString &select)
{
    QStringList rows;
    for (const QVariantMap &row : sqlitecli::rows(database, select)) {
        QStringList cells;
        for (const QVariant &cell : row)
            cells << cell.toString();
        rows << cells.join('|');
    }
    return rows;
}

/** Whether the file ends as a zip archive does: with its end-of-directory record. */
bool endsAsZip(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 22 || !file.seek(file.size() - 22))
        return false;
    return file.read(4) == QByteArray("PK\x05\x06", 4);
}

} // namespace

class BackupRoundTripTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void cleanupTestCase();
    void roundTrip_data();
    void roundTrip();
    void namesLinuxAllows_data();
    void namesLinuxAllows();
    void hostileStore_data();
    void hostileStore();
    void runCutShort_data();
    void runCutShort();
    void fullDestination();

private:
    /** Why the back-end cannot run here (recorded for the summary); empty when it can. */
    QString unavailable(const QString &backEnd);
    /** Writes and loads a configuration with the back-end's task saving the source. */
    void configure(const QString &backEnd);
    QString source() const { return m_dir->filePath("Src"); }
    QString target() const { return m_dir->filePath("restored"); }
    QString task() const { return m_local ? QStringLiteral("rt[L]") : QStringLiteral("Docs"); }
    /** The task folder as the threads name it. */
    QString taskFolder() const { return enginerun::TaskStoreFolder(task()); }
    /** The stored folder of a local folder. */
    QString storedFolder(const QString &localFolder) const
    {
        return taskFolder() + "/" + localFolder.mid(1).toLower();
    }
    /** Where a stored path lies on this machine. */
    QString onDisk(const QString &stored) const
    {
        return m_local ? stored : m_sshd->serverPath(stored);
    }
    /** The whole store on this machine. */
    QString storeRoot() const
    {
        return m_local ? destination() : m_sshd->serverPath("votrecompte");
    }
    /** The local task's destination folder; its upper-case letters stay as they are. */
    QString destination() const { return m_dir->filePath("Destination"); }
    /** A task thread with the big-file threshold lowered, run to its end. */
    bool runTask();
    /** The dialog of one thread's work, grabbed as it is now into the build folder. */
    void savePng(RestoreDialog &dialog, const QString &name);
    /** The index rows naming a stored path that contains part. */
    QStringList indexRowsNaming(const QString &part) const;
    /** The delete threads' part: one file's stored versions, then a stored folder. */
    void deleteThroughThreads(Figures &figures);
    /** The source removed, the whole store restored into the empty target, no file failed. */
    void restoreWhole();
    /** Checks the restored tree against expected, by bytes and times. */
    void checkRestored(const Tree &expected, const QMap<QString, QDateTime> &times);

    std::unique_ptr<SshdFixture> m_sshd;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ConfigGuard> m_config;
    bool m_local = false;
    QMap<QString, Figures> m_figures;
};

void BackupRoundTripTest::init()
{
    enginerun::EmptyDataFolder();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_config = std::make_unique<ConfigGuard>();
    LOG_WRITES_ENABLED = true;
}

void BackupRoundTripTest::cleanup()
{
    enginerun::UnloadEngineAndTasks(task());
    if (m_sshd)
        QDir(m_sshd->serverPath("votrecompte/docs")).removeRecursively();
    m_config.reset();
    m_dir.reset();
}

void BackupRoundTripTest::cleanupTestCase()
{
    for (auto it = m_figures.cbegin(); it != m_figures.cend(); ++it) {
        const Figures &f = it.value();
        if (!f.skipped.isEmpty()) {
            qInfo("round trip over %s: skipped (%s)", qPrintable(it.key()), qPrintable(f.skipped));
            continue;
        }
        qInfo("round trip over %s: backed up %d files (%lld bytes), removed %d stored files, "
              "restored %d files (%lld bytes), %d hostile entries refused, %s",
              qPrintable(it.key()), f.backedUpFiles, f.backedUpBytes, f.removedFiles,
              f.restoredFiles, f.restoredBytes, f.hostileRefused,
              f.identical ? "identical" : "NOT identical");
    }
    m_sshd.reset();
}

QString BackupRoundTripTest::unavailable(const QString &backEnd)
{
    if (backEnd != QLatin1String("sftp"))
        return QString();
    const QString reason = SshdFixture::unavailableReason();
    if (!reason.isEmpty())
        m_figures[backEnd].skipped = reason;
    return reason;
}

void BackupRoundTripTest::configure(const QString &backEnd)
{
    m_local = backEnd == QLatin1String("cool");
    enginerun::RemoteTaskSetup setup;
    setup.taskName = task();
    setup.sources = QStringList{source()};
    setup.pinCode = PIN_CODE;
    setup.workFolder = m_dir->filePath("work");
    setup.signatureFolder = m_dir->filePath("signs");
    setup.index = true;
    setup.versionsKept = 1;
    setup.syncDays = -1;
    setup.blockMode = true;
    if (m_local) {
        // The closing log upload finds nobody at that port.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        setup.port = closed.serverPort();
        setup.user = "ann";
        setup.password = "secret";
        QVERIFY(QDir().mkpath(destination()));
        setup.localDestination = destination();
    } else {
        if (!m_sshd) {
            m_sshd = std::make_unique<SshdFixture>();
            QVERIFY2(m_sshd->start(), qPrintable(m_sshd->errorString()));
        }
        QVERIFY(makeServerFolder(*m_sshd, "votrecompte"));
        setup.port = m_sshd->port();
        setup.user = m_sshd->user();
        setup.password = m_sshd->password();
        setup.knownHosts = m_sshd->knownHostsFile();
    }
    QVERIFY(enginerun::WriteConfiguration(setup));
    QString error;
    QVERIFY2(enginerun::LoadEngine(Util::ConfigFilePath(), &error), qPrintable(error));
    QVERIFY(GetConfig()->FindTask(task()));
}

bool BackupRoundTripTest::runTask()
{
    QPointer<TestTaskThread> run = new TestTaskThread(task(), 0);
    run->m_bigFileThreshold = BIG_FILE_THRESHOLD;
    run->RunTask();
    QDeadlineTimer deadline(THREAD_TIMEOUT_MS);
    while (run && !deadline.hasExpired())
        QTest::qWait(20);
    LastLogRecord summary;
    return run.isNull() && GetConfig()->CopyLastLog(task(), summary)
        && summary.Result == QLatin1String("1");
}

void BackupRoundTripTest::savePng(RestoreDialog &dialog, const QString &name)
{
    const QString path = QStringLiteral(PARVOX_TEST_OUTPUT_DIR "/roundtrip-%1-%2.png")
                             .arg(m_local ? "cool" : "sftp", name);
    QVERIFY2(dialog.grab().save(path, "PNG"), qPrintable(path));
    qInfo("dialog: %s", qPrintable(path));
}

QStringList BackupRoundTripTest::indexRowsNaming(const QString &part) const
{
    return rowTexts(INDEX_DB_PATH,
                    "select remotefull from actif where remotefull like '%" + part + "%'");
}

void BackupRoundTripTest::roundTrip_data()
{
    QTest::addColumn<QString>("backEnd");
    QTest::newRow("sftp") << "sftp";
    QTest::newRow("cool") << "cool";
}

void BackupRoundTripTest::roundTrip()
{
    QFETCH(QString, backEnd);
    if (const QString reason = unavailable(backEnd); !reason.isEmpty())
        QSKIP(qPrintable(reason));
    m_figures[backEnd].identical = false;
    configure(backEnd);
    if (QTest::currentTestFailed())
        return;
    Figures figures;

    // Run 1: two folder levels, an upper-case folder, an empty file, a blank and
    // accents, a big file; a file and a folder that the delete threads remove later.
    const QDateTime first(QDate(2024, 5, 14), QTime(10, 0));
    Tree tree{{"a.txt", "first version\n"},
              {"empty.txt", QByteArray()},
              {"Upper/B.txt", "b\n"},
              {"Upper/Inner/deep.txt", QByteArray("deep\n").repeated(300)},
              {QString::fromUtf8("Données/mon été.txt"), "souvenirs\n"},
              {"Big.bin", randomBytes(3 * 1024 * 1024, 4711)},
              {"gone.txt", "deleted before run 2\n"},
              {"Upper/gone too.txt", "also deleted before run 2\n"},
              {"victim.txt", "its stored versions are deleted\n"},
              {"Purge/x.txt", "in the stored folder that is deleted\n"},
              {"Purge/Sub/y.txt", "below it\n"}};
    QVERIFY(writeTree(source(), tree, first));
    QMap<QString, QDateTime> times;
    for (const QString &file : tree.keys())
        times[file] = first;
    QVERIFY2(runTask(), "run 1");
    figures.backedUpFiles = tree.size();
    figures.backedUpBytes = bytesOf(tree);

    // Run 2: two files changed (the big one mid-file), two deleted, one added in a new folder.
    const QDateTime second = first.addDays(1);
    Tree changes{{"a.txt", "second version, longer\n"}, {"New/added.txt", "added in run 2\n"}};
    QByteArray big = tree.value("Big.bin");
    big.replace(big.size() / 2, 16, QByteArray(16, 'x'));
    changes.insert("Big.bin", big);
    QVERIFY(writeTree(source(), changes, second));
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        tree[it.key()] = it.value();
        times[it.key()] = second;
    }
    // The task keeps deleted files' copies for ever: they come back as run 1 stored them.
    for (const QString &gone : {QStringLiteral("gone.txt"), QStringLiteral("Upper/gone too.txt")})
        QVERIFY(QFile::remove(source() + "/" + gone));
    QVERIFY2(runTask(), "run 2");
    figures.backedUpFiles += changes.size();
    figures.backedUpBytes += bytesOf(changes);
    if (!m_local) {
        const QStringList stored
            = QDir(onDisk(storedFolder(source()))).entryList({"*-Big.bin.*.delta"}, QDir::Files);
        QCOMPARE(stored.size(), 1);
    }

    deleteThroughThreads(figures);
    if (QTest::currentTestFailed())
        return;
    for (const QString &removed : {QStringLiteral("victim.txt"), QStringLiteral("Purge/x.txt"),
                                   QStringLiteral("Purge/Sub/y.txt")})
        tree.remove(removed);

    // The restore: the source gone, the whole task folder into an empty folder.
    QVERIFY(QDir(source()).removeRecursively());
    QVERIFY(QDir().mkpath(target()));
    const QMap<QString, QString> storeBefore = snapshot(storeRoot());
    const QMap<QString, QString> outsideBefore = snapshot(m_dir->path(), {"restored/"});
    RestoreDialog dialog;
    dialog.SetTaskInfo(task(), "Restauration", taskFolder());
    const enginerun::RestoreOutcome outcome = enginerun::RestoreThroughThread(
        task(), {taskFolder()}, target(), &dialog, THREAD_TIMEOUT_MS);
    QCoreApplication::processEvents();
    savePng(dialog, "restore");
    QVERIFY(outcome.ended);
    QVERIFY2(outcome.failedLines.isEmpty(), qPrintable(outcome.failedLines.join('\n')));
    QVERIFY(outcome.finishedSignal);

    const Tree &expected = tree;
    checkRestored(expected, times);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(outcome.restoredCount, qint64(expected.size()));
    QCOMPARE(snapshot(storeRoot()), storeBefore);
    QCOMPARE(snapshot(m_dir->path(), {"restored/"}), outsideBefore);

    // The dialog ends at 100 with the framed summary.
    QCOMPARE(dialog.m_progressBar->value(), 100);
    const QString framed = QStringLiteral("----------------   %1 files success   ----------------")
                               .arg(expected.size());
    QVERIFY2(dialog.m_logView->toPlainText().contains(framed),
             qPrintable(dialog.m_logView->toPlainText().right(400)));

    // One start row; the restore's later rows carry its id.
    const QString module = task().toLower();
    const QStringList starts = rowTexts(LOG_DB_PATH,
                                        "select id || '|' || desc || '|' || ref as row from actif "
                                        "where catalog = 'task' and action = 'restore'");
    QCOMPARE(starts.size(), 1);
    const QString startId = starts.first().section('|', 0, 0);
    QCOMPARE(starts.first().section('|', 1), QStringLiteral("start restore|-3"));
    QCOMPARE(rowTexts(LOG_DB_PATH,
                      "select distinct ref from actif where module = '" + module + "' and id > "
                          + startId),
             QStringList{startId});

    figures.restoredFiles = int(outcome.restoredCount);
    figures.restoredBytes = outcome.restoredSize;
    figures.identical = true;
    figures.hostileRefused = m_figures.value(backEnd).hostileRefused;
    m_figures[backEnd] = figures;
}

void BackupRoundTripTest::namesLinuxAllows_data()
{
    roundTrip_data();
}

void BackupRoundTripTest::namesLinuxAllows()
{
    QFETCH(QString, backEnd);
    if (const QString reason = unavailable(backEnd); !reason.isEmpty())
        QSKIP(qPrintable(reason));
    configure(backEnd);
    if (QTest::currentTestFailed())
        return;

    // A backslash is one more character of a Linux name, even where it would
    // climb out of its folder if it were a separator; so is a colon, even where it
    // would name a drive.
    const QDateTime time(QDate(2024, 5, 14), QTime(10, 0));
    const Tree tree{{"a\\b.txt", "a backslash\n"},
                    {"dir\\x/in.txt", "in a folder named dir\\x\n"},
                    {"..\\..\\evil.txt", "stays in its folder\n"},
                    {"\\lead.txt", "begins with a backslash\n"},
                    {"dir\\x/..\\", "ends with one\n"},
                    {"c:x.txt", "a colon\n"},
                    {"C:/in a drive-like folder.txt", "below C:\n"},
                    {"plain.txt", "an ordinary neighbour\n"}};
    QVERIFY(writeTree(source(), tree, time));
    QVERIFY2(runTask(), "backup");

    QVERIFY(QDir(source()).removeRecursively());
    QVERIFY(QDir().mkpath(target()));
    const QMap<QString, QString> outsideBefore = snapshot(m_dir->path(), {"restored/"});
    const enginerun::RestoreOutcome outcome = enginerun::RestoreThroughThread(
        task(), {taskFolder()}, target(), nullptr, THREAD_TIMEOUT_MS);
    QVERIFY(outcome.ended);
    QVERIFY2(outcome.failedLines.isEmpty(), qPrintable(outcome.failedLines.join('\n')));
    QMap<QString, QDateTime> times;
    for (const QString &file : tree.keys())
        times[file] = time;
    checkRestored(tree, times);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(outcome.restoredCount, qint64(tree.size()));
    QCOMPARE(snapshot(m_dir->path(), {"restored/"}), outsideBefore);
}

void BackupRoundTripTest::deleteThroughThreads(Figures &figures)
{
    // A local store's delete thread builds the back-end of the configuration's protocol.
    if (m_local)
        GetConfig()->protocol = GetConfig()->FindTask(task())->cloud;
    const QString folder = storedFolder(source());
    QStringList versions;
    for (const QString &name :
         QDir(onDisk(folder)).entryList({"DATET*-victim.txt.zip"}, QDir::Files))
        versions << folder + "/" + name;
    QCOMPARE(versions.size(), 1);
    // A local task's runs write no index rows; a remote one's go with the files.
    if (!m_local)
        QVERIFY(!indexRowsNaming("victim.txt").isEmpty());

    // List mode: the file's stored versions, each with its flag.
    RestoreDialog listDialog;
    listDialog.SetTaskInfo(task(), "Suppression", "");
    const enginerun::DeleteOutcome listed
        = enginerun::DeleteFilesThroughThread(task(), versions, &listDialog, THREAD_TIMEOUT_MS);
    QCoreApplication::processEvents();
    savePng(listDialog, "delete-files");
    QVERIFY(listed.ended);
    QVERIFY(listed.result);
    QCOMPARE(listed.results, QList<bool>{true});
    QVERIFY(listed.finishedSignal);
    QVERIFY(!QFileInfo::exists(onDisk(versions.first())));
    QVERIFY2(listDialog.m_logView->toPlainText().contains("victim.txt"),
             qPrintable(listDialog.m_logView->toPlainText()));
    QCOMPARE(indexRowsNaming("victim.txt"), QStringList());

    // Folder mode: a stored sub-folder with everything below it.
    const QString purge = storedFolder(source() + "/Purge");
    QVERIFY(QFileInfo(onDisk(purge)).isDir());
    const int purgeFiles = snapshot(onDisk(purge)).size();
    if (!m_local)
        QVERIFY(!indexRowsNaming("/purge/").isEmpty());
    RestoreDialog folderDialog;
    folderDialog.SetTaskInfo(task(), "Suppression", "");
    const enginerun::DeleteOutcome folderOutcome
        = enginerun::DeleteFolderThroughThread(task(), purge, &folderDialog, THREAD_TIMEOUT_MS);
    QCoreApplication::processEvents();
    savePng(folderDialog, "delete-folder");
    QVERIFY(folderOutcome.ended);
    QVERIFY(folderOutcome.result);
    QVERIFY(folderOutcome.finishedSignal);
    QVERIFY(!QFileInfo::exists(onDisk(purge)));
    QVERIFY(folderDialog.m_progressBar->value() > 0);
    QCOMPARE(indexRowsNaming("/purge/"), QStringList());
    figures.removedFiles = versions.size() + purgeFiles;
}

void BackupRoundTripTest::restoreWhole()
{
    QVERIFY(QDir(source()).removeRecursively());
    QVERIFY(QDir().mkpath(target()));
    const enginerun::RestoreOutcome outcome = enginerun::RestoreThroughThread(
        task(), {taskFolder()}, target(), nullptr, THREAD_TIMEOUT_MS);
    QVERIFY(outcome.ended);
    QVERIFY2(outcome.failedLines.isEmpty(), qPrintable(outcome.failedLines.join('\n')));
}

void BackupRoundTripTest::checkRestored(const Tree &expected, const QMap<QString, QDateTime> &times)
{
    // Everything comes back below the target at the source's path.
    const QString root = target() + source();
    QStringList files;
    for (const QString &file : expected.keys())
        files << source().mid(1) + "/" + file;
    const QStringList written = snapshot(target()).keys();
    const QString fileDifference = firstDifference(written, files);
    QVERIFY2(fileDifference.isEmpty(), qPrintable(fileDifference));
    const QStringList folders = foldersBelow(target());
    const QString folderDifference = firstDifference(folders, foldersHolding(files));
    QVERIFY2(folderDifference.isEmpty(), qPrintable(folderDifference));
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QString path = root + "/" + it.key();
        QVERIFY2(readFile(path) == it.value(), qPrintable("differs: " + it.key()));
        const qint64 drift = qAbs(QFileInfo(path).lastModified().secsTo(times.value(it.key())));
        QVERIFY2(drift <= 2,
                 qPrintable(it.key() + QStringLiteral(": time off by %1 s").arg(drift)));
    }
}

void BackupRoundTripTest::hostileStore_data()
{
    QTest::addColumn<QString>("backEnd");
    QTest::addColumn<QString>("localFolder");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("linkOut");
    for (const QString &backEnd : {QStringLiteral("sftp"), QStringLiteral("cool")}) {
        const auto row = [&backEnd](const char *tag) -> QTestData & {
            return QTest::newRow(qPrintable(backEnd + " " + tag)) << backEnd;
        };
        row("record with ..") << "/home/x/docs;../../docs" << QStringList{"f.txt"} << false;
        row("entry ../x") << "@" << QStringList{"../x"} << false;
        row("link in the target leading out") << "@" << QStringList{"f.txt"} << true;
    }
}

void BackupRoundTripTest::hostileStore()
{
    QFETCH(QString, backEnd);
    QFETCH(QString, localFolder);
    QFETCH(QStringList, entries);
    QFETCH(bool, linkOut);
    if (const QString reason = unavailable(backEnd); !reason.isEmpty())
        QSKIP(qPrintable(reason));
    configure(backEnd);
    if (QTest::currentTestFailed())
        return;

    // A stored folder written by hand: its record and one archive.
    const QString real = m_dir->filePath("src/docs");
    localFolder.replace("@", real);
    const QString folder = taskFolder() + "/docs";
    QList<QPair<QByteArray, QByteArray>> zipEntries;
    for (const QString &entry : entries)
        zipEntries << qMakePair(entry.toUtf8(), QByteArray("from the store"));
    const QByteArray record
        = "/votrecompte/" + task().toLower().toUtf8() + "/docs;" + localFolder.toUtf8();
    const QString archive = "DATET20240304100000-f.txt.zip";
    if (m_local) {
        QVERIFY(writeFile(folder + "/" + archive, rawZip(zipEntries)));
        QVERIFY(writeFile(folder + "/dir.case", record));
    } else {
        QVERIFY(writeServerFile(*m_sshd, folder + "/" + archive, rawZip(zipEntries)));
        QVERIFY(writeServerFile(*m_sshd, folder + "/dir.case", record));
    }
    const QString outside = m_dir->filePath("outside");
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(QDir().mkpath(target()));
    if (linkOut) {
        QVERIFY(QDir().mkpath(target() + QFileInfo(real).path()));
        QVERIFY(QFile::link(outside, target() + real));
    }
    const QMap<QString, QString> before = snapshot(m_dir->path(), {"restored/"});

    RestoreDialog dialog;
    dialog.SetTaskInfo(task(), "Restauration", folder);
    const enginerun::RestoreOutcome outcome
        = enginerun::RestoreThroughThread(task(), {folder}, target(), &dialog, THREAD_TIMEOUT_MS);
    QVERIFY(outcome.ended);
    QCOMPARE(outcome.restoredCount, qint64(0));
    QCOMPARE(outcome.failedLines.size(), 1);
    QCOMPARE(snapshot(m_dir->path(), {"restored/"}), before);
    QMap<QString, QString> written = snapshot(target());
    if (linkOut)
        written.remove(real.mid(1));
    QCOMPARE(written.keys(), QStringList());
    ++m_figures[backEnd].hostileRefused;
}

void BackupRoundTripTest::runCutShort_data()
{
    roundTrip_data();
}

void BackupRoundTripTest::runCutShort()
{
    QFETCH(QString, backEnd);
    if (const QString reason = unavailable(backEnd); !reason.isEmpty())
        QSKIP(qPrintable(reason));
    configure(backEnd);
    if (QTest::currentTestFailed())
        return;
    const QDateTime first(QDate(2024, 6, 3), QTime(9, 0));
    Tree tree{{"Emptied/A.txt", "a\n"}, {"Missing/Deep/B.txt", "b\n"}, {"Kept/c.txt", "c\n"}};
    QVERIFY(writeTree(source(), tree, first));
    QVERIFY2(runTask(), "run 1");

    // What a run killed at the wrong moment leaves: a record emptied as it was written,
    // a folder made but not its record yet, an upload's temporary names.
    const QString emptied = onDisk(storedFolder(source() + "/Emptied")) + "/dir.case";
    const QString missing = onDisk(storedFolder(source() + "/Missing")) + "/dir.case";
    QVERIFY(QFileInfo(emptied).size() > 0);
    QVERIFY(QFile(emptied).resize(0));
    QVERIFY(QFile::remove(missing));
    const QString kept = onDisk(storedFolder(source() + "/Kept"));
    for (const QString &name : QStringList{"DATET20240603090000-d.txt.zip.tmp", "tmp.tmp"}) {
        QVERIFY(writeFile(kept + "/" + name, "cut short"));
        if (!m_local)
            QVERIFY(m_sshd->giveToAccount(kept + "/" + name));
    }

    // The next run stores into the damaged folders again.
    const QDateTime second = first.addDays(1);
    const Tree changes{{"Emptied/A.txt", "a, second\n"}, {"Missing/Deep/B.txt", "b, second\n"}};
    QVERIFY(writeTree(source(), changes, second));
    QMap<QString, QDateTime> times{{"Kept/c.txt", first}};
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        tree[it.key()] = it.value();
        times[it.key()] = second;
    }
    QVERIFY2(runTask(), "run 2");
    QVERIFY(QFileInfo(emptied).size() > 0);
    QVERIFY(QFileInfo(missing).size() > 0);

    restoreWhole();
    if (QTest::currentTestFailed())
        return;
    checkRestored(tree, times);
}

void BackupRoundTripTest::fullDestination()
{
    configure("cool");
    if (QTest::currentTestFailed())
        return;
    SmallFileSystem small(destination(), "640k");
    if (!small.mounted())
        QSKIP("a small file system for the destination needs mount (root)");

    // Files that compress badly, more than the destination holds: the big ones fill it,
    // the small ones come after.
    const QDateTime time(QDate(2024, 7, 1), QTime(8, 0));
    Tree tree;
    for (int i = 0; i < 4; ++i)
        tree.insert(QStringLiteral("a-big-%1.bin").arg(i), randomBytes(200 * 1024, 10 + i));
    for (int i = 0; i < 8; ++i)
        tree.insert(QStringLiteral("z-small-%1.bin").arg(i), randomBytes(15 * 1024, 20 + i));
    QVERIFY(writeTree(source(), tree, time));
    QVERIFY2(!runTask(), "run 1 filled the destination and still said OK");

    QStringList archives;
    QDirIterator it(destination(), {"*.zip"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        archives << it.next();
    QVERIFY(!archives.isEmpty());
    QVERIFY(archives.size() < tree.size());
    for (const QString &archive : qAsConst(archives))
        QVERIFY2(endsAsZip(archive), qPrintable(archive + " is cut short"));
    const QStringList errors = rowTexts(LOG_DB_PATH,
                                        "select desc from actif where action = "
                                        "'upload' and state = 'error'");
    QCOMPARE(errors.size(), tree.size() - archives.size());
    // An archive cut short as copies without these checks left them.
    QVERIFY(QFile(archives.first()).resize(8192));

    // With room again, the next run stores what the first could not.
    QVERIFY(small.resize("16m"));
    QVERIFY2(runTask(), "run 2");
    restoreWhole();
    if (QTest::currentTestFailed())
        return;
    QMap<QString, QDateTime> times;
    for (const QString &file : tree.keys())
        times[file] = time;
    checkRestored(tree, times);
}

PARVOX_TEST_CLASS(BackupRoundTripTest)
#include "tst_roundtrip.moc"
