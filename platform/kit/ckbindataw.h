#pragma once

#include "ckwidecharbase.h"

#include <QByteArray>
#include <QString>

/** A block of bytes in memory, loaded from and written to local files. */
class CkBinDataW : public CkWideCharBase
{
public:
    CkBinDataW();
    ~CkBinDataW() override;

    bool Clear();
    int get_NumBytes() const { return m_bytes.size(); }
    QByteArray GetBinary() const { return m_bytes; }
    void AppendBinary(const QByteArray &bytes) { m_bytes.append(bytes); }
    /** Replaces the content (the cipher steps work in place). */
    void SetBinary(const QByteArray &bytes) { m_bytes = bytes; }

    /** The whole file; the content stays as it was on failure. */
    bool LoadFile(const QString &path);
    /** The content over the file; the file is replaced only once it is complete. */
    bool WriteFile(const QString &path);

private:
    QByteArray m_bytes;
};
