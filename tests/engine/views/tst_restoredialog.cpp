/*
 * Exercises RestoreDialog through its private members and its slot names: layout, progress
 * arithmetic, log lines, delivery of signals across threads, the cancel questions and the finished
 * look. Stub EngineThread objects are registered in the global configuration under the task name
 * so that the dialog's cancel path finds them, and each stub records a stop request in a shared
 * list that the test compares. play() and the lines test call slots by name through QMetaObject,
 * which resolves them by name just as the threads' SIGNAL/SLOT connections do, so a renamed or
 * retyped slot fails here. Modal message boxes are answered by ModalBoxCloser or by whenModal
 * callbacks while the dialog's cancel call is running.
 */
#include "engine/views/restoredialog.h"

#include "engine/common/configxml.h"
#include "engine/common/enginethread.h"
#include "engine/common/systemglobal.h"
#include "widgets/msgbox.h"
#include "widgets/pushbutton.h"

#include "modalboxcloser.h"
#include "testrunner.h"
#include "widgettestkit.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>

#include <memory>

using namespace widgettest;

namespace {

// The task name given to SetTaskInfo; the stubs register under other casings of it.
const QString TASK = QStringLiteral("Docs");
// The question texts expected under the "Attention" first line of the box, for a running restore
// and for a running deletion.
const QString STOP_DOWNLOAD = QStringLiteral("do you want to stop download?");
const QString STOP_DELETING = QStringLiteral("do you want to stop deleting?");

/** A thread that is never started: asked to stop, it writes its label into a shared list. */
class StubThread : public EngineThread
{
    Q_OBJECT

public:
    // stopped is not owned and must outlive the stub; RegisteredThreads ensures this by declaring
    // the list before the stubs.
    StubThread(const QString &taskName, const QString &label, QStringList *stopped)
        : m_taskName(taskName)
        , m_label(label)
        , m_stopped(stopped)
    {
    }

    QString TaskName() const override { return m_taskName; }
    void RequestStop(CallFrom caller) override
    {
        // A stop requested as FROM_CALLER records the bare label and any other caller adds a
        // suffix, so an expected "restore" also proves which caller value the dialog passed.
        m_stopped->append(caller == FROM_CALLER ? m_label : m_label + " from the configuration");
    }

private:
    const QString m_taskName;
    const QString m_label;
    QStringList *m_stopped;
};

/** A restore and a delete thread registered under the task name for one test. */
struct RegisteredThreads
{
    // Each flag registers one stub in the global configuration; a row with neither flag leaves the
    // task with no threads.
    RegisteredThreads(bool withRestore, bool withDelete)
    {
        // The lookups ignore case.
        if (withRestore) {
            restore = std::make_unique<StubThread>("DOCS", "restore", &stopped);
            GetConfig()->AddRestoreThread(restore.get());
        }
        if (withDelete) {
            remove = std::make_unique<StubThread>("docs", "delete", &stopped);
            GetConfig()->AddDeleteThread(remove.get());
        }
    }
    // Unregisters before the unique_ptr members destroy the stubs, because members are destroyed
    // after this body, so the configuration never keeps a pointer to a freed stub between tests.
    ~RegisteredThreads()
    {
        unregisterRestore();
        if (remove)
            GetConfig()->RemoveDeleteThread(remove.get());
    }
    // Kept separate so that a test can end the restore while a question is open; after
    // restore.reset() the null check makes this a no-op.
    void unregisterRestore()
    {
        if (restore)
            GetConfig()->RemoveRestoreThread(restore.get());
    }

