/*
 * Table-driven unit tests for the stored-name helpers and the in-memory readers that work on
 * stored names, with no server involved. The helpers cover stamps, original names, delta and
 * signature names, path parts, entry classification, abandoned uploads and staging names; the
 * readers are those of Connection, CoolTool and StagingJournal. The names follow the constants
 * below: an archive is DATET, a fourteen-digit stamp, "-", the original name and ".zip". A delta
 * adds the base's stamp before ".delta", and a signature is the original name, a stamp and
 * ".sign". Only the size and staging tests touch disk, and only in temporary folders.
 */
#include "engine/cloud/cloudrecords.h"
#include "engine/cloud/connection.h"
#include "engine/cloud/cooltool.h"
#include "engine/cloud/stagingjournal.h"
#include "engine/tools/storednames.h"

#include "testfiles.h"
#include "testrunner.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The version a delta stands for, and the base archive it applies to.
const QString S1 = QStringLiteral("20200101120000");
// S2 sorts before S1, so it is the older stamp.
const QString S2 = QStringLiteral("20190505101010");
// ARCHIVE is 29 characters: a 20-character head ("DATET", the stamp and "-"), "x.txt" and the
// 4-character ".zip".
const QString ARCHIVE = QStringLiteral("DATET") + S1 + QStringLiteral("-x.txt.zip");
/** The task engine's layout: the new version's stamp first, the base's second. */
const QString DELTA
    = QStringLiteral("DATET") + S1 + QStringLiteral("-x.txt.") + S2 + QStringLiteral(".delta");
// The signature of x.txt at the older stamp.
const QString SIGN = QStringLiteral("x.txt.") + S2 + QStringLiteral(".sign");

QString repeat(int n)
{
    // A name of n copies of 'n', used for the length boundaries.
    return QString(n, QLatin1Char('n'));
}
} // namespace

/** Stored names, their derived values and the map readers of a back-end. */
class StoredNamesTest : public QObject
{
    Q_OBJECT

private slots:
    void cuts_data();
    void cuts();
    void derivedValues_data();
    void derivedValues();
    void pathHelpers_data();
    void pathHelpers();
    void classification_data();
    void classification();
    void pathChain_data();
    void pathChain();
    void deltaNames();
    void mapReaders();
    void remoteVersionSizeFollowsTheDelta();
    void groupStoredVersions();
    void filterVersionsByDate_data();
    void filterVersionsByDate();
    void abandonedUploads_data();
    void abandonedUploads();
    void stagedTargets_data();
    void stagedTargets();
    void stagingNamesAreKnownAgain();
};

void StoredNamesTest::cuts_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");

    // A negative count or one past the length yields the whole string, and zero yields an empty
    // one.
    QTest::newRow("negative") << -1 << "abc"
                              << "abc";
    QTest::newRow("zero") << 0 << ""
                          << "";
    QTest::newRow("inside") << 2 << "ab"
                            << "bc";
    QTest::newRow("length") << 3 << "abc"
                            << "abc";
    QTest::newRow("over-long") << 9 << "abc"
                               << "abc";
}

void StoredNamesTest::cuts()
{
    QFETCH(int, n);
    QFETCH(QString, first);
    QFETCH(QString, last);
    QCOMPARE(FirstChars("abc", n), first);
    QCOMPARE(LastChars("abc", n), last);
}

