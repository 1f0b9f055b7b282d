/*
 * Exercises a CkSFtpW client against the live test server. It covers uploads and downloads by name
 * and by handle, the small-upload path with its probe, ExpectSmallUpload requests sent ahead of
 * time, resumed transfers, listings, path operations, RealPath, error texts, modification times
 * and text reads. init opens a session for every test and cleanup drops it. Tests check results
 * both through the client and by reading the server's files directly through serverPath. Several
 * tests make calls in a row on one session to show that a failure or an unused expectation leaves
 * the channel in step for the next call.
 */
#include "sftptestsupport.h"
#include "sshdtest.h"
#include "testrunner.h"

#include "platform/kit/cksftpw.h"

#include "sshdfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>
#include <utime.h>

/** Files and folders through a live session: bytes, sizes, times, names, listings, texts. */
class SftpTransferTest : public SshdTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void roundTripIsByteExact_data();
    void roundTripIsByteExact();
    void transfersByHandle();
    void smallUploadInOneExchange_data();
    void smallUploadInOneExchange();
    void smallUploadTakesTheUsualRoad();
    void expectedSmallUpload_data();
    void expectedSmallUpload();
    void twoExpectedUploads_data();
    void twoExpectedUploads();
    void renameRunsItsHookWhileAwaited_data();
    void renameRunsItsHookWhileAwaited();
    void resumedUpload_data();
    void resumedUpload();
    void resumedDownload_data();
    void resumedDownload();
    void listingSkipsDotsAndTypesLinks();
    void pathOperations();
    void realPathFollowsLinks_data();
    void realPathFollowsLinks();
    void refusalsNameTheSftpStatus_data();
    void refusalsNameTheSftpStatus();
    void modificationTimeTravelsInUtc();
    void textsAreDecodedAcrossReads();
    void handlesDieWithTheirSession();

private:
    // Path of name inside the per-test temporary folder m_dir.
    QString local(const QString &name) const { return m_dir->filePath(name); }

    std::unique_ptr<CkSFtpW> m_sftp;
};

void SftpTransferTest::init()
{
    SshdTest::init();
    m_sftp.reset(new CkSFtpW);
    QString error;
    // Every test starts connected, and a failure to open here fails the test.
    QVERIFY2(sftptest::open(*m_sftp, *m_sshd, m_sshd->port(), &error), qPrintable(error));
}

void SftpTransferTest::cleanup()
{
    m_sftp.reset();
    SshdTest::cleanup();
}

void SftpTransferTest::roundTripIsByteExact_data()
{
    QTest::addColumn<qint64>("size");

    // Sizes around transfer boundaries: 0, 1, 30000, one MiB plus 7 and five MiB plus 123, so the
    // last piece of the larger sizes is partial.
    QTest::newRow("empty") << qint64(0);
    QTest::newRow("one byte") << qint64(1);
    QTest::newRow("one request") << qint64(30000);
    QTest::newRow("window plus 7") << qint64((1 << 20) + 7);
    QTest::newRow("several windows") << qint64((5 << 20) + 123);
}

void SftpTransferTest::roundTripIsByteExact()
{
    QFETCH(qint64, size);
    // The size doubles as the seed argument, and each row uses its own remote name, so rows never
    // see each other's files.
    const QByteArray content = sftptest::randomBytes(size, quint32(size));
    QVERIFY(sftptest::writeFile(local(QStringLiteral("up.bin")), content));
    const QString remote = QStringLiteral("/data/round-%1.bin").arg(size);

    QVERIFY2(m_sftp->UploadFileByName(remote, local(QStringLiteral("up.bin"))),
             qPrintable(m_sftp->get_LastErrorText()));
    QCOMPARE(sftptest::readFile(m_sshd->serverPath(remote)), content);
    // 0x7077 keeps the Owner, Group and Other permission bits and drops the User bits, which
    // depend on who runs the test. The expected set is rw-r--r--.
    QCOMPARE(QFileInfo(m_sshd->serverPath(remote)).permissions() & 0x7077,
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                 | QFileDevice::ReadOther);
    QCOMPARE(m_sftp->GetFileSize64(remote, true, false), size);

    QVERIFY2(m_sftp->DownloadFileByName(remote, local(QStringLiteral("down.bin"))),
             qPrintable(m_sftp->get_LastErrorText()));
    QCOMPARE(sftptest::readFile(local(QStringLiteral("down.bin"))), content);
}

void SftpTransferTest::transfersByHandle()
{
    const QByteArray content = sftptest::randomBytes(3 << 20, 3);
    QVERIFY(sftptest::writeFile(local(QStringLiteral("h.bin")), content));
    // A relative path, resolved from the session's home folder, so it lands under /votrecompte on
    // the server.
    const QString remote = QStringLiteral("votrecompte/handle.bin");

    const QString writing
        = m_sftp->OpenFile(remote, QStringLiteral("writeOnly"), QStringLiteral("createTruncate"));
    // An open handle is expected to start with 'H'.
    QVERIFY2(writing.startsWith(QLatin1Char('H')), qPrintable(m_sftp->get_LastErrorText()));
    QVERIFY2(m_sftp->UploadFile(writing, local(QStringLiteral("h.bin"))),
             qPrintable(m_sftp->get_LastErrorText()));
    // Size asked through the open handle. In every call here, the third argument is true where a
    // handle is passed and false where a path is.
    QCOMPARE(m_sftp->GetFileSize64(writing, true, true), qint64(content.size()));
    QVERIFY(m_sftp->CloseHandle(writing));
    // A second close of the same handle must fail.
    QVERIFY(!m_sftp->CloseHandle(writing));
    QCOMPARE(sftptest::readFile(m_sshd->serverPath(remote)), content);

    const QString reading
        = m_sftp->OpenFile(remote, QStringLiteral("readOnly"), QStringLiteral("openExisting"));
    QVERIFY(!reading.isEmpty());
    QVERIFY(reading != writing);
    // Eof is false on a fresh read handle and true once DownloadFile has read it all.
    QVERIFY(!m_sftp->Eof(reading));
    QVERIFY(m_sftp->DownloadFile(reading, local(QStringLiteral("back.bin"))));
    QVERIFY(m_sftp->Eof(reading));
    QVERIFY(m_sftp->CloseHandle(reading));
    QCOMPARE(sftptest::readFile(local(QStringLiteral("back.bin"))), content);

    // A folder handle is no file handle, and the other way round.
    const QString folder = m_sftp->OpenDir(QStringLiteral("votrecompte"));
    QVERIFY(!m_sftp->UploadFile(folder, local(QStringLiteral("h.bin"))));
    QVERIFY(m_sftp->CloseHandle(folder));
}

