/*
 * Tests DaoFichierV2's listing of received sendings. listDownload and listDownloadInvite post to
 * the fake service and read the reply's "statut" and "tab_send" into a tree under getRacine, with
 * ItemGroup sendings holding plain Item files. The groups are then pushed into the
 * ReceptionTableModel set with setReceptionModel. Each test gets a new DAO and model, and cleanup
 * destroys the DAO before the model. The tests cover the wire format, which replies build a tree,
 * how loosely typed JSON values are read, invite listings appending while a full listing replaces,
 * and a failed listing dropping the tree while the model keeps its rows.
 */
#include "client/transfer/daofichierv2.h"
#include "client/transfer/item.h"
#include "client/transfer/itemgroup.h"
#include "client/transfer/receptiontablemodel.h"

#include "client/core/constapi.h"
#include "client/core/servicerequest.h"

#include "fakeendpoints.h"
#include "fakeservice.h"
#include "loopbacknetworkmanager.h"
#include "testrunner.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

const QString kFixture = QStringLiteral(PARVOX_TEST_FIXTURES "/demo.json");
const QString kToken = QStringLiteral("demo-session-token-1234");
const QString kListPath = fakeApiPath("/listDownload");
const QString kInvitePath = fakeApiPath("/listDownloadInvite");

// Keeps child order, so comparisons check ordering as well as membership.
QList<quint32> idsOf(const QList<Item *> &nodes)
{
    QList<quint32> ids;
    for (const Item *node : nodes)
        ids << node->id;
    return ids;
}

} // namespace

class DaoFichierV2ListTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void listDownloadBuildsTreeAndModel();
    void badReplies_data();
    void badReplies();
    void valueReadingRules();
    void invitesAppendInOrderThenListReplaces();
    void inviteCodeOnTheWire();
    void failedListDropsTreeButModelKeepsPages();
    void stopWithoutBackEndDoesNothing();

private:
    /** The root's sendings after one listDownload answered with `reply`; null tree gives -1. */
    int sendingsAfter(const FakeReply &reply);

    FakeService m_fake;
    std::unique_ptr<LoopbackNetworkManager> m_network;
    std::unique_ptr<DaoFichierV2> m_dao;
    std::unique_ptr<ReceptionTableModel> m_model;
};

void DaoFichierV2ListTest::initTestCase()
{
    QVERIFY(m_fake.start());
    m_fake.installServiceEndpoints();
    m_network = std::make_unique<LoopbackNetworkManager>(URL_SERVEUR_API, m_fake.origin());
}

void DaoFichierV2ListTest::init()
{
    QVERIFY(m_fake.loadFixture(kFixture));
    m_fake.clearRequests();
    m_fake.clearScripts();
    m_dao = std::make_unique<DaoFichierV2>(nullptr, m_network.get());
    m_model = std::make_unique<ReceptionTableModel>();
    m_dao->setReceptionModel(m_model.get());
}

void DaoFichierV2ListTest::cleanup()
{
    // The DAO goes first because it was handed the model's address; destroying the model first
    // would leave the DAO pointing at freed memory during its own destruction.
    m_dao.reset();
    m_model.reset();
    ServiceRequest::setTransferTimeout(0);
}

int DaoFichierV2ListTest::sendingsAfter(const FakeReply &reply)
{
    // Qt sends a POST again once when a reused link drops: script the retry too.
    m_fake.scriptReply(kListPath, reply, 2);
    m_dao->listDownload(kToken);
    // -1 tells "no tree at all" apart from an empty tree, which gives 0.
    return m_dao->getRacine() ? m_dao->getRacine()->enfants.size() : -1;
}

