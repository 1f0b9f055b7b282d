/*
 * Checks where the Util lookups find application data, mail, bookmark and virtual machine files,
 * by building folder layouts under the runner's home and XDG_CONFIG_HOME and comparing the paths
 * returned. Lookups that depend on the system go through the global SYSTEM_QUERIES. registryBacked
 * points it at a FakeQueries whose answers the test sets. cleanup runs after each slot: it clears
 * that pointer and removes every folder the tests create, so each layout starts empty.
 */
#include "engine/common/systemqueries.h"
#include "engine/common/util.h"

#include "testfiles.h"
#include "testrunner.h"

#include <QDir>
#include <QTest>

using testfiles::writeFile;

namespace {

QString home()
{
    return QDir::homePath();
}

// Read from the environment, so these checks depend on the runner setting XDG_CONFIG_HOME.
QString config()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME");
}

QString documents()
{
    return home() + "/Documents";
}

// Answers SystemQueries calls with the two public fields, so a test can choose the documents
// folder and the registry value.
class FakeQueries : public SystemQueries
{
public:
    bool IsElevated() const override { return false; }
    QString GetCommonDocumentsPath() const override { return m_documents; }
    QString GetRegistryValue(const QString &, const QString &) const override { return m_value; }

    // Both start empty. registryBacked relies on that to check the lookups against empty answers.
    QString m_documents;
    QString m_value;
};

} // namespace

/** Layouts built in the runner's private home and configuration folders. */
class LocationsTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void fixedFolders();
    void chromeBookmarks_data();
    void chromeBookmarks();
    void firefoxBookmarks();
    void outlook();
    void thunderbirdMail_data();
    void thunderbirdMail();
    void virtualMachines();
    void registryBacked();
};

void LocationsTest::cleanup()
{
    // The pointer is reset first, because registryBacked points it at a local object that no
    // longer exists once the slot ends.
    SYSTEM_QUERIES = nullptr;
    for (const QString &folder : {home() + "/AppData", home() + "/Local Settings", documents(),
                                  home() + "/VirtualBox VMs", home() + "/shared"})
        QDir(folder).removeRecursively();
    for (const char *name : {"/Mozilla", "/Microsoft", "/Thunderbird", "/ThunderbirdProfiles"})
        QDir(config() + name).removeRecursively();
}

void LocationsTest::fixedFolders()
{
    QCOMPARE(Util::FirefoxDir(), config() + "/Mozilla/Firefox");
    QCOMPARE(Util::ThunderbirdDir(), config() + "/Thunderbird");
    QCOMPARE(Util::ProductRoamingDir(), config() + "/VuzezEzud");
    QCOMPARE(Util::SqlServerSources(), QStringList{"SQL SERVER"});
}

void LocationsTest::chromeBookmarks_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("found");

    // Two base folders are searched under the home folder, each holding the same profile names.
    const QString appData = "/AppData/Local/Google/Chrome/User Data/";
    const QString local = "/Local Settings/Application Data/Google/Chrome/User Data/";
    // The AppData base is searched before Local Settings, and within a base "Default" comes before
    // the numbered profiles. The first profile holding a Bookmarks file wins.
    QTest::newRow("Default before Profile 1")
        << QStringList{appData + "Profile 1", appData + "Default"} << appData + "Default";
    QTest::newRow("AppData before Local Settings")
        << QStringList{local + "Default", appData + "Profile 3"} << appData + "Profile 3";
    QTest::newRow("Local Settings only") << QStringList{local + "Profile 2"} << local + "Profile 2";
    // Profiles 1 to 3 are found in the rows above, but Profile 4 is outside the names searched, so
    // nothing is returned.
    QTest::newRow("Profile 4 is not looked at") << QStringList{appData + "Profile 4"} << "";
    QTest::newRow("none") << QStringList{} << "";
}

