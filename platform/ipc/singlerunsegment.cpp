/*
 * Picks a per-account private folder and takes a single-run shared-memory segment keyed by a path
 * inside it. SingleRunFolder prefers XDG_RUNTIME_DIR and falls back to a uid-named folder under
 * the temporary path. TakeSingleRunSegment holds a QLockFile beside the key while it probes,
 * clears and creates the segment. The lock is released when the guard goes out of scope on return,
 * so it covers only these steps.
 */
#include "singlerunsegment.h"

#include "privatefolder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSharedMemory>

#include <unistd.h>

namespace {

constexpr int kLockWaitMs = 10000;

} // namespace

QString SingleRunFolder(QString &error)
{
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) {
        // The session's own folder: used as it is when it is private already.
        const QFileInfo info(runtime);
        // Any group or other permission bit rejects the runtime folder, as do a link or another
        // owner; the code then falls through to the temporary folder.
        if (!info.isSymLink() && info.ownerId() == ::geteuid()
            && (info.permissions()
                & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                   | QFile::WriteOther | QFile::ExeOther))
                == 0)
            return runtime;
    }
    // Example: uid 1000 with a temporary path of /tmp gives /tmp/korbu-1000.
    const QString folder
        = QDir::tempPath() + QStringLiteral("/korbu-") + QString::number(::geteuid());
    return MakeOwnPrivateFolder(folder, error) ? folder : QString();
}

bool TakeSingleRunSegment(QSharedMemory &segment, const QString &key, QString &error)
{
    const QString folder = SingleRunFolder(error);
    if (folder.isEmpty())
        return false;

    QLockFile guard(folder + QLatin1Char('/') + key + QStringLiteral(".lock"));
    if (!guard.tryLock(kLockWaitMs)) {
        // The number in the message is the QLockFile::LockError value, printed as an int.
        error = QStringLiteral("cannot take the lock beside the key (%1)").arg(int(guard.error()));
        return false;
    }

    // A segment this object already holds is dropped first, so a second call takes the key afresh.
    if (segment.isAttached())
        segment.detach();
    segment.setNativeKey(folder + QLatin1Char('/') + key + QStringLiteral(".segment"));
    // Removes a segment that only a dead holder left; a live holder stays attached.
    if (segment.attach(QSharedMemory::ReadWrite))
        segment.detach();
    // create fails while the key's segment still exists, so a false return here with a live holder
    // means another process runs.
    if (segment.create(1, QSharedMemory::ReadWrite))
        return true;
    error = segment.errorString();
    return false;
}
