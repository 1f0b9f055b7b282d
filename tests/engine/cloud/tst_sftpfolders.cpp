/*
 * Exercises the SFTP tool's file and folder operations against a running sshd from the
 * SftpBackendTest base. Each test takes a connected tool from connectedTool() and lays out files,
 * folders, links or fifos straight on the server's disk through m_sshd->serverPath and the write
 * and make helpers. It then calls the tool and checks the disk, the index database read with
 * sqlitecli, the rows logged under an operation name through rows(), and the sigUpdateProgress
 * signal. Data-driven tests pair a _data function that fills QTest columns with the test that
 * fetches them.
 */
#include "engine/cloud/sftptool.h"
#include "engine/cloud/storefence.h"
#include "engine/common/util.h"
#include "engine/tools/indextool.h"
#include "engine/tools/logtool.h"

#include "tests/engine/tools/sqlitecli.h"

#include "sftpbackendtest.h"
#include "sftpsession.h"
#include "testrunner.h"

#include <QMap>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace sftpsession;

/** File and folder operations, folder records and emptied folders against a real sshd. */
class SftpFoldersTest : public SftpBackendTest
{
    Q_OBJECT

private slots:
    void existenceSizesAndTimes();
    void deleteFileRemovesAnEmptiedFolder_data();
    void deleteFileRemovesAnEmptiedFolder();
    void deleteFileWithIndex_data();
    void deleteFileWithIndex();
    void renameAndMove();
    void createDirTriesEveryPrefix();
    void listSubDirs();
    void smallTextFiles();
    void readDirHandleSkipsRecordsLinksAndFifos();
    void createDirPathRecords_data();
    void createDirPathRecords();
    void readDirCaseLocal_data();
    void readDirCaseLocal();
    void readersWithoutRecord();
    void longRecordWithASplitCharacter();
    void removeDirIfEmpty_data();
    void removeDirIfEmpty();
    void removeEmptyTree_data();
    void removeEmptyTree();
    void removeEmptyParents();
    void deleteDirFiles();
    void deleteTreeLeavesLinks();
    void fencedDeletionsFollowTheServersLinks_data();
    void fencedDeletionsFollowTheServersLinks();

private:
    /** A fresh folder of this test under votrecompte. */
    QString folder(const QString &name) const;
};

// Builds a path under votrecompte that carries m_serial and the given name, so tests do not share
// folders. For example, serial 7 and "exist" give "votrecompte/f7-exist".
QString SftpFoldersTest::folder(const QString &name) const
{
    return QStringLiteral("votrecompte/f%1-%2").arg(m_serial).arg(name);
}

// Checks that existence, size and time queries tell a file apart from a folder and from a missing
// path.
void SftpFoldersTest::existenceSizesAndTimes()
{
    auto sftp = connectedTool();
    const QString base = folder("exist");
    QVERIFY(writeServerFile(*m_sshd, base + "/f.bin", QByteArray(1234, 'x')));
    const QDateTime mtime(QDate(2021, 1, 15), QTime(10, 20, 30));
    {
        // setFileTime needs an open file. The block closes it before the tool reads the time back.
        QFile stored(m_sshd->serverPath(base + "/f.bin"));
        QVERIFY(stored.open(QIODevice::ReadWrite));
        QVERIFY(stored.setFileTime(mtime, QFileDevice::FileModificationTime));
    }

    QVERIFY(sftp->FileExists(base + "/f.bin"));
    QVERIFY(!sftp->FileExists(base));
    QVERIFY(!sftp->FileExists(base + "/none"));
    QVERIFY(sftp->DirExists(base));
    QVERIFY(!sftp->DirExists(base + "/f.bin"));
    QCOMPARE(sftp->GetFileSize(base + "/f.bin"), qint64(1234));
    // A folder gives -1, the same as a missing path, so -1 alone does not tell the two apart.
    QCOMPARE(sftp->GetFileSize(base), qint64(-1));
    QCOMPARE(sftp->GetFileSize(base + "/none"), qint64(-1));

    QDateTime read;
    bool ok = false;
    QVERIFY(sftp->GetFileLastModified(base + "/f.bin", read, ok));
    QVERIFY(ok);
    QCOMPARE(read, mtime);
    // A missing file makes the call fail and also leaves ok false.
    QVERIFY(!sftp->GetFileLastModified(base + "/none", read, ok));
    QVERIFY(!ok);

    const QDateTime other(QDate(2020, 2, 3), QTime(4, 5, 6));
    QVERIFY(sftp->SetFileLastModified(base + "/f.bin", other, false));
    // The new time is read back through the local file system, so the tool really changed the
    // server's file.
    QCOMPARE(QFileInfo(m_sshd->serverPath(base + "/f.bin")).lastModified(), other);

    int ignored = 0;
    // Asking for a folder's attributes returns 0 and clears ok.
    QCOMPARE(sftp->GetFileAttributes(base, ignored, ok), 0);
    QVERIFY(!ok);
}

