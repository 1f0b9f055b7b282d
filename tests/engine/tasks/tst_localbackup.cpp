// A local task as the engine runs it: a configuration file loaded as at
// start-up, three runs into a destination folder, archives that only the pin
// code opens and folder records that name the real local folders.
#include "engine/cloud/connection.h"
#include "engine/common/configxml.h"
#include "engine/common/lastlogrecord.h"
#include "engine/common/systemglobal.h"
#include "engine/common/taskbilan.h"
#include "engine/common/util.h"
#include "engine/tools/filetool.h"

#include "configguard.h"
#include "engineloader.h"
#include "testfiles.h"
#include "testrunner.h"
#include "testtask.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QWriteLocker>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using testfiles::readFile;
using testfiles::writeFile;

namespace {

const QString PIN_CODE = QStringLiteral("pin-5150");
const QString TASK = QStringLiteral("Docs[L]");

bool writeFiles(const QString &root, const QMap<QString, QByteArray> &files, const QDateTime &time)
{
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString path = root + "/" + it.key();
        if (!QDir().mkpath(QFileInfo(path).path()) || !writeFile(path, it.value())
            || !FileTool::SetFileTime(path, time))
            return false;
    }
    return true;
}

} // namespace

class LocalBackupEndToEndTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void threeRuns();
    void damagedKeyBitsStillEncrypt();
    void ownFoldersLeftOut_data();
    void ownFoldersLeftOut();
    void unusableDestination_data();
    void unusableDestination();
    void entriesNotBackedUpAreNamed();

private:
    QString source() const { return m_dir->filePath("Src"); }
    QString single() const { return m_dir->filePath("Single/Notes.TXT"); }
    QString taskFolder() const { return m_dir->filePath("dest/votrecompte/docs[l]"); }
    /** The stored archive of a local file, by its current stamp. */
    QString archiveOf(const QString &local) const
    {
        const QFileInfo info(local);
        return taskFolder() + "/" + info.path().mid(1).toLower() + "/DATET"
            + FileTool::GetFileTime(local) + "-" + info.fileName() + ".zip";
    }
    QStringList totals() const
    {
        QStringList rows;
        for (const QVariantMap &row :
             sqlitecli::rows(LOG_DB_PATH, "select desc from actif where action = 'total'"))
            rows << row.value("desc").toString();
        return rows;
    }
    /** The local task of these sources into destination, with the pin code; port 0
     *  when no loopback port could be taken. */
    enginerun::RemoteTaskSetup localTask(const QStringList &sources, const QString &destination,
                                         const QString &workFolder) const;
    void checkArchive(const QString &local, const QByteArray &bytes);
    /** Writes the configuration of the task saving sources into destination, and loads it. */
    void loadTask(const QStringList &sources, const QString &destination,
                  const QString &workFolder);
    /** The run's last-run summary; empty when the task has none. */
    static LastLogRecord summary();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ConfigGuard> m_config;
};

void LocalBackupEndToEndTest::init()
{
    enginerun::EmptyDataFolder();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_config = std::make_unique<ConfigGuard>();
}

void LocalBackupEndToEndTest::cleanup()
{
    enginerun::UnloadEngineAndTasks(TASK);
    m_config.reset();
    m_dir.reset();
}

enginerun::RemoteTaskSetup LocalBackupEndToEndTest::localTask(const QStringList &sources,
                                                              const QString &destination,
                                                              const QString &workFolder) const
{
    QTcpServer closed;
    enginerun::RemoteTaskSetup setup;
    // The closing "upload log" try finds nobody there.
    setup.port = closed.listen(QHostAddress::LocalHost) ? closed.serverPort() : 0;
    setup.taskName = TASK;
    setup.sources = sources;
    setup.user = "ann";
    setup.password = "secret";
    setup.pinCode = PIN_CODE;
    setup.workFolder = workFolder;
    setup.signatureFolder = m_dir->filePath("signs");
    setup.index = false;
    setup.localDestination = destination;
    return setup;
}

void LocalBackupEndToEndTest::checkArchive(const QString &local, const QByteArray &bytes)
{
    const QString archive = archiveOf(local);
    QVERIFY2(QFileInfo::exists(archive), qPrintable(archive));
    const QString name = QFileInfo(local).fileName();
    Connection reader;
    const QString wrong = m_dir->filePath("wrong");
    QDir(wrong).removeRecursively();
    QVERIFY(!reader.Unzip(wrong, archive, "not-the-pin") || readFile(wrong + "/" + name) != bytes);
    const QString right = m_dir->filePath("right");
    QDir(right).removeRecursively();
    QVERIFY(reader.Unzip(right, archive, PIN_CODE));
    QCOMPARE(readFile(right + "/" + name), bytes);
}

