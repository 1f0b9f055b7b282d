#pragma once

#include <QString>

/** One named remote destination of the configuration, which owns it. */
struct SiteInfo
{
    QString name;
    QString cloud;
    QString bucket;
    QString host;
    QString port;
    QString mode;
    QString destpath;
    QString user;
    QString passwd;  ///< plain in memory, scrambled in the configuration file
    QString pincode; ///< plain in memory, scrambled in the configuration file
    QString beneficiaire;
};