// Each row lists the files placed in the folder, whether DeleteFile is asked to drop an emptied
// folder, and the sorted entries expected to remain. A lone dir.case record does not keep the
// folder alive: in the first row only the record remains, and the folder still goes.
void SftpFoldersTest::deleteFileRemovesAnEmptiedFolder_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("removeEmptied");
    QTest::addColumn<QStringList>("left");

    QTest::newRow("only the record left") << QStringList{"f", "dir.case"} << true << QStringList();
    QTest::newRow("nothing left") << QStringList{"f"} << true << QStringList();
    QTest::newRow("two files") << QStringList{"f", "g", "dir.case"} << true
                               << QStringList{"dir.case", "g"};
    QTest::newRow("not asked") << QStringList{"f", "dir.case"} << false << QStringList{"dir.case"};
}

void SftpFoldersTest::deleteFileRemovesAnEmptiedFolder()
{
    QFETCH(QStringList, files);
    QFETCH(bool, removeEmptied);
    QFETCH(QStringList, left);
    auto sftp = connectedTool();
    const QString base = folder("del");
    for (const QString &file : files)
        QVERIFY(writeServerFile(*m_sshd, base + "/" + file));

    QVERIFY(sftp->DeleteFile(base + "/f", removeEmptied, false, nullptr));
    // The folder is expected to vanish only when nothing is left and removal was asked for. In
    // "not asked" the record stays, so the folder stays.
    const bool gone = left.isEmpty() && removeEmptied;
    QCOMPARE(QFileInfo::exists(m_sshd->serverPath(base)), !gone);
    if (!gone)
        QCOMPARE(serverTree(*m_sshd, base), left);
    // Deleting the same file a second time fails, because it is already gone.
    QVERIFY(!sftp->DeleteFile(base + "/f", false, false, nullptr));
}

void SftpFoldersTest::deleteFileWithIndex_data()
{
    // With no index row the delete still succeeds. The test instead expects one row logged under
    // "index".
    QTest::addColumn<bool>("indexed");

    QTest::newRow("row in the index") << true;
    QTest::newRow("no row: still a success") << false;
}

void SftpFoldersTest::deleteFileWithIndex()
{
    QFETCH(bool, indexed);
    auto sftp = connectedTool();
    const QString base = folder("idx");
    // The stored name carries a DATET prefix and a .zip suffix. The progress check below expects
    // both stripped, with the folder kept.
    const QString stored = base + "/DATET20200101120000-photo.jpg.zip";
    QVERIFY(writeServerFile(*m_sshd, stored));
    // The index is created with new and released by DeleteIndexTool at the end. It talks to the
    // server through the same tool.
    IndexTool *index = new IndexTool(m_dir->filePath("index.dat"));
    index->connection = sftp.get();
    if (indexed)
        QVERIFY(index->InsertEntry("index", "t", stored, stored, "20200101120000", "1", false));
    QVERIFY(index->LoadModule("t"));
    QSignalSpy progress(sftp.get(), qOverload<qlonglong, QString>(&Connection::sigUpdateProgress));

    // The path starts with a slash. The progress text still begins with a single slash followed by
    // the folder.
    QVERIFY(sftp->DeleteFile("/" + stored, false, true, index));
    QVERIFY(!QFile::exists(m_sshd->serverPath(stored)));
    // The actif table ends empty in both rows: the indexed row deletes its entry, and the other
    // never had one.
    QCOMPARE(sqlitecli::rows(m_dir->filePath("index.dat"), "select id from actif").size(), 0);
    QCOMPARE(rows("index").size(), indexed ? 0 : 1);
    // One progress signal per deleted file, with 0 as its number.
    QCOMPARE(progress.size(), 1);
    QCOMPARE(progress.at(0).at(0).toLongLong(), 0);
    // The dialog names the file as the user knows it, folders included.
    QCOMPARE(progress.at(0).at(1).toString(), "/" + base + "/photo.jpg");
    DeleteIndexTool(index);
}

