/*
 * Checks the kit's objects that work without a server: CkDateTimeW converting between SYSTEMTIME
 * fields and a UTC QDateTime, CkSFtpDirW handing out entries, and CkZipW saving its error text.
 * HostKeyPolicy is checked for its fingerprints, pin matching and known_hosts lookups. WaitSpin is
 * checked for whether a history of waits gives it a spin budget. The last test sets options on
 * CkZipW and CkSshW, reads them back, and checks that calls made without a connection fail with
 * error texts that start with the method name. Each test builds its own objects.
 */
#include "testrunner.h"

#include "platform/kit/ckdatetimew.h"
#include "platform/kit/cksftpdirw.h"
#include "platform/kit/cksshw.h"
#include "platform/kit/ckzipw.h"
#include "platform/kit/hostkeypolicy.h"
#include "platform/kit/waitspin.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

/**
 * The kit's plain objects: dates, listings, saved errors, host-key rules, the wait before
 * sleeping, calls without a link.
 */
class KitObjectsTest : public QObject
{
    Q_OBJECT

private slots:
    void dateTimeKeepsTheInstant_data();
    void dateTimeKeepsTheInstant();
    void impossibleDatesAreRefused();
    void listingHandsOutCopies();
    void savedErrorIsOwnerOnly();
    void fingerprintAndPins_data();
    void fingerprintAndPins();
    void recordedKeyTypes_data();
    void recordedKeyTypes();
    void waitLooksOnlyOnAQuickLink_data();
    void waitLooksOnlyOnAQuickLink();
    void shellsKeepSettingsAndFailReadably();
};

void KitObjectsTest::dateTimeKeepsTheInstant_data()
{
    QTest::addColumn<QDateTime>("local");

    QTest::newRow("winter") << QDateTime(QDate(2021, 1, 15), QTime(8, 30, 5, 250), Qt::LocalTime);
    QTest::newRow("summer") << QDateTime(QDate(2023, 7, 1), QTime(23, 59, 59), Qt::LocalTime);
    QTest::newRow("epoch day") << QDateTime(QDate(1970, 1, 2), QTime(0, 0), Qt::LocalTime);
}

void KitObjectsTest::dateTimeKeepsTheInstant()
{
    QFETCH(QDateTime, local);

    // The SYSTEMTIME is filled field by field from the local QDateTime.
    SYSTEMTIME in;
    in.wYear = quint16(local.date().year());
    in.wMonth = quint16(local.date().month());
    in.wDay = quint16(local.date().day());
    in.wHour = quint16(local.time().hour());
    in.wMinute = quint16(local.time().minute());
    in.wSecond = quint16(local.time().second());
    in.wMilliseconds = quint16(local.time().msec());

    CkDateTimeW date;
    // true reads the fields as local time. The UTC read-back below, which passes false, shows the
    // other meaning.
    QVERIFY(date.SetFromSystemTime(in, true));
    // The stored instant is UTC: a local 08:30:05.250 in a UTC+1 zone reads back as 07:30:05.250.
    QCOMPARE(date.dateTime(), local.toUTC());
    // Unix time is in whole seconds, so the 250 ms of the winter row are dropped.
    QCOMPARE(date.GetAsUnixTime(), local.toSecsSinceEpoch());

    SYSTEMTIME back;
    QVERIFY(date.GetAsSystemTime(true, back));
    QCOMPARE(back.wYear, in.wYear);
    QCOMPARE(back.wMonth, in.wMonth);
    QCOMPARE(back.wDay, in.wDay);
    QCOMPARE(back.wHour, in.wHour);
    QCOMPARE(back.wMinute, in.wMinute);
    QCOMPARE(back.wSecond, in.wSecond);
    // Qt numbers Monday 1 to Sunday 7, while wDayOfWeek counts Sunday as 0, so % 7 turns Sunday's
    // 7 into 0 and leaves the other days alone.
    QCOMPARE(back.wDayOfWeek, quint16(local.date().dayOfWeek() % 7));

    SYSTEMTIME utc;
    QVERIFY(date.GetAsSystemTime(false, utc));
    // false asks for UTC fields, so the hour follows the UTC conversion.
    QCOMPARE(int(utc.wHour), local.toUTC().time().hour());
}