void LocalBackupEndToEndTest::threeRuns()
{
    const QDateTime first(QDate(2024, 5, 14), QTime(10, 0));
    QMap<QString, QByteArray> files{{"a.txt", "a\n"},
                                    {"empty.txt", QByteArray()},
                                    {"Upper/B.txt", "b\n"},
                                    {QString::fromUtf8("Données/été.txt"), "é\n"}};
    QVERIFY(writeFiles(source(), files, first));
    QVERIFY(QDir().mkpath(QFileInfo(single()).path()));
    QVERIFY(writeFile(single(), "single\n") && FileTool::SetFileTime(single(), first));

    loadTask({source(), single()}, m_dir->filePath("dest"), m_dir->filePath("work"));
    if (QTest::currentTestFailed())
        return;

    // Run 1: an archive per file, records in every folder made.
    QVERIFY(enginerun::RunTask(TASK, 120000));
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        checkArchive(source() + "/" + it.key(), it.value());
    checkArchive(single(), "single\n");
    const QString upper = taskFolder() + "/" + (source() + "/Upper").mid(1).toLower();
    QCOMPARE(QString::fromUtf8(readFile(upper + "/dir.case")),
             "/votrecompte/docs[l]/" + (source() + "/Upper").mid(1).toLower() + ";" + source()
                 + "/Upper\n");
    const QString singleFolder = QFileInfo(single()).path();
    QCOMPARE(QString::fromUtf8(
                 readFile(taskFolder() + "/" + singleFolder.mid(1).toLower() + "/dir.case")),
             "/votrecompte/docs[l]/" + singleFolder.mid(1).toLower() + ";" + singleFolder + "\n");
    QCOMPARE(totals(), QStringList{"5 files upload"});

    // Run 2: nothing changed, nothing copied.
    QVERIFY(enginerun::RunTask(TASK, 120000));
    QCOMPARE(totals(), (QStringList{"5 files upload", "0 files upload"}));

    // Run 3: a changed file, a new one in a new folder, a deleted one.
    QVERIFY(writeFile(source() + "/a.txt", "changed\n"));
    QVERIFY(FileTool::SetFileTime(source() + "/a.txt", first.addDays(1)));
    QVERIFY(writeFiles(source(), {{"New/added.txt", "new\n"}}, first.addDays(1)));
    QVERIFY(QFile::remove(source() + "/empty.txt"));
    QVERIFY(enginerun::RunTask(TASK, 120000));
    QCOMPARE(totals(), (QStringList{"5 files upload", "0 files upload", "2 files upload"}));
    checkArchive(source() + "/a.txt", "changed\n");
    checkArchive(source() + "/New/added.txt", "new\n");
    const QString added = (source() + "/New").mid(1).toLower();
    QCOMPARE(QString::fromUtf8(readFile(taskFolder() + "/" + added + "/dir.case")),
             "/votrecompte/docs[l]/" + added + ";" + source() + "/New\n");
}

void LocalBackupEndToEndTest::damagedKeyBitsStillEncrypt()
{
    QVERIFY(writeFiles(source(), {{"a.txt", "a\n"}}, QDateTime(QDate(2024, 5, 14), QTime(10, 0))));
    const enginerun::RemoteTaskSetup setup
        = localTask({source()}, m_dir->filePath("dest"), m_dir->filePath("work"));
    QVERIFY(setup.port != 0);
    QVERIFY(enginerun::WriteConfiguration(setup));
    QByteArray file = readFile(Util::ConfigFilePath());
    QVERIFY(file.contains("<bits>256</bits>"));
    QVERIFY(writeFile(Util::ConfigFilePath(),
                      file.replace("<bits>256</bits>", "<bits>beaucoup</bits>")));
    QString error;
    QVERIFY2(enginerun::LoadEngine(Util::ConfigFilePath(), &error), qPrintable(error));

    QVERIFY(enginerun::RunTask(TASK, 120000));
    checkArchive(source() + "/a.txt", "a\n");
    QStringList clear;
    QDirIterator stored(m_dir->filePath("dest"), QDir::Files, QDirIterator::Subdirectories);
    while (stored.hasNext()) {
        const QString path = stored.next();
        if (!path.endsWith(".zip") && QFileInfo(path).fileName() != "dir.case")
            clear << path;
    }
    QCOMPARE(clear, QStringList());
}

