/*
 * Tests DaoFichier's desktop send against a local fake service, reached through a loopback network
 * manager. The tests cover the form fields and headers it posts, how each reply shape maps to a
 * result and an error text, how a send consumes the list of new file ids, upload progress, the
 * receiver slot it looks up by name, and concurrent install, take and stop of a back end. The fake
 * is started once per class. Before each test it is reloaded from the fixture and its recorded
 * requests and scripted replies are cleared. Each test builds its own DaoFichier on the shared
 * network manager.
 */
#include "client/transfer/daofichier.h"

#include "client/core/constapi.h"
#include "client/core/mydossier.h"
#include "client/core/myfichier.h"
#include "client/core/servicerequest.h"
#include "engine/cloud/connection.h"

#include "fakeendpoints.h"
#include "fakeservice.h"
#include "loopbacknetworkmanager.h"
#include "testrunner.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QThread>

#include <atomic>

namespace {

const QString kFixture = QStringLiteral(PARVOX_TEST_FIXTURES "/demo.json");
const QString kToken = QStringLiteral("demo-session-token-1234");
// The path under which the fake records and scripts requests for the send route; onlyRequest,
// requestsTo counts and scriptReply all use it.
const QString kPath = fakeApiPath("/envoiDesktop");

/** The send page's texts, each field its own value unless a test sets them. */
struct Sending
{
    QStringList recipients{"a", "b"};
    QMap<QString, bool> options;
    QString lifetime = "7", duree = "30", password = "pw", encryptPassword = "ek";
    QString typeOptionPassword = "1", typePasswordCryptage = "2", objet = "Objet",
            message = "Message";

    // Passes the fields in envoiDesktop's parameter order and returns its result, which the tests
    // treat as whether the sending was created.
    bool sendWith(DaoFichier &dao) const
    {
        return dao.envoiDesktop(recipients, options, lifetime, duree, password, encryptPassword,
                                typeOptionPassword, typePasswordCryptage, objet, message);
    }
};

// The MyFichier objects live in a local vector that is destroyed on return, so after this call
// only what setListeIdNewFile copied out remains; getListeIdNewFile later returns those ids as
// ints.
void setIds(DaoFichier &dao, const QList<int> &ids)
{
    // Sized up front so the vector never reallocates, which keeps each address taken in the loop
    // valid until setListeIdNewFile runs.
    std::vector<MyFichier> files(ids.size());
    QVector<MyFichier *> pointers;
    for (int i = 0; i < ids.size(); ++i) {
        files[i].setId(ids[i]);
        pointers << &files[i];
    }
    dao.setListeIdNewFile(pointers);
}

// A receiver with a public slot named OnNouveauDossier taking MyDossier*, passed as DaoFichier's
// first constructor argument in receiverSlotByName; it records each pointer delivered.
class FolderWindow : public QObject
{
    Q_OBJECT

public:
    QList<MyDossier *> received;

public slots:
    void OnNouveauDossier(MyDossier *dossier) { received << dossier; }
};

} // namespace

class DaoFichierTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void wireForm();
    void valuesArriveExactly_data();
    void valuesArriveExactly();
    void replies_data();
    void replies();
    void noNewFilesNoRequest();
    void progressOfALargeForm();
    void receiverSlotByName();
    void stopsRaceInstallAndDelete();

private:
    // Returns the single request recorded at kPath, or a default FakeRequest when there are zero
    // or several, so a test that expects exactly one post fails its field checks rather than
    // reading the wrong request.
    FakeRequest onlyRequest();

    FakeService m_fake;
    std::unique_ptr<LoopbackNetworkManager> m_network;
};

void DaoFichierTest::initTestCase()
{
    QVERIFY(m_fake.start());
    m_fake.installServiceEndpoints();
    // Runs once per class; the DAO's requests to URL_SERVEUR_API go through this manager to the
    // fake's origin.
    m_network = std::make_unique<LoopbackNetworkManager>(URL_SERVEUR_API, m_fake.origin());
}

void DaoFichierTest::init()
{
    // Reloading the fixture before every test makes server state such as the envois array start
    // from the same content each time.
    QVERIFY(m_fake.loadFixture(kFixture));
    m_fake.clearRequests();
    m_fake.clearScripts();
}

void DaoFichierTest::cleanup()
{
    // Puts back the timeout of 0 after tests that shorten it to 300 to wait out a silent server,
    // so the short value does not carry into the next test.
    ServiceRequest::setTransferTimeout(0);
}

FakeRequest DaoFichierTest::onlyRequest()
{
    const QList<FakeRequest> requests = m_fake.requestsTo(kPath);
    return requests.size() == 1 ? requests.first() : FakeRequest();
}

