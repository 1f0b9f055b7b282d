// Helpers for the files a run transfers: copies of locked files, archives,
// big files, size sums, system files, index rows and re-keyed folder maps.
#include "taskbase.h"
#include "transferrules.h"

#include "engine/cloud/archiveprefetch.h"
#include "engine/cloud/connection.h"
#include "engine/common/util.h"
#include "engine/tools/filetool.h"
#include "engine/tools/indextool.h"
#include "engine/tools/rowqueue.h"

#include <QFileInfo>
#include <QMutexLocker>

namespace {
/** Archives packed or waiting ahead of the upload, per worker. */
constexpr int PREFETCH_AHEAD_PER_WORKER = 2;
/** The sources of the archives ahead hold at most this many bytes together. */
constexpr qint64 PREFETCH_BYTES = 256LL * 1024 * 1024;

/** A compressible file is counted at this part of its size. */
constexpr double COMPRESSIBLE_ESTIMATE_FACTOR = 0.55;

const QStringList VIRTUAL_DISK_EXTENSIONS = {
    QStringLiteral(".vhdx"),
    QStringLiteral(".vhd"),
    QStringLiteral(".vdi"),
    QStringLiteral(".vmdk"),
};

const QStringList SYSTEM_FILES = {
    QStringLiteral("c:/hiberfil.sys"), QStringLiteral("c:/pagefile.sys"),
    QStringLiteral("c:/swapfile.sys"), QStringLiteral("d:/hiberfil.sys"),
    QStringLiteral("d:/pagefile.sys"), QStringLiteral("d:/swapfile.sys"),
};

/** The lower-cased folder part of path joined with its file name as it is. */
QString lowerFolderKey(const QString &path)
{
    const QFileInfo info(path);
    return Util::JoinPath(info.path().toLower(), info.fileName());
}

/**
 * Re-keys map by lowerFolderKey into result (a QHash or a QMap). values()
 * lists a key's values from the most recent to the first inserted, so the
 * first inserted one is assigned last and remains.
 */
template<typename Result> Result lowerFolderKeys(const QMultiMap<QString, QString> &map)
{
    Result result;
    const QStringList keys = map.uniqueKeys();
    for (const QString &key : keys) {
        const QString lowered = lowerFolderKey(key);
        const QStringList values = map.values(key);
        for (const QString &value : values)
            result.insert(lowered, value);
    }
    return result;
}
} // namespace

void TaskBase::PrepareSourceFile(QString &path, QString &copyTime, bool &copied, bool &ok,
                                 bool &skip, QString &error)
{
    if (!IsFileInUse(path))
        return;
    LogTask(QStringLiteral("raw"), path + QLatin1Char(' ') + tr("in use"), QString());

    QString copyPath;
    if (m_rawRead && sftp_obj && !GetDriveKind(path)) {
        // Into the destination's tree when the task stores plain files there, else (an empty
        // folder) into the back-end's work folder.
        if (IsVirtualDiskImage(path)) {
            copied = FileTool::VssCopy(sftp_obj, path, copyPath, m_localTarget, true);
            LogTask(QStringLiteral("vss"), tr("vss create") + QStringLiteral(" : ") + copyPath,
                    copied ? tr("success") : tr("error"));
        } else {
            copied = FileTool::RawCopy(sftp_obj, path, copyPath, m_localTarget, true);
            LogTask(QStringLiteral("raw"), tr("raw create") + QStringLiteral(" : ") + copyPath,
                    copied ? tr("success") : tr("error"));
            if (!copied)
                LogTask(QStringLiteral("raw"), tr("source disk is full?"), QString());
        }
    }

    if (copied) {
        path = copyPath;
        copyTime = FileTool::GetFileTime(copyPath);
        if (!m_localTarget.isEmpty()) {
            // The copy was made inside the destination folder: it is the stored file.
            ok = false;
            skip = true;
            copied = false;
        }
        return;
    }
    error = QLatin1Char(' ') + tr("is locked, not uploaded");
    LogDebug(QStringLiteral("raw"), path + error, tr("error"));
    ok = false;
}

