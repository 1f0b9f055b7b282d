// The last-run summary a run writes at its start and at the end of its work.
#include "taskthread.h"

#include "engine/common/configxml.h"
#include "engine/common/engineconstants.h"
#include "engine/common/lastlogrecord.h"
#include "engine/common/systemglobal.h"
#include "engine/common/systemqueries.h"
#include "engine/common/taskbilan.h"
#include "engine/common/util.h"

#include <QReadLocker>

namespace {

/** A counter as the summary shows it: " 0" for none, then " files". */
QString CountText(int count)
{
    // For 12 this gives "12 files". For 0 it gives " 0 files", with a leading blank that
    // QString::number would not produce.
    return (count == 0 ? QStringLiteral(" 0") : QString::number(count)) + QLatin1Char(' ')
        + TaskThread::tr("files");
}

// For 5, "files" and a size, this gives "5 files (" + Util::SizeToText(size) + ")". How the size
// is written is up to SizeToText.
QString CountAndSize(int count, const QString &word, qint64 size)
{
    return QString::number(count) + QLatin1Char(' ') + word + QStringLiteral(" (")
        + Util::SizeToText(size) + QLatin1Char(')');
}

} // namespace

// Fills the fields that the start summary and the end summary share. Start time and periodicity
// are read from the task record under the settings read lock. With no task they stay empty.
LastLogRecord TaskThread::NewSummary() const
{
    LastLogRecord record;
    record.nom = m_taskName;
    if (m_task) {
        QReadLocker locker(&m_config->settingsLock);
        // Date and time are formatted apart and joined by one blank, as "dd/MM/yyyy hh:mm:ss".
        record.time = m_task->startexecdate.toString(QStringLiteral("dd/MM/yyyy"))
            + QLatin1Char(' ') + m_task->startexectime.toString(QStringLiteral("hh:mm:ss"));
        // The shutdown task gets no periodicity at all.
        if (record.nom != SHUTDOWN_TASK_NAME) {
            if (m_intelMode) {
                record.Periodicite = tr("intelligent");
            } else {
                const QStringList words{tr("manual"), tr("daily"), tr("weekly"), tr("monthly"),
                                        tr("yearly")};
                // timetype indexes the list: 0 is manual and 4 is yearly. Any other value,
                // negative ones included, falls back to "unknown" through QList::value.
                record.Periodicite = words.value(m_task->timetype, tr("unknown"));
            }
        }
    }
    // When SYSTEM_QUERIES is null, the OS field stays empty.
    record.systemversion = SYSTEM_QUERIES ? SYSTEM_QUERIES->GetOsName() : QString();
    record.ProdVersion = PRODUCT_FULL_NAME + QLatin1Char(' ') + PRODUCT_VERSION;
    record.LibVersion = QString::fromLatin1(qVersion());
    return record;
}

void TaskThread::StoreSummary(const LastLogRecord &record)
{
    // The stored record is replaced first, and only then saved.
    m_config->ResetLastLog(record);
    m_config->SaveLastLog(QString());
}

// Written when a run starts. Apart from the shutdown task, the record gets state " start task",
// result code "4" and the elapsed text as it stands now. The shutdown task keeps only the fields
// that NewSummary fills.
void TaskThread::InitLastLog()
{
    Trace(QStringLiteral("begin"), QStringLiteral("InitLastLog"));
    LastLogRecord record = NewSummary();
    if (record.nom != SHUTDOWN_TASK_NAME) {
        record.elapsedTime = m_elapsedText;
        record.etat = QLatin1Char(' ') + tr("start task");
        record.Result = QStringLiteral("4");
    }
    StoreSummary(record);
    Trace(QStringLiteral("end"), QStringLiteral("InitLastLog"));
}

