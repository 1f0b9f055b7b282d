#include "engine/cloud/connection.h"
#include "engine/cloud/sftptool.h"
#include "engine/cloud/storesignatures.h"
#include "engine/common/configxml.h"
#include "engine/common/engineconstants.h"
#include "engine/common/systemglobal.h"
#include "engine/common/taskbilan.h"
#include "engine/common/util.h"
#include "engine/tasks/deltachoice.h"
#include "engine/tools/filetool.h"
#include "engine/tools/indextool.h"

#include "tests/engine/cloud/sftpsession.h"

#include "sshdtest.h"
#include "steptaskfixture.h"
#include "testrunner.h"
#include "testtask.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QWriteLocker>

#include <zip.h>

#include <functional>
#include <memory>

using namespace sftpsession;
using testfiles::runProgram;

namespace {

const QString PIN = QStringLiteral("pin-4821");
const QDateTime RUN_TIME(QDate(2024, 5, 14), QTime(9, 0));
const QDateTime T1(QDate(2024, 3, 5), QTime(10, 20, 30));
const QDateTime T2(QDate(2024, 3, 6), QTime(8, 0, 0));
const QDateTime T3(QDate(2024, 3, 7), QTime(17, 45, 1));
const QDateTime T4(QDate(2024, 3, 8), QTime(6, 5, 4));
const QDateTime T5(QDate(2024, 3, 9), QTime(23, 59, 59));
constexpr int MiB = 1024 * 1024;
/** The options the store's signatures are made with. */
const QStringList PINNED{"-H", "blake2", "-R", "rollsum", "-b", "1048576", "-S", "32"};

QString stampOf(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyyMMddhhmmss"));
}

/** data with length bytes from offset on replaced by other bytes. */
QByteArray changedInTheMiddle(QByteArray data, int offset, int length = 16)
{
    for (int i = offset; i < offset + length; ++i)
        data[i] = char(~data.at(i));
    return data;
}

/** A zip archive holding one entry under name, AES-encrypted with the pin code. */
bool writeZip(const QString &archive, const QByteArray &name, const QByteArray &data)
{
    int error = 0;
    zip_t *raw
        = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!raw)
        return false;
    zip_source_t *source = zip_source_buffer(raw, data.constData(), zip_uint64_t(data.size()), 0);
    const zip_int64_t index = zip_file_add(raw, name.constData(), source, 0);
    const bool ok = index >= 0
        && zip_file_set_encryption(raw, zip_uint64_t(index), ZIP_EM_AES_256,
                                   PIN.toUtf8().constData())
            == 0;
    return zip_close(raw) == 0 && ok;
}

/** Every file below folder, relative and sorted. */
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

/**
 * The task's back-end, with two holes a test can open: a call at each
 * connection check (a signature ends with one) and the refusal to store
 * whole versions (".zip" names).
 */
class ScriptedSftp : public SFTPTool
{
public:
    using SFTPTool::SFTPTool;

    std::function<void()> onConnectionCheck;
    bool refuseVersions = false;

    bool IsConnected() override
    {
        if (onConnectionCheck)
            onConnectionCheck();
        return SFTPTool::IsConnected();
    }
    bool PutFile(const QString &remotePath, const QString &localPath, bool writeCaseRecords,
                 const QString &localRootPath, bool skipFolderStep, int attempt,
                 IndexTool *index) override
    {
        if (refuseVersions && remotePath.endsWith(QLatin1String(".zip")))
            return false;
        return SFTPTool::PutFile(remotePath, localPath, writeCaseRecords, localRootPath,
                                 skipFolderStep, attempt, index);
    }
};

} // namespace

/**
 * Big files of a task in block mode through the upload step, into the
 * loopback sshd: full versions with their signatures, deltas against them,
 * and the signatures fetched back from the store.
 */
class BigFileUploadTest : public SshdTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void deltaDecision_data();
    void deltaDecision();
    void signatureAndDeltaCycle_data();
    void signatureAndDeltaCycle();
    void hostileStoredSignature_data();
    void hostileStoredSignature();
    void fileChangedWhileSigned();
    void rejectedDeltaWhoseVersionFails();

