#include "fakeendpoints.h"
#include "fakeservice.h"

#include <QCryptographicHash>
#include <QTcpSocket>

namespace {

constexpr int kSmtpWaitMs = 10000;

/** The code of the server's next reply (its last line for a multi-line one); -1 when none came. */
int readReply(QTcpSocket &socket)
{
    for (;;) {
        while (!socket.canReadLine())
            if (!socket.waitForReadyRead(kSmtpWaitMs))
                return -1;
        const QByteArray line = socket.readLine();
        if (line.size() < 4 || line.at(3) != '-')
            return line.left(3).toInt();
    }
}

bool exchange(QTcpSocket &socket, const QByteArray &command, int expected)
{
    socket.write(command + "\r\n");
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(kSmtpWaitMs))
            return false;
    return readReply(socket) == expected;
}

/** The subject as a header value: as it is in ASCII, else one RFC 2047 word. */
QByteArray subjectHeader(const QString &subject)
{
    const QByteArray utf8 = subject.toUtf8();
    for (const char c : utf8)
        if (uchar(c) < 0x20 || uchar(c) > 0x7e)
            return "=?UTF-8?B?" + utf8.toBase64() + "?=";
    return utf8;
}

/** The mail's data: header, a blank line, the body in CR LF lines, leading dots doubled. */
QByteArray mailData(const QString &to, const QString &subject, const QString &body)
{
    QByteArray data = "From: Parvox relay <relay@localhost>\r\nTo: <" + to.toUtf8()
        + ">\r\nSubject: " + subjectHeader(subject)
        + "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
          "Content-Transfer-Encoding: 8bit\r\n\r\n";
    QByteArray text = body.toUtf8();
    text.replace("\r\n", "\n");
    if (!text.endsWith('\n'))
        text += '\n';
    text.chop(1);
    for (const QByteArray &line : text.split('\n'))
        data += (line.startsWith('.') ? "." + line : line) + "\r\n";
    return data;
}

bool sendMail(quint16 port, const QString &to, const QString &subject, const QString &body)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(kSmtpWaitMs) || readReply(socket) != 220)
        return false;
    const bool sent = exchange(socket, "EHLO relay.localhost", 250)
        && exchange(socket, "MAIL FROM:<relay@localhost>", 250)
        && exchange(socket, "RCPT TO:<" + to.toUtf8() + ">", 250) && exchange(socket, "DATA", 354)
        && exchange(socket, mailData(to, subject, body) + ".", 250);
    exchange(socket, "QUIT", 221);
    return sent;
}

// POST /api_smtp_relay_v6.php, form login, tache, objet, message, key,
// details: with the key the shared marker gives, the report goes to the SMTP
// sink as one mail to the login.
FakeReply relay(const FakeRequest &request, const QJsonObject &state)
{
    const QJsonObject settings = state.value(QStringLiteral("mailRelay")).toObject();
    const QString marker = settings.value(QStringLiteral("marker")).toString();
    const QString subject = request.formValue(QStringLiteral("objet"));
    const QString message = request.formValue(QStringLiteral("message"));
    const QByteArray key
        = QCryptographicHash::hash(
              (QLatin1Char('*') + marker + subject + message + QLatin1Char('*')).toUtf8(),
              QCryptographicHash::Md5)
              .toHex();
    if (request.formValue(QStringLiteral("key")).toUtf8() != key)
        return FakeReply::raw(403, "wrong key", "text/plain");
    const QString body = message + QLatin1Char('\n') + request.formValue(QStringLiteral("details"));
    const auto port = quint16(settings.value(QStringLiteral("smtpPort")).toInt());
    if (!sendMail(port, request.formValue(QStringLiteral("login")), subject, body))
        return FakeReply::raw(502, "mail server unreachable", "text/plain");
    return FakeReply::raw(200, "OK", "text/plain");
}

} // namespace

QString fakeMailRelayPath()
{
    return QStringLiteral("/api_smtp_relay_v6.php");
}

void installFakeMailRelayEndpoints(FakeService &service)
{
    service.setHandler("POST", fakeMailRelayPath(), relay);
}
