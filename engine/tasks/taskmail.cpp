// The report mail of a backup run: its texts, built from the finished run's
// state, and the relay's answer.
#include "taskthread.h"

#include "reportmail.h"

#include "engine/common/configxml.h"
#include "engine/common/engineconstants.h"
#include "engine/common/systemglobal.h"
#include "engine/common/taskbilan.h"
#include "engine/common/util.h"

#include <QNetworkReply>
#include <QReadLocker>

namespace {

// Turns a switch into the word shown on each line of the Config section.
QString activity(bool active)
{
    return active ? TaskThread::tr("active") : TaskThread::tr("inactive");
}

/** The first count entries of the list: the counters bound the report's loops. */
QStringList counted(const QStringList &list, int count)
{
    // qMax turns a negative count into an empty list. A count above the list's size returns the
    // whole list: 3 entries with count 5 give 3.
    return list.mid(0, qMax(0, count));
}

/** What the report reads of the task record, copied in one hold of the settings lock. */
struct ReportedRecord
{
    // With a null task every field keeps its default. The Config section then shows versioning and
    // synchronise as inactive. Copying the fields once means the lock is not held while the texts
    // are formatted.
    explicit ReportedRecord(const TaskBilan *task)
    {
        if (!task)
            return;
        QReadLocker locker(&GetConfig()->settingsLock);
        savetype = task->savetype;
        time = task->time;
        stoptime = task->stoptime;
        shutdown = task->shutdown;
        startup = task->startup;
        version = task->version;
        beforescript = task->beforescript;
        afterscript = task->afterscript;
        syncdays = task->syncdays;
        nextexec = task->nextexec;
        startexecdate = task->startexecdate;
        startexectime = task->startexectime;
        intel_min = task->intel_min;
        intel_du = task->intel_du;
        intel_au = task->intel_au;
        intel_idle = task->intel_idle;
        intel_cpu = task->intel_cpu;
        intel_once = task->intel_once;
        continueexectimes = task->continueexectimes;
        continueexecfiles = task->continueexecfiles;
        continuefiles = task->continuefiles;
    }

    QString savetype;
    QString time;
    QString stoptime;
    int shutdown = 0;
    int startup = 0;
    // Versioning counts as active only above 1, so the default of 1 reads as inactive.
    int version = 1;
    QString beforescript;
    QString afterscript;
    // Synchronise counts as active at 0 or more; -1 reads as inactive.
    int syncdays = -1;
    QString nextexec;
    QDate startexecdate;
    QTime startexectime;
    int intel_min = 0;
    QTime intel_du;
    QTime intel_au;
    int intel_idle = 0;
    int intel_cpu = 0;
    int intel_once = 0;
    int continueexectimes = 0;
    int continueexecfiles = 0;
    // Maps each uploaded path to how many times it was uploaded. Its size adds to the intelligent
    // file count.
    QMap<QString, int> continuefiles;
};

/** The texts of a run's report; reads the finished run and its record's copy. */
class RunReport
{
public:
    // Only references are kept: the run, the record copy and the config must outlive the report.
    // Each Add call appends to m_message or m_details, so sections appear in the order they are
    // added.
    RunReport(const TaskThread &run, const ReportedRecord &record, const ConfigXML &config)
        : m_run(run)
        , m_record(record)
        , m_config(config)
    {
    }

    void AddBase(const QString &statusText)
    {
        m_message.header(TaskThread::tr("Base"));
        m_message.line(TaskThread::tr("Account : ") + m_run.m_user);
        // The space line is left out whenever hidespace is not 0.
        if (m_config.hidespace == 0)
            m_message.line(TaskThread::tr("Space : ") + m_config.spaceinfo);
        m_message.line(TaskThread::tr("Task : ") + m_run.m_taskName).line();
        m_message.header(TaskThread::tr("Status"));
        m_message.line(TaskThread::tr("Status : ") + statusText).line();
    }

