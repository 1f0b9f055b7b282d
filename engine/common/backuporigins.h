#pragma once

#include <QProcessEnvironment>
#include <QString>

/**
 * The outside hosts of the backup engine: the backup service's origin (base
 * of every endpoint address), the public site's host name and the domain
 * suffix that completes a bare server name.
 *
 * Each is a setting with a reserved placeholder default under ".example",
 * replaced through the environment: PARVOX_BACKUP_URL, PARVOX_BACKUP_SITE_HOST,
 * PARVOX_BACKUP_DOMAIN_SUFFIX. The engine globals read the environment once,
 * during static initialisation.
 */
struct BackupOrigins
{
    QString serviceUrl;   ///< scheme + host (+ port), no trailing "/"
    QString siteHost;     ///< host name only
    QString domainSuffix; ///< "." + domain

    /** The origins of this run, read from the process environment once. */
    static const BackupOrigins &current();

    /** The origins a given environment asks for (defaults where unset or empty). */
    static BackupOrigins fromEnvironment(const QProcessEnvironment &environment);
};
