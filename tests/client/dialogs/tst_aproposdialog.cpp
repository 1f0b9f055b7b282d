/*
 * Checks the about dialog aproposdialog exactly as built. It checks the texts of its labels by
 * object name, its size, styles and geometry, and that the Fermer button hides it. texts_data
 * pairs a child label name with its exact text, and texts finds that child with findChild and
 * fails if it is missing. initTestCase registers the resources once, before any dialog loads its
 * pictures.
 */
#include "client/core/constapplication.h"
#include "client/dialogs/aproposdialog.h"

#include "testrunner.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

class AboutDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void texts_data();
    void texts();
    void layout();
    void fermerHides();
};

// layout's check that the logo pixmap is non-null depends on this registration, which happens once
// for the whole test class.
void AboutDialogTest::initTestCase()
{
    // The pictures live in a static library: register them.
    Q_INIT_RESOURCE(resources);
}

void AboutDialogTest::texts_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("text");

    // The version label must show TITRE_APPLICATION exactly, with nothing added.
    QTest::newRow("version") << "label_9" << TITRE_APPLICATION;
    QTest::newRow("account") << "label"
                             << QStringLiteral("Pour utiliser Parvox Desktop vous devez disposer "
                                               "d\u2019un compte Parvox.");
    QTest::newRow("site") << "label_2" << HOTE_SITE;
    QTest::newRow("brand") << "label_7"
                           << "Parvox est une marque déposée de Tessaline.";
    QTest::newRow("rights") << "label_8"
                            << "© Tessaline. Tous droits réservés.";
    // The two bands carry no text; they are only styled strips, and layout checks them.
    QTest::newRow("top band") << "fil_arianne_2"
                              << "";
    QTest::newRow("bottom band") << "fil_arianne_3"
                                 << "";
}

void AboutDialogTest::texts()
{
    QFETCH(QString, label);
    QFETCH(QString, text);
    aproposdialog box;
    auto *shown = box.findChild<QLabel *>(label);
    QVERIFY(shown);
    QCOMPARE(shown->text(), text);
}

void AboutDialogTest::layout()
{
    aproposdialog box;
    QCOMPARE(box.windowTitle(), QStringLiteral("A Propos"));
    // The dialog is 524 wide while both bands are 531 wide, so the bands run past its right edge.
    QCOMPARE(box.size(), QSize(524, 300));
    QCOMPARE(box.styleSheet(), QStringLiteral("background-color:#FFF;"));
    QVERIFY(!box.isModal());

    auto *logo = box.findChild<QLabel *>(QStringLiteral("label_5"));
    QVERIFY(logo && !logo->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(logo->geometry(), QRect(110, 30, 261, 81));
    auto *version = box.findChild<QLabel *>(QStringLiteral("label_9"));
    QVERIFY(version->font().bold());
    QCOMPARE(version->styleSheet(), QStringLiteral("color:#515151;"));
    // The site's host is plain text, not a link.
    QCOMPARE(box.findChild<QLabel *>(QStringLiteral("label_2"))->textFormat(), Qt::PlainText);

    // The exact style sheet string, including its leading and embedded newlines, must match.
    const QString band
        = QStringLiteral("\ncolor:#ffd648;\nborder:none;\nbackground-color:#ffd648;\n"
                         "border-radius:0px;\nborder-bottom:3px solid #d6d6d6;\n");
    auto *top = box.findChild<QLabel *>(QStringLiteral("fil_arianne_2"));
    auto *bottom = box.findChild<QLabel *>(QStringLiteral("fil_arianne_3"));
    QCOMPARE(top->styleSheet(), band);
    QCOMPARE(top->geometry(), QRect(0, 0, 531, 20));
    QCOMPARE(bottom->geometry(), QRect(0, 280, 531, 20));

    auto *button = box.findChild<QPushButton *>(QStringLiteral("pbFermer"));
    QCOMPARE(button->text(), QStringLiteral("Fermer"));
    QCOMPARE(button->geometry(), QRect(360, 230, 75, 23));
}

void AboutDialogTest::fermerHides()
{
    // Created on the heap with no parent, because clicking Fermer must only hide it and the object
    // is still needed for the check.
    auto *box = new aproposdialog(nullptr);
    box->show();
    QVERIFY(box->isVisible());
    box->findChild<QPushButton *>(QStringLiteral("pbFermer"))->click();
    // Fermer hides the dialog without destroying it, so it is deleted by hand below.
    QVERIFY(!box->isVisible());
    delete box; // the shell deletes it at teardown, shown or not
}

PARVOX_TEST_CLASS(AboutDialogTest)
#include "tst_aproposdialog.moc"
