/*
 * Tests Util's widget helpers on real widgets, so a QApplication must exist. The font and style
 * setters must change only what they are asked to. The shake and drop-in animations are checked by
 * waiting on real timers until each settles at its end position. The native warning test relies on
 * ModalBoxCloser to answer the box that ShowNativeWarning opens and to record its title and text,
 * so it runs without a user. It also reads the box's button order while the box is open.
 */
#include "engine/common/util.h"

#include "modalboxcloser.h"
#include "testrunner.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <algorithm>

class WidgetHelpersTest : public QObject
{
    Q_OBJECT

private slots:
    void fontSettersKeepWhatIsNotAsked();
    void namesColoursAndButtons();
    void shakeEndsUpAndLeft();
    void dropIn();
    void textToColor_data();
    void textToColor();
    void conversions();
    void nativeWarning_data();
    void nativeWarning();
};

void WidgetHelpersTest::fontSettersKeepWhatIsNotAsked()
{
    QLabel label;
    QFont start = label.font();
    start.setPointSize(13);
    start.setWeight(QFont::Bold);
    label.setFont(start);
    label.setStyleSheet("color: red;");

    // False, empty and zero arguments must leave the bold weight, the 13-point size and the red
    // style sheet as they were.
    Util::SetWidgetBold(&label, false);
    Util::SetFontAndStyleSheet(&label, QString(), 0, false);
    Util::SetWidgetItalic(&label, false);
    QCOMPARE(label.font().weight(), int(QFont::Bold));
    QCOMPARE(label.font().pointSize(), 13);
    QCOMPARE(label.styleSheet(), QString("color: red;"));
    QVERIFY(!label.font().italic());

    QLabel plain;
    Util::SetWidgetFont(&plain, 10, true);
    QCOMPARE(plain.font().weight(), 75);
    QCOMPARE(plain.font().pointSize(), 10);
    Util::SetWidgetFontF(&plain, 8.5, false);
    // SetWidgetFontF keeps a fractional point size.
    QCOMPARE(plain.font().pointSizeF(), 8.5);
    Util::SetWidgetItalic(&plain, true);
    Util::SetWidgetUnderline(&plain, true);
    QVERIFY(plain.font().italic() && plain.font().underline());
    Util::SetFontAndStyleSheet(&plain, "color: blue;", 0, false);
    QCOMPARE(plain.styleSheet(), QString("color: blue;"));

    Util::SetWidgetBold(nullptr, true); // nothing to change, nothing breaks
}

void WidgetHelpersTest::namesColoursAndButtons()
{
    QLabel label;
    Util::SetFontAndObjectName(&label, QString(), 0, false);
    // An empty name makes SetFontAndObjectName fall back to "infoLabel".
    QCOMPARE(label.objectName(), QString("infoLabel"));
    Util::SetFontAndObjectName(&label, "named", 12, true);
    QCOMPARE(label.objectName(), QString("named"));
    QCOMPARE(label.font().weight(), 75);

    QPushButton button;
    Util::SetSmallButton(&button, "small");
    // A small button gets a fixed 50 by 25 size and a pointing-hand cursor.
    QCOMPARE(button.size(), QSize(50, 25));
    QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(button.objectName(), QString("small"));

    const QColor colour(242, 128, 91);
    Util::SetWidgetPaletteColor(&label, colour);
    // The colour must be set in all three colour groups, for both the background and the
    // foreground role.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        QCOMPARE(label.palette().color(group, label.backgroundRole()), colour);
        QCOMPARE(label.palette().color(group, label.foregroundRole()), colour);
    }
}

void WidgetHelpersTest::shakeEndsUpAndLeft()
{
    QWidget widget;
    widget.setGeometry(100, 120, 80, 40);
    const QPoint start = widget.pos();
    Util::AnimateShake(&widget);
    // Two loops of 500 ms; the first and last key are both at (-3, -3).
    QTest::qWait(1500);
    QCOMPARE(widget.pos(), start + QPoint(-3, -3));
}

void WidgetHelpersTest::dropIn()
{
    QWidget widget;
    widget.setGeometry(7, 9, 101, 51);
    Util::AnimateDropIn(&widget);
    // Centred on the available size; its origin is not added.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Integer division centres the widget, so an odd leftover pixel goes to the right and bottom.
    const QRect end((available.width() - 101) / 2, (available.height() - 51) / 2, 101, 51);
    // The test first waits up to 2 seconds for x to reach its target, then up to 5 seconds for the
    // whole geometry.
    QTRY_VERIFY_WITH_TIMEOUT(widget.geometry().x() == end.x(), 2000);
    QTRY_COMPARE_WITH_TIMEOUT(widget.geometry(), end, 5000);
}

