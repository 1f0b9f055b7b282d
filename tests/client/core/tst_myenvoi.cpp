/*
 * Tests the MyEnvoi record, which both holds a sending and acts as an item model. Copy
 * construction and assignment must build new MyFichier records that carry every field except the
 * upload name and password. They must also give the copy its own download list, no options and no
 * QObject parent. fill and compareWithFilled give every copy test one source state and one set of
 * checks. Further tests cover self-assignment, ownership of the list passed to
 * setListeTelechargements, and the model answers reached through IndexingEnvoi. Several checks
 * count on the sanitizers to report leaks or double deletes.
 */
#include "client/core/myenvoi.h"

#include "testrunner.h"

#include <QTest>

namespace {

// Every date in the tests is derived from this one instant, so compared values match exactly.
const QDateTime kDate(QDate(2021, 3, 1), QTime(10, 0, 0));

// Each field is derived from the name, so each record's values differ; no caller deletes the
// record after appending it to a sending.
MyFichier *newFichier(int id, const QString &nom)
{
    auto *fichier = new MyFichier;
    fichier->setId(id);
    fichier->setNom(nom);
    fichier->setChecksum("sum" + nom);
    fichier->setNomUpload("DATET-" + nom);
    fichier->setPassword("key " + nom);
    return fichier;
}

/** A sending with two files, one download and one delivery event. */
void fill(MyEnvoi &envoi)
{
    envoi.setIdEnvoi(40);
    envoi.setIdUser(3);
    envoi.setHash("h");
    envoi.setDate(kDate);
    envoi.setStatut(1);
    envoi.setDateExpiration(kDate.addDays(7));
    envoi.setSujet("Photos");
    envoi.setMessage("Bonjour");
    envoi.setListeDestinataires({"a@x.fr", "b@x.fr"});
    // getListeFichiers returns the sending's own list, so appending through it gives the records
    // to the sending.
    envoi.getListeFichiers()->append(newFichier(1, "a.jpg"));
    envoi.getListeFichiers()->append(newFichier(2, "b.jpg"));
    envoi.getListeTelechargements()->append(MyTelechargement(9, 40, 1, 5, kDate));
    envoi.setListeEvenements({MyEvenement(8, 40, 5, "open", "a@x.fr", kDate, "")});
    // options is a public member; copies must leave it empty.
    envoi.options << "option";
}

/** Checks that copy holds fill()'s content, in file records and lists of its own. */
void compareWithFilled(const MyEnvoi &copy, const MyEnvoi &source)
{
    QCOMPARE(copy.getIdEnvoi(), 40);
    QCOMPARE(copy.getIdUser(), 3);
    QCOMPARE(copy.getHash(), QString("h"));
    QCOMPARE(copy.getDate(), kDate);
    QCOMPARE(copy.getStatut(), 1);
    QCOMPARE(copy.getDateExpiration(), kDate.addDays(7));
    QCOMPARE(copy.getSujet(), QString("Photos"));
    QCOMPARE(copy.getMessage(), QString("Bonjour"));
    QCOMPARE(copy.getListeDestinataires(), (QStringList{"a@x.fr", "b@x.fr"}));

    // Different list addresses show the copy holds its own list, not the source's.
    QVERIFY(copy.getListeFichiers() != source.getListeFichiers());
    QCOMPARE(copy.getListeFichiers()->size(), 2);
    for (int i = 0; i < 2; ++i) {
        const MyFichier *fichier = copy.getListeFichiers()->at(i);
        // Each record must be a new object, not a shared pointer.
        QVERIFY(fichier != source.getListeFichiers()->at(i));
        QCOMPARE(fichier->getId(), i + 1);
        QCOMPARE(fichier->getNom(), source.getListeFichiers()->at(i)->getNom());
        QCOMPARE(fichier->getChecksum(), source.getListeFichiers()->at(i)->getChecksum());
        // The copies drop the upload name and password even though the source records have them.
        QVERIFY(fichier->getNomUpload().isEmpty());
        QVERIFY(fichier->getPassword().isEmpty());
    }

    QVERIFY(copy.getListeTelechargements() != source.getListeTelechargements());
    QCOMPARE(copy.getListeTelechargements()->size(), 1);
    QCOMPARE(copy.getListeTelechargements()->first().getIdFichier(), 1);
    QCOMPARE(copy.getListeEvenements().size(), 1);
    QCOMPARE(copy.getListeEvenements().first().getEvent(), QString("open"));
    QVERIFY(copy.options.isEmpty());
    QVERIFY(copy.QObject::parent() == nullptr);
}

/** Reaches the protected createIndex to give data() real positions. */
class IndexingEnvoi : public MyEnvoi
{
public:
    // createIndex is protected in the model base, and index() returns invalid indexes here, so
    // this is the only way to give data() a position.
    QModelIndex at(int row, int column) const { return createIndex(row, column); }
};

} // namespace

class MyEnvoiTest : public QObject
{
    Q_OBJECT

private slots:
    void emptyRecord();
    void copyHoldsNewFileRecords();
    void assignmentReplacesFileRecords();
    void selfAssignment();
    void downloadListOwnership();
    void modelAnswers_data();
    void modelAnswers();
};

