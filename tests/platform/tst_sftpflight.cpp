#include "sftptestsupport.h"
#include "sshdtest.h"
#include "testrunner.h"

#include "platform/kit/cksftpw.h"

#include "cuttingrelay.h"
#include "smallfilesystem.h"
#include "sshdfixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTest>
#include <QVector>

#include <memory>

namespace {

/** One upload of a test: its names and bytes. */
struct Sent
{
    QString temporaryPath;
    QString finalPath;
    QByteArray bytes;
};

/** Sizes across the write requests' boundaries, up to the largest a flight takes. */
const QVector<int> SIZES{0, 1, 32767, 32768, 32769, 100000, 300000, int(CkSFtpW::SMALL_UPLOAD_MAX)};

} // namespace

/**
 * Small uploads in flight on the second channel: many files' requests under
 * way at once, each renamed into place only once its close is acknowledged,
 * landing in posting order; refusals, a full file system and a lost link.
 */
class SftpFlightTest : public SshdTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void landsInPostingOrder_data();
    void landsInPostingOrder();
    void takesWhatItsLimitsAllow();
    void anotherCallGroundsTheFlight();
    void lostLinkLandsTheRestNotStored();

private:
    /** A folder of the account on the server, made as the account's. */
    QString accountFolder(const QString &name) const;
    /** count uploads into folder, of SIZES in turn, each of its own bytes. */
    QVector<Sent> uploads(const QString &folder, int count, int seed) const;
    /** Every landing, waited for, in the order they come. */
    QVector<CkSFtpW::FlightLanding> landAll(CkSFtpW &sftp) const;
    /** The names below the server folder that end as temporaries. */
    QStringList temporariesBelow(const QString &folder) const;

    std::unique_ptr<CkSFtpW> m_sftp;
};

void SftpFlightTest::init()
{
    SshdTest::init();
    m_sftp = std::make_unique<CkSFtpW>();
    QString error;
    QVERIFY2(sftptest::open(*m_sftp, *m_sshd, m_sshd->port(), &error), qPrintable(error));
}

void SftpFlightTest::cleanup()
{
    m_sftp.reset();
    SshdTest::cleanup();
}

QString SftpFlightTest::accountFolder(const QString &name) const
{
    const QString folder = QStringLiteral("/data/") + name;
    const QString onServer = m_sshd->serverPath(folder);
    if (!QDir().mkpath(onServer) || !m_sshd->giveToAccount(onServer))
        qWarning("cannot make %s", qPrintable(onServer));
    return folder;
}

QVector<Sent> SftpFlightTest::uploads(const QString &folder, int count, int seed) const
{
    QVector<Sent> sent;
    for (int i = 0; i < count; ++i) {
        const QString final = folder + QStringLiteral("/f%1.zip").arg(i);
        sent.append({final + QStringLiteral(".tmp"), final,
                     sftptest::randomBytes(SIZES.at(i % SIZES.size()), quint32(seed + i))});
    }
    return sent;
}

QVector<CkSFtpW::FlightLanding> SftpFlightTest::landAll(CkSFtpW &sftp) const
{
    QVector<CkSFtpW::FlightLanding> landings;
    CkSFtpW::FlightLanding landing;
    while (sftp.NextFlightLanding(true, &landing))
        landings << landing;
    return landings;
}

QStringList SftpFlightTest::temporariesBelow(const QString &folder) const
{
    QStringList found;
    QDirIterator it(m_sshd->serverPath(folder), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QLatin1String(".tmp")))
            found << path;
    }
    return found;
}

void SftpFlightTest::landsInPostingOrder_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("faultAt"); // the first upload it hits; -1: none

    QTest::newRow("every file stored") << QString() << -1;
    // The open of the file in a folder the account may not write to is refused: the files
    // after it are not renamed either, so the usual road meets the server as before.
    QTest::newRow("an open refused mid-flight") << QStringLiteral("refused folder") << 5;
    // Not a refusal: the files after it are stored.
    QTest::newRow("a final name already there") << QStringLiteral("final there") << 3;
    // The writes of the file that does not fit are refused, its close comes after them:
    // it is never renamed.
    QTest::newRow("a full file system") << QStringLiteral("full") << 6;
}