private:
    /** A thread of a new task (index on, 2 MiB big-file threshold) with a connected back-end. */
    TestTaskThread &newTask();
    /** A local file below the test's folder with its modification time. */
    QString sourceFile(const QByteArray &data, const QDateTime &time) const;
    /**
     * One run of the step on the file, after the analysis of the store a run
     * begins with. With pack workers, the run starts once the pool has made
     * the file's archive or delta.
     */
    void runOnce(const QString &file);
    QString remoteFolder() const;
    QString archivePath(const QDateTime &time) const;
    QString signName(const QDateTime &time) const;
    QString signFolder() const;
    /** The rows of the catalog and action as "desc", in order. */
    QStringList rows(const QString &catalog, const QString &action) const;
    /** The unpacked content of a stored zip archive. */
    QByteArray storedContent(const QString &remote, const QString &entry);
    QString path(const QString &name) const { return m_dir->filePath(name); }

    std::unique_ptr<StepTaskFixture> m_fixture;
    std::unique_ptr<TestTaskThread> m_task;
    ScriptedSftp *m_backEnd = nullptr;
    TaskBilan *m_record = nullptr;
    QString m_file;
    int m_serial = 0;
    int m_unpacked = 0;
};

void BigFileUploadTest::init()
{
    SshdTest::init();
    m_fixture = std::make_unique<StepTaskFixture>(m_dir->path(), PIN);
    m_fixture->config()->configpath = path("cfg");
    m_file = path("src/Big Dir/Big.bin");
}

void BigFileUploadTest::cleanup()
{
    m_task.reset();
    m_backEnd = nullptr;
    m_record = nullptr;
    m_fixture.reset();
    SshdTest::cleanup();
}

TestTaskThread &BigFileUploadTest::newTask()
{
    m_record = m_fixture->addRecord(QStringLiteral("Big%1").arg(++m_serial));
    m_record->version = 10;
    m_task = m_fixture->newThread(*m_record, RUN_TIME);
    TestTaskThread &task = *m_task;
    task.m_bloc = 1;
    task.m_bigFileThreshold = 2 * MiB;
    task.m_deltaRatio = 0.5;
    task.m_useIndex = true;
    task.m_serverindex = new IndexTool(path("index.dat"));
    m_backEnd = m_fixture->connect<ScriptedSftp>(task, *m_sshd);
    return task;
}

QString BigFileUploadTest::sourceFile(const QByteArray &data, const QDateTime &time) const
{
    if (!writeFile(m_file, data) || !FileTool::SetFileTime(m_file, time))
        qWarning("cannot write %s", qPrintable(m_file));
    return m_file;
}

void BigFileUploadTest::runOnce(const QString &file)
{
    TestTaskThread &task = *m_task;
    task.m_doneFiles.clear();
    task.m_errors.clear();
    task.m_uploadedSigns.clear();
    task.m_shouldList = QStringList{file};
    // As the walk of a run measured it.
    task.m_fileSizes.insert(file, QFileInfo(file).size());
    QVERIFY(QDir(task.m_workPath).removeRecursively() && QDir().mkpath(task.m_workPath));
    m_backEnd->ClearRemoteMaps();
    m_backEnd->GetRemoteMapS(task.m_rootPath, false);
    if (task.m_packWorkers > 0) {
        task.StartPrefetch(task.m_shouldList);
        QTRY_VERIFY(!task.MadeAheadPath(file).isEmpty());
    }
    task.UploadListS(&m_backEnd->versionStamps, &m_backEnd->versionPaths);
}

QString BigFileUploadTest::remoteFolder() const
{
    return m_task->m_rootPath + '/' + QFileInfo(m_file).path().toLower().mid(1);
}

QString BigFileUploadTest::archivePath(const QDateTime &time) const
{
    return remoteFolder() + "/DATET" + stampOf(time) + "-Big.bin.zip";
}

QString BigFileUploadTest::signName(const QDateTime &time) const
{
    return "Big.bin." + stampOf(time) + ".sign";
}

QString BigFileUploadTest::signFolder() const
{
    return path("cfg/sign/") + m_task->m_taskName + '/' + QFileInfo(m_file).path().toLower().mid(1);
}

QStringList BigFileUploadTest::rows(const QString &catalog, const QString &action) const
{
    QStringList found;
    for (const QVariantMap &row : logRows(path("log.dat")))
        if (row.value("catalog").toString() == catalog && row.value("action").toString() == action)
            found << row.value("desc").toString();
    return found;
}

