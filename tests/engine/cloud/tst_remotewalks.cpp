/*
 * Checks the walks over the SFTP store against the loopback sshd: GetRemoteMapS filling the tool's
 * maps, ListDir, and CollectRemoteTree on SFTPTool and CoolTool. It also checks progress signals,
 * a stop set from another thread, a log row for large folders, and a listing cut by a
 * CuttingRelay. init allows one reconnection one second apart and starts a relay in front of sshd,
 * which only the cut test goes through. serverFile gives every file the same modification time so
 * dates in the maps are fixed, and listingOrder reads the server's order so progress checks do not
 * depend on it.
 */
#include "engine/cloud/cloudrecords.h"
#include "engine/cloud/cooltool.h"
#include "engine/cloud/sftptool.h"
#include "engine/common/systemglobal.h"
#include "engine/tools/logtool.h"
#include "platform/kit/cksftpw.h"

#include "tests/engine/tools/sqlitecli.h"
#include "tests/engine/tools/taskstandin.h"

#include "configguard.h"
#include "cuttingrelay.h"
#include "remotemapsdump.h"
#include "sftpbackendtest.h"
#include "sftpsession.h"
#include "testrunner.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QVector>

#include <thread>

#include <unistd.h>

using namespace sftpsession;

namespace {
// Every serverFile gets this time; walkFillsEveryMap expects it back as objectDates "20210615".
const QDateTime SERVER_TIME(QDate(2021, 6, 15), QTime(10, 30, 0));
} // namespace

/** The walks of the store (GetRemoteMapS, CollectRemoteTree, ListDir) against sshd. */
class RemoteWalksTest : public SftpBackendTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void walkFillsEveryMap();
    void missingFolder();
    void progressWithOwnerTask();
    void progressWithoutOwnerTask();
    void stopFromAnotherThread_data();
    void stopFromAnotherThread();
    void cutListing_data();
    void cutListing();
    void collectRemoteTreeSftpAndCool();
    void collectRowFromHundredEntries();
    void listDir();

private:
    /** votrecompte/w<serial> + "/" + sub. */
    QString folder(const QString &sub = QString()) const;
    /** A server file with the fixed modification time. */
    void serverFile(const QString &remote, const QByteArray &data = "x");
    /** The names of the folder's regular files, in the server's listing order. */
    QStringList listingOrder(SFTPTool &sftp, const QString &remote);

    // Holds reconnectnum and reconnectsecs for this test only, until reset.
    std::unique_ptr<ConfigGuard> m_config;
    // Forwards to sshd. cutAfter drops the link after a byte count, and refuseNext turns away
    // following connections.
    std::unique_ptr<CuttingRelay> m_relay;
};

void RemoteWalksTest::init()
{
    SftpBackendTest::init();
    m_config = std::make_unique<ConfigGuard>();
    (*m_config)->reconnectnum = 1;
    (*m_config)->reconnectsecs = 1;
    // The relay listens on a port of its own and forwards to sshd's.
    m_relay = std::make_unique<CuttingRelay>(m_sshd->port());
    QVERIFY(m_relay->start());
}

void RemoteWalksTest::cleanup()
{
    // Reverse order of init.
    m_relay.reset();
    m_config.reset();
    SftpBackendTest::cleanup();
}

QString RemoteWalksTest::folder(const QString &sub) const
{
    // With serial 2 and sub "x" this gives votrecompte/w2/x; an empty sub gives the root.
    const QString root = QStringLiteral("votrecompte/w%1").arg(m_serial);
    return sub.isEmpty() ? root : root + "/" + sub;
}

void RemoteWalksTest::serverFile(const QString &remote, const QByteArray &data)
{
    QVERIFY(writeServerFile(*m_sshd, remote, data));
    // Reopened after writing only to set the time, since setFileTime needs an open file.
    QFile file(m_sshd->serverPath(remote));
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(SERVER_TIME, QFileDevice::FileModificationTime));
}

