#pragma once

#include <QString>

class QNetworkAccessManager;
class QTranslator;

// The process-wide network proxy (NETWORK_PROXY) and the engine's language.

/**
 * Fills NETWORK_PROXY from the configuration's proxy keys and makes it the
 * application proxy. A port outside 1..65535 becomes 0; with "proxyauth" 0
 * the user and password are cleared.
 */
void ApplyProxySettings();
/** Gives the manager NETWORK_PROXY; nothing for a null manager. */
void SetManagerProxy(QNetworkAccessManager *manager);
/** ":/qm/lang_en" for exactly "English", else LANG_FR_RESOURCE; the result is not looked at. */
void LoadLanguage(QTranslator *translator, const QString &language);
/** The system locale's language, named in that language. */
QString SystemLanguageName();