    // Declared first, so it is constructed before the stubs take its address and destroyed after
    // them.
    QStringList stopped;
    std::unique_ptr<StubThread> restore;
    std::unique_ptr<StubThread> remove;
};

/** The senders of the worker threads and their back-ends, with their signatures. */
class ProgressSource : public QObject
{
    Q_OBJECT

signals:
    void sigInitProgress(qlonglong, qlonglong);
    void restoreProgress(qlonglong, qlonglong, QString);
    void sigDownloadFile(QString, QString, int, int);
    void sigDownloadingFile(QString);
    void sigDownloadInfo(QString);
    // The thread test connects this one signal to both DeleteProgress and UpdateProgress, so each
    // emit writes two log lines.
    void sigUpdateProgress(qlonglong, QString);
    void sigRestoreFinished();
};

/** Calls one slot by its name, as the string connections of the threads do. */
void play(RestoreDialog &dialog, const QString &call)
{
    // "restore 150 100" splits into the slot name and two numbers; a missing field reads as an
    // empty string and converts to 0.
    const QStringList parts = call.split(QLatin1Char(' '));
    const QString &slot = parts.first();
    auto number = [&parts](int i) {
        return parts.value(i).toLongLong();
    };
    // Every call reports the same file, because only the numbers matter to the progress rows.
    const QString file = QStringLiteral("f");
    bool ok = false;
    // update and delete always pass 7 whatever numbers the call holds, and finish takes no
    // arguments.
    if (slot == "init")
        ok = QMetaObject::invokeMethod(&dialog, "InitProgress", Q_ARG(qlonglong, number(1)),
                                       Q_ARG(qlonglong, number(2)));
    else if (slot == "restore")
        ok = QMetaObject::invokeMethod(&dialog, "RestoreProgress", Q_ARG(qlonglong, number(1)),
                                       Q_ARG(qlonglong, number(2)), Q_ARG(QString, file));
    else if (slot == "start")
        ok = QMetaObject::invokeMethod(&dialog, "StartDownloadFile", Q_ARG(QString, file),
                                       Q_ARG(QString, file), Q_ARG(int, int(number(1))),
                                       Q_ARG(int, int(number(2))));
    else if (slot == "update")
        ok = QMetaObject::invokeMethod(&dialog, "UpdateProgress", Q_ARG(qlonglong, 7),
                                       Q_ARG(QString, file));
    else if (slot == "delete")
        ok = QMetaObject::invokeMethod(&dialog, "DeleteProgress", Q_ARG(qlonglong, 7),
                                       Q_ARG(QString, file));
    else if (slot == "finish")
        ok = QMetaObject::invokeMethod(&dialog, "FinishProgress");
    // An unknown slot name leaves ok false; QVERIFY2 then records the failure with the call text
    // and returns from play only.
    QVERIFY2(ok, qPrintable(call));
}

QStringList logLines(const RestoreDialog &dialog)
{
    // SkipEmptyParts makes an empty log give no lines rather than one empty string.
    return dialog.m_logView->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

/** Checks "yyyy-MM-dd hh:mm:ss" + rest, stamped within a few seconds of now. */
void checkStamped(const QString &line, const QString &rest)
{
    // 19 is the length of the stamp format; everything after it, leading spaces included, must
    // equal rest exactly.
    const QDateTime stamp = QDateTime::fromString(line.left(19), "yyyy-MM-dd hh:mm:ss");
    QVERIFY2(stamp.isValid(), qPrintable(line));
    // Allows five seconds either way between stamping and checking.
    QVERIFY(qAbs(stamp.secsTo(QDateTime::currentDateTime())) <= 5);
    QCOMPARE(line.mid(19), rest);
}

} // namespace

class RestoreDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initResources(); }

    void layout();
    void progress_data();
    void progress();
    void initRange();
    void lines_data();
    void lines();
    void threadsReachTheSlotsBySignature();
    void cancel_data();
    void cancel();
    void question();
    void threadEndsWhileAsked_data();
    void threadEndsWhileAsked();
    void dialogGoesWhileAsked();
    void finishedDialogPicture();
};

