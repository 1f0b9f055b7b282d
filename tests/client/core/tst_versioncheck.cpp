/*
 * Tests the version check of DaoUser. getVersion posts the running version to the fake service's
 * version endpoint, and an offer it accepts reaches the handler set with setGestionnaireMiseAJour
 * or the sigUpgrade signal. init builds a fresh fake Service and a DaoUser on that service's user,
 * client and network manager. cleanup destroys them DAO first and puts the shared transfer
 * time-out back to 0. listen records each handler call into m_offers, and the data-driven tests
 * compare those records with rows giving the expected link and numbers. Link acceptance is also
 * tested directly through the static lienMiseAJourAccepte.
 */
#include "client/core/constsysteme.h"
#include "client/core/daouser.h"

#include "daotestkit.h"
#include "testrunner.h"

#include <QTest>

using namespace daotest;

namespace {

// Built on the API origin, so the rows that expect an offer use a link on the host the request
// itself goes to.
const QString kInstallerLink = URL_SERVEUR_API + fakeInstallerPath();

// One recorded handler call: the link and the two version numbers it was passed.
struct Offer
{
    QString lien;
    int vmaj = 0;
    int vmin = 0;
};

} // namespace

class VersionCheckTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void requestOnTheWire();
    void replies_data();
    void replies();
    void linkAcceptance_data();
    void linkAcceptance();
    void serviceDecides_data();
    void serviceDecides();
    void oneHandlerCallPerOffer();
    void moduleMayConnectDirectly();

private:
    void listen();

    // Owns the user, client and network manager that m_dao points into, so it must outlive m_dao;
    // cleanup resets them in that order.
    std::unique_ptr<Service> m_service;
    std::unique_ptr<DaoUser> m_dao;
    QList<Offer> m_offers;
};

void VersionCheckTest::init()
{
    m_service = std::make_unique<Service>();
    // Fails the test in init, before any request is sent to a service that did not start.
    QVERIFY(m_service->started);
    m_dao
        = std::make_unique<DaoUser>(&m_service->user, &m_service->client, m_service->network.get());
    // Each data row starts with no recorded offers, so the size checks count only this row's
    // calls.
    m_offers.clear();
}

void VersionCheckTest::cleanup()
{
    // The DAO is reset first because it was given raw pointers to members of the service.
    m_dao.reset();
    m_service.reset();
    // The transfer time-out is static; replies shortens it, so it is set back here and does not
    // carry into the next test.
    ServiceRequest::setTransferTimeout(0);
}

void VersionCheckTest::listen()
{
    // The handler only appends, so m_offers.size() is the number of times it ran.
    m_dao->setGestionnaireMiseAJour([this](const QString &lien, int vmaj, int vmin) {
        m_offers.append({lien, vmaj, vmin});
    });
}

void VersionCheckTest::requestOnTheWire()
{
    // A session token is set only to show that the request below stays anonymous even when the DAO
    // holds one.
    m_dao->token = QString::fromLatin1(kDemoToken);
    // The arguments 2, 2, NOM_SYSTEME and 64 come out in the body as vmaj=2, vmin=2, os=Windows
    // and platform=64, so NOM_SYSTEME is "Windows" here.
    m_dao->getVersion(2, 2, NOM_SYSTEME, 64);

    const FakeRequest request = m_service->last("/getVersionParvoxDesktop");
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.body, QByteArray("vmaj=2&vmin=2&os=Windows&platform=64"));
    QCOMPARE(request.header("Accept"), QByteArray("application/json, text/javascript "));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(request.header("X-Requested-With"), QByteArray("XMLHttpRequest"));
    // Anonymous, whatever session the DAO holds.
    QVERIFY(!request.hasHeader("Authorization"));
    // The parameters travel only in the form-encoded body and never in the query string.
    QVERIFY(request.rawQuery.isEmpty());
}

