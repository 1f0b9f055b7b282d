/*
 * Each contact, group and sending request of the three DAOs is driven against the fake service,
 * and the tests check what reached it and how the DAOs cope when replies are unusable. run() turns
 * one Action into one DAO call on a fresh Session's window. joined() and ownHeaders() turn a
 * recorded FakeRequest into text that can be compared with the table rows. The fault tests script
 * a useless reply on every path, or refuse connections. They then check that the shared lists, the
 * token and the window's recorded slot calls come out as expected, and that a logout followed by
 * teardown frees each record only once.
 */
#include "client/core/mycontact.h"

#include "client/dialogs/gestiongroupesdialog.h"

#include "addressbookkit.h"
#include "modalboxcloser.h"
#include "qtwarningrecorder.h"
#include "testrunner.h"

#include <QTest>

using namespace addressbook;

namespace {

// One value per request under test; ImportNothing is the import of an empty list, which must still
// send its three fields.
enum class Action {
    AddContact,
    UpdateContact,
    Import,
    ImportNothing,
    DeleteContact,
    ListeContacts,
    ListeGroupeContacts,
    ListePays,
    AddGroup,
    RenameGroup,
    DeleteGroup,
    ListeEnvois,
    MajEnvois,
    DeleteEnvoi,
};

// Only the name, company and group ids vary between rows. The id, 501, and every other field are
// fixed, which is why the expected form strings in requests_data can be written once with two
// placeholders.
MyContact contact(const QString &nom, const QString &societe, const QList<int> &groupes)
{
    MyContact c;
    c.setId(501);
    c.setNom(nom);
    c.setPrenom(QStringLiteral("Zoé"));
    c.setEmail(QStringLiteral("z@example.org"));
    c.setSociete(societe);
    c.setTelephone(QStringLiteral("01"));
    c.setPortable(QStringLiteral("06"));
    c.setIndicatifPays(QStringLiteral("33"));
    c.setListeIdGroupes(groupes);
    c.setIdPays(QStringLiteral("1"));
    c.setIdLang(2);
    c.setExterne(1);
    return c;
}

void run(Action action, TestWindow &window)
{
    // Read at call time, so the list requests use whatever token the window holds once the session
    // has signed in.
    const QString token = window.token;
    switch (action) {
    case Action::AddContact: {
        MyContact c = contact(QStringLiteral("a+b"), QStringLiteral("Dupont & fils"), {3, 5});
        window.daoContact->addContact(&c);
        break;
    }
    case Action::UpdateContact: {
        MyContact c = contact(QStringLiteral("Durand"), QString(), {3, 5});
        window.daoContact->updateContact(&c);
        break;
    }
    case Action::Import: {
        // The comma and semicolon in the company collide with the import's separators. The
        // "import" row expects "Dupont, fils;" to arrive as "Dupont  fils ", with each of them
        // turned into a space.
        MyContact first = contact(QStringLiteral("a+b"), QStringLiteral("Dupont, fils;"), {3, 5});
        MyContact second = contact(QStringLiteral("Roux"), QString(), {7});
        // With its email cleared, the second row of the import must start with an empty field
        // (",Roux,…").
        second.setEmail(QString());
        window.daoContact->addListeContacts({&first, &second});
        break;
    }
    case Action::ImportNothing: window.daoContact->addListeContacts({}); break;
    case Action::DeleteContact: window.daoContact->deleteContact(1234, 502); break;
    case Action::ListeContacts: window.daoContact->getListeContacts(token); break;
    case Action::ListeGroupeContacts: window.daoContact->getListeGroupeContacts(token); break;
    case Action::ListePays: window.daoContact->getListePays(token); break;
    case Action::AddGroup: window.daoGroupe->addGroup(1234, QStringLiteral("Amis+")); break;
    case Action::RenameGroup:
        window.daoGroupe->renameGroup(1234, 3, QStringLiteral("Clients fidèles"));
        break;
    case Action::DeleteGroup: window.daoGroupe->deleteGroup(1234, 3); break;
    case Action::ListeEnvois: window.daoEnvoi->getListeEnvois(token, 0); break;
    case Action::MajEnvois: window.daoEnvoi->majEnvois(1234); break;
    case Action::DeleteEnvoi: window.daoEnvoi->deleteUnEnvoi(1234, 12); break;
    }
}

// Pairs are written as name=value and joined by '&', with no encoding, so decoded values such as
// "Dupont & fils" stay readable in the expected strings.
QString joined(const FakeItems &items)
{
    QStringList out;
    for (const auto &item : items)
        out << item.first + QLatin1Char('=') + item.second;
    return out.join(QLatin1Char('&'));
}

/** The headers a request sets itself, in the order they arrived, with their values. */
QString ownHeaders(const FakeRequest &request)
{
    // Names are compared in lower case, but the output keeps the spelling as sent. Every other
    // header, such as ones Qt adds itself, is left out.
    static const QList<QByteArray> own{"accept", "authorization", "content-type",
                                       "x-requested-with", "type_envoi"};
    QStringList out;
    for (const auto &header : request.headers) {
        const QByteArray name = header.first.toLower();
        if (!own.contains(name))
            continue;
        // The real token is masked as "<token>" and any other value as "<other>", so a row can
        // tell the demo token from a wrong one without printing it.
        const QByteArray value = name == "authorization"
            ? (header.second == daotest::kDemoToken ? QByteArray("<token>") : QByteArray("<other>"))
            : header.second;
        out << QString::fromLatin1(header.first + ": " + value);
    }
    return out.join(QLatin1Char('|'));
}

// The space before the first bar belongs to the expected Accept value; the comparison is exact.
const QString kFormHeaders = QStringLiteral(
    "Accept: application/json, text/javascript |Authorization: <token>|"
    "Content-Type: application/x-www-form-urlencoded|X-Requested-With: XMLHttpRequest");
// A form body sent with the token alone still names its content type.
const QString kTokenOnlyPost
    = QStringLiteral("Authorization: <token>|Content-Type: application/x-www-form-urlencoded");
// Plain token header for requests with no form body: lists, DELETEs and GETs.
const QString kTokenOnly = QStringLiteral("Authorization: <token>");

} // namespace

