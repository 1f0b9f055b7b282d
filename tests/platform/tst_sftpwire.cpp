/*
 * Checks the SFTP wire helpers in two directions: each request builder must give exactly the bytes
 * built here by hand from big-endian, length-prefixed fields, and takeReply must take one whole
 * reply off the front of a buffer. It must leave a partial reply in place and reject a broken one.
 * The local helpers build the expected bytes, so the tests compare against the layout itself
 * rather than against the code under test. The reply cases are data-driven: each row gives the
 * input bytes, the expected Parse result, the reply fields and how many bytes must remain
 * afterwards.
 */
#include "testrunner.h"

#include "platform/kit/sftpwire.h"

#include <QTest>
#include <QtEndian>

namespace wire = kit::sftpwire;

namespace {
// Four bytes, most significant first; 3 becomes 00 00 00 03.
QByteArray number32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// A length-prefixed string: "/a/b" becomes 00 00 00 04 followed by its four characters.
QByteArray text(const QByteArray &bytes)
{
    return number32(quint32(bytes.size())) + bytes;
}

/** A packet: its length, then the type byte and the body. */
QByteArray packet(quint8 type, const QByteArray &body)
{
    // The length counts the type byte too, so an empty body still gives a length of 1.
    return number32(quint32(body.size() + 1)) + char(type) + body;
}
} // namespace

/** The second SFTP channel's packets: requests as the protocol lays them out, replies read safely.
 */
class SftpWireTest : public QObject
{
    Q_OBJECT

private slots:
    void requestsFollowTheLayout();
    void repliesAreTakenWhole_data();
    void repliesAreTakenWhole();
};

void SftpWireTest::requestsFollowTheLayout()
{
    // Init carries only the version word, 3.
    QCOMPARE(wire::initPacket(), packet(wire::Init, number32(3)));
    QCOMPARE(
        wire::openPacket(7, "/a/b", wire::OpenWrite | wire::OpenCreate, 0100644),
        packet(wire::Open,
               number32(7) + text("/a/b") + number32(0x0a) + number32(0x04) + number32(0100644)));
    // The offset 1 << 33 (8589934592) needs more than 32 bits, so a builder that cut it to a
    // 32-bit field would give different bytes.
    QByteArray offset(8, '\0');
    qToBigEndian(quint64(1) << 33, offset.data());
    QCOMPARE(wire::writePacket(9, "H1", quint64(1) << 33, "xyz", 3),
             packet(wire::Write, number32(9) + text("H1") + offset + text("xyz")));
    QCOMPARE(wire::renamePacket(2, "old", "new"),
             packet(wire::Rename, number32(2) + text("old") + text("new")));
}

void SftpWireTest::repliesAreTakenWhole_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("parse");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("handle");
    QTest::addColumn<int>("left"); // bytes left in the buffer

    const int complete = int(wire::Parse::Complete);
    const int incomplete = int(wire::Parse::Incomplete);
    const int malformed = int(wire::Parse::Malformed);
    const QByteArray status
        = packet(wire::Status, number32(5) + number32(2) + text("No such file") + text(""));
    const QByteArray handle = packet(wire::Handle, number32(6) + text("H\x01\x02"));

    // takeReply must take only the first packet, so exactly the handle reply's bytes stay behind.
    QTest::newRow("status, then the next reply")
        << status + handle << complete << int(wire::Status) << QByteArray() << handle.size();
    QTest::newRow("status without message") << packet(wire::Status, number32(5) + number32(0))
                                            << complete << int(wire::Status) << QByteArray() << 0;
    QTest::newRow("handle") << handle << complete << int(wire::Handle) << QByteArray("H\x01\x02")
                            << 0;
    QTest::newRow("version with an extension")
        << packet(wire::Version, number32(3) + text("ext") + text("1")) << complete
        << int(wire::Version) << QByteArray() << 0;
    // Three bytes cannot hold the four-byte length, so nothing is consumed.
    QTest::newRow("length only") << handle.left(3) << incomplete << 0 << QByteArray() << 3;
    QTest::newRow("body cut") << handle.left(handle.size() - 1) << incomplete << 0 << QByteArray()
                              << handle.size() - 1;
    QTest::newRow("handle longer than its packet")
        << packet(wire::Handle, number32(6) + number32(50) + "H") << malformed << 0 << QByteArray()
        << 0;
    QTest::newRow("status cut short")
        << packet(wire::Status, number32(5) + "\x00\x00") << malformed << 0 << QByteArray() << 0;
    QTest::newRow("type nobody asked for")
        << packet(104, number32(5) + number32(0)) << malformed << 0 << QByteArray() << 0;
    QTest::newRow("shorter than a header")
        << number32(2) + "ab" << malformed << 0 << QByteArray() << 0;
    // This is refused from the length word alone, though only one body byte has arrived, so an
    // oversized length never makes the caller wait for its body.
    QTest::newRow("longer than any reply")
        << number32(wire::MAX_REPLY + 1) + "x" << malformed << 0 << QByteArray() << 0;
}

void SftpWireTest::repliesAreTakenWhole()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, parse);
    QFETCH(int, type);
    QFETCH(QByteArray, handle);
    QFETCH(int, left);

    QByteArray buffer = bytes;
    wire::Reply reply;
    QCOMPARE(int(wire::takeReply(buffer, &reply)), parse);
    // After Malformed, the buffer's contents are not checked.
    if (parse == int(wire::Parse::Malformed))
        return;
    QCOMPARE(buffer.size(), left);
    if (parse != int(wire::Parse::Complete))
        return;
    QCOMPARE(int(reply.type), type);
    QCOMPARE(reply.handle, handle);
    // Only the first row carries the id, code and message; the status without a message is 4 + 1 +
    // 4 + 4 = 13 bytes, so the size test skips it.
    if (type == wire::Status && bytes.size() > 13) {
        QCOMPARE(reply.id, quint32(5));
        QCOMPARE(reply.status, quint32(wire::StatusNoSuchFile));
        QCOMPARE(reply.message, QStringLiteral("No such file"));
    }
}

PARVOX_TEST_CLASS(SftpWireTest)
#include "tst_sftpwire.moc"
