/*
 * Builds the engine's three outside origins from an environment. Each one starts from a built-in
 * default and is replaced only by a variable that is non-blank once trimmed. current() reads the
 * process environment once and returns that same object on every later call.
 */
#include "backuporigins.h"

namespace {

QString valueOf(const QProcessEnvironment &environment, const QString &name)
{
    return environment.value(name).trimmed();
}

} // namespace

BackupOrigins BackupOrigins::fromEnvironment(const QProcessEnvironment &environment)
{
    BackupOrigins origins{QStringLiteral("https://backup.korbu.example"),
                          QStringLiteral("www.korbu.example"), QStringLiteral(".korbu.example")};

    QString url = valueOf(environment, QStringLiteral("PARVOX_BACKUP_URL"));
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    if (!url.isEmpty())
        origins.serviceUrl = url;

    const QString host = valueOf(environment, QStringLiteral("PARVOX_BACKUP_SITE_HOST"));
    if (!host.isEmpty())
        origins.siteHost = host;

    const QString suffix = valueOf(environment, QStringLiteral("PARVOX_BACKUP_DOMAIN_SUFFIX"));
    if (!suffix.isEmpty())
        origins.domainSuffix
            = suffix.startsWith(QLatin1Char('.')) ? suffix : QLatin1Char('.') + suffix;
    return origins;
}

const BackupOrigins &BackupOrigins::current()
{
    static const BackupOrigins origins = fromEnvironment(QProcessEnvironment::systemEnvironment());
    return origins;
}