void VersionCheckTest::replies_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<QString>("lien"); // empty: no offer
    QTest::addColumn<int>("vmaj");
    QTest::addColumn<int>("vmin");

    // The link comes from "repversion", and vmaj and vmin are passed through unchanged as 2 and
    // 10.
    QTest::newRow("newer version")
        << FakeReply::json({{"repversion", kInstallerLink}, {"vmaj", 2}, {"vmin", 10}})
        << kInstallerLink << 2 << 10;
    // Missing numbers still give an offer, with both numbers as 0.
    QTest::newRow("numbers missing")
        << FakeReply::json({{"repversion", kInstallerLink}}) << kInstallerLink << 0 << 0;
    // A 500 status with a JSON body is still read as an offer, so the status alone does not
    // discard the reply.
    QTest::newRow("error status, JSON body")
        << FakeReply::json({{"repversion", kInstallerLink}, {"vmaj", 3}, {"vmin", 0}}, 500)
        << kInstallerLink << 3 << 0;
    // An empty, absent or non-string "repversion" gives no offer, even when version numbers are
    // present.
    QTest::newRow("empty link") << FakeReply::json({{"repversion", ""}, {"vmaj", 2}, {"vmin", 3}})
                                << QString() << 0 << 0;
    QTest::newRow("no link") << FakeReply::json({{"vmaj", 2}, {"vmin", 3}}) << QString() << 0 << 0;
    QTest::newRow("link not a text")
        << FakeReply::json({{"repversion", 5}, {"vmaj", 2}, {"vmin", 3}}) << QString() << 0 << 0;
    // The link text inside an HTML body is not picked up, because only parsed JSON is read.
    QTest::newRow("not JSON") << FakeReply::html(200,
                                                 "<html>" + kInstallerLink.toUtf8() + "</html>")
                              << QString() << 0 << 0;
    QTest::newRow("empty body") << FakeReply::raw(200, "") << QString() << 0 << 0;
    // In this setup plain http, even to loopback, and file or relative links all give no offer.
    QTest::newRow("http link") << FakeReply::json(
        {{"repversion", "http://downloads.parvox.example/setup.exe"}})
                               << QString() << 0 << 0;
    QTest::newRow("http to loopback")
        << FakeReply::json({{"repversion", "http://127.0.0.1:9/setup.exe"}}) << QString() << 0 << 0;
    QTest::newRow("file link") << FakeReply::json({{"repversion", "file:///etc/passwd"}})
                               << QString() << 0 << 0;
    QTest::newRow("relative link")
        << FakeReply::json({{"repversion", "setup.exe"}}) << QString() << 0 << 0;
    // A dropped connection gives no offer, and the 500 ms time-out set in replies bounds the wait.
    QTest::newRow("dropped") << FakeReply::dropped() << QString() << 0 << 0;
}

void VersionCheckTest::replies()
{
    QFETCH(FakeReply, reply);
    QFETCH(QString, lien);
    QFETCH(int, vmaj);
    QFETCH(int, vmin);

    // Applies to every row, and cleanup resets it.
    ServiceRequest::setTransferTimeout(500);
    // The scripted reply lasts only for this test, because init builds a new service.
    m_service->fake.setReply(m_service->path("/getVersionParvoxDesktop"), reply);
    listen();
    // The offers are checked with no wait, so these checks rely on getVersion finishing the
    // exchange before it returns.
    m_dao->getVersion(2, 2, NOM_SYSTEME, 64);

    // An empty expected link means the handler must not run at all; otherwise it must run exactly
    // once with the row's values.
    if (lien.isEmpty()) {
        QCOMPARE(m_offers.size(), 0);
        return;
    }
    QCOMPARE(m_offers.size(), 1);
    QCOMPARE(m_offers.first().lien, lien);
    QCOMPARE(m_offers.first().vmaj, vmaj);
    QCOMPARE(m_offers.first().vmin, vmin);
}

void VersionCheckTest::linkAcceptance_data()
{
    QTest::addColumn<QString>("lien");
    QTest::addColumn<QString>("origine");
    QTest::addColumn<bool>("accepte");

    // The origin decides the http case: distant is a remote https origin, local is a loopback http
    // origin.
    const QString distant = QStringLiteral("https://api.parvox.example");
    const QString local = QStringLiteral("http://127.0.0.1:8080");
    // Rule shown by the rows: https with a host is accepted from any origin and the scheme's case
    // is ignored. http is accepted only when both the link and the origin are loopback. Any other
    // scheme, a missing host, a relative link and an empty link are refused.
    QTest::newRow("https") << "https://cdn.parvox.example/setup.exe" << distant << true;
    QTest::newRow("https, loopback origin") << "https://cdn.parvox.example/a" << local << true;
    QTest::newRow("HTTPS upper case") << "HTTPS://cdn.parvox.example/a" << distant << true;
    QTest::newRow("http") << "http://cdn.parvox.example/setup.exe" << distant << false;
    QTest::newRow("http loopback, remote origin") << "http://127.0.0.1/a" << distant << false;
    // The link uses port 9 and the origin port 8080, so ports need not match.
    QTest::newRow("http loopback, loopback origin") << "http://127.0.0.1:9/a" << local << true;
    QTest::newRow("http 127.0.0.2, loopback origin") << "http://127.0.0.2/a" << local << true;
    QTest::newRow("http localhost, loopback origin") << "http://localhost/a" << local << true;
    // A ::1 link with a localhost origin is accepted, so loopback is recognised by address or by
    // name on either side.
    QTest::newRow("http ::1, localhost origin") << "http://[::1]/a"
                                                << "http://localhost:1" << true;
    QTest::newRow("http remote, loopback origin")
        << "http://cdn.parvox.example/a" << local << false;
    QTest::newRow("ftp") << "ftp://cdn.parvox.example/setup.exe" << distant << false;
    QTest::newRow("file") << "file:///tmp/setup.exe" << local << false;
    QTest::newRow("no host") << "https:///setup.exe" << distant << false;
    QTest::newRow("relative") << "/telechargements/setup.exe" << distant << false;
    QTest::newRow("empty") << "" << local << false;
}

