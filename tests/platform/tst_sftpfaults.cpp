/*
 * Runs CkSFtpW against a test sshd through a CuttingRelay placed in front of it. The tests tell
 * the relay to black-hole, refuse, stall, cut or delay the link, and its record for each
 * connection reports the bytes carried and the faults applied. init starts the relay in front of
 * the server that SshdTest::init started, and cleanup removes the relay before the server. The
 * tests check that connects and uploads fail within their time-outs with readable reasons, and
 * that a resumed upload sends only the missing tail. They also check that a small upload cut at
 * two points breaks the session as expected, and that a slow link fills a whole write window.
 */
#include "sftptestsupport.h"
#include "sshdtest.h"
#include "testfiles.h"
#include "testrunner.h"

#include "platform/kit/cksftpw.h"

#include "cuttingrelay.h"
#include "sshdfixture.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

/**
 * A link that goes wrong: the relay in front of sshd swallows, refuses, stalls,
 * cuts or slows it. Time bounds here are generous: they tell "within the time-out"
 * from "hangs".
 */
class SftpFaultsTest : public SshdTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void blackHoleEndsWithinTheConnectTimeout();
    void refusedConnectionIsReported();
    void stalledLinkEndsAtTheIdleTimeout();
    void cutUploadResumesWithTheRestOnly();
    void cutSmallUploadBreaksTheSession_data();
    void cutSmallUploadBreaksTheSession();
    void slowLinkCarriesTheWholeWindow();

private:
    std::unique_ptr<CuttingRelay> m_relay;
};

void SftpFaultsTest::init()
{
    SshdTest::init();
    // The relay forwards to the sshd port, and clients connect to m_relay->port() instead.
    m_relay.reset(new CuttingRelay(m_sshd->port()));
    QVERIFY(m_relay->start());
}

void SftpFaultsTest::cleanup()
{
    // The relay goes first because it forwards to the server.
    m_relay.reset();
    SshdTest::cleanup();
}

void SftpFaultsTest::blackHoleEndsWithinTheConnectTimeout()
{
    // The relay takes the connection but passes nothing on, so the SSH handshake never gets an
    // answer.
    m_relay->setBlackHole(true);
    CkSFtpW sftp;
    sftp.put_ConnectTimeoutMs(2000);
    sftp.put_IdleTimeoutMs(5000);
    sftp.put_HostKeyPinSha256(m_sshd->hostKeyFingerprint());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!sftp.Connect(m_sshd->host(), m_relay->port()));
    const qint64 elapsed = clock.elapsed();
    qInfo("black hole: Connect gave up after %lld ms (connect time-out 2000 ms)", elapsed);
    // 10 s of slack above the 2000 ms time-out still tells a time-out from a hang.
    QVERIFY2(elapsed < 2000 + 10000, qPrintable(QString::number(elapsed)));
    QVERIFY2(sftp.get_LastErrorText().contains(QStringLiteral("connect time-out")),
             qPrintable(sftp.get_LastErrorText()));
    QVERIFY(!sftp.get_IsConnected());
    // Only one connection was made, so Connect did not try again.
    QCOMPARE(m_relay->connectionCount(), 1);
    QVERIFY(m_relay->connections().first().blackHoled);
}

void SftpFaultsTest::refusedConnectionIsReported()
{
    // refuseNext(1) refuses just one connection, so the second open goes through.
    m_relay->refuseNext(1);
    CkSFtpW sftp;
    sftp.put_ConnectTimeoutMs(5000);
    QString error;
    // The open fails at the connect step, and its error text starts with that step's name.
    QVERIFY(!sftptest::open(sftp, *m_sshd, m_relay->port(), &error));
    QVERIFY2(error.startsWith(QLatin1String("Connect ")), qPrintable(error));
    // Only the next connection was refused.
    QVERIFY2(sftptest::open(sftp, *m_sshd, m_relay->port(), &error), qPrintable(error));
}