void MyEnvoiTest::emptyRecord()
{
    QObject owner;
    const MyEnvoi withParent(&owner);
    QCOMPARE(withParent.QObject::parent(), &owner);

    const MyEnvoi envoi;
    QVERIFY(envoi.QObject::parent() == nullptr);
    QVERIFY(envoi.getListeFichiers() != nullptr);
    QVERIFY(envoi.getListeFichiers()->isEmpty());
    QVERIFY(envoi.getListeTelechargements() != nullptr);
    QVERIFY(envoi.getListeTelechargements()->isEmpty());
    QCOMPARE(envoi.getIdEnvoi(), 0);
    QVERIFY(envoi.getDate().isNull());
    // The class name must come from MyEnvoi's own meta object.
    QCOMPARE(QByteArray(envoi.metaObject()->className()), QByteArray("MyEnvoi"));
}

void MyEnvoiTest::copyHoldsNewFileRecords()
{
    MyEnvoi source;
    fill(source);
    // A pointer to the source's first record is kept so it can be checked after the copy is gone.
    const MyFichier *first = source.getListeFichiers()->first();

    auto *copy = new MyEnvoi(source);
    compareWithFilled(*copy, source);
    if (QTest::currentTestFailed())
        return;
    // Deleting the copy must free only its own records and list.
    delete copy;

    // The source's records live on (AddressSanitizer would stop on a freed one).
    QCOMPARE(source.getListeFichiers()->first(), first);
    QCOMPARE(first->getNom(), QString("a.jpg"));
    QCOMPARE(first->getNomUpload(), QString("DATET-a.jpg"));
    QCOMPARE(source.getListeTelechargements()->size(), 1);
}

void MyEnvoiTest::assignmentReplacesFileRecords()
{
    MyEnvoi source;
    fill(source);

    MyEnvoi target;
    // The target is given old data of every kind, so the assignment must replace each one.
    target.setSujet("ancien");
    target.getListeFichiers()->append(newFichier(7, "old1"));
    target.getListeFichiers()->append(newFichier(8, "old2"));
    target.getListeFichiers()->append(newFichier(9, "old3"));
    target.getListeTelechargements()->append(MyTelechargement());
    target.options << "old option";

    // The old records must be freed: LeakSanitizer fails the test otherwise.
    target = source;
    compareWithFilled(target, source);

    // Assigning again replaces the copies themselves.
    qDeleteAll(*source.getListeFichiers());
    source.getListeFichiers()->clear();
    target = source;
    QVERIFY(target.getListeFichiers()->isEmpty());
}

void MyEnvoiTest::selfAssignment()
{
    MyEnvoi envoi;
    fill(envoi);
    // The record pointers and the list address are kept so self-assignment can be shown to keep
    // them unchanged.
    const QList<MyFichier *> before = *envoi.getListeFichiers();
    QList<MyTelechargement> *downloads = envoi.getListeTelechargements();

    MyEnvoi &alias = envoi;
    envoi = alias;

    QCOMPARE(*envoi.getListeFichiers(), before);
    // The upload name survives, which a real copy would have cleared.
    QCOMPARE(envoi.getListeFichiers()->first()->getNomUpload(), QString("DATET-a.jpg"));
    QCOMPARE(envoi.getListeTelechargements(), downloads);
    QCOMPARE(envoi.getSujet(), QString("Photos"));
    // options survives self-assignment, while a real copy empties it.
    QCOMPARE(envoi.options, QStringList{"option"});
}

void MyEnvoiTest::downloadListOwnership()
{
    MyEnvoi envoi;
    envoi.getListeTelechargements()->append(MyTelechargement(1, 2, 3, 4, kDate));

    // The replaced list is deleted (LeakSanitizer), the new one is kept.
    auto *replacement = new QList<MyTelechargement>{MyTelechargement(5, 6, 7, 8, kDate)};
    // The sending takes the new list and frees the old one.
    envoi.setListeTelechargements(replacement);
    QCOMPARE(envoi.getListeTelechargements(), replacement);

    // The same list again: no double delete.
    envoi.setListeTelechargements(replacement);
    QCOMPARE(envoi.getListeTelechargements(), replacement);
    QCOMPARE(replacement->first().getIdFichier(), 7);

    // A null list is replaced by a new empty one, so the getter never returns null.
    envoi.setListeTelechargements(nullptr);
    QVERIFY(envoi.getListeTelechargements() != nullptr);
    QVERIFY(envoi.getListeTelechargements()->isEmpty());
}

void MyEnvoiTest::modelAnswers_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("expected");

    // The text numbers rows and columns from 1: row 0, column 2 gives "Row1, Column3".
    QTest::newRow("row 0, column 2, display")
        << 0 << 2 << int(Qt::DisplayRole) << QVariant(QString("Row1, Column3"));
    QTest::newRow("row 4, column 0, display")
        << 4 << 0 << int(Qt::DisplayRole) << QVariant(QString("Row5, Column1"));
    // Roles other than display, edit included, give an invalid QVariant.
    QTest::newRow("role 1") << 0 << 2 << int(Qt::DecorationRole) << QVariant();
    QTest::newRow("edit role") << 0 << 0 << int(Qt::EditRole) << QVariant();
}

void MyEnvoiTest::modelAnswers()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, role);
    QFETCH(QVariant, expected);

    const IndexingEnvoi envoi;
    const QVariant value = envoi.data(envoi.at(row, column), role);
    // Validity is compared first, so a valid/invalid mismatch shows up as such.
    QCOMPARE(value.isValid(), expected.isValid());
    QCOMPARE(value, expected);

    // The model has no rows or columns, so index() refuses every position and parent() has none to
    // give.
    QVERIFY(!envoi.index(row, column).isValid());
    QVERIFY(!envoi.parent(envoi.at(row, column)).isValid());
    QCOMPARE(envoi.rowCount(), 0);
    QCOMPARE(envoi.columnCount(), 0);
}

PARVOX_TEST_CLASS(MyEnvoiTest)
#include "tst_myenvoi.moc"
