/*
 * Exercises the path and file helpers in Util: joining paths, converting between local and remote
 * path forms, adding web schemes, the fixed file locations under DATA_PATH and the system folders,
 * version names built from a file's modification time, INI values, private folders, and reading
 * and writing text files. Each data-driven test pairs a _data function with the slot of the same
 * name, whose QFETCH names must match the columns. init and cleanup give every test function, and
 * every data row, its own QTemporaryDir in m_dir, so files written by one row never reach the
 * next.
 */
#include "engine/common/systemglobal.h"
#include "engine/common/util.h"

#include "testrunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class PathsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void joinPath_data();
    void joinPath();
    void localAndRemote_data();
    void localAndRemote();
    void roundTrips_data();
    void roundTrips();
    void nativeFormsUnchanged_data();
    void nativeFormsUnchanged();
    void schemes_data();
    void schemes();
    void dataFolderFiles();
    void systemFolders();
    void favoritesFolder();
    void versionNames();
    void iniValues();
    void privateFolder_data();
    void privateFolder();
    void secretFilesInThePrivateDataFolder_data();
    void secretFilesInThePrivateDataFolder();
    void readLine_data();
    void readLine();
    void writeTextFile();

private:
    // Recreated by init before each test function or data row and destroyed by cleanup afterwards;
    // tests that write files put them under its path.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void PathsTest::init()
{
    // A fresh QTemporaryDir is made for each run rather than once per class, so each row starts
    // with an empty folder; QVERIFY fails the row at once if the folder could not be created.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void PathsTest::cleanup()
{
    // Destroying the QTemporaryDir removes the folder and everything the test wrote into it,
    // because auto-removal is on by default.
    m_dir.reset();
}

// Rows pin down how JoinPath places separators. It adds one '/' only where neither neighbour
// already has one, so "a/" + "/b" keeps both slashes and gives "a//b". Empty parts are skipped
// without adding a slash, doubled slashes already present are left alone, and a backslash is an
// ordinary character.
void PathsTest::joinPath_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QString>("c");
    QTest::addColumn<QString>("joined");

    QTest::newRow("a b") << "a"
                         << "b"
                         << ""
                         << "a/b";
    QTest::newRow("a/ b") << "a/"
                          << "b"
                          << ""
                          << "a/b";
    QTest::newRow("a /b") << "a"
                          << "/b"
                          << ""
                          << "a/b";
    QTest::newRow("a/ /b") << "a/"
                           << "/b"
                           << ""
                           << "a//b";
    QTest::newRow("empty first") << ""
                                 << "/b"
                                 << ""
                                 << "/b";
    QTest::newRow("empty second") << "a/"
                                  << ""
                                  << ""
                                  << "a/";
    QTest::newRow("a b c") << "a"
                           << "b"
                           << "c"
                           << "a/b/c";
    QTest::newRow("empty middle") << "a"
                                  << ""
                                  << "c"
                                  << "a/c";
    QTest::newRow("all empty") << ""
                               << ""
                               << ""
                               << "";
    QTest::newRow("backslash is a character") << "a\\"
                                              << "b"
                                              << ""
                                              << "a\\/b";
    QTest::newRow("no merging") << "/data//"
                                << "x//y"
                                << "/z"
                                << "/data//x//y/z";
}

void PathsTest::joinPath()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QString, c);
    QFETCH(QString, joined);
    QCOMPARE(Util::JoinPath(a, b, c), joined);
    // The two-argument overload must behave like the three-argument one with an empty third part,
    // so rows whose c is empty check it too.
    if (c.isEmpty())
        QCOMPARE(Util::JoinPath(a, b), joined);
}