// Covers a refused rename, a rename that rewrites the index row, and a move that also removes the
// emptied source folder.
void SftpFoldersTest::renameAndMove()
{
    auto sftp = connectedTool();
    const QString base = folder("mv");
    const QString from = base + "/a/DATET20200101120000-x.zip";
    QVERIFY(writeServerFile(*m_sshd, from, "one"));
    QVERIFY(writeServerFile(*m_sshd, base + "/a/dir.case", "record"));
    QVERIFY(writeServerFile(*m_sshd, base + "/taken", "two"));
    QVERIFY(makeServerFolder(*m_sshd, base + "/b"));

    // Renaming onto an existing file fails and logs one "rename" row ending in "|error".
    QVERIFY(!sftp->RenameFile(from, base + "/taken", nullptr));
    QCOMPARE(rows("rename").size(), 1);
    QVERIFY(rows("rename").first().endsWith("|error"));

    IndexTool *index = new IndexTool(m_dir->filePath("index.dat"));
    index->connection = sftp.get();
    // The index row is keyed by "a/x", while remotefull holds the stored name. The rename below
    // must rewrite both.
    QVERIFY(index->InsertEntry("index", "t", "a/x", from, "20200101120000", "3", false));
    QVERIFY(index->LoadModule("t"));
    const QString renamed = base + "/a/DATET20200101120000-y.zip";
    QVERIFY(sftp->RenameFile(from, renamed, index));
    QCOMPARE(readServerFile(*m_sshd, renamed), QByteArray("one"));
    const QList<QVariantMap> indexRows
        = sqlitecli::rows(m_dir->filePath("index.dat"), "select remotefile, remotefull from actif");
    QCOMPARE(indexRows.first().value("remotefull").toString(), renamed);
    // remotefile takes the new name without its DATET prefix and .zip suffix:
    // "…/a/DATET20200101120000-y.zip" becomes "…/a/y".
    QCOMPARE(indexRows.first().value("remotefile").toString(), base + "/a/y");

    // A move drops the old path's row (loaded again) and the emptied folder.
    QVERIFY(index->LoadModule("t"));
    QVERIFY(sftp->MoveFile(renamed, base + "/b/moved.zip", true, index));
    QCOMPARE(readServerFile(*m_sshd, base + "/b/moved.zip"), QByteArray("one"));
    // Folder a held only its dir.case record after the move, so it counts as emptied and is
    // removed.
    QVERIFY(!QFileInfo::exists(m_sshd->serverPath(base + "/a")));
    QCOMPARE(sqlitecli::rows(m_dir->filePath("index.dat"), "select id from actif").size(), 0);
    DeleteIndexTool(index);
}

// Makes folder a read-only, so creating a/b below it fails, and then checks how far the tool got
// and what it remembered.
void SftpFoldersTest::createDirTriesEveryPrefix()
{
    auto sftp = connectedTool();
    const QString base = folder("cd");
    QVERIFY(makeServerFolder(*m_sshd, base + "/a"));
    // Mode 0555 lets the sshd account read a but not add entries to it.
    QCOMPARE(::chmod(QFile::encodeName(m_sshd->serverPath(base + "/a")).constData(), 0555), 0);

    QString path = base + "/a/b/c";
    QVERIFY(!sftp->CreateDir(path, false, true));
    // The last prefix was still tried after a/b failed.
    QVERIFY2(sftp->GetLastErrorText().contains(base + "/a/b/c"),
             qPrintable(sftp->GetLastErrorText()));
    // remoteFolders records a because it exists. a/b never got created, so it is absent.
    QVERIFY(sftp->remoteFolders.contains(base + "/a"));
    QVERIFY(!sftp->remoteFolders.contains(base + "/a/b"));

    QString mixed = base + "/New/Deep";
    // mixed is passed by reference. With these arguments it is lowercased in place and created on
    // disk, but not added to remoteFolders.
    QVERIFY(sftp->CreateDir(mixed, true, false));
    QCOMPARE(mixed, base + "/new/deep");
    QVERIFY(QFileInfo(m_sshd->serverPath(base + "/new/deep")).isDir());
    QVERIFY(!sftp->remoteFolders.contains(mixed));
}

// ListSubDirs returns folder names only, without their path. Plain files never appear.
void SftpFoldersTest::listSubDirs()
{
    auto sftp = connectedTool();
    const QString base = folder("ls");
    QVERIFY(writeServerFile(*m_sshd, base + "/files/a"));
    QVERIFY(writeServerFile(*m_sshd, base + "/files/b"));
    QCOMPARE(sftp->ListSubDirs(base + "/files"), QStringList());
    QVERIFY(makeServerFolder(*m_sshd, base + "/files/sub"));
    QCOMPARE(sftp->ListSubDirs(base + "/files"), QStringList{"sub"});
    // A successful listing logs nothing under "opendir-sub".
    QVERIFY(rows("opendir-sub").isEmpty());
    QCOMPARE(sftp->ListSubDirs(base + "/none"), QStringList());
    // A missing folder gives an empty list and logs a single row that holds the path and an empty
    // handle.
    QCOMPARE(rows("opendir-sub"), QStringList{"path : " + base + "/none, handle:|"});
}

