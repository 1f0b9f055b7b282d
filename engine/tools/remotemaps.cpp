/*
 * Sorts one stored object by its suffix into the maps its kind uses, and reads back what it
 * entered for signatures and deltas. Deltas and version archives fill the shared stamp, date and
 * size maps, while signatures fill only their own two maps.
 */
#include "remotemaps.h"

#include "storednames.h"

#include "engine/common/engineconstants.h"

QString RemoteMaps::MappedName(const QString &archivePath) const
{
    return versionSigns.value(archivePath);
}

QString RemoteMaps::MappedDeltaName(const QString &archivePath) const
{
    return deltaBases.value(archivePath, archivePath);
}

void RemoteMaps::AddStoredObject(const QString &folder, const QString &name,
                                 const QString &plainStamp, const QString &plainKey,
                                 const QString &date, qint64 size)
{
    // The full stored path keys objectStamps, objectDates and objectSizes; versionStamps and
    // versionPaths are keyed by the plain path instead.
    const QString object = folder + QLatin1Char('/') + name;
    if (name.endsWith(DELTA_EXT)) {
        // The key drops both stamps, so deltas and archives of one file share a multimap key:
        // folder "/s/a" with "DATET<s1>-f.txt.<s2>.delta" gives "/s/a/f.txt".
        const QString key = folder + QLatin1Char('/') + DeltaOrig(name);
        // The version the delta stands for, and the base archive it needs.
        const QString version = DeltaBasePath(folder, name);
        versionStamps.insert(key, DeltaStamp1(name));
        versionPaths.insert(key, version);
        objectStamps.insert(object, DeltaStamp1(name));
        objectDates.insert(object, date);
        objectSizes.insert(object, size);
        deltaFiles.insert(key, object);
        deltaTargets.insert(DeltaTargetPath(folder, name), object);
        // MappedDeltaName reads this entry back; an archive with no delta answers with its own
        // path.
        deltaBases.insert(version, object);
    } else if (name.endsWith(SIGN_EXT)) {
        // A signature records no stamp, date or size. versionSigns is keyed by the archive it
        // signs, which MappedName looks up.
        signFiles.insert(folder + QLatin1Char('/') + SignedName(name), object);
        versionSigns.insert(SignTargetPath(folder, name), object);
    } else {
        // Key and stamp are taken as given, not cut from name.
        versionStamps.insert(plainKey, plainStamp);
        versionPaths.insert(plainKey, object);
        objectStamps.insert(object, plainStamp);
        objectDates.insert(object, date);
        objectSizes.insert(object, size);
    }
}
