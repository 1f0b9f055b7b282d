/*
 * Checks how the contact DAO turns service replies into the user DAO's contacts, groups and
 * countries, and how add, update, import and delete replies land there. Each test builds a Session
 * whose window owns the DAOs and a fake service. Replies are either scripted per path or left to
 * the fake's fixture data. The helpers build records and flatten lists into compact strings, so
 * one QCOMPARE checks ids, group ids, calling codes, hashes and names at once. Call order matters:
 * a null calling code is resolved from the countries already handed to the user DAO, and group
 * replies are written only into a group list attached to the contact DAO beforehand.
 */
#include "client/core/mycontact.h"
#include "client/core/mypays.h"

#include "addressbookkit.h"
#include "testrunner.h"

#include <QTest>

using namespace addressbook;
using namespace daotest;

namespace {

// Returns a heap record for the caller to append to a list. The default empty indicatif shows as
// an empty field in contactsSummary, as in "12::::Douze0".
MyContact *newContact(int id, const QString &hash, const QList<int> &groups, const QString &nom,
                      const QString &indicatif = QString())
{
    auto *c = new MyContact;
    c->setId(id);
    c->setHash(hash);
    c->setListeIdGroupes(groups);
    c->setNom(nom);
    c->setIndicatifPays(indicatif);
    return c;
}

// Joins in list order without sorting or removing duplicates, so {4,4} gives "4,4" and an empty
// list gives an empty field.
QString joinedIds(const QList<int> &ids)
{
    QStringList out;
    for (int id : ids)
        out << QString::number(id);
    return out.join(QLatin1Char(','));
}

/** "id:groups:calling code:hash:last name" per contact. */
QString contactsSummary(const DaoUser &dao)
{
    QStringList out;
    // Walks the list in stored order, so appended contacts show at the end; a contact with only an
    // id reads like "7::::".
    for (const MyContact *c : *dao.getListeContacts())
        out << QStringLiteral("%1:%2:%3:%4:%5")
                   .arg(c->getId())
                   .arg(joinedIds(c->getListeIdGroupes()), c->getIndicatifPays(), c->getHash(),
                        c->getNom());
    return out.join(QLatin1Char(' '));
}

/** "id@date" per group ("-" for an invalid date). */
QString groupsSummary(const DaoUser &dao)
{
    QStringList out;
    for (const MyGroupe *g : *dao.getListeGroupes())
        out << QStringLiteral("%1@%2")
                   .arg(g->getIdGroupe())
                   .arg(g->getDateAjout().isValid() ? g->getDateAjout().toString(Qt::ISODate)
                                                    : QStringLiteral("-"));
    return out.join(QLatin1Char(' '));
}

// Prints each country as "id=code" in stored order, e.g. "1=33 2=32" for the fixture's two
// countries.
QString countriesSummary(DaoUser &dao)
{
    QStringList out;
    for (const MyPays *p : dao.getListePays())
        out << p->getId() + QLatin1Char('=') + p->getIndicatif();
    return out.join(QLatin1Char(' '));
}

MyPays *newCountry(const QString &id, const QString &indicatif)
{
    auto *p = new MyPays;
    p->setId(id);
    p->setIndicatif(indicatif);
    return p;
}

} // namespace

/** The three list requests and their one parser. */
class ContactListTest : public QObject
{
    Q_OBJECT

private slots:
    // Clears any token saved by an earlier test, so storedToken reflects only the current test.
    void init() { forgetStoredToken(); }

    void parser_data();
    void parser();
    void listsFromTheFixture();
    void renewedTokenReachesEveryone();
    void countriesHaveOneOwner();
};