QByteArray BigFileUploadTest::storedContent(const QString &remote, const QString &entry)
{
    const QString folder = path(QStringLiteral("unpacked%1").arg(++m_unpacked));
    Connection reader;
    if (!reader.Unzip(folder, m_sshd->serverPath(remote), PIN))
        return QByteArray("<not unpacked>");
    return readFile(folder + '/' + entry);
}

void BigFileUploadTest::deltaDecision_data()
{
    QTest::addColumn<qint64>("deltaSize");
    QTest::addColumn<qint64>("storedSize");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("60 % at 0.65") << qint64(600) << qint64(1000) << 0.65 << true;
    QTest::newRow("60 % at 0.5") << qint64(600) << qint64(1000) << 0.5 << false;
    QTest::newRow("exactly the ratio") << qint64(500) << qint64(1000) << 0.5 << false;
    QTest::newRow("no stored size, empty delta") << qint64(0) << qint64(0) << 0.5 << true;
    QTest::newRow("no stored size, one byte") << qint64(1) << qint64(0) << 0.65 << false;
    QTest::newRow("negative stored size") << qint64(1) << qint64(-4) << 0.65 << false;
}

void BigFileUploadTest::deltaDecision()
{
    QFETCH(qint64, deltaSize);
    QFETCH(qint64, storedSize);
    QFETCH(double, ratio);
    QFETCH(bool, accepted);
    QCOMPARE(DeltaWorthStoring(deltaSize, storedSize, ratio), accepted);
}

void BigFileUploadTest::signatureAndDeltaCycle_data()
{
    QTest::addColumn<int>("workers");
    QTest::newRow("on the task thread") << 0;
    // Each run's archive or delta is made before the file's turn: the archive of a base
    // that left the store, and the delta of a signature fetched back, are not the ones made.
    QTest::newRow("made ahead by the pool") << 4;
}