bool TaskBase::IsVirtualDiskImage(const QString &path)
{
    for (const QString &extension : VIRTUAL_DISK_EXTENSIONS) {
        if (path.endsWith(extension, Qt::CaseSensitive))
            return true;
    }
    return false;
}

bool TaskBase::CompressForUpload(QString &archive, const QString &source, int level)
{
    if (!sftp_obj)
        return false;
    return sftp_obj->CompressFile(archive, source, m_pincode, m_bits, level);
}

void TaskBase::StartPrefetch(const QStringList &paths)
{
    if (m_prefetch && paths == m_prefetchPaths)
        return;
    EndPrefetch();
    if (m_packWorkers < 1 || !sftp_obj)
        return;
    QStringList sources;
    QVector<qint64> sizes;
    QStringList signatures;
    for (const QString &path : paths) {
        const qint64 size = m_fileSizes.value(path, 0);
        bool big = m_bloc != 0;
        MarkBigFile(path, size, big);
        // A big file with a signature here likely travels as a delta against it: the delta
        // is made ahead, not an archive of it all.
        sources << path;
        sizes << size;
        signatures << (big ? sftp_obj->LocalSignPath(path, m_taskName) : QString());
    }
    if (sources.isEmpty())
        return;
    ArchivePrefetch::Settings settings;
    settings.workFolder = sftp_obj->workPath;
    settings.password = m_pincode;
    settings.keyLength = m_bits;
    settings.level = ARCHIVE_ZIP_LEVEL;
    settings.workers = m_packWorkers;
    settings.maxAhead = PREFETCH_AHEAD_PER_WORKER * m_packWorkers;
    settings.maxBytes = PREFETCH_BYTES;
    settings.keptBytesMax = sftp_obj->KnownBytesMax();
    // The task owns the pool and outlives it; the back-end may not (see SetConnection).
    settings.stopRequested = [this] {
        return packingStopped();
    };
    m_prefetch = std::make_unique<ArchivePrefetch>(settings);
    m_prefetch->Queue(sources, sizes, signatures);
    m_prefetchPaths = paths;
}

void TaskBase::EndPrefetch()
{
    m_prefetch.reset();
    m_prefetchPaths.clear();
}

bool TaskBase::packingStopped() const
{
    if (m_stop.load())
        return true;
    QMutexLocker locker(&m_stopMutex);
    return sftp_obj && sftp_obj->stopFlag.load();
}

bool TaskBase::PackForUpload(QString &archive, const QString &source)
{
    if (m_prefetch && sftp_obj) {
        // A wait for the archive reports as the task's own packing would: a big file's
        // packing keeps the link alive and writes its progress row once a minute.
        const auto waiting = [this, &source](int percent) {
            sftp_obj->ReportPackingProgress(source, percent);
        };
        if (const std::optional<ArchivePrefetch::Archive> packed
            = m_prefetch->Take(source, waiting))
            return sftp_obj->TakePackedArchive(archive, packed->packed);
    }
    return CompressForUpload(archive, source, ARCHIVE_ZIP_LEVEL);
}

bool TaskBase::CreateDeltaOf(const QString &signature, const QString &source, const QString &delta)
{
    if (!sftp_obj)
        return false;
    const auto madeAhead = [this, &signature, &source, &delta] {
        return m_prefetch && m_prefetch->TakeDelta(source, signature, delta);
    };
    return sftp_obj->CreateDelta(signature, source, delta, true, madeAhead);
}

QString TaskBase::PackedAheadPath(const QString &source, QByteArray *bytes) const
{
    return m_prefetch ? m_prefetch->PackedPath(source, bytes) : QString();
}

QString TaskBase::MadeAheadPath(const QString &source) const
{
    return m_prefetch ? m_prefetch->MadePath(source) : QString();
}

