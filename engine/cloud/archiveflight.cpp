#include "archiveflight.h"

#include "sftptool.h"

#include "engine/common/engineconstants.h"
#include "engine/tools/storednames.h"
#include "platform/kit/cksftpw.h"

#include <QFileInfo>

#include <algorithm>

ArchiveFlight::ArchiveFlight(SFTPTool &tool)
    : m_tool(tool)
{
}

void ArchiveFlight::setLimits(int files, qint64 bytes)
{
    m_tool.sftpClient->put_FlightLimits(files, bytes);
}

bool ArchiveFlight::admits(const QString &remotePath, const QString &localPath,
                           bool writeCaseRecords, bool skipFolderStep) const
{
    const Connection::KnownLocalFile &known = m_tool.knownLocalFile;
    if (known.path != localPath || known.bytes.isNull()
        || known.bytes.size() > m_tool.KnownBytesMax() || !QFileInfo::exists(localPath))
        return false;
    if (m_tool.stopFlag.load() || !Connection::IsSafeRemotePath(remotePath)
        || !m_tool.IsConnected())
        return false;
    // The serial clearing of the final name asks the server under a fence, and removes
    // the delta standing for it.
    if (m_tool.m_deletionFence.IsSet() || m_tool.deltaBases.contains(remotePath))
        return false;
    // A folder gone since it was seen makes the open fail: the usual road then finds it.
    const QString parent = ParentPath(remotePath);
    if (!skipFolderStep
        && !(m_tool.remoteFolders.contains(parent)
             && (!writeCaseRecords || m_tool.m_recordsChecked.contains(parent.toLower()))))
        return false;
    // Out of step with the kit (a landing there that no archive here waits for), a landing
    // could meet an archive of its own name that it does not stand for: nothing more flies.
    if (m_tool.sftpClient->get_FilesInFlight() != size())
        return false;
    return std::none_of(m_posted.cbegin(), m_posted.cend(),
                        [&](const Posted &posted) { return posted.storedPath == remotePath; });
}

bool ArchiveFlight::post(const QString &remotePath, const QString &localPath, bool writeCaseRecords,
                         bool skipFolderStep, bool deleteLocal)
{
    if (!admits(remotePath, localPath, writeCaseRecords, skipFolderStep))
        return false;
    // The first check of every upload; a stop it raises leaves the file to the usual road.
    m_tool.CheckTaskStopTime(QString());
    if (m_tool.stopFlag.load())
        return false;
    const QByteArray bytes = m_tool.knownLocalFile.bytes;
    if (!m_tool.sftpClient->PostFlightUpload(remotePath + TMP_SUFFIX, remotePath, bytes))
        return false;
    // As the upload's start: the known bytes and the expected uploads served this one.
    m_tool.knownLocalFile = {};
    m_tool.nextUploads.clear();
    m_tool.previousFile = m_tool.currentFile;
    m_tool.currentFile.clear();
    m_posted.push_back({remotePath, localPath, bytes.size(), deleteLocal});
    return true;
}

bool ArchiveFlight::next(bool wait, Connection::FlightLanding *landing)
{
    if (m_posted.empty())
        return false;
    CkSFtpW::FlightLanding landed;
    // Waited for and still not landed: it is left to the usual road.
    if (!m_tool.sftpClient->NextFlightLanding(wait, &landed) && !wait)
        return false;
    const Posted posted = m_posted.front();
    m_posted.pop_front();
    // Another file's landing tells nothing of this archive: the usual road sends it again.
    // Not stored and without a path, it is the kit's answer that nothing landed.
    const bool own = landed.finalPath == posted.storedPath;
    if (!own && (landed.stored || !landed.finalPath.isEmpty()))
        m_tool.LogDebug(QStringLiteral("upload-flight"),
                        SFTPTool::tr("%1 : the flight landed %2 in its place")
                            .arg(posted.storedPath, landed.finalPath),
                        SFTPTool::tr("error"));
    landing->storedPath = posted.storedPath;
    landing->localPath = posted.localPath;
    landing->stored = own && landed.stored;
    if (!landing->stored)
        return true;
    m_tool.transferredBytes += posted.size;
    m_tool.sentFileRemoval = {posted.deleteLocal ? posted.localPath : QString(), std::nullopt};
    m_tool.EndSentFileRemoval(posted.localPath, posted.deleteLocal);
    return true;
}