void SftpFoldersTest::smallTextFiles()
{
    auto sftp = connectedTool();
    const QString base = folder("txt");
    // 3000 bytes cycling a..z, longer than the 1024 bytes ReadTextFile is expected to return.
    QByteArray text;
    for (int i = 0; i < 3000; ++i)
        text += char('a' + i % 26);
    QVERIFY(writeServerFile(*m_sshd, base + "/long.txt", text));
    // Only the first 1024 bytes come back, read as Latin-1. The rest of the file is ignored.
    QCOMPARE(sftp->ReadTextFile(base + "/long.txt"), QString::fromLatin1(text.left(1024)));
    // A missing file gives a null QString, not an error value.
    QCOMPARE(sftp->ReadTextFile(base + "/none.txt"), QString());

    QVERIFY(sftp->WriteTextFile(base + "/w.txt", QString::fromUtf8("é;ü")));
    // The written text reaches the server as UTF-8 bytes.
    QCOMPARE(readServerFile(*m_sshd, base + "/w.txt"), QByteArray("é;ü"));
    // Writing into a missing folder fails. The test expects exactly one "correct" row naming
    // dir.case and ending in "|error".
    QVERIFY(!sftp->WriteTextFile(base + "/missing/w.txt", "x"));
    const QStringList correct = rows("correct");
    QCOMPARE(correct.size(), 1);
    QVERIFY(correct.first().startsWith("dir.case : "));
    QVERIFY(correct.first().endsWith("|error"));
}

// The folder holds a file, a record, a subfolder, a symlink to that subfolder and a fifo. Only the
// real subfolder and the plain file may be reported.
void SftpFoldersTest::readDirHandleSkipsRecordsLinksAndFifos()
{
    auto sftp = connectedTool();
    const QString base = folder("rd");
    QVERIFY(writeServerFile(*m_sshd, base + "/f"));
    QVERIFY(writeServerFile(*m_sshd, base + "/dir.case"));
    QVERIFY(makeServerFolder(*m_sshd, base + "/sub"));
    const QString link = m_sshd->serverPath(base + "/link");
    QVERIFY(QFile::link("sub", link));
    QVERIFY(m_sshd->giveToAccount(link));
    QCOMPARE(::mkfifo(QFile::encodeName(m_sshd->serverPath(base + "/fifo")).constData(), 0644), 0);

    const QString handle = sftp->OpenDir(base);
    QVERIFY(!handle.isNull());
    // The pair holds folders first and files second, each as a full path under base.
    const QPair<QStringList, QStringList> lists = sftp->ReadDirHandle(handle, base);
    QCOMPARE(lists.first, QStringList{base + "/sub"});
    QCOMPARE(lists.second, QStringList{base + "/f"});
    QVERIFY(sftp->CloseHandle(handle));
    // A null handle is rejected by CloseHandle, and ReadDirHandle returns an empty pair for it.
    QVERIFY(!sftp->CloseHandle(QString()));
    QCOMPARE(sftp->ReadDirHandle(QString(), base), (QPair<QStringList, QStringList>()));
    // ListSubDirs leaves out the link as well.
    QCOMPARE(sftp->ListSubDirs(base), QStringList{"sub"});
}

// Each row gives a task folder under votrecompte, the path to create below it, the local path it
// mirrors, the deeper flag, and the expected records as "<folder below the task>=<record
// content>". Task names differ per row because the test does not add m_serial. Without deeper,
// each created level gets a record that pairs the remote path with the local path cut to that
// depth. With deeper, only the last level gets one, and its local part keeps only the first
// component ("C:" or "/home").
void SftpFoldersTest::createDirPathRecords_data()
{
    QTest::addColumn<QString>("task");
    QTest::addColumn<QString>("below");
    QTest::addColumn<QString>("local");
    QTest::addColumn<bool>("deeper");
    QTest::addColumn<QStringList>("records");

    QTest::newRow("drive form") << "pc1"
                                << "c/users"
                                << "C:/Users" << false
                                << QStringList{"c=votrecompte/pc1/c;C:\n",
                                               "c/users=votrecompte/pc1/c/users;C:/Users\n"};
    QTest::newRow("drive form, deeper")
        << "pc2"
        << "c/users"
        << "C:/Users" << true << QStringList{"c/users=votrecompte/pc2/c/users;C:\n"};
    QTest::newRow("slash form") << "pc3"
                                << "home/ann"
                                << "/home/Ann" << false
                                << QStringList{"home=votrecompte/pc3/home;/home\n",
                                               "home/ann=votrecompte/pc3/home/ann;/home/Ann\n"};
    QTest::newRow("slash form, deeper")
        << "pc4"
        << "home/ann"
        << "/home/Ann" << true << QStringList{"home/ann=votrecompte/pc4/home/ann;/home\n"};
}

