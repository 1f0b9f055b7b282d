/*
 * Exercises the archive side of Connection through a ScriptedConnection on real files in temporary
 * folders, checking results with the external zipinfo and 7z tools. The tests cover entry names,
 * the DATET-prefixed archive names with their encryption method, and service-file archives. They
 * also check round trips that keep bytes and modification time, and that a stop leaves no partial
 * archive. Further tests cover the order in which unpack passwords are tried and prompted,
 * throttled progress text, and progress reported while waiting on ArchivePrefetch. Time is steered
 * by swapping MyZipProgress's clock for the fake clocks below; aborts are steered by installing
 * StopPartWay as the zip's callback object.
 */
#include "engine/cloud/archiveprefetch.h"
#include "engine/cloud/connection.h"
#include "engine/cloud/myzipprogress.h"
#include "platform/kit/ckzipw.h"

#include "scriptedconnection.h"
#include "testfiles.h"
#include "testrunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using testfiles::readFile;
using testfiles::runProgram;
using testfiles::writeFile;

namespace {

/** Answers the password prompts from a script: (answer, password) pairs. */
struct PromptScript
{
    // Scripted replies, consumed in order, one pair per prompt.
    QList<QPair<int, QString>> answers;
    // Counts every prompt, including any past the end of the script.
    int asked = 0;
    void answer(const QString &, QString &password, int &select)
    {
        // Past the script, the reply falls back to select 4 with an empty password.
        const auto next = answers.value(asked, qMakePair(4, QString()));
        ++asked;
        select = next.first;
        password = next.second;
    }
};

/** Sets the owner's stop flag part-way, then lets the back-end's own callbacks answer. */
class StopPartWay : public CkZipProgressW
{
public:
    Connection *connection = nullptr;
    int percents = 0;
    // Forwarded unchanged, so the connection's own abort rule decides.
    void AbortCheck(bool &abort) override { connection->zipProgress->AbortCheck(abort); }
    // Counts every percent event. Once a report reaches 5 % it raises the connection's stop flag,
    // then forwards the event, so the abort comes from the connection's own callback.
    void PercentDone(int percent, bool &abort) override
    {
        ++percents;
        if (percent >= 5)
            connection->stopFlag = true;
        connection->zipProgress->PercentDone(percent, abort);
    }
};

// Time returned by both fake clocks; tests set it directly.
QDateTime fakeNow;
// Returns fakeNow unchanged, so time only moves when a test assigns it.
QDateTime fakeClock()
{
    return fakeNow;
}

/** A minute and a second later at every reading: every report is due. */
QDateTime minuteClock()
{
    // Advances on every call, so each reading is past the 60-second gap that progressIsThrottled
    // shows triggers a report.
    fakeNow = fakeNow.addSecs(61);
    return fakeNow;
}

} // namespace

/** The back-end's archives: names, encryption, unpacking with passwords, progress. */
class ConnectionZipTest : public QObject
{
    Q_OBJECT

private slots:
    void zipFolderOpensInZipinfo_data();
    void zipFolderOpensInZipinfo();
    void zipFileNamesAndEncryption_data();
    void zipFileNamesAndEncryption();
    void serviceFileWithPasswordAlwaysEncrypts();
    void compressThenUncompressKeepsBytesAndTime();
    void missingSourceMakesNoArchive();
    void stopMakesNoArchive();
    void stopMidwayMakesNoArchive();
    void passwordSources_data();
    void passwordSources();
    void swappedArgumentsAreRefused();
    void progressIsThrottled();
    void waitForAPackedArchiveReportsAsPacking();
};

// The trailing-slash row must give the same entry names as the plain one.
void ConnectionZipTest::zipFolderOpensInZipinfo_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::newRow("plain") << "";
    QTest::newRow("trailing slash") << "/";
}

// Entries are stored relative to the folder, without a "Dossier/" prefix. The hidden file and the
// empty folder "vide/" are included, and the accented name is listed back as UTF-8.
void ConnectionZipTest::zipFolderOpensInZipinfo()
{
    QFETCH(QString, suffix);
    QTemporaryDir dir;
    const QString folder = dir.filePath("Dossier");
    QVERIFY(writeFile(folder + "/.cache", "c"));
    QVERIFY(writeFile(folder + "/sous/café.txt", "e"));
    QVERIFY(QDir().mkpath(folder + "/vide"));
    ScriptedConnection connection;
    const QString archive = folder + ".zip";
    QVERIFY2(connection.ZipFolder(archive, folder + suffix, QString(), 0, 6),
             qPrintable(connection.zip->get_LastErrorText()));
    QByteArray out;
    QCOMPARE(runProgram("zipinfo", {"-1", archive}, &out), 0);
    // SkipEmptyParts drops the final empty line; sorting removes any dependence on the order
    // entries were added.
    QStringList names = QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
    names.sort();
    QCOMPARE(names, (QStringList{".cache", "sous/", "sous/café.txt", "vide/"}));

    // A missing folder fails, and the error text names the path it could not find.
    QVERIFY(!connection.ZipFolder(archive, dir.filePath("absent"), QString(), 0, 6));
    QVERIFY(connection.zip->get_LastErrorText().contains("absent"));
}