void TaskThread::UpdateLastLog()
{
    Trace(QStringLiteral("begin"), QStringLiteral("UpdateLastLog"));
    LogDev(QStringLiteral("begin"), QStringLiteral("UpdateLastLog"), QString());
    UpdateUI(tr("update last log"));

    // Written when a run ends. The counters of the finished run go into the record, then
    // SetSummaryState picks its state and code.
    LastLogRecord record = NewSummary();
    if (record.nom != SHUTDOWN_TASK_NAME) {
        bool databases = false;
        if (m_task) {
            QReadLocker locker(&m_config->settingsLock);
            // Without a task, databases stays false, so the totals say "files", and nextexec stays
            // empty.
            databases = m_task->savetype == SAVECONTENT_DB;
            record.nextexec = m_task->nextexec;
        }
        record.elapsedTime = m_elapsedText;
        record.totalFiles
            = CountAndSize(m_analyzeFiles, databases ? tr("bases") : tr("files"), m_totalSize);
        // The analysed line repeats the totals text word for word.
        record.filesAnalysed = record.totalFiles;
        record.filesToBackup = CountAndSize(m_nChosen, tr("files"), m_todoBytes);
        record.filesBackuped = CountAndSize(m_nDone, tr("files"), m_doneBytes);
        // The not-analysed counter is always shown as " 0 files".
        record.filesNotAnalysed = CountText(0);
        record.filesMissing = CountText(m_nMissingSources);
        record.filesError = CountText(m_nErrors);
        record.filesSynced = CountText(m_nSynced);
        record.syncedSize = Util::SizeToText(m_syncBytes);
        SetSummaryState(record);
    }
    StoreSummary(record);
    LogTask(QStringLiteral("bilan"), m_config->GetTaskStatusText(m_taskName), QString());
    Trace(QStringLiteral("end"), QStringLiteral("UpdateLastLog"));
    LogDev(QStringLiteral("end"), QStringLiteral("UpdateLastLog"), QString());
}

// The first rule that holds decides. Lost connection gives "3", a stop in work "5", an error not
// tolerated "4", a sync error not tolerated "4", a remote task without network "3". Missing
// sources, tolerated errors and tolerated sync errors give "6". Nothing done gives "2", all chosen
// done gives "1", anything else "0".
void TaskThread::SetSummaryState(LastLogRecord &record)
{
    QString state;
    QString code;
    if (m_connectionLost.load()) {
        // Its stop flag is the server's doing, not a stop.
        state = tr("error of connection");
        code = QStringLiteral("3");
    } else if (m_stoppedInWork) {
        state = tr("stop");
        // The note and percentage are added only when something was done. The division truncates:
        // 30 done of 120 chosen gives " (25%) before finish", and 1 of 3 gives 33%. m_note is read
        // under m_stopMutex.
        if (m_nDone > 0) {
            QMutexLocker locker(&m_stopMutex);
            state += m_note;
            if (m_nChosen > 0)
                state += QStringLiteral(" (") + QString::number(m_nDone * 100 / m_nChosen)
                    + QStringLiteral("%) ") + tr("before finish");
        }
        code = QStringLiteral("5");
    } else if (!m_errors.isEmpty() && !ErrorsTolerated()) {
        state = tr("error") + QLatin1Char(' ') + m_errors.first();
        code = QStringLiteral("4");
    } else if (!m_syncErrors.isEmpty() && !SyncErrorsTolerated()) {
        state = tr("sync error") + QLatin1Char(' ') + m_syncErrors.first();
        code = QStringLiteral("4");
    } else if (m_remote != 0 && !IsNetworkActive()) {
        state = tr("error of connection");
        code = QStringLiteral("3");
    } else if (!m_missingSources.isEmpty()) {
        state = tr("Warning") + QLatin1Char(' ') + m_missingSources.first();
        code = QStringLiteral("6");
    } else if (!m_errors.isEmpty()) {
        state = tr("Warning") + QLatin1Char(' ') + m_vanished.value(0);
        code = QStringLiteral("6");
    } else if (!m_syncErrors.isEmpty()) {
        state = tr("Warning") + QLatin1Char(' ') + m_syncErrors.first();
        code = QStringLiteral("6");
    } else if (m_nDone == 0) {
        state = tr("neutral");
        code = QStringLiteral("2");
    } else if (m_nDone == m_nChosen) {
        state = tr("OK");
        code = QStringLiteral("1");
    } else {
        state = tr("unknown");
        code = QStringLiteral("0");
    }
    // The state gets the same leading blank as the start record's state.
    record.etat = QLatin1Char(' ') + state;
    record.Result = code;
}
