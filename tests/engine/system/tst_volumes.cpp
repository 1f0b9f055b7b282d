/*
 * Tests how SystemInfo describes volumes and drives, how MountKind tells non-fixed mounts from
 * fixed ones, and how IsFileLocked reports locks held by other processes. Volume texts are checked
 * with fixed numbers through m_volumeText, and the root's text is checked against QStorageInfo.
 * The non-fixed test builds a small /sys tree and points PARVOX_SYS_ROOT at it, which cleanup
 * unsets. The locks come from the flock tool and from children forked by holdFcntlLock.
 */
#include "engine/system/systeminfo.h"
#include "platform/os/mountkind.h"

#include "testfiles.h"
#include "testrunner.h"

#include <QFile>
#include <QProcess>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using testfiles::writeFile;

// Volume descriptions, the fixed-disk test, the drive lines and the lock probe.
class VolumesTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void volumeText_data();
    void volumeText();
    void volumeTextOfRoot();
    void nonFixed_data();
    void nonFixed();
    void drivesText();
    void fileLocked();

private:
    /** A child process holding an fcntl lock of this type on the file; its pid. */
    static pid_t holdFcntlLock(const QString &path, short type);
};

void VolumesTest::cleanup()
{
    qunsetenv("PARVOX_SYS_ROOT");
}

void VolumesTest::volumeText_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<qint64>("available");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("text");

    // 7 << 29 bytes is 3.5 times 1024^3, shown as 3.50 G. 10 << 40 is 10240 times 1024^3 and is
    // still shown in G.
    QTest::newRow("labelled") << "/media/data" << false << "DATA" << QByteArray("ext4")
                              << (qint64(7) << 29) << (qint64(10) << 40)
                              << "/media/data, DATA, ext4, 3.50 G / 10240.00 G";
    // A read-only root gets isReadOnly appended with no separator. 1536 bytes is 1.50 K, and zero
    // shows as 0 Bytes.
    QTest::newRow("read-only glued")
        << "/mnt/cd" << true << "DISC" << QByteArray("iso9660") << qint64(0) << qint64(1536)
        << "/mnt/cdisReadOnly, DISC, iso9660, 0 Bytes / 1.50 K";
    // An empty label and type leave empty fields between the commas, and 3 << 20 bytes is 3.00 M.
    QTest::newRow("no label, no type") << "/" << false << "" << QByteArray() << qint64(512)
                                       << qint64(3 << 20) << "/, , , 512 Bytes / 3.00 M";
    // Sizes of -1 are printed as they are, in Bytes.
    QTest::newRow("invalid volume") << "" << false << "" << QByteArray() << qint64(-1) << qint64(-1)
                                    << ", , , -1 Bytes / -1 Bytes";
}

void VolumesTest::volumeText()
{
    QFETCH(QString, root);
    QFETCH(bool, readOnly);
    QFETCH(QString, label);
    QFETCH(QByteArray, type);
    QFETCH(qint64, available);
    QFETCH(qint64, total);
    QFETCH(QString, text);
    QCOMPARE(SystemInfo::m_volumeText(root, readOnly, label, type, available, total), text);
}

void VolumesTest::volumeTextOfRoot()
{
    const QStorageInfo root = QStorageInfo::root();
    const QString text = SystemInfo::GetVolumeText("/");
    // The prefix must match QStorageInfo's own view of the root, and exactly one " / " must
    // separate the two sizes.
    QVERIFY2(text.startsWith("/" + QString(root.isReadOnly() ? "isReadOnly" : "") + ", "
                             + root.name() + ", " + QString::fromUtf8(root.fileSystemType())
                             + ", "),
             qPrintable(text));
    QCOMPARE(text.count(" / "), 1);
    QVERIFY(SystemInfo::GetFreeSpace("/") > 0);
    // An empty path and a null path give the same text.
    QCOMPARE(SystemInfo::GetVolumeText(""), SystemInfo::GetVolumeText(QString()));
}

void VolumesTest::nonFixed_data()
{
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("device");
    QTest::addColumn<bool>("nonFixed");

    // Network, optical, memory-backed and removable-disk mounts all count as non-fixed, and so
    // does no volume at all. Only ext4 on sda1 and overlay count as fixed.
    QTest::newRow("nfs") << true << QByteArray("nfs4") << QByteArray("srv:/export") << true;
    QTest::newRow("cifs") << true << QByteArray("cifs") << QByteArray("//srv/share") << true;
    QTest::newRow("fuse.sshfs") << true << QByteArray("fuse.sshfs") << QByteArray("me@srv:")
                                << true;
    QTest::newRow("iso9660") << true << QByteArray("iso9660") << QByteArray("/dev/sr0") << true;
    QTest::newRow("tmpfs") << true << QByteArray("tmpfs") << QByteArray("tmpfs") << true;
    QTest::newRow("removable sdb1")
        << true << QByteArray("vfat") << QByteArray("/dev/sdb1") << true;
    QTest::newRow("removable whole disk")
        << true << QByteArray("vfat") << QByteArray("/dev/sdb") << true;
    QTest::newRow("ext4 on fixed disk")
        << true << QByteArray("ext4") << QByteArray("/dev/sda1") << false;
    QTest::newRow("overlay") << true << QByteArray("overlay") << QByteArray("overlay") << false;
    QTest::newRow("no volume") << false << QByteArray() << QByteArray() << true;
}

