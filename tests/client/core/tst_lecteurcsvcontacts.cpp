/*
 * Reads contact CSV files with LecteurCsvContacts::lireFichier and checks its result: whether the
 * file opened, the contacts read and the numbers of skipped lines. Each row is written to a
 * temporary file and then read with the group ids {4, 4}. resume flattens the contacts into one
 * string so a row states its expected output compactly. Unusual inputs are covered: header-like
 * lines, extra fields, spacing, a BOM, non-UTF-8 bytes, quotes and NUL bytes.
 */
#include "client/core/lecteurcsvcontacts.h"

#include "testrunner.h"

#include <QTemporaryDir>
#include <QTest>

/** Reading a CSV file of contacts. */
class LecteurCsvContactsTest : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void fileThatCannotBeOpened();
};

namespace {

// "societe|nom|prenom|email|mobile" per contact, joined by "/".
QString resume(const QList<MyContact> &contacts)
{
    QStringList out;
    for (const MyContact &c : contacts)
        out << QStringList{c.getSociete(), c.getNom(), c.getPrenom(), c.getEmail(), c.getPortable()}
                   .join('|');
    // Contacts are joined by '/', so an empty list gives the empty string that the "only bad
    // lines" and "empty file" rows expect.
    return out.join('/');
}

} // namespace

void LecteurCsvContactsTest::lines_data()
{
    QTest::addColumn<QByteArray>("fichier");
    QTest::addColumn<QString>("contacts");
    QTest::addColumn<QList<int>>("ignorees");

    // The prefix is 13 bytes, so the line is exactly 1500 bytes before its newline.
    const QByteArray longue = "S;N;P;e@x.fr;" + QByteArray(1500 - 13, '7');
    // A line that looks like a header is read as an ordinary contact.
    QTest::newRow("hint line") << QByteArray("entreprise;nom;prénom;email;mobile")
                               << "entreprise|nom|prénom|email|mobile" << QList<int>();
    QTest::newRow("final ;") << QByteArray("S;N;P;e;06\n") << "S|N|P|e|06" << QList<int>();
    // Fields past the fifth are ignored.
    QTest::newRow("sixth field") << QByteArray("S;N;P;e;06;x;y\r\n") << "S|N|P|e|06"
                                 << QList<int>();
    QTest::newRow("mobile simplified, others kept")
        << QByteArray(" S ; N ;P;e;  06  12 \r\n") << " S | N |P|e|06 12" << QList<int>();
    QTest::newRow("1500-byte line whole") << longue + "\n"
                                          << "S|N|P|e@x.fr|" + QString(1487, '7') << QList<int>();
    QTest::newRow("bad lines skipped and listed") << QByteArray("a;b;c;d;1\n\na;b;c;d\nx;y;z;w;2\n")
                                                  << "a|b|c|d|1/x|y|z|w|2" << QList<int>{2, 3};
    // A leading UTF-8 byte order mark is stripped from the first field.
    QTest::newRow("BOM") << QByteArray("\xEF\xBB\xBFS;N;P;e;06") << "S|N|P|e|06" << QList<int>();
    QTest::newRow("Latin-1 line") << QByteArray("S;J\xE9r\xF4me;P;e;1\nS;Jérôme;P;e;2\n")
                                  << "S|Jérôme|P|e|2" << QList<int>{1};
    // Quotes get no special handling: the ';' inside them still splits fields, and the quote
    // characters stay in the text.
    QTest::newRow("quotes kept, ; splits")
        << QByteArray("\"A;B\";N;P;e;1") << "\"A|B\"|N|P|e" << QList<int>();
    // The explicit length keeps the NUL byte in the data; the field ends at the NUL, so "x" is
    // lost.
    QTest::newRow("NUL ends a field")
        << QByteArray("S\0x;N;P;e;1", 11) << "S|N|P|e|1" << QList<int>();
    QTest::newRow("only bad lines") << QByteArray("\n;;\n") << QString() << QList<int>{1, 2};
    QTest::newRow("empty file") << QByteArray() << QString() << QList<int>();
}

void LecteurCsvContactsTest::lines()
{
    QFETCH(QByteArray, fichier);
    QFETCH(QString, contacts);
    QFETCH(QList<int>, ignorees);

    QTemporaryDir dossier;
    const QString chemin = dossier.filePath("contacts.csv");
    QFile out(chemin);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(fichier);
    out.close();

    // The duplicate id is passed on purpose; each contact must keep both copies.
    const LecteurCsvContacts::Resultat lu = LecteurCsvContacts::lireFichier(chemin, {4, 4});
    QVERIFY(lu.ouvert);
    QCOMPARE(resume(lu.contacts), contacts);
    QCOMPARE(lu.lignesIgnorees, ignorees);
    for (const MyContact &c : lu.contacts)
        QCOMPARE(c.getListeIdGroupes(), (QList<int>{4, 4}));
}

void LecteurCsvContactsTest::fileThatCannotBeOpened()
{
    // Both an empty path and a path in a missing directory report the file as not opened.
    QVERIFY(!LecteurCsvContacts::lireFichier(QString(), {}).ouvert);
    QVERIFY(!LecteurCsvContacts::lireFichier("/nonexistent/contacts.csv", {}).ouvert);
}

PARVOX_TEST_CLASS(LecteurCsvContactsTest)
#include "tst_lecteurcsvcontacts.moc"
