/*
 * Checks MsgBox from the outside: its size rule, which action buttons show with which texts and
 * where, the result each button or the count-down gives, the painted skin band and the resources
 * it loads. The helpers find the box's children by object name, type, text or size. cleanup clears
 * the skin setting after each test, so skinSetting sees the default picture even though skinStrip
 * changes it.
 */
#include "widgets/msgbox.h"
#include "widgets/pushbutton.h"

#include "engine/common/configxml.h"
#include "engine/common/systemglobal.h"
#include "engine/common/util.h"

#include "testrunner.h"
#include "widgettestkit.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace widgettest;

namespace {

// Only the OK and Cancel buttons carry this object name, so the close button is left out. Hidden
// buttons are dropped, so an okHidden box yields one entry. Sorting by x gives the on-screen
// left-to-right order.
QList<QPushButton *> actionButtons(MsgBox &box)
{
    QList<QPushButton *> buttons;
    for (QPushButton *button : box.findChildren<QPushButton *>("loginGreenButton"))
        if (button->isVisibleTo(&box))
            buttons << button;
    std::sort(buttons.begin(), buttons.end(),
              [](QPushButton *a, QPushButton *b) { return a->x() < b->x(); });
    return buttons;
}

QStringList texts(const QList<QPushButton *> &buttons)
{
    QStringList out;
    for (QPushButton *button : buttons)
        out << button->text();
    return out;
}

// First label whose whole text equals text, or null when none does.
QLabel *labelWithText(MsgBox &box, const QString &text)
{
    for (QLabel *label : box.findChildren<QLabel *>())
        if (label->text() == text)
            return label;
    return nullptr;
}

// The close button is the only PushButton the box creates; the OK and Cancel buttons are plain
// QPushButtons and do not match the cast.
PushButton *closeButton(MsgBox &box)
{
    return box.findChild<PushButton *>();
}

// Goes through PushButton's own handlers rather than click(): the press sets mouseDown, and
// clicked(false) is emitted only if the release point (3, 3) lies inside the picture-sized button.
void clickClose(MsgBox &box)
{
    PushButton *button = closeButton(box);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, QPoint(3, 3), button->mapToGlobal(QPoint(3, 3)), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(button, &event);
    }
}

} // namespace

class MsgBoxTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initResources(); }
    void cleanup();

    void picturesAreInTheResources();
    void defaultBox();
    void sizeFromTheLines_data();
    void sizeFromTheLines();
    void noLinesKeepTheDefaultSize();
    void message();
    void oneButtonBoxRejects_data();
    void oneButtonBoxRejects();
    void twoButtonOrder_data();
    void twoButtonOrder();
    void results_data();
    void results();
    void countDownSlots();
    void countDownClosesTheBox();
    void skinStrip();
    void skinSetting();
};

void MsgBoxTest::cleanup()
{
    GetConfig()->skin.clear();
}

void MsgBoxTest::picturesAreInTheResources()
{
    for (const char *name : {":/img/product", ":/sysButton/close", ":/sysButton/close_hover",
                             ":/sysButton/close_pressed", ":/skin/0_big", ":/loginDialog/attention",
                             ":/loginDialog/success", ":/loginDialog/warning",
                             ":/images/images/TetePageAccueil.png", ":/images/images/accueil.png",
                             ":/images/images/lock-code.png", ":/icones/icones/vodi2viver.png"})
        QVERIFY2(!QPixmap(name).isNull(), name);
    QMovie busy(":/images/images/ajax-loader.gif");
    QVERIFY(busy.isValid());
    QVERIFY(busy.frameCount() > 1);
}

// Button texts stay empty here: the constructor only stores them, and only SetMessage or
// SetYesNoMode puts them on the buttons.
void MsgBoxTest::defaultBox()
{
    MsgBox box;
    QCOMPARE(box.size(), QSize(280, 160));
    const QList<QPushButton *> buttons = box.findChildren<QPushButton *>("loginGreenButton");
    QCOMPARE(buttons.size(), 2);
    for (QPushButton *button : buttons) {
        QCOMPARE(button->text(), QString());
        QCOMPARE(button->size(), QSize(60, 25));
    }
    QCOMPARE(closeButton(box)->toolTip(), QStringLiteral("close"));
    QCOMPARE(closeButton(box)->size(), QPixmap(":/sysButton/close").size());
}

void MsgBoxTest::sizeFromTheLines_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("width");
    QTest::addColumn<QSize>("size");

    const QStringList three{QString(40, 'x'), "court", ""};
    QTest::newRow("two short lines") << QStringList{"a", "b"} << 0 << QSize(280, 156);
    QTest::newRow("longest of 40") << three << 0 << QSize(360, 174);
    QTest::newRow("width given") << three << 350 << QSize(350, 174);
    QTest::newRow("negative width") << three << -5 << QSize(360, 174);
    QTest::newRow("31 characters") << QStringList{QString(31, 'x')} << 0 << QSize(280, 138);
    QTest::newRow("32 characters") << QStringList{QString(32, 'x')} << 0 << QSize(288, 138);
    QTest::newRow("one empty line") << QStringList{""} << 0 << QSize(280, 138);
}