// A remote path is the local one without its leading '/'. With the second argument true the whole
// result is lower-cased, so "/Data/A" gives "Data/A" or "data/a". An empty path stays empty both
// ways.
void PathsTest::localAndRemote_data()
{
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("remote");
    QTest::addColumn<QString>("remoteLowered");

    QTest::newRow("home") << "/home/bob/Docs"
                          << "home/bob/Docs"
                          << "home/bob/docs";
    QTest::newRow("short") << "/x"
                           << "x"
                           << "x";
    QTest::newRow("capital first") << "/Data/A"
                                   << "Data/A"
                                   << "data/a";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
}

void PathsTest::localAndRemote()
{
    QFETCH(QString, local);
    QFETCH(QString, remote);
    QFETCH(QString, remoteLowered);

    QCOMPARE(Util::LocalToRemotePath(local, false), remote);
    QCOMPARE(Util::LocalToRemotePath(local, true), remoteLowered);
    // RemoteToLocalPath restores the leading slash, so it must undo LocalToRemotePath when no
    // lowering was done.
    QCOMPARE(Util::RemoteToLocalPath(remote), local);
    // A path that is already local stays as it is.
    QCOMPARE(Util::RemoteToLocalPath(local), local);
}

// Local rows start with '/' and hold blanks, backslashes or capitals that the conversions must
// carry through unchanged. Remote rows have no leading slash, including one made only of
// backslashes.
void PathsTest::roundTrips_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("local");

    QTest::newRow("local home") << "/home/bob/Docs" << true;
    QTest::newRow("local with backslash and blank") << "/srv/a b/c\\d" << true;
    QTest::newRow("local mount") << "/mnt/Backup/2026" << true;
    QTest::newRow("remote home") << "home/bob/Docs" << false;
    QTest::newRow("remote single") << "x" << false;
    QTest::newRow("remote backslashes") << "\\\\server\\share" << false;
}

void PathsTest::roundTrips()
{
    QFETCH(QString, path);
    QFETCH(bool, local);

    if (local) {
        // CleanLocalPath must already leave these paths alone, so the trip through the remote form
        // is the only change being tested.
        QCOMPARE(Util::CleanLocalPath(path), path);
        QCOMPARE(Util::RemoteToLocalPath(Util::LocalToRemotePath(path, false)), path);
    } else {
        // For remote input the trip goes the other way: the slash is added, then dropped again.
        QCOMPARE(Util::LocalToRemotePath(Util::RemoteToLocalPath(path), false), path);
    }
}

void PathsTest::nativeFormsUnchanged_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("absolute") << "/home/bob/a.txt";
    QTest::newRow("backslashes") << "C:\\Users\\x";
    QTest::newRow("two slashes") << "//server/share";
    QTest::newRow("empty") << "";
}

// Every native-form helper returns its input untouched for all four rows, including the
// drive-letter, backslash, double-slash and empty forms.
void PathsTest::nativeFormsUnchanged()
{
    QFETCH(QString, path);
    QCOMPARE(Util::ToNativePath(path), path);
    QCOMPARE(Util::ToEscapedNativePath(path), path);
    QCOMPARE(Util::ToLongPath(path), path);
    QCOMPARE(Util::CleanLocalPath(path), path);
}

void PathsTest::schemes_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("http");
    QTest::addColumn<QString>("https");

    QTest::newRow("no scheme") << "host.example"
                               << "http://host.example"
                               << "https://host.example";
    QTest::newRow("HTTP://") << "HTTP://host.example/a"
                             << "HTTP://host.example/a"
                             << "https://host.example/a";
    QTest::newRow("Https://") << "Https://host.example"
                              << "Https://host.example"
                              << "Https://host.example";
    QTest::newRow("Http://") << "Http://h"
                             << "Http://h"
                             << "https://h";
    QTest::newRow("host starting with http") << "httpbin.example"
                                             << "http://httpbin.example"
                                             << "https://httpbin.example";
    QTest::newRow("host starting with https") << "httpsite.example/x"
                                              << "http://httpsite.example/x"
                                              << "https://httpsite.example/x";
}