void VersionCheckTest::linkAcceptance()
{
    QFETCH(QString, lien);
    QFETCH(QString, origine);
    QFETCH(bool, accepte);
    // The link is parsed in TolerantMode, as a reply's text would be, and the origin is parsed by
    // default.
    QCOMPARE(DaoUser::lienMiseAJourAccepte(QUrl(lien, QUrl::TolerantMode), QUrl(origine)), accepte);
}

void VersionCheckTest::serviceDecides_data()
{
    QTest::addColumn<int>("vmaj");
    QTest::addColumn<int>("vmin");
    QTest::addColumn<bool>("offre");

    // Against the service's 2.3, a client that is strictly older gets an offer: 2.2 and 1.9 (major
    // 1 < 2) do, 2.3 and 3.0 do not.
    QTest::newRow("older minor") << 2 << 2 << true;
    QTest::newRow("older major") << 1 << 9 << true;
    QTest::newRow("same") << 2 << 3 << false;
    QTest::newRow("newer") << 3 << 0 << false;
}

void VersionCheckTest::serviceDecides()
{
    QFETCH(int, vmaj);
    QFETCH(int, vmin);
    QFETCH(bool, offre);

    // Seeds the fake's own version state instead of scripting a reply, so the fake itself compares
    // the versions.
    m_service->fake.state()["version"]
        = QJsonObject{{"vmaj", 2}, {"vmin", 3}, {"lien", kInstallerLink}};
    listen();
    m_dao->getVersion(vmaj, vmin, NOM_SYSTEME, 64);
    // The offered numbers are the service's 2.3, not the client's numbers that were sent.
    QCOMPARE(m_offers.size(), offre ? 1 : 0);
    if (offre) {
        QCOMPARE(m_offers.first().lien, kInstallerLink);
        QCOMPARE(m_offers.first().vmaj, 2);
        QCOMPARE(m_offers.first().vmin, 3);
    }
}

// Two identical checks give two handler calls: a repeated offer is not suppressed.
void VersionCheckTest::oneHandlerCallPerOffer()
{
    m_service->fake.setReply(
        m_service->path("/getVersionParvoxDesktop"),
        FakeReply::json({{"repversion", kInstallerLink}, {"vmaj", 2}, {"vmin", 3}}));
    listen();
    m_dao->getVersion(2, 2, NOM_SYSTEME, 64);
    m_dao->getVersion(2, 2, NOM_SYSTEME, 64);
    QCOMPARE(m_offers.size(), 2);

    // Without a handler an offer runs nothing.
    m_dao->setGestionnaireMiseAJour({});
    m_dao->getVersion(2, 2, NOM_SYSTEME, 64);
    // The count stays at 2, so the cleared handler is gone and the earlier lambda is not called
    // any more.
    QCOMPARE(m_offers.size(), 2);
}

// No listen here: sigUpgrade is emitted with the link and numbers even without a handler.
// DirectConnection runs the slot inside getVersion, before the comparison.
void VersionCheckTest::moduleMayConnectDirectly()
{
    m_service->fake.setReply(
        m_service->path("/getVersionParvoxDesktop"),
        FakeReply::json({{"repversion", kInstallerLink}, {"vmaj", 4}, {"vmin", 1}}));
    QStringList seen;
    connect(
        m_dao.get(), &DaoUser::sigUpgrade, this,
        [&seen](QString &lien, int vmaj, int vmin) {
            seen << QStringLiteral("%1 %2.%3").arg(lien).arg(vmaj).arg(vmin);
        },
        Qt::DirectConnection);
    m_dao->getVersion(2, 2, NOM_SYSTEME, 64);
    // " 4.1" is formatted from vmaj 4 and vmin 1 of the scripted reply.
    QCOMPARE(seen, QStringList{kInstallerLink + QStringLiteral(" 4.1")});
}

PARVOX_TEST_CLASS(VersionCheckTest)
#include "tst_versioncheck.moc"