void SftpTransferTest::smallUploadInOneExchange_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("probed"); // "", "missing", "file", "folder"
    // Enum values are stored as int, so these columns need no metatype declaration.
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("probe");

    const int uploaded = int(CkSFtpW::SmallUpload::Uploaded);
    const int notSeen = int(CkSFtpW::Probe::NotSeen);
    const int file = int(CkSFtpW::Probe::File);
    const QString target = QStringLiteral("/data/small/new.bin");
    QTest::newRow("empty, no probe") << qint64(0) << target << QString() << uploaded << notSeen;
    QTest::newRow("one byte, final name missing")
        << qint64(1) << target << QStringLiteral("missing") << uploaded
        << int(CkSFtpW::Probe::Missing);
    // 98309 bytes: three full 32768-byte pieces and 5 more.
    QTest::newRow("several writes, final name a file")
        << qint64(3 * 32768 + 5) << target << QStringLiteral("file") << uploaded << file;
    // SMALL_UPLOAD_MAX is the largest size still taken, and a folder at the probed name is
    // reported as Other.
    QTest::newRow("largest, final name a folder")
        << CkSFtpW::SMALL_UPLOAD_MAX << target << QStringLiteral("folder") << uploaded
        << int(CkSFtpW::Probe::Other);
    // The 100000-byte long.bin set up below is overwritten with 10 bytes, and the full-content
    // comparison fails if its tail survives.
    QTest::newRow("longer file there is truncated")
        << qint64(10) << QStringLiteral("/data/small/long.bin") << QStringLiteral("file")
        << uploaded << file;
    // The target's folder is missing, so the open fails with NotOpened and the error text must
    // name SSH_FX_NO_SUCH_FILE.
    QTest::newRow("no such folder")
        << qint64(10) << QStringLiteral("/data/none/x.bin") << QStringLiteral("file")
        << int(CkSFtpW::SmallUpload::NotOpened) << notSeen;
}

void SftpTransferTest::smallUploadInOneExchange()
{
    QFETCH(qint64, size);
    QFETCH(QString, target);
    QFETCH(QString, probed);
    QFETCH(int, result);
    QFETCH(int, probe);
    const QString folder = m_sshd->serverPath(QStringLiteral("/data/small"));
    // Fixtures for every row: a folder and a file at the probed names, and a 100000-byte long.bin.
    // Each is handed to the account with giveToAccount.
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/folder")));
    QVERIFY(m_sshd->giveToAccount(folder));
    QVERIFY(sftptest::writeFile(folder + QStringLiteral("/file"), "older"));
    QVERIFY(sftptest::writeFile(folder + QStringLiteral("/long.bin"), QByteArray(100000, 'x')));
    QVERIFY(m_sshd->giveToAccount(folder + QStringLiteral("/long.bin")));
    const QByteArray content = sftptest::randomBytes(size, quint32(size) + 1);
    QVERIFY(sftptest::writeFile(local(QStringLiteral("small.bin")), content));
    // An empty probed column means no probe path is passed.
    const QString probePath
        = probed.isEmpty() ? QString() : QStringLiteral("/data/small/") + probed;

    // Twice on one session, the usual calls in between: the second channel stays in step.
    for (int round = 0; round < 2; ++round) {
        CkSFtpW::Probe seen = CkSFtpW::Probe::Other;
        const CkSFtpW::SmallUpload answer = m_sftp->UploadSmallFileByName(
            target, local(QStringLiteral("small.bin")), probePath, &seen);
        QCOMPARE(int(answer), result);
        if (answer != CkSFtpW::SmallUpload::Uploaded) {
            QVERIFY2(m_sftp->get_LastErrorText().contains(QLatin1String("SSH_FX_NO_SUCH_FILE")),
                     qPrintable(m_sftp->get_LastErrorText()));
        } else {
            QCOMPARE(int(seen), probe);
            QCOMPARE(sftptest::readFile(m_sshd->serverPath(target)), content);
            QCOMPARE(QFileInfo(m_sshd->serverPath(target)).permissions() & 0x7077,
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                         | QFileDevice::ReadOther);
        }
        // A plain call after each round checks that the session still answers after the small
        // upload.
        const QString listing = m_sftp->OpenDir(QStringLiteral("/data/small"));
        QVERIFY2(!listing.isNull(), qPrintable(m_sftp->get_LastErrorText()));
        QVERIFY(m_sftp->CloseHandle(listing));
    }
    // The probe closed what it opened: the server still lets every handle go.
    m_sftp->Disconnect();
    QString error;
    QVERIFY2(sftptest::open(*m_sftp, *m_sshd, m_sshd->port(), &error), qPrintable(error));
    // After reconnecting, RemoveDir must succeed on the empty folder fixture.
    QVERIFY(m_sftp->RemoveDir(QStringLiteral("/data/small/folder")));
}