void BigFileUploadTest::signatureAndDeltaCycle()
{
    QFETCH(int, workers);
    TestTaskThread &task = newTask();
    task.m_packWorkers = workers;
    const QString key = remoteFolder() + "/Big.bin";
    const QString runOneSign = signFolder() + '/' + signName(T1);

    // First run: a full version and its signature, kept here and beside the version.
    const QByteArray first = randomBytes(3 * MiB + 123, 1);
    runOnce(sourceFile(first, T1));
    QCOMPARE(task.m_errors, QStringList());
    QCOMPARE(task.m_doneFiles.size(), 1);
    QVERIFY(QFileInfo::exists(m_sshd->serverPath(archivePath(T1))));
    QCOMPARE(filesBelow(signFolder()), QStringList{signName(T1)});
    QCOMPARE(task.m_uploadedSigns, QStringList{runOneSign});
    QCOMPARE(rows("task", "sign"), QStringList{"1 sign uploaded"});
    QVERIFY(task.sftp_obj->HasLocalSign(m_file, task.m_taskName));
    const QString storedSign = remoteFolder() + '/' + signName(T1);
    QCOMPARE(storedContent(storedSign, signName(T1)), readFile(runOneSign));
    QVERIFY(writeFile(path("first.bin"), first));
    QCOMPARE(runProgram("rdiff",
                        PINNED + QStringList{"signature", path("first.bin"), path("first.sig")}),
             0);
    QCOMPARE(readFile(runOneSign), readFile(path("first.sig")));

    // A few bytes changed: a delta against the first version; the signature stays.
    const QByteArray second = changedInTheMiddle(first, 3 * MiB / 2);
    runOnce(sourceFile(second, T2));
    QCOMPARE(task.m_errors, QStringList());
    const QString delta
        = remoteFolder() + "/DATET" + stampOf(T2) + "-Big.bin." + stampOf(T1) + ".delta";
    QVERIFY2(QFileInfo::exists(m_sshd->serverPath(delta)), qPrintable(delta));
    QVERIFY(!QFileInfo::exists(m_sshd->serverPath(archivePath(T2))));
    QCOMPARE(filesBelow(signFolder()), QStringList{signName(T1)});
    QCOMPARE(readFile(runOneSign), readFile(path("first.sig")));
    QVERIFY(task.m_uploadedSigns.isEmpty());
    QVERIFY(m_backEnd->versionPaths.values(key).contains(archivePath(T2)));
    QCOMPARE(m_backEnd->deltaBases.value(archivePath(T2)), delta);
    QCOMPARE(m_backEnd->deltaTargets.values(archivePath(T1)), QStringList{delta});
    const QByteArray deltaBytes = storedContent(delta, "Big.bin." + stampOf(T1) + ".delta");
    QVERIFY(writeFile(path("second.delta"), deltaBytes));
    QCOMPARE(runProgram("rdiff",
                        {"patch", path("first.bin"), path("second.delta"), path("patched.bin")}),
             0);
    QVERIFY(readFile(path("patched.bin")) == second);
    QVERIFY(deltaBytes.size() < 2 * MiB);
    const QStringList good = rows("task", "delta");
    QCOMPARE(good.size(), 1);
    QVERIFY2(good.first().startsWith("delta is good : ") && good.first().contains(", Big File "),
             qPrintable(good.first()));
    QStringList deltaRows;
    for (const QVariantMap &row : sqlitecli::rows(
             path("index.dat"), "select remotefile, remotefull, filetime, filesize from actif"))
        if (row.value("remotefull").toString() == delta)
            deltaRows << QStringList{row.value("remotefile").toString(), delta,
                                     row.value("filetime").toString(),
                                     row.value("filesize").toString()}
                             .join('|');
    QCOMPARE(deltaRows,
             QStringList{key + '|' + delta + '|' + stampOf(T2) + '|'
                         + QString::number(deltaBytes.size())});

    // Everything new: the delta is too big, a full version and a new signature instead.
    runOnce(sourceFile(randomBytes(3 * MiB, 2), T3));
    QCOMPARE(task.m_errors, QStringList());
    QCOMPARE(rows("task", "delta").mid(1),
             QStringList{"delta is too big : 3 M, original file : 3 M"});
    QVERIFY(QFileInfo::exists(m_sshd->serverPath(archivePath(T3))));
    QVERIFY(QFileInfo::exists(m_sshd->serverPath(remoteFolder() + '/' + signName(T3))));
    QCOMPARE(filesBelow(signFolder()), QStringList{signName(T3)});
    QCOMPARE(task.m_uploadedSigns, QStringList{signFolder() + '/' + signName(T3)});

    // The base left the store: its signature is discarded and a full version stored.
    QVERIFY(QFile::remove(m_sshd->serverPath(archivePath(T3))));
    const QByteArray fourth = changedInTheMiddle(readFile(m_file), MiB);
    runOnce(sourceFile(fourth, T4));
    QCOMPARE(task.m_errors, QStringList());
    QCOMPARE(rows("task", "sign").mid(2),
             (QStringList{"big file not exist : " + archivePath(T3) + ", delete this file",
                          "1 sign uploaded"}));
    QVERIFY(QFileInfo::exists(m_sshd->serverPath(archivePath(T4))));
    QCOMPARE(filesBelow(signFolder()), QStringList{signName(T4)});

    // The local signatures are lost: the newest stored one comes back and a delta is made.
    QVERIFY(QDir(path("cfg")).removeRecursively());
    runOnce(sourceFile(changedInTheMiddle(fourth, 2 * MiB), T5));
    QCOMPARE(task.m_errors, QStringList());
    QCOMPARE(rows("warning", "sign"),
             QStringList{"download sign file : " + signFolder() + '/' + signName(T5)});
    QCOMPARE(filesBelow(signFolder()), QStringList{signName(T4)});
    QVERIFY(QFileInfo::exists(m_sshd->serverPath(remoteFolder() + "/DATET" + stampOf(T5)
                                                 + "-Big.bin." + stampOf(T4) + ".delta")));
    QVERIFY(!QFileInfo::exists(m_sshd->serverPath(archivePath(T5))));
    QCOMPARE(filesBelow(task.m_workPath), QStringList());
}

void BigFileUploadTest::hostileStoredSignature_data()
{
    QTest::addColumn<QString>("storedName");
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<bool>("fetched");

    const QString good = "Big.bin." + stampOf(T1) + ".sign";
    QTest::newRow("stamp that is not digits")
        << "Big.bin.zzzzzzzzzzzzzz.sign" << QByteArray("Big.bin.zzzzzzzzzzzzzz.sign") << false;
    QTest::newRow("entry climbing out") << good << QByteArray("../../../escaped") << false;
    // "<dir>" stands for the test's own folder.
    QTest::newRow("absolute entry") << good << QByteArray("<dir>/escaped-parvox-sign") << false;
    QTest::newRow("entry named after another file's signature")
        << good << QByteArray("Other.bin." + stampOf(T1).toUtf8() + ".sign") << false;
    // A signature that yields no delta would fail every later run: the file starts over.
    QTest::newRow("not a signature") << good << good.toUtf8() << true;
}