// Every row starts from the state built in parser(): contacts 1 and 12, group 9 without a date,
// and country 1 with code 33, which base and the default groups and countries arguments describe.
// updates counts OnListeContactsUpdated calls.
void ContactListTest::parser_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("attachGroups");
    QTest::addColumn<QString>("contacts");
    QTest::addColumn<QString>("groups");
    QTest::addColumn<QString>("countries");
    QTest::addColumn<int>("updates");

    // Contact 1 has groups 1,2, code 41, hash h1 and name Un; contact 12 has only the name Douze0.
    const QString base = QStringLiteral("1:1,2:41:h1:Un 12::::Douze0");
    auto row = [&](const char *name, const char *reply, const QString &contacts, int updates,
                   const QString &groups = "9@-", const QString &countries = "1=33",
                   bool attach = true) {
        QTest::newRow(name) << QByteArray(reply) << attach << contacts << groups << countries
                            << updates;
    };
    // A reply carrying a code key is left unread, even though it also holds contact and group
    // arrays and a token: the lists stay and no update is reported.
    row("code beside contacts",
        R"({"code":0,"liste_contacts":[{"id":9}],"liste_groupe_contacts":[],"token_user":"t"})",
        base, 0);
    // An empty contacts array changes nothing and reports no update; each non-empty one in these
    // rows reports exactly one.
    row("empty array", R"({"liste_contacts":[]})", base, 0);
    row("only id 7", R"({"liste_contacts":[{"id":7}]})", base + " 7::::", 1);
    // For a known id the group ids are united (1,2 with 2,3 gives 1,2,3) and the name is taken,
    // but the sent hash is ignored.
    row("known contact merges groups",
        R"({"liste_contacts":[{"id":1,"tab_id_group":[2,3],"hash":"autre","nom":"Un"}]})",
        "1:1,2,3:41:h1:Un 12::::Douze0", 1);
    // A new id is stored with its groups as sent, duplicates included.
    row("new contact keeps duplicates",
        R"({"liste_contacts":[{"id":4,"tab_id_group":[4,4],"hash":"h4"}]})",
        base + " 4:4,4::h4:", 1);
    // A fractional id is truncated: 12.9 finds contact 12, whose name Douze0 becomes Douze.
    row("id 12.9 is 12", R"({"liste_contacts":[{"id":12.9,"nom":"Douze"}]})",
        "1:1,2:41:h1:Un 12::::Douze", 1);
    // A numeric calling code replaces 41 with 39.
    row("calling code number", R"({"liste_contacts":[{"id":1,"nom":"Un","indicatifPays":39}]})",
        "1:1,2:39:h1:Un 12::::Douze0", 1);
    // The same code sent as text gives 0, not 39.
    row("calling code text", R"({"liste_contacts":[{"id":1,"nom":"Un","indicatifPays":"39"}]})",
        "1:1,2:0:h1:Un 12::::Douze0", 1);
    // With a null calling code, id_pays is looked up in the user DAO's countries: id 1 gives 33.
    row("calling code null, known country",
        R"({"liste_contacts":[{"id":1,"nom":"Un","id_pays":"1","indicatifPays":null}]})",
        "1:1,2:33:h1:Un 12::::Douze0", 1);
    // An id_pays missing from that list leaves 41 in place, yet the update is still reported.
    row("calling code null, unknown country",
        R"({"liste_contacts":[{"id":1,"nom":"Un","id_pays":"9","indicatifPays":null}]})", base, 1);
    // Countries in the same reply replace the list (1=44 2=32), but contact 5 already got 33 from
    // the old list, so contacts are read before countries.
    row("contacts read before countries",
        R"({"tousLesPays":[{"id":"1","indicatif":44},{"id":"2","indicatif":32}],)"
        R"("liste_contacts":[{"id":5,"id_pays":"1"}]})",
        base + " 5::33::", 1, "9@-", "1=44 2=32");
    // A repeated new id is merged like a known one: the second entry adds group 2 and sets name B,
    // while the first hash a stays.
    row("one new id twice",
        R"({"liste_contacts":[{"id":6,"tab_id_group":[1],"hash":"a"},)"
        R"({"id":6,"tab_id_group":[1,2],"hash":"b","nom":"B"}]})",
        base + " 6:1,2::a:B", 1);
    // A group listing replaces the whole list and drops group 9. Id 12.5 is read as 0, not
    // truncated like contact ids. "2016-03-01 10:20:30" parses, while "01/03/2016" stays invalid.
    row("groups replaced",
        R"({"liste_groupe_contacts":[{"id":12.5,"date_ajout":"2016-03-01 10:20:30"},)"
        R"({"id":3,"date_ajout":"01/03/2016"}]})",
        base, 0, "0@2016-03-01T10:20:30 3@-");
    // With no group list attached to the contact DAO, the groups in the reply are written nowhere.
    row("groups before a list is attached", R"({"liste_groupe_contacts":[{"id":3}]})", base, 0,
        "9@-", "1=33", false);
    // An empty group array clears the attached list, while an empty country array leaves the
    // countries as they were.
    row("empty groups array", R"({"liste_groupe_contacts":[]})", base, 0, "");
    row("empty countries array", R"({"tousLesPays":[]})", base, 0);
}