void SftpTransferTest::smallUploadTakesTheUsualRoad()
{
    QVERIFY(sftptest::writeFile(local(QStringLiteral("big.bin")),
                                sftptest::randomBytes(CkSFtpW::SMALL_UPLOAD_MAX + 1, 4)));
    QVERIFY(sftptest::writeFile(local(QStringLiteral("small.bin")), "abc"));
    // Starts as File, so the check at the end shows the calls reset it to NotSeen.
    CkSFtpW::Probe probe = CkSFtpW::Probe::File;
    const QString target = QStringLiteral("/data/usual.bin");

    // Too large, missing here, or throttled: nothing is done on the server.
    QCOMPARE(
        m_sftp->UploadSmallFileByName(target, local(QStringLiteral("big.bin")), QString(), &probe),
        CkSFtpW::SmallUpload::Unavailable);
    QCOMPARE(
        m_sftp->UploadSmallFileByName(target, local(QStringLiteral("gone.bin")), QString(), &probe),
        CkSFtpW::SmallUpload::Unavailable);
    // A throttle of 100000 makes the small path unavailable, even for three bytes.
    m_sftp->put_BandwidthThrottleUp(100000);
    QCOMPARE(m_sftp->UploadSmallFileByName(target, local(QStringLiteral("small.bin")), QString(),
                                           &probe),
             CkSFtpW::SmallUpload::Unavailable);
    QCOMPARE(probe, CkSFtpW::Probe::NotSeen);
    QVERIFY(!QFileInfo::exists(m_sshd->serverPath(target)));
}

void SftpTransferTest::expectedSmallUpload_data()
{
    QTest::addColumn<QString>("next");     // what comes after ExpectSmallUpload
    QTest::addColumn<bool>("folderLater"); // the target's folder is made after the expectation

    QTest::newRow("the expected upload") << QStringLiteral("expected") << false;
    QTest::newRow("the expected upload, its bytes sent ahead")
        << QStringLiteral("expected with bytes") << false;
    QTest::newRow("the expected upload, other bytes sent ahead")
        << QStringLiteral("expected with other bytes") << false;
    QTest::newRow("the expected upload, folder made meanwhile")
        << QStringLiteral("expected") << true;
    QTest::newRow("another small upload") << QStringLiteral("other") << false;
    QTest::newRow("a file too large for it") << QStringLiteral("large") << false;
    QTest::newRow("the usual road on its name") << QStringLiteral("usual") << false;
    QTest::newRow("a listing of its folder") << QStringLiteral("listing") << false;
    QTest::newRow("disconnect") << QStringLiteral("disconnect") << false;
}

void SftpTransferTest::expectedSmallUpload()
{
    QFETCH(QString, next);
    QFETCH(bool, folderLater);
    // Static, so each data row counts up and gets its own folder: ahead1, ahead2 and so on.
    static int row = 0;
    const QString folder = QStringLiteral("/data/ahead%1").arg(++row);
    const QString target = folder + QStringLiteral("/v.zip.tmp");
    const QString final = folder + QStringLiteral("/v.zip");
    const QString onServer = m_sshd->serverPath(target);
    if (!folderLater) {
        QVERIFY(QDir().mkpath(m_sshd->serverPath(folder)));
        QVERIFY(m_sshd->giveToAccount(m_sshd->serverPath(folder)));
    }
    const QByteArray content = sftptest::randomBytes(40000, 7);
    QVERIFY(sftptest::writeFile(local(QStringLiteral("v.zip")), content));
    QVERIFY(sftptest::writeFile(local(QStringLiteral("large.zip")),
                                sftptest::randomBytes(CkSFtpW::SMALL_UPLOAD_MAX + 1, 8)));

    QVERIFY(
        sftptest::writeFile(local(QStringLiteral("other.zip")), sftptest::randomBytes(50000, 9)));
    // Bytes sent ahead with the expectation: the real file, another file, or none as a null
    // string.
    const QString ahead = next == QLatin1String("expected with bytes")
        ? local(QStringLiteral("v.zip"))
        : next == QLatin1String("expected with other bytes") ? local(QStringLiteral("other.zip"))
                                                             : QString();
    // Registers the expected upload before any of the calls below.
    m_sftp->ExpectSmallUpload(target, final, ahead);
    // Calls on other names leave the expectation waiting. Its requests go out behind the
    // first rename's, so the server has handled them when it answers a second one.
    QVERIFY(m_sftp->CreateDir(folder + QStringLiteral("-elsewhere")));
    QVERIFY(m_sftp->RenameFile(folder + QStringLiteral("-elsewhere"),
                               folder + QStringLiteral("-renamed")));
    QVERIFY(m_sftp->RenameFile(folder + QStringLiteral("-renamed"),
                               folder + QStringLiteral("-elsewhere")));
    // With its folder in place, the target already exists on the server once the renames have been
    // answered. When the folder is made only now, no such check is made.
    if (folderLater)
        QVERIFY(m_sftp->CreateDir(folder));
    else
        QVERIFY(QFileInfo::exists(onServer));

    CkSFtpW::Probe probe = CkSFtpW::Probe::NotSeen;
    QByteArray expected; // what the target holds in the end; null: nothing
    // Every expected row, even the one with other bytes sent ahead, must end with the real content
    // and a Missing probe of final.
    if (next.startsWith(QLatin1String("expected"))) {
        QCOMPARE(
            m_sftp->UploadSmallFileByName(target, local(QStringLiteral("v.zip")), final, &probe),
            CkSFtpW::SmallUpload::Uploaded);
        QCOMPARE(probe, CkSFtpW::Probe::Missing);
        expected = content;
    } else if (next == QLatin1String("other")) {
        // A small upload to a different name must leave nothing at target.
        QCOMPARE(m_sftp->UploadSmallFileByName(folder + QStringLiteral("/w.zip.tmp"),
                                               local(QStringLiteral("v.zip")), QString(), &probe),
                 CkSFtpW::SmallUpload::Uploaded);
    } else if (next == QLatin1String("large")) {
        QCOMPARE(m_sftp->UploadSmallFileByName(target, local(QStringLiteral("large.zip")), final,
                                               &probe),
                 CkSFtpW::SmallUpload::Unavailable);
        // The caller then takes the usual road: what it stores stays.
        QVERIFY(m_sftp->UploadFileByName(target, local(QStringLiteral("large.zip"))));
        expected = sftptest::readFile(local(QStringLiteral("large.zip")));
    } else if (next == QLatin1String("usual")) {
        QVERIFY(m_sftp->UploadFileByName(target, local(QStringLiteral("v.zip"))));
        expected = content;
    } else if (next == QLatin1String("listing")) {
        // The listing must come back empty, so no early file of the expectation is in the folder
        // when it is read.
        const QString handle = m_sftp->OpenDir(folder);
        const std::unique_ptr<CkSFtpDirW> listing(m_sftp->ReadDir(handle));
        QVERIFY(listing);
        QVERIFY(m_sftp->CloseHandle(handle));
        QCOMPARE(listing->get_NumFilesAndDirs(), 0);
    } else {
        // Disconnecting must also leave nothing at target on the server.
        m_sftp->Disconnect();
    }
    if (expected.isNull())
        QVERIFY(!QFileInfo::exists(onServer));
    else
        QCOMPARE(sftptest::readFile(onServer), expected);

    // Nothing of the expectation is left in the channel: the session goes on.
    if (!m_sftp->get_IsConnected()) {
        QString error;
        QVERIFY2(sftptest::open(*m_sftp, *m_sshd, m_sshd->port(), &error), qPrintable(error));
    }
    // Uploads to final with target as the probe: Missing when the row left nothing at target, File
    // when it left the expected bytes.
    QCOMPARE(m_sftp->UploadSmallFileByName(final, local(QStringLiteral("v.zip")), target, &probe),
             CkSFtpW::SmallUpload::Uploaded);
    QCOMPARE(probe, expected.isNull() ? CkSFtpW::Probe::Missing : CkSFtpW::Probe::File);
}

