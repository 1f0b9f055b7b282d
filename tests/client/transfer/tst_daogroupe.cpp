/*
 * Tests the group create, delete and rename calls of the Session's daoGroupe against scripted fake
 * replies. TestWindow logs each callback it receives as a line in calls, and RecordingDialog adds
 * its own name to each line it logs. The tests check which groups dialog hears each reply,
 * depending on the window's groupsDialog at the time of the call, and how the group and contact
 * lists in daoUser change.
 */
#include "client/core/mycontact.h"
#include "client/dialogs/gestiongroupesdialog.h"

#include "addressbookkit.h"
#include "modalboxcloser.h"
#include "testrunner.h"

#include <QTest>

using namespace addressbook;
using namespace daotest;

/** Group edits, and which groups dialog hears each reply. */
class GroupDaoTest : public QObject
{
    Q_OBJECT

private slots:
    void createReplies_data();
    void createReplies();
    void threeCreatesFromOneDialog();
    void onlyTheDialogOpenAtSendingHears();
    void rename();
    void groupsDialogKeepsTheLists();
};

void GroupDaoTest::createReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("calls");

    // A group id of 0 or an empty body gives no callback. 12.9 is truncated to 12, and a missing
    // label is reported as empty.
    QTest::newRow("id 0") << QByteArray(R"({"idGroupe":0,"libelleGroupe":"Amis"})")
                          << QStringList();
    QTest::newRow("no reply body") << QByteArray() << QStringList();
    QTest::newRow("id 12.9") << QByteArray(R"({"idGroupe":12.9,"libelleGroupe":"Amis"})")
                             << QStringList{"OnGroupAdded 12 Amis"};
    QTest::newRow("no label") << QByteArray(R"({"idGroupe":5})") << QStringList{"OnGroupAdded 5 "};
}

void GroupDaoTest::createReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, calls);

    Session session;
    session.service.fake.scriptReply(session.service.path("/addGroup"), FakeReply::raw(200, reply));
    // No dialog takes the group: the DAO frees it (the leak check watches).
    session.window.daoGroupe->addGroup(1234, QStringLiteral("Amis"));
    QCOMPARE(session.window.calls, calls);
    // With no dialog set, the created group never enters the daoUser list.
    QVERIFY(session.window.daoUser.getListeGroupes()->isEmpty());
}

void GroupDaoTest::threeCreatesFromOneDialog()
{
    Session session;
    TestWindow &window = session.window;
    GestionGroupesDialog dialog(&window);
    window.groupsDialog = &dialog;

    for (const char *label : {"A", "B", "C"})
        window.daoGroupe->addGroup(1234, QString::fromLatin1(label));

    // The window hears first (the group is not listed yet), then the dialog lists it.
    QCOMPARE(window.calls,
             QStringList({"OnGroupAdded 5 A", "OnGroupAdded 6 B", "OnGroupAdded 7 C"}));
    QCOMPARE(groupIds(window.daoUser), QStringLiteral("5,6,7"));

    // A group the list already holds: the dialog keeps the listed one, the DAO frees the new one.
    session.service.fake.scriptReply(session.service.path("/addGroup"),
                                     FakeReply::json({{"idGroupe", 6}, {"libelleGroupe", "B2"}}));
    window.daoGroupe->addGroup(1234, QStringLiteral("B2"));
    QCOMPARE(window.calls.last(), QStringLiteral("OnGroupAdded 6 B2"));
    QCOMPARE(groupIds(window.daoUser), QStringLiteral("5,6,7"));
    // The group at index 1 keeps its first label "B"; the scripted B2 reply only changes what the
    // window was told.
    QCOMPARE(window.daoUser.getListeGroupes()->at(1)->getLibelle(), QStringLiteral("B"));
}

