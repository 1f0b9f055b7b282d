/*
 * Checks adresseEmailValide against a table of typed texts, each data row giving one text and
 * whether it must be accepted. The rows fix the rules the validator keeps: blanks around the text
 * are ignored, while a blank inside or a second "@" is refused. The part after "@" needs a dot and
 * no empty label. The last label must be letters only, at least two and at most 63 of them.
 */
#include "client/core/adresseemail.h"

#include "testrunner.h"

#include <QTest>

/** Which typed texts are taken as one recipient address. */
class AdresseEmailTest : public QObject
{
    Q_OBJECT

private slots:
    void addresses_data();
    void addresses();
};

void AdresseEmailTest::addresses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");

    QTest::newRow("plain") << "a@b.fr" << true;
    QTest::newRow("upper case") << "A@B.FR" << true;
    // The length limit on the last label is probed on both sides: 63 letters pass here and 64 fail
    // on the next row.
    QTest::newRow("63 letters") << "a@b." + QString(63, 'z') << true;
    QTest::newRow("64 letters") << "a@b." + QString(64, 'z') << false;
    // A plus sign in the local part is refused, while a bar, further down, is accepted.
    QTest::newRow("plus") << "a+b@x.fr" << false;
    QTest::newRow("accented local part") << "jérôme@exemple.fr" << true;
    QTest::newRow("sub-domain") << "x@mail.exemple.fr" << true;
    QTest::newRow("long last label") << "a@b.museum" << true;
    QTest::newRow("blanks around") << " a@b.fr " << true;
    QTest::newRow("bar") << "a|b@c.fr" << true;
    QTest::newRow("dots and dashes") << "jean.marc-x@ex-emple.co.uk" << true;
    QTest::newRow("blank inside") << "a b@c.fr" << false;
    QTest::newRow("no dot after @") << "a@b" << false;
    QTest::newRow("one-letter last label") << "a@b.c" << false;
    QTest::newRow("empty label") << "a@b..fr" << false;
    QTest::newRow("no local part") << "@b.fr" << false;
    QTest::newRow("digits in last label") << "a@b.f1" << false;
    QTest::newRow("two @") << "a@b@c.fr" << false;
    QTest::newRow("empty") << "" << false;
}

void AdresseEmailTest::addresses()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(adresseEmailValide(text), valid);
}

PARVOX_TEST_CLASS(AdresseEmailTest)
#include "tst_adresseemail.moc"
