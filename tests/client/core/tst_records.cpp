/*
 * Tests the plain record classes. Every record must start at zero, empty or null values. A
 * MyFichier copy takes every field except the upload name and password, and assignment keeps the
 * target's own. MyFichier and MyDossier compare by id alone. MyContact copies its group id list,
 * and MyPays copies all its fields. The constructor argument order of MyTelechargement and
 * MyEvenement is also checked. filledFichier and compareCopiedFields give the two MyFichier copy
 * tests one source and one set of checks.
 */
#include "client/core/myclient.h"
#include "client/core/mycontact.h"
#include "client/core/mydossier.h"
#include "client/core/myevenement.h"
#include "client/core/myfichier.h"
#include "client/core/mypays.h"
#include "client/core/mytelechargement.h"
#include "client/core/myuser.h"

#include "testrunner.h"

#include <QTest>

namespace {

// Fixed instants shared by the tests; the expiry is one week after the upload.
const QDateTime kUpload(QDate(2021, 3, 1), QTime(10, 0, 0));
const QDateTime kExpiry(QDate(2021, 3, 8), QTime(10, 0, 0));

/** A file record with every field set to its own value. */
MyFichier filledFichier()
{
    // Each field gets its own value, so a field copied into the wrong member would show.
    MyFichier f;
    f.setId(11);
    f.setIdUser(12);
    f.setHash("hash");
    f.setNom("rapport.pdf");
    f.setNomInterne("/home/u/rapport.pdf");
    f.setNomUpload("DATET-20210301100000_12_rapport.pdf");
    f.setTaille(1.5);
    f.setIdDossier(13);
    f.setIdVersion(14);
    f.setDateUpload(kUpload);
    f.setCommentaire("commentaire");
    f.setDateExpiration(kExpiry);
    f.setExtension("pdf");
    f.setCrypted(1);
    f.setTypeMime("application/pdf");
    f.setStatut(2);
    f.setIdPartage(15);
    f.setNbVersions(16);
    f.setIdNas(17);
    f.setChecksum("da39a3ee5e6b4b0d3255bfef95601890afd80709");
    f.setPassword("secret");
    f.setDateModification(kUpload.addDays(1));
    f.setDateSuppression(kUpload.addDays(2));
    f.setSupprime(1);
    f.setNomDossierSource("dossier");
    f.setNbTelechargement(18);
    return f;
}

/** Every field but nomUpload and password. */
void compareCopiedFields(const MyFichier &copy, const MyFichier &source)
{
    QCOMPARE(copy.getId(), source.getId());
    QCOMPARE(copy.getIdUser(), source.getIdUser());
    QCOMPARE(copy.getHash(), source.getHash());
    QCOMPARE(copy.getNom(), source.getNom());
    QCOMPARE(copy.getNomInterne(), source.getNomInterne());
    QCOMPARE(copy.getTaille(), source.getTaille());
    QCOMPARE(copy.getIdDossier(), source.getIdDossier());
    QCOMPARE(copy.getIdVersion(), source.getIdVersion());
    QCOMPARE(copy.getDateUpload(), source.getDateUpload());
    QCOMPARE(copy.getCommentaire(), source.getCommentaire());
    QCOMPARE(copy.getDateExpiration(), source.getDateExpiration());
    QCOMPARE(copy.getExtension(), source.getExtension());
    QCOMPARE(copy.getCrypted(), source.getCrypted());
    QCOMPARE(copy.getTypeMime(), source.getTypeMime());
    QCOMPARE(copy.getStatut(), source.getStatut());
    QCOMPARE(copy.getIdPartage(), source.getIdPartage());
    QCOMPARE(copy.getNbVersions(), source.getNbVersions());
    QCOMPARE(copy.getIdNas(), source.getIdNas());
    QCOMPARE(copy.getChecksum(), source.getChecksum());
    QCOMPARE(copy.getDateModification(), source.getDateModification());
    QCOMPARE(copy.getDateSuppression(), source.getDateSuppression());
    QCOMPARE(copy.getSupprime(), source.getSupprime());
    QCOMPARE(copy.getNomDossierSource(), source.getNomDossierSource());
    QCOMPARE(copy.getNbTelechargement(), source.getNbTelechargement());
}

} // namespace