// Seeds the user DAO, optionally attaches its group list, scripts one raw 200 reply and runs a
// single listing; the four summaries then show what the reply changed.
void ContactListTest::parser()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, attachGroups);
    QFETCH(QString, contacts);
    QFETCH(QString, groups);
    QFETCH(QString, countries);
    QFETCH(int, updates);

    Session session;
    DaoUser &dao = session.window.daoUser;
    dao.getListeContacts()->append(newContact(1, "h1", {1, 2}, "Un", "41"));
    dao.getListeContacts()->append(newContact(12, "", {}, "Douze0"));
    auto *groupe = new MyGroupe;
    groupe->setIdGroupe(9);
    dao.getListeGroupes()->append(groupe);
    // The country list is handed over before the request, so a null calling code can be resolved
    // from it.
    dao.setListePays({newCountry("1", "33")});
    if (attachGroups)
        session.window.daoContact->setListeGroupes(dao.getListeGroupes());

    session.service.fake.scriptReply(session.service.path("/GetListeContacts"),
                                     FakeReply::raw(200, reply));
    // The reply is fully applied by the time this call returns, so the summaries can be compared
    // right after it.
    session.window.daoContact->getListeContacts(session.window.token);

    QCOMPARE(contactsSummary(dao), contacts);
    QCOMPARE(groupsSummary(dao), groups);
    QCOMPARE(countriesSummary(dao), countries);
    // Counts by name, so other calls the window records do not affect this column.
    QCOMPARE(session.window.calls.count("OnListeContactsUpdated"), updates);
}

// Runs against the fake's own data, in the order the lists depend on: countries first, copied to
// the user DAO, then the group list attached, then contacts, then contact groups.
void ContactListTest::listsFromTheFixture()
{
    Session session;
    DaoUser &dao = session.window.daoUser;
    DaoContactV2 &daoContact = *session.window.daoContact;
    daoContact.getListePays(session.window.token);
    dao.setListePays(daoContact.copieListePays());
    daoContact.setListeGroupes(dao.getListeGroupes());
    daoContact.getListeContacts(session.window.token);
    daoContact.getListeGroupeContacts(session.window.token);

    QCOMPARE(countriesSummary(dao), QStringLiteral("1=33 2=32"));
    // Calling codes come from each contact's country (33 or 32); contact 504 ends with none.
    QCOMPARE(contactsSummary(dao),
             QStringLiteral("501:3:33:c501:Durand 502::32:c502:Peeters 503:3,4:33:c503:Roux "
                            "504:4::c504:Lambert"));
    QVERIFY(dao.getListeContacts()->at(2)->getEmail().isEmpty());
    QCOMPARE(dao.getListeContacts()->at(3)->getPortable(), QStringLiteral(" - "));
    QCOMPARE(groupsSummary(dao), QStringLiteral("3@2021-03-01T10:00:00 4@2021-03-02T09:30:00"));
    // Only the contact listing notifies the window; the country and group requests record no call.
    QCOMPARE(session.window.calls, QStringList{"OnListeContactsUpdated"});
}