void SftpFaultsTest::stalledLinkEndsAtTheIdleTimeout()
{
    const QString local = m_dir->filePath(QStringLiteral("stall.bin"));
    // 8 << 20 is 8388608 bytes, far more than the 256 KiB let through before the stall.
    QVERIFY(sftptest::writeFile(local, sftptest::randomBytes(8 << 20, 7)));

    CkSFtpW sftp;
    sftp.put_ConnectTimeoutMs(2000);
    sftp.put_IdleTimeoutMs(3000);
    QString error;
    QVERIFY2(sftptest::open(sftp, *m_sshd, m_relay->port(), &error), qPrintable(error));
    // The stall comes 256 KiB past the bytes already sent for the login, in the middle of the
    // upload.
    m_relay->stallAfter(m_relay->connections().first().clientToServer + 256 * 1024);

    QElapsedTimer clock;
    clock.start();
    QVERIFY(!sftp.UploadFileByName(QStringLiteral("/data/stall.bin"), local));
    const qint64 elapsed = clock.elapsed();
    qInfo("stall: the upload failed after %lld ms (idle time-out 3000 ms)", elapsed);
    // At least 2000 ms shows the upload waited instead of failing at once, and the upper bound is
    // again the time-out plus 10 s.
    QVERIFY2(elapsed >= 2000 && elapsed < 3000 + 10000, qPrintable(QString::number(elapsed)));
    QVERIFY2(sftp.get_LastErrorText().contains(QStringLiteral("idle time-out")),
             qPrintable(sftp.get_LastErrorText()));
    QVERIFY(m_relay->connections().first().stalled);
    QVERIFY(!sftp.get_IsConnected());
    QVERIFY(sftp.get_DisconnectReason().contains(QStringLiteral("idle time-out")));
    // The session ended on this side, with disconnect code 0 and the time-out as its reason.
    QCOMPARE(sftp.get_DisconnectCode(), 0);
    // The object stays disconnected, so RemoveFile fails rather than connecting again.
    QVERIFY(!sftp.RemoveFile(QStringLiteral("/data/stall.bin")));
}

void SftpFaultsTest::cutUploadResumesWithTheRestOnly()
{
    // 8388608 + 4321 = 8392929 bytes, so the last part is not a whole number of MiB.
    const qint64 size = (8 << 20) + 4321;
    const QByteArray content = sftptest::randomBytes(size, 11);
    const QString local = m_dir->filePath(QStringLiteral("cut.bin"));
    QVERIFY(sftptest::writeFile(local, content));
    const QString remote = QStringLiteral("/data/cut.bin");

    // The cut comes after 3 << 20 = 3145728 bytes from the client, counted from the start of the
    // connection and so including the login.
    m_relay->cutAfter(3 << 20);
    CkSFtpW sftp;
    sftp.put_IdleTimeoutMs(10000);
    QString error;
    QVERIFY2(sftptest::open(sftp, *m_sshd, m_relay->port(), &error), qPrintable(error));
    QVERIFY(!sftp.UploadFileByName(remote, local));
    QVERIFY(!sftp.get_IsConnected());
    // QTRY because the relay marks the cut in its own event handling.
    QTRY_VERIFY(m_relay->connections().first().cut);
    const qint64 partial = testfiles::settledSize(m_sshd->serverPath(remote));
    QVERIFY2(partial > 0 && partial < size, qPrintable(QString::number(partial)));

    QVERIFY2(sftptest::open(sftp, *m_sshd, m_relay->port(), &error), qPrintable(error));
    // The resume continues from the size already on the server.
    QVERIFY2(sftp.ResumeUploadFileByName(remote, local), qPrintable(sftp.get_LastErrorText()));
    sftp.Disconnect();

    QCOMPARE(sftptest::readFile(m_sshd->serverPath(remote)), content);
    // The second link carried the missing bytes plus the protocol's own, not the whole file.
    QTRY_COMPARE(m_relay->connectionCount(), 2);
    const qint64 sent = m_relay->connections().at(1).clientToServer;
    qInfo("cut at %lld bytes on the server; the resume sent %lld bytes for the %lld missing",
          partial, sent, size - partial);
    // The second link carried at least the missing bytes and less than 256 KiB more, whereas a
    // full re-upload would have gone past that bound by the partial size.
    QVERIFY2(sent >= size - partial && sent < size - partial + 256 * 1024,
             qPrintable(QString::number(sent)));
}

void SftpFaultsTest::cutSmallUploadBreaksTheSession_data()
{
    QTest::addColumn<qint64>("cutAfter"); // bytes past the login
    QTest::addColumn<bool>("secondChannelAgain");

    // A link lost while the channel opens may be a server that drops it for a second
    // channel: the client does not ask again.
    QTest::newRow("while the second channel opens") << qint64(10) << false;
    // 100 KiB past the login falls among the file's writes.
    QTest::newRow("among the writes") << qint64(100 * 1024) << true;
}