class RecordsTest : public QObject
{
    Q_OBJECT

private slots:
    void startValues();
    void fichierCopyLeavesUploadFields();
    void fichierAssignmentKeepsOwnUploadFields();
    void fichierEquality_data();
    void fichierEquality();
    void dossierCopyAndEquality();
    void contactCopiesGroupIds();
    void paysCopy();
    void telechargementAndEvenementOrder();
};

void RecordsTest::startValues()
{
    const MyUser user;
    QCOMPARE(user.getId(), 0);
    QVERIFY(user.getEmail().isEmpty());
    QVERIFY(user.getExpiration().isNull());
    QCOMPARE(user.getDureeVieEnvoi(), 0);

    const MyClient client;
    QCOMPARE(client.getId(), 0);
    // The balance is a float and the file size a double, so each is compared against a literal of
    // its own type.
    QCOMPARE(client.getSolde(), 0.0f);
    QVERIFY(client.getDateMiseAJour().isNull());

    const MyFichier fichier;
    QCOMPARE(fichier.getTaille(), 0.0);
    QVERIFY(fichier.getNom().isEmpty());
    QVERIFY(fichier.getDateUpload().isNull());

    const MyContact contact;
    QVERIFY(contact.getListeIdGroupes().isEmpty());
    QVERIFY(contact.getIndicatifPays().isEmpty());

    const MyTelechargement telechargement;
    QCOMPARE(telechargement.getIdFichier(), 0);
    QVERIFY(telechargement.getDateTelechargement().isNull());
}

void RecordsTest::fichierCopyLeavesUploadFields()
{
    const MyFichier source = filledFichier();
    // The copy constructor takes every other field but drops the upload name and password.
    const MyFichier copy(source);

    compareCopiedFields(copy, source);
    QVERIFY(copy.getNomUpload().isEmpty());
    QVERIFY(copy.getPassword().isEmpty());
    // The source keeps its own.
    QCOMPARE(source.getPassword(), QString("secret"));
}

void RecordsTest::fichierAssignmentKeepsOwnUploadFields()
{
    const MyFichier source = filledFichier();
    MyFichier target;
    target.setNomUpload("DATET-target");
    target.setPassword("target key");

    // Assignment copies the same fields as the copy constructor but leaves the target's upload
    // name and password as they were.
    target = source;
    compareCopiedFields(target, source);
    QCOMPARE(target.getNomUpload(), QString("DATET-target"));
    QCOMPARE(target.getPassword(), QString("target key"));

    MyFichier &alias = target;
    // Self-assignment changes nothing, including the kept upload fields.
    target = alias;
    QCOMPARE(target.getNomUpload(), QString("DATET-target"));
    QCOMPARE(target.getNom(), source.getNom());
}

void RecordsTest::fichierEquality_data()
{
    QTest::addColumn<int>("leftId");
    QTest::addColumn<QString>("leftNom");
    QTest::addColumn<int>("rightId");
    QTest::addColumn<QString>("rightNom");
    QTest::addColumn<bool>("equal");

    // Equality looks only at the id: the same id with different names is equal, and a different id
    // with the same name is not.
    QTest::newRow("same id, other names") << 5 << "a.txt" << 5 << "b.txt" << true;
    QTest::newRow("other id, same name") << 5 << "a.txt" << 6 << "a.txt" << false;
    // Two records with id 0 compare equal whatever their names.
    QTest::newRow("two local files") << 0 << "a.txt" << 0 << "b.txt" << true;
}

void RecordsTest::fichierEquality()
{
    QFETCH(int, leftId);
    QFETCH(QString, leftNom);
    QFETCH(int, rightId);
    QFETCH(QString, rightNom);
    QFETCH(bool, equal);

    MyFichier left;
    left.setId(leftId);
    left.setNom(leftNom);
    MyFichier right;
    right.setId(rightId);
    right.setNom(rightNom);
    // Both operators are checked, so != must stay the exact negation of ==.
    QCOMPARE(left == right, equal);
    QCOMPARE(left != right, !equal);
}