void LocalBackupEndToEndTest::loadTask(const QStringList &sources, const QString &destination,
                                       const QString &workFolder)
{
    const enginerun::RemoteTaskSetup setup = localTask(sources, destination, workFolder);
    QVERIFY(setup.port != 0);
    QVERIFY(enginerun::WriteConfiguration(setup));
    QString error;
    QVERIFY2(enginerun::LoadEngine(Util::ConfigFilePath(), &error), qPrintable(error));
}

LastLogRecord LocalBackupEndToEndTest::summary()
{
    LastLogRecord record;
    GetConfig()->CopyLastLog(TASK, record);
    return record;
}

void LocalBackupEndToEndTest::ownFoldersLeftOut_data()
{
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("workFolder");
    QTest::addColumn<QStringList>("userFiles");
    QTest::addColumn<QStringList>("leftOut");

    // Paths below the test folder; the source is "Src".
    QTest::newRow("destination inside the source")
        << "Src/backup"
        << "work" << QStringList{"Src/a.txt", "Src/Sub/b.txt"}
        << QStringList{"Src/backup/votrecompte"};
    QTest::newRow("work folder inside the source too")
        << "Src/backup"
        << "Src/work" << QStringList{"Src/a.txt", "Src/Sub/b.txt"}
        << QStringList{"Src/work", "Src/backup/votrecompte"};
    // Only the store is the engine's: the user's files beside it are saved.
    QTest::newRow("destination folder holding user files")
        << "Src/backup"
        << "work" << QStringList{"Src/a.txt", "Src/backup/notes.txt"}
        << QStringList{"Src/backup/votrecompte"};
}

void LocalBackupEndToEndTest::ownFoldersLeftOut()
{
    QFETCH(QString, destination);
    QFETCH(QString, workFolder);
    QFETCH(QStringList, userFiles);
    QFETCH(QStringList, leftOut);

    const QDateTime written(QDate(2024, 5, 14), QTime(10, 0));
    QMap<QString, QByteArray> files;
    for (const QString &file : userFiles)
        files.insert(file, file.toUtf8());
    QVERIFY(writeFiles(m_dir->path(), files, written));
    loadTask({m_dir->filePath("Src")}, m_dir->filePath(destination), m_dir->filePath(workFolder));
    if (QTest::currentTestFailed())
        return;

    QStringList rows;
    for (int run = 1; run <= 3; ++run) {
        QVERIFY(enginerun::RunTask(TASK, 120000));
        QCOMPARE(summary().filesAnalysed.section(' ', 0, 0), QString::number(userFiles.size()));
        // The store appears with the first run's copies: the walks after it leave it out.
        for (const QString &folder : leftOut)
            if (run > 1 || !folder.endsWith("votrecompte"))
                rows << "ignore the engine's own folder : " + m_dir->filePath(folder);
        QStringList collected;
        for (const QVariantMap &row :
             sqlitecli::rows(LOG_DB_PATH, "select desc from actif where action = 'collect'"))
            collected << row.value("desc").toString();
        QCOMPARE(collected, rows);
    }

    QStringList stored;
    QDirIterator it(m_dir->filePath(destination + "/votrecompte"), QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileName() != "dir.case")
            stored << it.fileName();
    }
    stored.sort();
    QStringList expected;
    for (const QString &file : userFiles)
        expected << "DATET" + FileTool::GetFileTime(m_dir->filePath(file)) + "-"
                + QFileInfo(file).fileName() + ".zip";
    expected.sort();
    QCOMPARE(stored, expected);
}

void LocalBackupEndToEndTest::unusableDestination_data()
{
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("named");

    // "@" stands for the test folder, which holds the regular file "file".
    QTest::newRow("a regular file") << "@/file"
                                    << "@/file, destination is not a folder";
    QTest::newRow("a folder below a regular file") << "@/file/sub"
                                                   << "@/file/sub, destination not exist";
    QTest::newRow("a relative path") << "relative-dest"
                                     << "relative-dest, destination is not an absolute path";
    QTest::newRow("empty") << ""
                           << "no destination folder";
}