void KitObjectsTest::impossibleDatesAreRefused()
{
    SYSTEMTIME bad;
    bad.wYear = 2023;
    bad.wMonth = 2;
    bad.wDay = 30;
    CkDateTimeW date;
    // 30 February is refused rather than rolled over into March.
    QVERIFY(!date.SetFromSystemTime(bad, true));
    QVERIFY(!date.get_LastMethodSuccess());
    // The error quotes the fields as year-month-day with no zero padding.
    QVERIFY(date.get_LastErrorText().contains(QStringLiteral("2023-2-30")));
    SYSTEMTIME out;
    // The object never got a valid time, so it cannot be read back as fields either.
    QVERIFY(!date.GetAsSystemTime(true, out));
}

void KitObjectsTest::listingHandsOutCopies()
{
    CkSFtpDirW listing;
    const QDateTime when(QDate(2022, 3, 4), QTime(5, 6, 7), Qt::UTC);
    // 0100644 is the POSIX mode of a regular file with permissions rw-r--r--.
    listing.append(
        CkSFtpFileW(QStringLiteral("a.txt"), QStringLiteral("regular"), 12, when, 0100644));
    QCOMPARE(listing.get_NumFilesAndDirs(), 1);
    // Indexes past the end or below zero give a null pointer rather than an entry.
    QVERIFY(!listing.GetFileObject(1));
    QVERIFY(!listing.GetFileObject(-1));
    QCOMPARE(listing.GetFilename(0), QStringLiteral("a.txt"));

    // The entry is a new object that the caller owns, hence the unique_ptr.
    std::unique_ptr<CkSFtpFileW> entry(listing.GetFileObject(0));
    QCOMPARE(entry->get_FileType(), QStringLiteral("regular"));
    QCOMPARE(entry->get_Size64(), qint64(12));
    std::unique_ptr<CkDateTimeW> modified(entry->GetLastModifiedDt());
    QCOMPARE(modified->dateTime(), when);
    SYSTEMTIME local;
    QVERIFY(entry->get_LastModifiedTime(local));
    // The time comes back as local SYSTEMTIME fields: 05:06 UTC reads as hour 6 in a UTC+1 zone.
    QCOMPARE(int(local.wHour), when.toLocalTime().time().hour());

    // An invalid QDateTime means no time is known, and GetLastModifiedDt then gives null.
    const CkSFtpFileW timeless(QStringLiteral("b"), QStringLiteral("special"), -1, QDateTime(), 0);
    QVERIFY(!timeless.GetLastModifiedDt());
}

void KitObjectsTest::savedErrorIsOwnerOnly()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("error.txt"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("an older, longer text that must go");
    old.close();
    // The old file can be read by group and others and is longer than the error text that replaces
    // it.
    QVERIFY(old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                               | QFileDevice::ReadGroup | QFileDevice::ReadOther));

    CkZipW zip;
    // A zip in a folder that does not exist fails, which leaves an error to save.
    QVERIFY(!zip.NewZip(dir.filePath(QStringLiteral("missing/x.zip"))));
    QVERIFY(zip.SaveLastError(path));
    // The saved file has no group or other bits, whatever the old file's permissions were.
    QCOMPARE(QFile::permissions(path)
                 & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                    | QFileDevice::WriteOther),
             QFileDevice::Permissions());
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // The file holds exactly the error text, so the longer old content was cut off and not just
    // partly overwritten.
    QCOMPARE(QString::fromUtf8(saved.readAll()), zip.get_LastErrorText());
    // Saving into a missing folder fails: folders are not created.
    QVERIFY(!zip.SaveLastError(dir.filePath(QStringLiteral("missing/folder/error.txt"))));
}