void PathsTest::schemes()
{
    QFETCH(QString, address);
    QFETCH(QString, http);
    QFETCH(QString, https);
    QCOMPARE(Util::WithHttpScheme(address), http);
    QCOMPARE(Util::WithHttpsScheme(address), https);
}

void PathsTest::dataFolderFiles()
{
    // Every fixed file lives directly in DATA_PATH, and DataDir returns DATA_PATH itself, so each
    // expected path just appends "/name".
    QCOMPARE(Util::DataDir(), DATA_PATH);
    QCOMPARE(Util::DebugDir(), DATA_PATH + "/debug");
    QCOMPARE(Util::ConfigFilePath(), DATA_PATH + "/korbu.cfg");
    QCOMPARE(Util::LastLogPath(), DATA_PATH + "/lastlog.xml");
    QCOMPARE(Util::IndexDbPath(), DATA_PATH + "/index.dat");
    QCOMPARE(Util::SoftDbPath(), DATA_PATH + "/soft.dat");
    QCOMPARE(Util::LogDbPath(), DATA_PATH + "/log.dat");

    // The log name of the time of the call.
    const QString saved = LOG_DB_NAME;
    // LogDbPath reads the global LOG_DB_NAME on each call rather than once, so changing the global
    // changes the next result.
    LOG_DB_NAME = QStringLiteral("log2026-25_linux.dat");
    const QString weekly = Util::LogDbPath();
    // The name is restored before QCOMPARE because a failing comparison returns from the slot at
    // once, which would leave the global changed for later tests.
    LOG_DB_NAME = saved;
    QCOMPARE(weekly, DATA_PATH + "/log2026-25_linux.dat");
}

void PathsTest::systemFolders()
{
    // TempDir and HomeDir follow Qt's own locations, and the case probe path is a fixed name
    // inside the temp folder.
    QCOMPARE(Util::TempDir(), QStandardPaths::writableLocation(QStandardPaths::TempLocation));
    QCOMPARE(Util::HomeDir(), QDir::homePath());
    QCOMPARE(Util::CaseProbeTempPath(), Util::TempDir() + "/dir.case");
    QVERIFY(!Util::AppDirPath().isEmpty());
    // There is no trailing slash, so callers can append "/name" as they do with the other folders.
    QVERIFY(!Util::AppDirPath().endsWith('/'));
    QCOMPARE(Util::AppDirPath(), QCoreApplication::applicationDirPath());
}

void PathsTest::favoritesFolder()
{
    // The runner gives each test process a fresh home.
    const QString home = Util::HomeDir();
    // With none of the candidate folders present, FavoritesDir returns the Favoritos path whether
    // or not that folder exists.
    QCOMPARE(Util::FavoritesDir(), home + "/Favoritos");
    QVERIFY(QDir(home).mkpath("Favoriten"));
    // Once Favoriten exists it is preferred over that default.
    QCOMPARE(Util::FavoritesDir(), home + "/Favoriten");
    QVERIFY(QDir(home).mkpath("Favoris"));
    // Favoris is checked before Favoriten, so with both present Favoris wins.
    QCOMPARE(Util::FavoritesDir(), home + "/Favoris");
    // The folders are removed again so the shared home is left as it was for the rest of the
    // process.
    QVERIFY(QDir(home).rmdir("Favoris"));
    QVERIFY(QDir(home).rmdir("Favoriten"));
}