void RestoreDialogTest::layout()
{
    RestoreDialog dialog;
    dialog.SetTaskInfo(TASK, "Restauration", "Préparation");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // The close button sits 5 px in from the top right at x = 850 - 5 - 27 = 818; OK sits 25 px
    // from the right edge and 35 px above the bottom, at (765, 600).
    QCOMPARE(dialog.size(), QSize(850, 660));
    QCOMPARE(dialog.m_taskName, TASK);
    QCOMPARE(dialog.m_titleLabel->text(), QStringLiteral("Restauration"));
    QCOMPARE(dialog.m_statusLabel->text(), QStringLiteral("Préparation"));
    QCOMPARE(dialog.m_iconLabel->geometry(), QRect(15, 8, 16, 16));
    QVERIFY(dialog.m_iconLabel->hasScaledContents());
    QCOMPARE(dialog.m_closeButton->geometry(), QRect(QPoint(850 - 5 - 27, 5), QSize(27, 22)));
    QCOMPARE(dialog.m_okButton->text(), QStringLiteral("close"));
    QCOMPARE(dialog.m_okButton->objectName(), QStringLiteral("okButton"));
    QCOMPARE(dialog.m_okButton->geometry(), QRect(850 - 25 - 60, 660 - 35 - 25, 60, 25));
    QCOMPARE(dialog.m_progressBar->x(), 25);
    QCOMPARE(dialog.m_progressBar->maximum(), 100);
    QCOMPARE(dialog.m_logView->lineWrapMode(), QTextEdit::NoWrap);
    QVERIFY(dialog.m_statusLabel->wordWrap());
}

// Each row plays its slot calls in order and lists the bar value expected after each call.
void RestoreDialogTest::progress_data()
{
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QList<int>>("values");

    // Progress past the total is capped below 100: 150 of 100 shows 99.
    QTest::newRow("restore over range") << QStringList{"restore 150 100"} << QList<int>{99};
    // Percentages truncate: 1 of 3 gives 33 and 2 of 3 gives 66.
    QTest::newRow("restore, integer division")
        << QStringList{"restore 1 3", "restore 2 3", "restore 100 100"} << QList<int>{33, 66, 100};
    // With a total of 0, the expected values for 0, 1 and 2 done are 0, 100 and 99.
    QTest::newRow("restore, b 0") << QStringList{"restore 0 0", "restore 1 0", "restore 2 0"}
                                  << QList<int>{0, 100, 99};
    // 9e18 times 100 does not fit in 64 bits, yet equal counts must give 100 and 9e18 of 1 must be
    // capped at 99.
    QTest::newRow("restore, counts beyond 64-bit products")
        << QStringList{"restore 9000000000000000000 9000000000000000000",
                       "restore 9000000000000000000 1"}
        << QList<int>{100, 99};
    QTest::newRow("start download, b 0")
        << QStringList{"start 0 0", "start 1 0", "start 2 0"} << QList<int>{0, 100, 99};
    QTest::newRow("start download") << QStringList{"start 2 3", "start 4 3"} << QList<int>{66, 99};
    // An update jumps straight to 100 and a second one stays there.
    QTest::newRow("update: 100 at once, 100 past the total")
        << QStringList{"update", "update"} << QList<int>{100, 100};
    // Each delete step follows n/(n+1): 1/2 = 50, 2/3 = 66, 3/4 = 75, 4/5 = 80.
    QTest::newRow("delete approaches 100")
        << QStringList{"delete", "delete", "delete", "delete"} << QList<int>{50, 66, 75, 80};
    // An update after deletions jumps to 100.
    QTest::newRow("delete, then update")
        << QStringList{"delete", "update", "update"} << QList<int>{50, 100, 100};
    // Finish forces 100 after a partial 25 from 1 of 4.
    QTest::newRow("finish") << QStringList{"restore 1 4", "finish"} << QList<int>{25, 100};
}

void RestoreDialogTest::progress()
{
    QFETCH(QStringList, calls);
    QFETCH(QList<int>, values);

    RestoreDialog dialog;
    // A fresh bar reports -1, QProgressBar's value before any value is set.
    QCOMPARE(dialog.m_progressBar->value(), -1);
    QList<int> shown;
    for (const QString &call : calls) {
        play(dialog, call);
        shown << dialog.m_progressBar->value();
    }
    QCOMPARE(shown, values);
    // Whatever the calls, m_total stays at least 1.
    QVERIFY(dialog.m_total >= 1);
}

void RestoreDialogTest::initRange()
{
    RestoreDialog dialog;
    const auto range = [&dialog] {
        return qMakePair(dialog.m_progressBar->minimum(), dialog.m_progressBar->maximum());
    };
    play(dialog, "init 0 0"); // Qt's busy bar
    QCOMPARE(range(), qMakePair(0, 0));
    // A non-zero minimum passes through unchanged.
    play(dialog, "init 1 100");
    QCOMPARE(range(), qMakePair(1, 100));
    play(dialog, "init 0 5000000000");
    // 5000000000 is beyond int, so the maximum is clamped to INT_MAX instead of wrapping.
    QCOMPARE(range(), qMakePair(0, std::numeric_limits<int>::max()));
}

