/*
 * Tests the one-way messages the engine sends to three local servers, the global sockets and lock
 * built before main(), and the size measures of SystemShare. Each sender test listens under a
 * server name, calls a sender and reads what arrived with receiveOne. initTestCase points TMPDIR
 * at a temporary folder so the socket files land there. QtTest runs private slots in declaration
 * order, and deletedSockets comes last because it frees the global sockets the other slots use.
 */
#include "engine/system/localmessages.h"
#include "engine/system/systemshare.h"

#include "testrunner.h"

#include <QBuffer>
#include <QImage>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>

#include <memory>

namespace {

/** Everything one client wrote to the server, read until it closed. */
QByteArray receiveOne(QLocalServer &server)
{
    // Returning text instead of failing here lets QCOMPARE show a readable mismatch when no client
    // connected within five seconds.
    if (!server.hasPendingConnections() && !server.waitForNewConnection(5000))
        return "no connection";
    QLocalSocket *peer = server.nextPendingConnection();
    QByteArray bytes;
    // Reads until the sender disconnects or stays silent for five seconds. The readAll after the
    // loop collects bytes that arrived together with the disconnect.
    while (peer->state() == QLocalSocket::ConnectedState && peer->waitForReadyRead(5000))
        bytes += peer->readAll();
    bytes += peer->readAll();
    const bool closed = peer->state() != QLocalSocket::ConnectedState;
    delete peer;
    // The marker makes a sender that leaves its connection open fail the comparison, even when its
    // bytes are right.
    return closed ? bytes : bytes + " (still open)";
}

} // namespace

/**
 * The one-way messages to the three local servers, the objects built before
 * main(), and the measures of the shared-memory object.
 */
class LocalMessagesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void builtBeforeMain();
    void senders_data();
    void senders();
    void emptyMessageSaysHello();
    void noServer();
    void measures();
    void deletedSockets();

private:
    // TMPDIR points into this folder for the whole run, so it must outlive every test slot.
    std::unique_ptr<QTemporaryDir> m_temp;
    QByteArray m_oldTemp;
};

void LocalMessagesTest::initTestCase()
{
    m_temp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_temp->isValid());
    m_oldTemp = qgetenv("TMPDIR");
    // On Unix, local server names resolve under the temp path, which is why senders expects
    // fullServerName to be a path inside m_temp.
    qputenv("TMPDIR", QFile::encodeName(m_temp->path()));
}

void LocalMessagesTest::cleanupTestCase()
{
    qputenv("TMPDIR", m_oldTemp);
}

void LocalMessagesTest::builtBeforeMain()
{
    // A separate process sees the global objects exactly as its startup built them, untouched by
    // the sends and deletions made in this process.
    QProcess probe;
    probe.start(ENGINE_SYSTEM_SHAREPROBE, {"state"});
    QVERIFY(probe.waitForFinished(15000));
    QCOMPARE(probe.exitCode(), 0);
    QCOMPARE(QString::fromLatin1(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
             QStringList({"keyless=1", "attached=0", "sockets=3", "unconnected=1", "instance=0"}));
}

void LocalMessagesTest::senders_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("sender");

    QTest::newRow("wake app") << "korbu" << QByteArray("wakeme") << 0;
    QTest::newRow("wake service") << "zoridozo" << QByteArray("wakeme") << 1;
    QTest::newRow("wake session") << "zoridozo_session" << QByteArray("wakeme") << 2;
    QTest::newRow("kill app") << "korbu" << QByteArray("killme") << 3;
    QTest::newRow("kill service") << "zoridozo" << QByteArray("killme") << 4;
    QTest::newRow("kill session") << "zoridozo_session" << QByteArray("killme") << 5;
}