// Key length 0 or 1 stays Deflate even with a password, 100 gives AES-128 and 256 gives AES-256.
// With no password, 256 still gives Deflate.
void ConnectionZipTest::zipFileNamesAndEncryption_data()
{
    QTest::addColumn<int>("keyLength");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("method");
    QTest::newRow("key 0") << 0 << "pw"
                           << "Deflate";
    QTest::newRow("key 1") << 1 << "pw"
                           << "Deflate";
    QTest::newRow("key 100") << 100 << "pw"
                             << "AES-128";
    QTest::newRow("key 256") << 256 << "pw"
                             << "AES-256";
    QTest::newRow("no password") << 256 << ""
                                 << "Deflate";
}

void ConnectionZipTest::zipFileNamesAndEncryption()
{
    QFETCH(int, keyLength);
    QFETCH(QString, password);
    QFETCH(QString, method);
    QTemporaryDir dir;
    const QString source = dir.filePath("rapport final.doc");
    QVERIFY(writeFile(source, QByteArray(5000, 'r')));
    ScriptedConnection connection;
    connection.workPath = dir.filePath("work");
    QVERIFY(QDir().mkpath(connection.workPath));
    // A reused object: stale settings from an earlier encrypted archive must not leak.
    QString archive;
    // First builds an encrypted archive with key length 192 on the same connection, so the second
    // call starts with its settings present.
    QVERIFY(connection.ZipFile(archive, source, false, "old", 192, 6));
    QVERIFY(connection.ZipFile(archive, source, true, password, keyLength, 6));
    // The name is DATET, fourteen digits, a dash, the source name and .zip, and the archive is
    // placed in workPath.
    QVERIFY(QRegularExpression("^DATET\\d{14}-rapport final\\.doc\\.zip$")
                .match(QFileInfo(archive).fileName())
                .hasMatch());
    QCOMPARE(QFileInfo(archive).absolutePath(), connection.workPath);
    // mid(5, 14) skips the five-letter prefix; the digits are the source's modification time as
    // yyyyMMddhhmmss.
    QCOMPARE(QFileInfo(archive).fileName().mid(5, 14),
             QFileInfo(source).lastModified().toString("yyyyMMddhhmmss"));
    QByteArray listing;
    // -pnone gives 7z a password up front so listing an encrypted archive does not prompt; -slt
    // prints the "Method = " lines.
    QCOMPARE(runProgram("7z", {"l", "-slt", "-pnone", archive}, &listing), 0);
    QVERIFY2(listing.contains(("Method = " + method).toUtf8()), listing.constData());
    if (method.startsWith("AES")) {
        // 7z exits 2 on a fatal error such as a wrong password and 0 when the test passes.
        QCOMPARE(runProgram("7z", {"t", "-pwrong", archive}), 2);
        QCOMPARE(runProgram("7z", {"t", "-p" + password, archive}), 0);
    }
}

// Unlike ZipFile with key length 0, the service archive is still AES-128 with Store, and its name
// is the bare source name plus .zip.
void ConnectionZipTest::serviceFileWithPasswordAlwaysEncrypts()
{
    QTemporaryDir dir;
    const QString source = dir.filePath("index.db");
    QVERIFY(writeFile(source, QByteArray(3000, 'i')));
    ScriptedConnection connection;
    connection.workPath = dir.filePath("work");
    QVERIFY(QDir().mkpath(connection.workPath));
    QString archive;
    QVERIFY(connection.ZipServiceFile(archive, source, true, "pw", 0, 0));
    QCOMPARE(archive, connection.workPath + "/index.db.zip");
    // The connection records which file it is zipping.
    QCOMPARE(connection.currentZipSource, source);
    QByteArray listing;
    QCOMPARE(runProgram("7z", {"l", "-slt", "-pnone", archive}, &listing), 0);
    QVERIFY2(listing.contains("Method = AES-128 Store"), listing.constData());
}