void SftpTransferTest::twoExpectedUploads_data()
{
    // Names: the uploads expected, in order, then those made; what each of a, b, c must
    // hold in the end is what was uploaded to it, or nothing.
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("uploaded");

    QTest::newRow("both, in their order") << QStringLiteral("ab") << QStringLiteral("ab");
    QTest::newRow("the second only") << QStringLiteral("ab") << QStringLiteral("b");
    // a is expected twice but uploaded once.
    QTest::newRow("the first, expected again") << QStringLiteral("aab") << QStringLiteral("ab");
    // a and b are expected but never uploaded, so neither their target nor their final name may
    // exist at the end.
    QTest::newRow("a third") << QStringLiteral("abc") << QStringLiteral("c");
    // Uploads in the reverse of the expected order.
    QTest::newRow("in another order") << QStringLiteral("ab") << QStringLiteral("ba");
}

void SftpTransferTest::twoExpectedUploads()
{
    QFETCH(QString, expected);
    QFETCH(QString, uploaded);
    // Each row gets a distinct folder, as in expectedSmallUpload.
    static int row = 0;
    const QString folder = QStringLiteral("/data/two-ahead%1").arg(++row);
    QVERIFY(QDir().mkpath(m_sshd->serverPath(folder)));
    QVERIFY(m_sshd->giveToAccount(m_sshd->serverPath(folder)));
    const auto target = [&](QChar name) {
        return folder + QLatin1Char('/') + name + ".zip.tmp";
    };
    const auto final = [&](QChar name) {
        return folder + QLatin1Char('/') + name + ".zip";
    };
    const auto source = [&](QChar name) {
        return local(QString(name) + ".zip");
    };
    QMap<QChar, QByteArray> contents;
    for (const QChar name : QStringLiteral("abc")) {
        // Sizes and seeds differ by letter: a gets 20097 bytes with seed 97.
        contents[name] = sftptest::randomBytes(20000 + name.unicode(), name.unicode());
        QVERIFY(sftptest::writeFile(source(name), contents[name]));
    }

    // Each expectation sends that file's bytes ahead.
    for (const QChar name : expected)
        m_sftp->ExpectSmallUpload(target(name), final(name), source(name));
    // A rename sends the openings; the bytes follow the opens' answers.
    QVERIFY(m_sftp->CreateDir(folder + QStringLiteral("/x")));
    QVERIFY(m_sftp->RenameFile(folder + QStringLiteral("/x"), folder + QStringLiteral("/y")));
    for (const QChar name : uploaded) {
        CkSFtpW::Probe probe = CkSFtpW::Probe::NotSeen;
        QCOMPARE(m_sftp->UploadSmallFileByName(target(name), source(name), final(name), &probe),
                 CkSFtpW::SmallUpload::Uploaded);
        QCOMPARE(probe, CkSFtpW::Probe::Missing);
        // The rename to final must succeed right after the small upload.
        QVERIFY(m_sftp->RenameFile(target(name), final(name)));
    }
    // Every expectation was met or withdrawn by then: no early file is left.
    for (const QChar name : QStringLiteral("abc"))
        QVERIFY2(!QFileInfo::exists(m_sshd->serverPath(target(name))), qPrintable(target(name)));
    QVERIFY(m_sftp->get_IsConnected());
    m_sftp->Disconnect();
    for (const QChar name : QStringLiteral("abc")) {
        const QString stored = m_sshd->serverPath(final(name));
        if (uploaded.contains(name))
            QCOMPARE(sftptest::readFile(stored), contents[name]);
        else
            QVERIFY2(!QFileInfo::exists(stored), qPrintable(stored));
    }
}

