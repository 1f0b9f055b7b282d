#include "remotemaps.h"

QString RemoteMaps::MappedName(const QString &archivePath) const
{
    return versionSigns.value(archivePath);
}

QString RemoteMaps::MappedDeltaName(const QString &archivePath) const
{
    return deltaBases.value(archivePath, archivePath);
}
