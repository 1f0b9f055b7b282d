/*
 * Runs a small SMTP server on a thread of its own. Server accepts each connection on that thread
 * and hangs a Session off the socket. Session cuts the incoming bytes into CR LF lines and passes
 * each to command or, after DATA, to dataLine. A finished mail goes to keep, which appends it
 * under the mutex that mails and clear share with the test's thread. SmtpMail's helpers parse a
 * mail's raw data afterwards.
 */
#include "smtpsink.h"

#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>

// Accepts the links and gives each a session; lives in the sink's thread.
class SmtpSink::Server : public QTcpServer
{
public:
    explicit Server(SmtpSink *sink)
        : m_sink(sink)
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    SmtpSink *m_sink;
};

// The SMTP dialogue of one link.
class SmtpSink::Session : public QObject
{
public:
    // The session is the socket's child, so the socket's deleteLater on disconnect removes the
    // session too.
    Session(SmtpSink *sink, QTcpSocket *socket)
        : QObject(socket)
        , m_sink(sink)
        , m_socket(socket)
    {
        connect(socket, &QTcpSocket::readyRead, this, &Session::readLines);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        reply("220 127.0.0.1 ESMTP sink");
    }

private:
    void readLines();
    void command(const QByteArray &line);
    void dataLine(QByteArray line);
    void reply(const QByteArray &text) { m_socket->write(text + "\r\n"); }
    void reset()
    {
        m_mail = SmtpMail();
        m_inData = false;
    }
    /** The address of "MAIL FROM:<a>" or "RCPT TO:<a>". */
    static QString address(const QByteArray &line)
    {
        QByteArray value = line.mid(line.indexOf(':') + 1).trimmed();
        if (value.startsWith('<') && value.endsWith('>'))
            value = value.mid(1, value.size() - 2);
        return QString::fromUtf8(value);
    }

    SmtpSink *m_sink;
    QTcpSocket *m_socket;
    QByteArray m_buffer;
    SmtpMail m_mail;
    bool m_inData = false;
};

void SmtpSink::Server::incomingConnection(qintptr descriptor)
{
    // The server is the socket's parent, so the socket lives in the sink's thread and goes when
    // the server is deleted.
    auto *socket = new QTcpSocket(this);
    socket->setSocketDescriptor(descriptor);
    new Session(m_sink, socket);
}

void SmtpSink::Session::readLines()
{
    m_buffer += m_socket->readAll();
    // A line is handled only once its CR LF is in; a partial line waits in m_buffer for the next
    // readyRead. The mode is checked per line, so a DATA command and the message lines behind it
    // in one packet are split correctly.
    for (int end = m_buffer.indexOf("\r\n"); end >= 0; end = m_buffer.indexOf("\r\n")) {
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 2);
        if (m_inData)
            dataLine(line);
        else
            command(line);
    }
}

void SmtpSink::Session::command(const QByteArray &line)
{
    const QByteArray upper = line.toUpper();
    // Only the verb is matched in upper case; address reads the original line, so addresses keep
    // their case.
    const QByteArray verb = upper.split(' ').first();
    if (verb == "EHLO") {
        reply("250-127.0.0.1");
        reply("250 8BITMIME");
    } else if (verb == "HELO") {
        reply("250 127.0.0.1");
    } else if (upper.startsWith("MAIL FROM:")) {
        reset();
        m_mail.from = address(line);
        reply("250 OK");
    } else if (upper.startsWith("RCPT TO:")) {
        if (m_mail.from.isNull()) {
            reply("503 MAIL first");
            return;
        }
        m_mail.recipients << address(line);
        reply("250 OK");
    } else if (verb == "DATA") {
        if (m_mail.recipients.isEmpty()) {
            reply("503 RCPT first");
            return;
        }
        m_inData = true;
        reply("354 End data with <CR><LF>.<CR><LF>");
    } else if (verb == "RSET") {
        reset();
        reply("250 OK");
    } else if (verb == "NOOP") {
        reply("250 OK");
    } else if (verb == "QUIT") {
        reply("221 Bye");
        m_socket->disconnectFromHost();
    } else {
        reply("502 Command not implemented");
    }
}

void SmtpSink::Session::dataLine(QByteArray line)
{
    // A lone dot ends the message; the mail is stored, and the same link may start another with
    // MAIL FROM.
    if (line == ".") {
        m_sink->keep(m_mail);
        reset();
        reply("250 OK");
        return;
    }
    // Drops the dot a client puts before a line that starts with one, e.g. "..x" becomes ".x".
    if (line.startsWith('.'))
        line.remove(0, 1);
    m_mail.data += line + "\r\n";
}

SmtpSink::SmtpSink()
{
    m_thread.setObjectName(QStringLiteral("smtp sink"));
}

SmtpSink::~SmtpSink()
{
    // The server and its sockets belong to m_thread, so they are deleted there before the thread
    // stops; the blocking call waits until that is done.
    if (m_server)
        QMetaObject::invokeMethod(
            m_server, [server = m_server] { delete server; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

bool SmtpSink::start()
{
    if (m_server)
        return m_port != 0;
    m_server = new Server(this);
    m_server->moveToThread(&m_thread);
    m_thread.start();
    // The blocking call makes start return only after listen ran on the sink's thread, so m_port
    // is set. A failed listen leaves 0, and any later start also returns false.
    QMetaObject::invokeMethod(
        m_server,
        [this] {
            if (m_server->listen(QHostAddress::LocalHost))
                m_port = m_server->serverPort();
        },
        Qt::BlockingQueuedConnection);
    return m_port != 0;
}

QList<SmtpMail> SmtpSink::mails() const
{
    QMutexLocker locker(&m_mutex);
    return m_mails;
}

void SmtpSink::clear()
{
    QMutexLocker locker(&m_mutex);
    m_mails.clear();
}

void SmtpSink::keep(const SmtpMail &mail)
{
    QMutexLocker locker(&m_mutex);
    m_mails << mail;
}

QByteArray SmtpMail::header(const QByteArray &name) const
{
    const int end = data.indexOf("\r\n\r\n");
    QByteArray head = end < 0 ? data : data.left(end);
    // Joins folded lines before splitting, e.g. "Subject: a\r\n b" reads "a b".
    head.replace("\r\n ", " ").replace("\r\n\t", " ");
    for (const QByteArray &line : head.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
            return line.mid(colon + 1).trimmed();
    }
    return QByteArray();
}

QString SmtpMail::subject() const
{
    QString text;
    // Decoded words are appended with no space between them, plain words with one space once text
    // is non-empty; only UTF-8 "B" words are decoded.
    for (const QByteArray &word : header("Subject").split(' ')) {
        const QByteArray prefix = "=?UTF-8?B?";
        if (word.toUpper().startsWith(prefix) && word.endsWith("?="))
            text += QString::fromUtf8(
                QByteArray::fromBase64(word.mid(prefix.size(), word.size() - prefix.size() - 2)));
        else
            text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + QString::fromUtf8(word);
    }
    return text;
}

QByteArray SmtpMail::body() const
{
    const int end = data.indexOf("\r\n\r\n");
    // Data without an empty line has no body.
    return end < 0 ? QByteArray() : data.mid(end + 4);
}