QStringList RemoteWalksTest::listingOrder(SFTPTool &sftp, const QString &remote)
{
    // ListDir hands over ownership of the listing.
    std::unique_ptr<RemoteDirListing> listing(sftp.ListDir(remote));
    QStringList names;
    // Only files are taken; sub-folders are in listing->subFolders.
    for (const RemoteFileEntry *entry : qAsConst(listing->files))
        names << entry->name;
    return names;
}

void RemoteWalksTest::walkFillsEveryMap()
{
    const QString p = folder();
    const QString plain = p + "/DATET20200101120000-a.txt.zip";
    const QString delta = p + "/DATET20200303120000-a.txt.20200101120000.delta";
    const QString sign = p + "/a.txt.20200101120000.sign";
    // Suffixes in other case: b.Zip and c...DELTA.
    const QString upperZip = p + "/DATET20200101120000-b.Zip";
    const QString upperDelta = p + "/DATET20200101120000-c.txt.20200202120000.DELTA";
    serverFile(plain, "archive");
    serverFile(delta, "delta");
    serverFile(sign, "sign");
    serverFile(upperZip, "zz");
    serverFile(upperDelta, "ddd");
    // None of these five files, nor the link below, appears in the expected maps.
    serverFile(p + "/tmp.tmp");
    serverFile(p + "/notes.txt");
    serverFile(p + "/12345678901234567890");
    serverFile(p + "/dir.case");
    serverFile(p + "/records/dir.case");
    // A link with an archive name pointing at the real archive; the walk leaves it out.
    const QString link = m_sshd->serverPath(p + "/DATET20200101120000-link.zip");
    QVERIFY(QFile::link("DATET20200101120000-a.txt.zip", link));
    QVERIFY(m_sshd->giveToAccount(link));

    auto sftp = connectedTool();
    // The progress tests pass true as the second argument.
    QVERIFY(sftp->GetRemoteMapS(p, false));

    // SERVER_TIME's date as yyyyMMdd.
    const QString day = "20210615";
    // The key is the name after "DATET<stamp>-" less four characters: "b.Zip" gives "b", and
    // "c.txt.20200202120000.DELTA" gives "c.txt.20200202120000.D".
    QStringList expected{
        "versionPaths " + p + "/a.txt=" + plain,
        "versionStamps " + p + "/a.txt=20200101120000",
        "objectStamps " + plain + "=20200101120000",
        "objectDates " + plain + "=" + day,
        "objectSizes " + plain + "=7",
        // The delta stands for the 2020-03-03 version and needs the 2020-01-01 archive.
        "versionPaths " + p + "/a.txt=" + p + "/DATET20200303120000-a.txt.zip",
        "versionStamps " + p + "/a.txt=20200303120000",
        "objectStamps " + delta + "=20200303120000",
        "objectDates " + delta + "=" + day,
        "objectSizes " + delta + "=5",
        "deltaFiles " + p + "/a.txt=" + delta,
        "deltaTargets " + plain + "=" + delta,
        "deltaBases " + p + "/DATET20200303120000-a.txt.zip=" + delta,
        "signFiles " + p + "/a.txt=" + sign,
        "versionSigns " + plain + "=" + sign,
        // Suffixes are case-sensitive: both are plain archives.
        "versionPaths " + p + "/b=" + upperZip,
        "versionStamps " + p + "/b=20200101120000",
        "objectStamps " + upperZip + "=20200101120000",
        "objectDates " + upperZip + "=" + day,
        "objectSizes " + upperZip + "=2",
        "versionPaths " + p + "/c.txt.20200202120000.D=" + upperDelta,
        "versionStamps " + p + "/c.txt.20200202120000.D=20200101120000",
        "objectStamps " + upperDelta + "=20200101120000",
        "objectDates " + upperDelta + "=" + day,
        "objectSizes " + upperDelta + "=3",
        "remoteFolders " + p,
        "remoteFolders " + p + "/records",
    };
    // The dump with true is compared in sorted order, remoteFolders lines included.
    expected.sort();
    QCOMPARE(dumpRemoteMaps(*sftp, true), expected);
}

