#pragma once

#include <QProcessEnvironment>
#include <QString>

/**
 * The origins of the service: the REST server, the French-language pages of
 * the public site and the public site's host name; and the maker's web site,
 * which serves the user manual.
 *
 * Each has a built-in default and can be replaced through the environment
 * (PARVOX_API_URL, PARVOX_SITE_URL, PARVOX_SITE_HOST, PARVOX_MAKER_URL), which is how the tests
 * and the demo run point the client at the local fake service. The
 * environment is read once, the first time any constant needs an origin, and
 * never again, so every URL of the run is built from the same values.
 */
struct ServiceOrigins
{
    QString apiOrigin; ///< scheme + host (+ port), no trailing "/"
    QString siteUrl;   ///< scheme + host (+ port), no trailing "/"
    QString siteHost;  ///< host name only, no scheme
    QString makerUrl;  ///< scheme + host (+ port), no trailing "/"

    /** The origins of this run, read from the process environment once. */
    static const ServiceOrigins &current();

    /** The origins a given environment asks for (defaults where unset or empty). */
    static ServiceOrigins fromEnvironment(const QProcessEnvironment &environment);
};
