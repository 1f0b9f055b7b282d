/*
 * Tests the functions that open a back-end from the global configuration for a single operation:
 * downloading a file, listing the account's folders, force-uploading a file, and checking that a
 * file or folder exists for a named task. The fixture inherits a local SFTP server from
 * SftpBackendTest. configureServer writes the server's host, port and credentials into the
 * configuration, or points it at a port where nothing listens to exercise the failure path. Each
 * test gets a fresh ConfigGuard with reconnect count and delay set to 1.
 */
#include "engine/cloud/oneoperation.h"
#include "engine/common/configxml.h"
#include "engine/common/taskbilan.h"

#include "configguard.h"
#include "sftpbackendtest.h"
#include "sftpsession.h"
#include "testrunner.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QWriteLocker>

using namespace sftpsession;

/** The functions that build a back-end from the configuration for one operation. */
class OneOperationTest : public SftpBackendTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void downloadFileFromConfig_data();
    void downloadFileFromConfig();
    void listAccountFolders();
    void uploadForceFromConfig();
    void existsForTask_data();
    void existsForTask();

private:
    /** Points the configuration at the fixture's server, or at a port nobody serves. */
    void configureServer(bool reachable);

    std::unique_ptr<ConfigGuard> m_config;
    quint16 m_closedPort = 0;
};

void OneOperationTest::initTestCase()
{
    SftpBackendTest::initTestCase();
    // Without a running server the rest of the setup is skipped.
    if (!m_sshd || !m_sshd->isRunning())
        return;
    // The server's SHA-256 host-key fingerprint is published through the environment before any
    // connection; cleanupTestCase removes it.
    qputenv("PARVOX_SFTP_HOSTKEY_SHA256", m_sshd->hostKeyFingerprint().toUtf8());
    // A free port is found by listening on it; the probe is destroyed when this function returns,
    // so nothing answers on m_closedPort.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    m_closedPort = probe.serverPort();
}

void OneOperationTest::cleanupTestCase()
{
    qunsetenv("PARVOX_SFTP_HOSTKEY_SHA256");
    SftpBackendTest::cleanupTestCase();
}

void OneOperationTest::init()
{
    SftpBackendTest::init();
    m_config = std::make_unique<ConfigGuard>();
    (*m_config)->reconnectnum = 1;
    (*m_config)->reconnectsecs = 1;
}

void OneOperationTest::cleanup()
{
    m_config.reset();
    SftpBackendTest::cleanup();
}

void OneOperationTest::configureServer(bool reachable)
{
    (*m_config)->protocol = "sftp";
    (*m_config)->fullHost = m_sshd->host();
    (*m_config)->port = QString::number(reachable ? m_sshd->port() : m_closedPort);
    (*m_config)->login = m_sshd->user();
    (*m_config)->passwd = m_sshd->password();
}

void OneOperationTest::downloadFileFromConfig_data()
{
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<bool>("present");
    QTest::addColumn<int>("result");

    // Return codes: 1 when fetched, -1 when the server lacks the file, 0 when no connection is
    // made; in the last two cases the target reads back empty.
    QTest::newRow("fetched") << true << true << 1;
    QTest::newRow("no such file") << true << false << -1;
    QTest::newRow("no connection") << false << true << 0;
}

void OneOperationTest::downloadFileFromConfig()
{
    QFETCH(bool, reachable);
    QFETCH(bool, present);
    QFETCH(int, result);
    const QString remote = QStringLiteral("votrecompte/_log/index.dat.zip");
    if (present)
        QVERIFY(writeServerFile(*m_sshd, remote, "index archive"));
    configureServer(reachable);
    const QString target = m_dir->filePath("data/index.dat.zip");

    QCOMPARE(DownloadFileFromConfig(remote, target), result);
    QCOMPARE(readFile(target), result == 1 ? QByteArray("index archive") : QByteArray());
    // Removes the served file so the next row starts without it.
    if (present)
        QVERIFY(QFile::remove(m_sshd->serverPath(remote)));
}

void OneOperationTest::listAccountFolders()
{
    for (const char *folder : {"_log", "docs", "photos"})
        QVERIFY(makeServerFolder(*m_sshd, QStringLiteral("votrecompte/") + folder));
    QVERIFY(writeServerFile(*m_sshd, "votrecompte/lastlog.xml"));
    configureServer(true);
    // The result holds docs and photos but neither _log nor the file lastlog.xml.
    QStringList folders = ListAccountFolders();
    folders.sort();
    QCOMPARE(folders, (QStringList{"docs", "photos"}));

    configureServer(false);
    // An unreachable server gives an empty list.
    QCOMPARE(ListAccountFolders(), QStringList());
}

void OneOperationTest::uploadForceFromConfig()
{
    QVERIFY(makeServerFolder(*m_sshd, "/data/force"));
    QVERIFY(writeFile(m_dir->filePath("id_cpu.txt"), "machine"));
    configureServer(true);
    QVERIFY(UploadForceFromConfig("/data/force/id_cpu.txt", m_dir->filePath("id_cpu.txt")));
    QCOMPARE(readServerFile(*m_sshd, "/data/force/id_cpu.txt"), QByteArray("machine"));
    // The local file is kept after the upload.
    QVERIFY(QFile::exists(m_dir->filePath("id_cpu.txt")));

    configureServer(false);
    QVERIFY(!UploadForceFromConfig("/data/force/again.txt", m_dir->filePath("id_cpu.txt")));
    // A failed upload leaves nothing on the server.
    QVERIFY(!QFile::exists(m_sshd->serverPath("/data/force/again.txt")));
}

void OneOperationTest::existsForTask_data()
{
    QTest::addColumn<QString>("taskName");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<bool>("file");
    QTest::addColumn<bool>("folder");

    // Task lookup ignores case: Docs finds the task named docs, while videos finds none and both
    // checks come back false.
    QTest::newRow("the task's server") << "Docs" << true << true << true;
    QTest::newRow("no such task") << "videos" << true << false << false;
    QTest::newRow("no connection") << "Docs" << false << false << false;
}

void OneOperationTest::existsForTask()
{
    QFETCH(QString, taskName);
    QFETCH(bool, reachable);
    QFETCH(bool, file);
    QFETCH(bool, folder);
    QVERIFY(writeServerFile(*m_sshd, "votrecompte/docs/a.zip"));
    configureServer(reachable);
    ConfigXML *config = GetConfig();
    auto task = std::make_unique<TaskBilan>();
    task->name = "docs";
    {
        // The task list is shared with the configuration and changed only under settingsLock.
        QWriteLocker locker(&config->settingsLock);
        config->tasks << task.get();
    }
    const bool fileFound = FileExistsForTask(taskName, "votrecompte/docs/a.zip");
    const bool folderFound = DirExistsForTask(taskName, "votrecompte/docs");
    const bool missingFound = FileExistsForTask(taskName, "votrecompte/docs/b.zip");
    {
        QWriteLocker locker(&config->settingsLock);
        // Removed before the comparisons: a failing QCOMPARE returns at once, and the list would
        // keep a pointer to the task freed when task goes out of scope.
        config->tasks.removeAll(task.get());
    }
    QCOMPARE(fileFound, file);
    QCOMPARE(folderFound, folder);
    // The missing file is never reported as found, whatever the row.
    QVERIFY(!missingFound);
}

PARVOX_TEST_CLASS(OneOperationTest)
#include "tst_oneoperation.moc"
