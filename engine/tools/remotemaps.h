#pragma once

#include <QMap>
#include <QMultiMap>
#include <QSet>
#include <QString>

class OwnerTask;

/**
 * What the engine tools read and fill of a back-end: the remote maps of the
 * objects kept in the store (keys, values and derived names as storednames.h
 * describes them), the store folders known to exist, and the task that owns
 * the back-end. Connection exposes them as its own members; the index tool
 * fills them from its database.
 */
struct RemoteMaps
{
    /** The signature recorded for the archive (versionSigns), or "". */
    QString MappedName(const QString &archivePath) const;
    /** The delta recorded for the version (deltaBases), or the path itself. */
    QString MappedDeltaName(const QString &archivePath) const;
    /**
     * Enters the stored object name of folder into the maps, as a delta, a
     * signature or else a version archive, whose key and stamp the caller
     * gives (a walk and an index load take them from different places).
     * date goes to objectDates, size to objectSizes. Every walk of the store
     * and the index load fill the maps through this one place.
     */
    void AddStoredObject(const QString &folder, const QString &name, const QString &plainStamp,
                         const QString &plainKey, const QString &date, qint64 size);

    /** The task that runs the back-end; not owned (its thread owns it), null for the client. */
    OwnerTask *ownerTask = nullptr;
    QSet<QString> remoteFolders;
    QMultiMap<QString, QString> versionPaths;
    QMultiMap<QString, QString> versionStamps;
    QMap<QString, QString> objectStamps;
    QMap<QString, QString> objectDates;
    QMap<QString, qint64> objectSizes;
    QMultiMap<QString, QString> signFiles;
    QMap<QString, QString> versionSigns;
    QMultiMap<QString, QString> deltaFiles;
    QMultiMap<QString, QString> deltaTargets;
    QMap<QString, QString> deltaBases;
};
