#include "reportmail.h"

#include "engine/common/serviceform.h"
#include "engine/common/systemglobal.h"
#include "engine/common/systemqueries.h"

#include <QCryptographicHash>

namespace {

/** A message lists at most this many entries of a list; the details list them all. */
const int FIRST_ENTRIES = 10;
/** A report lists at most this many of the files a run sent or a restore brought back. */
const int MAX_LISTED_FILES = 10000;

} // namespace

ReportText::ReportText(LineEnd end)
    : m_end(end == Lf ? QStringLiteral("\n") : QStringLiteral("\r\n"))
{
}

ReportText &ReportText::header(const QString &title)
{
    return line(QString(20, QLatin1Char('-')) + QLatin1Char(' ') + title + QLatin1Char(' ')
                + QString(31, QLatin1Char('-')));
}

ReportText &ReportText::line(const QString &text)
{
    m_text += text;
    m_text += m_end;
    return *this;
}

ReportText &ReportText::entries(const QStringList &list, int limit)
{
    const int count = limit < 0 ? list.size() : qMin(limit, list.size());
    for (int i = 0; i < count; ++i)
        line(list.at(i));
    return *this;
}

ReportText &ReportText::firstEntries(const QString &title, const QStringList &list)
{
    return header(title).entries(list, FIRST_ENTRIES).line();
}

ReportText &ReportText::fullList(const QString &title, const QStringList &list)
{
    return header(title).entries(list).line().line().line();
}

ReportText &ReportText::cappedEntries(const QStringList &list, const QString &notice)
{
    entries(list, MAX_LISTED_FILES);
    if (list.size() > MAX_LISTED_FILES) {
        line(notice);
        for (int i = 0; i < 3; ++i)
            line(QStringLiteral("..."));
        line(list.constLast());
    }
    return *this;
}

ReportText &ReportText::append(const QString &text)
{
    m_text += text;
    return *this;
}

QByteArray ReportMail::CheckKey() const
{
    const QString covered = QLatin1Char('*') + marker + subject + message + QLatin1Char('*');
    return QCryptographicHash::hash(covered.toUtf8(), QCryptographicHash::Md5).toHex();
}

QByteArray ReportMail::FormBody(bool masked) const
{
    // Every value is encoded: a "&" or "=" in a file name or a "+" in a login
    // would otherwise change the form's fields.
    const auto encoded = [](const QString &value) {
        return value.toUtf8().toPercentEncoding();
    };
    const QByteArray hidden = QByteArrayLiteral("***");
    return "login=" + encoded(login) + "&tache=" + (masked ? hidden : encoded(marker))
        + "&objet=" + encoded(subject) + "&message=" + encoded(message)
        + "&key=" + (masked ? hidden : CheckKey()) + "&details=" + encoded(details);
}

void ReportMail::Post(const std::function<void(QNetworkReply *)> &handler) const
{
    PostServiceForm(URL_SMTP_RELAY, FormBody(), handler);
}

QString ReportMail::OsName()
{
    return SYSTEM_QUERIES ? SYSTEM_QUERIES->GetOsName() : QString();
}