void MsgBoxTest::sizeFromTheLines()
{
    QFETCH(QStringList, lines);
    QFETCH(int, width);
    QFETCH(QSize, size);

    // The constructor only sizes the box; the lines show only after SetContent joins them with
    // newlines into one label.
    MsgBox box(lines, width, false, false);
    QCOMPARE(box.size(), size);
    box.SetContent("Titre", lines, QPixmap(":/loginDialog/attention"), false);
    QVERIFY(labelWithText(box, lines.join('\n')));
}

void MsgBoxTest::noLinesKeepTheDefaultSize()
{
    // An empty list skips the resize, so the box keeps the size of any unresized QDialog.
    MsgBox box(QStringList(), 0, false, false);
    QDialog plain;
    QCOMPARE(box.size(), plain.size());
}

void MsgBoxTest::message()
{
    MsgBox box;
    // Before a message is set, the picture label is the only child fixed at 45 x 45; the logo is
    // 16 x 16.
    QLabel *picture = nullptr;
    for (QLabel *label : box.findChildren<QLabel *>())
        if (label->size() == QSize(45, 45))
            picture = label;
    QVERIFY(picture);
    QVERIFY(picture->hasScaledContents());

    box.SetMessage("Titre", "Le dossier n'a pas pu être compressé.",
                   QPixmap(":/loginDialog/warning"), false);
    QVERIFY(labelWithText(box, "Titre"));
    QVERIFY(labelWithText(box, "Le dossier n'a pas pu être compressé.")->wordWrap());
    QCOMPARE(picture->size(), QSize(36, 36));
    QVERIFY(!picture->pixmap(Qt::ReturnByValue).isNull());

    // A missing picture leaves the area empty.
    box.SetMessage("Titre", "Texte", QPixmap(":/loginDialog/none"), false);
    QVERIFY(picture->pixmap(Qt::ReturnByValue).isNull());
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
}

void MsgBoxTest::oneButtonBoxRejects_data()
{
    QTest::addColumn<bool>("yesNo");
    QTest::addColumn<QString>("text");

    QTest::newRow("OK") << false << "OK";
    QTest::newRow("yes") << true << "yes";
}

void MsgBoxTest::oneButtonBoxRejects()
{
    QFETCH(bool, yesNo);
    QFETCH(QString, text);

    MsgBox box(QStringList{"ligne"}, 0, yesNo, false);
    // With okHidden the OK button is hidden and Cancel takes the accepting text, "OK" or "yes",
    // while staying wired to the rejecting slot; so the one visible button reads as accepting, yet
    // exec returns Rejected.
    box.SetMessage("Titre", "ligne", QPixmap(), true);
    QCOMPARE(texts(actionButtons(box)), QStringList{text});

    whenModal<MsgBox>(this, [](MsgBox *shown) { actionButtons(*shown).first()->click(); });
    QCOMPARE(box.exec(), int(QDialog::Rejected));
}

void MsgBoxTest::twoButtonOrder_data()
{
    QTest::addColumn<bool>("yesNo");
    QTest::addColumn<bool>("okLeft");
    QTest::addColumn<QStringList>("order");

    // okLeft moves the buttons, not their order: the accepting button stays left of the rejecting
    // one in every row.
    QTest::newRow("OK Cancel") << false << false << QStringList{"OK", "Cancel"};
    QTest::newRow("yes no") << true << false << QStringList{"yes", "no"};
    QTest::newRow("yes no, yes at the left end") << true << true << QStringList{"yes", "no"};
}

void MsgBoxTest::twoButtonOrder()
{
    QFETCH(bool, yesNo);
    QFETCH(bool, okLeft);
    QFETCH(QStringList, order);

    MsgBox box(QStringList{"ligne"}, 0, yesNo, okLeft);
    box.SetMessage("Titre", "ligne", QPixmap(), false);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const QList<QPushButton *> buttons = actionButtons(box);
    QCOMPARE(texts(buttons), order);

    // Buttons end 20 pixels from the right edge: the main layout's 5-pixel margin plus the row's
    // 15. In the 280-wide one-line box the right button spans x 200 to 259, so right() + 1 is 260.
    // Without okLeft, the left button ends 10 pixels earlier, at 190, the row's spacing. With
    // okLeft it starts at 20.
    const int right = box.width() - 5 - 15;
    QCOMPARE(buttons.last()->geometry().right() + 1, right);
    if (okLeft)
        QCOMPARE(buttons.first()->x(), 5 + 15);
    else
        QCOMPARE(buttons.first()->geometry().right() + 1 + 10, buttons.last()->x());
}