void RecordsTest::dossierCopyAndEquality()
{
    MyDossier source;
    source.setIdDossier(7);
    source.setIdUser(3);
    source.setNom("Factures");
    source.setDateAjout(kUpload);
    source.setDossierParent(2);
    source.setNbFichiers(4);
    source.setNbSousDossiers(5);

    const MyDossier copy(source);
    QCOMPARE(copy.getIdDossier(), 7);
    QCOMPARE(copy.getIdUser(), 3);
    QCOMPARE(copy.getNom(), QString("Factures"));
    QCOMPARE(copy.getDateAjout(), kUpload);
    QCOMPARE(copy.getDossierParent(), 2);
    QCOMPARE(copy.getNbFichiers(), 4);
    QCOMPARE(copy.getNbSousDossiers(), 5);

    MyDossier other;
    other.setIdDossier(7);
    // Matching only the folder id is enough for equality; the next check shows a matching name is
    // not.
    QVERIFY(other == source);
    other.setIdDossier(8);
    other.setNom("Factures");
    QVERIFY(other != source);
}

void RecordsTest::contactCopiesGroupIds()
{
    MyContact source;
    source.setId(5);
    source.setEmail("a@x.fr");
    source.setIndicatifPays("33");
    source.setListeIdGroupes({1, 2});

    MyContact copy(source);
    QCOMPARE(copy.getId(), 5);
    QCOMPARE(copy.getEmail(), QString("a@x.fr"));
    QCOMPARE(copy.getIndicatifPays(), QString("33"));
    QCOMPARE(copy.getListeIdGroupes(), (QList<int>{1, 2}));

    // The getter's reference reaches the record's own list, not a shared one.
    source.getListeIdGroupes().append(3);
    QCOMPARE(source.getListeIdGroupes(), (QList<int>{1, 2, 3}));
    QCOMPARE(copy.getListeIdGroupes(), (QList<int>{1, 2}));

    MyContact assigned;
    assigned.setListeIdGroupes({9});
    // Assignment replaces the target's list: {9} becomes {1, 2, 3}, not a merge.
    assigned = source;
    QCOMPARE(assigned.getListeIdGroupes(), (QList<int>{1, 2, 3}));
}

void RecordsTest::paysCopy()
{
    MyPays source;
    source.setId("75");
    source.setLibelle("France");
    source.setIndicatif("33");
    source.setLangue("fr");

    MyPays copy;
    copy = source;
    QCOMPARE(copy.getId(), QString("75"));
    QCOMPARE(copy.getLibelle(), QString("France"));
    QCOMPARE(copy.getIndicatif(), QString("33"));
    QCOMPARE(copy.getLangue(), QString("fr"));
}

void RecordsTest::telechargementAndEvenementOrder()
{
    // The third argument is the file id, the fourth the contact id and the fifth the download
    // date: (1, 2, 3, 4) gives file 3 and contact 4.
    const MyTelechargement telechargement(1, 2, 3, 4, kUpload);
    QCOMPARE(telechargement.getIdFichier(), 3);
    QCOMPARE(telechargement.getIdContact(), 4);
    QCOMPARE(telechargement.getDateTelechargement(), kUpload);
    MyTelechargement copy;
    copy = telechargement;
    QCOMPARE(copy.getIdFichier(), 3);
    QCOMPARE(copy.getDateTelechargement(), kUpload);

    // The argument order is id, sending id, contact id, event, email, creation date and reason.
    const MyEvenement evenement(1, 2, 3, "open", "a@x.fr", kUpload, "bounce");
    const MyEvenement evenementCopy(evenement);
    // The same checks run on the original and on the copy, so the copy constructor must keep every
    // field.
    for (const MyEvenement *e : {&evenement, &evenementCopy}) {
        QCOMPARE(e->getId(), 1);
        QCOMPARE(e->getIdEnvoi(), 2);
        QCOMPARE(e->getIdContact(), 3);
        QCOMPARE(e->getEvent(), QString("open"));
        QCOMPARE(e->getEmail(), QString("a@x.fr"));
        QCOMPARE(e->getDateCreation(), kUpload);
        QCOMPARE(e->getReason(), QString("bounce"));
    }
}

PARVOX_TEST_CLASS(RecordsTest)
#include "tst_records.moc"
