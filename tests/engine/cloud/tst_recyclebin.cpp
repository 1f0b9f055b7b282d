/*
 * Checks how SFTPTool::MoveToRecycleBin moves stored archives and deltas from a test folder into
 * the same relative folder under votrecompte/_delete. It runs against the loopback sshd of
 * SftpBackendTest and a FakeService that answers the copy endpoint. init starts that service and
 * points the config's serviceurl at it, and connectedTool pins the tool's clock so every recycled
 * name ends in the same move stamp. Each test fills the tool's in-memory maps by hand and calls
 * MoveToRecycleBin once. It then compares server files, the maps through dumpRemoteMaps, and the
 * log rows read by rows().
 */
#include "engine/cloud/sftptool.h"
#include "engine/tools/logtool.h"

#include "tests/engine/tools/sqlitecli.h"

#include "configguard.h"
#include "fakeservice.h"
#include "remotemapsdump.h"
#include "sftpbackendtest.h"
#include "sftpsession.h"
#include "testrunner.h"

#include <QFileInfo>
#include <QTest>
#include <QUrlQuery>

using namespace sftpsession;

namespace {

QDateTime moveTime()
{
    // Every expected recycled name ends in "_20240301120000", which is this instant written as
    // yyyyMMddhhmmss, and moved files must carry it as their modification time.
    return QDateTime(QDate(2024, 3, 1), QTime(12, 0, 0));
}

} // namespace

/** Stored versions moved into the recycle folder against sshd and the fake copy endpoint. */
class RecycleBinTest : public SftpBackendTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void archiveIsRecycled();
    void takenDestinationDeletesInstead();
    void deltaIsRecycled_data();
    void deltaIsRecycled();
    void baseOfALiveDeltaIsRefused();

private:
    // Hides the base connectedTool: it forwards 0 and a callback that swaps the new tool's m_clock
    // for moveTime before the tool is handed back.
    std::unique_ptr<SFTPTool> connectedTool();
    /** The stored folder of this test: votrecompte/t<serial>/a. */
    QString folder() const { return QStringLiteral("votrecompte/t%1/a").arg(m_serial); }
    // The recycle twin of folder(): with serial 4 it gives votrecompte/_delete/t4/a.
    QString recycled() const { return QStringLiteral("votrecompte/_delete/t%1/a").arg(m_serial); }
    /** Maps and server files of y.txt: version 2021 kept as a delta on the 2020 archive. */
    void storeDelta(SFTPTool &sftp);

    // Set in init with debug and serviceurl for this test only, and reset in cleanup.
    std::unique_ptr<ConfigGuard> m_config;
    // Started in init; its copy handler reaches m_sshd through the captured this.
    std::unique_ptr<FakeService> m_fake;
};

void RecycleBinTest::init()
{
    // The base init runs first, since the copy handler below reads m_sshd.
    SftpBackendTest::init();
    m_config = std::make_unique<ConfigGuard>();
    (*m_config)->debug = 1;
    m_fake = std::make_unique<FakeService>();
    // The origin is only known once the service listens, so serviceurl is set after start.
    QVERIFY(m_fake->start());
    (*m_config)->serviceurl = m_fake->origin();
    // Answers the tool's remote copy. Both form fields are store paths mapped to server files, and
    // the copy is handed to the sshd account. The body is "1" or "0"; QFile::copy refuses an
    // existing destination, so an occupied name answers "0".
    m_fake->setHandler("POST", "/api_copy_files_v6.php",
                       [this](const FakeRequest &request, QJsonObject &) {
                           const QString source = m_sshd->serverPath(request.formValue("source"));
                           const QString dest = m_sshd->serverPath(request.formValue("dest"));
                           const bool ok = QFile::copy(source, dest) && m_sshd->giveToAccount(dest);
                           return FakeReply::raw(200, ok ? "1" : "0", "text/plain");
                       });
}

void RecycleBinTest::cleanup()
{
    // Reverse order of init: the service, whose handler reads m_sshd, stops before the base
    // cleanup.
    m_fake.reset();
    m_config.reset();
    SftpBackendTest::cleanup();
}

std::unique_ptr<SFTPTool> RecycleBinTest::connectedTool()
{
    return SftpBackendTest::connectedTool(0, [](SFTPTool &sftp) { sftp.m_clock = &moveTime; });
}

