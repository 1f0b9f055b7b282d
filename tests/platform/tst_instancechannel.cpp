/*
 * Checks InstanceChannel, where the first object for an id holds a lock file and listens on a
 * local socket. A later object with the same id finds it running and sends messages to it.
 * Messages travel as frames of a 4-byte big-endian length followed by UTF-8 text, built by hand
 * here to test split and oversized frames. Other tests cover stale and aged locks, owner-only
 * socket and folder modes, and the fallback folder under TMPDIR when XDG_RUNTIME_DIR is unset.
 * They also check that folders open to all, owned by another account or reached through a link are
 * refused. init and cleanup save and restore both variables, because several tests change them.
 */
#include "platform/qtsolutions/instancechannel.h"

#include "testrunner.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <QtEndian>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

QString uniqueId()
{
    // A fresh UUID for each test keeps its lock and socket names apart from those of other tests
    // and runs.
    return QStringLiteral("parvox-test-") + QUuid::createUuid().toString(QUuid::Id128);
}

QByteArray header(quint32 length)
{
    // The length goes most significant byte first, so a length of 2 is the bytes 00 00 00 02.
    QByteArray data(4, Qt::Uninitialized);
    qToBigEndian<quint32>(length, data.data());
    return data;
}

bool ageFile(const QString &fileName, int days)
{
    // Both access and modification times move back days * 86400 seconds, for 10 days 864000
    // seconds, while the lock's holder keeps running.
    const qint64 when = QDateTime::currentSecsSinceEpoch() - qint64(days) * 24 * 3600;
    const struct timeval times[2] = {{when, 0}, {when, 0}};
    return ::utimes(QFile::encodeName(fileName).constData(), times) == 0;
}

/** An account that is not the one running the tests. */
constexpr uid_t kOtherAccount = 54321;

/** Where the channel puts its folder when the session has no runtime folder. */
QString sharedFolderName(const QTemporaryDir &temporary)
{
    // The name is "parvox-" and the numeric uid, for uid 1000 "parvox-1000", directly inside the
    // temporary folder.
    return temporary.filePath(QStringLiteral("parvox-") + QString::number(::getuid()));
}

} // namespace

class InstanceChannelTest : public QObject
{
    Q_OBJECT

private slots:
    void secondChannelSendsToFirst_data();
    void secondChannelSendsToFirst();
    void framesSplitAcrossReads();
    void oversizedFrameIsDropped();
    void staleLockIsTakenOver();
    void agedLockOfLiveHolderStays();
    void socketIsOwnerOnly();
    void noInstanceMeansNoDelivery();
    void sharedTemporaryFolderGetsAPrivateFolder();
    void untrustedFolderIsRefused_data();
    void untrustedFolderIsRefused();
    void lockErrorIsNoInstance();

    void init();
    void cleanup();

private:
    QByteArray m_runtimeFolder;
    QByteArray m_temporaryFolder;
};

void InstanceChannelTest::init()
{
    // Saved before each test so that cleanup can put back whatever the test changed.
    m_runtimeFolder = qgetenv("XDG_RUNTIME_DIR");
    m_temporaryFolder = qgetenv("TMPDIR");
}

void InstanceChannelTest::cleanup()
{
    // An empty saved TMPDIR is restored by unsetting it, which lets Qt fall back to its default
    // temporary folder.
    qputenv("XDG_RUNTIME_DIR", m_runtimeFolder);
    if (m_temporaryFolder.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", m_temporaryFolder);
}

void InstanceChannelTest::secondChannelSendsToFirst_data()
{
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("one path") << QStringList{"/home/bob/a.txt"};
    QTest::newRow("in order") << QStringList{"/x/1", "/x/2", "/x/3"};
    QTest::newRow("accents and blanks") << QStringList{"/tmp/Été 2024/ça.pdf"};
}

void InstanceChannelTest::secondChannelSendsToFirst()
{
    QFETCH(QStringList, messages);

    const QString id = uniqueId();
    // The first object for an id takes the lock and listens, so isRunning() is false for it and
    // true for the second.
    InstanceChannel first(id);
    InstanceChannel second(id);
    QVERIFY(!first.isRunning());
    QVERIFY(second.isRunning());

    QSignalSpy received(&first, &InstanceChannel::messageReceived);
    // Counts are checked right after the sends with no extra wait, so each message must have been
    // emitted by the first before sendMessage returns.
    for (const QString &message : messages)
        QVERIFY(second.sendMessage(message, 5000));

    QCOMPARE(received.size(), messages.size());
    // Order is kept: the i-th signal carries the i-th message.
    for (int i = 0; i < messages.size(); ++i)
        QCOMPARE(received.at(i).at(0).toString(), messages.at(i));
}

void InstanceChannelTest::framesSplitAcrossReads()
{
    const QString id = uniqueId();
    InstanceChannel first(id);
    QVERIFY(!first.isRunning());
    QSignalSpy received(&first, &InstanceChannel::messageReceived);

    QLocalSocket socket;
    // serverName() is a socket path (stat is run on it below), so a plain QLocalSocket reaches the
    // first object directly.
    socket.connectToServer(first.serverName());
    QVERIFY(socket.waitForConnected(2000));
    const QByteArray text = QStringLiteral("/data/é.txt").toUtf8();
    // "/data/é.txt" is 12 UTF-8 bytes, because é takes two. The stream is a 4-byte header, those
    // 12 bytes, another header and "/y", 22 bytes in all.
    const QByteArray whole = header(text.size()) + text + header(2) + "/y";
    // Two bytes are only half a header, so no message may come out.
    socket.write(whole.left(2));
    socket.flush();
    QTest::qWait(50);
    QCOMPARE(received.size(), 0);
    // Bytes 2 to 8 complete the header and bring 5 of the 12 text bytes, which is still no whole
    // frame.
    socket.write(whole.mid(2, 7));
    socket.flush();
    QTest::qWait(50);
    QCOMPARE(received.size(), 0);
    // The rest completes both frames in one write, so one read must give two messages.
    socket.write(whole.mid(9));
    QTRY_COMPARE(received.size(), 2);
    QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("/data/é.txt"));
    QCOMPARE(received.at(1).at(0).toString(), QStringLiteral("/y"));
}

