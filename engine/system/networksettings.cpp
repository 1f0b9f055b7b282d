/*
 * Turns the configuration's proxy keys into the process-wide NETWORK_PROXY and installs it as Qt's
 * application proxy. SetManagerProxy copies NETWORK_PROXY as it stands at the call, so it gives a
 * manager the current settings only after ApplyProxySettings has run. The file also loads a
 * translation resource and names the system language.
 */
#include "networksettings.h"

#include "engine/common/configxml.h"
#include "engine/common/systemglobal.h"

#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QTranslator>

namespace {

QNetworkProxy::ProxyType proxyType(const QString &name)
{
    // Unknown names, the empty one included, give DefaultProxy.
    if (name == QLatin1String("WEBPROXY"))
        return QNetworkProxy::HttpProxy;
    // Qt has no SOCKS 4: SOCKS 5 serves both.
    if (name == QLatin1String("SOCKS4") || name == QLatin1String("SOCKS5"))
        return QNetworkProxy::Socks5Proxy;
    return QNetworkProxy::DefaultProxy;
}

quint16 proxyPort(const QString &text)
{
    bool ok = false;
    const int port = text.toInt(&ok, 10);
    // For example, "8080" gives 8080, while "0", "70000", "80a" and "" all give 0.
    return ok && port >= 1 && port <= 65535 ? quint16(port) : quint16(0);
}

} // namespace

void ApplyProxySettings()
{
    const ConfigXML *config = GetConfig();
    if (!config)
        return;
    if (config->proxy == 0) {
        // With the proxy off, only the type changes; host, port and credentials from the last
        // setup stay in NETWORK_PROXY.
        NETWORK_PROXY.setType(QNetworkProxy::NoProxy);
    } else {
        NETWORK_PROXY.setType(proxyType(config->proxytype));
        NETWORK_PROXY.setHostName(config->proxyserver);
        NETWORK_PROXY.setPort(proxyPort(config->proxyport));
        // Credentials of an earlier proxy are never offered to this one.
        NETWORK_PROXY.setUser(config->proxyauth != 0 ? config->proxyusername : QString());
        NETWORK_PROXY.setPassword(config->proxyauth != 0 ? config->proxypassword : QString());
    }
    QNetworkProxy::setApplicationProxy(NETWORK_PROXY);
}

void SetManagerProxy(QNetworkAccessManager *manager)
{
    if (manager)
        manager->setProxy(NETWORK_PROXY);
}

void LoadLanguage(QTranslator *translator, const QString &language)
{
    if (!translator)
        return;
    const QString resource
        = language == QLatin1String("English") ? QStringLiteral(":/qm/lang_en") : LANG_FR_RESOURCE;
    (void)translator->load(resource);
}

QString SystemLanguageName()
{
    return QLocale::system().nativeLanguageName();
}