void SftpFlightTest::landsInPostingOrder()
{
    QFETCH(QString, fault);
    QFETCH(int, faultAt);
    static int row = 0;
    const QString folder = accountFolder(QStringLiteral("flight%1").arg(++row));
    QVector<Sent> sent = uploads(folder, 20, 100 * row);
    std::unique_ptr<SmallFileSystem> small;
    const QByteArray there = "stored before";
    if (fault == QLatin1String("refused folder")) {
        const QString refused = folder + QStringLiteral("/root-only");
        QVERIFY(QDir().mkpath(m_sshd->serverPath(refused)));
        sent[faultAt].finalPath = refused + QStringLiteral("/f.zip");
        sent[faultAt].temporaryPath = sent[faultAt].finalPath + QStringLiteral(".tmp");
    } else if (fault == QLatin1String("final there")) {
        QVERIFY(sftptest::writeFile(m_sshd->serverPath(sent[faultAt].finalPath), there));
    } else if (fault == QLatin1String("full")) {
        small = std::make_unique<SmallFileSystem>(m_sshd->serverPath(folder), QStringLiteral("1m"));
        if (!small->mounted())
            QSKIP("a small file system on the server needs mount (root)");
        QVERIFY(m_sshd->giveToAccount(m_sshd->serverPath(folder)));
        // The first files fill most of it; the one at faultAt does not fit.
        for (int i = 0; i < sent.size(); ++i)
            sent[i].bytes = sftptest::randomBytes(i == faultAt ? 600000 : 100000, quint32(i));
    }

    // Once a refusal is seen, the flight takes no more files.
    int posted = 0;
    while (posted < sent.size()
           && m_sftp->PostFlightUpload(sent.at(posted).temporaryPath, sent.at(posted).finalPath,
                                       sent.at(posted).bytes))
        ++posted;
    const bool refusal = !fault.isEmpty() && fault != QLatin1String("final there");
    QVERIFY2(posted == sent.size() || (refusal && posted > faultAt),
             qPrintable(QString::number(posted) + m_sftp->get_LastErrorText()));
    QCOMPARE(m_sftp->get_FilesInFlight(), posted);
    const QVector<CkSFtpW::FlightLanding> landings = landAll(*m_sftp);

    QCOMPARE(landings.size(), posted);
    for (int i = 0; i < sent.size(); ++i) {
        const Sent &upload = sent.at(i);
        const bool stored = faultAt < 0 || i < faultAt || (i > faultAt && !refusal);
        if (i < posted) {
            const CkSFtpW::FlightLanding &landing = landings.at(i);
            QCOMPARE(landing.temporaryPath, upload.temporaryPath);
            QCOMPARE(landing.finalPath, upload.finalPath);
            QVERIFY2(landing.stored == stored, qPrintable(QString::number(i) + landing.reason));
        }
        const QString onServer = m_sshd->serverPath(upload.finalPath);
        if (stored)
            QCOMPARE(sftptest::readFile(onServer), upload.bytes);
        else if (i == faultAt && fault == QLatin1String("final there"))
            QCOMPARE(sftptest::readFile(onServer), there);
        else
            QVERIFY2(!QFileInfo::exists(onServer), qPrintable(onServer));
    }
    // No temporary is left, and the session goes on.
    QCOMPARE(temporariesBelow(folder), QStringList());
    QCOMPARE(m_sftp->get_FilesInFlight(), 0);
    CkSFtpW::FlightLanding none;
    QVERIFY(!m_sftp->NextFlightLanding(true, &none));
    QVERIFY(m_sftp->get_IsConnected());
    const Sent again = sent.at(0);
    QVERIFY(m_sftp->RemoveFile(again.finalPath));
    QVERIFY(m_sftp->PostFlightUpload(again.temporaryPath, again.finalPath, again.bytes));
    QCOMPARE(landAll(*m_sftp).size(), 1);
    QCOMPARE(sftptest::readFile(m_sshd->serverPath(again.finalPath)), again.bytes);
}