void InstanceChannelTest::oversizedFrameIsDropped()
{
    const QString id = uniqueId();
    InstanceChannel first(id);
    QVERIFY(!first.isRunning());
    QSignalSpy received(&first, &InstanceChannel::messageReceived);

    QLocalSocket socket;
    socket.connectToServer(first.serverName());
    QVERIFY(socket.waitForConnected(2000));
    // A declared length one past kMaxFrameBytes makes the first object close the connection
    // without emitting anything for the 100 bytes that follow.
    socket.write(header(InstanceChannel::kMaxFrameBytes + 1) + QByteArray(100, 'x'));
    QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(received.size(), 0);
}

void InstanceChannelTest::staleLockIsTakenOver()
{
    const QString id = uniqueId();
    InstanceChannel probe(id);
    // A lock left by a process that no longer exists.
    QFile lock(probe.lockFileName());
    // The lock is written before any channel for this id holds it, at the path the channel uses.
    QVERIFY(lock.open(QIODevice::WriteOnly));
    // The lines are pid, application and host, so QLockFile can check the pid on this host and
    // finds no such process, which makes the lock stale.
    lock.write("999999999\nparvox-desktop\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();

    InstanceChannel first(id);
    QVERIFY(!first.isRunning());
    InstanceChannel second(id);
    QVERIFY(second.isRunning());
    // The second reaches the first, so the object that took over the lock is also listening.
    QVERIFY(second.sendMessage("/after/recovery", 5000));
}

void InstanceChannelTest::agedLockOfLiveHolderStays()
{
    const QString id = uniqueId();
    InstanceChannel first(id);
    QVERIFY(!first.isRunning());
    // The lock looks ten days old, but its holder is still running, so the second must still find
    // the first running.
    QVERIFY(ageFile(first.lockFileName(), 10));

    InstanceChannel second(id);
    QVERIFY(second.isRunning());
    QSignalSpy received(&first, &InstanceChannel::messageReceived);
    QVERIFY(second.sendMessage("/still/here", 5000));
    QCOMPARE(received.size(), 1);
}

void InstanceChannelTest::socketIsOwnerOnly()
{
    InstanceChannel first(uniqueId());
    QVERIFY(!first.isRunning());
    struct stat info
    {
    };
    QCOMPARE(::stat(QFile::encodeName(first.serverName()).constData(), &info), 0);
    QVERIFY(S_ISSOCK(info.st_mode));
    // 0077 masks the group and other bits, so 0700 or 0600 pass and 0755 would fail.
    QCOMPARE(info.st_mode & 0077, mode_t(0));
}

void InstanceChannelTest::noInstanceMeansNoDelivery()
{
    InstanceChannel only(uniqueId());
    QVERIFY(!only.isRunning());
    // The instance itself has nobody to send to.
    QVERIFY(!only.sendMessage("/nowhere", 300));
}

void InstanceChannelTest::sharedTemporaryFolderGetsAPrivateFolder()
{
    QTemporaryDir temporary;
    // With no session runtime folder, the channel falls back to TMPDIR, here a folder of this
    // test's own.
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(temporary.path()));

    const QString id = uniqueId();
    InstanceChannel first(id);
    QVERIFY(!first.isRunning());
    const QString folder = sharedFolderName(temporary);
    QCOMPARE(QFileInfo(first.lockFileName()).absolutePath(), folder);
    QCOMPARE(QFileInfo(first.serverName()).absolutePath(), folder);
    struct stat info
    {
    };
    // lstat does not follow links, so a link in place of the folder would fail S_ISDIR.
    QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &info), 0);
    QVERIFY(S_ISDIR(info.st_mode));
    QCOMPARE(info.st_uid, ::getuid());
    // The mode must be exactly 0700: the owner has everything and nobody else has anything.
    QCOMPARE(info.st_mode & 0777, mode_t(0700));

    // A later start finds the folder it made and reaches the instance there.
    InstanceChannel second(id);
    // The second object computes the same folder, accepts it as its own and so finds the first.
    QVERIFY(second.isRunning());
    QSignalSpy received(&first, &InstanceChannel::messageReceived);
    QVERIFY(second.sendMessage("/in/private", 5000));
    QCOMPARE(received.size(), 1);
}