void MsgBoxTest::results_data()
{
    QTest::addColumn<QString>("press"); // "ok", "cancel", "close"
    QTest::addColumn<int>("result");

    QTest::newRow("accepting button") << "ok" << int(QDialog::Accepted);
    QTest::newRow("rejecting button") << "cancel" << int(QDialog::Rejected);
    QTest::newRow("close button") << "close" << int(QDialog::Rejected);
}

void MsgBoxTest::results()
{
    QFETCH(QString, press);
    QFETCH(int, result);

    MsgBox box;
    box.SetYesNoMode(true);
    QCOMPARE(texts(box.findChildren<QPushButton *>("loginGreenButton")),
             (QStringList{"yes", "no"}));
    box.SetMessage("Question", "Arrêter ?", QPixmap(":/loginDialog/attention"), false);
    // "ok" picks the leftmost visible button and "cancel" the other one; "close" goes through the
    // close button's mouse handlers.
    whenModal<MsgBox>(this, [press](MsgBox *shown) {
        if (press == "close")
            clickClose(*shown);
        else
            actionButtons(*shown).at(press == "ok" ? 0 : 1)->click();
    });
    QCOMPARE(box.exec(), result);
}

void MsgBoxTest::countDownSlots()
{
    MsgBox box;
    QLabel *count = nullptr;
    // Driven by hand: StartCountDown(5) zeroes the ticks and each ShowTimer call adds one. The
    // first call shows 5 - 1 = (4) and makes the label visible; the second shows (3).
    box.StartCountDown(5);
    box.ShowTimer();
    for (QLabel *label : box.findChildren<QLabel *>())
        if (label->text() == "(4)")
            count = label;
    QVERIFY(count);
    QVERIFY(count->isVisibleTo(&box));
    box.ShowTimer();
    QCOMPARE(count->text(), QStringLiteral("(3)"));

    // A new count-down starts again, with one tick a second.
    box.StartCountDown(30);
    // The second call restarts the running timers rather than adding a tick source: after one real
    // second the label reads 30 - 1 = (29).
    box.StartCountDown(30);
    QVERIFY(QTest::qWaitFor([&] { return count->text() != "(3)"; }, 3000));
    QCOMPARE(count->text(), QStringLiteral("(29)"));

    // AutoClose stops both timers, so the text must not change over more than one tick interval.
    box.AutoClose();
    const QString shown = count->text();
    QTest::qWait(1300);
    QCOMPARE(count->text(), shown);
}

void MsgBoxTest::countDownClosesTheBox()
{
    MsgBox box;
    box.SetMessage("Titre", "Fermeture automatique", QPixmap(), true);
    // After one second the single-shot close timer calls AutoClose. Hiding the box ends exec, and
    // since no button set a result, it returns Rejected.
    box.StartCountDown(1);
    QCOMPARE(box.exec(), int(QDialog::Rejected));
    QVERIFY(!box.isVisible());
}

void MsgBoxTest::skinStrip()
{
    MsgBox box;
    box.SetMessage("Titre", "Texte", QPixmap(), false);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const QImage image = box.grab().toImage();
    const int w = box.width();
    const int h = box.height();

    // PaintSkinBand leaves the skin picture visible from y 5 to 27 and paints white from y 28 down
    // to h - 6, which covers (6, h - 7). The corner pixel lies outside the outermost shadow ring,
    // so the translucent background leaves it transparent.
    const QColor strip = image.pixelColor(w / 2, 16);
    QCOMPARE(strip.alpha(), 255);
    QVERIFY(strip != QColor(Qt::white));
    QCOMPARE(image.pixelColor(w / 2, 5), strip);
    QCOMPARE(image.pixelColor(w / 2, 27), strip);
    QCOMPARE(image.pixelColor(w / 2, 28), QColor(Qt::white));
    QCOMPARE(image.pixelColor(6, h - 7), QColor(Qt::white));
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);

    // Without its picture the strip stays white.
    GetConfig()->skin = QStringLiteral(":/skin/none");
    // A skin path that does not load gives a null pixmap, so drawPixmap draws nothing and the
    // white panel shows through the band.
    const QImage bare = box.grab().toImage();
    QCOMPARE(bare.pixelColor(w / 2, 16), QColor(Qt::white));
}

void MsgBoxTest::skinSetting()
{
    // With the setting empty, as cleanup leaves it, the default skin path comes back; a set value
    // comes back unchanged.
    QCOMPARE(Util::SkinImage(), QStringLiteral(":/skin/0_big"));
    GetConfig()->skin = QStringLiteral(":/skin/autre");
    QCOMPARE(Util::SkinImage(), QStringLiteral(":/skin/autre"));

    QLabel label;
    Util::SetScaledContents(&label, true);
    QVERIFY(label.hasScaledContents());
    Util::SetScaledContents(&label, false);
    QVERIFY(!label.hasScaledContents());
    // A null label must be tolerated: the test completes only if this call returns.
    Util::SetScaledContents(nullptr, true);
}

PARVOX_TEST_CLASS(MsgBoxTest)
#include "tst_msgbox.moc"
