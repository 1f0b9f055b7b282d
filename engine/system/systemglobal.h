#pragma once

#include <QObject>
#include <QString>

class QNetworkReply;

/**
 * The engine's version and server checks with the backup service, and the
 * translation context "SystemGlobal" of the engine's own start-up texts.
 * Nothing constructs one: its three slots are static.
 */
class SystemGlobal : public QObject
{
    Q_OBJECT

public:
    SystemGlobal();

public slots:
    /** SendVersionCheck with the configuration's login. */
    static void GetSoftVersion();
    /**
     * Reads the version reply into VERSION_REPLY_OK, _TEXT, _URL and _MESSAGE
     * (line 1 "OK", line 2, line 3, the rest with its line feeds). A network
     * error counts as current, with the message "error of connection", the
     * text and address kept.
     */
    static void ReadSoftVersion(QNetworkReply *reply);
    /**
     * Reads the server reply: a non-empty "serveur" that is a host name
     * becomes the configured server and connection host (completed with
     * SERVER_DOMAIN_SUFFIX when it holds no "."), with its "beneficiaire".
     * Anything else changes nothing.
     */
    static void ReadSoftServer(QNetworkReply *reply);
};

/** Posts the version check (login, version, os, key, bits, oem, source) and waits for its reply. */
void SendVersionCheck(const QString &login);
/** Opens VERSION_REPLY_URL in the browser when it is an http or https address with a host. */
void OpenUpdatePage();
/** Posts the server check (login, key, source) and waits for its reply. */
void SendServerCheck(const QString &login);
/** The periodic server check; skipped, with a trace line, while a task runs. */
void CheckServerNow();
/** Starts SERVER_CHECK_TIMER once: every 12 hours, the first after 12 hours. */
void StartServerCheckTimer();
/** One connection attempt with the configured server settings; false without a back-end. */
bool TestServerConnection();
