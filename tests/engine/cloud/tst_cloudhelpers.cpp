/*
 * Table-driven QTest cases pin down the cloud helper functions: adding and stripping the account
 * folder on remote paths, defaulting an empty root path, reading the first record of a case file,
 * choosing the greatest string, reading time stamps out of entry names, converting between
 * QDateTime, SYSTEMTIME and the kit date type, and the orderings used for version rows, file
 * entries and paths. Each *_data slot fills a row table, and its paired slot fetches the columns
 * and compares one helper call with the expected column, so the row name labels the failing case.
 * The slots share no state; caseRecords writes its input into a QTemporaryDir that is removed when
 * the slot returns.
 */
#include "engine/cloud/cloudhelpers.h"
#include "engine/cloud/connection.h"

#include "platform/kit/cksftpfilew.h"

#include "testrunner.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

class CloudHelpersTest : public QObject
{
    Q_OBJECT

private slots:
    void stripAccountFolder_data();
    void stripAccountFolder();
    void addAccountFolder_data();
    void addAccountFolder();
    void ensureRootPath_data();
    void ensureRootPath();
    void caseRecords_data();
    void caseRecords();
    void maxString_data();
    void maxString();
    void stampsInNames_data();
    void stampsInNames();
    void kitDateTimes();
    void sorts();
};

void CloudHelpersTest::stripAccountFolder_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    // The prefix is matched as plain characters, with or without a leading slash, and not at a
    // folder boundary: "/votrecompteX/a" keeps "X/a". The match is case-sensitive, so
    // "/VotreCompte/a" is left as it is, and an empty path stays empty.
    QTest::newRow("slash account") << "/votrecompte/a/b"
                                   << "/a/b";
    QTest::newRow("account") << "votrecompte/a"
                             << "/a";
    QTest::newRow("longer folder name") << "/votrecompteX/a"
                                        << "X/a";
    QTest::newRow("other") << "/other"
                           << "/other";
    QTest::newRow("other case") << "/VotreCompte/a"
                                << "/VotreCompte/a";
    QTest::newRow("empty") << ""
                           << "";
}

void CloudHelpersTest::stripAccountFolder()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(StripAccountFolder(path), expected);
}

void CloudHelpersTest::addAccountFolder_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    // AddAccountFolder prepends "votrecompte/" and does no normalising: an empty path gives
    // "votrecompte/", and an absolute path gives a double slash.
    QTest::newRow("relative") << "docs/a"
                              << "votrecompte/docs/a";
    QTest::newRow("empty") << ""
                           << "votrecompte/";
    QTest::newRow("absolute") << "/docs"
                              << "votrecompte//docs";
}

void CloudHelpersTest::addAccountFolder()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(AddAccountFolder(path), expected);
}

void CloudHelpersTest::ensureRootPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << ""
                           << "/";
    QTest::newRow("name") << "x"
                          << "x";
}

void CloudHelpersTest::ensureRootPath()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    // EnsureRootPath changes its argument in place: only an empty path becomes "/", and a bare
    // name stays relative.
    Connection::EnsureRootPath(path);
    QCOMPARE(path, expected);
}

void CloudHelpersTest::caseRecords_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("localPath");
    QTest::addColumn<QString>("text");

    // A record is "remote;local" on the first line only. The local-path reader drops the drive
    // colon ("C:/Users/me" becomes "C/Users/me") while the text reader keeps it. Without a ';' the
    // whole line is the path, line endings are trimmed, and bytes are decoded as UTF-8.
    QTest::newRow("windows record")
        << QByteArray("votrecompte/c/users;C:/Users/me\r\n") << "C/Users/me"
        << "C:/Users/me";
    QTest::newRow("no separator") << QByteArray("c:/data\n") << "c/data"
                                  << "c:/data";
    QTest::newRow("no colon") << QByteArray("votrecompte/home;/home/me") << "/home/me"
                              << "/home/me";
    QTest::newRow("second line ignored") << QByteArray("a;b\nc;d\n") << "b"
                                         << "b";
    QTest::newRow("utf-8") << QByteArray("x;/données/été\n") << QString::fromUtf8("/données/été")
                           << QString::fromUtf8("/données/été");
    QTest::newRow("empty file") << QByteArray() << ""
                                << "";
}

void CloudHelpersTest::caseRecords()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, localPath);
    QFETCH(QString, text);

    // The record file is named dir.case inside the temporary directory. A path that does not exist
    // makes the reader return a null QString rather than fail.
    QTemporaryDir dir;
    const QString file = dir.filePath("dir.case");
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(content);
    out.close();
    QCOMPARE(ReadDirCaseLocalPath(file), localPath);
    QCOMPARE(ReadDirCaseText(file), text);
    QCOMPARE(ReadDirCaseLocalPath(dir.filePath("missing")), QString());
}