void TaskBase::MarkBigFile(const QString &path, qint64 size, bool &bigFile) const
{
    Q_UNUSED(path)
    if (bigFile)
        bigFile = size >= m_bigFileThreshold;
}

void TaskBase::RemoveSystemFiles(QMap<QString, QString> &files)
{
    for (const QString &systemFile : SYSTEM_FILES)
        files.remove(systemFile);
}

void TaskBase::SumFileSizes(const QMap<QString, QString> &files)
{
    SumFileSizes(files.keys());
}

void TaskBase::SumFileSizes(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    m_totalSize = 0;
    m_totalEstimate = 0;
    for (const QString &path : paths) {
        CheckStopTime(QString());
        if (m_stop.load())
            break;
        const qint64 size = m_fileSizes.value(path, 0);
        qint64 estimate = size;
        if (m_compress != 0) {
            const QString extension = path.mid(path.lastIndexOf(QLatin1Char('.')) + 1);
            if (!Util::IsCompressedFileType(extension))
                estimate = qint64(double(size) * COMPRESSIBLE_ESTIMATE_FACTOR);
        }
        m_totalSize += size;
        m_totalEstimate += estimate;
    }
}

bool TaskBase::IndexInsert(const QString &remoteFile, const QString &remoteFull,
                           const QString &fileTime, qint64 size)
{
    if (!m_useIndex || !m_serverindex)
        return false;
    const LogTool::RowMoment now = LogTool::RowNow();
    auto insert = [this, index = m_serverindex, module = m_module, remoteFile, remoteFull, fileTime,
                   sizeText = QString::number(size), now] {
        const bool stored = index->InsertEntry(now, QStringLiteral("index"), module, remoteFile,
                                               remoteFull, fileTime, sizeText, false)
            != 0;
        if (stored)
            ++m_indexChanges;
        return stored;
    };
    return QueueRow(insert) || insert();
}

void TaskBase::StartRowQueue()
{
    EndRowQueue();
    m_rowQueue = std::make_unique<RowQueue>();
    attachRowQueue(m_rowQueue.get());
}

void TaskBase::EndRowQueue()
{
    if (!m_rowQueue)
        return;
    attachRowQueue(nullptr);
    // The queue writes what is left, held batches too, before it ends.
    m_rowQueue.reset();
}

bool TaskBase::QueueRow(std::function<void()> write)
{
    if (!m_rowQueue || !m_rowQueue->isPostingThread())
        return false;
    m_rowQueue->post(std::move(write));
    return true;
}

void TaskBase::attachRowQueue(RowQueue *queue)
{
    for (LogTool *tool : {m_log, static_cast<LogTool *>(m_serverindex)})
        if (tool)
            tool->SetRowQueue(queue);
}

bool TaskBase::IndexDelete(const QString &remotePath, bool count)
{
    if (!m_useIndex)
        return true;
    const int result = m_serverindex ? m_serverindex->DeleteEntry(remotePath, true) : 0;
    if (result == 0) {
        LogDebug(QStringLiteral("index"), tr("delete") + QLatin1Char(' ') + remotePath,
                 tr("error"));
        return false;
    }
    // -1: a base archive that deltas still need keeps its row.
    if (result == 1 && count)
        ++m_indexChanges;
    return true;
}

bool TaskBase::IndexMarkDeleted(int id, const QDate &date)
{
    if (!m_useIndex)
        return true;
    // Only an unmarked row takes the date, so a file's retention counts from its first deletion.
    return m_serverindex && m_serverindex->MarkDeleted(id, date, false);
}

QHash<QString, QString> TaskBase::LowerFolderHash(const QMultiMap<QString, QString> &map)
{
    return lowerFolderKeys<QHash<QString, QString>>(map);
}

QMap<QString, QString> TaskBase::LowerFolderMap(const QMultiMap<QString, QString> &map)
{
    return lowerFolderKeys<QMap<QString, QString>>(map);
}
