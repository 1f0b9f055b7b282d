#include "engine/cloud/cooltool.h"
#include "engine/tools/logtool.h"

#include "tests/engine/tools/sqlitecli.h"

#include "testfiles.h"
#include "testrunner.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using testfiles::writeFile;

namespace {
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool chattr(const QString &flag, const QString &path)
{
    return QProcess::execute("chattr", {flag, path}) == 0;
}
} // namespace

/** The local-folder back-end and the local destination folders, on temporary folders. */
class CoolToolTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void alwaysConnected();
    void downloadCopiesFromTheRoot();
    void existence();
    void caseRecords_data();
    void caseRecords();
    void createDestinationDirs_data();
    void createDestinationDirs();
    void deleteLocalTreeWithAnUndeletableFile();
    void deleteLocalTreeNeverFollowsLinks();
    void removeEmptyLocalDirs();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_immutable;
};

void CoolToolTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void CoolToolTest::cleanup()
{
    if (!m_immutable.isEmpty())
        chattr("-i", m_immutable);
    m_immutable.clear();
    m_dir.reset();
}

void CoolToolTest::alwaysConnected()
{
    CoolTool cool;
    QVERIFY(cool.IsConnected());
    QVERIFY(cool.ConnectTo(QString(), QString(), QString(), QString()));
    QVERIFY(cool.Connect());
    QCOMPARE(cool.GetConnectionInfo(), QString());
    QCOMPARE(cool.ReadTextFile(path("x")), QString());
    QVERIFY(!cool.WriteTextFile(path("x"), "text"));
    QVERIFY(!QFile::exists(path("x")));
    QVERIFY(!cool.ResumeDownloadFileByName("a", path("b")));
    QVERIFY(!cool.DeleteFile(path("x"), false, false, nullptr));
}

void CoolToolTest::downloadCopiesFromTheRoot()
{
    CoolTool cool;
    cool.localRoot = path("store");
    QVERIFY(writeFile(path("store/a/f.zip"), "stored"));
    QVERIFY(cool.DownloadFileByHandle("a/f.zip", path("copy")));
    QCOMPARE(readFile(path("copy")), QByteArray("stored"));

    QVERIFY(writeFile(path("existing"), "mine"));
    QVERIFY(!cool.DownloadFileByHandle("a/f.zip", path("existing")));
    QCOMPARE(readFile(path("existing")), QByteArray("mine"));
    QVERIFY(!cool.DownloadFileByHandle("a/missing.zip", path("other")));
    QVERIFY(!QFile::exists(path("other")));
}

void CoolToolTest::existence()
{
    CoolTool cool;
    QVERIFY(writeFile(path("d/f"), "x"));
    QVERIFY(cool.FileExists(path("d/f")));
    QVERIFY(!cool.FileExists(path("d")));
    QVERIFY(cool.DirExists(path("d")));
    QVERIFY(!cool.DirExists(path("d/f")));
    QVERIFY(!cool.DirExists(path("none")));
}

void CoolToolTest::caseRecords_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("remote");
    QTest::addColumn<QString>("local");

    QTest::newRow("both parts") << QByteArray("/root/c/data;c:/Data\n") << "/root/c/data"
                                << "c:/Data";
    QTest::newRow("no separator") << QByteArray("/root/c/data\r\n") << "/root/c/data"
                                  << "/root/c/data";
    QTest::newRow("second separator") << QByteArray("/r;a;b\n") << "/r"
                                      << "a;b";
    QTest::newRow("no record") << QByteArray() << ""
                               << "";
}

void CoolToolTest::caseRecords()
{
    QFETCH(QByteArray, record);
    QFETCH(QString, remote);
    QFETCH(QString, local);
    CoolTool cool;
    cool.localRoot = path("store");
    QVERIFY(QDir().mkpath(path("store/f")));
    if (!record.isEmpty())
        QVERIFY(writeFile(path("store/f/dir.case"), record));
    QCOMPARE(cool.ReadDirCaseRemote("f"), remote);
    QCOMPARE(cool.ReadDirCaseLocal("f"), local);
    QCOMPARE(cool.ReadDirCaseFile("f/dir.case"), QString());
}

void CoolToolTest::createDestinationDirs_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("records");

    QTest::newRow("no prefix, records") << "" << true;
    QTest::newRow("prefix, records") << "p" << true;
    QTest::newRow("prefix, no records") << "p" << false;
}