void PathsTest::versionNames()
{
    // The blank in the folder name checks that it passes into the remote path unchanged.
    const QString folder = m_dir->filePath("Reports 2026");
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + "/report.doc";
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("content");
    }
    // Minutes and seconds below ten check zero padding: 9:05:07 becomes "090507" at the end of the
    // stamp.
    const QDateTime when(QDate(2026, 6, 15), QTime(9, 5, 7));
    {
        // The time is set through a second QFile, opened after the writer has been closed by
        // leaving its scope, so the earlier write cannot move the time afterwards.
        QFile touch(file);
        QVERIFY(touch.open(QIODevice::ReadWrite));
        QVERIFY(touch.setFileTime(when, QFileDevice::FileModificationTime));
    }

    // The stamp is the modification time written as fourteen digits, year first, with no
    // separators.
    QCOMPARE(Util::FileTimeStamp(file), QStringLiteral("20260615090507"));
    // VersionStampPrefix puts DATET before the stamp and '-' after it. VersionFileName then adds
    // the file's own name, plus ".zip" when its second argument is true.
    QCOMPARE(Util::VersionStampPrefix(file), QStringLiteral("DATET20260615090507-"));
    QCOMPARE(Util::VersionFileName(file, false), QStringLiteral("DATET20260615090507-report.doc"));
    QCOMPARE(Util::VersionFileName(file, true),
             QStringLiteral("DATET20260615090507-report.doc.zip"));
    // RemoteVersionPath uses the lowered remote form of the file's folder, so the expectation is
    // built the same way.
    const QString remoteFolder = Util::LocalToRemotePath(folder, true);
    QVERIFY(!remoteFolder.startsWith('/'));
    QCOMPARE(Util::RemoteVersionPath(file, ""),
             remoteFolder + "/DATET20260615090507-report.doc.zip");
    // A non-empty base is joined in front with a single '/'; an empty base adds nothing.
    QCOMPARE(Util::RemoteVersionPath(file, "votrecompte/docs"),
             "votrecompte/docs/" + remoteFolder + "/DATET20260615090507-report.doc.zip");

    // Reading the time leaves the file where it is, as it is.
    QVERIFY(QFileInfo::exists(file));
    QVERIFY(!QFileInfo::exists(file + "_link"));
    QCOMPARE(QFileInfo(file).lastModified(), when);

    // A missing file or an empty path yields an empty stamp instead of a time.
    QVERIFY(Util::FileTimeStamp(folder + "/missing.doc").isEmpty());
    QVERIFY(Util::FileTimeStamp("").isEmpty());
}

void PathsTest::iniValues()
{
    const QString ini = m_dir->filePath("settings.ini");
    QString value = "stale";
    // An empty key fails and also clears the output, as the "stale" start value shows. Writing
    // fails for an empty key or an empty file path.
    QVERIFY(!Util::ReadIniValue(ini, "", value));
    QVERIFY(value.isEmpty());
    QVERIFY(!Util::WriteIniValue(ini, "", "x"));
    QVERIFY(!Util::WriteIniValue("", "key", "x"));

    // The first successful write creates the file.
    QVERIFY(Util::WriteIniValue(ini, "server", "sftp.local.test"));
    QVERIFY(Util::ReadIniValue(ini, "server", value));
    QCOMPARE(value, QStringLiteral("sftp.local.test"));
    // An absent key still counts as a successful read, unlike the empty-key case above, but it
    // sets the value to empty.
    QVERIFY(Util::ReadIniValue(ini, "absent", value));
    QVERIFY(value.isEmpty());

    QFile file(ini);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Values are written under a [config] section.
    QVERIFY(file.readAll().contains("[config]"));

    // A folder in place of the file: nothing can be written there.
    QVERIFY(!Util::WriteIniValue(m_dir->path(), "server", "x"));
}

void PathsTest::privateFolder_data()
{
    QTest::addColumn<bool>("existing");
    QTest::newRow("new, with parents") << false;
    QTest::newRow("existing, opened up") << true;
}

