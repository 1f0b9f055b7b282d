#pragma once

#include <QString>

#include <functional>

class Connection;
class IndexTool;

/**
 * What a back-end does when a transfer breaks: the analysis and retry of a
 * failed upload step, the forced uploads of small files, and the transfers
 * that pause, redial and resume until they get through.
 *
 * The back-end makes one for each call and forwards to it; it keeps nothing
 * between calls. Rows, signals and the steps it repeats go through the
 * back-end, so an override of a back-end operation is what gets repeated.
 */
class UploadRecovery
{
public:
    explicit UploadRecovery(Connection &connection);

    /** ForceReconnect with one try named action (a failed try pauses 30 s). */
    bool Redial(const QString &action);
    /** The analysis, pause, redial and repetition of a failed upload step
     *  (Connection::UploadFileS). */
    bool UploadFileS(const QString &action, const QString &message, int attempt,
                     const QString &remotePath, const QString &localPath,
                     const QString &localRootPath, bool writeCaseRecords, IndexTool *index);
    /** A small file straight to its final name over the kit client (SFTPTool::UploadForce). */
    bool UploadForce(const QString &remotePath, const QString &localPath, bool deleteLocal,
                     bool retry, int attempt, bool passOn);
    /** A file straight to its final name, continued after redials (SFTPTool::UploadForceX). */
    bool UploadForceX(const QString &remotePath, const QString &localPath, bool checkStop,
                      bool deleteLocal);
    bool SecureUploadFileS(const QString &remotePath, const QString &localPath);
    bool SecureDownloadFileS(const QString &remotePath, const QString &localPath);
    bool SecureCreateDirS(const QString &folder);
    bool DownloadAndUnzip(const QString &remotePath, const QString &localPath, bool unzip);

private:
    /**
     * The cycles of a secure transfer after its first attempt failed: rows
     * rowPrefix + n (n from 2), progress through signal, a redial named
     * redialAction, then resume(). True once a resumed attempt succeeds.
     */
    bool retrySecureTransfer(const QString &rowPrefix, const QString &closingRowPrefix,
                             const QString &redialAction, void (Connection::*signal)(QString),
                             const std::function<bool()> &resume);
    /** The failure report of UploadFileS: the back-end's last error log, owner-only. */
    void saveUploadErrorReport();
    /** One "test" row: the local path and whether it exists. */
    void logLocalPresence(const QString &path);

    /** The back-end that recovers; owned by its task or thread, never here. */
    Connection &m_connection;
};
