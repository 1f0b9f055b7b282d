/*
 * Builds the service origins from environment variables, each trimmed and stripped of trailing
 * slashes, with a built-in default when the result is empty, and caches the process-wide set.
 */
#include "serviceorigins.h"

namespace {

QString originFrom(const QProcessEnvironment &environment, const QString &name,
                   const QString &fallback)
{
    QString value = environment.value(name).trimmed();
    while (value.endsWith(QLatin1Char('/')))
        value.chop(1);
    return value.isEmpty() ? fallback : value;
}

} // namespace

ServiceOrigins ServiceOrigins::fromEnvironment(const QProcessEnvironment &environment)
{
    return ServiceOrigins{
        originFrom(environment, QStringLiteral("PARVOX_API_URL"),
                   QStringLiteral("https://api.parvox.example")),
        originFrom(environment, QStringLiteral("PARVOX_SITE_URL"),
                   QStringLiteral("https://fr.parvox.example")),
        originFrom(environment, QStringLiteral("PARVOX_SITE_HOST"),
                   QStringLiteral("www.parvox.example")),
        originFrom(environment, QStringLiteral("PARVOX_MAKER_URL"),
                   QStringLiteral("https://www.tessaline.example")),
    };
}

const ServiceOrigins &ServiceOrigins::current()
{
    // Built on the first call only; later changes to the environment are never seen.
    static const ServiceOrigins origins = fromEnvironment(QProcessEnvironment::systemEnvironment());
    return origins;
}
