/*
 * Shows the progress of a restore or a remote deletion and lets the user stop it. The constructor
 * lays out the header, bar, status line and log view and routes both buttons to OnCancel. The
 * progress slots turn their counts into a bar value through ShowDownloadProgress or
 * ShowCountedStep and add time-stamped lines through AppendLine and AppendText. OnCancel asks
 * about the task's restore thread, then its deletion thread, and closes only when no question got
 * a no. m_current and m_total are shared by the update and deletion slots for the dialog's whole
 * life.
 */
#include "restoredialog.h"

#include "engine/common/configxml.h"
#include "engine/common/enginethread.h"
#include "engine/common/systemglobal.h"
#include "engine/common/util.h"
#include "widgets/msgbox.h"
#include "widgets/pushbutton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

// Indent placed between the time stamp and a file being restored, updated or deleted.
const QString FOUR_BLANKS = QStringLiteral("    ");
// A deeper indent, for the files DownloadingFile reports under a started download.
const QString TWELVE_BLANKS = QString(12, QLatin1Char(' '));

/** a x 100 / b in integers, b 0 counting as 1; no product of two counts overflows. */
qint64 percentOf(qint64 a, qint64 b)
{
    // The 128-bit product cannot overflow for any two 64-bit counts; a b of 0 divides by 1, so 5
    // of 0 gives 500.
    const __int128 percent = __int128(a) * 100 / (b == 0 ? 1 : b);
    // Clamping to -1..101 fits any int a caller takes from it and still tells "more than 100"
    // apart from exactly 100; the 500 above becomes 101.
    return qint64(std::clamp<__int128>(percent, -1, 101));
}

int clampedToInt(qlonglong value)
{
    // Progress bar limits are int: a count beyond that range is pinned to the nearest bound
    // instead of wrapping, so 3,000,000,000 becomes 2,147,483,647.
    return int(std::clamp<qlonglong>(value, std::numeric_limits<int>::min(),
                                     std::numeric_limits<int>::max()));
}

} // namespace

RestoreDialog::RestoreDialog(QWidget *parent)
    : DropShadowWidget(parent)
{
    resize(850, 660);

    m_iconLabel = new QLabel;
    m_iconLabel->setPixmap(QPixmap(QStringLiteral(":/img/product")));
    m_iconLabel->setFixedSize(16, 16);
    Util::SetScaledContents(m_iconLabel, true);
    m_titleLabel = new QLabel;
    m_titleLabel->setFixedHeight(22);
    m_titleLabel->setStyleSheet(QStringLiteral("color:white;"));
    m_closeButton = new PushButton;
    m_closeButton->SetPicName(QStringLiteral(":/sysButton/close"));

    auto *headerLayout = new QHBoxLayout;
    headerLayout->addWidget(m_iconLabel, 0, Qt::AlignVCenter);
    headerLayout->addWidget(m_titleLabel, 0, Qt::AlignVCenter);
    headerLayout->addStretch();
    headerLayout->addWidget(m_closeButton, 0, Qt::AlignTop);
    headerLayout->setSpacing(5);
    headerLayout->setContentsMargins(10, 0, 0, 0);

    m_progressBar = new QProgressBar;
    m_progressBar->setRange(0, 100);
    auto *progressLayout = new QHBoxLayout;
    progressLayout->addWidget(m_progressBar);
    progressLayout->setContentsMargins(20, 10, 20, 0);

    m_statusLabel = new QLabel;
    m_statusLabel->setWordWrap(true);
    m_logView = new QTextEdit;
    m_logView->setLineWrapMode(QTextEdit::NoWrap);
    auto *bodyLayout = new QVBoxLayout;
    bodyLayout->addWidget(m_statusLabel);
    bodyLayout->addWidget(m_logView);
    bodyLayout->setSpacing(10);
    bodyLayout->setContentsMargins(20, 10, 20, 10);

    m_okButton = new QPushButton;
    m_okButton->setFixedSize(60, 25);
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_okButton->setText(tr("close"));
    auto *buttonLayout = new QHBoxLayout;
    buttonLayout->addStretch();
    buttonLayout->addWidget(m_okButton);
    buttonLayout->setSpacing(10);
    buttonLayout->setContentsMargins(20, 10, 20, 30);

    auto *mainLayout = new QVBoxLayout;
    mainLayout->addLayout(headerLayout);
    mainLayout->addLayout(progressLayout);
    mainLayout->addLayout(bodyLayout);
    mainLayout->addLayout(buttonLayout);
    mainLayout->setSpacing(10);
    mainLayout->setContentsMargins(5, 5, 5, 5);
    setLayout(mainLayout);

    // The title bar's close button and the button under the log both go through OnCancel, so
    // neither closes the dialog without the questions.
    connect(m_closeButton, &QPushButton::clicked, this, &RestoreDialog::OnCancel);
    connect(m_okButton, &QPushButton::clicked, this, &RestoreDialog::OnCancel);
}