void StoredNamesTest::derivedValues_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    QTest::newRow("Stamp") << "Stamp" << ARCHIVE << S1;
    QTest::newRow("Orig") << "Orig" << ARCHIVE << "x.txt";
    // Below 20 characters only the 4-character tail is cut, so 19 gives 15. From 20 the
    // 20-character head goes too: 20 to 24 leave nothing and 25 leaves one character. ARCHIVE
    // traces as 29 - 20 - 4 = 5, which is "x.txt".
    QTest::newRow("Orig 19 chars") << "Orig" << repeat(19) << repeat(15);
    QTest::newRow("Orig 20 chars") << "Orig" << repeat(20) << "";
    QTest::newRow("Orig 24 chars") << "Orig" << repeat(24) << "";
    QTest::newRow("Orig 25 chars") << "Orig" << repeat(25) << "n";
    QTest::newRow("Stamp1") << "Stamp1" << DELTA << S1;
    QTest::newRow("Stamp2") << "Stamp2" << DELTA << S2;
    QTest::newRow("DOrig") << "DOrig" << DELTA << "x.txt";
    // Base is the S1 archive that the delta stands for, and Target is the S2 archive it applies
    // to, both in folder "a".
    QTest::newRow("Base: the version the delta stands for")
        << "Base" << DELTA << "a/DATET" + S1 + "-x.txt.zip";
    QTest::newRow("Target: the base archive") << "Target" << DELTA << "a/DATET" + S2 + "-x.txt.zip";
    QTest::newRow("Signed") << "Signed" << SIGN << "x.txt";
    QTest::newRow("SignStamp") << "SignStamp" << SIGN << S2;
    QTest::newRow("SignTarget") << "SignTarget" << SIGN << "a/DATET" + S2 + "-x.txt.zip";
    QTest::newRow("short name 0") << "StoredBaseName" << QString() << "";
    // Unlike PlainOrig, StoredBaseName gives nothing for a 19-character name.
    QTest::newRow("short name 19") << "StoredBaseName" << repeat(19) << "";
    QTest::newRow("short name 20") << "StoredBaseName" << repeat(20) << "";
    QTest::newRow("short name 24") << "StoredBaseName" << repeat(24) << "";
    QTest::newRow("short name 25") << "StoredBaseName" << repeat(25) << "n";
    QTest::newRow("short name archive") << "StoredBaseName" << ARCHIVE << "x.txt";
    // The tail drops the first 20 characters after the last slash, so 21 characters leave one.
    QTest::newRow("tail 20") << "StoredNameTail"
                             << "a/" + repeat(20) << "";
    QTest::newRow("tail 21") << "StoredNameTail"
                             << "a/" + repeat(21) << "n";
}

void StoredNamesTest::derivedValues()
{
    QFETCH(QString, value);
    QFETCH(QString, name);
    QFETCH(QString, expected);

    QString actual;
    if (value == "Stamp")
        actual = PlainStamp(name);
    else if (value == "Orig")
        actual = PlainOrig(name);
    else if (value == "Stamp1")
        actual = DeltaStamp1(name);
    else if (value == "Stamp2")
        actual = DeltaStamp2(name);
    else if (value == "DOrig")
        actual = DeltaOrig(name);
    else if (value == "Base")
        actual = DeltaBasePath("a", name);
    else if (value == "Target")
        actual = DeltaTargetPath("a", name);
    else if (value == "Signed")
        actual = SignedName(name);
    else if (value == "SignStamp")
        actual = SignStamp(name);
    else if (value == "SignTarget")
        actual = SignTargetPath("a", name);
    else if (value == "StoredBaseName")
        actual = StoredBaseName(name);
    else if (value == "StoredNameTail")
        actual = StoredNameTail(name);
    QCOMPARE(actual, expected);
}