void InstanceChannelTest::untrustedFolderIsRefused_data()
{
    QTest::addColumn<bool>("session");    // the session's runtime folder, else the shared one
    QTest::addColumn<int>("mode");        // of the folder the channel would use
    QTest::addColumn<bool>("otherOwner"); // that folder belongs to another account
    QTest::addColumn<bool>("link");       // the name in the shared folder is a link to it

    QTest::newRow("runtime folder open to all") << true << 0777 << false << false;
    QTest::newRow("runtime folder of another account") << true << 0700 << true << false;
    QTest::newRow("shared name open to all") << false << 0777 << false << false;
    QTest::newRow("shared name of another account") << false << 0700 << true << false;
    // The link's target is the tester's own folder with mode 0700 and would pass on its own, so
    // only the link causes refusal.
    QTest::newRow("shared name is a link") << false << 0700 << false << true;
}

void InstanceChannelTest::untrustedFolderIsRefused()
{
    QFETCH(bool, session);
    QFETCH(int, mode);
    QFETCH(bool, otherOwner);
    QFETCH(bool, link);

    QTemporaryDir temporary;
    // The session case puts the folder in force through XDG_RUNTIME_DIR. The shared case puts it
    // where sharedFolderName says, under TMPDIR.
    QString folder = session ? temporary.filePath("runtime") : sharedFolderName(temporary);
    if (link) {
        const QString target = temporary.filePath("target");
        QVERIFY(QDir().mkdir(target));
        QVERIFY(QFile::link(target, folder));
        // chmod follows links, so the mode and owner are set on the target, and the name stays a
        // link.
        folder = target;
    } else {
        QVERIFY(QDir().mkdir(folder));
    }
    // chmod alone sets the mode, with no umask applied, so 0777 really leaves the folder open to
    // all.
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(mode)), 0);
    // Changing the owner to another account needs privileges the run must have; a group of -1
    // leaves the group unchanged.
    if (otherOwner)
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), kOtherAccount, gid_t(-1)), 0);
    if (session) {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
    } else {
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(temporary.path()));
    }

    // The channel neither takes a lock nor listens there ...
    const QString id = uniqueId();
    InstanceChannel first(id);
    QVERIFY(!first.isRunning());
    // Neither the lock file nor the socket exists, so the channel created nothing in the refused
    // folder.
    QVERIFY(!QFileInfo::exists(first.lockFileName()));
    QVERIFY(!QFileInfo::exists(first.serverName()));

    // ... and whoever holds the lock and listens there first gets nothing.
    QLockFile strangerLock(first.lockFileName());
    QVERIFY(strangerLock.tryLock(0));
    QLocalServer stranger;
    // A stranger that holds the lock and listens on the name must still not count as a running
    // instance.
    QVERIFY(stranger.listen(first.serverName()));
    InstanceChannel second(id);
    QVERIFY(!second.isRunning());
    QVERIFY(!second.sendMessage("/home/me/private.pdf", 300));
    QTest::qWait(50);
    // No connection reached the stranger, so the path was never sent to it.
    QVERIFY(!stranger.hasPendingConnections());
}

void InstanceChannelTest::lockErrorIsNoInstance()
{
    // A name longer than the file system takes: the lock fails, but nobody holds it.
    const QString id = uniqueId() + QString(300, QLatin1Char('x'));
    InstanceChannel first(id);
    QVERIFY(!first.isRunning());
    InstanceChannel second(id);
    // A lock that cannot be made counts as no instance for both objects, so the second has nobody
    // to send to.
    QVERIFY(!second.isRunning());
    QVERIFY(!second.sendMessage("/home/me/a.txt", 300));
}

PARVOX_TEST_CLASS(InstanceChannelTest)
#include "tst_instancechannel.moc"