// The fake's first user is given the renewed token, so requests sent with it are accepted; the
// contact listing then carries it back in token_user.
void ContactListTest::renewedTokenReachesEveryone()
{
    Session session;
    TestWindow &window = session.window;
    const QString renewed = QStringLiteral("renewed-token-5678");
    QJsonObject state = session.service.fake.state();
    QJsonArray users = state.value("users").toArray();
    QJsonObject user = users.at(0).toObject();
    user["token"] = renewed;
    users[0] = user;
    state["users"] = users;
    session.service.fake.setState(state);
    session.service.fake.scriptReply(session.service.path("/GetListeContacts"),
                                     FakeReply::json({{"token_user", renewed}}));
    // A token that is not a text keeps the session.
    session.service.fake.scriptReply(session.service.path("/getListePays"),
                                     FakeReply::json({{"token_user", QJsonValue::Null}}));

    // Listing first renews the token; the country request after it, whose token_user is null, must
    // not undo that.
    window.daoContact->getListeContacts(window.token);
    window.daoContact->getListePays(window.token);

    // The renewed token is saved and copied to both the user DAO and the window.
    QCOMPARE(storedToken(), renewed);
    QCOMPARE(window.daoUser.token, renewed);
    QCOMPARE(window.token, renewed);
    // Later requests from the contact, group and sending DAOs each send the renewed token in
    // Authorization. Their successful results, recorded as calls, show that the fake accepted it.
    window.daoContact->deleteContact(1234, 502);
    window.daoGroupe->deleteGroup(1234, 3);
    window.daoEnvoi->majEnvois(1234);
    for (const char *path : {"/deleteContact", "/deleteGroup", "/majEnvois"})
        QCOMPARE(session.service.last(path).header("Authorization"), renewed.toUtf8());
    QCOMPARE(
        window.calls,
        QStringList({"OnContactSupprime 1 502", "OnGroupeSupprime 1 3", "OnRefreshEnvois 100"}));
}

// Follows who owns the country records. The user DAO holds the very pointers copieListePays
// returned, an empty reply keeps them, and a non-empty reply swaps them. Destroying the contact
// DAO leaves the user DAO's records readable.
void ContactListTest::countriesHaveOneOwner()
{
    Session session;
    DaoUser &dao = session.window.daoUser;
    const QString path = session.service.path("/GetListeContacts");

    session.window.daoContact->getListePays(session.window.token);
    const QList<MyPays *> handed = session.window.daoContact->copieListePays();
    dao.setListePays(handed);
    // Pointer equality shows that setListePays stores the given records rather than copies.
    QCOMPARE(dao.getListePays(), handed);
    QCOMPARE(countriesSummary(dao), QStringLiteral("1=33 2=32"));

    session.service.fake.scriptReply(path, FakeReply::json({{"tousLesPays", QJsonArray()}}));
    session.window.daoContact->getListeContacts(session.window.token);
    // An empty tousLesPays leaves the same records in place.
    QCOMPARE(dao.getListePays(), handed);

    // The replaced records are freed here, once (the sanitizers watch).
    session.service.fake.scriptReply(
        path,
        FakeReply::json({{"tousLesPays", QJsonArray{QJsonObject{{"id", "7"}, {"indicatif", 7}}}}}));
    session.window.daoContact->getListeContacts(session.window.token);
    QCOMPARE(countriesSummary(dao), QStringLiteral("7=7"));

    // Destroying the contact DAO must not free the records the user DAO now holds; reading them
    // afterwards proves it.
    session.window.daoContact.reset();
    QCOMPARE(countriesSummary(dao), QStringLiteral("7=7"));
}