void DaoFichierV2ListTest::listDownloadBuildsTreeAndModel()
{
    QSignalSpy updates(m_model.get(), &ReceptionTableModel::update_view_requested);
    QCOMPARE(m_dao->getRacine()->enfants.size(), 0); // an empty root from the start
    m_dao->listDownload(kToken);

    const QList<FakeRequest> requests = m_fake.requestsTo(kListPath);
    QCOMPARE(requests.size(), 1);
    // Only the token header is set here: unlike the send request, there is no Accept and no
    // X-Requested-With.
    QVERIFY(requests.first().header("Authorization") == kToken.toUtf8());
    QVERIFY(requests.first().header("Accept").isEmpty());
    QVERIFY(requests.first().header("X-Requested-With").isEmpty());

    Item *root = m_dao->getRacine();
    QVERIFY(root);
    // The full listing returns the fixture's sendings 501, 502 and 504; 503 shows up only through
    // an invite in a later test.
    QCOMPARE(idsOf(root->enfants), (QList<quint32>{501, 502, 504}));
    auto *first = dynamic_cast<ItemGroup *>(root->enfants.at(0));
    auto *second = dynamic_cast<ItemGroup *>(root->enfants.at(1));
    QVERIFY(first && second);
    QCOMPARE(first->parent, root);
    QCOMPARE(first->date, QDateTime(QDate(2026, 11, 2), QTime(9, 15), Qt::LocalTime));
    QCOMPARE(first->envoyePar, QStringLiteral("paul.durand@example.org"));
    QCOMPARE(first->typeExpediteur, QStringLiteral("Contact"));
    // A fractional size is kept as given, not rounded.
    QCOMPARE(first->tailleKo, 3072.5);
    QVERIFY(first->accuseTelechargement && !first->noForward && !first->passwordDownload);
    QVERIFY(second->passwordDownload && second->noForward && second->deleteAfterDownload);
    // The hash text is copied from the reply unchanged.
    QCOMPARE(second->passwordDownloadHash,
             QStringLiteral("ad0fa928c54545c82a5b21e3eda2c589b23463ffb2f2c62ae4bbcf58bdfbf594"));

    QCOMPARE(idsOf(first->enfants), (QList<quint32>{9001, 9002}));
    const Item *encrypted = first->enfants.at(1);
    // Files are plain Items, not groups, and each points back to its sending through parent.
    QVERIFY(!dynamic_cast<const ItemGroup *>(encrypted));
    QCOMPARE(encrypted->parent, first);
    QCOMPARE(encrypted->nom, QStringLiteral("photos.zip"));
    QCOMPARE(encrypted->tailleReelleKo, 1024.5);
    QVERIFY(encrypted->crypte);
    QCOMPARE(encrypted->typeCryptage, QStringLiteral("parvox2"));
    QCOMPARE(encrypted->hashPassword, QStringLiteral("0d1f"));
    QCOMPARE(encrypted->expireLe, QDateTime(QDate(2026, 12, 2), QTime(9, 15), Qt::LocalTime));

    // One listing sends one update. The model then has one top row whose three children are the
    // sendings.
    QCOMPARE(updates.count(), 1);
    QCOMPARE(m_model->rowCount(), 1);
    QCOMPARE(m_model->rowCount(m_model->index(0, 0)), 3);
}

