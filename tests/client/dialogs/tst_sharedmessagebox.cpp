/*
 * Checks Util's shared message box once MsgBoxHost is installed: Util::ShowMessage, ShowNumber and
 * ShowSuccess reuse one top-level MsgBox until Util::FreeMessageBox deletes it. msgBoxes() finds
 * that box among the top-level widgets, and shownPicture picks out its icon by the label's 36×36
 * size. ModalBoxCloser answers and records each box shown, so the blocking calls return. init
 * installs the host for each test, and cleanup frees the box and clears MESSAGE_BOX_HOST, so every
 * test starts with no box.
 */
#include "client/dialogs/msgboxhost.h"
#include "widgets/msgbox.h"

#include "engine/common/util.h"

#include "modalboxcloser.h"
#include "testrunner.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTranslator>

namespace {

// Translates only the source "warning" in context Util; returning an empty string for everything
// else leaves Qt to use the source text.
class WarningTranslator : public QTranslator
{
public:
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        if (QByteArray(context) == "Util" && QByteArray(source) == "warning")
            return QStringLiteral("Attention");
        return QString();
    }
};

// Looks only at top-level widgets, so a box with a parent widget would not be found.
QList<MsgBox *> msgBoxes()
{
    QList<MsgBox *> boxes;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<MsgBox *>(widget))
            boxes << box;
    return boxes;
}

// Takes the first 36×36 label as the icon; returns a null QImage if there is none, which never
// equals a real picture.
QImage shownPicture(MsgBox *box)
{
    for (QLabel *label : box->findChildren<QLabel *>())
        if (label->size() == QSize(36, 36))
            return label->pixmap(Qt::ReturnByValue).toImage();
    return QImage();
}

} // namespace

/** Util::ShowMessage through the dialogs library's MsgBox. */
class SharedMessageBoxTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void oneBoxUntilFreed();
    void picturesAndTitles_data();
    void picturesAndTitles();
    void fromAWorkerThread();
    void freedWhileShown();
};

void SharedMessageBoxTest::init()
{
    MsgBoxHost::install();
}

void SharedMessageBoxTest::cleanup()
{
    Util::FreeMessageBox();
    // The box is freed while the host is still set, and only then is the global host pointer
    // cleared.
    MESSAGE_BOX_HOST = nullptr;
}

void SharedMessageBoxTest::oneBoxUntilFreed()
{
    ModalBoxCloser closer;
    Util::ShowMessage("first");
    const QList<MsgBox *> first = msgBoxes();
    QCOMPARE(first.size(), 1);
    // A QPointer, so the test can see when FreeMessageBox deletes the box.
    const QPointer<MsgBox> box = first.first();
    Util::ShowNumber(42, QString());
    // The second call reuses the same box: the list of boxes is unchanged.
    QCOMPARE(msgBoxes(), first);
    QCOMPARE(closer.seen().size(), 2);
    QCOMPARE(closer.seen().at(0).className, QString("MsgBox"));
    QVERIFY(closer.seen().at(0).text.contains("first"));
    QVERIFY(closer.seen().at(1).text.contains("42"));

    Util::FreeMessageBox();
    // The pointer is null at once, so the box is deleted before FreeMessageBox returns.
    QVERIFY(box.isNull());
    Util::ShowSuccess("again");
    // After freeing, the next call creates a new box.
    QCOMPARE(msgBoxes().size(), 1);
    QVERIFY(closer.seen().at(2).text.contains("again"));
}

void SharedMessageBoxTest::picturesAndTitles_data()
{
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("shownTitle");

    // An empty icon falls back to the attention picture, and the title "warning" is shown
    // translated as "Attention".
    QTest::newRow("empty icon") << ""
                                << ":/loginDialog/attention"
                                << "warning"
                                << "Attention";
    // An empty shownTitle skips the title check for this row.
    QTest::newRow("success") << "success"
                             << ":/loginDialog/success"
                             << ""
                             << "";
    // A capital W does not match the translator's "warning", so the title is shown unchanged.
    QTest::newRow("warning") << "warning"
                             << ":/loginDialog/warning"
                             << "Warning"
                             << "Warning";
    // An icon given as a resource path is shown as that picture.
    QTest::newRow("a picture path") << ":/loginDialog/success"
                                    << ":/loginDialog/success"
                                    << "Sauvegarde"
                                    << "Sauvegarde";
}

void SharedMessageBoxTest::picturesAndTitles()
{
    QFETCH(QString, icon);
    QFETCH(QString, picture);
    QFETCH(QString, title);
    QFETCH(QString, shownTitle);

    WarningTranslator translator;
    QApplication::installTranslator(&translator);
    ModalBoxCloser closer;
    Util::ShowMessage("text", icon, title);
    // Removed right after the call returns, because the translator is a local object.
    QApplication::removeTranslator(&translator);

    QCOMPARE(closer.seen().size(), 1);
    MsgBox *box = msgBoxes().value(0);
    QVERIFY(box);
    QVERIFY(!QPixmap(picture).isNull());
    // Compared as images, so matching pixels pass even though the pixmaps are separate objects.
    QCOMPARE(shownPicture(box), QPixmap(picture).toImage());
    QStringList labels;
    for (QLabel *label : box->findChildren<QLabel *>())
        labels << label->text();
    // On failure the message lists every label text, joined by |.
    QVERIFY2(shownTitle.isEmpty() || labels.contains(shownTitle), qPrintable(labels.join('|')));
}

void SharedMessageBoxTest::fromAWorkerThread()
{
    ModalBoxCloser closer;
    QThread *boxThread = nullptr;
    // The lambda runs in the new thread, so ShowMessage is called off the main thread.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        Util::ShowMessage("from the worker");
        boxThread = msgBoxes().value(0) ? msgBoxes().value(0)->thread() : nullptr;
    }));
    worker->start();
    // Polls for up to 10000 ms with the main event loop running, which the main thread needs to
    // serve the box.
    QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 10000);
    QCOMPARE(closer.seen().size(), 1);
    QVERIFY(closer.seen().first().text.contains("from the worker"));
    // The box lives in the application's thread, not in the worker that asked for it.
    QCOMPARE(boxThread, qApp->thread());
}

void SharedMessageBoxTest::freedWhileShown()
{
    QPointer<QWidget> shown;
    // After 100 ms, while ShowMessage is still blocked on its box, the box is freed from inside
    // that modal loop.
    QTimer::singleShot(100, [&] {
        shown = QApplication::activeModalWidget();
        Util::FreeMessageBox();
    });
    Util::ShowMessage("freed while shown");
    QVERIFY(shown);
    // Deletion may be deferred, so the test waits for the pointer to clear.
    QTRY_VERIFY(shown.isNull());
    QVERIFY(msgBoxes().isEmpty());
}

PARVOX_TEST_CLASS(SharedMessageBoxTest)
#include "tst_sharedmessagebox.moc"