void LocationsTest::chromeBookmarks()
{
    QFETCH(QStringList, present);
    QFETCH(QString, found);
    for (const QString &profile : present)
        QVERIFY(writeFile(home() + profile + "/Bookmarks", "{}"));
    QCOMPARE(Util::ChromeBookmarksFile(),
             found.isEmpty() ? QString() : home() + found + "/Bookmarks");
}

void LocationsTest::firefoxBookmarks()
{
    const QString firefox = config() + "/Mozilla/Firefox";
    QVERIFY(Util::FirefoxBookmarks().isEmpty());
    QVERIFY(writeFile(firefox + "/places.sqlite", "x"));
    QVERIFY(QDir().mkpath(firefox + "/bookmarks.html")); // a folder, not the file
    // A directory named bookmarks.html is not taken as the bookmarks file, so only places.sqlite
    // is listed.
    QCOMPARE(Util::FirefoxBookmarks(), QStringList{firefox + "/places.sqlite"});
    QVERIFY(QDir(firefox + "/bookmarks.html").removeRecursively());
    QVERIFY(writeFile(firefox + "/bookmarks.html", "x"));
    QVERIFY(QDir().mkpath(firefox + "/bookmarkbackups"));
    // The bookmarkbackups entry is listed as a directory, next to the two files, in the order
    // pinned here.
    QCOMPARE(Util::FirefoxBookmarks(),
             QStringList({firefox + "/bookmarkbackups", firefox + "/bookmarks.html",
                          firefox + "/places.sqlite"}));
}

void LocationsTest::outlook()
{
    // With none of the folders present, no folder and no files are found.
    QCOMPARE(Util::OutlookDir(), QString());
    QVERIFY(Util::OutlookDataFiles().isEmpty());

    const QString roaming = config() + "/Microsoft";
    QVERIFY(writeFile(roaming + "/Outlook/roaming.pst", "x"));
    // The folder returned is the Microsoft folder itself, not its Outlook subfolder.
    QCOMPARE(Util::OutlookDir(), roaming);
    QVERIFY(writeFile(documents() + "/Fichiers Outlook/b.pst", "x"));
    // Each documents folder, once it holds a file, takes priority over the ones checked before:
    // "Files Outlook" over "Fichiers Outlook", and both over the roaming folder.
    QCOMPARE(Util::OutlookDir(), documents() + "/Fichiers Outlook");
    QVERIFY(writeFile(documents() + "/Files Outlook/B.pst", "x"));
    QVERIFY(writeFile(documents() + "/Files Outlook/.a.pst", "x"));
    QVERIFY(writeFile(documents() + "/Files Outlook/notes.txt", "x"));
    QCOMPARE(Util::OutlookDir(), documents() + "/Files Outlook");

    // Only .pst files are collected, hidden ones included, from all three folders. They come in
    // the order "Files Outlook", "Fichiers Outlook", then roaming, and within a folder ".a.pst"
    // comes before "B.pst".
    QCOMPARE(
        Util::OutlookDataFiles(),
        QStringList({documents() + "/Files Outlook/.a.pst", documents() + "/Files Outlook/B.pst",
                     documents() + "/Fichiers Outlook/b.pst", roaming + "/Outlook/roaming.pst"}));
}

void LocationsTest::thunderbirdMail_data()
{
    QTest::addColumn<QByteArray>("profiles");
    QTest::addColumn<QString>("mailFolder");
    QTest::addColumn<QString>("found");

    // Profile0 is the one asked for. Its Path is joined to the Thunderbird folder as written, and
    // "/Mail" is added.
    const QByteArray ini = "[Profile0]\nPath=/Profiles/abc\n[Profile1]\nPath=Profiles/def\n";
    QTest::newRow("path with its own slash") << ini << "/Thunderbird/Profiles/abc/Mail"
                                             << "/Thunderbird/Profiles/abc/Mail";
    // Without a leading slash, the Path runs straight on from "Thunderbird", giving a
    // ThunderbirdProfiles folder.
    QTest::newRow("no separator added")
        << QByteArray("[Profile0]\nPath=Profiles/def\n") << "/ThunderbirdProfiles/def/Mail"
        << "/ThunderbirdProfiles/def/Mail";
    QTest::newRow("mail folder missing") << ini << ""
                                         << "";
    // The Mail folder exists here, but a profile section with no Path still yields nothing.
    QTest::newRow("profile without Path")
        << QByteArray("[Profile0]\nName=x\n") << "/Thunderbird/Mail"
        << "";
    QTest::newRow("no profiles.ini") << QByteArray() << "/Thunderbird/Profiles/abc/Mail"
                                     << "";
}