void PathsTest::privateFolder()
{
    QFETCH(bool, existing);

    // In the first row both parent folders, a and b, are missing, so EnsurePrivateDir must create
    // the whole chain.
    const QString folder = m_dir->filePath("a/b/VuzezEzud");
    if (existing) {
        QVERIFY(QDir().mkpath(folder));
        // The existing row first gives group and others read and execute rights, which
        // EnsurePrivateDir must then take away.
        QVERIFY(QFile::setPermissions(folder,
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                          | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                          | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                          | QFileDevice::ExeOther));
    }
    QVERIFY(Util::EnsurePrivateDir(folder));
    QVERIFY(QFileInfo(folder).isDir());
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
        | QFileDevice::ExeOther;
    // No group or other bit may remain, while the owner keeps write access.
    QCOMPARE(QFileInfo(folder).permissions() & others, QFileDevice::Permissions());
    QVERIFY(QFileInfo(folder).permissions().testFlag(QFileDevice::WriteOwner));

    // An empty path and a path to a regular file both return false.
    QVERIFY(!Util::EnsurePrivateDir(""));
    const QString file = m_dir->filePath("plain");
    QFile plain(file);
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    QVERIFY(!Util::EnsurePrivateDir(file));
}

void PathsTest::secretFilesInThePrivateDataFolder_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    // Each row loosens the folder first: the path must make it private again.
    const auto loosen = [] {
        QDir().mkpath(DATA_PATH);
        QFile::setPermissions(DATA_PATH,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                  | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                  | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                  | QFileDevice::ExeOther);
    };
    // The path getters run here in the data function, each right after loosening, so their own
    // call must make DATA_PATH private again.
    loosen();
    QTest::newRow("cpu id") << Util::CpuIdTempPath() << DATA_PATH + "/id_cpu.txt";
    loosen();
    QTest::newRow("secure") << Util::SecureTempPath() << DATA_PATH + "/secure.txt";
}

void PathsTest::secretFilesInThePrivateDataFolder()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);

    QCOMPARE(path, expected);
    // Only owner and user read, write and execute may be set; group and other rights must be gone.
    QCOMPARE(QFileInfo(DATA_PATH).permissions() & 0x7777,
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                 | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

void PathsTest::readLine_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("line");

    // Lines are counted from 1, and both "\r\n" and "\n" endings are stripped. A number past the
    // last line, or 0, returns an empty string. A last line without an ending is still returned,
    // decoded as UTF-8.
    QTest::newRow("first") << QByteArray("a;b\r\nsecond\n") << 1 << "a;b";
    QTest::newRow("second") << QByteArray("a;b\r\nsecond\n") << 2 << "second";
    QTest::newRow("past the end") << QByteArray("one\n") << 2 << "";
    QTest::newRow("no line end") << QByteArray("été") << 1 << QString::fromUtf8("été");
    QTest::newRow("line 0") << QByteArray("one\n") << 0 << "";
}

void PathsTest::readLine()
{
    QFETCH(QByteArray, content);
    QFETCH(int, n);
    QFETCH(QString, line);
    const QString file = m_dir->filePath("lines.txt");
    QFile output(file);
    QVERIFY(output.open(QIODevice::WriteOnly));
    output.write(content);
    output.close();
    QCOMPARE(Util::ReadLine(file, n), line);
    // A missing file yields an empty string rather than an error.
    QCOMPARE(Util::ReadLine(m_dir->filePath("missing"), 1), QString());
}

void PathsTest::writeTextFile()
{
    const QString file = m_dir->filePath("record");
    QVERIFY(Util::WriteTextFile(file, "first text"));
    // The second write replaces the first text instead of appending to it.
    QVERIFY(Util::WriteTextFile(file, QString::fromUtf8("/a;C:/Été")));
    QFile input(file);
    QVERIFY(input.open(QIODevice::ReadOnly));
    // The file holds the text as UTF-8 followed by a single "\n".
    QCOMPARE(input.readAll(), QByteArray("/a;C:/Été\n"));
    // A missing parent folder makes the write fail; the folder is not created.
    QVERIFY(!Util::WriteTextFile(m_dir->filePath("missing/record"), "x"));
}

// Registers the class with the project's test runner; the moc include supplies the Q_OBJECT code
// for a class declared in a .cpp file.
PARVOX_TEST_CLASS(PathsTest)
#include "tst_paths.moc"