void LocalMessagesTest::senders()
{
    QFETCH(QString, server);
    QFETCH(QByteArray, message);
    QFETCH(int, sender);
    // The order must match the sender column of senders_data: for example, row "kill app" has 3,
    // which picks SendKillToApp.
    void (*const senders[])() = {SendWakeToApp, SendWakeToService, SendWakeToSession,
                                 SendKillToApp, SendKillToService, SendKillToSession};
    QLocalServer listener;
    QVERIFY(listener.listen(server));
    QCOMPARE(listener.fullServerName(), m_temp->filePath(server));

    senders[sender]();
    QCOMPARE(receiveOne(listener), message);
    // The socket is reused: a second message makes a connection of its own.
    senders[sender]();
    QCOMPARE(receiveOne(listener), message);
}

void LocalMessagesTest::emptyMessageSaysHello()
{
    QLocalServer listener;
    QVERIFY(listener.listen("korbu"));
    QString message;
    // The message is passed by reference: the test expects an empty one to be replaced by "hello",
    // and the caller sees the new text.
    SendLocalMessage("korbu", LocalSocket2, message);
    QCOMPARE(message, QStringLiteral("hello"));
    QCOMPARE(receiveOne(listener), QByteArray("hello"));
}

void LocalMessagesTest::noServer()
{
    // No server listens under "zoridozo" here, so the call is expected to return without blocking.
    SendWakeToService();
    QString message("killme");
    SendLocalMessage("nobody-listens", LocalSocket1, message);
    // When nobody listens, the caller's text is expected to stay unchanged and the socket to end
    // up unconnected.
    QCOMPARE(message, QStringLiteral("killme"));
    QCOMPARE(LocalSocket1->state(), QLocalSocket::UnconnectedState);
}

void LocalMessagesTest::measures()
{
    QTextCodec *previous = QTextCodec::codecForLocale();
    // With a UTF-8 locale, MeasureText counts encoded bytes. "é" takes 2 and "€" takes 3, so 5,
    // the same as the five ASCII letters of "hello".
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    SystemShare share;
    QCOMPARE(share.MeasureText("hello"), 5);
    QCOMPARE(share.MeasureText(QStringLiteral("é€")), 5);
    QCOMPARE(share.dataSize, 5);
    QTextCodec::setCodecForLocale(previous);

    QImage image(7, 3, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const QString png = m_temp->filePath("picture.png");
    QVERIFY(image.save(png));
    QBuffer encoded;
    encoded.open(QIODevice::WriteOnly);
    // The expected size comes from re-encoding the loaded image as PNG, not from the saved file's
    // bytes, and MeasureImage is expected to report 4 more than that.
    QVERIFY(QImage(png).save(&encoded, "PNG"));
    QCOMPARE(share.MeasureImage(png), 4 + int(encoded.size()));
    QCOMPARE(share.dataSize, 4 + int(encoded.size()));

    const QString text = m_temp->filePath("not-an-image.png");
    QFile file(text);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("plain text");
    file.close();
    QCOMPARE(share.MeasureImage(text), 0);
    // A failed measure returns 0 and leaves dataSize at the last successful value.
    QCOMPARE(share.dataSize, 4 + int(encoded.size()));
    QCOMPARE(share.MeasureImage(m_temp->filePath("missing.png")), 0);

    QSignalSpy woken(&share, &SystemShare::sigWake);
    share.PostWake();
    // The count is checked right after the call without running an event loop, so sigWake must be
    // emitted synchronously.
    QCOMPARE(woken.count(), 1);
}

void LocalMessagesTest::deletedSockets()
{
    ReleaseInstanceLock();
    // After the release, the global lock pointer must be null.
    QVERIFY(!InstanceLock);
    DeleteLocalSockets();
    QVERIFY(!LocalSocket1 && !LocalSocket2 && !LocalSocket3);
    // With all three sockets gone, a send and a second deletion are expected to return without
    // touching freed objects.
    SendKillToApp();
    DeleteLocalSockets();
}

PARVOX_TEST_CLASS(LocalMessagesTest)
#include "tst_localmessages.moc"