void StoredNamesTest::pathHelpers_data()
{
    QTest::addColumn<QString>("helper");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    QTest::newRow("ParentPath") << "ParentPath"
                                << "a/b/c"
                                << "a/b";
    // ParentPath and FileNamePart return a slash-free path unchanged, whereas ParentByParts
    // returns nothing for it and for a path directly under "/".
    QTest::newRow("ParentPath no slash") << "ParentPath"
                                         << "abc"
                                         << "abc";
    QTest::newRow("FileNamePart no slash") << "FileNamePart"
                                           << "abc"
                                           << "abc";
    QTest::newRow("ParentByParts no slash") << "ParentByParts"
                                            << "abc"
                                            << "";
    QTest::newRow("ParentByParts leading slash") << "ParentByParts"
                                                 << "/a"
                                                 << "";
    QTest::newRow("LastPathPart trailing slash") << "LastPathPart"
                                                 << "a/b/"
                                                 << "";
    QTest::newRow("OriginalName archive") << "OriginalName"
                                          << "a/" + ARCHIVE << "a/x.txt";
    // A delta's original name keeps the base's stamp, giving "x.txt." and S2.
    QTest::newRow("OriginalName delta keeps the base stamp") << "OriginalName"
                                                             << "a/" + DELTA << "a/x.txt." + S2;
    // A 20-character name leaves only its folder. A name without the head loses only ".zip", and
    // ".Zip" is not cut as an archive tail.
    QTest::newRow("OriginalName 20 chars") << "OriginalName"
                                           << "a/" + repeat(20) << "a/";
    QTest::newRow("OriginalName short") << "OriginalName"
                                        << "a/short.zip"
                                        << "a/short";
    QTest::newRow("OriginalName .Zip is no archive") << "OriginalName"
                                                     << "a/DATET" + S1 + "-x.Zip"
                                                     << "a/x.Zip";
    // The stamped head goes before the file name and ".zip" after it, with the folder kept as
    // written.
    QTest::newRow("StoredZipPath") << "StoredZipPath"
                                   << "a/b/c.txt"
                                   << "a/b/DATET" + S1 + "-c.txt.zip";
    QTest::newRow("StoredZipPath leading slash") << "StoredZipPath"
                                                 << "/c.txt"
                                                 << "/DATET" + S1 + "-c.txt.zip";
    QTest::newRow("StoredZipPath no slash") << "StoredZipPath"
                                            << "c.txt"
                                            << "DATET" + S1 + "-c.txt.zip";
    // The task folder is the folder just below the last "votrecompte" part and is returned as
    // given. A path that is the task folder returns itself. The account folder alone, or a path
    // outside the account, gives nothing.
    QTest::newRow("TaskFolderOf stored path") << "TaskFolderOf"
                                              << "votrecompte/docs/a/f.zip"
                                              << "votrecompte/docs";
    QTest::newRow("TaskFolderOf local store, last account part")
        << "TaskFolderOf"
        << "/s/votrecompte/x/votrecompte/Rt[L]/f.zip"
        << "/s/votrecompte/x/votrecompte/Rt[L]";
    QTest::newRow("TaskFolderOf the task folder") << "TaskFolderOf"
                                                  << "/votrecompte/docs"
                                                  << "/votrecompte/docs";
    QTest::newRow("TaskFolderOf the account folder") << "TaskFolderOf"
                                                     << "votrecompte/"
                                                     << "";
    QTest::newRow("TaskFolderOf outside the account") << "TaskFolderOf"
                                                      << "/tmp/docs/f.zip"
                                                      << "";
    // Lowers the path from its account part on: inside a local store the part before it keeps its
    // case, and outside the account the whole path is lowered.
    QTest::newRow("LowerStoredPart stored folder") << "LowerStoredPart"
                                                   << "votrecompte/Docs/Sub"
                                                   << "votrecompte/docs/sub";
    QTest::newRow("LowerStoredPart local store keeps its own folder")
        << "LowerStoredPart"
        << "/home/Ann/votrecompte/Rt[L]/A"
        << "/home/Ann/votrecompte/rt[l]/a";
    QTest::newRow("LowerStoredPart outside the account") << "LowerStoredPart"
                                                         << "/Data/X"
                                                         << "/data/x";
}

void StoredNamesTest::pathHelpers()
{
    QFETCH(QString, helper);
    QFETCH(QString, path);
    QFETCH(QString, expected);

    QString actual;
    if (helper == "ParentPath")
        actual = ParentPath(path);
    else if (helper == "FileNamePart")
        actual = FileNamePart(path);
    else if (helper == "ParentByParts")
        actual = ParentByParts(path);
    else if (helper == "LastPathPart")
        actual = LastPathPart(path);
    else if (helper == "OriginalName")
        actual = OriginalName(path);
    else if (helper == "StoredZipPath")
        actual = StoredZipPath(path, S1);
    else if (helper == "TaskFolderOf")
        actual = TaskFolderOf(path);
    else if (helper == "LowerStoredPart")
        actual = LowerStoredPart(path);
    QCOMPARE(actual, expected);
}

void StoredNamesTest::classification_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");

    // Entry types are matched case-sensitively, so "Directory" is ignored. Links and special files
    // are ignored whatever their name.
    QTest::newRow("folder") << "directory"
                            << "x" << int(StoredKind::Folder);
    QTest::newRow("archive") << "regular" << ARCHIVE << int(StoredKind::Version);
    QTest::newRow(".Zip") << "regular"
                          << "DATET" + S1 + "-x.Zip" << int(StoredKind::Version);
    QTest::newRow("delta") << "regular" << DELTA << int(StoredKind::Delta);
    // Only the exact ".delta" tail makes a delta, whereas ".Zip" still counts as a version.
    QTest::newRow(".DELTA is a version") << "regular"
                                         << "x.DELTA" << int(StoredKind::Version);
    QTest::newRow("signature") << "regular" << SIGN << int(StoredKind::Signature);
    QTest::newRow("record") << "regular"
                            << "dir.case" << int(StoredKind::Ignored);
    QTest::newRow("tmp.tmp") << "regular"
                             << "tmp.tmp" << int(StoredKind::Ignored);
    QTest::newRow("link") << "symLink" << ARCHIVE << int(StoredKind::Ignored);
    QTest::newRow("fifo") << "special" << ARCHIVE << int(StoredKind::Ignored);
    QTest::newRow("Directory") << "Directory"
                               << "x" << int(StoredKind::Ignored);
}

