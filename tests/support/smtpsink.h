#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

/** One mail as an SMTP client handed it over. */
struct SmtpMail
{
    QString from;
    QStringList recipients;
    /** Header and body as sent after DATA, lines ending CR LF, leading dots unstuffed. */
    QByteArray data;

    /** The value of the first header of that name (case-insensitive), folded lines joined. */
    QByteArray header(const QByteArray &name) const;
    /** The Subject header, RFC 2047 "B" words in UTF-8 decoded. */
    QString subject() const;
    /** What follows the first empty line. */
    QByteArray body() const;
};

/**
 * An SMTP server on 127.0.0.1 that keeps every mail it is given: greeting,
 * EHLO / HELO, MAIL FROM, RCPT TO, DATA, RSET, NOOP and QUIT; any other
 * command gets 502. It serves on a thread of its own, so a client may talk
 * to it blocking from any thread, the test's included.
 */
class SmtpSink
{
public:
    SmtpSink();
    ~SmtpSink();
    SmtpSink(const SmtpSink &) = delete;
    SmtpSink &operator=(const SmtpSink &) = delete;

    /** Listens on a free port of 127.0.0.1. */
    bool start();
    quint16 port() const { return m_port; }

    /** The mails received so far, oldest first. Any thread. */
    QList<SmtpMail> mails() const;
    void clear();

private:
    class Server;
    class Session;

    void keep(const SmtpMail &mail);

    QThread m_thread;
    Server *m_server = nullptr; ///< lives in m_thread; deleted there by the destructor
    quint16 m_port = 0;
    mutable QMutex m_mutex;
    QList<SmtpMail> m_mails; ///< under m_mutex
};
