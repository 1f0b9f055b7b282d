/*
 * Builds the SFTP settings by looking each value up first in an environment snapshot, then in the
 * settings file, then in a built-in default; fromSources does the lookup and current() supplies
 * the sources of this run. The environment is copied once per process, limited to the four
 * PARVOX_SFTP_* variables, while the settings file is opened again on each call, so later edits to
 * the file are seen but later environment changes are not.
 */
#include "sftpsettings.h"

#include "constapplication.h"

#include <QSettings>

namespace {

// The front-end's host name is a reserved placeholder: a real one comes from
// the environment or the settings file.
const QString kDefaultHost = QStringLiteral("sftp.parvox.example");
const QString kDefaultPort = QStringLiteral("22");
const QString kDefaultUser = QStringLiteral("ohny_ofgo_yjsomr");
const QString kDefaultPassword = QStringLiteral("Rq7#vLm2tZ9k");

// A null settings object or an empty stored value both give the fallback, so a key set to an empty
// string acts as if it were absent.
QString fromFile(const QSettings *settings, const char *key, const QString &fallback)
{
    const QString value = settings ? settings->value(QLatin1String(key)).toString() : QString();
    return value.isEmpty() ? fallback : value;
}

// An empty environment variable counts as unset and falls through to the file, then to the
// fallback.
QString firstOf(const QProcessEnvironment &environment, const char *variable,
                const QSettings *settings, const char *key, const QString &fallback)
{
    const QString value = environment.value(QLatin1String(variable));
    return value.isEmpty() ? fromFile(settings, key, fallback) : value;
}

} // namespace

SftpSettings SftpSettings::fromSources(const QProcessEnvironment &environment,
                                       const QSettings *settings)
{
    // Host, port and pin are trimmed, but the user and password are kept exactly as found; the
    // known-hosts file and the pin have no environment source and default to empty.
    return SftpSettings{
        firstOf(environment, "PARVOX_SFTP_HOST", settings, "sftp/host", kDefaultHost).trimmed(),
        firstOf(environment, "PARVOX_SFTP_PORT", settings, "sftp/port", kDefaultPort).trimmed(),
        firstOf(environment, "PARVOX_SFTP_USER", settings, "sftp/user", kDefaultUser),
        firstOf(environment, "PARVOX_SFTP_PASSWORD", settings, "sftp/password", kDefaultPassword),
        fromFile(settings, "sftp/knownHostsFile", QString()),
        fromFile(settings, "sftp/hostKeySha256", QString()).trimmed(),
    };
}

SftpSettings SftpSettings::current()
{
    // A function-local static, built on the first call only, so a variable set later in the
    // process is never seen.
    static const QProcessEnvironment environment = [] {
        QProcessEnvironment ours;
        const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
        for (const char *name :
             {"PARVOX_SFTP_HOST", "PARVOX_SFTP_PORT", "PARVOX_SFTP_USER", "PARVOX_SFTP_PASSWORD"})
            if (system.contains(QLatin1String(name)))
                ours.insert(QLatin1String(name), system.value(QLatin1String(name)));
        return ours;
    }();
    // Opened with the same names and codec as the user DAO's settings object, so both read one
    // file.
    QSettings settings(NOM_EDITEUR, NOM_APPLICATION);
    settings.setIniCodec("UTF-8");
    return fromSources(environment, &settings);
}