void StoredNamesTest::classification()
{
    QFETCH(QString, type);
    QFETCH(QString, name);
    QFETCH(int, kind);
    QCOMPARE(int(ClassifyStoredEntry(type, name)), kind);
}

void StoredNamesTest::pathChain_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("start");
    QTest::addColumn<bool>("normalise");
    QTest::addColumn<bool>("includeLast");
    QTest::addColumn<QStringList>("expected");

    // PathChain lists each ancestor folder in order and, with includeLast, the path itself, then
    // puts them before what start already held. Normalising drops the leading slash and lowers the
    // case, so "/Home/Ann/f" gives home and home/ann. Without normalising the slash stays, as in
    // "/a".
    QTest::newRow("empty") << "" << QStringList() << false << true << QStringList();
    QTest::newRow("root") << "/" << QStringList() << false << true << QStringList();
    QTest::newRow("one part") << "a" << QStringList() << false << false << QStringList();
    QTest::newRow("one part with leaf")
        << "a" << QStringList() << false << true << QStringList{"a"};
    QTest::newRow("/a/b") << "/a/b" << QStringList() << false << false << QStringList{"/a"};
    QTest::newRow("/a/b with leaf")
        << "/a/b" << QStringList() << false << true << QStringList{"/a", "/a/b"};
    QTest::newRow("file") << "a/b/c.txt" << QStringList() << false << false
                          << QStringList{"a", "a/b"};
    QTest::newRow("inserts at position i") << "a/b" << QStringList{"x", "y", "z"} << false << true
                                           << QStringList{"a", "a/b", "x", "y", "z"};
    QTest::newRow("normalised local path")
        << "/Home/Ann/f" << QStringList() << true << false << QStringList{"home", "home/ann"};
}

void StoredNamesTest::pathChain()
{
    QFETCH(QString, path);
    QFETCH(QStringList, start);
    QFETCH(bool, normalise);
    QFETCH(bool, includeLast);
    QFETCH(QStringList, expected);
    PathChain(path, start, normalise, true, includeLast);
    QCOMPARE(start, expected);
}

void StoredNamesTest::deltaNames()
{
    // The version the delta stands for, and the base archive it needs.
    QCOMPARE(Connection::DeltaBaseName(DELTA), "DATET" + S1 + "-x.txt.zip");
    QCOMPARE(Connection::DeltaBaseName("a/b/" + DELTA), "a/b/DATET" + S1 + "-x.txt.zip");
    QCOMPARE(Connection::DeltaVersionName(DELTA), "DATET" + S2 + "-x.txt.zip");
    QCOMPARE(Connection::DeltaVersionPath("a/b/" + DELTA), "a/b/DATET" + S2 + "-x.txt.zip");
    QCOMPARE(Connection::DeltaVersionPath(DELTA), "DATET" + S2 + "-x.txt.zip");
    // Without stamps the result is just ".zip".
    QCOMPARE(Connection::DeltaBaseName("a.delta"), ".zip");
}