void KitObjectsTest::fingerprintAndPins_data()
{
    QTest::addColumn<QString>("pin");
    QTest::addColumn<bool>("same");

    // The blob is in SSH wire form, a 4-byte length of 11 followed by the 11-character
    // "ssh-ed25519" and more bytes.
    const QByteArray blob = QByteArray("\x00\x00\x00\x0b", 4) + "ssh-ed25519 some key bytes";
    // The fingerprint is "SHA256:" followed by the unpadded base64 of the blob's SHA-256.
    const QString expected = QStringLiteral("SHA256:")
        + QString::fromLatin1(QCryptographicHash::hash(blob, QCryptographicHash::Sha256)
                                  .toBase64(QByteArray::OmitTrailingEquals));
    QTest::newRow("as shown") << expected << true;
    QTest::newRow("padded") << expected + QLatin1Char('=') << true;
    // mid(7) drops the seven characters of "SHA256:", so a bare hash must match too.
    QTest::newRow("bare") << expected.mid(7) << true;
    // normalizePin must trim blanks and accept the prefix in either case.
    QTest::newRow("lower-case prefix, blanks")
        << QStringLiteral("  sha256:") + expected.mid(7) + QStringLiteral(" ") << true;
    // A well-formed pin of another key must not match.
    QTest::newRow("other key") << QStringLiteral("SHA256:AAAA") << false;
}

void KitObjectsTest::fingerprintAndPins()
{
    QFETCH(QString, pin);
    QFETCH(bool, same);

    const QByteArray blob = QByteArray("\x00\x00\x00\x0b", 4) + "ssh-ed25519 some key bytes";
    const QString fingerprint = kit::HostKeyPolicy::fingerprint(blob);
    QVERIFY(fingerprint.startsWith(QLatin1String("SHA256:")));
    QVERIFY(!fingerprint.endsWith(QLatin1Char('=')));
    // Each pin is normalised and then compared as text with the fingerprint.
    QCOMPARE(kit::HostKeyPolicy::normalizePin(pin) == fingerprint, same);
}

void KitObjectsTest::recordedKeyTypes_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("port");
    QTest::addColumn<QStringList>("types");

    const QByteArray salt("0123456789abcdefghij");
    // A hashed entry is "|1|", the base64 salt, "|" and the base64 HMAC-SHA1 of the host keyed by
    // the salt. The host here is "[example.org]:2222", the bracketed form used for a port other
    // than 22.
    const QByteArray hashed = "|1|" + salt.toBase64() + "|"
        + QMessageAuthenticationCode::hash("[example.org]:2222", salt, QCryptographicHash::Sha1)
              .toBase64();
    QTest::newRow("plain, other port") << QByteArray("[example.org]:2222 ssh-ed25519 AAAA") << 2222
                                       << QStringList{QStringLiteral("ssh-ed25519")};
    // On port 22 the bare name is used, and a comma list names several hosts for one key.
    QTest::newRow("plain name on port 22")
        << QByteArray("example.org,10.0.0.1 ecdsa-sha2-nistp256 AAAA") << 22
        << QStringList{QStringLiteral("ecdsa-sha2-nistp256")};
    // The bracketed port 2200 does not match a lookup on port 2222.
    QTest::newRow("wrong port") << QByteArray("[example.org]:2200 ssh-ed25519 AAAA") << 2222
                                << QStringList();
    QTest::newRow("hashed") << hashed + " ssh-rsa AAAA" << 2222
                            << QStringList{QStringLiteral("ssh-rsa")};
    QTest::newRow("wildcard") << QByteArray("*.org ssh-ed25519 AAAA") << 22
                              << QStringList{QStringLiteral("ssh-ed25519")};
    // A negated pattern that matches rejects the line even though *.org matches.
    QTest::newRow("negated") << QByteArray("*.org,!example.org ssh-ed25519 AAAA") << 22
                             << QStringList();
    // A line that starts with a marker such as @cert-authority gives no recorded key type.
    QTest::newRow("marker line") << QByteArray("@cert-authority *.org ssh-ed25519 AAAA") << 22
                                 << QStringList();
}

