#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class QNetworkReply;

/**
 * One text of a report mail, built line by line: the message text ends its
 * lines with LF, the details text with CR LF. Titles and labels come
 * translated from the report that builds the text.
 */
class ReportText
{
public:
    enum LineEnd { Lf, CrLf };

    explicit ReportText(LineEnd end);

    /** A section header: 20 hyphens, a blank, the title, a blank, 31 hyphens. */
    ReportText &header(const QString &title);
    /** The text and the line end; without text an empty line. */
    ReportText &line(const QString &text = QString());
    /** The first limit entries of the list (every entry when limit is negative), one a line. */
    ReportText &entries(const QStringList &list, int limit = -1);
    /** A message's list: a header, the first 10 entries, an empty line. */
    ReportText &firstEntries(const QString &title, const QStringList &list);
    /** A details list: a header, every entry, three empty lines. */
    ReportText &fullList(const QString &title, const QStringList &list);
    /**
     * The first 10000 entries, one a line; of a longer list then the notice,
     * three "..." lines and its last entry. Bounds a report of a huge run.
     */
    ReportText &cappedEntries(const QStringList &list, const QString &notice);
    /** Text as it stands, its own line ends included. */
    ReportText &append(const QString &text);

    const QString &text() const { return m_text; }

private:
    QString m_text;
    QString m_end;
};

/**
 * A report mail as the mail relay takes it: one form of six fields, posted
 * to the relay endpoint. The check key lets the relay tell the program's
 * reports from anything else posted there.
 */
struct ReportMail
{
    QString login;
    /** The relay's shared marker (the configuration's mailmarker); never logged. */
    QString marker;
    QString subject;
    QString message;
    QString details;

    /** MD5 of the UTF-8 bytes of "*" + marker + subject + message + "*", 32 lower-case hex digits.
     */
    QByteArray CheckKey() const;
    /**
     * "login", "tache" (the marker), "objet", "message", "key", "details" in
     * this order, each value UTF-8 and percent-encoded (only letters, digits,
     * "-", ".", "_" and "~" stay). masked: the marker and the key read "***",
     * the form as a log row may show it.
     */
    QByteArray FormBody(bool masked = false) const;
    /**
     * Posts the form to the relay (PostServiceForm: the configured service
     * address and time-out) and waits on the calling thread; handler reads
     * the reply there and schedules its deletion.
     */
    void Post(const std::function<void(QNetworkReply *)> &handler) const;

    /** The operating system's name for the report's system section; empty when unknown. */
    static QString OsName();
};