void LocationsTest::thunderbirdMail()
{
    QFETCH(QByteArray, profiles);
    QFETCH(QString, mailFolder);
    QFETCH(QString, found);

    // The Thunderbird folder is always created, so the rows show what the lookup does when
    // profiles.ini or the Mail folder is missing.
    QVERIFY(QDir().mkpath(config() + "/Thunderbird"));
    if (!profiles.isEmpty())
        QVERIFY(writeFile(config() + "/Thunderbird/profiles.ini", profiles));
    if (!mailFolder.isEmpty())
        QVERIFY(QDir().mkpath(config() + mailFolder));
    QCOMPARE(Util::ThunderbirdMailDir("0"), found.isEmpty() ? QString() : config() + found);
}

void LocationsTest::virtualMachines()
{
    QVERIFY(Util::VirtualMachineFolders(false).isEmpty());
    const QString machines = documents() + "/Virtual Machines";
    QVERIFY(QDir().mkpath(machines + "/Win 10"));
    QVERIFY(QDir().mkpath(machines + "/.hidden"));
    QVERIFY(writeFile(machines + "/notes.txt", "x"));
    // Hidden folders and plain files are skipped. The flag chooses between bare folder names and
    // full paths.
    QCOMPARE(Util::VirtualMachineFolders(false), QStringList{"Win 10"});
    QCOMPARE(Util::VirtualMachineFolders(true), QStringList{machines + "/Win 10"});

    const QString boxes = home() + "/VirtualBox VMs";
    QVERIFY(QDir().mkpath(boxes + "/Debian"));
    QVERIFY(writeFile(boxes + "/log.txt", "x"));
    // VirtualBoxFolders also lists only subfolders, so log.txt is left out.
    QCOMPARE(Util::VirtualBoxFolders(true), QStringList{boxes + "/Debian"});
}

void LocationsTest::registryBacked()
{
    // Nothing under the root may be probed for an empty registry value.
    QVERIFY(Util::HyperVDiskFiles(true).isEmpty());
    // While SYSTEM_QUERIES is null, both lookups return empty.
    QCOMPARE(Util::OutlookExpressDir(), QString());

    const QString shared = home() + "/shared";
    const QString disks = shared + "/Hyper-V/Virtual hard disks";
    QVERIFY(writeFile(disks + "/a.vhdx", "x"));
    QVERIFY(QDir().mkpath(disks + "/snapshots"));
    const QString express
        = home() + "/Local Settings/Application Data/Identities/{id}/Microsoft/Outlook Express";
    QVERIFY(QDir().mkpath(express));

    FakeQueries queries;
    SYSTEM_QUERIES = &queries;
    // The queries object is set, but its empty answers still give no result, so the folders built
    // above are not found yet.
    QVERIFY(Util::HyperVDiskFiles(true).isEmpty());
    QCOMPARE(Util::OutlookExpressDir(), QString());

    queries.m_documents = shared;
    queries.m_value = "{id}";
    // The disks folder is found under the documents path the queries return. Only files are
    // listed, so the snapshots folder is left out.
    QCOMPARE(Util::HyperVDiskFiles(false), QStringList{"a.vhdx"});
    QCOMPARE(Util::HyperVDiskFiles(true), QStringList{disks + "/a.vhdx"});
    // The registry value names the identity folder that the path is built from.
    QCOMPARE(Util::OutlookExpressDir(), express);
}

PARVOX_TEST_CLASS(LocationsTest)
#include "tst_locations.moc"