void WidgetHelpersTest::textToColor_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("colour");

    QTest::newRow("three parts") << "10,20,30" << QColor(10, 20, 30, 255);
    QTest::newRow("four parts") << "10,20,30,40" << QColor(10, 20, 30, 40);
    QTest::newRow("five parts") << "1,2,3,4,5" << QColor(1, 2, 3, 4);
    // Non-numeric and empty parts read as 0. Fewer than three parts, empty text, a part above 255
    // or a negative alpha give an invalid colour. A fifth part is ignored.
    QTest::newRow("words read 0") << "a,b,c" << QColor(0, 0, 0);
    QTest::newRow("empty part reads 0") << "1,,3" << QColor(1, 0, 3);
    QTest::newRow("two parts") << "1,2" << QColor();
    QTest::newRow("empty") << "" << QColor();
    QTest::newRow("above 255") << "300,0,0" << QColor();
    QTest::newRow("negative alpha") << "1,2,3,-1" << QColor();
}

void WidgetHelpersTest::textToColor()
{
    QFETCH(QString, text);
    QFETCH(QColor, colour);
    const QColor got = Util::TextToColor(text);
    QCOMPARE(got.isValid(), colour.isValid());
    if (colour.isValid())
        QCOMPARE(got.rgba(), colour.rgba());
}

void WidgetHelpersTest::conversions()
{
    // ColorToText drops the alpha part.
    QCOMPARE(Util::ColorToText(QColor(242, 128, 91, 7)), QString("242,128,91"));
    QCOMPARE(Util::LanguageName(1), QString("French"));
    QCOMPARE(Util::LanguageName(2), QString("English"));
    // The lookup is case-sensitive: "french" gives 0.
    QCOMPARE(Util::LanguageIndex("Chinese"), 2);
    QCOMPARE(Util::LanguageIndex("French"), 1);
    QCOMPARE(Util::LanguageIndex("french"), 0);
    QCOMPARE(Util::SortByLength({"ccc", "a", "bb"}, false), QStringList({"a", "bb", "ccc"}));
    QCOMPARE(Util::SortByLength({"ccc", "a", "bb"}, true), QStringList({"ccc", "bb", "a"}));
}

void WidgetHelpersTest::nativeWarning_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("result");

    const int click = int(ModalBoxCloser::Action::ClickButton);
    // The expected codes show a closed box returning the same value as Cancel, and the default
    // button returning the same value as Try Again.
    QTest::newRow("Cancel") << click << "Cancel" << 2;
    QTest::newRow("Try Again") << click << "Try Again" << 10;
    QTest::newRow("Continue") << click << "Continue" << 11;
    QTest::newRow("default button") << int(ModalBoxCloser::Action::Accept) << "" << 10;
    QTest::newRow("closed") << int(ModalBoxCloser::Action::Reject) << "" << 2;
}

void WidgetHelpersTest::nativeWarning()
{
    QFETCH(int, action);
    QFETCH(QString, button);
    QFETCH(int, result);

    ModalBoxCloser closer{ModalBoxCloser::Action(action)};
    closer.setButtonText(button);
    QStringList order;
    // Queued before the call so it runs inside the box's own event loop. It records the button
    // texts sorted left to right by screen position.
    QTimer::singleShot(0, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            QList<QAbstractButton *> buttons = box->buttons();
            std::sort(buttons.begin(), buttons.end(), [](QAbstractButton *a, QAbstractButton *b) {
                return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
            });
            for (QAbstractButton *each : buttons)
                order << each->text();
        }
    });
    QCOMPARE(Util::ShowNativeWarning("Disk full", "Backup"), result);
    // The closer must have seen exactly one box. Its title comes from the second argument and its
    // text from the first.
    QCOMPARE(closer.seen().size(), 1);
    QCOMPARE(closer.seen().first().title, QString("Backup"));
    QCOMPARE(closer.seen().first().text, QString("Disk full"));
    QCOMPARE(order, QStringList({"Cancel", "Try Again", "Continue"}));
}

PARVOX_TEST_CLASS(WidgetHelpersTest)
#include "tst_widgethelpers.moc"