void RemoteWalksTest::missingFolder()
{
    auto sftp = connectedTool();
    // A missing folder fails the walk and logs its path under "opendir".
    QVERIFY(!sftp->GetRemoteMapS(folder("none"), false));
    QCOMPARE(rows("opendir"), QStringList{"path : " + folder("none") + "|"});
    // UpdateIndexS also fails on it; the count of two rows at the end leaves the second row to it.
    QVERIFY(!sftp->UpdateIndexS("m", folder("none"), nullptr, false));
    QMultiMap<QString, QString> versions;
    QMap<QString, QString> deltas, stamps;
    QStringList keys, subFolders;
    QVERIFY(!sftp->CollectRemoteTree(folder("none"), versions, deltas, stamps, keys, subFolders));
    // The collection of the restore writes no row for it.
    QCOMPARE(rows("opendir").size(), 2);
}

void RemoteWalksTest::progressWithOwnerTask()
{
    // Eleven files in x and six in y.
    for (int i = 0; i < 11; ++i)
        serverFile(folder("x") + QStringLiteral("/DATET20200101120000-file%1.txt.zip").arg(i));
    for (int i = 0; i < 6; ++i)
        serverFile(folder("y") + QStringLiteral("/DATET20200101120000-file%1.txt.zip").arg(i));
    // STATUS_TABLE points at two rows of 14 empty cells. The slot reads row 1, column 13, at each
    // signal, so the expected lines show which file the table held at that moment.
    QList<QStringList> table{QStringList(QVector<QString>(14).toList()),
                             QStringList(QVector<QString>(14).toList())};
    STATUS_TABLE = &table;
    TaskStandIn task;
    auto sftp = connectedTool();
    // With an owner task, progress goes out as sigUpdateUI carrying statusRow and taskName.
    sftp->ownerTask = &task;
    sftp->statusRow = 1;
    sftp->taskName = "Docs";
    // Listed before connecting the slot, so these calls add nothing to seen.
    const QStringList x = listingOrder(*sftp, folder("x"));
    const QStringList y = listingOrder(*sftp, folder("y"));
    QStringList seen;
    connect(
        sftp.get(), &Connection::sigUpdateUI, this,
        [&](int row, const QString &step, const QString &taskName) {
            seen << QStringLiteral("%1 %2 %3 %4").arg(row).arg(step, taskName, table.at(1).at(13));
        });

    // true asks for progress reports.
    const bool walked = sftp->GetRemoteMapS(folder(), true);
    // Cleared before the checks, so a failing check cannot leave the global pointing at this stack
    // table.
    STATUS_TABLE = nullptr;
    QVERIFY(walked);
    // One report per five files in each folder: x's indexes 0, 5 and 10, and y's 0 and 5.
    const QStringList firstFolder{"1 GetRemoteMapS Docs " + x.at(0),
                                  "1 GetRemoteMapS Docs " + x.at(5),
                                  "1 GetRemoteMapS Docs " + x.at(10)};
    const QStringList secondFolder{"1 GetRemoteMapS Docs " + y.at(0),
                                   "1 GetRemoteMapS Docs " + y.at(5)};
    // Either folder may be walked first.
    QVERIFY2(seen == firstFolder + secondFolder || seen == secondFolder + firstFolder,
             qPrintable(seen.join('\n')));
    // Row 0 is never written.
    QVERIFY(table.at(0) == QStringList(QVector<QString>(14).toList()));
}