void SftpTransferTest::renameRunsItsHookWhileAwaited_data()
{
    QTest::addColumn<bool>("secondChannel"); // a small upload opens it first
    QTest::addColumn<bool>("nameTaken");
    QTest::addColumn<bool>("renamed");
    QTest::addColumn<int>("hookRuns");

    QTest::newRow("second channel") << true << false << true << 1;
    // The request went out: the hook ran, whatever the server answers.
    QTest::newRow("second channel, name taken") << true << true << false << 1;
    // After a plain upload the rename goes through the first channel and the hook is never called.
    QTest::newRow("first channel") << false << false << true << 0;
}

void SftpTransferTest::renameRunsItsHookWhileAwaited()
{
    QFETCH(bool, secondChannel);
    QFETCH(bool, nameTaken);
    QFETCH(bool, renamed);
    QFETCH(int, hookRuns);
    // currentDataTag keeps each row in its own folder.
    const QString folder = QStringLiteral("/data/hooked-") + QTest::currentDataTag();
    QVERIFY(QDir().mkpath(m_sshd->serverPath(folder)));
    QVERIFY(m_sshd->giveToAccount(m_sshd->serverPath(folder)));
    const QString from = folder + QStringLiteral("/a.zip.tmp");
    const QString to = folder + QStringLiteral("/a.zip");
    const QByteArray content = sftptest::randomBytes(5000, 5);
    QVERIFY(sftptest::writeFile(local(QStringLiteral("a.zip")), content));
    if (secondChannel) {
        CkSFtpW::Probe probe = CkSFtpW::Probe::NotSeen;
        QCOMPARE(
            m_sftp->UploadSmallFileByName(from, local(QStringLiteral("a.zip")), QString(), &probe),
            CkSFtpW::SmallUpload::Uploaded);
    } else {
        QVERIFY2(m_sftp->UploadFileByName(from, local(QStringLiteral("a.zip"))),
                 qPrintable(m_sftp->get_LastErrorText()));
    }
    // Taking the name makes the rename fail, since a plain rename never replaces a target.
    if (nameTaken)
        QVERIFY(sftptest::writeFile(m_sshd->serverPath(to), "older"));

    int runs = 0;
    // The hook only increments runs, so runs counts how many times RenameFile called it.
    QCOMPARE(m_sftp->RenameFile(from, to, [&] { ++runs; }), renamed);
    QCOMPARE(runs, hookRuns);
    QCOMPARE(sftptest::readFile(m_sshd->serverPath(to)), renamed ? content : QByteArray("older"));
    // The link stays in step after the hook: the next call is answered.
    QVERIFY(m_sftp->RemoveFile(renamed ? to : from));
}

void SftpTransferTest::resumedUpload_data()
{
    QTest::addColumn<int>("remoteBytes");
    QTest::addColumn<bool>("remoteDiffers");

    // 2 MiB plus 99 is 2097251 bytes. resumedUpload builds its content with the same size, so the
    // two must stay equal.
    const int size = (2 << 20) + 99;
    // -1 means no remote file is created.
    QTest::newRow("nothing there yet") << -1 << false;
    QTest::newRow("empty remote file") << 0 << false;
    QTest::newRow("half there") << size / 2 << false;
    QTest::newRow("all there") << size << false;
    // A remote file longer than the local one cannot be its beginning: it is sent again.
    QTest::newRow("remote longer") << size + 5000 << true;
}

void SftpTransferTest::resumedUpload()
{
    QFETCH(int, remoteBytes);
    QFETCH(bool, remoteDiffers);
    const QByteArray content = sftptest::randomBytes((2 << 20) + 99, 21);
    QVERIFY(sftptest::writeFile(local(QStringLiteral("r.bin")), content));
    const QString remote = QStringLiteral("/data/resume-up.bin");
    const QString onServer = m_sshd->serverPath(remote);
    // Clears what an earlier row left at the shared remote name.
    QFile::remove(onServer);
    if (remoteBytes >= 0) {
        // A true prefix of the local bytes, or random bytes of that length when remoteDiffers.
        const QByteArray there
            = remoteDiffers ? sftptest::randomBytes(remoteBytes, 5) : content.left(remoteBytes);
        QVERIFY(sftptest::writeFile(onServer, there));
        QVERIFY(m_sshd->giveToAccount(onServer));
    }

    QVERIFY2(m_sftp->ResumeUploadFileByName(remote, local(QStringLiteral("r.bin"))),
             qPrintable(m_sftp->get_LastErrorText()));
    // In every row the remote file ends equal to the local one, whether it was resumed, left as it
    // was, or sent again.
    QCOMPARE(sftptest::readFile(onServer), content);
}

void SftpTransferTest::resumedDownload_data()
{
    QTest::addColumn<int>("localBytes");
    QTest::addColumn<bool>("localDiffers");

    const int size = (2 << 20) + 99;
    QTest::newRow("nothing here yet") << -1 << false;
    QTest::newRow("half here") << size / 2 << false;
    QTest::newRow("all here") << size << false;
    // A local file longer than the remote one, holding other bytes, must end replaced by the
    // remote content.
    QTest::newRow("local longer") << size + 7 << true;
}