void DaoFichierTest::wireForm()
{
    DaoFichier dao(nullptr, m_network.get());
    dao.setToken(kToken);
    // Id 0 sits between 12 and 15 but is absent from the posted listeIdNewFile and from the stored
    // file rows, so a zero id is skipped while the rest keep their order.
    setIds(dao, {12, 0, 15});
    Sending sending;
    // All six options are set to true and then optionCopie is switched off. The expected list
    // shows the options posted after the fixed fields in QMap key order, with true as "1" and
    // false as "0".
    for (const char *name : {"optionPassword", "optionAccuse", "optionNoForward", "optionCopie",
                             "optionCryptage", "optionAutoDelete"})
        sending.options.insert(name, true);
    sending.options["optionCopie"] = false;
    // Counted before the send so that the later check proves exactly one sending was stored.
    const int sendingsBefore = m_fake.state().value("envois").toArray().size();

    QVERIFY(sending.sendWith(dao));

    const FakeRequest request = onlyRequest();
    QStringList names;
    for (const auto &field : request.form)
        names << field.first + '=' + field.second;
    // The fixed fields come in a set order. The DAO adds idPlatform=1 itself, and both lists are
    // joined with a trailing ';' after each entry, e.g. recipients a and b become "a;b;".
    QCOMPARE(
        names,
        QStringList({"objet=Objet", "message=Message", "idPlatform=1", "sendingLifetime=7",
                     "duree=30", "password=pw", "typeOptionPassword=1", "encryptPassword=ek",
                     "typePasswordCryptage=2", "listeIdNewFile=12;15;", "listeDestinataires=a;b;",
                     "optionAccuse=1", "optionAutoDelete=1", "optionCopie=0", "optionCryptage=1",
                     "optionNoForward=1", "optionPassword=1"}));
    // Only the four headers the DAO sets are kept, in the order they were sent, so headers added
    // by the network stack do not affect the comparison.
    const QList<QByteArray> ours{"content-type", "accept", "x-requested-with", "authorization"};
    QList<QByteArray> sentOrder;
    for (const QByteArray &name : request.headerNames()) {
        if (ours.contains(name))
            sentOrder << name;
    }
    QCOMPARE(sentOrder, ours);
    // Compared byte for byte, including the trailing space.
    QCOMPARE(request.header("Accept"), QByteArray("application/json, text/javascript "));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QVERIFY(request.header("Authorization") == kToken.toUtf8());

    const QJsonArray envois = m_fake.state().value("envois").toArray();
    QCOMPARE(envois.size(), sendingsBefore + 1);
    // The newest stored sending is the one just created; its id selects its rows in envoiFichiers,
    // which must hold exactly 12 and 15.
    const int idEnvoi = envois.last().toObject().value("id").toInt();
    QCOMPARE(envois.last().toObject().value("mailContact").toString(), QStringLiteral("a;b;"));
    QList<int> files;
    for (const QJsonValue &row : m_fake.state().value("envoiFichiers").toArray()) {
        if (row.toObject().value("idEnvoi").toInt() == idEnvoi)
            files << row.toObject().value("idFichier").toInt();
    }
    QCOMPARE(files, QList<int>({12, 15}));
    // A successful send empties the id list, so sending again would post nothing;
    // noNewFilesNoRequest relies on this.
    QVERIFY(dao.getListeIdNewFile()->isEmpty());
}

// Each row pairs a raw value with its percent-encoded form. '+', '%', '&' and '=' are escaped so
// they are not read as form syntax, spaces become %20 rather than '+', and é is sent as its two
// UTF-8 bytes.
void DaoFichierTest::valuesArriveExactly_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("encoded");

    QTest::newRow("two plus signs") << "a++b" << QByteArray("a%2B%2Bb");
    QTest::newRow("percent") << "100%" << QByteArray("100%25");
    QTest::newRow("separators") << "x&y=z" << QByteArray("x%26y%3Dz");
    QTest::newRow("accent") << "é" << QByteArray("%C3%A9");
    QTest::newRow("blanks") << " a  b " << QByteArray("%20a%20%20b%20");
}

void DaoFichierTest::valuesArriveExactly()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, encoded);

    DaoFichier dao(nullptr, m_network.get());
    dao.setToken(kToken);
    setIds(dao, {12});
    Sending sending;
    // One value goes into all four free-text fields and the single recipient, so every escaping
    // path is exercised by each row.
    sending.objet = sending.message = sending.password = sending.encryptPassword = value;
    sending.recipients = QStringList{value};
    QVERIFY(sending.sendWith(dao));

    const FakeRequest request = onlyRequest();
    for (const char *field : {"objet", "message", "password", "encryptPassword"})
        QVERIFY2(request.formValue(field) == value, field);
    QCOMPARE(request.formValue("listeDestinataires"), value + ';');
    // Checks the raw bytes as well; for the "a++b" row the body must start with
    // objet=a%2B%2Bb&message=a%2B%2Bb&.
    QVERIFY(request.body.startsWith("objet=" + encoded + "&message=" + encoded + "&"));
}