void SftpFoldersTest::createDirPathRecords()
{
    QFETCH(QString, task);
    QFETCH(QString, below);
    QFETCH(QString, local);
    QFETCH(bool, deeper);
    QFETCH(QStringList, records);
    auto sftp = connectedTool();
    const QString taskFolder = "votrecompte/" + task;

    QVERIFY(sftp->CreateDirPath(taskFolder + "/" + below, true, local, deeper));
    QStringList found;
    // Collects every dir.case below the task folder together with its content, so the comparison
    // also catches records that should not exist.
    for (const QString &entry : serverTree(*m_sshd, taskFolder))
        if (entry.endsWith("/dir.case"))
            found << entry.chopped(9) + "="
                    + QString::fromUtf8(readServerFile(*m_sshd, taskFolder + "/" + entry));
    records.sort();
    found.sort();
    QCOMPARE(found, records);
    // The task folder itself never gets a record.
    QVERIFY(!QFile::exists(m_sshd->serverPath(taskFolder + "/dir.case")));
    // No files are left behind in the local work folder.
    QCOMPARE(QDir(m_dir->filePath("work")).entryList(QDir::Files), QStringList());
    // An existing path is done at once.
    QVERIFY(sftp->CreateDirPath(taskFolder + "/" + below.toUpper(), true, local, deeper));
}

// Each row gives a path below votrecompte/pc, the record placed there, the local path
// ReadDirCaseLocal must return, and the record expected on the server afterwards. When the record
// names more local levels than the folder has ("C:/Users/Ann" for c/users), the result is cut to
// match and the record is rewritten without its newline. When the last names differ (ann against
// Anna), the result is rebuilt from the folder path as "/c/users/ann" and stored in the same way.
void SftpFoldersTest::readDirCaseLocal_data()
{
    QTest::addColumn<QString>("below");
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QByteArray>("stored");

    QTest::newRow("names agree") << "c/users/ann"
                                 << QByteArray("votrecompte/pc/c/users/ann;C:/Users/Ann\n")
                                 << "C:/Users/Ann"
                                 << QByteArray("votrecompte/pc/c/users/ann;C:/Users/Ann\n");
    QTest::newRow("one level too many")
        << "c/users" << QByteArray("votrecompte/pc/c/users;C:/Users/Ann\n") << "C:/Users"
        << QByteArray("votrecompte/pc/c/users;C:/Users");
    QTest::newRow("rebuilt from the folder")
        << "c/users/ann" << QByteArray("votrecompte/pc/c/users/ann;C:/Users/Anna\n")
        << "/c/users/ann" << QByteArray("votrecompte/pc/c/users/ann;/c/users/ann");
    QTest::newRow("linux names agree")
        << "home/ann" << QByteArray("votrecompte/pc/home/ann;/home/Ann\n") << "/home/Ann"
        << QByteArray("votrecompte/pc/home/ann;/home/Ann\n");
}

void SftpFoldersTest::readDirCaseLocal()
{
    QFETCH(QString, below);
    QFETCH(QByteArray, record);
    QFETCH(QString, result);
    QFETCH(QByteArray, stored);
    auto sftp = connectedTool();
    const QString base = "votrecompte/pc/" + below;
    QVERIFY(writeServerFile(*m_sshd, base + "/dir.case", record));
    QCOMPARE(sftp->ReadDirCaseLocal(base), result);
    // The record is compared after the read, so a rewrite or an unwanted change shows up.
    QCOMPARE(readServerFile(*m_sshd, base + "/dir.case"), stored);
    // ReadDirCaseRemote returns the part before the ';'.
    QCOMPARE(sftp->ReadDirCaseRemote(base), QString::fromUtf8(record).section(';', 0, 0));
    // The base path is fixed and has no m_serial, so the record is removed to keep it from showing
    // up in the next row or in readersWithoutRecord.
    QVERIFY(QFile::remove(m_sshd->serverPath(base + "/dir.case")));
}

