#include "platform/qtsolutions/instancechannel.h"

#include "testrunner.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>
#include <QtEndian>

#include <sys/stat.h>
#include <sys/time.h>

namespace {

QString uniqueId()
{
    return QStringLiteral("parvox-test-") + QUuid::createUuid().toString(QUuid::Id128);
}

QByteArray header(quint32 length)
{
    QByteArray data(4, Qt::Uninitialized);
    qToBigEndian<quint32>(length, data.data());
    return data;
}

bool ageFile(const QString &fileName, int days)
{
    const qint64 when = QDateTime::currentSecsSinceEpoch() - qint64(days) * 24 * 3600;
    const struct timeval times[2] = {{when, 0}, {when, 0}};
    return ::utimes(QFile::encodeName(fileName).constData(), times) == 0;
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
};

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
    InstanceChannel first(id);
    InstanceChannel second(id);
    QVERIFY(!first.isRunning());
    QVERIFY(second.isRunning());

    QSignalSpy received(&first, &InstanceChannel::messageReceived);
    for (const QString &message : messages)
        QVERIFY(second.sendMessage(message, 5000));

    QCOMPARE(received.size(), messages.size());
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
    socket.connectToServer(first.serverName());
    QVERIFY(socket.waitForConnected(2000));
    const QByteArray text = QStringLiteral("/data/é.txt").toUtf8();
    const QByteArray whole = header(text.size()) + text + header(2) + "/y";
    socket.write(whole.left(2));
    socket.flush();
    QTest::qWait(50);
    QCOMPARE(received.size(), 0);
    socket.write(whole.mid(2, 7));
    socket.flush();
    QTest::qWait(50);
    QCOMPARE(received.size(), 0);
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
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.write("999999999\nparvox-desktop\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();

    InstanceChannel first(id);
    QVERIFY(!first.isRunning());
    InstanceChannel second(id);
    QVERIFY(second.isRunning());
    QVERIFY(second.sendMessage("/after/recovery", 5000));
}

void InstanceChannelTest::agedLockOfLiveHolderStays()
{
    const QString id = uniqueId();
    InstanceChannel first(id);
    QVERIFY(!first.isRunning());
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
    QCOMPARE(info.st_mode & 0077, mode_t(0));
}

void InstanceChannelTest::noInstanceMeansNoDelivery()
{
    InstanceChannel only(uniqueId());
    QVERIFY(!only.isRunning());
    // The instance itself has nobody to send to.
    QVERIFY(!only.sendMessage("/nowhere", 300));
}

PARVOX_TEST_CLASS(InstanceChannelTest)
#include "tst_instancechannel.moc"