void StoredNamesTest::mapReaders()
{
    Connection connection;
    const QString plain = "a/x.txt";
    const QString older = "a/DATET" + S2 + "-x.txt.zip";
    const QString newer = "a/DATET" + S1 + "-x.txt.zip";
    // versionPaths and versionStamps keep every value inserted under one key.
    connection.versionPaths.insert(plain, older);
    connection.versionPaths.insert(plain, newer);
    connection.versionStamps.insert(plain, S2);
    connection.versionStamps.insert(plain, S1);
    // Live versions come newest first.
    QCOMPARE(connection.LiveVersionsOf(plain), (QStringList{newer, older}));
    QCOMPARE(connection.LatestVersionOf(plain), newer);
    QCOMPARE(connection.LatestStoredPathOf(plain), newer);

    // The newer version is kept as a delta: only the base archive is live.
    connection.deltaBases.insert(newer, "a/" + DELTA);
    connection.versionSigns.insert(older, "a/" + SIGN);
    QCOMPARE(connection.LiveVersionsOf(plain), QStringList{older});
    QCOMPARE(connection.MappedDeltaName(newer), "a/" + DELTA);
    // A version with no delta maps to itself.
    QCOMPARE(connection.MappedDeltaName(older), older);
    // MappedName gives the signature, or an empty string when there is none.
    QCOMPARE(connection.MappedName(older), "a/" + SIGN);
    QCOMPARE(connection.MappedName(newer), QString());
    // Once every version is kept as a delta, no live version is left.
    connection.deltaBases.insert(older, "a/other.delta");
    QCOMPARE(connection.LatestVersionOf(plain), QString());
    // An unknown name still gets a stored path: the prefix with no stamp and ".zip".
    QCOMPARE(connection.LatestStoredPathOf("a/none"), "a/DATET-none.zip");
}

void StoredNamesTest::remoteVersionSizeFollowsTheDelta()
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(ARCHIVE);
    const QString delta = dir.filePath(DELTA);
    // Both files are created empty; the sizes checked below come only from objectSizes.
    for (const QString &file : {archive, delta}) {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
    }
    CoolTool cool;
    cool.objectSizes.insert(archive, 5);
    cool.objectSizes.insert(delta, 7);
    QString path = archive;
    QCOMPARE(cool.RemoteVersionSize(path), qint64(5));
    // When a delta is mapped, the path is replaced in place by the delta and the size becomes the
    // delta's, 7.
    cool.deltaBases.insert(archive, delta);
    QCOMPARE(cool.RemoteVersionSize(path), qint64(7));
    QCOMPARE(path, delta);
    QString missing = dir.filePath("gone.zip");
    cool.objectSizes.insert(missing, 9);
    // A file that does not exist gives 0 even though objectSizes holds a size for it.
    QCOMPARE(cool.RemoteVersionSize(missing), qint64(0));
}

void StoredNamesTest::groupStoredVersions()
{
    Connection connection;
    QMultiMap<QString, QString> versions;
    QMap<QString, QString> deltas;
    QStringList keys;
    // The delta adds the S1 version it stands for and maps it to the delta. The signature and
    // tmp.tmp add nothing, and keys gets one entry per version, duplicates kept.
    connection.GroupStoredVersions(
        {"a/DATET" + S2 + "-x.txt.zip", "a/" + DELTA, "a/" + SIGN, "a/tmp.tmp"}, versions, deltas,
        keys);
    QCOMPARE(keys, (QStringList{"a/x.txt", "a/x.txt"}));
    QCOMPARE(versions.values("a/x.txt"),
             (QStringList{"a/DATET" + S1 + "-x.txt.zip", "a/DATET" + S2 + "-x.txt.zip"}));
    QCOMPARE(deltas.value("a/DATET" + S1 + "-x.txt.zip"), "a/" + DELTA);
    QCOMPARE(deltas.size(), 1);
}

void StoredNamesTest::filterVersionsByDate_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("useInclude");
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("last");
    QTest::addColumn<QStringList>("kept");

    const QDate january1(2020, 1, 1);
    const QDate january31(2020, 1, 31);
    // Mode 2 keeps both end days in full, so 31 January takes its 23:59:59 stamp. A missing date
    // leaves that side open.
    QTest::newRow("both days inclusive")
        << 2 << false << january1 << january31
        << QStringList{"20200101000000", "20200115120000", "20200131235959"};
    QTest::newRow("one day") << 2 << false << january31 << january31
                             << QStringList{"20200131235959"};
    QTest::newRow("no last date") << 2 << false << QDate(2020, 1, 15) << QDate()
                                  << QStringList{"20200115120000", "20200131235959",
                                                 "20200201000000"};
    QTest::newRow("no first date")
        << 2 << false << QDate() << january1 << QStringList{"20191231235959", "20200101000000"};
    QTest::newRow("no dates") << 2 << false << QDate() << QDate()
                              << QStringList{"20191231235959", "20200101000000", "20200115120000",
                                             "20200131235959", "20200201000000"};
    // Mode 0 leaves the versions alone unless useInclude is set; with useInclude the dates filter
    // all the same.
    QTest::newRow("mode 0 and no list: unchanged")
        << 0 << false << january31 << january31
        << QStringList{"20191231235959", "20200101000000", "20200115120000", "20200131235959",
                       "20200201000000"};
    QTest::newRow("a list flag filters")
        << 0 << true << january31 << january31 << QStringList{"20200131235959"};
    QTest::newRow("nothing left") << 2 << false << QDate(2021, 1, 1) << QDate(2021, 2, 1)
                                  << QStringList();
}