void RemoteWalksTest::progressWithoutOwnerTask()
{
    // Three archives in x; y holds only a tmp file.
    for (int i = 0; i < 3; ++i)
        serverFile(folder("x") + QStringLiteral("/DATET20200101120000-f%1.zip").arg(i));
    serverFile(folder("y/tmp.tmp"));
    auto sftp = connectedTool();
    const QStringList x = listingOrder(*sftp, folder("x"));
    // qOverload picks the (qlonglong, QString) overload of the signal.
    QSignalSpy spy(sftp.get(), qOverload<qlonglong, QString>(&Connection::sigUpdateProgress));

    QVERIFY(sftp->GetRemoteMapS(folder(), true));

    QStringList seen;
    // Each signal carries the index and the path shown.
    for (const QList<QVariant> &signal : qAsConst(spy))
        seen << signal.at(0).toString() + " " + signal.at(1).toString();
    // Indexes restart in each folder; "votrecompte/" is cut from the paths.
    const QString shown = QStringLiteral("w%1/").arg(m_serial);
    QStringList first;
    for (int i = 0; i < x.size(); ++i)
        first << QStringLiteral("%1 ").arg(i) + shown + "x/" + x.at(i);
    // The tmp file fills no map but is still reported.
    const QStringList second{"0 " + shown + "y/tmp.tmp"};
    QVERIFY2(seen == first + second || seen == second + first, qPrintable(seen.join('\n')));
}

void RemoteWalksTest::stopFromAnotherThread_data()
{
    QTest::addColumn<QString>("walked");
    QTest::addColumn<bool>("result");
    // The stop comes while the first folder of files is read: a folder without
    // sub-folders answers true and leaves the verdict to its caller, whose next stop
    // test ends the walk.
    QTest::newRow("the stopped folder itself") << "s1" << true;
    QTest::newRow("its parent, a sub-folder still to visit") << "" << false;
}

void RemoteWalksTest::stopFromAnotherThread()
{
    QFETCH(QString, walked);
    QFETCH(bool, result);
    // Four archives in each of s1 and s2.
    for (int i = 0; i < 4; ++i) {
        serverFile(folder("s1") + QStringLiteral("/DATET20200101120000-f%1.zip").arg(i));
        serverFile(folder("s2") + QStringLiteral("/DATET20200101120000-f%1.zip").arg(i));
    }
    auto sftp = connectedTool();
    // The first report sets the stop flag from a new thread and joins it before the slot returns,
    // so the flag is set when the walk goes on.
    int reports = 0;
    connect(sftp.get(), qOverload<qlonglong, QString>(&Connection::sigUpdateProgress), this,
            [&](qlonglong, const QString &) {
                if (++reports == 1)
                    std::thread([&] { sftp->SetStop(true); }).join();
            });

    // walked "s1" walks that folder alone, while "" walks the root with both sub-folders.
    QCOMPARE(sftp->GetRemoteMapS(folder(walked), true), result);
    // Nothing is reported after the stop.
    QCOMPARE(reports, 1);
    // Only the first file reached the maps.
    QCOMPARE(sftp->objectStamps.size(), 1);
    // No "closedir" row: the open folder handle closed without error.
    QCOMPARE(rows("closedir"), QStringList());
    // The folder was closed and the session goes on.
    sftp->SetStop(false);
    QVERIFY(sftp->DirExists(folder()));
}

void RemoteWalksTest::cutListing_data()
{
    QTest::addColumn<bool>("reconnects");
    QTest::newRow("reconnection refused") << false;
    QTest::newRow("reconnected") << true;
}

