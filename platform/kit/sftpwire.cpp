/*
 * Builds the SFTP request packets and parses the server's replies for the side channel.
 * PacketWriter reserves the length word, appends fields in wire order and fills the length in
 * during done(). takeReply reads one length-prefixed packet off a receive buffer, checks its
 * bounds, and lets a FieldReader decode only STATUS, HANDLE and VERSION bodies. failureText and
 * statusName turn a reply that is not a success into readable text.
 */
#include "sftpwire.h"

#include <QtEndian>

namespace kit::sftpwire {

namespace {
/** Length, type and id come before every reply's fields. */
const int HEADER = 9;

/** Appends big-endian numbers and length-prefixed strings to one packet. */
class PacketWriter
{
public:
    // The first four bytes stay zero until done() overwrites them, so a packet is complete only
    // after done().
    explicit PacketWriter(quint8 type)
    {
        m_bytes.reserve(64);
        number32(0); // the length, set by done()
        m_bytes.append(char(type));
    }

    PacketWriter &number32(quint32 value)
    {
        char bytes[4];
        qToBigEndian(value, bytes);
        m_bytes.append(bytes, 4);
        return *this;
    }

    PacketWriter &number64(quint64 value)
    {
        char bytes[8];
        qToBigEndian(value, bytes);
        m_bytes.append(bytes, 8);
        return *this;
    }

    // A string is its 32-bit length followed by its bytes, with no terminator.
    PacketWriter &string(const char *data, int size)
    {
        number32(quint32(size));
        m_bytes.append(data, size);
        return *this;
    }

    PacketWriter &string(const QByteArray &text) { return string(text.constData(), text.size()); }

    // The length counts everything after itself: a Close with id 7 and a 6-byte handle is 1 type
    // byte + 4 id bytes + 4 + 6 string bytes = 15.
    QByteArray done()
    {
        qToBigEndian(quint32(m_bytes.size() - 4), m_bytes.data());
        return m_bytes;
    }

private:
    QByteArray m_bytes;
};

/** Reads the fields of one packet's body; every read fails once the body runs out. */
class FieldReader
{
public:
    FieldReader(const char *data, int size)
        : m_data(data)
        , m_left(size)
    {
    }

    bool number32(quint32 *value)
    {
        // A failed read consumes nothing, so the position stays where it was.
        if (m_left < 4)
            return false;
        *value = qFromBigEndian<quint32>(m_data);
        m_data += 4;
        m_left -= 4;
        return true;
    }