// An errorCode of 3 fails with the reply's message when that message is text, and with the generic
// text otherwise. An errorCode of 1.5, the text "3", a missing code and an empty object all count
// as created. A 500 status fails even with errorCode 0 but uses a JSON message when it has one.
// HTML replies give the generic text.
void DaoFichierTest::replies_data()
{
    QTest::addColumn<QString>("peer"); // "service", "script", "refused", "silent", "bad token"
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<bool>("created");
    QTest::addColumn<QString>("errorText");

    const QString generic = QStringLiteral("Erreur lors de la création de l'envoi");
    const QString network = QStringLiteral("Problème de connection internet");
    // Used for rows where the fake answers by itself or no request arrives; the reply value is
    // then never scripted.
    const FakeReply none = FakeReply::json({});
    // Sends the body bytes as given; the NUL row keeps all 22 bytes: 15 of JSON, the NUL, then six
    // of markup.
    auto json = [](int status, const QByteArray &body) {
        return FakeReply::raw(status, body);
    };

    QTest::newRow("errorCode 0") << "service" << none << true << QString();
    QTest::newRow("errorCode 3, message")
        << "script" << json(200, R"({"errorCode":3,"message":"Quota dépassé"})") << false
        << QStringLiteral("Quota dépassé");
    QTest::newRow("errorCode 3, no message")
        << "script" << json(200, R"({"errorCode":3,"message":7})") << false << generic;
    QTest::newRow("errorCode 1.5")
        << "script" << json(200, R"({"errorCode":1.5})") << true << QString();
    QTest::newRow("errorCode text")
        << "script" << json(200, R"({"errorCode":"3"})") << true << QString();
    QTest::newRow("errorCode missing") << "script" << json(200, R"({"ok":1})") << true << QString();
    QTest::newRow("empty object") << "script" << json(200, "{}") << true << QString();
    QTest::newRow("nul after json")
        << "script" << json(200, QByteArray("{\"errorCode\":0}\0<html>", 22)) << true << QString();
    QTest::newRow("html 200") << "script" << FakeReply::html(200, "<html>ok</html>") << false
                              << generic;
    QTest::newRow("500 json errorCode 0")
        << "script" << json(500, R"({"errorCode":0})") << false << generic;
    QTest::newRow("500 json message")
        << "script" << json(500, R"({"message":"Panne"})") << false << QStringLiteral("Panne");
    QTest::newRow("500 html") << "script" << FakeReply::html(500, "<html>Fatal</html>") << false
                              << generic;
    QTest::newRow("unknown token")
        << "bad token" << none << false << QStringLiteral("Session invalide");
    QTest::newRow("refused") << "refused" << none << false << network;
    QTest::newRow("silent server") << "silent" << FakeReply::silence() << false << network;
}