void SftpTransferTest::resumedDownload()
{
    QFETCH(int, localBytes);
    QFETCH(bool, localDiffers);
    const QByteArray content = sftptest::randomBytes((2 << 20) + 99, 22);
    const QString remote = QStringLiteral("/data/resume-down.bin");
    // The remote content is written straight into the server folder, and -1 leaves no local file.
    QVERIFY(sftptest::writeFile(m_sshd->serverPath(remote), content));
    const QString target = local(QStringLiteral("partial.bin"));
    if (localBytes >= 0)
        QVERIFY(sftptest::writeFile(target,
                                    localDiffers ? sftptest::randomBytes(localBytes, 9)
                                                 : content.left(localBytes)));

    QVERIFY2(m_sftp->ResumeDownloadFileByName(remote, target),
             qPrintable(m_sftp->get_LastErrorText()));
    QCOMPARE(sftptest::readFile(target), content);
}

void SftpTransferTest::listingSkipsDotsAndTypesLinks()
{
    const QString folder = m_sshd->serverPath(QStringLiteral("/data/list"));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
    QVERIFY(sftptest::writeFile(folder + QStringLiteral("/file.txt"), "abc"));
    // A link to a folder and a dangling one: listed as links, never followed.
    QVERIFY(QFile::link(QStringLiteral("sub"), folder + QStringLiteral("/to-sub")));
    QVERIFY(QFile::link(QStringLiteral("nowhere"), folder + QStringLiteral("/dangling")));
    // The folder itself, with an empty suffix, and each entry are handed to the account.
    for (const QString &name : {QString(), QStringLiteral("/sub"), QStringLiteral("/file.txt"),
                                QStringLiteral("/to-sub"), QStringLiteral("/dangling")})
        QVERIFY(m_sshd->giveToAccount(folder + name));

    const QString handle = m_sftp->OpenDir(QStringLiteral("/data/list"));
    QVERIFY2(!handle.isEmpty(), qPrintable(m_sftp->get_LastErrorText()));
    // The caller owns the returned listing, which is wrapped in unique_ptr, as are the entries
    // below.
    std::unique_ptr<CkSFtpDirW> listing(m_sftp->ReadDir(handle));
    QVERIFY2(listing, qPrintable(m_sftp->get_LastErrorText()));
    QVERIFY(m_sftp->CloseHandle(handle));

    QMap<QString, QString> types;
    for (int i = 0; i < listing->get_NumFilesAndDirs(); ++i) {
        std::unique_ptr<CkSFtpFileW> entry(listing->GetFileObject(i));
        types.insert(entry->get_Filename(), entry->get_FileType());
        if (entry->get_Filename() == QLatin1String("file.txt"))
            QCOMPARE(entry->get_Size64(), qint64(3));
    }
    const QMap<QString, QString> expected{{QStringLiteral("sub"), QStringLiteral("directory")},
                                          {QStringLiteral("file.txt"), QStringLiteral("regular")},
                                          {QStringLiteral("to-sub"), QStringLiteral("symLink")},
                                          {QStringLiteral("dangling"), QStringLiteral("symLink")}};
    // The match is exact, so the listing has no . or .. entries and no extra names.
    QCOMPARE(types, expected);

    // A file handle cannot be listed; a missing folder cannot be opened.
    QVERIFY(!m_sftp->ReadDir(QStringLiteral("H999999")));
    // A missing folder gives a null string, not just an empty one.
    QVERIFY(m_sftp->OpenDir(QStringLiteral("/data/no-such")).isNull());
    QVERIFY(m_sftp->get_LastErrorText().contains(QStringLiteral("SSH_FX_NO_SUCH_FILE")));
}

void SftpTransferTest::pathOperations()
{
    QVERIFY(m_sftp->CreateDir(QStringLiteral("/data/ops")));
    // Masked as in roundTripIsByteExact, and a new folder is expected as rwxr-xr-x.
    QCOMPARE(QFileInfo(m_sshd->serverPath(QStringLiteral("/data/ops"))).permissions() & 0x7077,
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                 | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                 | QFileDevice::ExeOther);
    // Creating an existing folder fails.
    QVERIFY(!m_sftp->CreateDir(QStringLiteral("/data/ops")));
    // A relative path lands under /votrecompte on the server.
    QVERIFY(m_sftp->CreateDir(QStringLiteral("votrecompte/ops")));
    QVERIFY(QFileInfo(m_sshd->serverPath(QStringLiteral("/votrecompte/ops"))).isDir());

    QVERIFY(sftptest::writeFile(m_sshd->serverPath(QStringLiteral("/data/ops/a")), "A"));
    QVERIFY(sftptest::writeFile(m_sshd->serverPath(QStringLiteral("/data/ops/b")), "B"));
    // Plain rename: an existing target is never replaced.
    QVERIFY(!m_sftp->RenameFile(QStringLiteral("/data/ops/a"), QStringLiteral("/data/ops/b")));
    QCOMPARE(sftptest::readFile(m_sshd->serverPath(QStringLiteral("/data/ops/b"))),
             QByteArray("B"));
    QVERIFY(m_sftp->RenameFile(QStringLiteral("/data/ops/a"), QStringLiteral("/data/ops/c")));
    QCOMPARE(sftptest::readFile(m_sshd->serverPath(QStringLiteral("/data/ops/c"))),
             QByteArray("A"));

    // A non-empty folder cannot be removed; it goes once both files are gone.
    QVERIFY(!m_sftp->RemoveDir(QStringLiteral("/data/ops")));
    QVERIFY(m_sftp->RemoveFile(QStringLiteral("/data/ops/b")));
    QVERIFY(m_sftp->RemoveFile(QStringLiteral("/data/ops/c")));
    QVERIFY(m_sftp->RemoveDir(QStringLiteral("/data/ops")));
    QVERIFY(!QFileInfo::exists(m_sshd->serverPath(QStringLiteral("/data/ops"))));
    // -1 for a path that no longer exists.
    QCOMPARE(m_sftp->GetFileSize64(QStringLiteral("/data/ops"), true, false), qint64(-1));
}