    // The window line always appears. The idle, cpu and once lines appear only when their settings
    // are not 0.
    void AddIntelligentSection()
    {
        const ReportedRecord &r = m_record;
        m_message.header(TaskThread::tr("intel mode"));
        m_message.line(TaskThread::tr("intel label") + QLatin1Char(' ')
                       + QString::number(r.intel_min) + QLatin1Char(' ')
                       + TaskThread::tr("minutes ") + QLatin1Char(' ') + TaskThread::tr("intel du")
                       + QLatin1Char(' ') + r.intel_du.toString(QStringLiteral("hh:mm"))
                       + QLatin1Char(' ') + TaskThread::tr("intel au") + QLatin1Char(' ')
                       + r.intel_au.toString(QStringLiteral("hh:mm")));
        if (r.intel_idle != 0)
            m_message.line(TaskThread::tr("intel idle") + QLatin1Char(' ')
                           + QString::number(r.intel_idle) + TaskThread::tr("intel idle label"));
        if (r.intel_cpu != 0)
            m_message.line(TaskThread::tr("intel cpu") + QLatin1Char(' ')
                           + QString::number(r.intel_cpu) + TaskThread::tr("intel cpu label"));
        if (r.intel_once != 0)
            m_message.line(TaskThread::tr("intel once"));
        m_message.line();
        // The count adds continueexecfiles to the number of distinct paths in continuefiles: 10
        // and 4 paths give 14.
        m_message.line(TaskThread::tr("intel files : ")
                       + QString::number(r.continueexecfiles + r.continuefiles.size()));
        m_message.line(TaskThread::tr("intel number : ") + QString::number(r.continueexectimes))
            .line();
    }

    void AddIntelligentDetails()
    {
        // Without uploaded paths the details get nothing from this section.
        if (m_record.continuefiles.isEmpty())
            return;
        m_details.header(TaskThread::tr("uploaded files"));
        // The map's keys are the paths in ascending order.
        for (auto it = m_record.continuefiles.cbegin(); it != m_record.continuefiles.cend(); ++it)
            m_details.line(it.key() + QStringLiteral(" - ") + QString::number(it.value())
                           + QLatin1Char(' ') + TaskThread::tr("times"));
    }

    // The stop time is the time passed in, not a stored value. savetype decides whether the totals
    // speak of bases or files.
    void AddRunSection(const QDateTime &now)
    {
        const ReportedRecord &r = m_record;
        m_message.header(TaskThread::tr("Start / Stop"));
        m_message.line(
            TaskThread::tr("Start : ") + r.startexecdate.toString(QStringLiteral("dd/MM/yyyy"))
            + QStringLiteral("  ") + r.startexectime.toString(QStringLiteral("hh:mm:ss")));
        m_message.line(TaskThread::tr("Stop : ")
                       + now.toString(QStringLiteral("dd/MM/yyyy  hh:mm:ss")));
        m_message.line(TaskThread::tr("Elapsed Time : ") + m_run.m_elapsedText);
        m_message.line(TaskThread::tr("Next Execution : ") + r.nextexec).line();

        m_message.header(TaskThread::tr("Resume"));
        const bool database = r.savetype == SAVECONTENT_DB;
        const QString unit = database ? TaskThread::tr("bases") : TaskThread::tr("files");
        // The Total and Analysed lines both show this same text.
        const QString analysed = QString::number(m_run.m_analyzeFiles) + QLatin1Char(' ') + unit
            + QStringLiteral(" (") + Util::SizeToText(m_run.m_totalSize) + QLatin1Char(')');
        m_message.line(
            (database ? TaskThread::tr("Total bases : ") : TaskThread::tr("Total files : "))
            + analysed);
        m_message.line(
            (database ? TaskThread::tr("Bases analysed : ") : TaskThread::tr("Files analysed : "))
            + analysed);
        // Backup, backuped and synchronised lines show a size. The error and warning lines leave
        // out the size, since files() omits it when no size is passed.
        m_message.line(TaskThread::tr("Files to backup : ")
                       + files(m_run.m_nChosen, m_run.m_todoBytes));
        m_message.line(TaskThread::tr("Files backuped : ")
                       + files(m_run.m_nDone, m_run.m_doneBytes));
        m_message.line(TaskThread::tr("Files Synchronized : ")
                       + files(m_run.m_nSynced, m_run.m_syncBytes));
        m_message.line(TaskThread::tr("Files error : ") + files(m_run.m_nErrors));
        m_message.line(TaskThread::tr("Files warning : ") + files(m_run.m_nMissingSources)).line();
    }