void GroupDaoTest::onlyTheDialogOpenAtSendingHears()
{
    Session session;
    TestWindow &window = session.window;
    RecordingDialog first(QStringLiteral("first"), &window.calls);
    RecordingDialog second(QStringLiteral("second"), &window.calls);

    window.groupsDialog = &first;
    window.daoGroupe->addGroup(1234, QStringLiteral("A"));
    // Group 3 exists in the fake and its deletion is reported with 1; the unknown 99 below is
    // reported with 0.
    window.daoGroupe->deleteGroup(1234, 3);
    window.groupsDialog = &second; // the first one is closed, not deleted
    window.daoGroupe->addGroup(1234, QStringLiteral("B"));
    window.groupsDialog = nullptr;
    window.daoGroupe->deleteGroup(1234, 99);

    // The second add reaches only the second dialog. After groupsDialog is reset to null, only the
    // window hears the last deletion.
    QCOMPARE(window.calls,
             QStringList({"OnGroupAdded 5 A", "first OnGroupAdded 5", "OnGroupeSupprime 1 3",
                          "first OnGroupeSupprime 1 3", "OnGroupAdded 6 B", "second OnGroupAdded 6",
                          "OnGroupeSupprime 0 99"}));
}

void GroupDaoTest::rename()
{
    Session session;
    TestWindow &window = session.window;
    RecordingDialog dialog(QStringLiteral("dialog"), &window.calls);
    window.groupsDialog = &dialog;
    auto *groupe = new MyGroupe;
    groupe->setIdGroupe(3);
    groupe->setLibelle(QStringLiteral("Clients"));
    window.daoUser.getListeGroupes()->append(groupe);

    window.daoGroupe->renameGroup(1234, 3, QStringLiteral("Clients fidèles"));
    // The listed group takes the new label from the reply.
    QCOMPARE(groupe->getLibelle(), QStringLiteral("Clients fidèles"));

    session.service.fake.scriptReply(session.service.path("/renameGroup"),
                                     FakeReply::json({{"idGroupe", 8}, {"libelleGroupe", "X"}}));
    // Group 8 is not in the list, so this rename logs nothing; calls still holds only the first
    // rename's two lines.
    window.daoGroupe->renameGroup(1234, 8, QStringLiteral("X"));

    QCOMPARE(window.calls,
             QStringList({"OnGroupRenamed 3 Clients fidèles (listed)", "dialog OnGroupRenamed 3"}));
}

void GroupDaoTest::groupsDialogKeepsTheLists()
{
    Session session;
    TestWindow &window = session.window;
    DaoUser &dao = window.daoUser;
    window.daoContact->setListeGroupes(dao.getListeGroupes());
    window.daoContact->getListeGroupeContacts(window.token);
    window.daoContact->getListeContacts(window.token);
    GestionGroupesDialog dialog(&window);
    window.groupsDialog = &dialog;
    ModalBoxCloser closer;

    window.daoGroupe->addGroup(1234, QStringLiteral("Amis"));
    window.daoGroupe->deleteGroup(1234, 4);
    // Adding gives id 5 and deleting removes 4, leaving 3 and 5. Contact 2 keeps group 3, and
    // contact 3 is left with no groups.
    QCOMPARE(groupIds(dao), QStringLiteral("3,5"));
    QCOMPARE(dao.getListeContacts()->at(2)->getListeIdGroupes(), QList<int>{3});
    QVERIFY(dao.getListeContacts()->at(3)->getListeIdGroupes().isEmpty());
    // ModalBoxCloser records message boxes; none was shown for these successful edits.
    QVERIFY(closer.seen().isEmpty());

    // Two refused deletions: each reported once.
    const FakeReply refused = FakeReply::json({{"isDeleted", false}, {"idGroupe", 3}});
    session.service.fake.scriptReply(session.service.path("/deleteGroup"), refused, 2);
    window.daoGroupe->deleteGroup(1234, 3);
    window.daoGroupe->deleteGroup(1234, 3);
    QCOMPARE(closer.seen().size(), 2);
    QCOMPARE(closer.seen().last().title, QStringLiteral("Erreur de suppression du groupe"));
    QVERIFY(closer.seen().last().text.contains(
        QStringLiteral("Le groupe n'a pas pu être supprimé\nsur le serveur")));
    // Each of the two refused deletions shows one box, and group 3 stays listed.
    QCOMPARE(groupIds(dao), QStringLiteral("3,5"));
}

PARVOX_TEST_CLASS(GroupDaoTest)
#include "tst_daogroupe.moc"