void LocalBackupEndToEndTest::unusableDestination()
{
    QFETCH(QString, destination);
    QFETCH(QString, named);
    destination.replace('@', m_dir->path());
    named.replace('@', m_dir->path());

    QVERIFY(writeFiles(m_dir->path(), {{"Src/a.txt", "a\n"}, {"file", "not a folder\n"}},
                       QDateTime(QDate(2024, 5, 14), QTime(10, 0))));
    loadTask({m_dir->filePath("Src")}, m_dir->filePath("dest"), m_dir->filePath("work"));
    if (QTest::currentTestFailed())
        return;
    {
        ConfigXML &config = *GetConfig();
        QWriteLocker locker(&config.settingsLock);
        config.tasks.first()->localdir = destination;
    }

    QVERIFY(enginerun::RunTask(TASK, 120000));

    // An error that names the folder and why, not a stop.
    const LastLogRecord record = summary();
    QCOMPARE(record.Result, QString("4"));
    QVERIFY2(
        QRegularExpression("^ error \\[[-0-9 :]+\\] - " + QRegularExpression::escape(named) + "$")
            .match(record.etat)
            .hasMatch(),
        qPrintable(record.etat));
    QCOMPARE(GetConfig()->FindTask(TASK)->lastexecstate, 2);
    QCOMPARE(sqlitecli::rows(LOG_DB_PATH, "select state from actif where action = 'finish'")
                 .value(0)
                 .value("state")
                 .toString(),
             QString("error"));
    QCOMPARE(readFile(m_dir->filePath("file")), QByteArray("not a folder\n"));
    QVERIFY(!QFileInfo::exists("votrecompte"));
    QVERIFY(!QFileInfo::exists("relative-dest"));
}

void LocalBackupEndToEndTest::entriesNotBackedUpAreNamed()
{
    QVERIFY(writeFiles(source(), {{"a.txt", "a\n"}}, QDateTime(QDate(2024, 5, 14), QTime(10, 0))));
    // Names whose bytes are not UTF-8 (a Latin-1 "é", a lone 0xFF), a file and a folder,
    // and a fifo: none can be backed up, each is named.
    const auto raw = [this](const char *name) {
        return QFile::encodeName(source()) + name;
    };
    const int file = ::open(raw("/caf\xe9.txt").constData(), O_CREAT | O_WRONLY, 0644);
    QVERIFY(file >= 0 && ::write(file, "x", 1) == 1 && ::close(file) == 0);
    QVERIFY(::mkdir(raw("/dossier\xff").constData(), 0755) == 0);
    const int inner = ::open(raw("/dossier\xff/inner.txt").constData(), O_CREAT | O_WRONLY, 0644);
    QVERIFY(inner >= 0 && ::close(inner) == 0);
    QVERIFY(::mkfifo(raw("/pipe").constData(), 0644) == 0);
    // Qt's own removal of the test folder passes over such names.
    const auto removeRaw = qScopeGuard([&raw] {
        ::unlink(raw("/caf\xe9.txt").constData());
        ::unlink(raw("/dossier\xff/inner.txt").constData());
        ::rmdir(raw("/dossier\xff").constData());
    });
    loadTask({source()}, m_dir->filePath("dest"), m_dir->filePath("work"));
    if (QTest::currentTestFailed())
        return;

    QVERIFY(enginerun::RunTask(TASK, 120000));

    QStringList rows;
    for (const QVariantMap &row : sqlitecli::rows(
             LOG_DB_PATH, "select catalog, desc, state from actif where action = 'collect'"))
        rows << row.value("catalog").toString() + "|" + row.value("desc").toString() + "|"
                + row.value("state").toString();
    QCOMPARE(
        rows,
        (QStringList{
            "debug|name cannot be represented, not backed up : " + source() + "/caf\\xe9.txt|error",
            "debug|name cannot be represented, not backed up : " + source() + "/dossier\\xff|error",
            "task|not a regular file, not backed up : " + source() + "/pipe|",
        }));
    const LastLogRecord record = summary();
    QCOMPARE(record.Result, QString("4"));
    QVERIFY2(record.etat.contains(source() + "/caf\\xe9.txt, name cannot be represented"),
             qPrintable(record.etat));
    QCOMPARE(record.filesAnalysed.section(' ', 0, 0), QString("1"));
    checkArchive(source() + "/a.txt", "a\n");
}

PARVOX_TEST_CLASS(LocalBackupEndToEndTest)
#include "tst_localbackup.moc"