// Each row names a slot, the status expected after it (empty means unchanged), whether log lines
// carry a timestamp, and the text after the stamp.
void RestoreDialogTest::lines_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("stamped");
    QTest::addColumn<QString>("rest");

    // Four spaces separate the action from the path, in the status and in the log.
    const QString four(4, ' ');
    QTest::newRow("restore") << "RestoreProgress"
                             << "Downloading" + four + "docs/a b.txt" << true
                             << four + "docs/a b.txt";
    // The status shows the remote archive path while the log shows the local destination.
    QTest::newRow("start download") << "StartDownloadFile"
                                    << "Downloading" + four + "votrecompte/docs/DATET1-a.zip"
                                    << true << four + "/tmp/t/docs/a b.txt";
    QTest::newRow("update") << "UpdateProgress"
                            << "Updating" + four + "docs/a b.txt" << true << four + "docs/a b.txt";
    QTest::newRow("delete") << "DeleteProgress"
                            << "Deleting" + four + "docs/a b.txt" << true << four + "docs/a b.txt";
    // DownloadingFile leaves the status alone and indents its log line by twelve spaces.
    QTest::newRow("downloading") << "DownloadingFile"
                                 << "" << true << QString(12, ' ') + "docs/a b.txt";
    // DownloadInfo text goes into the log without a stamp and unchanged, leading spaces included.
    QTest::newRow("info, as received") << "DownloadInfo"
                                       << "" << false << "  restored : 3,  failed : 0";
    // Tags, the entity and the double space must come back literally, so neither the log nor the
    // status treats the name as rich text.
    QTest::newRow("a name that looks like markup")
        << "DeleteProgress"
        << "Deleting" + four + "<b>a</b>  &amp;.txt" << true << four + "<b>a</b>  &amp;.txt";
}

void RestoreDialogTest::lines()
{
    QFETCH(QString, slot);
    QFETCH(QString, status);
    QFETCH(bool, stamped);
    QFETCH(QString, rest);

    // The file the slot reports, as the row's line ends with it.
    const QString file = slot == "DownloadInfo" ? rest : rest.trimmed();
    RestoreDialog dialog;
    dialog.SetTaskInfo(TASK, "Restauration", "avant");
    // Two calls check that the second line is appended and the first is kept.
    for (int call = 0; call < 2; ++call) {
        bool ok = false;
        if (slot == "RestoreProgress")
            ok = QMetaObject::invokeMethod(&dialog, "RestoreProgress", Q_ARG(qlonglong, 1),
                                           Q_ARG(qlonglong, 2), Q_ARG(QString, file));
        else if (slot == "StartDownloadFile")
            ok = QMetaObject::invokeMethod(
                &dialog, "StartDownloadFile",
                Q_ARG(QString, QStringLiteral("votrecompte/docs/DATET1-a.zip")),
                Q_ARG(QString, file), Q_ARG(int, 1), Q_ARG(int, 2));
        else if (slot == "UpdateProgress" || slot == "DeleteProgress")
            ok = QMetaObject::invokeMethod(&dialog, qPrintable(slot), Q_ARG(qlonglong, 0),
                                           Q_ARG(QString, file));
        else
            ok = QMetaObject::invokeMethod(&dialog, qPrintable(slot), Q_ARG(QString, file));
        QVERIFY(ok);
    }

    // An empty status in the row means the slot must leave "avant" from SetTaskInfo in place.
    QCOMPARE(dialog.m_statusLabel->text(), status.isEmpty() ? QStringLiteral("avant") : status);
    // One unwrapped line per call; the history stays.
    QCOMPARE(dialog.m_logView->document()->blockCount(), 2);
    // Each block is one log line and is checked separately.
    for (QTextBlock block = dialog.m_logView->document()->begin(); block.isValid();
         block = block.next()) {
        if (stamped)
            checkStamped(block.text(), rest);
        else
            QCOMPARE(block.text(), rest);
    }
}