void KitObjectsTest::recordedKeyTypes()
{
    QFETCH(QByteArray, line);
    QFETCH(int, port);
    QFETCH(QStringList, types);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("known_hosts"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The comment and blank lines before the entry must be skipped.
    file.write("# comment\n\n" + line + "\n");
    file.close();
    // With an empty second argument, the given path is the only known_hosts file.
    const kit::HostKeyPolicy policy = kit::HostKeyPolicy::resolve(path, QString());
    QCOMPARE(policy.knownHostsFiles(), QStringList{path});
    QCOMPARE(policy.recordedKeyTypes(QStringLiteral("example.org"), port), types);
}

void KitObjectsTest::waitLooksOnlyOnAQuickLink_data()
{
    QTest::addColumn<QVector<qint64>>("waitsUs");
    QTest::addColumn<bool>("looks");

    // Builds a list holding the same wait, in microseconds, the given number of times.
    const auto repeated = [](qint64 us, int times) {
        return QVector<qint64>(times, us);
    };
    QTest::newRow("no wait yet") << QVector<qint64>() << false;
    // Five waits of 150 µs count as a quick link, which gives a spin budget.
    QTest::newRow("loopback answers") << repeated(150, 5) << true;
    // Waits of zero give no budget, the same as having no history at all.
    QTest::newRow("answers at once") << repeated(0, 5) << false;
    QTest::newRow("remote server") << repeated(20000, 5) << false;
    // A single 20 ms wait after quick ones removes the budget.
    QTest::newRow("one slow answer on loopback") << repeated(150, 10) + repeated(20000, 1) << false;
    // Twenty quick waits after three slow ones bring the budget back.
    QTest::newRow("loopback again after the login")
        << repeated(50000, 3) + repeated(150, 20) << true;
}

void KitObjectsTest::waitLooksOnlyOnAQuickLink()
{
    QFETCH(QVector<qint64>, waitsUs);
    QFETCH(bool, looks);

    kit::WaitSpin spin;
    for (const qint64 us : qAsConst(waitsUs))
        spin.waited(us);
    // A budget above zero is what counts as looking before sleeping.
    QCOMPARE(spin.budgetUs() > 0, looks);
    // Whatever the history, the budget stays within SPIN_LIMIT_US.
    QVERIFY(spin.budgetUs() <= kit::WaitSpin::SPIN_LIMIT_US);
}

void KitObjectsTest::shellsKeepSettingsAndFailReadably()
{
    CkZipProgressW zipProgress;
    CkZipW zip;
    // The callback object is kept as given and read back as the same pointer.
    zip.put_EventCallbackObject(&zipProgress);
    zip.put_HeartbeatMs(1000);
    QCOMPARE(zip.eventCallbackObject(), &zipProgress);
    QCOMPARE(zip.get_HeartbeatMs(), 1000);
    // Unzip with no zip opened returns -1 and sets an error text that starts with the method name.
    QCOMPARE(zip.Unzip(QStringLiteral("/tmp")), -1);
    QVERIFY(!zip.get_LastMethodSuccess());
    QVERIFY(zip.get_LastErrorText().startsWith(QLatin1String("Unzip: ")));

    CkBaseProgressW progress;
    CkSshW ssh;
    ssh.put_EventCallbackObject(&progress);
    ssh.put_IdleTimeoutMs(5000);
    QCOMPARE(ssh.get_IdleTimeoutMs(), 5000);
    QVERIFY(!ssh.get_IsConnected());
    // Connect is expected to fail here, and each channel call after it must fail as well.
    QVERIFY(!ssh.Connect(QStringLiteral("127.0.0.1"), 22));
    QCOMPARE(ssh.OpenSessionChannel(), -1);
    QVERIFY(ssh.get_LastErrorText().startsWith(QLatin1String("OpenSessionChannel: ")));
    QVERIFY(!ssh.SendReqExec(1, QStringLiteral("true")));
    QVERIFY(!ssh.ChannelReceiveToClose(1));
    // Reading from a channel that never opened gives an empty string.
    QCOMPARE(ssh.GetReceivedText(1, QStringLiteral("ansi")), QString());
    QVERIFY(!ssh.CheckConnection());
    // The version is known without any connection.
    QVERIFY(!ssh.get_Version().isEmpty());
}

PARVOX_TEST_CLASS(KitObjectsTest)
#include "tst_kitobjects.moc"
