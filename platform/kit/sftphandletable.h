#pragma once

#include <QString>
#include <QTextDecoder>

#include <map>
#include <memory>
#include <vector>

#include <libssh2.h>
#include <libssh2_sftp.h>

/**
 * The open handles of one SFTP client by their texts: "H" + a counter of the
 * table, so a handle of an earlier session is never found again. The table
 * only keeps the entries; opening and closing the remote side is the
 * client's.
 */
class SftpHandleTable
{
public:
    /** The remote side of a handle text. */
    struct Entry
    {
        LIBSSH2_SFTP_HANDLE *raw = nullptr;
        bool isDir = false;
        QString path;
        bool eof = false;
        QString charset;
        std::unique_ptr<QTextDecoder> decoder;
    };

    /** A new entry for raw; its handle text. */
    QString add(LIBSSH2_SFTP_HANDLE *raw, bool isDir, const QString &path);
    /** The entry of a handle text; null when unknown. Valid until the entry is removed. */
    Entry *find(const QString &key);
    void remove(const QString &key);
    /** The raw handles of every entry, in the order of their texts. */
    std::vector<LIBSSH2_SFTP_HANDLE *> rawHandles() const;
    void clear();

private:
    std::map<QString, Entry> m_entries;
    quint64 m_counter = 0;
};