void CoolToolTest::createDestinationDirs()
{
    QFETCH(QString, prefix);
    QFETCH(bool, records);
    Connection connection;
    connection.rootPath = "Root";
    const QString base = path("Dest");
    QVERIFY(QDir().mkpath(base));
    QVERIFY(connection.CreateDestinationDirs({}, prefix, base, records));
    QCOMPARE(QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());

    QVERIFY(connection.CreateDestinationDirs({"/Data/Photos", "/home/Ann"}, prefix, base, records));
    QCOMPARE(QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"root"});
    QVERIFY(QFileInfo(base + "/root/data/photos").isDir());
    QVERIFY(QFileInfo(base + "/root/home/ann").isDir());
    if (records) {
        QCOMPARE(readFile(base + "/root/data/photos/dir.case"),
                 QByteArray("/Root/data/photos;/Data/Photos\n"));
        QCOMPARE(readFile(base + "/root/home/ann/dir.case"),
                 QByteArray("/Root/home/ann;/home/Ann\n"));
    } else {
        QVERIFY(!QFile::exists(base + "/root/data/photos/dir.case"));
    }
}

void CoolToolTest::deleteLocalTreeWithAnUndeletableFile()
{
    if (geteuid() != 0)
        QSKIP("an undeletable file needs root (chattr +i)");
    const QString tree = path("tree");
    for (const char *file : {"tree/a.txt", "tree/.hidden", "tree/sub/b.txt", "tree/sub/deep/c.txt",
                             "tree/keep/locked.txt", "tree/keep/d.txt"})
        QVERIFY(writeFile(path(file), "x"));
    QVERIFY(QDir().mkpath(path("tree/empty/inner")));
    if (!chattr("+i", path("tree/keep/locked.txt")))
        QSKIP("chattr +i is not supported here");
    m_immutable = path("tree/keep/locked.txt");

    LogTool *log = new LogTool(path("log.dat"), true, nullptr);
    Connection connection;
    connection.logTool = log;
    connection.logEnabled = true;
    QVERIFY(!connection.DeleteLocalTree(tree));
    DeleteLogTool(log);

    QVERIFY(QFile::exists(path("tree/keep/locked.txt")));
    QStringList left;
    QDirIterator it(tree, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        left << QDir(tree).relativeFilePath(it.next());
    left.sort();
    QCOMPARE(left, (QStringList{"keep", "keep/locked.txt"}));
    const QList<QVariantMap> rows
        = sqlitecli::rows(path("log.dat"), "select action, desc from actif where catalog='task'");
    QCOMPARE(rows.size(), 5);
    for (const QVariantMap &row : rows)
        QCOMPARE(row.value("action").toString(), "delete");
}

void CoolToolTest::deleteLocalTreeNeverFollowsLinks()
{
    QVERIFY(writeFile(path("outside/precious.txt"), "keep me"));
    QVERIFY(writeFile(path("tree/a.txt"), "x"));
    QVERIFY(QFile::link(path("outside"), path("tree/link-to-folder")));
    QVERIFY(QFile::link(path("outside/precious.txt"), path("tree/link-to-file")));
    QVERIFY(QFile::link(path("nowhere"), path("tree/dangling")));

    Connection connection;
    QVERIFY(connection.DeleteLocalTree(path("tree")));
    QVERIFY(!QFileInfo::exists(path("tree")));
    QCOMPARE(readFile(path("outside/precious.txt")), QByteArray("keep me"));
}

void CoolToolTest::removeEmptyLocalDirs()
{
    Connection connection;
    QVERIFY(!connection.RemoveEmptyLocalDirs(path("none")));

    QVERIFY(QDir().mkpath(path("t/empty/inner")));
    QVERIFY(writeFile(path("t/full/deep/f.txt"), "x"));
    QVERIFY(!connection.RemoveEmptyLocalDirs(path("t")));
    QVERIFY(!QFileInfo::exists(path("t/empty")));
    QVERIFY(QFile::exists(path("t/full/deep/f.txt")));

    QVERIFY(QDir().mkpath(path("u/a/b")));
    QVERIFY(connection.RemoveEmptyLocalDirs(path("u")));
    QVERIFY(!QFileInfo::exists(path("u")));
}

PARVOX_TEST_CLASS(CoolToolTest)
#include "tst_cooltool.moc"