// With no record present, the readers fall back to the folder path itself.
void SftpFoldersTest::readersWithoutRecord()
{
    auto sftp = connectedTool();
    QVERIFY(makeServerFolder(*m_sshd, "votrecompte/pc/c/users"));
    // The local reader drops "votrecompte/pc/" whether or not the path starts with a slash. A path
    // outside votrecompte gives a null string.
    QCOMPARE(sftp->ReadDirCaseLocal("votrecompte/pc/c/users"), "c/users");
    QCOMPARE(sftp->ReadDirCaseLocal("/votrecompte/pc/c/users"), "c/users");
    QCOMPARE(sftp->ReadDirCaseLocal("other/c/users"), QString());
    // The UTF-8 reader drops only "votrecompte/" and keeps the "pc" level.
    QCOMPARE(sftp->ReadDirCaseUtf8("votrecompte/pc/c/users"), "pc/c/users");
    QCOMPARE(sftp->ReadDirCaseUtf8("/votrecompte/pc/c/users"), "pc/c/users");
    QCOMPARE(sftp->ReadDirCaseRemote("votrecompte/pc/c/users"), QString());

    const QString base = folder("file");
    QVERIFY(writeServerFile(*m_sshd, base + "/dir.case", "votrecompte/x;c:/data\r\n"));
    // ReadDirCaseFile reads a named record file. "c:/data\r\n" gives "c/data": the colon is
    // removed and the CRLF line end is trimmed.
    QCOMPARE(sftp->ReadDirCaseFile(base + "/dir.case"), "c/data");
    QCOMPARE(sftp->ReadDirCaseFile(base + "/none"), QString());
}

void SftpFoldersTest::longRecordWithASplitCharacter()
{
    auto sftp = connectedTool();
    const QString base = folder("long");
    // "é" takes bytes 1023 and 1024: the first read ends inside it.
    const QByteArray remote = QByteArray(1021, 'r');
    const QByteArray local = QByteArray("/") + QByteArray("é") + QByteArray(700, 'l') + "ü";
    QVERIFY(writeServerFile(*m_sshd, base + "/dir.case", remote + ";" + local + "\n"));
    // The local part comes back whole. That includes the character split across the first read
    // boundary and the 700 bytes that lie beyond the first 1024.
    QCOMPARE(sftp->ReadDirCaseUtf8(base), QString::fromUtf8(local));
    QCOMPARE(sftp->ReadDirCaseRemote(base), QString::fromLatin1(remote));
}

// A folder counts as empty when it holds nothing or only its dir.case record. Any other file keeps
// it.
void SftpFoldersTest::removeDirIfEmpty_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("removed");

    QTest::newRow("only the record") << QStringList{"dir.case"} << true;
    QTest::newRow("empty") << QStringList() << true;
    QTest::newRow("record and a file") << QStringList{"dir.case", "f"} << false;
    QTest::newRow("a file") << QStringList{"f"} << false;
}

void SftpFoldersTest::removeDirIfEmpty()
{
    QFETCH(QStringList, files);
    QFETCH(bool, removed);
    auto sftp = connectedTool();
    const QString base = folder("rdie");
    QVERIFY(makeServerFolder(*m_sshd, base));
    for (const QString &file : files)
        QVERIFY(writeServerFile(*m_sshd, base + "/" + file));
    QCOMPARE(sftp->RemoveDirIfEmpty(base), removed);
    QCOMPARE(QFileInfo::exists(m_sshd->serverPath(base)), !removed);
    if (!removed)
        QCOMPARE(serverTree(*m_sshd, base), files);
}

// Each row gives files and folders below base, the expected return value, and the entries expected
// to remain. The count matches the folders removed, base included. "records only" gives 4: base,
// a, a/b and c. A file on top keeps everything, so even the empty folder a stays and the count is
// 0.
void SftpFoldersTest::removeEmptyTree_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("left");

    QTest::newRow("records only") << QStringList{"dir.case", "a/dir.case"}
                                  << QStringList{"a/b", "c"} << 4 << QStringList();
    QTest::newRow("a file deep") << QStringList{"a/x.txt"} << QStringList{"b"} << 1
                                 << QStringList{"a", "a/x.txt"};
    QTest::newRow("a file on top")
        << QStringList{"x.txt"} << QStringList{"a"} << 0 << QStringList{"a", "x.txt"};
    QTest::newRow("a link beside a folder stays")
        << QStringList() << QStringList{"a"} << 1 << QStringList{"link"};
    QTest::newRow("only a link") << QStringList() << QStringList() << 0 << QStringList{"link"};
}