void RemoteWalksTest::cutListing()
{
    QFETCH(bool, reconnects);
    for (int i = 0; i < 3; ++i)
        serverFile(folder() + QStringLiteral("/DATET20200101120000-f%1.zip").arg(i));
    // Connected through the relay, so the cut hits this session.
    auto sftp = connectedTool(m_relay->port());
    // What one folder opening costs on the wire: the cut falls into the next request.
    const qint64 before = m_relay->connections().last().clientToServer;
    // OpenDir and CloseHandle go straight to the SFTP client to measure what one folder opening
    // costs.
    const QString probe = sftp->sftpClient->OpenDir(folder());
    QVERIFY(!probe.isNull());
    const qint64 openBytes = m_relay->connections().last().clientToServer - before;
    QVERIFY(sftp->sftpClient->CloseHandle(probe));
    // The walk's own opening gets through, and the cut falls one byte into the request after it,
    // the first read of the listing.
    m_relay->cutAfter(m_relay->connections().last().clientToServer + openBytes + 1);
    if (!reconnects)
        m_relay->refuseNext(1000);

    QCOMPARE(sftp->GetRemoteMapS(folder(), false), reconnects);
    // The failed read is logged once, with path and handle.
    QCOMPARE(rows("readdir").size(), 1);
    QVERIFY(rows("readdir").first().startsWith("path : " + folder() + ", handle:"));
    if (reconnects) {
        QCOMPARE(rows("connect").last(), QStringLiteral("reconnection successful|"));
        // After the reconnection all three archives are mapped.
        QCOMPARE(sftp->objectStamps.size(), 3);
    } else {
        // The row text is compared as the tool writes it.
        QVERIFY2(rows("disconnect")
                     .contains("completely disconnected after 5 times : " + folder() + "|"),
                 qPrintable(rows("disconnect").join('\n')));
    }
}

void RemoteWalksTest::collectRemoteTreeSftpAndCool()
{
    // The same seven names go to the server folder and to the local folder.
    const QStringList names{"DATET20200101120000-a.txt.zip",
                            "DATET20200202120000-a.txt.zip",
                            "DATET20200303120000-a.txt.20200202120000.delta",
                            "a.txt.20200202120000.sign",
                            "notes.txt",
                            "tmp.tmp",
                            "dir.case"};
    const QString p = folder();
    const QString local = m_dir->filePath("store/w");
    // Local sub-folders; "other" exists only locally, while on the server only sub exists, holding
    // a record.
    QVERIFY(QDir().mkpath(local + "/sub"));
    QVERIFY(QDir().mkpath(local + "/other"));
    for (const QString &name : names) {
        serverFile(p + "/" + name);
        QVERIFY(writeFile(local + "/" + name, "x"));
    }
    serverFile(p + "/sub/dir.case");

    QMultiMap<QString, QString> versions;
    QMap<QString, QString> deltas, stamps;
    QStringList keys;
    // Pre-filled with "before" to show that the walk appends.
    QStringList subFolders{"before"};
    auto sftp = connectedTool();
    QVERIFY(sftp->CollectRemoteTree(p, versions, deltas, stamps, keys, subFolders));
    keys.sort();
    // One key per plain version file: the two a.txt archives, and notes.txt cut by four characters
    // to "notes". The delta, signature, tmp file and record add none.
    QCOMPARE(keys, (QStringList{p + "/a.txt", p + "/a.txt", p + "/notes"}));
    QCOMPARE(subFolders, (QStringList{"before", p + "/sub"}));
    QStringList versionLines;
    for (auto it = versions.cbegin(); it != versions.cend(); ++it)
        versionLines << it.key() + "=" + it.value();
    versionLines.sort();
    // The delta adds the version it stands for, DATET20200303120000-a.txt.zip, beside the two
    // archives.
    QCOMPARE(versionLines,
             (QStringList{p + "/a.txt=" + p + "/DATET20200101120000-a.txt.zip",
                          p + "/a.txt=" + p + "/DATET20200202120000-a.txt.zip",
                          p + "/a.txt=" + p + "/DATET20200303120000-a.txt.zip",
                          p + "/notes=" + p + "/notes.txt"}));
    // deltas maps that version name to the delta.
    QCOMPARE(deltas,
             (QMap<QString, QString>{{p + "/DATET20200303120000-a.txt.zip",
                                      p + "/DATET20200303120000-a.txt.20200202120000.delta"}}));
    // A plain file's stamp is its own name.
    QCOMPARE(stamps.value(p + "/notes"), QStringLiteral("notes.txt"));
    // A delta's stamp goes under the plain cut of its name.
    QCOMPARE(stamps.value(p + "/a.txt.20200202120000.d"), QStringLiteral("20200303120000"));

    // CoolTool walks the local folder. Only the two a.txt archives count, both local sub-folders
    // are returned, and no delta is mapped.
    CoolTool cool;
    QMultiMap<QString, QString> coolVersions;
    QMap<QString, QString> coolDeltas, coolStamps;
    QStringList coolKeys;
    QStringList coolSubFolders{"before"};
    QVERIFY(cool.CollectRemoteTree(local, coolVersions, coolDeltas, coolStamps, coolKeys,
                                   coolSubFolders));
    coolKeys.sort();
    QCOMPARE(coolKeys, (QStringList{local + "/a.txt", local + "/a.txt"}));
    coolSubFolders.sort();
    QCOMPARE(coolSubFolders, (QStringList{local + "/other", local + "/sub"}));
    QCOMPARE(coolVersions.values(local + "/a.txt").size(), 2);
    QVERIFY(coolDeltas.isEmpty());
    // One stamp per key, from whichever archive was walked last.
    QVERIFY(coolStamps.value(local + "/a.txt") == "20200101120000"
            || coolStamps.value(local + "/a.txt") == "20200202120000");
    // A missing local folder fails.
    QVERIFY(!cool.CollectRemoteTree(local + "/none", coolVersions, coolDeltas, coolStamps, coolKeys,
                                    coolSubFolders));
}