void StoredNamesTest::filterVersionsByDate()
{
    QFETCH(int, mode);
    QFETCH(bool, useInclude);
    QFETCH(QDate, first);
    QFETCH(QDate, last);
    QFETCH(QStringList, kept);

    const QStringList stamps{"20191231235959", "20200101000000", "20200115120000", "20200131235959",
                             "20200201000000"};
    QMultiMap<QString, QString> versions;
    for (const QString &stamp : stamps)
        versions.insert("a/x.txt", "a/DATET" + stamp + "-x.txt.zip");
    versions.insert("a/y.txt", "a/DATET20200115120000-y.txt.zip");
    // The key "a/x.txt" is listed twice; both entries must stay while a version is kept and both
    // must go when none is.
    QStringList keys{"a/x.txt", "a/y.txt", "a/x.txt"};
    RestoreOptions options;
    options.selectionMode = mode;
    options.useInclude = useInclude;
    options.firstDate = first;
    options.lastDate = last;

    Connection connection;
    connection.FilterVersionsByDate(versions, keys, options);
    QStringList keptStamps;
    for (const QString &path : versions.values("a/x.txt"))
        keptStamps << path.mid(7, 14);
    std::sort(keptStamps.begin(), keptStamps.end());
    QCOMPARE(keptStamps, kept);
    QCOMPARE(keys.contains("a/x.txt"), !kept.isEmpty());
    QCOMPARE(keys.count("a/x.txt"), kept.isEmpty() ? 0 : 2);
}

void StoredNamesTest::abandonedUploads_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("abandoned");

    const QString older = QStringLiteral("20190101000000");
    const QString newer = QStringLiteral("20210101000000");
    // An upload of x.txt at stamp S1 that was never renamed to its final name.
    const QString upload = ARCHIVE + ".tmp"; // x.txt at S1
    // The upload is abandoned when its name is stored at the same or a newer stamp, including as
    // the delta of a newer version.
    QTest::newRow("stored at the same stamp")
        << QStringList{ARCHIVE, upload} << QStringList{upload};
    QTest::newRow("stored at a newer stamp")
        << QStringList{upload, "DATET" + newer + "-x.txt.zip"} << QStringList{upload};
    QTest::newRow("stored by a delta of a newer version")
        << QStringList{upload, "DATET" + newer + "-x.txt." + S1 + ".delta"} << QStringList{upload};
    // An older stamp, a signature, or another name stored newer leave it resumable.
    QTest::newRow("stored at an older stamp only: resumable")
        << QStringList{"DATET" + older + "-x.txt.zip", upload} << QStringList();
    QTest::newRow("nothing stored: resumable") << QStringList{upload, SIGN} << QStringList();
    QTest::newRow("another file stored newer")
        << QStringList{upload, "DATET" + newer + "-y.txt.zip"} << QStringList();
    // None of these is taken as an upload of x.txt: names without the archive form, a 13-digit
    // stamp, an empty original name, or an upper-case ".TMP".
    QTest::newRow("temporaries of other names") << QStringList{ARCHIVE,
                                                               "tmp.tmp",
                                                               "x.txt.tmp",
                                                               DELTA + ".tmp",
                                                               SIGN + ".tmp",
                                                               "DATET2020010112000-x.txt.zip.tmp",
                                                               "DATET" + S1 + "-.zip.tmp",
                                                               ARCHIVE + ".TMP"}
                                                << QStringList();
    // Each temporary is judged on its own: ARCHIVE at S1 abandons the older temporary but not the
    // newer one.
    QTest::newRow("each temporary on its own")
        << QStringList{ARCHIVE, "DATET" + older + "-x.txt.zip.tmp",
                       "DATET" + newer + "-x.txt.zip.tmp"}
        << QStringList{"DATET" + older + "-x.txt.zip.tmp"};
}

