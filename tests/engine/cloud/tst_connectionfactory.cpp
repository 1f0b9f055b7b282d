/*
 * Tests the factory functions that choose a Connection back-end from a protocol word, from the
 * stored configuration, from a configured task, or from a host name. The protocol word is matched
 * without regard to case and stored in lower case; an empty word falls back to the configured
 * protocol, and any other word gives nullptr. The created class is checked through its metaObject,
 * so the exact subclass is proved. Several slots write the shared object returned by GetConfig(),
 * so init saves and cleanup restores its protocol and fullHost around every slot.
 */
#include "engine/cloud/connection.h"
#include "engine/cloud/connectionfactory.h"
#include "engine/cloud/cooltool.h"
#include "engine/cloud/sftptool.h"
#include "engine/common/configxml.h"
#include "engine/common/systemglobal.h"
#include "engine/common/taskbilan.h"

#include "testrunner.h"

#include <QTest>
#include <QWriteLocker>

#include <memory>

/** Back-ends by protocol word. */
class ConnectionFactoryTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void protocolWords_data();
    void protocolWords();
    void settingsKeptOnlyBySftp();
    void fromConfig();
    void forTask();
    void toHost_data();
    void toHost();

private:
    // Configured protocol and host as they were before the slot ran, put back by cleanup.
    QString m_protocol;
    QString m_host;
};

void ConnectionFactoryTest::init()
{
    m_protocol = GetConfig()->protocol;
    m_host = GetConfig()->fullHost;
}

void ConnectionFactoryTest::cleanup()
{
    GetConfig()->protocol = m_protocol;
    GetConfig()->fullHost = m_host;
}

void ConnectionFactoryTest::protocolWords_data()
{
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("stored");

    // "SFTP" and "Local" show that case is ignored and the stored word is lower case. Blanks are
    // not trimmed, so " sftp" and unknown words such as "ftp" give nullptr.
    QTest::newRow("SFTP") << "sftp"
                          << "SFTP"
                          << "SFTPTool"
                          << "sftp";
    QTest::newRow("empty: configured sftp") << "sftp"
                                            << ""
                                            << "SFTPTool"
                                            << "sftp";
    QTest::newRow("empty: configured cool") << "cool"
                                            << ""
                                            << "CoolTool"
                                            << "cool";
    QTest::newRow("Local") << "sftp"
                           << "Local"
                           << "Connection"
                           << "local";
    QTest::newRow("cool") << "sftp"
                          << "cool"
                          << "CoolTool"
                          << "cool";
    QTest::newRow("ftp") << "sftp"
                         << "ftp"
                         << ""
                         << "";
    QTest::newRow("websocket") << "sftp"
                               << "websocket"
                               << ""
                               << "";
    QTest::newRow("http") << "sftp"
                          << "http"
                          << ""
                          << "";
    QTest::newRow("sftp with blanks") << "sftp"
                                      << " sftp"
                                      << ""
                                      << "";
}

void ConnectionFactoryTest::protocolWords()
{
    QFETCH(QString, configured);
    QFETCH(QString, word);
    QFETCH(QString, className);
    QFETCH(QString, stored);
    GetConfig()->protocol = configured;
    // The caller owns the returned back-end; unique_ptr deletes it even when a QVERIFY returns
    // early.
    std::unique_ptr<Connection> connection(CreateConnection(word, "h", "22", "u", "p", ""));
    if (className.isEmpty()) {
        QVERIFY(!connection);
        return;
    }
    QVERIFY(connection);
    // className() names the most-derived class, so "Local" is proved to give the base Connection
    // and not a subclass.
    QCOMPARE(QString::fromLatin1(connection->metaObject()->className()), className);
    QCOMPARE(connection->protocol, stored);
}

void ConnectionFactoryTest::settingsKeptOnlyBySftp()
{
    // Only the sftp back-end keeps host, port, user, password and pin; local and cool leave all
    // five empty.
    for (const QString &word : {QStringLiteral("local"), QStringLiteral("cool")}) {
        std::unique_ptr<Connection> connection(CreateConnection(word, "h", "22", "u", "p", "x"));
        QVERIFY(connection);
        QVERIFY(connection->host.isEmpty() && connection->port.isEmpty());
        QVERIFY(connection->user.isEmpty() && connection->password.isEmpty());
        QVERIFY(connection->pinCode.isEmpty());
    }
    std::unique_ptr<Connection> sftp(CreateConnection("sftp", "h", "22", "u", "p", "x"));
    QCOMPARE((QStringList{sftp->host, sftp->port, sftp->user, sftp->password, sftp->pinCode}),
             (QStringList{"h", "22", "u", "p", "x"}));
}

void ConnectionFactoryTest::fromConfig()
{
    // The config path always uses sftp, with the configured host and port.
    GetConfig()->fullHost = "backup.example.org";
    std::unique_ptr<Connection> connection(CreateConnectionFromConfig());
    QVERIFY(connection);
    QCOMPARE(connection->protocol, "sftp");
    QCOMPARE(connection->host, "backup.example.org");
    QCOMPARE(connection->port, GetConfig()->port);
}

void ConnectionFactoryTest::forTask()
{
    ConfigXML *config = GetConfig();
    config->fullHost = "configured.example.org";
    // config->tasks is shared, so the task is added and removed under settingsLock's write lock.
    // It is removed and deleted before any check, so a failing QVERIFY cannot leave a dangling
    // pointer in the config.
    auto *task = new TaskBilan;
    task->name = "Photos";
    task->user = "ann";
    task->pincode = "";
    {
        QWriteLocker locker(&config->settingsLock);
        config->tasks << task;
    }
    // The task lookup ignores case ("PHOTOS" finds "Photos"), and an unknown task gives nullptr.
    // Host, port and password come from the config, the user comes from the task, and an empty
    // pincode comes back as a null QString.
    std::unique_ptr<Connection> connection(CreateConnectionForTask("PHOTOS"));
    std::unique_ptr<Connection> none(CreateConnectionForTask("videos"));
    {
        QWriteLocker locker(&config->settingsLock);
        config->tasks.removeAll(task);
    }
    delete task;

    QVERIFY(!none);
    QVERIFY(connection);
    QCOMPARE(connection->protocol, "sftp");
    QCOMPARE(connection->host, "configured.example.org");
    QCOMPARE(connection->port, config->port);
    QCOMPARE(connection->user, "ann");
    QCOMPARE(connection->password, config->passwd);
    QCOMPARE(connection->pinCode, QString());
}

void ConnectionFactoryTest::toHost_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("expected");

    // A short name gets SERVER_DOMAIN_SUFFIX appended, for example "backup01" plus the suffix. A
    // name that already has dots is kept as the full host.
    QTest::newRow("short name") << "backup01"
                                << "backup01" + SERVER_DOMAIN_SUFFIX;
    QTest::newRow("dotted name") << "backup01.example.org"
                                 << "backup01.example.org";
}

void ConnectionFactoryTest::toHost()
{
    QFETCH(QString, host);
    QFETCH(QString, expected);
    // The suffix begins with '.', so appending it to a short name gives a well-formed dotted host.
    QVERIFY(SERVER_DOMAIN_SUFFIX.startsWith('.'));
    std::unique_ptr<Connection> connection(CreateConnectionTo(host, "22", "u", "p", ""));
    QVERIFY(connection);
    QCOMPARE(connection->host, expected);
}

PARVOX_TEST_CLASS(ConnectionFactoryTest)
#include "tst_connectionfactory.moc"