void DaoFichierTest::replies()
{
    QFETCH(QString, peer);
    QFETCH(FakeReply, reply);
    QFETCH(bool, created);
    QFETCH(QString, errorText);

    std::unique_ptr<LoopbackNetworkManager> refusing;
    QNetworkAccessManager *network = m_network.get();
    if (peer == "refused") {
        // Listens only to get a free local port. The server is destroyed at the closing brace, so
        // by the time the DAO connects nothing listens on that port and the connection is refused.
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        refusing = std::make_unique<LoopbackNetworkManager>(
            URL_SERVEUR_API, QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
        network = refusing.get();
    }
    // A silent reply never answers. The 300 timeout makes the DAO give up, and it then reports the
    // network error text.
    if (peer == "script" || peer == "silent")
        m_fake.scriptReply(kPath, reply);
    if (peer == "silent")
        ServiceRequest::setTransferTimeout(300);

    DaoFichier dao(nullptr, network);
    // The fake does not know "nobody" and answers with its own session error, which the DAO
    // reports as "Session invalide".
    dao.setToken(peer == "bad token" ? QStringLiteral("nobody") : kToken);
    setIds(dao, {12, 15});
    QCOMPARE(Sending().sendWith(dao), created);
    QCOMPARE(dao.getMessageErreur(), errorText);
    // The id list is emptied whether the send succeeds or fails.
    QVERIFY(dao.getListeIdNewFile()->isEmpty());
    // A refused connection never reaches the fake, so nothing is recorded for that row.
    QCOMPARE(m_fake.requestsTo(kPath).size(), peer == "refused" ? 0 : 1);
}

void DaoFichierTest::noNewFilesNoRequest()
{
    DaoFichier dao(nullptr, m_network.get());
    dao.setToken(kToken);
    // With no ids set the DAO fails at once with its own message and posts nothing; the count
    // check below covers this.
    QVERIFY(!Sending().sendWith(dao));
    QCOMPARE(dao.getMessageErreur(), QStringLiteral("Aucun fichier n'a pu être envoyé"));

    setIds(dao, {7});
    setIds(dao, {101, 102, 103}); // replaces, does not add
    // The second setIds replaces the first list: 7 is gone and 101, 102, 103 keep their order.
    QCOMPARE(*dao.getListeIdNewFile(), QList<int>({101, 102, 103}));
    QVERIFY(Sending().sendWith(dao));
    // The first send used up the list, so this one fails without a request; the total stays at
    // one.
    QVERIFY(!Sending().sendWith(dao));
    QCOMPARE(m_fake.requestsTo(kPath).size(), 1);

    setIds(dao, {5});
    dao.viderListeIdNewFile();
    // viderListeIdNewFile clears the ids just set, so again no request is made.
    QVERIFY(!Sending().sendWith(dao));
    QCOMPARE(m_fake.requestsTo(kPath).size(), 1);
}

void DaoFichierTest::progressOfALargeForm()
{
    DaoFichier dao(nullptr, m_network.get());
    dao.setToken(kToken);
    setIds(dao, {12});
    QSignalSpy progress(&dao, &DaoFichier::sigChangeProgess);
    Sending sending;
    // 2 << 20 is 2,097,152 characters, which is large enough for the upload to report progress
    // more than once.
    sending.message = QString(2 << 20, 'm');
    QVERIFY(sending.sendWith(dao));
    QVERIFY(!progress.isEmpty());
    qlonglong largest = 0;
    for (const QList<QVariant> &report : progress)
        largest = qMax(largest, report.at(0).toLongLong());
    // The first signal argument is the byte count reported; its maximum must equal the whole
    // encoded body, which is larger than the message because the other fields are included.
    QCOMPARE(largest, qlonglong(onlyRequest().body.size()));
}

void DaoFichierTest::receiverSlotByName()
{
    QObject plain;
    // The test fails unless this exact warning is printed while the DAO is built or its signal
    // emitted for a receiver without the slot.
    QTest::ignoreMessage(QtWarningMsg, "the receiver has no slot OnNouveauDossier(MyDossier*)");
    DaoFichier withoutSlot(&plain, m_network.get());
    MyDossier dossier;
    emit withoutSlot.sigNouveauDossier(&dossier);

    FolderWindow window;
    DaoFichier withSlot(&window, m_network.get());
    emit withSlot.sigNouveauDossier(&dossier);
    // With the slot present, the emitted pointer reaches the window exactly once.
    QCOMPARE(window.received, QList<MyDossier *>({&dossier}));
}

void DaoFichierTest::stopsRaceInstallAndDelete()
{
    DaoFichier dao(nullptr, m_network.get());
    std::atomic<bool> done{false};
    std::atomic<int> mishaps{0};
    // A worker installs a new Connection and takes it back 100 times while the main thread calls
    // stopBackEnd in a loop. Any install returning true, or any take returning null, counts as a
    // mishap.
    std::unique_ptr<QThread> upload(QThread::create([&] {
        for (int i = 0; i < 100; ++i) {
            if (dao.installBackEnd(std::make_unique<Connection>()))
                ++mishaps;
            std::unique_ptr<Connection> backEnd = dao.takeBackEnd();
            if (!backEnd)
                ++mishaps;
        }
        done = true;
    }));
    upload->start();
    int stops = 0;
    // Keeps stopping until the worker finishes, so stop calls overlap the installs and takes.
    while (!done) {
        dao.stopBackEnd();
        ++stops;
    }
    // Bounds the wait at 30 seconds so a deadlock fails the test instead of hanging it.
    QVERIFY(upload->wait(30000));
    QCOMPARE(mishaps.load(), 0);
    // At least one stop must have run while the worker was active, otherwise the race was never
    // exercised.
    QVERIFY(stops > 0);
    QVERIFY(!dao.hasBackEnd());

    // One held at destruction is freed with the DAO (AddressSanitizer checks).
    QVERIFY(!dao.installBackEnd(std::make_unique<Connection>()));
    // stopBackEnd does not release the back end: it is still held afterwards, so only the DAO's
    // destruction frees it.
    dao.stopBackEnd();
    QVERIFY(dao.hasBackEnd());
}

PARVOX_TEST_CLASS(DaoFichierTest)
#include "tst_daofichier.moc"
