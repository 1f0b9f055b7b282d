/*
 * Tests how ApplyProxySettings turns the configuration's proxy fields into NETWORK_PROXY and the
 * Qt application proxy, and how SetManagerProxy hands that proxy to a network manager. It also
 * checks that LoadLanguage adds nothing when no translation resource is present. Each test changes
 * the shared configuration under a ConfigGuard, and cleanup resets both proxies so that no row
 * inherits an earlier one.
 */
#include "engine/common/configxml.h"
#include "engine/common/systemglobal.h"
#include "engine/system/networksettings.h"

#include "configguard.h"
#include "testrunner.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QTest>
#include <QTranslator>

// The configuration's proxy keys as the application proxy, and the language.
class NetworkSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void proxyType_data();
    void proxyType();
    void credentialsFollowTheSwitch();
    void port_data();
    void port();
    void managerAndLanguage();
};

void NetworkSettingsTest::cleanup()
{
    // Both the global copy and Qt's application proxy must be reset, because ApplyProxySettings
    // sets both.
    NETWORK_PROXY = QNetworkProxy();
    QNetworkProxy::setApplicationProxy(QNetworkProxy());
}

void NetworkSettingsTest::proxyType_data()
{
    QTest::addColumn<int>("proxy");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("expected");

    QTest::newRow("WEBPROXY") << 1 << "WEBPROXY" << int(QNetworkProxy::HttpProxy);
    // Qt has no SOCKS4 type, so SOCKS4 is expected to map to the SOCKS5 proxy type.
    QTest::newRow("SOCKS4") << 1 << "SOCKS4" << int(QNetworkProxy::Socks5Proxy);
    QTest::newRow("SOCKS5") << 1 << "SOCKS5" << int(QNetworkProxy::Socks5Proxy);
    // Type names are matched case-sensitively: lower-case "socks5" falls through to the default
    // type.
    QTest::newRow("socks5 lower case") << 1 << "socks5" << int(QNetworkProxy::DefaultProxy);
    QTest::newRow("off") << 0 << "WEBPROXY" << int(QNetworkProxy::NoProxy);
}

void NetworkSettingsTest::proxyType()
{
    QFETCH(int, proxy);
    QFETCH(QString, type);
    QFETCH(int, expected);

    ConfigGuard guard;
    ConfigXML *config = GetConfig();
    // An earlier proxy: a switched-off one keeps its host and port.
    config->proxy = 1;
    config->proxytype = "WEBPROXY";
    config->proxyserver = "127.0.0.1";
    config->proxyport = "3128";
    ApplyProxySettings();

    // Only the switch and the type change here; the server and port stay as the first apply set
    // them.
    config->proxy = proxy;
    config->proxytype = type;
    ApplyProxySettings();
    QCOMPARE(int(NETWORK_PROXY.type()), expected);
    QCOMPARE(NETWORK_PROXY.hostName(), QString("127.0.0.1"));
    QCOMPARE(NETWORK_PROXY.port(), quint16(3128));
    // Qt's application proxy reads the default type as no proxy.
    const int applied
        = expected == int(QNetworkProxy::DefaultProxy) ? int(QNetworkProxy::NoProxy) : expected;
    QCOMPARE(int(QNetworkProxy::applicationProxy().type()), applied);
}

void NetworkSettingsTest::credentialsFollowTheSwitch()
{
    ConfigGuard guard;
    ConfigXML *config = GetConfig();
    config->proxy = 1;
    config->proxytype = "SOCKS5";
    config->proxyserver = "127.0.0.1";
    config->proxyport = "1080";
    config->proxyauth = 1;
    config->proxyusername = "bob";
    config->proxypassword = "secret";
    ApplyProxySettings();
    QCOMPARE(NETWORK_PROXY.user(), QString("bob"));
    QCOMPARE(NETWORK_PROXY.password(), QString("secret"));

    // The next proxy is never handed the earlier one's credentials.
    config->proxyauth = 0;
    // The host changes as well, so this is a different proxy, and it must end with an empty user
    // and password.
    config->proxyserver = "127.0.0.2";
    ApplyProxySettings();
    QCOMPARE(NETWORK_PROXY.user(), QString());
    QCOMPARE(NETWORK_PROXY.password(), QString());
    // The application proxy must be cleared too, not just the global copy.
    QCOMPARE(QNetworkProxy::applicationProxy().password(), QString());
}

void NetworkSettingsTest::port_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("port");

    QTest::newRow("8080") << "8080" << 8080;
    // 65535 is the highest port that still fits.
    QTest::newRow("65535") << "65535" << 65535;
    QTest::newRow("abc") << "abc" << 0;
    // Zero, out-of-range values such as 70000, negative numbers and non-numeric text all give port
    // 0.
    QTest::newRow("0") << "0" << 0;
    QTest::newRow("70000") << "70000" << 0;
    QTest::newRow("negative") << "-1" << 0;
}

void NetworkSettingsTest::port()
{
    QFETCH(QString, text);
    QFETCH(int, port);

    ConfigGuard guard;
    ConfigXML *config = GetConfig();
    config->proxy = 1;
    config->proxytype = "WEBPROXY";
    config->proxyport = text;
    ApplyProxySettings();
    QCOMPARE(int(NETWORK_PROXY.port()), port);
}

void NetworkSettingsTest::managerAndLanguage()
{
    ConfigGuard guard;
    ConfigXML *config = GetConfig();
    config->proxy = 1;
    config->proxytype = "WEBPROXY";
    config->proxyserver = "127.0.0.1";
    config->proxyport = "8080";
    ApplyProxySettings();
    QNetworkAccessManager manager;
    SetManagerProxy(&manager);
    QCOMPARE(manager.proxy().hostName(), QString("127.0.0.1"));
    // A null manager is expected to be ignored.
    SetManagerProxy(nullptr);

    // Neither resource is built in: the translator stays empty.
    QTranslator translator;
    LoadLanguage(&translator, "English");
    LoadLanguage(&translator, "German");
    QVERIFY(translator.isEmpty());
}

PARVOX_TEST_CLASS(NetworkSettingsTest)
#include "tst_networksettings.moc"