    // Each list is cut to its counter, so entries beyond the counter never reach the details.
    void AddRunDetails()
    {
        if (m_run.m_nErrors != 0) {
            m_details.fullList(TaskThread::tr("error files"),
                               counted(m_run.m_errors, m_run.m_nErrors));
        }
        if (m_run.m_nMissingSources != 0) {
            m_details.fullList(TaskThread::tr("warning files"),
                               counted(m_run.m_missingSources, m_run.m_nMissingSources));
        }
        const QStringList done = counted(m_run.m_doneFiles, m_run.m_nDone);
        if (done.isEmpty())
            return;
        // The uploaded list goes through cappedEntries with a closing note; the cap itself is
        // applied there.
        m_details.header(TaskThread::tr("uploaded files"))
            .cappedEntries(done, TaskThread::tr("not show more then 10000 the files"));
    }

    void AddConfigSection()
    {
        const ReportedRecord &r = m_record;
        m_message.header(TaskThread::tr("Config"));
        m_message.line(TaskThread::tr("planning : ") + r.time);
        // Raw and index come from the run itself; every other switch comes from the record copy.
        const std::pair<QString, bool> switches[] = {
            {TaskThread::tr("stop time : "), !r.stoptime.isEmpty()},
            {TaskThread::tr("shutdown when finish : "), r.shutdown != 0},
            {TaskThread::tr("start application : "), r.startup != 0},
            {TaskThread::tr("versionning : "), r.version > 1},
            {TaskThread::tr("exec before : "), !r.beforescript.isEmpty()},
            {TaskThread::tr("exec after : "), !r.afterscript.isEmpty()},
            {TaskThread::tr("synchronise : "), r.syncdays >= 0},
            {TaskThread::tr("raw : "), m_run.m_rawRead},
            {TaskThread::tr("index : "), m_run.m_useIndex},
        };
        for (const auto &entry : switches)
            m_message.line(entry.first + activity(entry.second));
        m_message.line();
    }

    void AddFirstEntries()
    {
        // The tuple keeps a reference to each run list, so nothing is copied here. A list whose
        // counter is 0 is skipped.
        const std::tuple<int, QString, const QStringList &> lists[] = {
            {m_run.m_nErrors, TaskThread::tr("the first 10 error files when saving : "),
             m_run.m_errors},
            {m_run.m_nMissingSources,
             TaskThread::tr("the first 10 warning files or folders when saving : "),
             m_run.m_missingSources},
            {m_run.m_nSyncErrors, TaskThread::tr("the first 10 sync files when sync : "),
             m_run.m_syncErrors},
        };
        for (const auto &[count, title, list] : lists) {
            if (count != 0)
                m_message.firstEntries(title, counted(list, count));
        }
    }

    void AddSystemSection()
    {
        m_message.header(TaskThread::tr("system info"));
        // The server line shows the config's server value, and the trigger mode is the run-mode
        // text InitLog built.
        m_message.line(TaskThread::tr("version : ") + PRODUCT_VERSION);
        m_message.line(TaskThread::tr("OS : ") + ReportMail::OsName());
        m_message.line(TaskThread::tr("server : ") + m_config.server);
        m_message.line(TaskThread::tr("trigger mode : ") + m_run.m_runModeText).line();
    }

    // Each text ends its lines in the mode its ReportText was given at construction.
    QString Message() const { return m_message.text(); }
    QString Details() const { return m_details.text(); }

private:
    /** count + " files", and the size in brackets when one is given. */
    static QString files(int count, qint64 bytes = -1)
    {
        // bytes defaults to -1, which leaves out the size; 0 bytes still prints a size.
        QString text = QString::number(count) + QLatin1Char(' ') + TaskThread::tr("files");
        if (bytes >= 0)
            text += QStringLiteral(" (") + Util::SizeToText(bytes) + QLatin1Char(')');
        return text;
    }

    const TaskThread &m_run;
    const ReportedRecord &m_record;
    const ConfigXML &m_config;
    ReportText m_message{ReportText::Lf};
    ReportText m_details{ReportText::CrLf};
};

} // namespace

// This is a separate rule order from SetSummaryState. It tests counters instead of lists and
// checks tolerance before missing sources. With missing sources or any tolerated errors it gives
// the OK-with-reason word, and it says neutral when nothing was chosen rather than nothing done.
// Rules 1 and 5 share one text.
QString TaskThread::MailStatusWord()
{
    // The rules in their order; the first that holds gives the word.
    const QString connectionLost = tr("error") + QStringLiteral(", ") + tr("lost connection");
    if (m_connectionLost.load())
        return connectionLost;
    if (m_stoppedInWork)
        return tr("stop");
    if (m_nErrors != 0 && !ErrorsTolerated())
        return tr("error");
    if (m_nSyncErrors != 0 && !SyncErrorsTolerated())
        return tr("sync error");
    if (m_remote != 0 && !IsNetworkActive())
        return connectionLost;
    if (m_nMissingSources != 0 || ErrorsTolerated() || SyncErrorsTolerated())
        return tr("OK (Motif: Voir journal)");
    if (m_nChosen == 0)
        return tr("neutral");
    if (m_nChosen == m_nDone)
        return tr("OK");
    return tr("unknown");
}

