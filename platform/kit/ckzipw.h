#pragma once

#include "ckwidecharbase.h"
#include "ckzipprogressw.h"

#include <QElapsedTimer>
#include <QString>
#include <QVector>

struct zip;

namespace kit {
class ExtractionFolder;
}

/**
 * Zip archive object on libzip, with WinZip-compatible AES.
 *
 * Writing: NewZip, AppendFiles / AppendOneFileOrDir, WriteZipAndClose. The
 * entries read their files only when the archive is written, so the level and
 * the encryption settings in force at WriteZipAndClose apply to every file
 * entry. Reading: OpenZip, Unzip, CloseZip. The encryption settings and the
 * passwords stay on the object from one archive to the next.
 */
class CkZipW : public CkWideCharBase
{
public:
    CkZipW();
    ~CkZipW() override;

    /** Borrowed, never deleted here. */
    void put_EventCallbackObject(CkZipProgressW *progress) { m_progress = progress; }
    CkZipProgressW *eventCallbackObject() const { return m_progress; }
    void put_HeartbeatMs(int ms) { m_heartbeatMs = ms; }
    int get_HeartbeatMs() const { return m_heartbeatMs; }

    /** 0 stores; 1..9 deflate at that level. */
    void SetCompressionLevel(int level) { m_compressionLevel = level; }
    int get_CompressionLevel() const { return m_compressionLevel; }
    /** 4: AES; 0: none. */
    void put_Encryption(int mode) { m_encryption = mode; }
    int get_Encryption() const { return m_encryption; }
    /** 128, 192 or 256; any other value writes AES-128. */
    void put_EncryptKeyLength(int bits) { m_keyLength = bits; }
    int get_EncryptKeyLength() const { return m_keyLength; }
    void put_EncryptPassword(const QString &password) { m_encryptPassword = password; }
    void put_DecryptPassword(const QString &password) { m_decryptPassword = password; }

    /** True when this libzip can write WinZip AES entries. */
    static bool aesSupported();

    bool NewZip(const QString &archivePath);
    /**
     * pattern is a folder followed by "/" and "*": its entries (dot files included) go in with
     * names relative to the folder; with recurse, the whole tree, "dir/"
     * entries keeping empty folders. A link to a file is stored as its content,
     * links to folders are not entered, fifos, sockets and devices are skipped.
     */
    bool AppendFiles(const QString &pattern, bool recurse);
    /** The entry is named after the last path element. */
    bool AppendOneFileOrDir(const QString &path, bool saveExtraPath);
    /** Writes the archive; on failure or abort nothing is left at its path. */
    bool WriteZipAndClose();
    bool OpenZip(const QString &archivePath);
    /**
     * The number of files unpacked into folder, or -1. Every entry name is
     * checked first (absolute names, drive letters, ".." elements, links):
     * one bad entry and nothing is written. Only "/" separates elements; a
     * backslash is a character of the name. No element below folder may be a
     * link: one there fails the unzip rather than being followed. A failed
     * unzip leaves folder as it found it: new files and folders are removed,
     * replaced files put back (kit::ExtractionFolder).
     */
    int Unzip(const QString &folder);
    void CloseZip();

private:
    bool needArchive(const char *method);
    bool addFile(const QString &path, const QString &name);
    bool addDir(const QString &name, qint64 mtime);
    bool appendTree(const QString &folder, const QString &prefix, bool recurse);
    bool failZip(const char *method, const QString &path);
    void discard();
    bool tick(bool force);
    int unzipEntries(kit::ExtractionFolder &target);

    static void onProgress(zip *archive, double progress, void *self);
    static int onCancel(zip *archive, void *self);

    zip *m_archive = nullptr;
    bool m_writing = false;
    QString m_archivePath;
    QVector<qint64> m_fileEntries;
    CkZipProgressW *m_progress = nullptr;
    int m_heartbeatMs = 0;
    int m_compressionLevel = 6;
    int m_encryption = 0;
    int m_keyLength = 128;
    QString m_encryptPassword;
    QString m_decryptPassword;
    QElapsedTimer m_heartbeat;
    int m_lastPercent = -1;
    bool m_aborted = false;
};