void CloudHelpersTest::maxString_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << QStringList() << "";
    // Comparison is by character code, so "b" (0x62) beats "a" and "B" (0x42). For stamps, "2020"
    // is a prefix of "20200101" and so ranks lower, and "20210101" is the greatest. An empty list
    // gives an empty string.
    QTest::newRow("by code") << QStringList{"b", "a", "B"} << "b";
    QTest::newRow("stamps") << QStringList{"20200101", "20210101", "2020"} << "20210101";
}

void CloudHelpersTest::maxString()
{
    QFETCH(QStringList, texts);
    QFETCH(QString, expected);
    QCOMPARE(MaxString(texts), expected);
}

void CloudHelpersTest::stampsInNames_data()
{
    QTest::addColumn<QString>("entryName");
    QTest::addColumn<QString>("storedName");
    QTest::addColumn<QDateTime>("expected");

    const QDateTime stamp(QDate(2020, 1, 31), QTime(23, 59, 59));
    // A name that begins with 14 digits in yyyyMMddhhmmss order gives that time, here 2020-01-31
    // 23:59:59. The stored form has a "DATET" prefix before the same name and may carry an
    // extension. Letters or too few digits give an invalid QDateTime.
    QTest::newRow("stamped") << "20200131235959-x"
                             << "DATET20200131235959-x.zip" << stamp;
    QTest::newRow("not a stamp") << "notastamp-at-all"
                                 << "DATETnotastamp-at-all" << QDateTime();
    QTest::newRow("short") << "2020"
                           << "DATET2020" << QDateTime();
}

void CloudHelpersTest::stampsInNames()
{
    QFETCH(QString, entryName);
    QFETCH(QString, storedName);
    QFETCH(QDateTime, expected);

    Connection connection;
    // Only the name changes between rows, so the row's result depends on it alone. A null entry
    // must give an invalid QDateTime and must not be dereferenced.
    const CkSFtpFileW entry(entryName, QStringLiteral("regular"), 1, QDateTime(), 0644);
    QCOMPARE(connection.KitDateToDateTime(&entry), expected);
    QCOMPARE(VersionStampToDateTime(storedName), expected);
    QCOMPARE(connection.KitDateToDateTime(nullptr), QDateTime());
}

void CloudHelpersTest::kitDateTimes()
{
    // SYSTEMTIME keeps all seven fields, including 654 ms. The kit round trip drops the
    // milliseconds, so the expected value is the local time minus 654 ms. A default-constructed
    // kit value gives an invalid QDateTime.
    const QDateTime local(QDate(2021, 7, 14), QTime(9, 8, 7, 654), Qt::LocalTime);
    const SYSTEMTIME time = DateTimeToSystemTime(local);
    QCOMPARE(int(time.wYear), 2021);
    QCOMPARE(int(time.wMonth), 7);
    QCOMPARE(int(time.wDay), 14);
    QCOMPARE(int(time.wHour), 9);
    QCOMPARE(int(time.wMinute), 8);
    QCOMPARE(int(time.wSecond), 7);
    QCOMPARE(int(time.wMilliseconds), 654);

    CkDateTimeW kit;
    QVERIFY(kit.SetFromSystemTime(time, true));
    QCOMPARE(DateTimeFromKit(kit), local.addMSecs(-654));
    QCOMPARE(DateTimeFromKit(CkDateTimeW()), QDateTime());
}

void CloudHelpersTest::sorts()
{
    const QDateTime early(QDate(2020, 1, 1), QTime(1, 0));
    const QDateTime late = early.addDays(1);
    // Rows are ordered by name and then by time: "a.doc" comes first, then the two "b.doc" rows,
    // early before late.
    QList<VersionRow> rows{{"f", "b.doc", late}, {"f", "a.doc", late}, {"f", "b.doc", early}};
    SortVersionRows(rows);
    QCOMPARE(rows.at(0).name, QStringLiteral("a.doc"));
    QCOMPARE(rows.at(1).time, early);
    QCOMPARE(rows.at(2).time, late);

    // SortFileEntries orders entries by date. lessThanByDate is strict and returns false for an
    // entry compared with itself.
    QList<FileEntry> entries{{"two", late}, {"one", early}};
    SortFileEntries(entries);
    QCOMPARE(entries.first().name, QStringLiteral("one"));
    QVERIFY(lessThanByDate(entries.at(0), entries.at(1)));
    QVERIFY(!lessThanByDate(entries.at(1), entries.at(1)));

    QStringList paths{"a/b", "a", "a/b/c"};
    // The length comparators must return false for equal lengths ("ab" against "cd") to be a valid
    // strict ordering, so std::stable_sort keeps equal-length paths in their input order.
    std::stable_sort(paths.begin(), paths.end(), lessThanByLength);
    QCOMPARE(paths, (QStringList{"a", "a/b", "a/b/c"}));
    std::stable_sort(paths.begin(), paths.end(), greaterThanByLength);
    QCOMPARE(paths, (QStringList{"a/b/c", "a/b", "a"}));
    QVERIFY(!lessThanByLength("ab", "cd"));
}

PARVOX_TEST_CLASS(CloudHelpersTest)
#include "tst_cloudhelpers.moc"