RestoreDialog::~RestoreDialog() = default;

void RestoreDialog::SetTaskInfo(const QString &name, const QString &title, const QString &status)
{
    m_taskName = name;
    m_titleLabel->setText(title);
    m_statusLabel->setText(status);
}

void RestoreDialog::OnOK() { }

void RestoreDialog::OnCancel()
{
    // The question runs a nested event loop in which the dialog itself may go.
    const QPointer<RestoreDialog> alive(this);
    // A no ends the cancel with the dialog open and the deletion question unasked; a task with no
    // registered restore thread passes straight on.
    if (!StopAfterYes(&ConfigXML::FindRestoreThread, tr("do you want to stop download?")) || !alive)
        return;
    // Asked only after the restore step went on; a null guard means the dialog was deleted during
    // a question, and no member may be touched then.
    if (!StopAfterYes(&ConfigXML::FindDeleteThread, tr("do you want to stop deleting?")) || !alive)
        return;
    // Reached when each question was skipped or answered yes.
    close();
}

bool RestoreDialog::StopAfterYes(EngineThread *(ConfigXML::*find)(const QString &) const,
                                 const QString &question)
{
    ConfigXML *config = GetConfig();
    // Read before the question: the dialog may be gone after it.
    const QString name = m_taskName;
    // The thread may end, and be deleted, while the question is open: only the
    // thread asked about is stopped, and only while it is still registered.
    const QPointer<EngineThread> asked = (config->*find)(name);
    // No thread is registered under this name: there is nothing to ask, and the cancel goes on.
    if (!asked)
        return true;
    if (!Confirm(question))
        return false;
    // Looked up again after the answer, because the name may now map to another thread that this
    // yes did not concern.
    EngineThread *current = (config->*find)(name);
    // asked is null when the asked thread was deleted meanwhile; comparing both keeps RequestStop
    // off any thread the user was not asked about.
    if (asked && current == asked)
        current->RequestStop(FROM_CALLER);
    // A yes lets the cancel go on even when the thread ended while the box was open.
    return true;
}

bool RestoreDialog::Confirm(const QString &line)
{
    const QStringList lines{line};
    // Held by a guard: the box's parent, the dialog's parent, may go while it runs.
    const QPointer<MsgBox> box = new MsgBox(lines, 350, true, true, ownerWidget);
    box->SetYesNoMode(true);
    box->SetContent(QStringLiteral("Attention"), lines,
                    QPixmap(QStringLiteral(":/loginDialog/attention")), false);
    // exec blocks in a nested loop until the box is answered or closed; any result other than
    // accepted counts as no.
    const bool yes = box->exec() == QDialog::Accepted;
    // Deleting through the guard does nothing when the box already went with its parent.
    delete box;
    return yes;
}

void RestoreDialog::InitProgress(qlonglong a, qlonglong b)
{
    // Both ends are narrowed to int before they reach the bar.
    m_progressBar->setRange(clampedToInt(a), clampedToInt(b));
}

