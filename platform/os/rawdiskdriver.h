#pragma once

#include <QString>

/**
 * The raw-disk driver's management on Linux, where there is no such driver
 * (files are read by RawDiskFile): the query answers "not installed", and
 * installing, removing or sending a control request is not available. Results
 * and texts only.
 */
class RawDiskDriver
{
public:
    /** True (the query itself worked) with *installed false. */
    static bool query(const QString &product, bool *installed, QString *error);
    /** False, *restartNeeded false, *error "... not available on this system". */
    static bool install(const QString &driverPath, const QString &product, bool *restartNeeded,
                        QString *error);
    static bool uninstall(const QString &product, bool *restartNeeded, QString *error);
    static bool control(const QString &ntPath, QString *error);

private:
    RawDiskDriver() = delete;
};