void DaoFichierV2ListTest::badReplies_data()
{
    QTest::addColumn<FakeReply>("reply");
    // The statut must be the integer 200 and tab_send must be an array, otherwise no tree is
    // built. An empty array gives an empty tree that still updates the model, and elements that
    // are not objects still become sendings.
    QTest::addColumn<int>("sendings"); // -1: no tree
    QTest::addColumn<bool>("modelUpdated");

    const QJsonArray one{QJsonObject{{"id", 1}}};
    QTest::newRow("empty list") << FakeReply::json({{"statut", 200}, {"tab_send", QJsonArray()}})
                                << 0 << true;
    QTest::newRow("statut as text")
        << FakeReply::json({{"statut", "200"}, {"tab_send", one}}) << -1 << false;
    QTest::newRow("statut missing") << FakeReply::json({{"tab_send", one}}) << -1 << false;
    QTest::newRow("statut 200.5") << FakeReply::json({{"statut", 200.5}, {"tab_send", one}}) << -1
                                  << false;
    QTest::newRow("statut 401") << FakeReply::json({{"statut", 401}, {"tab_send", one}}, 401) << -1
                                << false;
    QTest::newRow("tab_send absent") << FakeReply::json({{"statut", 200}}) << -1 << false;
    QTest::newRow("tab_send an object")
        << FakeReply::json({{"statut", 200}, {"tab_send", QJsonObject{{"id", 1}}}}) << -1 << false;
    QTest::newRow("element not an object")
        << FakeReply::json({{"statut", 200}, {"tab_send", QJsonArray{5, "x"}}}) << 2 << true;
    QTest::newRow("html") << FakeReply::html(500, "<html>oops</html>") << -1 << false;
    QTest::newRow("dropped") << FakeReply::dropped() << -1 << false;
    // The body is cut short after 60 bytes, so the JSON never completes.
    QTest::newRow("cut") << FakeReply::json({{"statut", 200}, {"tab_send", one}}).cutAfter(60) << -1
                         << false;
}

void DaoFichierV2ListTest::badReplies()
{
    QFETCH(FakeReply, reply);
    QFETCH(int, sendings);
    QFETCH(bool, modelUpdated);

    ItemGroup earlier; // a page from an earlier list; the model keeps a copy
    m_model->setGroups({&earlier});
    QSignalSpy updates(m_model.get(), &ReceptionTableModel::update_view_requested);
    QCOMPARE(sendingsAfter(reply), sendings);
    QCOMPARE(updates.count(), modelUpdated ? 1 : 0);
    // An updated model shows one top row only if there are sendings, e.g. "empty list" gives 0. A
    // model that was not updated keeps the earlier page's single row, e.g. "html" gives 1.
    QCOMPARE(m_model->rowCount(), modelUpdated ? (sendings > 0 ? 1 : 0) : 1);
}

void DaoFichierV2ListTest::valueReadingRules()
{
    // Each value has a wrong type or form: a fractional id, a numeric name, a text size, an expiry
    // with month 13, encryption fields on a file marked not encrypted, and a null checksum.
    const QJsonObject file{{"id", 12.9},           {"nom", 7},
                           {"tailleKo", "12"},     {"expire_le", "2026-13-01 00:00:00"},
                           {"crypted", false},     {"type_cryptage", "parvox1"},
                           {"hash_password", "h"}, {"checksum", QJsonValue()}};
    // Sending ids probe the unsigned 32-bit range: the largest value, a negative one, and one past
    // the top. The first sending also carries a date written with slashes, a number and the text
    // "true" for flags, and an array as sender.
    const QJsonArray sendings{
        QJsonObject{{"id", 4294967295.0},
                    {"date", "02/11/2026"},
                    {"password_download", 1},
                    {"accuse_telechargement", "true"},
                    {"envoye_par", QJsonArray()},
                    {"lesFichiers", QJsonArray{file}}},
        QJsonObject{{"id", -3}, {"lesFichiers", "none"}},
        QJsonObject{{"id", 4294967296.0}, {"date", "2026-11-02 09:15:00"}},
    };
    QCOMPARE(sendingsAfter(FakeReply::json({{"statut", 200}, {"tab_send", sendings}})), 3);
    const QList<Item *> groups = m_dao->getRacine()->enfants;
    // 4294967295 is kept, while -3 and 4294967296 are read as 0, and the third sending still
    // appears.
    QCOMPARE(idsOf(groups), (QList<quint32>{4294967295u, 0, 0}));
    auto *first = static_cast<ItemGroup *>(groups.at(0));
    QVERIFY(!first->date.isValid());
    // Only a JSON boolean true sets these flags; the number 1 and the text "true" leave them
    // false.
    QVERIFY(!first->passwordDownload && !first->accuseTelechargement);
    QVERIFY(first->envoyePar.isEmpty());
    QCOMPARE(first->enfants.size(), 1);
    const Item *read = first->enfants.first();
    // 12.9 is truncated to 12.
    QCOMPARE(read->id, 12u);
    QVERIFY(read->nom.isEmpty());
    QCOMPARE(read->tailleKo, 0.0);
    QVERIFY(!read->expireLe.isValid());
    // With crypted false, the encryption type and password hash are left empty even though the
    // reply gives them.
    QVERIFY(!read->crypte && read->typeCryptage.isEmpty() && read->hashPassword.isEmpty());
    // A text lesFichiers gives a sending with no files.
    QVERIFY(groups.at(1)->enfants.isEmpty());
    // Only the "yyyy-MM-dd HH:mm:ss" form yields a valid date; the slashed form does not.
    QVERIFY(static_cast<ItemGroup *>(groups.at(2))->date.isValid());
}

