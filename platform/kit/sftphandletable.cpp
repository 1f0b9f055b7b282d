/*
 * Keeps one SFTP client's open handles in a map ordered by handle text; add hands out texts from a
 * counter that only grows, find and remove go by text, and rawHandles collects the pointers for
 * the client to close.
 */
#include "sftphandletable.h"

QString SftpHandleTable::add(LIBSSH2_SFTP_HANDLE *raw, bool isDir, const QString &path)
{
    // Pre-increment makes the first text "H1"; clear leaves the counter as it is, so a text is
    // never handed out twice.
    const QString key = QStringLiteral("H%1").arg(++m_counter);
    Entry &entry = m_entries[key];
    entry.raw = raw;
    entry.isDir = isDir;
    entry.path = path;
    return key;
}

SftpHandleTable::Entry *SftpHandleTable::find(const QString &key)
{
    const auto found = m_entries.find(key);
    return found == m_entries.end() ? nullptr : &found->second;
}

void SftpHandleTable::remove(const QString &key)
{
    m_entries.erase(key);
}

std::vector<LIBSSH2_SFTP_HANDLE *> SftpHandleTable::rawHandles() const
{
    std::vector<LIBSSH2_SFTP_HANDLE *> raws;
    raws.reserve(m_entries.size());
    for (const auto &entry : m_entries)
        raws.push_back(entry.second.raw);
    return raws;
}

void SftpHandleTable::clear()
{
    m_entries.clear();
}