void SftpFaultsTest::cutSmallUploadBreaksTheSession()
{
    QFETCH(qint64, cutAfter);
    QFETCH(bool, secondChannelAgain);
    // SMALL_UPLOAD_MAX bytes is the largest file that UploadSmallFileByName is given here.
    const QByteArray content = sftptest::randomBytes(CkSFtpW::SMALL_UPLOAD_MAX, 12);
    const QString local = m_dir->filePath(QStringLiteral("small.bin"));
    QVERIFY(sftptest::writeFile(local, content));
    const QString remote = QStringLiteral("/data/small-cut.bin");

    CkSFtpW sftp;
    sftp.put_IdleTimeoutMs(10000);
    QString error;
    QVERIFY2(sftptest::open(sftp, *m_sshd, m_relay->port(), &error), qPrintable(error));
    // The cut is measured from the bytes already sent by the end of the login, so the column's
    // value counts only what comes after it.
    m_relay->cutAfter(m_relay->connections().first().clientToServer + cutAfter);
    CkSFtpW::Probe probe;
    const CkSFtpW::SmallUpload answer
        = sftp.UploadSmallFileByName(remote, local, QStringLiteral("/data/x"), &probe);
    // Neither Uploaded nor Unavailable: the cut is reported as a failure of its own.
    QVERIFY(answer != CkSFtpW::SmallUpload::Uploaded);
    QVERIFY(answer != CkSFtpW::SmallUpload::Unavailable);
    QVERIFY(!sftp.get_IsConnected());

    QVERIFY2(sftptest::open(sftp, *m_sshd, m_relay->port(), &error), qPrintable(error));
    if (!secondChannelAgain) {
        // Even after reconnecting, the object no longer opens a second channel and answers
        // Unavailable, and the plain upload then carries the file.
        QCOMPARE(sftp.UploadSmallFileByName(remote, local, QStringLiteral("/data/x"), &probe),
                 CkSFtpW::SmallUpload::Unavailable);
        QVERIFY(sftp.UploadFileByName(remote, local));
    } else {
        // The next session opens its own second channel.
        QCOMPARE(sftp.UploadSmallFileByName(remote, local, QStringLiteral("/data/x"), &probe),
                 CkSFtpW::SmallUpload::Uploaded);
        // The probe of /data/x on the new session reports Missing.
        QCOMPARE(probe, CkSFtpW::Probe::Missing);
    }
    // In both cases the whole file ends up on the server.
    QCOMPARE(sftptest::readFile(m_sshd->serverPath(remote)), content);
}

void SftpFaultsTest::slowLinkCarriesTheWholeWindow()
{
    const QByteArray content = sftptest::randomBytes(4 << 20, 34);
    const QString local = m_dir->filePath(QStringLiteral("slow.bin"));
    QVERIFY(sftptest::writeFile(local, content));
    const QString remote = QStringLiteral("/data/slow.bin");

    CkSFtpW sftp;
    QString error;
    QVERIFY2(sftptest::open(sftp, *m_sshd, m_relay->port(), &error), qPrintable(error));
    // Slow from the upload on: long beside the time even a busy client takes to
    // send a window, so the queue shows the window and not the client's speed.
    m_relay->setDelay(200);
    QVERIFY2(sftp.UploadFileByName(remote, local), qPrintable(sftp.get_LastErrorText()));
    sftp.Disconnect();

    // Comparing hashes keeps a failure message short instead of printing 4 MiB.
    QCOMPARE(QCryptographicHash::hash(sftptest::readFile(m_sshd->serverPath(remote)),
                                      QCryptographicHash::Sha1)
                 .toHex(),
             QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex());
    // Only a full window of writes in flight fills the delay that far.
    const qint64 peak = m_relay->connections().first().peakQueuedToServer;
    qInfo("slow link: at most %lld bytes were on their way to the server", peak);
    // The queue must have reached 1.5 MiB, which is 1572864 bytes, on its way to the server at one
    // time.
    QVERIFY2(peak >= 3 * (1 << 20) / 2, qPrintable(QString::number(peak)));
}

PARVOX_TEST_CLASS(SftpFaultsTest)
#include "tst_sftpfaults.moc"