// Registers Action with the meta-type system, without which addColumn<Action> and QFETCH(Action,
// …) do not compile.
Q_DECLARE_METATYPE(Action)

/** What each contact, group and sending request puts on the wire, as the fake service read it. */
class AddressBookWireTest : public QObject
{
    Q_OBJECT

private slots:
    // Each row starts with no token left stored by an earlier one.
    void init() { daotest::forgetStoredToken(); }
    void requests_data();
    void requests();
};

void AddressBookWireTest::requests_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("request"); // method, path, decoded query
    QTest::addColumn<QString>("form");    // decoded body fields, in order
    QTest::addColumn<QString>("headers");
    QTest::addColumn<QByteArray>("rawBody");

    const QString fields = QStringLiteral(
        "nom=%1&prenom=Zoé&email=z@example.org&societe=%2&telephone=01&portable=06&"
        "indicatifPays=33&idUser=1234&listeIdGroupes=3;5&id_pays=1&id_lang=2&externe=1");
    // idUser=1234 comes from the window's user, and listeIdGroupes=3;5 from the {3, 5} given to
    // contact().
    QTest::newRow("add") << Action::AddContact << "POST /api_rest/addContact "
                         << fields.arg("a+b", "Dupont & fils") << kFormHeaders << QByteArray();
    QTest::newRow("update") << Action::UpdateContact << "POST /api_rest/updateContact "
                            << "idContact=501&" + fields.arg("Durand", "") << kFormHeaders
                            << QByteArray();
    QTest::newRow("import") << Action::Import << "POST /api_rest/addListeContacts "
                            << "listeContacts=z@example.org,a+b,Zoé,Dupont  fils ,06;"
                               ",Roux,Zoé,,06;&listeIdGroupes=3,5&idUser=1234"
                            << kFormHeaders << QByteArray();
    // The raw body pins the exact bytes: three fields with empty values, not an empty body.
    QTest::newRow("import nothing") << Action::ImportNothing << "POST /api_rest/addListeContacts "
                                    << "listeContacts=&listeIdGroupes=&idUser=1234" << kFormHeaders
                                    << QByteArray("listeContacts=&listeIdGroupes=&idUser=1234");
    QTest::newRow("delete contact")
        << Action::DeleteContact << "DELETE /api_rest/deleteContact idUser=1234&idContact=502"
        << "" << kTokenOnly << QByteArray();
    QTest::newRow("contacts list") << Action::ListeContacts << "POST /api_rest/GetListeContacts "
                                   << "" << kTokenOnly << QByteArray();
    QTest::newRow("groups list") << Action::ListeGroupeContacts
                                 << "POST /api_rest/getListeGroupeContacts "
                                 << "" << kTokenOnly << QByteArray();
    QTest::newRow("countries list") << Action::ListePays << "POST /api_rest/getListePays "
                                    << "" << kTokenOnly << QByteArray();
    // The form column shows the decoded "Amis+", while the raw body must carry "%2B". A bare '+'
    // in a form body would be read back as a space.
    QTest::newRow("create group") << Action::AddGroup << "POST /api_rest/addGroup "
                                  << "nomGroupe=Amis+&idUser=1234" << kTokenOnlyPost
                                  << QByteArray("nomGroupe=Amis%2B&idUser=1234");
    QTest::newRow("rename group") << Action::RenameGroup << "POST /api_rest/renameGroup "
                                  << "nomGroupe=Clients fidèles&idGroupe=3&idUser=1234"
                                  << kTokenOnlyPost << QByteArray();
    QTest::newRow("delete group") << Action::DeleteGroup
                                  << "DELETE /api_rest/deleteGroup idUser=1234&idGroup=3"
                                  << "" << kTokenOnly << QByteArray();
    // type_envoi carries the second argument of getListeEnvois, here 0.
    QTest::newRow("sendings list") << Action::ListeEnvois << "POST /api_rest/getListeEnvois "
                                   << "" << kTokenOnly + "|type_envoi: 0" << QByteArray();
    QTest::newRow("last sending") << Action::MajEnvois << "GET /api_rest/majEnvois idUser=1234"
                                  << "" << kTokenOnly << QByteArray();
    QTest::newRow("delete sending")
        << Action::DeleteEnvoi << "DELETE /api_rest/deleteUnEnvoi idUser=1234&idEnvoi=12"
        << "" << kTokenOnly << QByteArray();
}