void VolumesTest::nonFixed()
{
    QFETCH(bool, valid);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, device);
    QFETCH(bool, nonFixed);

    // A /sys tree as the kernel lays it out: partitions inside their disk's folder,
    // class/block holding links to them.
    QTemporaryDir sys;
    QVERIFY(sys.isValid());
    // sda is marked not removable and sdb removable, each with one partition, and the class/block
    // links have relative targets. sdb1 has no removable file of its own, so the sdb1 row passes
    // only if the flag is looked up in its disk's folder.
    for (const char *disk : {"sda", "sdb"}) {
        const QString folder = sys.filePath(QStringLiteral("devices/block/") + disk);
        QVERIFY(writeFile(folder + "/removable", disk == QByteArray("sdb") ? "1\n" : "0\n"));
        QVERIFY(writeFile(folder + '/' + disk + "1/partition", "1\n"));
        QVERIFY(QDir().mkpath(sys.filePath("class/block")));
        QVERIFY(QFile::link(QStringLiteral("../../devices/block/") + disk,
                            sys.filePath(QStringLiteral("class/block/") + disk)));
        QVERIFY(QFile::link(QStringLiteral("../../devices/block/") + disk + '/' + disk + '1',
                            sys.filePath(QStringLiteral("class/block/") + disk + '1')));
    }
    qputenv("PARVOX_SYS_ROOT", QFile::encodeName(sys.path()));
    QCOMPARE(MountKind::isNonFixed(valid, type, device), nonFixed);
}

void VolumesTest::drivesText()
{
    const QString text = SystemInfo::GetDrivesText();
    const QStringList lines = text.split('\n');
    // The text must have exactly two lines, local then network, with no trailing newline.
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).startsWith("local drive : "), qPrintable(text));
    QVERIFY2(lines.at(1).startsWith("network drive : "), qPrintable(text));
    QVERIFY(!text.endsWith('\n'));
    // Each root path is followed by a blank, "/" included.
    QVERIFY2(lines.at(SystemInfo::IsNonFixedDrive("/") ? 1 : 0).contains(" / "), qPrintable(text));
    // An empty path counts as non-fixed.
    QVERIFY(SystemInfo::IsNonFixedDrive(""));
}

// Forks a child that opens the file, tries a non-blocking fcntl lock of the given type on bytes 4
// to 11, reports y or n over a pipe, and then pauses. A child is needed because fcntl locks belong
// to a process, and a probe from the process holding the lock would not conflict with it. Returns
// the child's pid only when the lock is held. Otherwise the child is killed and reaped and -1
// comes back, as it also does when the pipe or fork fails.
pid_t VolumesTest::holdFcntlLock(const QString &path, short type)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR);
        struct flock lock = {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        lock.l_start = 4; // part of the file is enough
        lock.l_len = 8;
        const char result = fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &result, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char result = 'n';
    // Blocks until the child has tried the lock. A child that died first closes its end of the
    // pipe, and the read then reports no answer.
    const bool told = ::read(ready[0], &result, 1) == 1;
    ::close(ready[0]);
    if (child > 0 && (!told || result != 'y')) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

void VolumesTest::fileLocked()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("data.bin");
    QVERIFY(writeFile(path, QByteArray(64, 'x')));

    // A missing file counts as locked.
    QVERIFY(SystemInfo::IsFileLocked(dir.filePath("missing.bin")));
    QVERIFY(!SystemInfo::IsFileLocked(path));

    QProcess flock;
    // flock holds the lock itself (-o) while its command waits for the end of its input.
    flock.start("flock", {"-x", "-o", path, "/bin/sh", "-c", "echo locked; read line"});
    // The echo runs only once flock holds the lock, so waiting for it makes the probe come after
    // the lock is taken.
    QVERIFY(flock.waitForReadyRead(10000));
    QVERIFY(SystemInfo::IsFileLocked(path));
    // Closing the input ends the read, so sh and then flock exit and the lock is released.
    flock.closeWriteChannel();
    QVERIFY(flock.waitForFinished(10000));
    QVERIFY(!SystemInfo::IsFileLocked(path));

    for (const short type : {short(F_WRLCK), short(F_RDLCK)}) {
        const pid_t holder = holdFcntlLock(path, type);
        QVERIFY(holder > 0);
        // Probes before killing the holder; the kill and reap come before the compare, so a
        // failing check leaves no child behind.
        const bool locked = SystemInfo::IsFileLocked(path);
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
        // Only a write lock held elsewhere makes the file count as locked; a read lock does not.
        QCOMPARE(locked, type == F_WRLCK);
    }
}

PARVOX_TEST_CLASS(VolumesTest)
#include "tst_volumes.moc"
