#pragma once

#include <QProcessEnvironment>
#include <QString>

class QSettings;

/**
 * Where and as whom the client uploads a sending's files: the SFTP front-end's
 * host, port, account and password, and how its host key is checked.
 *
 * Each value comes, in this order, from the environment (PARVOX_SFTP_HOST,
 * PARVOX_SFTP_PORT, PARVOX_SFTP_USER, PARVOX_SFTP_PASSWORD; read once, like
 * ServiceOrigins), from the client's settings file ("sftp/host", "sftp/port",
 * "sftp/user", "sftp/password", "sftp/knownHostsFile", "sftp/hostKeySha256";
 * the program never writes them), else from the built-in default. The host
 * key is checked against knownHostsFile, or only against hostKeyPin when one
 * is set; both empty leave the SFTP back-end's own defaults (its
 * PARVOX_SFTP_KNOWN_HOSTS / PARVOX_SFTP_HOSTKEY_SHA256 win over both).
 *
 * The password is never logged or shown.
 */
struct SftpSettings
{
    QString host;
    QString port;
    QString user;
    QString password;
    QString knownHostsFile;
    QString hostKeyPin;

    /** The settings of this run: the environment read once, the settings file read now. */
    static SftpSettings current();

    /** The settings these sources give; `settings` may be null. */
    static SftpSettings fromSources(const QProcessEnvironment &environment,
                                    const QSettings *settings);
};
