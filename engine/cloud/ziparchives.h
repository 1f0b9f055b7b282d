#pragma once

#include <QString>

class Connection;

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

private:
    /** Packs source alone into a new archive (encrypted on request); a "compress" row for
     *  each failed step. */
    bool packOneFile(const QString &archivePath, const QString &source, bool encrypt,
                     const QString &password, int keyLength, int level);

    /** The back-end whose zip object packs; owned by its task or thread, never here. */
    Connection &m_connection;
};
