/*
 * Exercises the two message dialogs of the client: msgdialog, whose geometry, picture, styles and
 * text label are checked as built, and MsgDialog, whose text label sits in a non-resizing scroll
 * area inside a fixed 600×300 frame. Each test builds a dialog on the stack, finds its child
 * widgets by object name with findChild and compares their properties. Tests that need the modal
 * loop arm clickFermerSoon before exec(), so the queued click runs inside exec() and the return
 * value shows how the close button ends the dialog. initTestCase must run first so the resource
 * pictures load.
 */
#include "client/dialogs/msgdialog.h"
#include "client/dialogs/msgdialogscroll.h"

#include "testrunner.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

namespace {

/** Clicks the dialog's "Fermer" once exec() runs. */
void clickFermerSoon(QDialog &dialog)
{
    // A zero-delay single shot fires only once an event loop runs, here the one exec() starts, so
    // the click lands on a shown dialog; with the dialog as context object the timer is dropped if
    // the dialog is destroyed first.
    QTimer::singleShot(0, &dialog, [&dialog] {
        // Matches buttons by their visible text rather than their object name, so one helper
        // serves both dialog kinds; every button with that text is clicked.
        for (QPushButton *button : dialog.findChildren<QPushButton *>())
            if (button->text() == QLatin1String("Fermer"))
                button->click();
    });
}

} // namespace

// QtTest runs the private slots in declaration order, and each slot ending in _data supplies the
// rows for the slot of the same name without that suffix.
class MessageBoxesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void smallBoxLayout();
    void smallBoxTexts_data();
    void smallBoxTexts();
    void smallBoxFermerRejects();
    void smallBoxFlagsAndParent();
    void scrollBoxLayout();
    void scrollBoxAppend_data();
    void scrollBoxAppend();
    void scrollBoxLongTextScrolls();
    void scrollBoxFermerRejects();
};

void MessageBoxesTest::initTestCase()
{
    // The pictures live in a static library: register them.
    Q_INIT_RESOURCE(resources);
}

void MessageBoxesTest::smallBoxLayout()
{
    msgdialog box(QStringLiteral("Erreur lors de l'upload"));
    QCOMPARE(box.windowTitle(), QStringLiteral("Dialog")); // the caller's to replace
    // The exact pixel sizes are read before show(), so they come from construction alone.
    QCOMPARE(box.size(), QSize(471, 168));
    QCOMPARE(box.styleSheet(), QStringLiteral("background-color:rgb(242,242,242);"));

    auto *icon = box.findChild<QLabel *>(QStringLiteral("label"));
    QVERIFY(icon);
    QCOMPARE(icon->geometry(), QRect(30, 40, 61, 61));
    QVERIFY(!icon->pixmap(Qt::ReturnByValue).isNull()); // the attention icon is in the resources
    // Compares the picture's own size, which differs from the 61×61 label it sits in.
    QCOMPARE(icon->pixmap(Qt::ReturnByValue).size(), QSize(54, 52));

    auto *button = box.findChild<QPushButton *>(QStringLiteral("pbFermer"));
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("Fermer"));
    QCOMPARE(button->geometry(), QRect(370, 120, 75, 23));
    QVERIFY(button->font().bold());
    // The whole style string is compared, including its newlines, so any whitespace change in it
    // fails the test.
    QCOMPARE(button->styleSheet(),
             QStringLiteral("color:#727981;background-color:#ffd648;\nborder-radius:4px;\n\n"));

    auto *message = box.findChild<QLabel *>(QStringLiteral("lblmsg"));
    QVERIFY(message);
    QCOMPARE(message->geometry(), QRect(110, 40, 331, 61));
    QCOMPARE(message->alignment(), Qt::AlignCenter);
    QVERIFY(message->font().bold());
}

void MessageBoxesTest::smallBoxTexts_data()
{
    QTest::addColumn<QString>("text");
    // QCOMPARE treats a null and an empty QString as equal, so this row only needs the label to
    // hold no text.
    QTest::newRow("empty") << QString();
    QTest::newRow("short") << QStringLiteral("Mot de passe incorrect");
    // 19 characters repeated 40 times gives 760 characters, far more than the 331×61 label can
    // show.
    QTest::newRow("long") << QStringLiteral("Un texte très long ").repeated(40);
}

void MessageBoxesTest::smallBoxTexts()
{
    QFETCH(QString, text);
    msgdialog box(text);
    // Shown first so any resizing driven by the content would already have happened before the
    // sizes are read.
    box.show();
    auto *message = box.findChild<QLabel *>(QStringLiteral("lblmsg"));
    QCOMPARE(message->text(), text);
    QVERIFY(message->wordWrap());
    // A long text is wrapped and cut: neither the label nor the box grows.
    QCOMPARE(message->size(), QSize(331, 61));
    QCOMPARE(box.size(), QSize(471, 168));
}

void MessageBoxesTest::smallBoxFermerRejects()
{
    msgdialog box(QStringLiteral("x"));
    box.setWindowTitle(QStringLiteral("Erreur"));
    // Armed before exec() so the click runs inside the dialog's own modal loop; a Rejected result
    // shows the button ends the dialog as rejected.
    clickFermerSoon(box);
    QCOMPARE(box.exec(), int(QDialog::Rejected));
    QVERIFY(!box.isVisible());
    // The title the caller set survives exec() and closing.
    QCOMPARE(box.windowTitle(), QStringLiteral("Erreur"));
}

