// The report mail of a restore: its texts, built from the ended restore, and
// the relay's answer, which nothing records.
#include "taskthreadrestore.h"

#include "reportmail.h"

#include "engine/common/configxml.h"
#include "engine/common/systemglobal.h"
#include "engine/common/util.h"

#include <QNetworkReply>

namespace {

const QString RESTORE_TIME_FORMAT = QStringLiteral("yyyy-MM-dd  hh:mm:ss");

} // namespace

void TaskThreadRestore::SendMail()
{
    const ConfigXML &config = *GetConfig();
    // A stop outranks failures: a stopped restore with failed files still reports "stop", and
    // "error" appears only when the restore ran to its end and some files failed.
    const QString status = m_stop.load() ? tr("stop")
        : m_failedFiles.isEmpty()        ? tr("OK")
                                         : tr("error");
    // The suffix starts with a space so that counts read, for example, "Total files : 12 files".
    const QString files = QLatin1Char(' ') + tr("files");
    const QString count = QString::number(m_restoredCount);

    ReportText message(ReportText::Lf);
    message.header(tr("BASE"));
    message.line(tr("Account : ") + config.login);
    message.line(tr("Task : ") + m_taskName).line();
    message.header(tr("STATUS"));
    message.line(tr("Status : ") + status).line();
    message.header(tr("Start / Stop"));
    message.line(tr("Start : ") + m_startTime.toString(RESTORE_TIME_FORMAT));
    message.line(tr("Stop : ") + m_endTime.toString(RESTORE_TIME_FORMAT));
    message.line(tr("Elapsed Time : ") + Util::DurationBetween(m_startTime, m_endTime)).line();
    message.header(tr("RESUME"));
    // Both lines carry the restored count.
    message.line(tr("Total files : ") + count + files);
    message.line(tr("Restore files : ") + count + files + QStringLiteral(" (")
                 + Util::SizeToText(m_restoredSize) + QLatin1Char(')'));
    // A section closes with a bare line() call, added after its last line.
    message.line(tr("Files error : ") + QString::number(m_failedFiles.size()) + files).line();
    if (!m_failedFiles.isEmpty())
        message.firstEntries(tr("the first 10 error files : "), m_failedFiles);
    message.header(tr("system info"));
    message.line(tr("version : ") + PRODUCT_VERSION);
    message.line(tr("OS : ") + ReportMail::OsName());
    message.line(tr("server : ") + config.server);
    // Any non-zero index value counts as active.
    message.line(tr("index : ") + (config.index != 0 ? tr("active") : tr("inactive"))).line();

    // The details part holds the full list of failures and the restored text; each is added only
    // when it is non-empty, so an error-free restore with nothing restored leaves details empty.
    ReportText details(ReportText::CrLf);
    if (!m_failedFiles.isEmpty())
        details.fullList(tr("error files"), m_failedFiles);
    if (m_restoredCount > 0)
        details.header(tr("download files")).append(m_restoredText);

    ReportMail mail;
    mail.login = config.login;
    mail.marker = config.mailmarker;
    // For a task "Docs" that ended without failures, this gives "Report of restore Docs (OK)".
    mail.subject = tr("Report of restore") + QLatin1Char(' ') + m_taskName + QStringLiteral(" (")
        + status + QLatin1Char(')');
    mail.message = message.text();
    mail.details = details.text();
    // The callback captures this, so the task object must still exist when the relay answers.
    mail.Post([this](QNetworkReply *reply) { ReplySendMail(reply); });
}

void TaskThreadRestore::ReplySendMail(QNetworkReply *reply)
{
    // The outcome is not kept: the answer is read and dropped.
    if (reply->error() == QNetworkReply::NoError)
        reply->readAll();
    // deleteLater is used because the reply may still be in use by the code that delivered it; it
    // runs on error and on success alike.
    reply->deleteLater();
}