void RestoreDialogTest::threadsReachTheSlotsBySignature()
{
    RestoreDialog dialog;
    ProgressSource source;
    // The connections the restore and delete threads and the back-ends make.
    QVERIFY(connect(&source, SIGNAL(sigInitProgress(qlonglong, qlonglong)), &dialog,
                    SLOT(InitProgress(qlonglong, qlonglong))));
    QVERIFY(connect(&source, SIGNAL(restoreProgress(qlonglong, qlonglong, QString)), &dialog,
                    SLOT(RestoreProgress(qlonglong, qlonglong, QString))));
    QVERIFY(connect(&source, SIGNAL(sigDownloadFile(QString, QString, int, int)), &dialog,
                    SLOT(StartDownloadFile(QString, QString, int, int))));
    QVERIFY(connect(&source, SIGNAL(sigDownloadingFile(QString)), &dialog,
                    SLOT(DownloadingFile(QString))));
    QVERIFY(
        connect(&source, SIGNAL(sigDownloadInfo(QString)), &dialog, SLOT(DownloadInfo(QString))));
    QVERIFY(connect(&source, SIGNAL(sigUpdateProgress(qlonglong, QString)), &dialog,
                    SLOT(DeleteProgress(qlonglong, QString))));
    QVERIFY(connect(&source, SIGNAL(sigUpdateProgress(qlonglong, QString)), &dialog,
                    SLOT(UpdateProgress(qlonglong, QString))));
    QVERIFY(connect(&source, SIGNAL(sigRestoreFinished()), &dialog, SLOT(FinishProgress())));

    // The emits run on another thread, so AutoConnection queues every call to the dialog's thread.
    std::unique_ptr<QThread> worker(QThread::create([&source] {
        emit source.sigInitProgress(0, 100);
        emit source.sigDownloadFile("r/a.zip", "/t/a", 1, 4);
        emit source.restoreProgress(3, 4, "/t/b");
        emit source.sigDownloadingFile("r/c");
        emit source.sigUpdateProgress(1, "r/d");
        emit source.sigDownloadInfo("fin");
        emit source.sigRestoreFinished();
    }));
    worker->start();
    // Waits for all emits to finish before checking; after 5 seconds the wait fails.
    QVERIFY(worker->wait(5000));
    // Queued to the GUI thread: nothing is shown before the events run.
    QCOMPARE(dialog.m_logView->document()->isEmpty(), true);
    // Six lines come from the download file, the restore, the downloading file, the one update
    // signal reaching two slots, and the info; init and finish add none. QTRY_COMPARE spins the
    // event loop so that the queued calls run.
    QTRY_COMPARE(logLines(dialog).size(), 6);
    // FinishProgress was queued last, so the bar ends at 100.
    QCOMPARE(dialog.m_progressBar->value(), 100);
    QCOMPARE(logLines(dialog).last(), QStringLiteral("fin"));
}

// Rows give the stubs to register, how cancel is triggered, the answers in order, the questions
// expected, the stubs expected stopped and whether the dialog stays visible.
void RestoreDialogTest::cancel_data()
{
    QTest::addColumn<bool>("withRestore");
    QTest::addColumn<bool>("withDelete");
    QTest::addColumn<QString>("button"); // "ok", "close" or "slot"
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("questions");
    QTest::addColumn<QStringList>("stopped");
    QTest::addColumn<bool>("visible");

    const QStringList none;
    // With nothing running, cancel hides the dialog without asking anything.
    QTest::newRow("nothing registered, OK button")
        << false << false << "ok" << none << none << none << false;
    QTest::newRow("nothing registered, close button")
        << false << false << "close" << none << none << none << false;
    QTest::newRow("restore, yes") << true << false << "ok" << QStringList{"yes"}
                                  << QStringList{STOP_DOWNLOAD} << QStringList{"restore"} << false;
    QTest::newRow("restore, no") << true << false << "close" << QStringList{"no"}
                                 << QStringList{STOP_DOWNLOAD} << none << true;
    QTest::newRow("deletion, yes") << false << true << "ok" << QStringList{"yes"}
                                   << QStringList{STOP_DELETING} << QStringList{"delete"} << false;
    // A no to the download question keeps the dialog and ends the sequence before the deletion
    // question.
    QTest::newRow("both, no: the deletion is not asked about")
        << true << true << "ok" << QStringList{"no"} << QStringList{STOP_DOWNLOAD} << none << true;
    // Stopping only the restore does not hide the dialog while a deletion still runs.
    QTest::newRow("both, yes then no")
        << true << true << "ok" << QStringList{"yes", "no"}
        << QStringList{STOP_DOWNLOAD, STOP_DELETING} << QStringList{"restore"} << true;
    // Calling OnCancel directly must behave like the buttons.
    QTest::newRow("both, yes twice")
        << true << true << "slot" << QStringList{"yes", "yes"}
        << QStringList{STOP_DOWNLOAD, STOP_DELETING} << QStringList{"restore", "delete"} << false;
}

