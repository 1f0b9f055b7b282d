/*
 * Checks DropShadowWidget and PushButton by rendering them into transparent images and sending
 * synthetic mouse events straight to them through QApplication::sendEvent. For DropShadowWidget,
 * the tests check the frameless translucent dialog window, a white panel whose shadow fades to
 * full transparency at the border, dragging with the left button only, and fading in and out. For
 * PushButton, they check that the button takes its fixed size from its picture, emits clicked only
 * for a left press released inside, and paints the normal, hover or pressed picture by state.
 * initTestCase registers the compiled-in pictures before any test loads them.
 */
#include "widgets/dropshadowwidget.h"
#include "widgets/pushbutton.h"

#include "testrunner.h"
#include "widgettestkit.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

namespace {

// The caller gives a global position, and the local one is derived from it. The drag test needs
// this because the widget moves between events while the pointer positions stay fixed on screen.
void sendMouse(QWidget *widget, QEvent::Type type, const QPoint &globalPos, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    const QPoint local = widget->mapFromGlobal(globalPos);
    QMouseEvent event(type, local, globalPos, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void sendLocal(QWidget *widget, QEvent::Type type, const QPoint &local, Qt::MouseButton button)
{
    // The held-button state follows real events: the button itself during a press, none after the
    // release.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    QMouseEvent event(type, local, widget->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

QImage picture(const QString &name)
{
    // Both images are brought to the same format, so QImage equality compares pixels rather than
    // formats.
    return QPixmap(name).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

int alphaAt(const QImage &image, const QPoint &p)
{
    return qAlpha(image.pixel(p));
}

/** What the widget paints itself, on a transparent ground. */
QImage painted(QWidget *widget)
{
    // Premultiplied with a transparent fill, so any pixel the widget leaves unpainted reads back
    // with alpha 0.
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

class FramelessWidgetsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initResources(); }
    void frameless();
    void panelAndShadow();
    void dragWithTheLeftButtonOnly();
    void fades();
    void pictureSize_data();
    void pictureSize();
    void clicks_data();
    void clicks();
    void picturesFollowTheState();
};

void FramelessWidgetsTest::frameless()
{
    QWidget owner;
    DropShadowWidget widget(&owner);
    QVERIFY(widget.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(widget.windowType(), Qt::Dialog);
    QVERIFY(widget.testAttribute(Qt::WA_TranslucentBackground));
}

void FramelessWidgetsTest::panelAndShadow()
{
    DropShadowWidget widget;
    widget.resize(300, 200);
    const QImage image = painted(&widget);
    QCOMPARE(image.size(), QSize(300, 200));

    // The white panel inside the rings.
    for (const QPoint &p : {QPoint(150, 100), QPoint(12, 12), QPoint(287, 187)})
        QCOMPARE(image.pixelColor(p), QColor(Qt::white));
    // Transparent outside the outermost ring.
    for (const QPoint &p : {QPoint(0, 0), QPoint(0, 100), QPoint(299, 100), QPoint(150, 199)})
        QCOMPARE(alphaAt(image, p), 0);

    // From the panel's edge outwards, on each side, the shadow only fades.
    const QList<QPair<QPoint, QPoint>> sides{
        {{10, 100}, {-1, 0}}, {{289, 100}, {1, 0}}, {{150, 10}, {0, -1}}, {{150, 189}, {0, 1}}};
    for (const auto &side : sides) {
        QPoint p = side.first;
        int previous = alphaAt(image, p);
        QVERIFY(previous > 200);
        for (int step = 1; step <= 10; ++step) {
            p += side.second;
            const int alpha = alphaAt(image, p);
            // A rise of up to 2 is tolerated for rounding between rings; any larger brightening
            // outward fails.
            QVERIFY2(alpha <= previous + 2,
                     qPrintable(QStringLiteral("at %1,%2: %3 after %4")
                                    .arg(p.x())
                                    .arg(p.y())
                                    .arg(alpha)
                                    .arg(previous)));
            previous = alpha;
        }
        // After ten steps the walk sits on the widget's outermost pixel, which must be fully
        // transparent.
        QCOMPARE(previous, 0);
    }
    // A shadow pixel is black, never white.
    QVERIFY(alphaAt(image, QPoint(6, 100)) > 0);
    // In a premultiplied pixel, red 0 with alpha above 0 means the shadow is black.
    QCOMPARE(qRed(image.pixel(6, 100)), 0);
}

void FramelessWidgetsTest::dragWithTheLeftButtonOnly()
{
    DropShadowWidget widget;
    widget.resize(200, 100);
    widget.move(100, 100);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    const QPoint start = widget.pos();

    // A release without a press, a right press, moves: the widget stays.
    sendMouse(&widget, QEvent::MouseButtonRelease, start + QPoint(50, 50), Qt::LeftButton,
              Qt::NoButton);
    sendMouse(&widget, QEvent::MouseMove, start + QPoint(80, 80), Qt::NoButton, Qt::NoButton);
    sendMouse(&widget, QEvent::MouseButtonPress, start + QPoint(50, 50), Qt::RightButton,
              Qt::RightButton);
    sendMouse(&widget, QEvent::MouseMove, start + QPoint(90, 70), Qt::NoButton, Qt::RightButton);
    QCOMPARE(widget.pos(), start);
    sendMouse(&widget, QEvent::MouseButtonRelease, start + QPoint(90, 70), Qt::RightButton,
              Qt::NoButton);

    // A left press drags until the release.
    sendMouse(&widget, QEvent::MouseButtonPress, start + QPoint(50, 50), Qt::LeftButton,
              Qt::LeftButton);
    sendMouse(&widget, QEvent::MouseMove, start + QPoint(80, 70), Qt::NoButton, Qt::LeftButton);
    // The widget moves by the pointer's offset from the press point: (80, 70) minus (50, 50) gives
    // (30, 20).
    QCOMPARE(widget.pos(), start + QPoint(30, 20));
    sendMouse(&widget, QEvent::MouseButtonRelease, start + QPoint(80, 70), Qt::LeftButton,
              Qt::NoButton);
    // After the left release, moves no longer drag the widget.
    sendMouse(&widget, QEvent::MouseMove, start + QPoint(200, 200), Qt::NoButton, Qt::NoButton);
    QCOMPARE(widget.pos(), start + QPoint(30, 20));
}

void FramelessWidgetsTest::fades()
{
    DropShadowWidget widget;
    // FadeIn shows the widget at once with a graphics effect, and FadeOut hides it at once,
    // whatever animation may still run.
    widget.FadeIn();
    QVERIFY(widget.isVisible());
    QVERIFY(widget.graphicsEffect());
    widget.FadeOut();
    QVERIFY(!widget.isVisible());
    // A fade still running when the widget goes is no concern of the caller.
}

void FramelessWidgetsTest::pictureSize_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");

    // The expected size is read from the resource itself; a missing picture must give a 0 by 0
    // fixed size and an empty grab.
    QTest::newRow("close") << ":/sysButton/close" << QPixmap(":/sysButton/close").size();
    QTest::newRow("missing") << ":/sysButton/none" << QSize(0, 0);
}

void FramelessWidgetsTest::pictureSize()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);

    PushButton button;
    button.SetPicName(name);
    QCOMPARE(button.size(), size);
    QCOMPARE(button.minimumSize(), size);
    QCOMPARE(button.maximumSize(), size);
    if (size.isEmpty())
        QVERIFY(button.grab().isNull());
}

void FramelessWidgetsTest::clicks_data()
{
    QTest::addColumn<int>("pressButton");
    QTest::addColumn<QPoint>("pressAt");
    QTest::addColumn<int>("releaseButton");
    QTest::addColumn<QPoint>("releaseAt");
    QTest::addColumn<int>("clicks");

    // The close picture is 27 by 22, so local (26, 21) is the last pixel inside, while (27, 5) and
    // (5, -1) lie just outside.
    QTest::newRow("release inside")
        << int(Qt::LeftButton) << QPoint(5, 5) << int(Qt::LeftButton) << QPoint(6, 7) << 1;
    QTest::newRow("release on the last pixel")
        << int(Qt::LeftButton) << QPoint(5, 5) << int(Qt::LeftButton) << QPoint(26, 21) << 1;
    QTest::newRow("release outside")
        << int(Qt::LeftButton) << QPoint(5, 5) << int(Qt::LeftButton) << QPoint(27, 5) << 0;
    QTest::newRow("release above")
        << int(Qt::LeftButton) << QPoint(5, 5) << int(Qt::LeftButton) << QPoint(5, -1) << 0;
    QTest::newRow("right button") << int(Qt::RightButton) << QPoint(5, 5) << int(Qt::RightButton)
                                  << QPoint(5, 5) << 0;
    QTest::newRow("middle button")
        << int(Qt::MiddleButton) << QPoint(5, 5) << int(Qt::MiddleButton) << QPoint(5, 5) << 0;
}

void FramelessWidgetsTest::clicks()
{
    QFETCH(int, pressButton);
    QFETCH(QPoint, pressAt);
    QFETCH(int, releaseButton);
    QFETCH(QPoint, releaseAt);
    QFETCH(int, clicks);

    PushButton button;
    button.SetPicName(":/sysButton/close");
    // Confirms the size the release points in the data rows depend on.
    QCOMPARE(button.size(), QSize(27, 22));
    QSignalSpy spy(&button, &QPushButton::clicked);
    sendLocal(&button, QEvent::MouseButtonPress, pressAt, Qt::MouseButton(pressButton));
    sendLocal(&button, QEvent::MouseButtonRelease, releaseAt, Qt::MouseButton(releaseButton));
    QCOMPARE(spy.count(), clicks);
    if (clicks)
        QCOMPARE(spy.first().first().toBool(), false);
}

void FramelessWidgetsTest::picturesFollowTheState()
{
    PushButton button;
    button.SetPicName(":/sysButton/close");
    // Each state must paint exactly its own picture, compared pixel by pixel.
    QCOMPARE(painted(&button), picture(":/sysButton/close"));

    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&button, &enter);
    QCOMPARE(painted(&button), picture(":/sysButton/close_hover"));

    sendLocal(&button, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
    QCOMPARE(painted(&button), picture(":/sysButton/close_pressed"));

    // Pressed, moved out and released outside: nothing; the normal picture once it has left.
    QSignalSpy spy(&button, &QPushButton::clicked);
    // x = 40 lies outside the 27-pixel width, so this release must not click; only the Leave event
    // that follows brings back the normal picture.
    sendLocal(&button, QEvent::MouseButtonRelease, QPoint(40, 5), Qt::LeftButton);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(painted(&button), picture(":/sysButton/close"));
}

PARVOX_TEST_CLASS(FramelessWidgetsTest)
#include "tst_framelesswidgets.moc"