void TaskThread::SendMail()
{
    Trace(QStringLiteral("begin"), QStringLiteral("SendMail"));
    LogDev(QStringLiteral("begin"), QStringLiteral("SendMail"), QString());
    LogDev(QStringLiteral("mail"), URL_SMTP_RELAY, QString());

    // The bare status word goes into the subject; the status line in the body also carries the
    // note.
    const QString status = MailStatusWord();
    QString note;
    {
        // m_note is copied under m_stopMutex and then used without the lock. With note "X" and
        // status "stop" the body reads "stop ( X )".
        QMutexLocker locker(&m_stopMutex);
        note = m_note;
    }
    const QString statusText
        = note.isEmpty() ? status : status + QStringLiteral(" ( ") + note + QStringLiteral(" )");
    // The task record is copied once here, so the settings lock is held only for that copy.
    const ReportedRecord record(m_task);
    RunReport report(*this, record, *m_config);
    report.AddBase(statusText);
    // Intelligent runs swap the run section and run details for the intelligent ones. Config,
    // first entries and system info follow in both cases.
    if (m_intelMode) {
        LogDev(QStringLiteral("mail"), QStringLiteral("intel mail1"), QString());
        report.AddIntelligentSection();
        LogDev(QStringLiteral("mail"), QStringLiteral("intel mail2"), QString());
        report.AddIntelligentDetails();
        LogDev(QStringLiteral("mail"), QStringLiteral("intel mail3"), QString());
    } else {
        report.AddRunSection(currentDateTime());
        report.AddRunDetails();
    }
    LogDev(QStringLiteral("mail"), QStringLiteral("after collect info"), QString());
    report.AddConfigSection();
    report.AddFirstEntries();
    report.AddSystemSection();

    ReportMail mail;
    mail.login = m_user;
    mail.marker = m_config->mailmarker;
    // Two blanks stand between "]" and "-".
    mail.subject = QLatin1Char('(') + status + QStringLiteral(") ") + m_beneficiary
        + QStringLiteral(" [") + m_user + QStringLiteral("] ") + QStringLiteral(" - ") + m_taskName;
    mail.message = report.Message();
    mail.details = report.Details();
    LogDev(QStringLiteral("mail"), QString::fromUtf8(mail.FormBody(true)), QString());
    LogDev(QStringLiteral("mail"), QStringLiteral("before send"), QString());
    // Post returns before the relay answers. The lambda captures this, so the thread object must
    // live until ReadMail runs.
    mail.Post([this](QNetworkReply *reply) { ReadMail(reply); });

    Trace(QStringLiteral("end"), QStringLiteral("SendMail"));
    LogDev(QStringLiteral("end"), QStringLiteral("SendMail"), QString());
}

void TaskThread::ReadMail(QNetworkReply *reply)
{
    Trace(QStringLiteral("begin"), QStringLiteral("ReadMail"));
    LogDev(QStringLiteral("begin"), QStringLiteral("ReadMail"), QString());
    // The status code is only logged. When the reply carries no HTTP status, for instance after a
    // connection failure, the logged value after "status_code=" is empty.
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    LogDev(QStringLiteral("mail"),
           QStringLiteral("status_code=")
               + (code.isValid() ? QString::number(code.toInt()) : QString()),
           QString());
    // The outcome rests only on the network error of the reply.
    if (reply->error() != QNetworkReply::NoError) {
        LogTask(tr("mail"), tr("mail not sent"), tr("error"));
    } else {
        // Whatever the relay says, a reply without error counts as sent.
        reply->readAll();
        LogTask(tr("mail"), tr("mail sent"), tr("success"));
    }
    // deleteLater frees the reply once control returns to the event loop, not during this handler.
    reply->deleteLater();
    Trace(QStringLiteral("end"), QStringLiteral("ReadMail"));
    LogDev(QStringLiteral("end"), QStringLiteral("ReadMail"), QString());
}