/** Add, update, import and delete, and how each reply lands in the user DAO's list. */
class ContactEditTest : public QObject
{
    Q_OBJECT

private slots:
    void replies_data();
    void replies();
    void editsOnTheFake();
    void listingsNobodySends();
};

// Each row scripts one endpoint and starts from contact 501 (group 3, hash h501, name Durand).
// refresh is the call that add and update replies produce, even when they change nothing.
void ContactEditTest::replies_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("contacts");
    QTest::addColumn<QStringList>("calls");

    const QString known = QStringLiteral("501:3::h501:Durand");
    const QStringList refresh{"OnGroupeSelected 0 0"};
    auto row = [](const char *name, const char *endpoint, const char *reply,
                  const QString &contacts, const QStringList &calls) {
        QTest::newRow(name) << QString::fromLatin1(endpoint) << QByteArray(reply) << contacts
                            << calls;
    };
    // An id of 0 adds nothing but still refreshes.
    row("add with id 0", "/addContact", R"({"contact":{"id":0,"nom":"X"}})", known, refresh);
    // A known id is neither added again nor changed.
    row("add of a known id", "/addContact",
        R"({"contact":{"id":501,"nom":"Autre"},"listeIdGroupes":"9"})", known, refresh);
    // A new id is appended. listeIdGroupes is split on ';' (3;5 gives 3,5), and a text calling
    // code is kept, unlike in listings.
    row("add of id 42", "/addContact",
        R"({"contact":{"id":42,"idUser":1234,"nom":"Neuf","indicatifPays":"33"},)"
        R"("listeIdGroupes":"3;5"})",
        known + " 42:3,5:33::Neuf", refresh);
    // Update of an id that is not in the list changes nothing.
    row("update of an unknown id", "/updateContact", R"({"contact":{"id":77,"nom":"Y"}})", known,
        refresh);
    // For a known id the name and groups are replaced and the hash is kept. In "4;;6;" the empty
    // middle item becomes 0 and the trailing one is dropped. The numeric calling code 32 is not
    // stored.
    row("update of a known id", "/updateContact",
        R"({"contact":{"id":501,"nom":"Dupont","indicatifPays":32},"listeIdGroupes":"4;;6;"})",
        "501:4,0,6::h501:Dupont", refresh);
    // A null contact gives no call at all, not even the refresh.
    row("update with a null contact", "/updateContact", R"({"contact":null})", known, {});
    // Import splits groups on ',' and adds only new non-zero ids, once each. 501, 0 and the second
    // 60 are skipped, 61.5 becomes 61, and no call is reported.
    row("import skips id 0 and known ids", "/addListeContacts",
        R"({"listeContacts":[{"idContact":60,"nom":"A","listeIdGroupes":"2,7,"},)"
        R"({"idContact":501,"nom":"dup"},{"idContact":0},{"idContact":60,"nom":"again"},)"
        R"({"idContact":61.5,"mobile":"07"}]})",
        known + " 60:2,7:::A 61::::", {});
    // Delete reports the reply's flag and its idContact (12, not the 501 requested), and leaves
    // the list unchanged.
    row("delete done", "/deleteContact", R"({"isDeleted":true,"idContact":12})", known,
        {"OnContactSupprime 1 12"});
    // Only a JSON true counts as deleted: "true" as text, or no flag at all, reports 0.
    row("delete flag as text", "/deleteContact", R"({"isDeleted":"true","idContact":12})", known,
        {"OnContactSupprime 0 12"});
    row("delete flag absent", "/deleteContact", R"({"idContact":12})", known,
        {"OnContactSupprime 0 12"});
}