void AddressBookWireTest::requests()
{
    QFETCH(Action, action);
    QFETCH(QString, request);
    QFETCH(QString, form);
    QFETCH(QString, headers);
    QFETCH(QByteArray, rawBody);

    // A new Session per row, so the fake service's request log holds only what run() sends.
    Session session;
    QVERIFY(session.service.started);
    QtWarningRecorder qtWarnings; // a POST without a content type, for one
    run(action, session.window);
    QVERIFY2(qtWarnings.isEmpty(), qPrintable(qtWarnings.joined()));

    const QList<FakeRequest> &requests = session.service.fake.requests();
    // Each action must produce exactly one request; a retry or a second call fails here.
    QCOMPARE(requests.size(), 1);
    const FakeRequest &sent = requests.first();
    QCOMPARE(QString::fromLatin1(sent.method) + ' ' + sent.path + ' ' + joined(sent.query),
             request);
    QCOMPARE(joined(sent.form), form);
    // An empty form column also forbids a body, so a DELETE or GET carrying stray bytes is caught.
    if (form.isEmpty())
        QVERIFY(sent.body.isEmpty());
    QCOMPARE(ownHeaders(sent), headers);
    // Checked only for rows that give bytes; the others rely on the decoded form.
    if (!rawBody.isEmpty())
        QCOMPARE(sent.body, rawBody);
}

/**
 * Replies that carry nothing usable, on every request of the three DAOs: the
 * lists stay as they were, and only the signals the callers wait for arrive.
 * And the end of a session: every record freed once (the sanitizers watch).
 */
class AddressBookFaultTest : public QObject
{
    Q_OBJECT

private slots:
    // unusableReplies sets a transfer timeout for its scripted rows; setting it back to 0 keeps
    // the next test from inheriting it.
    void cleanup() { ServiceRequest::setTransferTimeout(0); }
    void unusableReplies_data();
    void unusableReplies();
    void logoutThenTeardown();
};

void AddressBookFaultTest::logoutThenTeardown()
{
    auto session = std::make_unique<Session>();
    TestWindow &window = session->window;
    DaoUser &dao = window.daoUser;
    // The window is the parent, so the dialog goes with the window in the final reset.
    window.groupsDialog = new GestionGroupesDialog(&window);
    // The contact and sending DAOs are given the user DAO's own lists, so the records they create
    // are the ones freed below.
    window.daoContact->setListeGroupes(dao.getListeGroupes());
    window.daoEnvoi->setListeEnvois(dao.getListeEnvois());
    auto fill = [&] {
        window.daoContact->getListePays(window.token);
        // The countries fetched just before are copied into the user DAO, so it holds its own set.
        dao.setListePays(window.daoContact->copieListePays());
        window.daoContact->getListeContacts(window.token);
        window.daoContact->getListeGroupeContacts(window.token);
        window.daoEnvoi->getListeEnvois(window.token, 0);
        window.daoEnvoi->majEnvois(1234);
        window.daoGroupe->addGroup(1234, QStringLiteral("Amis"));
    };
    fill();
    QCOMPARE(contactIds(dao) + '/' + groupIds(dao) + '/' + sendingIds(dao),
             QStringLiteral("501,502,503,504/3,4,5/100,100,12,10,9"));

    // What the application's logout does to the lists.
    DaoUser::supprimerRecords(*dao.getListeContacts());
    DaoUser::supprimerRecords(*dao.getListeEnvois());
    DaoUser::supprimerRecords(*dao.getListeGroupes());
    // Once the sendings are freed, the sending DAO must report no last sending rather than keep
    // the freed record.
    QVERIFY(!window.daoEnvoi->getDernierEnvoi());

    // A second fill after logout must work on the emptied lists. The reset then frees those new
    // records once, under the sanitizers.
    fill();
    session.reset();
}

