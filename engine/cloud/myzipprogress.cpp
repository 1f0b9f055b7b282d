/*
 * Answers the zip kit's callbacks for one Connection. Both callbacks set abort while the owner's
 * stop flag is set. PercentDone builds a compressing or uncompressing text and reports it only at
 * most once a minute, or at 100 % of the name reported last. A report goes through the owner's
 * signal, keep-alive and task row.
 */
#include "myzipprogress.h"

#include "connection.h"

namespace {

/** Reports come at most this often, but for the 100 % of the same name. */
const qint64 REPORT_INTERVAL_MS = 60000;

} // namespace

MyZipProgress::MyZipProgress(Connection *owner)
    : QObject(nullptr)
    , created(QDateTime::currentDateTime())
    , lastReport(created)
    , owner(owner)
{
}

MyZipProgress::~MyZipProgress() = default;

void MyZipProgress::AbortCheck(bool &abort)
{
    if (owner->stopFlag.load())
        abort = true;
}

void MyZipProgress::PercentDone(int percent, bool &abort)
{
    if (owner->stopFlag.load())
        abort = true;
    const char *word = "compressing";
    QString name = owner->currentZipSource;
    // A set unzip archive name means uncompressing and names that archive; otherwise the zip
    // source is reported as compressing.
    if (!owner->currentUnzipArchive.isEmpty()) {
        word = "uncompressing";
        name = owner->currentUnzipArchive;
    }
    const QString text
        = tr(word) + QLatin1Char(' ') + QString::number(percent) + QStringLiteral("% : ") + name;
    // Names ending in .dat or .sign never report and do not update latestCallback.
    if (name.endsWith(QLatin1String(".dat")) || name.endsWith(QLatin1String(".sign")))
        return;
    const QDateTime now = clock();
    latestCallback = now;
    // lastReport starts at creation, so the first report comes a minute in. For example, 30 s
    // after the last report nothing is due unless percent is 100 and the name equals the one
    // reported last.
    const bool due = lastReport.msecsTo(now) >= REPORT_INTERVAL_MS
        || (percent == 100 && !lastReportedName.isEmpty() && lastReportedName == name);
    if (!due)
        return;
    lastReport = now;
    emit owner->sigDownloadingFile(text);
    owner->KeepAlive();
    owner->LogTask(QLatin1String(word), text, QString());
    lastReportedName = name;
}