void ContactEditTest::replies()
{
    QFETCH(QString, endpoint);
    QFETCH(QByteArray, reply);
    QFETCH(QString, contacts);
    QFETCH(QStringList, calls);

    Session session;
    TestWindow &window = session.window;
    window.daoUser.getListeContacts()->append(newContact(501, "h501", {3}, "Durand"));
    session.service.fake.scriptReply(session.service.path(endpoint), FakeReply::raw(200, reply));

    // The scripted reply, not this record's fields, decides what lands in the list, as the add
    // rows with ids 0, 501 and 42 show.
    MyContact edited;
    edited.setId(501);
    if (endpoint == QLatin1String("/addContact"))
        window.daoContact->addContact(&edited);
    else if (endpoint == QLatin1String("/updateContact"))
        window.daoContact->updateContact(&edited);
    else if (endpoint == QLatin1String("/addListeContacts"))
        window.daoContact->addListeContacts({&edited});
    else
        window.daoContact->deleteContact(1234, 501);

    QCOMPARE(contactsSummary(window.daoUser), contacts);
    QCOMPARE(window.calls, calls);
}

// Runs a full add, update, import and delete cycle against the fake's own logic, which hands out
// ids 505 and 506.
void ContactEditTest::editsOnTheFake()
{
    Session session;
    TestWindow &window = session.window;
    MyContact nouveau;
    nouveau.setNom(QStringLiteral("Morel"));
    nouveau.setEmail(QStringLiteral("lea.morel@example.org"));
    nouveau.setListeIdGroupes({3, 4});
    nouveau.setIndicatifPays(QStringLiteral("33"));
    window.daoContact->addContact(&nouveau);
    QCOMPARE(contactsSummary(window.daoUser), QStringLiteral("505:3,4:33::Morel"));

    // Copies the added record so that its id 505 is sent with the new name and groups.
    MyContact modifie(*window.daoUser.getListeContacts()->first());
    modifie.setNom(QStringLiteral("Morel-Durand"));
    modifie.setListeIdGroupes({4});
    window.daoContact->updateContact(&modifie);
    QCOMPARE(contactsSummary(window.daoUser), QStringLiteral("505:4:33::Morel-Durand"));

    MyContact importe;
    importe.setEmail(QStringLiteral("paul@example.org"));
    importe.setNom(QStringLiteral("Petit"));
    importe.setListeIdGroupes({3});
    window.daoContact->addListeContacts({&importe});
    QCOMPARE(contactsSummary(window.daoUser),
             QStringLiteral("505:4:33::Morel-Durand 506:3:::Petit"));

    // The second delete of the same id is refused and reports 0.
    window.daoContact->deleteContact(1234, 505);
    window.daoContact->deleteContact(1234, 505);
    QCOMPARE(window.calls,
             QStringList({"OnGroupeSelected 0 0", "OnGroupeSelected 0 0", "OnContactSupprime 1 505",
                          "OnContactSupprime 0 505"}));
}

// Covers listeContacts and listeContactsGroupe, which fill lists from the fake without any
// scripted reply.
void ContactEditTest::listingsNobodySends()
{
    Session session;
    TestWindow &window = session.window;
    window.daoUser.getListeContacts()->append(newContact(501, "h501", {3}, "Ancien"));

    // The listing leaves 501 named Durand with its hash h501, followed by 502 to 504 with only
    // names.
    window.daoContact->listeContacts(1234);
    QCOMPARE(contactsSummary(window.daoUser),
             QStringLiteral("501:3::h501:Durand 502::::Peeters 503::::Roux 504::::Lambert"));
    QCOMPARE(window.calls, QStringList{"OnListeContactsUpdated"});

    // No group listing is held until one is requested.
    QVERIFY(!window.daoContact->getContactsGroupe());
    window.daoContact->listeContactsGroupe(1234, 3);
    window.daoContact->listeContactsGroupe(1234, 4); // replaces the first listing
    QCOMPARE(
        ids(*window.daoContact->getContactsGroupe(), [](const MyContact *c) { return c->getId(); }),
        QStringLiteral("503,504"));
}

PARVOX_TEST_CLASS(ContactListTest)
PARVOX_TEST_CLASS(ContactEditTest)
#include "tst_daocontact.moc"