void ConnectionZipTest::compressThenUncompressKeepsBytesAndTime()
{
    QTemporaryDir dir;
    const QString source = dir.filePath("photo.raw");
    QByteArray bytes;
    // A repeating byte pattern, so the round trip has varied content to compare.
    for (int i = 0; i < 200000; ++i)
        bytes.append(char(qint64(i) * 31 % 253));
    QVERIFY(writeFile(source, bytes));
    QFile file(source);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // The seconds value is even, so the stamp fits even the two-second DOS time field of a zip
    // entry.
    const QDateTime stamp(QDate(2021, 3, 4), QTime(5, 6, 8));
    QVERIFY(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    file.close();

    ScriptedConnection connection;
    connection.workPath = dir.filePath("work");
    QVERIFY(QDir().mkpath(connection.workPath));
    // pinCode equals the archive password, and no sigInputPassword receiver is connected in this
    // test.
    connection.pinCode = "1234";
    QString archive;
    QVERIFY(connection.CompressFile(archive, source, "1234", 256, 6));
    // The DATET digits come from the stamp set above: 2021-03-04 05:06:08 gives 20210304050608.
    QCOMPARE(QFileInfo(archive).fileName(), QString("DATET20210304050608-photo.raw.zip"));
    const QString out = dir.filePath("restored");
    // Extracts into the output folder under the entry's own name, records the archive it unpacked
    // and leaves that archive in place.
    QVERIFY(connection.UncompressFile(out, archive));
    QCOMPARE(connection.currentUnzipArchive, archive);
    QCOMPARE(readFile(out + "/photo.raw"), bytes);
    QCOMPARE(QFileInfo(out + "/photo.raw").lastModified(), stamp);
    QVERIFY(QFile::exists(archive));
}

// Neither a missing CompressFile source nor a missing ZipServiceFile source may leave a file in
// workPath, here the temporary folder itself.
void ConnectionZipTest::missingSourceMakesNoArchive()
{
    QTemporaryDir dir;
    ScriptedConnection connection;
    connection.workPath = dir.path();
    QString archive;
    QVERIFY(!connection.CompressFile(archive, dir.filePath("absent.txt"), QString(), 0, 6));
    QVERIFY(!connection.ZipServiceFile(archive, dir.filePath("absent.db"), true, QString(), 0, 6));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

// With the stop flag set beforehand, an 8 MiB source fails with an error ending in "aborted". No
// file, hidden temporaries included, is left behind.
void ConnectionZipTest::stopMakesNoArchive()
{
    QTemporaryDir dir;
    const QString source = dir.filePath("big.bin");
    QVERIFY(writeFile(source, QByteArray(8 << 20, 'b')));
    ScriptedConnection connection;
    connection.workPath = dir.filePath("work");
    QVERIFY(QDir().mkpath(connection.workPath));
    connection.stopFlag = true;
    QString archive;
    QVERIFY(!connection.ZipFile(archive, source, true, QString(), 0, 6));
    QVERIFY(connection.zip->get_LastErrorText().endsWith("aborted"));
    QCOMPARE(QDir(connection.workPath).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void ConnectionZipTest::stopMidwayMakesNoArchive()
{
    QTemporaryDir dir;
    const QString source = dir.filePath("big.bin");
    // 16 MiB from a linear congruential sequence, keeping the top byte of each step, so there are
    // many percent events to stop between.
    QByteArray bytes(16 << 20, Qt::Uninitialized);
    quint32 state = 1;
    for (char &byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = char(state >> 24);
    }
    QVERIFY(writeFile(source, bytes));
    ScriptedConnection connection;
    connection.workPath = dir.filePath("work");
    QVERIFY(QDir().mkpath(connection.workPath));
    StopPartWay progress;
    progress.connection = &connection;
    // Replaces the zip's callback object, so every event passes through StopPartWay first.
    connection.zip->put_EventCallbackObject(&progress);
    QString archive;
    QVERIFY(!connection.CompressFile(archive, source, "pw", 256, 6));
    // More than five percent events prove compression ran past the stop point. The archive name
    // was already chosen, yet nothing remains in workPath.
    QVERIFY(progress.percents > 5);
    QVERIFY(!archive.isEmpty());
    QCOMPARE(QDir(connection.workPath).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// The columns are: known passwords before, scripted select answers with their typed passwords,
// whether the archive is a temporary copy, the expected result, the prompt count, whether the
// archive is left, whether the stop flag ends up set, and the known list afterwards.
void ConnectionZipTest::passwordSources_data()
{
    QTest::addColumn<QStringList>("known");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QStringList>("passwords");
    QTest::addColumn<bool>("temporaryCopy");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("asked");
    QTest::addColumn<bool>("archiveKept");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<QStringList>("knownAfter");

    // "good" in the known list opens the archive without a single prompt.
    QTest::newRow("known list") << QStringList{"x", "good"} << QList<int>() << QStringList()
                                << false << true << 0 << true << false << QStringList{"x", "good"};
    // The known list already holds "good", so the script is never consulted.
    QTest::newRow("typed after a wrong one")
        << QStringList{"good"} << QList<int>{1, 1} << QStringList{"bad", "good"} << false << true
        << 0 << true << false << QStringList{"good"};
    // Answer 1 twice: "bad" fails and "good" opens the archive. Only "good" joins the known list.
    QTest::newRow("typed, added once")
        << QStringList() << QList<int>{1, 1} << QStringList{"bad", "good"} << false << true << 2
        << true << false << QStringList{"good"};
    // Answer 2 fails the unpack. The archive stays when it is not a temporary copy, and is deleted
    // in the next row where it is.
    QTest::newRow("skip keeps a stored archive")
        << QStringList() << QList<int>{2} << QStringList{""} << false << false << 1 << true << false
        << QStringList();
    QTest::newRow("skip deletes a temporary copy")
        << QStringList() << QList<int>{2} << QStringList{""} << true << false << 1 << false << false
        << QStringList();
    // Answer 3 fails the unpack and raises the stop flag.
    QTest::newRow("stop") << QStringList() << QList<int>{3} << QStringList{""} << false << false
                          << 1 << true << true << QStringList();
    // Answer 0 fails the unpack but keeps the archive even though it is a temporary copy.
    QTest::newRow("other answer") << QStringList() << QList<int>{0} << QStringList{""} << true
                                  << false << 1 << true << false << QStringList();
}

void ConnectionZipTest::passwordSources()
{
    QFETCH(QStringList, known);
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, passwords);
    QFETCH(bool, temporaryCopy);
    QFETCH(bool, result);
    QFETCH(int, asked);
    QFETCH(bool, archiveKept);
    QFETCH(bool, stopped);
    QFETCH(QStringList, knownAfter);
    QTemporaryDir dir;
    const QString source = dir.filePath("a.txt");
    QVERIFY(writeFile(source, "secret content"));
    ScriptedConnection connection;
    connection.workPath = dir.filePath("work");
    QVERIFY(QDir().mkpath(connection.workPath));
    QString archive;
    // The archive's real password is "good"; pinCode is set to something else.
    QVERIFY(connection.ZipFile(archive, source, true, "good", 128, 6));
    connection.pinCode = "pin";
    connection.knownZipPasswords = known;

    PromptScript script;
    for (int i = 0; i < answers.size(); ++i)
        script.answers.append(qMakePair(answers.at(i), passwords.value(i)));
    // A direct connection makes the lambda fill the password and select references before emit
    // returns.
    connect(
        &connection, &Connection::sigInputPassword, this,
        [&script](QString file, QString &password, int &select) {
            script.answer(file, password, select);
        },
        Qt::DirectConnection);
    const QString out = dir.filePath("out");
    QCOMPARE(connection.UncompressFile(out, archive, temporaryCopy), result);
    QCOMPARE(script.asked, asked);
    QCOMPARE(QFile::exists(archive), archiveKept);
    QCOMPARE(connection.stopFlag.load(), stopped);
    QCOMPARE(connection.knownZipPasswords, knownAfter);
    // The extracted file exists exactly when the unpack succeeded.
    QCOMPARE(QFile::exists(out + "/a.txt"), result);
}

void ConnectionZipTest::swappedArgumentsAreRefused()
{
    QTemporaryDir dir;
    const QString source = dir.filePath("a.txt");
    QVERIFY(writeFile(source, "a"));
    ScriptedConnection connection;
    connection.workPath = dir.path();
    QString archive;
    QVERIFY(connection.ZipFile(archive, source, true, QString(), 0, 6));
    // With archive and output folder swapped, the call fails and the archive is not touched; the
    // correct order then works.
    QVERIFY(!connection.UncompressFile(archive, dir.path()));
    QVERIFY(QFile::exists(archive));
    QVERIFY(connection.UncompressFile(dir.filePath("out"), archive));
}

// Starts the clock at a fixed point with the last report at that same moment, then feeds percent
// events at chosen offsets.
void ConnectionZipTest::progressIsThrottled()
{
    ScriptedConnection connection;
    MyZipProgress &progress = *connection.zipProgress;
    fakeNow = QDateTime(QDate(2030, 1, 1), QTime(12, 0, 0));
    progress.clock = &fakeClock;
    progress.lastReport = fakeNow;
    QSignalSpy texts(&connection, &Connection::sigDownloadingFile);

    struct Step
    {
        QString name;
        int seconds;
        int percent;
        bool reported;
    };
    // Trace: at 59 s nothing is reported and at 60 s one report goes out. At 61 s nothing is
    // reported, and at 62 s 100 % is reported despite the one-second gap. A different file at 100
    // % one second later is not reported. The .dat and .sign files stay silent even hundreds of
    // seconds on. b.txt at 700 s is reported.
    const QList<Step> steps{
        {"/w/a.txt", 59, 10, false},   {"/w/a.txt", 60, 20, true},   {"/w/a.txt", 61, 50, false},
        {"/w/a.txt", 62, 100, true},   {"/w/b.txt", 63, 100, false}, {"/w/i.dat", 500, 40, false},
        {"/w/i.sign", 600, 40, false}, {"/w/b.txt", 700, 30, true},
    };
    for (const Step &step : steps) {
        connection.currentZipSource = step.name;
        fakeNow = QDateTime(QDate(2030, 1, 1), QTime(12, 0, 0)).addSecs(step.seconds);
        const int before = texts.size();
        bool abort = false;
        progress.PercentDone(step.percent, abort);
        QVERIFY(!abort);
        QCOMPARE(texts.size() - before, step.reported ? 1 : 0);
    }
    // The text format is "compressing", the percent, " : " and the source path.
    QCOMPARE(texts.first().first().toString(), QString("compressing 20% : /w/a.txt"));

    // With an unzip archive set, the report text switches to "uncompressing" and names that
    // archive instead of the zip source.
    connection.currentUnzipArchive = "/w/x.zip";
    connection.stopFlag = true;
    bool abort = false;
    // A raised stop flag makes both AbortCheck and PercentDone set abort; the report is still
    // emitted first.
    progress.AbortCheck(abort);
    QVERIFY(abort);
    fakeNow = fakeNow.addSecs(120);
    abort = false;
    progress.PercentDone(7, abort);
    QVERIFY(abort);
    QCOMPARE(texts.last().first().toString(), QString("uncompressing 7% : /w/x.zip"));
}

void ConnectionZipTest::waitForAPackedArchiveReportsAsPacking()
{
    QTemporaryDir dir;
    const QString source = dir.filePath("big.bin");
    QByteArray bytes(8 << 20, Qt::Uninitialized);
    // Seeded random bytes fill the buffer as quint32 words, so the 8 MiB archive takes long enough
    // to pack for several reports.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    QVERIFY(writeFile(source, bytes));
    ScriptedConnection connection;
    connection.workPath = dir.filePath("work");
    QVERIFY(QDir().mkpath(connection.workPath));
    fakeNow = QDateTime(QDate(2030, 1, 1), QTime(12, 0, 0));
    // minuteClock makes every percent due for a report, so each callback should give one text.
    connection.zipProgress->clock = &minuteClock;
    QSignalSpy texts(&connection, &Connection::sigDownloadingFile);
    ArchivePrefetch::Settings settings;
    settings.workFolder = connection.workPath;
    settings.password = QStringLiteral("pin");
    settings.keyLength = 256;
    settings.workers = 1;
    ArchivePrefetch prefetch(settings);
    prefetch.Queue({source}, {bytes.size()});

    // Taken at once, the archive keeps the task waiting while a worker packs it: the wait
    // reports as the task's own packing would, up to its 100 %.
    QList<int> percents;
    // Take blocks on the queued source, calling back with each packing percent; each percent is
    // forwarded as the connection's own packing report.
    const std::optional<ArchivePrefetch::Archive> taken = prefetch.Take(source, [&](int percent) {
        percents << percent;
        connection.ReportPackingProgress(source, percent);
    });
    QVERIFY(taken);
    QVERIFY(QFileInfo::exists(taken->packed.archivePath));
    // At least two ascending percents ending at 100, and exactly one sigDownloadingFile text per
    // percent.
    QVERIFY2(percents.size() >= 2, qPrintable(QString::number(percents.size())));
    QVERIFY(std::is_sorted(percents.cbegin(), percents.cend()));
    QCOMPARE(percents.last(), 100);
    QCOMPARE(texts.size(), percents.size());
    QCOMPARE(texts.last().first().toString(), "compressing 100% : " + source);
}

PARVOX_TEST_CLASS(ConnectionZipTest)
#include "tst_connectionzip.moc"
