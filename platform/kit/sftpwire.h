#pragma once

#include <QByteArray>
#include <QString>

/**
 * SFTP version 3 on the wire (draft-ietf-secsh-filexfer-02): the requests the
 * side channel sends and the replies it reads. Every packet is a 32-bit
 * length, a type byte, a 32-bit request id (INIT and VERSION carry a version
 * instead) and the type's fields; strings are a 32-bit length and bytes.
 */
namespace kit::sftpwire {

enum Type : quint8 {
    Init = 1,
    Version = 2,
    Open = 3,
    Close = 4,
    Write = 6,
    OpenDir = 11,
    Remove = 13,
    Rename = 18,
    Status = 101,
    Handle = 102,
};

enum OpenFlag : quint32 {
    OpenRead = 0x01,
    OpenWrite = 0x02,
    OpenCreate = 0x08,
    OpenTruncate = 0x10,
};

enum StatusCode : quint32 {
    StatusOk = 0,
    StatusEof = 1,
    StatusNoSuchFile = 2,
    StatusPermissionDenied = 3,
    StatusFailure = 4,
};

/** The largest reply accepted; OpenSSH's own limit for a packet is 256 KiB. */
constexpr int MAX_REPLY = 256 * 1024;
/** Data bytes of one write request, as OpenSSH's sftp sends them. */
constexpr int WRITE_CHUNK = 32 * 1024;

QByteArray initPacket();
/** Opens a file; a file it creates gets `permissions` (the type bits are the server's). */
QByteArray openPacket(quint32 id, const QByteArray &path, quint32 flags, quint32 permissions);
QByteArray openDirPacket(quint32 id, const QByteArray &path);
QByteArray closePacket(quint32 id, const QByteArray &handle);
QByteArray writePacket(quint32 id, const QByteArray &handle, quint64 offset, const char *data,
                       int size);
QByteArray removePacket(quint32 id, const QByteArray &path);
QByteArray renamePacket(quint32 id, const QByteArray &from, const QByteArray &to);

/** One reply: a status, a handle or the server's version. */
struct Reply
{
    quint8 type = 0;
    /** The request it answers; the version number for VERSION. */
    quint32 id = 0;
    quint32 status = StatusOk;
    QString message;
    QByteArray handle;
};

enum class Parse { Incomplete, Complete, Malformed };

/**
 * Takes the first whole packet off `buffer` into *reply. Incomplete leaves the
 * buffer as it was; Malformed is a packet too long, too short for its type or
 * of a type no request here asks for.
 */
Parse takeReply(QByteArray &buffer, Reply *reply);

/** A reply that is no success: "SFTP status NAME (n): message", or its unexpected type. */
QString failureText(const Reply &reply);
/** A STATUS reply saying OK. */
bool isOk(const Reply &reply);

/** "SSH_FX_NO_SUCH_FILE" and the like; "SSH_FX_<n>" for codes without a name. */
QString statusName(quint32 status);

} // namespace kit::sftpwire