void SftpTransferTest::realPathFollowsLinks_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("resolved");

    QTest::newRow("the home folder") << "."
                                     << "/";
    QTest::newRow("dots") << "votrecompte/../data//rp/."
                          << "/data/rp";
    QTest::newRow("a link") << "votrecompte/rp-link"
                            << "/data/rp";
    QTest::newRow("a link on the way") << "/votrecompte/rp-link/inner"
                                       << "/data/rp/inner";
    // A missing last part still resolves, while a missing folder on the way gives a null string.
    QTest::newRow("a missing last part") << "votrecompte/rp-link/none"
                                         << "/data/rp/none";
    QTest::newRow("a missing folder on the way") << "data/none/x" << QString();
}

void SftpTransferTest::realPathFollowsLinks()
{
    QFETCH(QString, path);
    QFETCH(QString, resolved);
    QVERIFY(QDir().mkpath(m_sshd->serverPath(QStringLiteral("/data/rp/inner"))));
    // Relative, so that it leads to the same folder inside the chroot; made by the first row.
    const QString link = m_sshd->serverPath(QStringLiteral("/votrecompte/rp-link"));
    // Made once: later rows find the link already there and skip QFile::link.
    QVERIFY(QFileInfo(link).isSymLink() || QFile::link(QStringLiteral("../data/rp"), link));

    QCOMPARE(m_sftp->RealPath(path), resolved);
    // LastMethodSuccess is false exactly when the result is null.
    QCOMPARE(m_sftp->get_LastMethodSuccess(), !resolved.isNull());
    const QString text = m_sftp->get_LastErrorText();
    // On failure the text names the method and the path, for example "RealPath data/none/x: "
    // followed by the reason.
    if (resolved.isNull())
        QVERIFY2(text.startsWith(QStringLiteral("RealPath ") + path + QStringLiteral(": ")),
                 qPrintable(text));
    // A refusal is no broken link.
    QVERIFY(m_sftp->get_IsConnected());
    // A later call on the same session still resolves.
    QCOMPARE(m_sftp->RealPath(QStringLiteral("/data")), QStringLiteral("/data"));
}

void SftpTransferTest::refusalsNameTheSftpStatus_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("status");

    QTest::newRow("remove a missing file") << "remove"
                                           << "SSH_FX_NO_SUCH_FILE";
    QTest::newRow("upload into a read-only folder") << "upload"
                                                    << "SSH_FX_PERMISSION_DENIED";
    QTest::newRow("folder in a read-only folder") << "mkdir"
                                                  << "SSH_FX_PERMISSION_DENIED";
    QTest::newRow("download a missing file") << "download"
                                             << "SSH_FX_NO_SUCH_FILE";
}

void SftpTransferTest::refusalsNameTheSftpStatus()
{
    QFETCH(QString, operation);
    QFETCH(QString, status);

    const QString locked = m_sshd->serverPath(QStringLiteral("/data/locked"));
    QVERIFY(QDir().mkpath(locked));
    QVERIFY(m_sshd->giveToAccount(locked));
    // 0555 makes the folder read-only, so uploads and new folders inside it are refused.
    QVERIFY(::chmod(QFile::encodeName(locked).constData(), 0555) == 0);
    QVERIFY(sftptest::writeFile(local(QStringLiteral("x")), "x"));

    bool ok = true;
    QString path;
    if (operation == QLatin1String("remove")) {
        path = QStringLiteral("/data/not-here");
        ok = m_sftp->RemoveFile(path);
    } else if (operation == QLatin1String("upload")) {
        path = QStringLiteral("/data/locked/x");
        ok = m_sftp->UploadFileByName(path, local(QStringLiteral("x")));
    } else if (operation == QLatin1String("mkdir")) {
        path = QStringLiteral("/data/locked/sub");
        ok = m_sftp->CreateDir(path);
    } else {
        path = QStringLiteral("/data/not-here");
        ok = m_sftp->DownloadFileByName(path, local(QStringLiteral("y")));
    }
    QVERIFY(!ok);
    const QString text = m_sftp->get_LastErrorText();
    // The text must give both the SFTP status name and the path.
    QVERIFY2(text.contains(status) && text.contains(path), qPrintable(text));
    // A refusal is no broken link.
    QVERIFY(m_sftp->get_IsConnected());
    QVERIFY(m_sftp->SendIgnore());
}