void SftpFlightTest::takesWhatItsLimitsAllow()
{
    const QString folder = accountFolder(QStringLiteral("limits"));
    const QVector<Sent> sent = uploads(folder, 4, 7);
    QVERIFY(!m_sftp->PostFlightUpload(folder + QStringLiteral("/big.tmp"),
                                      folder + QStringLiteral("/big"),
                                      QByteArray(int(CkSFtpW::SMALL_UPLOAD_MAX) + 1, 'b')));
    m_sftp->put_FlightLimits(3, 1 << 20);
    for (int i = 0; i < 3; ++i) {
        QVERIFY(m_sftp->FlightHasRoom(sent.at(i).bytes.size()));
        QVERIFY(m_sftp->PostFlightUpload(sent.at(i).temporaryPath, sent.at(i).finalPath,
                                         sent.at(i).bytes));
    }
    // Three files: full, whatever their bytes.
    QVERIFY(!m_sftp->FlightHasRoom(0));
    QVERIFY(!m_sftp->PostFlightUpload(sent.at(3).temporaryPath, sent.at(3).finalPath, {}));
    CkSFtpW::FlightLanding landing;
    QVERIFY(m_sftp->NextFlightLanding(true, &landing));
    QCOMPARE(landing.finalPath, sent.at(0).finalPath);
    QVERIFY(landing.stored);
    // Two files of 1 and 32767 bytes: one more of 1 MiB - 32 KiB fills the bytes allowed.
    QVERIFY(m_sftp->FlightHasRoom((1 << 20) - 32768));
    QVERIFY(!m_sftp->FlightHasRoom((1 << 20) - 32767));
    QCOMPARE(landAll(*m_sftp).size(), 2);
    // Alone, a file flies whatever the bytes allowed.
    m_sftp->put_FlightLimits(3, 10);
    QVERIFY(
        m_sftp->PostFlightUpload(sent.at(3).temporaryPath, sent.at(3).finalPath, sent.at(3).bytes));
    QVERIFY(!m_sftp->FlightHasRoom(0));
    QCOMPARE(landAll(*m_sftp).size(), 1);
    for (const Sent &upload : sent)
        QCOMPARE(sftptest::readFile(m_sshd->serverPath(upload.finalPath)), upload.bytes);
}

void SftpFlightTest::anotherCallGroundsTheFlight()
{
    const QString folder = accountFolder(QStringLiteral("grounded"));
    const QVector<Sent> sent = uploads(folder, 10, 50);
    for (const Sent &upload : sent)
        QVERIFY(m_sftp->PostFlightUpload(upload.temporaryPath, upload.finalPath, upload.bytes));
    // The size of the last final name: by then every file has landed, stored.
    QCOMPARE(m_sftp->GetFileSize64(sent.last().finalPath, true, false),
             qint64(sent.last().bytes.size()));
    for (const Sent &upload : sent)
        QCOMPARE(sftptest::readFile(m_sshd->serverPath(upload.finalPath)), upload.bytes);
    QCOMPARE(m_sftp->get_FilesInFlight(), sent.size());
    // The landings wait for their taker, in their order, without a wait.
    for (const Sent &upload : sent) {
        CkSFtpW::FlightLanding landing;
        QVERIFY(m_sftp->NextFlightLanding(false, &landing));
        QCOMPARE(landing.finalPath, upload.finalPath);
        QVERIFY(landing.stored);
    }
}

void SftpFlightTest::lostLinkLandsTheRestNotStored()
{
    CuttingRelay relay(m_sshd->port());
    QVERIFY(relay.start());
    CkSFtpW sftp;
    sftp.put_IdleTimeoutMs(10000);
    QString error;
    QVERIFY2(sftptest::open(sftp, *m_sshd, relay.port(), &error), qPrintable(error));
    const QString folder = accountFolder(QStringLiteral("cut"));
    const QVector<Sent> sent = uploads(folder, 24, 900);
    // The link goes a little way into the flight's bytes.
    relay.cutAfter(relay.connections().first().clientToServer + 700 * 1024);
    for (const Sent &upload : sent) {
        if (!sftp.PostFlightUpload(upload.temporaryPath, upload.finalPath, upload.bytes))
            break;
    }
    const QVector<CkSFtpW::FlightLanding> landings = landAll(sftp);

    QVERIFY(!sftp.get_IsConnected());
    QVERIFY(!landings.isEmpty());
    QVERIFY(!landings.last().stored);
    for (int i = 0; i < landings.size(); ++i) {
        QCOMPARE(landings.at(i).finalPath, sent.at(i).finalPath);
        // Whatever is under a final name is whole; a rename whose answer was lost may have
        // stored a file that landed not stored.
        const QString onServer = m_sshd->serverPath(sent.at(i).finalPath);
        QVERIFY(QFileInfo::exists(onServer) || !landings.at(i).stored);
        if (QFileInfo::exists(onServer))
            QCOMPARE(sftptest::readFile(onServer), sent.at(i).bytes);
    }
    // The next session flies again.
    QVERIFY2(sftptest::open(sftp, *m_sshd, relay.port(), &error), qPrintable(error));
    const Sent &last = sent.last();
    QVERIFY(sftp.PostFlightUpload(last.temporaryPath, last.finalPath, last.bytes));
    QCOMPARE(landAll(sftp).size(), 1);
    QCOMPARE(sftptest::readFile(m_sshd->serverPath(last.finalPath)), last.bytes);
}

PARVOX_TEST_CLASS(SftpFlightTest)
#include "tst_sftpflight.moc"
