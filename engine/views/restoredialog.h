#pragma once

#include "widgets/dropshadowwidget.h"

#include <QString>

class ConfigXML;
class EngineThread;
class PushButton;
class QLabel;
class QProgressBar;
class QPushButton;
class QTextEdit;

/**
 * The frameless progress window of a restore or a remote deletion: header
 * (product picture, title, close button), progress bar, one status line and
 * a view of time-stamped lines. The worker threads and their back-ends reach
 * its slots by signature, as queued calls. Its close and OK buttons lead to
 * OnCancel, which asks before stopping the restore and the deletion
 * registered under the dialog's task name, and then hides the dialog.
 */
class RestoreDialog : public DropShadowWidget
{
    Q_OBJECT

signals:
    void sigStopThread();

public slots:
    /** Does nothing. */
    void OnOK();
    void OnCancel();
    void InitProgress(qlonglong a, qlonglong b);
    void RestoreProgress(qlonglong a, qlonglong b, QString strFile);
    void UpdateProgress(qlonglong a, QString strFile);
    void DeleteProgress(qlonglong a, QString strFile);
    void FinishProgress();
    void StartDownloadFile(QString strRemoteFile, QString strLocalFile, int a, int b);
    /** Does nothing. */
    void EndDownloadFile(QString strFile);
    void DownloadingFile(QString strFile);
    void DownloadInfo(QString strInfo);

public:
    explicit RestoreDialog(QWidget *parent = nullptr);
    ~RestoreDialog() override;

    /** The name of the task whose threads the cancel stops, the title and the status line. */
    void SetTaskInfo(const QString &name, const QString &title, const QString &status);

    QString m_taskName;
    qint64 m_current = 0;
    /** Never below 1; only DeleteProgress raises it. */
    qint64 m_total = 1;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_iconLabel = nullptr;
    PushButton *m_closeButton = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QLabel *m_statusLabel = nullptr;
    QTextEdit *m_logView = nullptr;
    QPushButton *m_okButton = nullptr;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    /** The restore rule: a x 100 / b (b 0 counts as 1), 99 above 100. */
    void ShowDownloadProgress(qlonglong a, qlonglong b);
    /** One more counted file: m_current x 100 / m_total (at most 100), the status, a line. */
    void ShowCountedStep(const QString &word, const QString &file);
    /** Util::NowText() + separator + text appended to the log view. */
    void AppendLine(const QString &separator, const QString &text);
    /** One paragraph of plain text at the end of the log view, which follows it when at its end. */
    void AppendText(const QString &text);
    /** Asks line in a yes/no box parented to the dialog's parent; true on yes. */
    bool Confirm(const QString &line);
    /**
     * When find gives a thread for the task name: asks question and, on yes,
     * stops that thread if it is still registered. False when the answer
     * was not yes.
     */
    bool StopAfterYes(EngineThread *(ConfigXML::*find)(const QString &) const,
                      const QString &question);
};
