#pragma once

#include <QReadWriteLock>
#include <QString>

class Connection;

/**
 * Held for writing around each service-file upload of an SFTP back-end, so at
 * most one runs in the whole engine. Non-recursive, and held across the
 * upload's pauses (which run events): nothing that can run then may start
 * another service upload.
 */
extern QReadWriteLock SERVICE_UPLOAD_LOCK;

/**
 * The engine's service files on the backup account: configuration (with a
 * dated copy while a change is noted), pin code, machine identity, weekly log,
 * last-run summary, index and soft log. Packed files go up under a temporary
 * name and take their final name by a rename. The back-end makes one for each
 * call.
 */
class ServiceFiles
{
public:
    explicit ServiceFiles(Connection &connection);

    bool UploadConfig();
    bool UploadPincode();
    bool UploadCpuId();
    bool UploadMonthLog();
    bool UploadLastLog();
    bool UploadIndexFile();
    bool UploadSoftLog();

    /** "LIN:" + the host name without ":". */
    static QString MachineId();

private:
    /** Uploads local to temporary, replaces final by it; the result row under label. */
    bool uploadThroughTemporary(const QString &local, const QString &temporary,
                                const QString &final, const QString &label, bool checkStop,
                                bool deleteLocal);
    /** Writes text (mode 0600) into a private folder as name and uploads it straight. */
    bool uploadPrivateText(const QString &name, const QString &text, const QString &remote,
                           const QString &label);
    /** Zips a service file in workPath, then uploadThroughTemporary. */
    bool uploadZipped(const QString &source, const QString &temporary, const QString &final,
                      const QString &label);

    Connection &m_connection;
};

/** Fetches "index.dat" back from the account: 1 installed, 0 failed, -1 not on the account. */
int DownloadIndexFile();
