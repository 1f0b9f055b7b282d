/*
 * Answers every driver request with fixed results: the query succeeds and reports the driver as
 * not installed, while install, uninstall and control fail with a "not available" message.
 */
#include "rawdiskdriver.h"

namespace {
QString notAvailable(const QString &what)
{
    return QStringLiteral("%1: not available on this system").arg(what);
}
} // namespace

bool RawDiskDriver::query(const QString &, bool *installed, QString *error)
{
    *installed = false;
    // The query clears any earlier error text, since it did not fail.
    error->clear();
    return true;
}

bool RawDiskDriver::install(const QString &, const QString &product, bool *restartNeeded,
                            QString *error)
{
    *restartNeeded = false;
    *error = notAvailable(QStringLiteral("installing the raw-disk driver %1").arg(product));
    // The product goes into the message, e.g. "installing the raw-disk driver Disk: not available
    // on this system".
    return false;
}

bool RawDiskDriver::uninstall(const QString &product, bool *restartNeeded, QString *error)
{
    *restartNeeded = false;
    *error = notAvailable(QStringLiteral("removing the raw-disk driver %1").arg(product));
    return false;
}

bool RawDiskDriver::control(const QString &, QString *error)
{
    *error = notAvailable(QStringLiteral("a raw-disk control request"));
    return false;
}