void RemoteWalksTest::collectRowFromHundredEntries()
{
    // 99 entries in a, exactly 100 in b.
    for (int i = 0; i < 99; ++i)
        serverFile(folder("a") + QStringLiteral("/f%1").arg(i));
    for (int i = 0; i < 100; ++i)
        serverFile(folder("b") + QStringLiteral("/f%1").arg(i));
    auto sftp = connectedTool();
    for (const QString &sub : {QStringLiteral("a"), QStringLiteral("b")}) {
        QMultiMap<QString, QString> versions;
        QMap<QString, QString> deltas, stamps;
        QStringList keys, subFolders;
        QVERIFY(sftp->CollectRemoteTree(folder(sub), versions, deltas, stamps, keys, subFolders));
    }
    // Only the folder with 100 entries is logged.
    QCOMPARE(rows("collect"), QStringList{folder("b") + " has 100 files/subfolder|"});
}

void RemoteWalksTest::listDir()
{
    // One archive, a record, a sub-folder with a file, and a link to a missing name.
    serverFile(folder("DATET20200101120000-a.zip"), "abc");
    serverFile(folder("dir.case"));
    serverFile(folder("sub/x"));
    QVERIFY(QFile::link("x", m_sshd->serverPath(folder("link"))));
    auto sftp = connectedTool();
    std::unique_ptr<RemoteDirListing> listing(sftp->ListDir(folder()));
    QCOMPARE(listing->path, folder());
    // subFolders holds full store paths.
    QCOMPARE(listing->subFolders, QStringList{folder("sub")});
    // The record and the link are not among the files.
    QCOMPARE(listing->files.size(), 1);
    const RemoteFileEntry *file = listing->files.first();
    QCOMPARE(file->fullPath, folder("DATET20200101120000-a.zip"));
    QCOMPARE(file->folderPath, folder());
    QCOMPARE(file->name, QStringLiteral("DATET20200101120000-a.zip"));
    QCOMPARE(file->size, qint64(3));
    QVERIFY(!file->isFolder);
    // ListDir leaves the entry's time unset.
    QVERIFY(!file->time.isValid());
}

PARVOX_TEST_CLASS(RemoteWalksTest)
#include "tst_remotewalks.moc"