void RecycleBinTest::archiveIsRecycled()
{
    auto sftp = connectedTool();
    const QString name = folder() + "/DATET20200101101010-x.zip";
    const QString sign = folder() + "/x.20200101101010.sign";
    const QString key = folder() + "/x";
    QVERIFY(writeServerFile(*m_sshd, name, "archive"));
    QVERIFY(writeServerFile(*m_sshd, sign, "signature"));
    // The folder's record, "<store folder>;<local folder>"; the move must write a matching record
    // for the recycle folder.
    QVERIFY(writeServerFile(*m_sshd, folder() + "/dir.case",
                            ("/" + folder() + ";/home/ann/a\n").toUtf8()));
    // Key x has one version with its signature, and every map entry of x and of its archive is
    // filled so the dump can show that all of them are dropped.
    sftp->versionPaths.insert(key, name);
    sftp->versionStamps.insert(key, "20200101101010");
    sftp->objectStamps.insert(name, "20200101101010");
    sftp->objectDates.insert(name, "2020-01-01");
    sftp->objectSizes.insert(name, 7);
    sftp->versionSigns.insert(name, sign);
    sftp->signFiles.insert(key, sign);
    // An archive of another key that the move must leave in the maps.
    const QString other = folder() + "/DATET20200101101010-z.zip";
    sftp->versionPaths.insert(folder() + "/z", other);
    sftp->objectSizes.insert(other, 3);
    const QStringList otherMaps
        = {"objectSizes " + other + "=3", "versionPaths " + folder() + "/z=" + other};

    QString stored = name;
    // Returns 1 for a move; baseOfALiveDeltaIsRefused shows -1 for a refusal.
    QCOMPARE(sftp->MoveToRecycleBin(stored, false, false, false, nullptr), 1);
    // The move stamp goes before the suffix: DATET20200101101010-x.zip becomes
    // DATET20200101101010-x_20240301120000.zip.
    const QString dest = recycled() + "/DATET20200101101010-x_20240301120000.zip";
    QCOMPARE(readServerFile(*m_sshd, dest), QByteArray("archive"));
    QCOMPARE(QFileInfo(m_sshd->serverPath(dest)).lastModified(), moveTime());
    QCOMPARE(readServerFile(*m_sshd, name), QByteArray("<missing>"));
    // The signature leaves with its archive.
    QCOMPARE(readServerFile(*m_sshd, sign), QByteArray("<missing>"));
    // The recycle folders get records like the folders they come from.
    QVERIFY(
        readServerFile(*m_sshd, recycled() + "/dir.case").startsWith(recycled().toUtf8() + ";"));
    // Only z's two entries remain in the dump.
    QCOMPARE(dumpRemoteMaps(*sftp, false), otherMaps);
    // Expected under the "move2" category: the message, then the result after "|".
    QCOMPARE(rows("move2"), QStringList{name + " was moved to recycle bin|success"});
}

void RecycleBinTest::takenDestinationDeletesInstead()
{
    auto sftp = connectedTool();
    const QString name = folder() + "/DATET20200101101010-x.zip";
    const QString dest = recycled() + "/DATET20200101101010-x_20240301120000.zip";
    QVERIFY(writeServerFile(*m_sshd, name, "archive"));
    // The recycle name is already taken by an earlier move.
    QVERIFY(writeServerFile(*m_sshd, dest, "earlier"));
    QString stored = name;
    // With the second argument true and the destination taken, the object is deleted instead of
    // moved. It still counts as 1, and the earlier file keeps its bytes.
    QCOMPARE(sftp->MoveToRecycleBin(stored, true, false, false, nullptr), 1);
    QCOMPARE(readServerFile(*m_sshd, dest), QByteArray("earlier"));
    QCOMPARE(readServerFile(*m_sshd, name), QByteArray("<missing>"));
    // Logged under "same-exist" with an empty result field.
    QCOMPARE(rows("same-exist"), QStringList{name + " deja exist|"});
}

void RecycleBinTest::storeDelta(SFTPTool &sftp)
{
    // Key y.txt has two versions: the 2020 archive is on the server, and the 2021 version exists
    // only as a delta against the 2020 stamp.
    const QString key = folder() + "/y.txt";
    const QString base = folder() + "/DATET20200101101010-y.txt.zip";
    const QString version = folder() + "/DATET20210101101010-y.txt.zip";
    const QString delta = folder() + "/DATET20210101101010-y.txt.20200101101010.delta";
    QVERIFY(writeServerFile(*m_sshd, base, "base archive"));
    QVERIFY(writeServerFile(*m_sshd, delta, "delta"));
    // Both inserts under one key are kept: these maps hold one entry per version.
    sftp.versionPaths.insert(key, base);
    sftp.versionPaths.insert(key, version);
    sftp.versionStamps.insert(key, "20200101101010");
    sftp.versionStamps.insert(key, "20210101101010");
    // deltaBases maps the archive name the delta stands for to the delta, deltaTargets maps the
    // base archive to the delta that needs it, and deltaFiles maps the key to the delta.
    sftp.deltaBases.insert(version, delta);
    sftp.deltaTargets.insert(base, delta);
    sftp.deltaFiles.insert(key, delta);
    // Object entries for both files, so the dump shows whose entries the move drops.
    for (const QString &object : {base, delta}) {
        sftp.objectStamps.insert(object, "s");
        sftp.objectDates.insert(object, "d");
        sftp.objectSizes.insert(object, 5);
    }
}