    bool string(QByteArray *text)
    {
        quint32 size = 0;
        // The declared size is checked against what is left before copying, so a string claiming
        // more than the body holds fails instead of reading past it.
        if (!number32(&size) || size > quint32(m_left))
            return false;
        *text = QByteArray(m_data, int(size));
        m_data += size;
        m_left -= int(size);
        return true;
    }

private:
    const char *m_data;
    int m_left;
};

// Close uses this shape too: a handle is sent exactly like a path, as an id and one string.
QByteArray pathPacket(Type type, quint32 id, const QByteArray &path)
{
    return PacketWriter(type).number32(id).string(path).done();
}
} // namespace

QByteArray initPacket()
{
    // INIT carries the protocol version 3 where other packets carry an id.
    return PacketWriter(Init).number32(3).done();
}

QByteArray openPacket(quint32 id, const QByteArray &path, quint32 flags, quint32 permissions)
{
    // The attribute flags word says that permissions are the only attribute following.
    const quint32 attributePermissions = 0x04;
    return PacketWriter(Open)
        .number32(id)
        .string(path)
        .number32(flags)
        .number32(attributePermissions)
        .number32(permissions)
        .done();
}

QByteArray openDirPacket(quint32 id, const QByteArray &path)
{
    return pathPacket(OpenDir, id, path);
}

QByteArray closePacket(quint32 id, const QByteArray &handle)
{
    return pathPacket(Close, id, handle);
}

QByteArray writePacket(quint32 id, const QByteArray &handle, quint64 offset, const char *data,
                       int size)
{
    return PacketWriter(Write)
        .number32(id)
        .string(handle)
        .number64(offset)
        .string(data, size)
        .done();
}

QByteArray removePacket(quint32 id, const QByteArray &path)
{
    return pathPacket(Remove, id, path);
}

QByteArray renamePacket(quint32 id, const QByteArray &from, const QByteArray &to)
{
    return PacketWriter(Rename).number32(id).string(from).string(to).done();
}

// Nothing leaves the buffer unless a whole packet parses. A 10-byte buffer announcing length 12 is
// Incomplete, while an announced length of 3, below the 5 bytes of type and id, is Malformed
// before the rest even arrives.
Parse takeReply(QByteArray &buffer, Reply *reply)
{
    if (buffer.size() < 4)
        return Parse::Incomplete;
    const quint32 length = qFromBigEndian<quint32>(buffer.constData());
    if (length < HEADER - 4 || length > quint32(MAX_REPLY))
        return Parse::Malformed;
    // The buffer holds at least 4 bytes here, so the unsigned subtraction cannot wrap.
    if (quint32(buffer.size()) - 4 < length)
        return Parse::Incomplete;

    *reply = Reply();
    reply->type = quint8(buffer.at(4));
    reply->id = qFromBigEndian<quint32>(buffer.constData() + 5);
    // The body begins after length, type and id, and is the length minus 5 bytes long.
    FieldReader fields(buffer.constData() + HEADER, int(length) - (HEADER - 4));
    bool whole = true;
    switch (reply->type) {
    case Version:
        // Extension pairs may follow; nothing here asks for one.
        break;
    case Status: {
        QByteArray message;
        whole = fields.number32(&reply->status);
        // Version 3 servers may leave the message and language out.
        if (whole && fields.string(&message))
            reply->message = QString::fromUtf8(message);
        break;
    }
    case Handle: whole = fields.string(&reply->handle); break;
    default: whole = false; break;
    }
    if (!whole)
        return Parse::Malformed;
    // Only a Complete parse removes the packet, along with its 4-byte length; after Malformed the
    // bytes stay in place.
    buffer.remove(0, int(length) + 4);
    return Parse::Complete;
}

// A STATUS 2 with message "No such file" reads "SFTP status SSH_FX_NO_SUCH_FILE (2): No such
// file". A HANDLE where a status was due is named by its type number, 102.
QString failureText(const Reply &reply)
{
    QString text = reply.type == Status
        ? QStringLiteral("SFTP status %1 (%2)").arg(statusName(reply.status)).arg(reply.status)
        : QStringLiteral("an SFTP reply of type %1 where a status was due").arg(reply.type);
    if (!reply.message.isEmpty())
        text += QStringLiteral(": ") + reply.message;
    return text;
}

bool isOk(const Reply &reply)
{
    return reply.type == Status && reply.status == StatusOk;
}

QString statusName(quint32 status)
{
    static const char *const names[] = {
        "SSH_FX_OK",
        "SSH_FX_EOF",
        "SSH_FX_NO_SUCH_FILE",
        "SSH_FX_PERMISSION_DENIED",
        "SSH_FX_FAILURE",
        "SSH_FX_BAD_MESSAGE",
        "SSH_FX_NO_CONNECTION",
        "SSH_FX_CONNECTION_LOST",
        "SSH_FX_OP_UNSUPPORTED",
        "SSH_FX_INVALID_HANDLE",
        "SSH_FX_NO_SUCH_PATH",
        "SSH_FX_FILE_ALREADY_EXISTS",
        "SSH_FX_WRITE_PROTECT",
        "SSH_FX_NO_MEDIA",
        "SSH_FX_NO_SPACE_ON_FILESYSTEM",
        "SSH_FX_QUOTA_EXCEEDED",
        "SSH_FX_UNKNOWN_PRINCIPAL",
        "SSH_FX_LOCK_CONFLICT",
        "SSH_FX_DIR_NOT_EMPTY",
        "SSH_FX_NOT_A_DIRECTORY",
        "SSH_FX_INVALID_FILENAME",
        "SSH_FX_LINK_LOOP",
    };
    // The table is indexed by status code, so its 22 names cover codes 0 to 21; code 40 comes out
    // as SSH_FX_40.
    if (status < sizeof(names) / sizeof(names[0]))
        return QString::fromLatin1(names[status]);
    return QStringLiteral("SSH_FX_%1").arg(status);
}

} // namespace kit::sftpwire