void StoredNamesTest::abandonedUploads()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, abandoned);
    QCOMPARE(AbandonedUploadNames(names), abandoned);
}

void StoredNamesTest::stagedTargets_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("target");

    // A staged name is ".", the target, ".move-" or ".copy-", and exactly six characters. Any
    // other count, a name with no leading dot, an empty target, another purpose or an upper-case
    // purpose gives no target.
    QTest::newRow("move") << "." + ARCHIVE + ".move-AbCdEf" << ARCHIVE;
    QTest::newRow("copy") << ".notes.txt.copy-k2Lm9Z"
                          << "notes.txt";
    // Only the outer staging layer is stripped.
    QTest::newRow("staged twice") << "..a.copy-AbCdEf.copy-GhIjKl"
                                  << ".a.copy-AbCdEf";
    QTest::newRow("five characters") << ".notes.txt.copy-AbCdE"
                                     << "";
    QTest::newRow("seven characters") << ".notes.txt.copy-AbCdEfG"
                                      << "";
    QTest::newRow("not hidden") << "notes.txt.copy-AbCdEf"
                                << "";
    QTest::newRow("no target") << "..copy-AbCdEf"
                               << "";
    QTest::newRow("another purpose") << ".notes.txt.overwrite-AbCdEf"
                                     << "";
    QTest::newRow("upper case purpose") << ".notes.txt.COPY-AbCdEf"
                                        << "";
}

void StoredNamesTest::stagedTargets()
{
    QFETCH(QString, name);
    QFETCH(QString, target);
    QCOMPARE(StagedTargetName(name), target);
}

// The staging files the journal makes are recorded before a copy fills them, owner-only, and
// their names are the ones recognised; a record goes when forgotten, and a record whose
// content is not the path its name stands for names nothing.
void StoredNamesTest::stagingNamesAreKnownAgain()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    StagingJournal journal(folder.filePath("work"));
    QStringList made;
    for (const StagingPurpose purpose : {StagingPurpose::Copy, StagingPurpose::Move}) {
        bool recorded = false;
        // Each staged file is made next to the target, named so that it maps back to ARCHIVE, and
        // recorded.
        const QString staged = journal.Create(folder.filePath(ARCHIVE), purpose, &recorded);
        QVERIFY(recorded);
        QCOMPARE(QFileInfo(staged).path(), folder.path());
        QCOMPARE(StagedTargetName(QFileInfo(staged).fileName()), ARCHIVE);
        QCOMPARE(QFileInfo(staged).size(), qint64(0));
        // All nine permission bits are masked, so the check demands owner read and write and
        // nothing else.
        const QFileDevice::Permissions modeBits = QFileDevice::ReadOwner | QFileDevice::WriteOwner
            | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::WriteGroup
            | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
            | QFileDevice::ExeOther;
        QCOMPARE(QFile::permissions(staged) & modeBits,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        made << staged;
    }
    QStringList recorded = journal.Recorded();
    recorded.sort();
    made.sort();
    QCOMPARE(recorded, made);

    // Forgetting removes one record and leaves the other.
    journal.Forget(made.first());
    QCOMPARE(journal.Recorded(), QStringList{made.last()});
    const QDir records(folder.filePath("work/" + StagingJournal::RECORDS_FOLDER));
    // The remaining record's content is replaced with the other staged path, which does not match
    // its name, so the record names nothing.
    const QString record = records.filePath(records.entryList(QDir::Files).value(0));
    QVERIFY(testfiles::writeFile(record, QFile::encodeName(made.first())));
    QCOMPARE(journal.Recorded(), QStringList());

    // Without a work folder the files are made all the same, and recorded nowhere.
    bool recordedNowhere = true;
    // Create still returns a path without a work folder, and reports through the flag that nothing
    // was recorded.
    QVERIFY(!StagingJournal(QString())
                 .Create(folder.filePath(ARCHIVE), StagingPurpose::Copy, &recordedNowhere)
                 .isEmpty());
    QVERIFY(!recordedNowhere);
    QCOMPARE(StagingJournal(QString()).Recorded(), QStringList());
}

PARVOX_TEST_CLASS(StoredNamesTest)
#include "tst_storednames.moc"