void RestoreDialogTest::cancel()
{
    QFETCH(bool, withRestore);
    QFETCH(bool, withDelete);
    QFETCH(QString, button);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, questions);
    QFETCH(QStringList, stopped);
    QFETCH(bool, visible);

    RegisteredThreads threads(withRestore, withDelete);
    RestoreDialog dialog;
    dialog.SetTaskInfo(TASK, "Restauration", "");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    ModalBoxCloser closer(ModalBoxCloser::Action::Reject);
    // One answer is queued for each expected question, in the order the questions should appear.
    for (const QString &answer : answers)
        closer.queueAnswer(QString(), answer);
    // The click runs the whole cancel path, questions included, before the checks below.
    if (button == "ok")
        dialog.m_okButton->click();
    else if (button == "close")
        dialog.m_closeButton->click();
    else
        dialog.OnCancel();

    QStringList asked;
    for (const ModalBoxCloser::Box &box : closer.seen()) {
        QCOMPARE(box.className, QStringLiteral("MsgBox"));
        QVERIFY2(box.text.startsWith(QStringLiteral("Attention\n")), qPrintable(box.text));
        // section from field 1 to the end drops the "Attention" line and keeps the question.
        asked << box.text.section(QLatin1Char('\n'), 1);
    }
    QCOMPARE(asked, questions);
    // Bare labels show that the stops were requested as FROM_CALLER.
    QCOMPARE(threads.stopped, stopped);
    QCOMPARE(dialog.isVisible(), visible);
    // Hidden, never deleted: the creator may show it again.
    QVERIFY(!dialog.testAttribute(Qt::WA_DeleteOnClose));
}

void RestoreDialogTest::question()
{
    RegisteredThreads threads(true, false);
    // A sized parent, so that the box's parent can be told apart from the dialog.
    QWidget owner;
    owner.resize(900, 700);
    RestoreDialog dialog(&owner);
    dialog.SetTaskInfo(TASK, "", "");

    QPointer<QWidget> parent;
    QSize size;
    QStringList buttons;
    bool picture = false;
    // The lambda receives the open MsgBox, records what it sees and rejects it, which counts as
    // no.
    whenModal<MsgBox>(this, [&](MsgBox *box) {
        parent = box->parentWidget();
        size = box->size();
        for (QPushButton *button : box->findChildren<QPushButton *>("loginGreenButton"))
            buttons << button->text();
        for (QLabel *label : box->findChildren<QLabel *>())
            if (label->size() == QSize(36, 36))
                picture = !label->pixmap(Qt::ReturnByValue).isNull();
        box->reject();
    });
    dialog.OnCancel();

    // Parented to the dialog's parent, yes at the left end.
    QCOMPARE(parent.data(), &owner);
    QCOMPARE(size, QSize(350, 138));
    QCOMPARE(buttons, (QStringList{"yes", "no"}));
    QVERIFY(picture);
    // Rejecting the question stops nothing.
    QVERIFY(threads.stopped.isEmpty());
}

void RestoreDialogTest::threadEndsWhileAsked_data()
{
    QTest::addColumn<QString>("end");

    // The restore stub leaves the configuration during the question; "deleted" also destroys it,
    // and "replaced" registers a new stub under the same task name.
    QTest::newRow("unregistered") << "unregistered";
    QTest::newRow("unregistered and deleted") << "deleted";
    QTest::newRow("another restore of the task in its place") << "replaced";
}

