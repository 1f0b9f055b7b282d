/*
 * Checks that ConfigXML::SaveLastLog writes the last-run summaries as exact XML bytes and that
 * LoadLastLog reads them back. Each test slot gets a fresh temporary folder from init. The record
 * helper fills every text with a distinct value, so any field that lands in the wrong place shows
 * up. Saving keeps only records whose name matches a configured task that is not restore-only,
 * plus the shutdown record. Reading maps the bilan lines by position and appends to the records
 * already held.
 */
#include "engine/common/configxml.h"
#include "engine/common/lastlogrecord.h"
#include "engine/common/systemglobal.h"
#include "engine/common/taskbilan.h"

#include "configfixture.h"
#include "testfiles.h"
#include "testrunner.h"

#include <QTemporaryDir>
#include <QTest>

using testfiles::readFile;
using testfiles::writeFile;

/** "lastlog.xml": the summary of every task's last run, written and read back. */
class LastLogTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void emptyListWritesTheFrame();
    void writtenBytes();
    void roundTripKeepsEveryField();
    void readerTakesBilanLinesByPosition();

private:
    // The file name is resolved inside the temporary folder of the current test.
    QString path(const QString &name) const { return m_dir->filePath(name); }
    /** A record whose 21 texts all differ: prefix + the field's name. */
    static LastLogRecord record(const QString &name, const QString &prefix);

    // Recreated before each test slot, so no file is left over from the previous one.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void LastLogTest::init()
{
    // QTest calls init before every test slot. The previous folder and its files are deleted when
    // the pointer is replaced.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

LastLogRecord LastLogTest::record(const QString &name, const QString &prefix)
{
    LastLogRecord r;
    r.nom = name;
    r.Periodicite = prefix + "Weekly";
    r.time = prefix + "2026-03-14 09:00";
    r.etat = prefix + "Success & <ok>";
    r.nextexec = prefix + "21/03/2026 9:00";
    r.elapsedTime = prefix + "1m 5s";
    r.totalFiles = prefix + " 10 files";
    r.filesAnalysed = prefix + " 9 files";
    r.filesToBackup = prefix + " 8 files";
    r.filesBackuped = prefix + " 7 files";
    r.filesNotAnalysed = prefix + " 0 files";
    r.filesMissing = prefix + "missing";
    r.filesError = prefix + " 1 files";
    r.filesSynced = prefix + " 2 files";
    r.syncedSize = prefix + "size";
    r.Result = prefix + "1";
    r.systemversion = prefix + "Linux \"6.1\"";
    r.extraText = prefix + "extra";
    r.ProdVersion = prefix + "Korbu 2.12";
    r.edition = prefix + "edition";
    r.LibVersion = prefix + "5.15.8";
    return r;
}

void LastLogTest::emptyListWritesTheFrame()
{
    ConfigXML config;
    const QString file = path("lastlog.xml");
    // With no records, only the XML declaration, the root element and an empty tacheslog element
    // are written, followed by one newline.
    QVERIFY(config.SaveLastLog(file));
    QCOMPARE(
        readFile(file),
        QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><lastlog><tacheslog/></lastlog>\n"));
    QCOMPARE(configfixture::xmllintComplaint(file), QString());
}

void LastLogTest::writtenBytes()
{
    ConfigXML config;
    config.tasks << configfixture::task("Docs");
    config.lastLogs << new LastLogRecord(record("Docs", ""));
    // The "s " prefix sets the shutdown record's texts apart. It is written under the shutdown
    // task's name even though no task of that name is configured.
    auto *shutdown = new LastLogRecord(record(SHUTDOWN_TASK_NAME, "s "));
    config.lastLogs << shutdown;
    const QString file = path("lastlog.xml");
    QVERIFY(config.SaveLastLog(file));
    QCOMPARE(configfixture::xmllintComplaint(file), QString());
    // A task record puts its run figures and its state as Bilanligne elements, in a fixed order,
    // each with a label. Special characters are escaped as entities. The shutdown record carries
    // only time, systemversion, ProdVersion and a plain etat element. No record writes
    // filesMissing, syncedSize or extraText.
    QCOMPARE(
        QString::fromUtf8(readFile(file)),
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><lastlog><tacheslog>"
                       "<tachelog Periodicite=\"Weekly\" nom=\"Docs\"><time>2026-03-14 09:00</time>"
                       "<bilan><Bilanligne ind=\"Elapsed Time : \" text=\"1m 5s\"/>"
                       "<Bilanligne ind=\"Total files : \" text=\" 10 files\"/>"
                       "<Bilanligne ind=\"Files analysed : \" text=\" 9 files\"/>"
                       "<Bilanligne ind=\"Files to backup : \" text=\" 8 files\"/>"
                       "<Bilanligne ind=\"Files backuped : \" text=\" 7 files\"/>"
                       "<Bilanligne ind=\"Files not analysed : \" text=\" 0 files\"/>"
                       "<Bilanligne ind=\"Files error : \" text=\" 1 files\"/>"
                       "<Bilanligne ind=\"Files synced : \" text=\" 2 files\"/>"
                       "<Bilanligne ind=\"State : \" text=\"Success &amp; &lt;ok&gt;\"/></bilan>"
                       "<Result>1</Result><nextexec>21/03/2026 9:00</nextexec>"
                       "<systemversion>Linux &quot;6.1&quot;</systemversion><ProdVersion>Korbu "
                       "2.12</ProdVersion>"
                       "<edition>edition</edition><LibVersion>5.15.8</LibVersion></tachelog>"
                       "<tachelog nom=\"[Shutdown/Reboot]\"><time>s 2026-03-14 09:00</time>"
                       "<systemversion>s Linux &quot;6.1&quot;</systemversion>"
                       "<ProdVersion>s Korbu 2.12</ProdVersion>"
                       "<etat>s Success &amp; &lt;ok&gt;</etat></tachelog>"
                       "</tacheslog></lastlog>\n"));
}

void LastLogTest::roundTripKeepsEveryField()
{
    ConfigXML config;
    // A restore-only task and a record with no matching task are added so the test can show that
    // saving drops both.
    config.tasks << configfixture::task("Docs") << configfixture::task("Restore only");
    config.tasks.last()->restoreonly = 1;
    const LastLogRecord kept = record("Docs", "");
    config.lastLogs << new LastLogRecord(kept) << new LastLogRecord(record("Deleted task", "d "))
                    << new LastLogRecord(record("Restore only", "r "))
                    << new LastLogRecord(record(SHUTDOWN_TASK_NAME, "s "));
    const QString file = path("lastlog.xml");
    QVERIFY(config.SaveLastLog(file));

    ConfigXML fresh;
    QVERIFY(fresh.LoadLastLog(file));
    // Of the four records, only "Docs" and the shutdown record are read back.
    QCOMPARE(fresh.lastLogs.size(), 2);
    const LastLogRecord &read = *fresh.lastLogs.at(0);
    // The 18 texts the file carries; the other three stay empty.
    const QList<QString LastLogRecord::*> carried = {&LastLogRecord::nom,
                                                     &LastLogRecord::Periodicite,
                                                     &LastLogRecord::time,
                                                     &LastLogRecord::etat,
                                                     &LastLogRecord::nextexec,
                                                     &LastLogRecord::elapsedTime,
                                                     &LastLogRecord::totalFiles,
                                                     &LastLogRecord::filesAnalysed,
                                                     &LastLogRecord::filesToBackup,
                                                     &LastLogRecord::filesBackuped,
                                                     &LastLogRecord::filesNotAnalysed,
                                                     &LastLogRecord::filesError,
                                                     &LastLogRecord::filesSynced,
                                                     &LastLogRecord::Result,
                                                     &LastLogRecord::systemversion,
                                                     &LastLogRecord::ProdVersion,
                                                     &LastLogRecord::edition,
                                                     &LastLogRecord::LibVersion};
    // Comparing through member pointers checks each carried field against the same field of the
    // saved record.
    for (auto field : carried)
        QCOMPARE(read.*field, kept.*field);
    for (auto field :
         {&LastLogRecord::filesMissing, &LastLogRecord::syncedSize, &LastLogRecord::extraText})
        QCOMPARE(read.*field, QString());

    const LastLogRecord &shutdown = *fresh.lastLogs.at(1);
    QCOMPARE(shutdown.nom, SHUTDOWN_TASK_NAME);
    // The shutdown record is written without a period or bilan lines, so those fields come back
    // empty. Its etat comes from its own element, and the escaped characters are decoded.
    QCOMPARE(shutdown.Periodicite, QString());
    QCOMPARE(shutdown.elapsedTime, QString());
    QCOMPARE(shutdown.time, QStringLiteral("s 2026-03-14 09:00"));
    QCOMPARE(shutdown.systemversion, QStringLiteral("s Linux \"6.1\""));
    QCOMPARE(shutdown.ProdVersion, QStringLiteral("s Korbu 2.12"));
    QCOMPARE(shutdown.etat, QStringLiteral("s Success & <ok>"));

    // Records already held stay; the same file read again adds its records again.
    QVERIFY(fresh.LoadLastLog(file));
    // LoadLastLog appends without clearing, so reading the file a second time gives 2 + 2 records,
    // and "Docs" appears again at index 2.
    QCOMPARE(fresh.lastLogs.size(), 4);
    QCOMPARE(fresh.lastLogs.at(2)->nom, QStringLiteral("Docs"));
}

void LastLogTest::readerTakesBilanLinesByPosition()
{
    const QString file = path("lastlog.xml");
    // The file uses an unknown root element, bilan lines with other names or without an ind
    // attribute, an unknown child element and a sibling that is not a tachelog element. These show
    // what the reader accepts and what it skips.
    QVERIFY(writeFile(file,
                      "<other><tacheslog>"
                      "<tachelog nom=\"short\"><bilan><Bilanligne ind=\"x\" text=\"a\"/>"
                      "<Bilanligne text=\"b\"/></bilan><unknown>z</unknown></tachelog>"
                      "<tachelog nom=\"long\"><bilan>"
                      "<l text=\"1\"/><l text=\"2\"/><l text=\"3\"/><l text=\"4\"/>"
                      "<l text=\"5\"/><l text=\"6\"/><l text=\"7\"/><l text=\"8\"/>"
                      "<l text=\"9\"/><l text=\"10\"/></bilan></tachelog>"
                      "<note nom=\"not a record\"/>"
                      "</tacheslog></other>"));
    ConfigXML config;
    QVERIFY(config.LoadLastLog(file));
    // Only tachelog elements become records, so the note element is skipped.
    QCOMPARE(config.lastLogs.size(), 2);
    const LastLogRecord &shortOne = *config.lastLogs.at(0);
    // Lines are assigned by their position, not by their ind label: the first line goes to
    // elapsedTime and the second to totalFiles. Positions that are not present leave their fields
    // empty.
    QCOMPARE(shortOne.elapsedTime, QStringLiteral("a"));
    QCOMPARE(shortOne.totalFiles, QStringLiteral("b"));
    QCOMPARE(shortOne.filesAnalysed, QString());
    QCOMPARE(shortOne.etat, QString());
    const LastLogRecord &longOne = *config.lastLogs.at(1);
    // The eighth line fills filesSynced and the ninth fills etat, the same order in which the
    // writer emits them.
    QCOMPARE(longOne.filesSynced, QStringLiteral("8"));
    QCOMPARE(longOne.etat, QStringLiteral("9"));
}

PARVOX_TEST_CLASS(LastLogTest)
#include "tst_lastlog.moc"
