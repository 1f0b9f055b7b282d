#pragma once

#include "ckwidecharbase.h"
#include "ckzipprogressw.h"

#include <QString>

/**
 * Zip archive object (with WinZip-compatible AES).
 *
 * A shell for now: it keeps its settings and callback object; the archive
 * operations fail with a readable text until they are built.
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

    void SetCompressionLevel(int level) { m_compressionLevel = level; }
    int get_CompressionLevel() const { return m_compressionLevel; }
    /** 4: AES; 0: none. */
    void put_Encryption(int mode) { m_encryption = mode; }
    int get_Encryption() const { return m_encryption; }
    void put_EncryptKeyLength(int bits) { m_keyLength = bits; }
    int get_EncryptKeyLength() const { return m_keyLength; }
    void put_EncryptPassword(const QString &password) { m_encryptPassword = password; }
    void put_DecryptPassword(const QString &password) { m_decryptPassword = password; }

    bool NewZip(const QString &archivePath);
    bool AppendFiles(const QString &pattern, bool recurse);
    bool AppendOneFileOrDir(const QString &path, bool saveExtraPath);
    bool WriteZipAndClose();
    bool OpenZip(const QString &archivePath);
    /** The number of files unpacked, or -1. */
    int Unzip(const QString &folder);
    void CloseZip();

private:
    bool notBuilt(const char *method);

    CkZipProgressW *m_progress = nullptr;
    int m_heartbeatMs = 0;
    int m_compressionLevel = 6;
    int m_encryption = 0;
    int m_keyLength = 128;
    QString m_encryptPassword;
    QString m_decryptPassword;
};