void BigFileUploadTest::hostileStoredSignature()
{
    QFETCH(QString, storedName);
    QFETCH(QByteArray, entry);
    QFETCH(bool, fetched);
    entry.replace("<dir>", QFile::encodeName(m_dir->path()));
    TestTaskThread &task = newTask();
    // An older version on the server, and a stored signature that claims to describe it.
    QVERIFY(writeServerFile(*m_sshd, archivePath(T1), "older version"));
    QVERIFY(writeZip(path("stored.zip"), entry, "damaged signature"));
    QVERIFY(
        writeServerFile(*m_sshd, remoteFolder() + '/' + storedName, readFile(path("stored.zip"))));
    const QString file = sourceFile(randomBytes(3 * MiB, 3), T2);
    // The signature of another file of the folder, made by an earlier run.
    const QString other = signFolder() + "/Other.bin." + stampOf(T1) + ".sign";
    QVERIFY(writeFile(other, "the other file's signature"));
    const QStringList before = filesBelow(m_dir->path());

    runOnce(file);

    QCOMPARE(task.m_errors, QStringList());
    QCOMPARE(task.m_doneFiles.size(), 1);
    QVERIFY(QFileInfo::exists(m_sshd->serverPath(archivePath(T2))));
    QCOMPARE(task.m_uploadedSigns, QStringList{signFolder() + '/' + signName(T2)});
    QCOMPARE(rows("warning", "sign").size(), fetched ? 1 : 0);
    QVERIFY(!QFileInfo::exists(path("escaped-parvox-sign")));
    // Nothing new but the file's own signature (the log and index databases aside).
    QStringList added;
    for (const QString &name : filesBelow(m_dir->path()))
        if (!before.contains(name) && !name.endsWith(".dat") && !name.endsWith(".dat-journal"))
            added << name;
    QCOMPARE(added,
             QStringList{QDir(m_dir->path()).relativeFilePath(signFolder()) + '/' + signName(T2)});
    QCOMPARE(readFile(other), QByteArray("the other file's signature"));
}

void BigFileUploadTest::fileChangedWhileSigned()
{
    TestTaskThread &task = newTask();
    const QString file = sourceFile(randomBytes(3 * MiB, 4), T1);
    const QString signature = signFolder() + '/' + signName(T1);
    // The file is written to once its signature exists, before the step looks at its time.
    m_backEnd->onConnectionCheck = [&] {
        if (QFileInfo::exists(signature))
            FileTool::SetFileTime(file, T2);
    };

    runOnce(file);
    m_backEnd->onConnectionCheck = nullptr;

    const QString message
        = "time of original file is changed within upload, so the sign is not valide and deleted";
    QCOMPARE(task.m_errors, QStringList{Util::StampLine(file, message, RUN_TIME)});
    QCOMPARE(rows("debug", "sign"),
             (QStringList{stampOf(T1) + " time is changed to" + stampOf(T2),
                          message + " : " + signature}));
    QCOMPARE(filesBelow(signFolder()), QStringList());
    QVERIFY(!QFileInfo::exists(m_sshd->serverPath(archivePath(T1))));
    QCOMPARE(filesBelow(task.m_workPath), QStringList());
}

void BigFileUploadTest::rejectedDeltaWhoseVersionFails()
{
    TestTaskThread &task = newTask();
    runOnce(sourceFile(randomBytes(3 * MiB, 5), T1));
    QCOMPARE(task.m_errors, QStringList());

    m_backEnd->refuseVersions = true;
    runOnce(sourceFile(randomBytes(3 * MiB, 6), T2));

    QCOMPARE(rows("task", "delta"), QStringList{"delta is too big : 3 M, original file : 3 M"});
    QCOMPARE(task.m_errors, QStringList{Util::StampLine(m_file, QString(), RUN_TIME)});
    QVERIFY(!QFileInfo::exists(m_sshd->serverPath(archivePath(T2))));
    QVERIFY(QFileInfo::exists(m_sshd->serverPath(remoteFolder() + '/' + signName(T2))));
    QCOMPARE(task.m_uploadedSigns, QStringList{signFolder() + '/' + signName(T2)});
    QCOMPARE(filesBelow(signFolder()), QStringList{signName(T2)});
}

PARVOX_TEST_CLASS(BigFileUploadTest)
#include "tst_bigfiles.moc"
