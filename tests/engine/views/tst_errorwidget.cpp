/*
 * Checks that the ErrorWidget banner takes its size and child layout from its parent's width,
 * fills a light background once shown, and hides itself, and only itself, through its close
 * button.
 */
#include "engine/views/errorwidget.h"

#include "testrunner.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

class ErrorWidgetTest : public QObject
{
    Q_OBJECT

private slots:
    void geometryFromTheParent_data();
    void geometryFromTheParent();
    void closeButtonHides();
};

void ErrorWidgetTest::geometryFromTheParent_data()
{
    QTest::addColumn<int>("parentWidth");

    QTest::newRow("main window") << 860;
    QTest::newRow("narrow") << 200;
}

void ErrorWidgetTest::geometryFromTheParent()
{
    QFETCH(int, parentWidth);

    QWidget parent;
    parent.resize(parentWidth, 500);
    ErrorWidget banner(&parent);
    // For a 860-wide parent w is 800; for a 200-wide one, 140. The banner is w by 80, the close
    // button starts at x = w, and the text label starts at x = 30 and is w wide.
    const int w = parentWidth - 60;

    QCOMPARE(banner.parentWidget(), &parent);
    QVERIFY(!banner.isWindow());
    QVERIFY(banner.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(banner.size(), QSize(w, 80));
    QCOMPARE(banner.m_closeButton->geometry(), QRect(w, 0, 20, 20));
    QCOMPARE(banner.m_closeButton->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(banner.m_iconLabel->geometry(), QRect(5, 5, 20, 20));
    QVERIFY(banner.m_iconLabel->hasScaledContents());
    QCOMPARE(banner.m_textLabel->geometry(), QRect(30, 0, w, 80));
    QCOMPARE(banner.m_textLabel->alignment(), Qt::AlignCenter);
    QCOMPARE(banner.m_textLabel->font().pointSize(), 10);
    QVERIFY(!banner.m_textLabel->font().bold());

    // A light-blue strip wherever it is placed; the text in red over it.
    banner.SetRect(QRect(30, 40, w + 30, 80));
    banner.SetText("Connexion impossible");
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    // SetRect places the banner at exactly the given rectangle.
    QCOMPARE(banner.geometry(), QRect(30, 40, w + 30, 80));
    QVERIFY(banner.autoFillBackground());
    const QImage image = banner.grab().toImage();
    // Pixel (2, 40) lies left of the text label, which starts at x = 30, so it shows the fill
    // rather than text.
    QCOMPARE(image.pixelColor(2, 40), QColor(190, 230, 250));
    QCOMPARE(banner.m_textLabel->text(), QStringLiteral("Connexion impossible"));
}

void ErrorWidgetTest::closeButtonHides()
{
    QWidget parent;
    parent.resize(400, 300);
    ErrorWidget banner(&parent);
    banner.SetRect(QRect(0, 0, 400, 80));
    parent.show();
    QVERIFY(banner.isVisible());

    banner.m_closeButton->click();
    QVERIFY(!banner.isVisible());
    // Closing hides the banner only; the parent stays shown.
    QVERIFY(parent.isVisible());
    // The parent may show it again.
    banner.show();
    QVERIFY(banner.isVisible());
    QCOMPARE(banner.closeWidget(), true);
    // isHidden is true only after an explicit hide, so this proves closeWidget hid it and returned
    // true.
    QVERIFY(banner.isHidden());
}

PARVOX_TEST_CLASS(ErrorWidgetTest)
#include "tst_errorwidget.moc"