void AddressBookFaultTest::unusableReplies_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<bool>("refused");

    // Every row but the last is scripted on each path; refused is true only for the row that shuts
    // the link instead.
    QTest::newRow("500 page") << FakeReply::html(500, "<h1>Internal Server Error</h1>") << false;
    QTest::newRow("empty body") << FakeReply::raw(200, QByteArray()) << false;
    QTest::newRow("not JSON") << FakeReply::raw(200, "contact=42", "text/plain") << false;
    // The JSON object is not closed before the NUL byte, so a reader that stops there has no
    // complete object.
    QTest::newRow("cut at a NUL") << FakeReply::raw(
        200,
        QByteArray("{\"isDeleted\":true,\"idContact\":5,") + '\0'
            + "\"idGroupe\":3,\"statut\":200}")
                                  << false;
    QTest::newRow("time-out") << FakeReply::silence() << false;
    QTest::newRow("refused link") << FakeReply() << true;
}

void AddressBookFaultTest::unusableReplies()
{
    QFETCH(FakeReply, reply);
    QFETCH(bool, refused);

    Session session;
    TestWindow &window = session.window;
    DaoUser &dao = window.daoUser;
    window.daoContact->setListeGroupes(dao.getListeGroupes());
    window.daoContact->getListeContacts(window.token);
    window.daoContact->getListeGroupeContacts(window.token);
    window.daoEnvoi->setListeEnvois(dao.getListeEnvois());
    window.daoEnvoi->getListeEnvois(window.token, 0);
    // The baseline after the three list loads; every later call must leave it as it is.
    const QString before = contactIds(dao) + '/' + groupIds(dao) + '/' + sendingIds(dao);
    QCOMPARE(before, QStringLiteral("501,502,503,504/3,4/100,12,10,9"));
    // Cleared so that only the slot calls caused by the failing requests are compared.
    window.calls.clear();

    if (refused) {
        session.service.refuseConnections();
    } else {
        // Lets the "time-out" row, whose reply never comes, end within the test.
        ServiceRequest::setTransferTimeout(300);
        for (const char *path :
             {"/addContact", "/updateContact", "/addListeContacts", "/deleteContact",
              "/GetListeContacts", "/getListeGroupeContacts", "/getListePays", "/addGroup",
              "/renameGroup", "/deleteGroup", "/majEnvois", "/getListeEnvois", "/deleteUnEnvoi"})
            session.service.fake.scriptReply(session.service.path(path), reply);
    }
    // A real groups dialog on the stack, reached through the window's QPointer while the calls
    // below run.
    GestionGroupesDialog dialog(&window);
    window.groupsDialog = &dialog;
    // Closes any modal box raised during the calls; exactly one is expected.
    ModalBoxCloser closer;

    MyContact c = contact(QStringLiteral("Durand"), QString(), {3});
    window.daoContact->addContact(&c);
    window.daoContact->updateContact(&c);
    window.daoContact->addListeContacts({&c});
    window.daoContact->deleteContact(1234, 501);
    window.daoContact->getListeContacts(window.token);
    window.daoContact->getListeGroupeContacts(window.token);
    window.daoContact->getListePays(window.token);
    window.daoGroupe->addGroup(1234, QStringLiteral("Amis"));
    window.daoGroupe->renameGroup(1234, 3, QStringLiteral("Amis"));
    window.daoGroupe->deleteGroup(1234, 3);
    window.daoEnvoi->majEnvois(1234);
    window.daoEnvoi->getListeEnvois(window.token, 0);
    window.daoEnvoi->deleteUnEnvoi(1234, 12);

    QCOMPARE(contactIds(dao) + '/' + groupIds(dao) + '/' + sendingIds(dao), before);
    // The deletes still answer their callers, with a flag and id of 0. For example,
    // "OnContactSupprime 0 0" reports not deleted and id 0, not the 501 that was asked for.
    QCOMPARE(window.calls,
             QStringList({"OnGroupeSelected 0 0", "OnGroupeSelected 0 0", "OnContactSupprime 0 0",
                          "OnGroupeSupprime 0 0", "OnReponseSuppressionEnvoi 0 0"}));
    QCOMPARE(closer.seen().size(), 1);
    // An unusable reply must not replace the signed-in token.
    QCOMPARE(window.daoUser.token, QString::fromUtf8(daotest::kDemoToken));
}

PARVOX_TEST_CLASS(AddressBookWireTest)
PARVOX_TEST_CLASS(AddressBookFaultTest)
#include "tst_addressbookwire.moc"