void RecycleBinTest::deltaIsRecycled_data()
{
    // withBase is passed as the third argument of MoveToRecycleBin; copyRequests is how many copy
    // calls the service must receive.
    QTest::addColumn<bool>("withBase");
    QTest::addColumn<bool>("baseRecycledBefore");
    QTest::addColumn<int>("copyRequests");
    // The base is also copied into the recycle folder through the service.
    QTest::newRow("with base") << true << false << 1;
    // The base's recycled name already exists, so no copy is asked for.
    QTest::newRow("base recycled before") << true << true << 0;
    // Without the flag only the delta moves.
    QTest::newRow("without base") << false << false << 0;
}

void RecycleBinTest::deltaIsRecycled()
{
    QFETCH(bool, withBase);
    QFETCH(bool, baseRecycledBefore);
    QFETCH(int, copyRequests);
    auto sftp = connectedTool();
    storeDelta(*sftp);
    const QString base = folder() + "/DATET20200101101010-y.txt.zip";
    const QString baseDest = recycled() + "/DATET20200101101010-y.txt_20240301120000.zip";
    if (baseRecycledBefore)
        QVERIFY(writeServerFile(*m_sshd, baseDest, "recycled before"));
    const QString delta = folder() + "/DATET20210101101010-y.txt.20200101101010.delta";

    QString stored = delta;
    QCOMPARE(sftp->MoveToRecycleBin(stored, false, withBase, false, nullptr), 1);
    // stored is rewritten to the name of the version the delta stood for.
    QCOMPARE(stored, folder() + "/DATET20210101101010-y.txt.zip");
    const QString dest
        = recycled() + "/DATET20210101101010-y.txt.20200101101010.d_20240301120000.delta";
    QCOMPARE(readServerFile(*m_sshd, dest), QByteArray("delta"));
    QCOMPARE(readServerFile(*m_sshd, delta), QByteArray("<missing>"));
    // In every row the base stays where it is; at most a copy of it reaches the recycle folder.
    QCOMPARE(readServerFile(*m_sshd, base), QByteArray("base archive"));

    // requestsTo lists the requests the service received on that path.
    const QList<FakeRequest> copies = m_fake->requestsTo("/api_copy_files_v6.php");
    QCOMPARE(copies.size(), copyRequests);
    if (copyRequests) {
        // The form carries store-relative paths, not server paths.
        QCOMPARE(copies.first().formValue("source"), base);
        QCOMPARE(copies.first().formValue("dest"), baseDest);
        QCOMPARE(readServerFile(*m_sshd, baseDest), QByteArray("base archive"));
        // The test expects the copy to carry the move instant as its modification time.
        QCOMPARE(QFileInfo(m_sshd->serverPath(baseDest)).lastModified(), moveTime());
    }
    // Only the base archive's own entries stay.
    const QString key = folder() + "/y.txt";
    // The delta's entries, the 2021 version and all three delta maps are gone.
    QCOMPARE(dumpRemoteMaps(*sftp, false),
             (QStringList{"objectDates " + base + "=d", "objectSizes " + base + "=5",
                          "objectStamps " + base + "=s", "versionPaths " + key + "=" + base,
                          "versionStamps " + key + "=20200101101010"}));
}

void RecycleBinTest::baseOfALiveDeltaIsRefused()
{
    auto sftp = connectedTool();
    storeDelta(*sftp);
    const QString base = folder() + "/DATET20200101101010-y.txt.zip";
    // Taken before the call to show that the refusal changes no map.
    const QStringList before = dumpRemoteMaps(*sftp, false);
    QString stored = base;
    // The base still serves the 2021 delta, so the move returns -1 and touches nothing.
    QCOMPARE(sftp->MoveToRecycleBin(stored, false, true, false, nullptr), -1);
    QCOMPARE(readServerFile(*m_sshd, base), QByteArray("base archive"));
    QCOMPARE(dumpRemoteMaps(*sftp, false), before);
    // The refusal is logged under "exist" as a file that cannot be found.
    QCOMPARE(rows("exist"), QStringList{"cannot find file " + base + "|"});
    QVERIFY(m_fake->requestsTo("/api_copy_files_v6.php").isEmpty());
}

PARVOX_TEST_CLASS(RecycleBinTest)
#include "tst_recyclebin.moc"