void RestoreDialogTest::threadEndsWhileAsked()
{
    QFETCH(QString, end);

    RegisteredThreads threads(true, false);
    // Declared after threads, so it is destroyed before the list it writes to.
    StubThread successor("Docs", "successor", &threads.stopped);
    RestoreDialog dialog;
    dialog.SetTaskInfo(TASK, "", "");
    dialog.show();

    // The restore ends while the question is open, then the user says yes.
    whenModal<MsgBox>(this, [&](MsgBox *box) {
        // After reset() the destructor's null check skips this stub.
        threads.unregisterRestore();
        if (end == "deleted")
            threads.restore.reset();
        else if (end == "replaced")
            GetConfig()->AddRestoreThread(&successor);
        box->accept();
    });
    dialog.OnCancel();
    // Removed in every row, so the successor never stays in the configuration after this test.
    GetConfig()->RemoveRestoreThread(&successor);

    // Even after yes, neither the vanished stub nor the successor may receive a stop.
    QVERIFY(threads.stopped.isEmpty());
    // The answer was yes and no deletion is registered: the dialog goes.
    QVERIFY(!dialog.isVisible());
}

void RestoreDialogTest::dialogGoesWhileAsked()
{
    RegisteredThreads threads(true, true);
    // Allocated on the heap and tracked by QPointer, because the test deletes it during its own
    // OnCancel.
    QPointer<RestoreDialog> dialog = new RestoreDialog;
    dialog->SetTaskInfo(TASK, "", "");
    dialog->show();

    whenModal<MsgBox>(this, [&](MsgBox *box) {
        // The dialog is destroyed while its question is open, and then yes is given.
        delete dialog.data();
        box->accept();
    });
    dialog->OnCancel();

    QVERIFY(dialog.isNull());
    // The yes given stands; nothing more is asked.
    QCOMPARE(threads.stopped, QStringList{"restore"});
}

void RestoreDialogTest::finishedDialogPicture()
{
    RestoreDialog dialog;
    dialog.SetTaskInfo(TASK, "Restauration de Docs", "Restauration terminée");
    // The slots are called directly on this thread to fill the dialog as a finished restore would.
    dialog.InitProgress(1, 100);
    dialog.StartDownloadFile("votrecompte/docs/DATET20260101-a.txt.zip", "/tmp/t/docs/a.txt", 1, 2);
    dialog.DownloadingFile("votrecompte/docs/b.txt");
    dialog.DownloadInfo("restored : 2, failed : 0");
    dialog.FinishProgress();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // grab() renders the widget, including its translucent margin, into a pixmap.
    const QImage image = dialog.grab().toImage();
    const QString path = QDir(QCoreApplication::applicationDirPath())
                             .absoluteFilePath(QStringLiteral("restoredialog-finished.png"));
    // Saved next to the test binary for inspection and read back, so the checks see the PNG as it
    // was stored.
    QVERIFY(image.save(path));
    qInfo("restore dialog picture: %s", qPrintable(path));

    const QImage saved(path);
    QCOMPARE(saved.size(), QSize(850, 660));
    // The skin shows as a band behind the header, the body is white, the shadow
    // leaves the corner see-through.
    const QColor band = saved.pixelColor(425, 16);
    QCOMPARE(band.alpha(), 255);
    QVERIFY(band != QColor(Qt::white));
    // The band runs through row 27 at the middle column and the white body starts at row 28.
    QCOMPARE(saved.pixelColor(425, 27), band);
    QCOMPARE(saved.pixelColor(425, 28), QColor(Qt::white));
    QCOMPARE(saved.pixelColor(6, 653), QColor(Qt::white));
    // The top-left pixel must be fully transparent.
    QCOMPARE(qAlpha(saved.pixel(0, 0)), 0);
    // Not blank: the widgets drew over the body.
    QSet<QRgb> colours;
    // Samples every third pixel of the body: 208 rows by 280 columns.
    for (int y = 28; y < 650; y += 3)
        for (int x = 6; x < 844; x += 3)
            colours.insert(saved.pixel(x, y));
    // More than 20 distinct colours shows that text, bar and buttons were drawn; the count is
    // printed on failure.
    QVERIFY2(colours.size() > 20, qPrintable(QString::number(colours.size())));
}

PARVOX_TEST_CLASS(RestoreDialogTest)
#include "tst_restoredialog.moc"