void SftpTransferTest::modificationTimeTravelsInUtc()
{
    const QString remote = QStringLiteral("/data/dated.txt");
    const QByteArray onServer = QFile::encodeName(m_sshd->serverPath(remote));
    QVERIFY(sftptest::writeFile(QString::fromLocal8Bit(onServer), "dated"));
    QVERIFY(m_sshd->giveToAccount(QString::fromLocal8Bit(onServer)));
    // Both times are set to 1000000000 so the check below can show the access time is kept.
    const utimbuf before{1000000000, 1000000000};
    QVERIFY(::utime(onServer.constData(), &before) == 0);

    // The same wall-clock fields as those set below, read as local time.
    const QDateTime local(QDate(2020, 5, 6), QTime(7, 8, 9), Qt::LocalTime);
    SYSTEMTIME fields;
    fields.wYear = 2020;
    fields.wMonth = 5;
    fields.wDay = 6;
    fields.wHour = 7;
    fields.wMinute = 8;
    fields.wSecond = 9;
    CkDateTimeW when;
    // The second argument is true, and the st_mtime check below shows the fields were taken as
    // local time.
    QVERIFY(when.SetFromSystemTime(fields, true));
    QVERIFY2(m_sftp->SetLastModifiedDt(remote, false, when),
             qPrintable(m_sftp->get_LastErrorText()));

    struct stat status;
    QVERIFY(::stat(onServer.constData(), &status) == 0);
    // The server must store that local moment, compared in seconds since the epoch.
    QCOMPARE(qint64(status.st_mtime), local.toSecsSinceEpoch());
    QCOMPARE(qint64(status.st_atime), qint64(1000000000)); // the access time stays

    std::unique_ptr<CkDateTimeW> read(m_sftp->GetFileLastModifiedDt(remote, true, false));
    QVERIFY(read);
    // Read back as a UTC date-time, then as local fields with hour 7.
    QCOMPARE(read->dateTime(), local.toUTC());
    SYSTEMTIME back;
    QVERIFY(read->GetAsSystemTime(true, back));
    QCOMPARE(int(back.wHour), 7);

    // The same through a handle, and through a listing entry.
    const QString handle
        = m_sftp->OpenFile(remote, QStringLiteral("readWrite"), QStringLiteral("openExisting"));
    // One hour later, and set through a handle this time.
    CkDateTimeW later(local.addSecs(3600));
    QVERIFY(m_sftp->SetLastModifiedDt(handle, true, later));
    std::unique_ptr<CkDateTimeW> byHandle(m_sftp->GetFileLastModifiedDt(handle, true, true));
    QCOMPARE(byHandle->dateTime(), local.addSecs(3600).toUTC());
    QVERIFY(m_sftp->CloseHandle(handle));

    const QString folder = m_sftp->OpenDir(QStringLiteral("/data"));
    std::unique_ptr<CkSFtpDirW> listing(m_sftp->ReadDir(folder));
    // The listing object is read after its handle is closed.
    m_sftp->CloseHandle(folder);
    bool seen = false;
    for (int i = 0; i < listing->get_NumFilesAndDirs(); ++i) {
        std::unique_ptr<CkSFtpFileW> entry(listing->GetFileObject(i));
        if (entry->get_Filename() != QLatin1String("dated.txt"))
            continue;
        seen = true;
        SYSTEMTIME listed;
        QVERIFY(entry->get_LastModifiedTime(listed));
        // Hour 8 is the time set through the handle, one hour after 7.
        QCOMPARE(int(listed.wHour), 8);
    }
    QVERIFY(seen);
}

void SftpTransferTest::textsAreDecodedAcrossReads()
{
    const QString remote = QStringLiteral("/data/text.txt");
    // é takes two UTF-8 bytes and € three, so byte-sized reads split them; the other characters
    // must pass unchanged.
    const QString text = QStringLiteral("é€ ligne \"1\"\n;%_'");
    const QString writing
        = m_sftp->OpenFile(remote, QStringLiteral("writeOnly"), QStringLiteral("createTruncate"));
    QVERIFY(m_sftp->WriteFileText(writing, QStringLiteral("utf-8"), text));
    QVERIFY(m_sftp->CloseHandle(writing));
    QCOMPARE(sftptest::readFile(m_sshd->serverPath(remote)), text.toUtf8());

    // One byte at a time: a character split between two reads still comes out whole.
    const QString reading = m_sftp->OpenFile(remote, QStringLiteral("readOnly"),
                                             QStringLiteral("openExisting,textMode"));
    QString back;
    // Each ReadFileText call asks for one byte, and the concatenation of all the reads must equal
    // the text.
    while (!m_sftp->Eof(reading))
        back += m_sftp->ReadFileText(reading, 1, QStringLiteral("utf-8"));
    QCOMPARE(back, text);
    QVERIFY(m_sftp->CloseHandle(reading));

    // One read of 1024 bytes gives the first 1024 bytes of a longer file.
    const QByteArray longer = QByteArray(3000, 'x');
    QVERIFY(sftptest::writeFile(m_sshd->serverPath(QStringLiteral("/data/long.txt")), longer));
    const QString first
        = m_sftp->OpenFile(QStringLiteral("/data/long.txt"), QStringLiteral("readOnly"),
                           QStringLiteral("openExisting,textMode"));
    // 1024 bytes of ASCII give 1024 characters. 1976 bytes remain, so Eof is still false.
    QCOMPARE(m_sftp->ReadFileText(first, 1024, QStringLiteral("utf-8")),
             QString(1024, QLatin1Char('x')));
    QVERIFY(!m_sftp->Eof(first));
    QVERIFY(m_sftp->CloseHandle(first));

    // An unknown access word, and readOnly with createNew, both give a null handle.
    QVERIFY(m_sftp->OpenFile(remote, QStringLiteral("sideways"), QStringLiteral("openExisting"))
                .isNull());
    QVERIFY(
        m_sftp->OpenFile(remote, QStringLiteral("readOnly"), QStringLiteral("createNew")).isNull());
}

void SftpTransferTest::handlesDieWithTheirSession()
{
    // A handle from the first session.
    const QString old = m_sftp->OpenDir(QStringLiteral("/data"));
    QVERIFY(!old.isEmpty());
    m_sftp->Disconnect();
    // After Disconnect no request can be sent.
    QVERIFY(!m_sftp->SendIgnore());
    QString error;
    QVERIFY2(sftptest::open(*m_sftp, *m_sshd, m_sshd->port(), &error), qPrintable(error));
    const QString fresh = m_sftp->OpenDir(QStringLiteral("/data"));
    QVERIFY(fresh != old);
    // The stale handle counts as at its end and cannot be listed or closed, and the failed close
    // names it an unknown handle.
    QVERIFY(m_sftp->Eof(old));
    QVERIFY(!m_sftp->ReadDir(old));
    QVERIFY(!m_sftp->CloseHandle(old));
    QVERIFY(m_sftp->get_LastErrorText().contains(QStringLiteral("unknown handle")));
    QVERIFY(m_sftp->CloseHandle(fresh));
}

PARVOX_TEST_CLASS(SftpTransferTest)
#include "tst_sftptransfer.moc"
