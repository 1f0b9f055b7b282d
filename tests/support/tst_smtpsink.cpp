/*
 * Drives SmtpSink over a raw TCP socket and checks both its replies and the mails it stores. say
 * writes one CRLF-terminated command and reads reply lines until the SMTP continuation marker
 * stops. The dialogue walks through the greeting, EHLO, commands sent out of order, a reset, two
 * mails on one connection and QUIT. The test then compares each stored sender, recipient list,
 * decoded subject and dot-unstuffed body.
 */
#include "smtpsink.h"
#include "testrunner.h"

#include <QTcpSocket>
#include <QTest>

namespace {

/** Sends one line (none when empty) and returns the server's whole reply. */
QByteArray say(QTcpSocket &socket, const QByteArray &line)
{
    // isNull rather than isEmpty: a default QByteArray means read only, which is how the 220
    // greeting is fetched.
    if (!line.isNull())
        socket.write(line + "\r\n");
    QByteArray reply;
    for (;;) {
        // Each wait lasts up to 5 s. On timeout the reply read so far comes back with "<no
        // answer>" appended, so the following check fails with readable text.
        while (!socket.canReadLine())
            if (!socket.waitForReadyRead(5000))
                return reply + "<no answer>";
        const QByteArray text = socket.readLine();
        reply += text;
        if (text.size() < 4 || text.at(3) != '-')
            return reply;
    }
}

} // namespace

/** The SMTP server the mail tests talk to: its dialogue and the mails it keeps. */
class SmtpSinkTest : public QObject
{
    Q_OBJECT

private slots:
    void dialogue();
};

void SmtpSinkTest::dialogue()
{
    SmtpSink sink;
    QVERIFY(sink.start());
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, sink.port());
    QVERIFY(socket.waitForConnected(5000));

    QVERIFY(say(socket, QByteArray()).startsWith("220 "));
    QCOMPARE(say(socket, "EHLO client"), QByteArray("250-127.0.0.1\r\n250 8BITMIME\r\n"));
    QVERIFY(say(socket, "HELO client").startsWith("250 "));
    QVERIFY(say(socket, "VRFY ann").startsWith("502 "));
    // Out of order: RCPT before MAIL gives 503, and so does DATA with a sender but no recipient
    // yet.
    QVERIFY(say(socket, "RCPT TO:<ann@x>").startsWith("503 "));
    QVERIFY(say(socket, "MAIL FROM:<relay@x>").startsWith("250 "));
    QVERIFY(say(socket, "DATA").startsWith("503 "));
    // This recipient is accepted and then discarded by RSET, so the stored mails list only ann and
    // bob.
    QVERIFY(say(socket, "RCPT TO:<dropped@x>").startsWith("250 "));
    QVERIFY(say(socket, "RSET").startsWith("250 "));
    QVERIFY(say(socket, "NOOP").startsWith("250 "));

    // Two mails on one link; the second's subject in RFC 2047, its dotted lines unstuffed.
    for (const QByteArray &subject : {QByteArray("plain"), QByteArray("=?UTF-8?B?w6l0w6k=?=")}) {
        QVERIFY(say(socket, "MAIL FROM:<relay@x>").startsWith("250 "));
        QVERIFY(say(socket, "RCPT TO:<ann+x@y.example>").startsWith("250 "));
        QVERIFY(say(socket, "RCPT TO:<bob@x>").startsWith("250 "));
        QVERIFY(say(socket, "DATA").startsWith("354 "));
        // The text ends with "\r\n." and say adds "\r\n", which ends DATA. The lines "...." and
        // "..x" each lose one leading dot, giving the body "line\r\n...\r\n.x\r\n".
        QVERIFY(say(socket, "Subject: " + subject + "\r\n\r\nline\r\n....\r\n..x\r\n.")
                    .startsWith("250 "));
    }
    QVERIFY(say(socket, "QUIT").startsWith("221 "));
    // The server may close first, so the socket is either already unconnected or must disconnect
    // within 5 s.
    QVERIFY(socket.state() == QAbstractSocket::UnconnectedState
            || socket.waitForDisconnected(5000));

    // Only the two mails completed by a final "." are kept; the reset transaction leaves nothing.
    const QList<SmtpMail> mails = sink.mails();
    QCOMPARE(mails.size(), 2);
    QCOMPARE(mails.at(0).from, QStringLiteral("relay@x"));
    QCOMPARE(mails.at(0).recipients, (QStringList{"ann+x@y.example", "bob@x"}));
    QCOMPARE(mails.at(0).subject(), QStringLiteral("plain"));
    QCOMPARE(mails.at(1).subject(), QStringLiteral("été"));
    QCOMPARE(mails.at(1).body(), QByteArray("line\r\n...\r\n.x\r\n"));
}

PARVOX_TEST_CLASS(SmtpSinkTest)
#include "tst_smtpsink.moc"