void SftpFoldersTest::removeEmptyTree()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    QFETCH(int, count);
    QFETCH(QStringList, left);
    auto sftp = connectedTool();
    const QString base = folder("tree");
    QVERIFY(makeServerFolder(*m_sshd, base));
    for (const QString &file : files)
        QVERIFY(writeServerFile(*m_sshd, base + "/" + file));
    for (const QString &sub : folders)
        QVERIFY(makeServerFolder(*m_sshd, base + "/" + sub));
    if (left.contains("link")) {
        // A relative symlink is created only for rows that expect "link" to remain. A link is
        // never removed and keeps its folder.
        QVERIFY(QFile::link("../outside", m_sshd->serverPath(base + "/link")));
        QVERIFY(m_sshd->giveToAccount(m_sshd->serverPath(base + "/link")));
    }
    QCOMPARE(sftp->RemoveEmptyTree(base), count);
    QCOMPARE(QFileInfo::exists(m_sshd->serverPath(base)), !left.isEmpty());
    if (!left.isEmpty())
        QCOMPARE(serverTree(*m_sshd, base), left);
}

// Folders p, p/q and p/q/r each hold only a record. Starting from r, three levels go. The walk
// stops at base because keep.txt is there.
void SftpFoldersTest::removeEmptyParents()
{
    auto sftp = connectedTool();
    const QString base = folder("parents");
    QVERIFY(writeServerFile(*m_sshd, base + "/keep.txt"));
    for (const QString &sub : {QStringLiteral("p"), QStringLiteral("p/q"), QStringLiteral("p/q/r")})
        QVERIFY(writeServerFile(*m_sshd, base + "/" + sub + "/dir.case"));
    QCOMPARE(sftp->RemoveEmptyParents(base + "/p/q/r"), 3);
    QCOMPARE(serverTree(*m_sshd, base), QStringList{"keep.txt"});
    // Called on a folder that still holds a file, nothing is removed and 0 is returned.
    QCOMPARE(sftp->RemoveEmptyParents(base), 0);
}

// Deletes every stored file below base together with the records and the empty folder s/empty, so
// the whole tree disappears and its index rows go with it.
void SftpFoldersTest::deleteDirFiles()
{
    auto sftp = connectedTool();
    const QString base = folder("ddf");
    const QStringList stored{base + "/DATET20200101120000-a.txt.zip",
                             base + "/s/DATET20200101120000-b.txt.zip"};
    for (const QString &file : stored)
        QVERIFY(writeServerFile(*m_sshd, file));
    QVERIFY(writeServerFile(*m_sshd, base + "/dir.case"));
    QVERIFY(writeServerFile(*m_sshd, base + "/s/dir.case"));
    QVERIFY(makeServerFolder(*m_sshd, base + "/s/empty"));
    IndexTool *index = new IndexTool(m_dir->filePath("index.dat"));
    index->connection = sftp.get();
    for (const QString &file : stored)
        QVERIFY(index->InsertEntry("index", "t", file, file, "20200101120000", "1", false));
    QVERIFY(index->LoadModule("t"));
    QSignalSpy progress(sftp.get(), qOverload<qlonglong, QString>(&Connection::sigUpdateProgress));

    QVERIFY(sftp->DeleteDirFiles(base, 0, true, index, nullptr));
    QVERIFY(!QFileInfo::exists(m_sshd->serverPath(base)));
    QCOMPARE(sqlitecli::rows(m_dir->filePath("index.dat"), "select id from actif").size(), 0);
    QStringList shown;
    // The order of deletion is not fixed, so the shown names are sorted before comparing. Each
    // name is shown without its DATET prefix and .zip suffix.
    for (const QList<QVariant> &signal : progress)
        shown << signal.at(1).toString();
    shown.sort();
    QCOMPARE(shown, (QStringList{base + "/a.txt", base + "/s/b.txt"}));
    DeleteIndexTool(index);
}

// A symlink inside s points to a file outside base. DeleteTree must not follow it or remove it.
void SftpFoldersTest::deleteTreeLeavesLinks()
{
    auto sftp = connectedTool();
    const QString base = folder("dt");
    QVERIFY(writeServerFile(*m_sshd, base + "/a"));
    QVERIFY(writeServerFile(*m_sshd, base + "/s/b"));
    QVERIFY(writeServerFile(*m_sshd, base + "/s/t/c"));
    QVERIFY(writeServerFile(*m_sshd, "votrecompte/outside-" + QString::number(m_serial)));
    const QString link = m_sshd->serverPath(base + "/s/link");
    QVERIFY(QFile::link("../../outside-" + QString::number(m_serial), link));
    QVERIFY(m_sshd->giveToAccount(link));

    // With the link present, the delete reports failure. The files and s/t are gone, s stays with
    // only the link, and three "delete" rows are logged.
    QVERIFY(!sftp->DeleteTree(base));
    QCOMPARE(serverTree(*m_sshd, base), (QStringList{"s", "s/link"}));
    QVERIFY(QFile::exists(m_sshd->serverPath("votrecompte/outside-" + QString::number(m_serial))));
    QCOMPARE(rows("delete").size(), 3);

    // Once the link is removed by hand, the same call removes the whole tree.
    QVERIFY(QFile::remove(link));
    QVERIFY(sftp->DeleteTree(base));
    QVERIFY(!QFileInfo::exists(m_sshd->serverPath(base)));
}

