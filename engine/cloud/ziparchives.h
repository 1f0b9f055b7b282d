#pragma once

#include <QByteArray>
#include <QString>

class CkZipW;
class Connection;

/** What packing one file alone into an archive did, step by step. */
struct PackedArchive
{
    QString source;
    QString archivePath;
    bool created = false;
    bool appended = false;
    bool written = false;
    /** How long the packing took. */
    qint64 elapsedMs = 0;
    /** What archivePath holds, in bytes, once written. */
    qint64 writtenBytes = 0;
    /** The archive's bytes, as the packer read them back once written; null when not kept. */
    QByteArray bytes;

    bool ok() const { return created && appended && written; }
};

/** Where a version archive of source, with its time stamp, is made in folder. */
QString VersionArchivePath(const QString &folder, const QString &source, const QString &stamp);
/** Whether version archives are encrypted: with a pin code and a key above 1 bit. */
bool EncryptsVersionArchive(const QString &password, int keyLength);

/**
 * Packs source alone into a new archive at archivePath through zip (AES with
 * password when encrypt), writing no row: any thread with a zip object of its
 * own may call it.
 */
PackedArchive PackOneFile(CkZipW &zip, const QString &archivePath, const QString &source,
                          bool encrypt, const QString &password, int keyLength, int level);

/**
 * The back-end's zip archives: a folder or one file packed (encrypted with
 * AES on request) through the back-end's zip object, and an archive
 * unpacked with the pin code, the known passwords, then the user's answers
 * (sigInputPassword). The zip object, the known passwords and the answers
 * live in the back-end; it makes one of these for each call and forwards
 * to it.
 */
class ZipArchives
{
public:
    explicit ZipArchives(Connection &connection);

    // See the Connection operations of the same names.
    bool ZipFolder(const QString &archivePath, const QString &folder, const QString &password,
                   int keyLength, int level);
    bool ZipFile(QString &archivePath, const QString &source, bool inWorkPath,
                 const QString &password, int keyLength, int level);
    bool ZipServiceFile(QString &archivePath, const QString &source, bool inWorkPath,
                        const QString &password, int keyLength, int level);
    bool Unzip(const QString &targetFolder, const QString &archivePath, const QString &password);
    bool CompressFile(QString &archivePath, const QString &source, const QString &password,
                      int keyLength, int level);
    bool UncompressFile(const QString &targetFolder, const QString &archivePath,
                        bool archiveIsTemporaryCopy);
    /**
     * CompressFile's ending for an archive packed ahead (PackOneFile) on
     * another thread: the same stop check and the same rows, in the same
     * order, as if this back-end had packed it now.
     */
    bool TakePackedArchive(QString &archivePath, const PackedArchive &packed);

private:
    /** The rows of the packing steps that failed. */
    void reportPacking(const PackedArchive &packed);
    /** What follows a compression: the failure row and its archive removed, the rows of a
     *  long one and the connection check after it. */
    void reportCompression(bool ok, const QString &source, const QString &archivePath,
                           qint64 elapsedMs);
    /** Packs source alone into a new archive (encrypted on request); a "compress" row for
     *  each failed step. */
    bool packOneFile(const QString &archivePath, const QString &source, bool encrypt,
                     const QString &password, int keyLength, int level);

    /** The back-end whose zip object packs; owned by its task or thread, never here. */
    Connection &m_connection;
};