void MessageBoxesTest::smallBoxFlagsAndParent()
{
    QWidget parent;
    // Allocated on the heap because the parent owns it and deletes it when the test ends.
    auto *box = new msgdialog(QStringLiteral("x"), &parent, Qt::WindowStaysOnTopHint);
    QCOMPARE(box->parentWidget(), &parent);
    QVERIFY(box->windowFlags() & Qt::WindowStaysOnTopHint);
}

void MessageBoxesTest::scrollBoxLayout()
{
    MsgDialog box(QStringLiteral("Plus assez d'espace libre sur le compte pour les fichiers :\n"));
    // Unlike msgdialog, which starts with the title "Dialog", this one starts with none.
    QVERIFY(box.windowTitle().isEmpty());
    QCOMPARE(box.minimumSize(), QSize(600, 300));
    // Equal minimum and maximum fix the size; the check after show() confirms the window took it.
    QCOMPARE(box.maximumSize(), QSize(600, 300));
    box.show();
    QCOMPARE(box.size(), QSize(600, 300));

    auto *icon = box.findChild<QLabel *>(QStringLiteral("lblIcone"));
    QVERIFY(icon);
    QCOMPARE(icon->size(), QSize(60, 60));
    QVERIFY(!icon->pixmap(Qt::ReturnByValue).isNull());

    auto *text = box.findChild<QLabel *>(QStringLiteral("lblTexte"));
    QVERIFY(text);
    QCOMPARE(text->width(), 480);
    QVERIFY(text->wordWrap());
    QCOMPARE(text->alignment(), Qt::AlignCenter);
    QCOMPARE(text->styleSheet(), QStringLiteral("color:#727981;"));
    QVERIFY(text->font().bold());
    auto *area = box.findChild<QScrollArea *>(QStringLiteral("scrollArea"));
    QVERIFY(area);
    // The text label is the area's own widget and widgetResizable is off, so the label keeps the
    // size it sets itself and the area scrolls once it is taller than the viewport.
    QCOMPARE(area->widget(), text);
    QVERIFY(!area->widgetResizable());

    auto *button = box.findChild<QPushButton *>(QStringLiteral("pbFermer"));
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("Fermer"));
    QCOMPARE(button->size(), QSize(75, 23));
    // The button sits at the right, under the text.
    QVERIFY(button->mapTo(&box, QPoint()).x() > area->mapTo(&box, QPoint()).x() + 400);
    // Only top-left corners are compared, mapped into box coordinates; the button only has to
    // start below the area's top edge.
    QVERIFY(button->mapTo(&box, QPoint()).y() > area->mapTo(&box, QPoint()).y());
}

void MessageBoxesTest::scrollBoxAppend_data()
{
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("appended");
    // shown is the label text expected after appendText: the heading followed directly by the
    // appended part, with no separator added.
    QTest::addColumn<QString>("shown");

    const QString heading = QStringLiteral(
        "Vérifiez que ces destinataires suivants ont renseigné\nun numéro de téléphone :\n\n");
    QTest::newRow("recipients") << heading << "Alice Martin\nBob Durand"
                                << heading + "Alice Martin\nBob Durand";
    QTest::newRow("empty append") << heading << "" << heading;
    // With an empty heading the label shows only the appended text.
    QTest::newRow("empty box") << ""
                               << "x"
                               << "x";
}

void MessageBoxesTest::scrollBoxAppend()
{
    QFETCH(QString, heading);
    QFETCH(QString, appended);
    QFETCH(QString, shown);

    MsgDialog box(heading);
    box.appendText(appended);
    auto *text = box.findChild<QLabel *>(QStringLiteral("lblTexte"));
    QCOMPARE(text->text(), shown);
    QCOMPARE(text->width(), 480);

    // setText replaces everything, the appended part included.
    box.setText(QStringLiteral("remplacé"));
    QCOMPARE(text->text(), QStringLiteral("remplacé"));
}

void MessageBoxesTest::scrollBoxLongTextScrolls()
{
    MsgDialog box(QStringLiteral("Fichiers refusés :\n"));
    QStringList names;
    // 200 lines of names, far more than the 300-pixel-high box can show at once.
    for (int i = 0; i < 200; ++i)
        names << QStringLiteral("fichier-%1.bin").arg(i);
    box.show();
    auto *text = box.findChild<QLabel *>(QStringLiteral("lblTexte"));
    auto *area = box.findChild<QScrollArea *>(QStringLiteral("scrollArea"));
    // Height read after show() with only the heading, as the baseline the longer text must exceed.
    const int shortHeight = text->height();

    box.appendText(names.join(QLatin1Char('\n')));
    QVERIFY(text->height() > shortHeight);
    // Only the label grows: its width and the window size stay fixed, so the extra height must be
    // scrolled.
    QVERIFY(text->height() > area->viewport()->height());
    QCOMPARE(text->width(), 480);
    QCOMPARE(box.size(), QSize(600, 300));
    // Polls with the event loop running, since the scroll bar range may only update after queued
    // layout events.
    QTRY_VERIFY(area->verticalScrollBar()->maximum() > 0);
}

void MessageBoxesTest::scrollBoxFermerRejects()
{
    MsgDialog box(QStringLiteral("x"));
    clickFermerSoon(box);
    // Same check as for msgdialog: the close button ends exec() as rejected and hides the dialog.
    QCOMPARE(box.exec(), int(QDialog::Rejected));
    QVERIFY(!box.isVisible());
}

// The moc include below is needed because the Q_OBJECT class is declared in this .cpp file.
PARVOX_TEST_CLASS(MessageBoxesTest)
#include "tst_messageboxes.moc"