void RestoreDialog::RestoreProgress(qlonglong a, qlonglong b, QString strFile)
{
    // a is the amount done and b the total; ShowDownloadProgress turns them into the bar value.
    ShowDownloadProgress(a, b);
    m_statusLabel->setText(tr("Downloading") + FOUR_BLANKS + strFile);
    AppendLine(FOUR_BLANKS, strFile);
}

void RestoreDialog::StartDownloadFile(QString strRemoteFile, QString strLocalFile, int a, int b)
{
    // The status line names the remote file, while the log line records the local file it is
    // written to.
    ShowDownloadProgress(a, b);
    m_statusLabel->setText(tr("Downloading") + FOUR_BLANKS + strRemoteFile);
    AppendLine(FOUR_BLANKS, strLocalFile);
}

void RestoreDialog::UpdateProgress(qlonglong a, QString strFile)
{
    Q_UNUSED(a)
    ShowCountedStep(tr("Updating"), strFile);
}

void RestoreDialog::DeleteProgress(qlonglong a, QString strFile)
{
    Q_UNUSED(a)
    // Nobody announces a deletion's length: each file raises the total too.
    ++m_total;
    // Example: on a fresh dialog, three deletions leave m_current at 3 and m_total at 4, so the
    // bar shows 75.
    ShowCountedStep(tr("Deleting"), strFile);
}

void RestoreDialog::FinishProgress()
{
    m_progressBar->setValue(100);
}

void RestoreDialog::EndDownloadFile(QString strFile)
{
    Q_UNUSED(strFile)
}

void RestoreDialog::DownloadingFile(QString strFile)
{
    AppendLine(TWELVE_BLANKS, strFile);
}

void RestoreDialog::DownloadInfo(QString strInfo)
{
    AppendText(strInfo);
}

void RestoreDialog::ShowCountedStep(const QString &word, const QString &file)
{
    ++m_current;
    // m_total is at least 1, so the division is always defined; with updates alone it stays 1, and
    // min caps the bar at 100 from the first update on.
    m_progressBar->setValue(int(std::min<qint64>(m_current * 100 / m_total, 100)));
    m_statusLabel->setText(word + FOUR_BLANKS + file);
    AppendLine(FOUR_BLANKS, file);
}

void RestoreDialog::ShowDownloadProgress(qlonglong a, qlonglong b)
{
    const qint64 percent = percentOf(a, b);
    // The 101 that percentOf gives for a count beyond its total shows as 99, keeping a full bar
    // for FinishProgress; 250 of 1000 shows 25.
    m_progressBar->setValue(percent <= 100 ? int(percent) : 99);
}

void RestoreDialog::AppendLine(const QString &separator, const QString &text)
{
    // The time stamp comes first, then the separator that indents the text.
    AppendText(Util::NowText() + separator + text);
}

void RestoreDialog::AppendText(const QString &text)
{
    // As QTextEdit::append, but always plain: a stored name may look like markup.
    QScrollBar *bar = m_logView->verticalScrollBar();
    // Measured before the insert, which raises the maximum; a reader who scrolled up is left where
    // they are.
    const bool atBottom = bar->value() >= bar->maximum();
    QTextCursor end(m_logView->document());
    end.movePosition(QTextCursor::End);
    // A new paragraph starts only after existing text, so the first line is not preceded by an
    // empty one.
    if (!m_logView->document()->isEmpty())
        end.insertBlock();
    // insertText adds the text as plain characters, so angle brackets in a file name appear as
    // written.
    end.insertText(text);
    // Follows the new end only when the view was already at the bottom before the insert.
    if (atBottom)
        bar->setValue(bar->maximum());
}

void RestoreDialog::paintEvent(QPaintEvent *event)
{
    DropShadowWidget::paintEvent(event);
    // Drawn after the base painting, so the band lies over the shadow widget's own drawing.
    PaintSkinBand();
}