void DaoFichierV2ListTest::invitesAppendInOrderThenListReplaces()
{
    // Invite code 7003 leads to sending 503 and code 7001 to sending 501. They are appended in
    // call order, and the model's children follow the same order.
    m_dao->listDownloadInvite(kToken, 7003);
    m_dao->listDownloadInvite(kToken, 7001);
    QCOMPARE(idsOf(m_dao->getRacine()->enfants), (QList<quint32>{503, 501}));
    QCOMPARE(m_model->rowCount(m_model->index(0, 0)), 2);
    QCOMPARE(m_model->itemFromIndex(m_model->index(0, 0, m_model->index(0, 0)))->id, 503u);

    m_dao->listDownloadInvite(kToken, 9999); // unknown code: nothing changes
    QCOMPARE(m_dao->getRacine()->enfants.size(), 2);

    // A full listing replaces the sendings gathered by invites instead of adding to them.
    m_dao->listDownload(kToken);
    QCOMPARE(idsOf(m_dao->getRacine()->enfants), (QList<quint32>{501, 502, 504}));
}

void DaoFichierV2ListTest::inviteCodeOnTheWire()
{
    m_dao->listDownloadInvite(kToken, -5);
    const QList<FakeRequest> requests = m_fake.requestsTo(kInvitePath);
    QCOMPARE(requests.size(), 1);
    // A negative code is posted unchanged as text, with no range check on the client side.
    QCOMPARE(requests.first().formValue("id_envoi"), QStringLiteral("-5"));
    QVERIFY(requests.first().header("Authorization") == kToken.toUtf8());
    QVERIFY(requests.first().header("Accept").isEmpty());
}

void DaoFichierV2ListTest::failedListDropsTreeButModelKeepsPages()
{
    m_dao->listDownload(kToken);
    QCOMPARE(m_model->rowCount(), 1);

    ServiceRequest::setTransferTimeout(300);
    // The silent reply times out after 300, which drops the tree. The model still shows the
    // previous listing's three sendings.
    QCOMPARE(sendingsAfter(FakeReply::silence()), -1);
    QCOMPARE(m_model->rowCount(), 1);
    QCOMPARE(m_model->rowCount(m_model->index(0, 0)), 3);

    // A later invite starts a new tree.
    ServiceRequest::setTransferTimeout(0);
    m_dao->listDownloadInvite(kToken, 7003);
    // Only 503 is listed, so the earlier 501, 502 and 504 are not carried into the new tree.
    QCOMPARE(idsOf(m_dao->getRacine()->enfants), (QList<quint32>{503}));
}

void DaoFichierV2ListTest::stopWithoutBackEndDoesNothing()
{
    QVERIFY(!m_dao->hasBackEnd());
    // With no back end this call leaves none installed and does not fail.
    m_dao->stopEnregistreFichier();
    QVERIFY(!m_dao->hasBackEnd());
}

PARVOX_TEST_CLASS(DaoFichierV2ListTest)
#include "tst_daofichierv2.moc"