// Each row gives a path under the store folder (a leading slash means it is named from the root),
// whether it is deleted as a folder, the text the refusal must start with, and what must be gone
// afterwards below the store. An empty refusal means no refusal is logged, and an empty gone means
// nothing is deleted. "in" leads to sub, so in/b.txt removes sub/b.txt. "out" leads outside the
// store, and "self" leads to the store folder itself.
void SftpFoldersTest::fencedDeletionsFollowTheServersLinks_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("isFolder");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("gone");

    const QString out = "a link on the way leads outside the store";
    QTest::newRow("a file in the store folder itself") << "a.txt" << false << ""
                                                       << "a.txt";
    QTest::newRow("a file through a link inside the store") << "in/b.txt" << false << ""
                                                            << "sub/b.txt";
    QTest::newRow("a file through a link out of it") << "out/keep.txt" << false << out << "";
    QTest::newRow("the same, named from the root") << "/out/keep.txt" << false << out << "";
    // This row is neither refused nor deleted. The test then expects the error text to start with
    // "RealPath ".
    QTest::newRow("a file below a missing folder") << "none/deeper/x" << false << ""
                                                   << "";
    QTest::newRow("a folder of the store") << "sub" << true << ""
                                           << "sub";
    QTest::newRow("a folder that is a link out of it") << "out" << true << out << "";
    QTest::newRow("a folder that is a link to the store")
        << "self" << true << "the store folder itself"
        << "";
}

void SftpFoldersTest::fencedDeletionsFollowTheServersLinks()
{
    QFETCH(QString, path);
    QFETCH(bool, isFolder);
    QFETCH(QString, refusal);
    QFETCH(QString, gone);
    const QString store = folder("store");
    const QString outside = folder("outside");
    QVERIFY(writeServerFile(*m_sshd, store + "/a.txt"));
    QVERIFY(writeServerFile(*m_sshd, store + "/sub/b.txt"));
    QVERIFY(writeServerFile(*m_sshd, outside + "/keep.txt"));
    // Relative links, so that they lead to the same places inside the chroot.
    const QMap<QString, QString> links{
        {"in", "sub"}, {"out", "../" + QFileInfo(outside).fileName()}, {"self", "."}};
    for (auto it = links.cbegin(); it != links.cend(); ++it)
        QVERIFY(QFile::link(it.value(), m_sshd->serverPath(store + "/" + it.key())));
    // The tool connects only after the links exist on disk.
    auto sftp = connectedTool();
    // The fence is the store folder. Deletions that resolve outside it, or to it, are refused.
    sftp->m_deletionFence = StoreFence::Remote(store);

    // For example, "/out/keep.txt" becomes "/votrecompte/f7-store/out/keep.txt", and "a.txt"
    // becomes "votrecompte/f7-store/a.txt".
    const QString given = path.startsWith('/') ? "/" + store + path : store + "/" + path;
    const bool deleted = isFolder ? sftp->DeleteDirFiles(given, 0, false, nullptr, nullptr)
                                  : sftp->DeleteFile(given, false, false, nullptr);
    QCOMPARE(deleted, !gone.isEmpty());
    if (!gone.isEmpty())
        QVERIFY(!QFileInfo::exists(m_sshd->serverPath(store + "/" + gone)));
    // The file outside the store survives every row, refused or not.
    QVERIFY(QFileInfo::exists(m_sshd->serverPath(outside + "/keep.txt")));
    const QStringList refusals = rows("delete");
    if (refusal.isEmpty()) {
        QCOMPARE(refusals, QStringList());
        if (!deleted)
            QVERIFY2(sftp->GetLastErrorText().startsWith("RealPath "),
                     qPrintable(sftp->GetLastErrorText()));
        return;
    }
    QCOMPARE(refusals.size(), 1);
    // The logged refusal starts with the given path as passed, followed by the expected reason.
    QVERIFY2(refusals.first().startsWith("refused " + given + ": " + refusal),
             qPrintable(refusals.first()));
    // Whoever asks why, after looking the path up, is told the refusal.
    QVERIFY(isFolder ? sftp->DirExists(given) : sftp->FileExists(given));
    QVERIFY2(sftp->GetLastErrorText().startsWith(refusal), qPrintable(sftp->GetLastErrorText()));
}

PARVOX_TEST_CLASS(SftpFoldersTest)
#include "tst_sftpfolders.moc"
