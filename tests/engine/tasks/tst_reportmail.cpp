// The report mail of a backup run: the form the mail relay receives, the
// texts for every status rule and layout, the mail that reaches the SMTP
// server, and a relay that fails.
#include "engine/cloud/connection.h"
#include "engine/common/configxml.h"
#include "engine/common/engineconstants.h"
#include "engine/common/systemglobal.h"
#include "engine/common/systemqueries.h"
#include "engine/common/taskbilan.h"
#include "engine/common/tracefile.h"
#include "engine/common/util.h"
#include "engine/tasks/taskthread.h"
#include "engine/tasks/taskthreadrestore.h"
#include "engine/tools/filetool.h"
#include "engine/tools/logtool.h"

#include "configguard.h"
#include "engineloader.h"
#include "mailrelaypeers.h"
#include "testfiles.h"
#include "testrunner.h"
#include "testtask.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>
#include <QWriteLocker>

#include <memory>

namespace {

// Task name shared by the record that init adds and by every run that newRun builds; the backup
// subject ends with it after "  - ".
const QString TASK = QStringLiteral("Docs");
// The '+' and '@' must reach the form as %2B and %40, which wireFormatOfALocalRun checks at the
// start of the raw body.
const QString LOGIN = QStringLiteral("ann+x@y.example");
// A non-ASCII holder name; every backup subject puts it between the parenthesised status word and
// the bracketed login.
const QString HOLDER = QStringLiteral("Société Ann");
// Holds '+', 'é', '&' and '=', so its "tache" value only parses if each is escaped; it is also the
// secret that neither the log rows nor the trace may contain, raw or encoded.
const QString MARKER = QStringLiteral("marqueur+é&=123");
/** The run's clock: "Stop : " reads it. */
const QDateTime NOW(QDate(2026, 3, 14), QTime(18, 5, 9));

/** The operating system the report names. */
class NamedSystem : public SystemQueries
{
public:
    // Of the four overrides only GetOsName returns something, and the reports print it as "OS :
    // Linux Test 1.0".
    bool IsElevated() const override { return false; }
    QString GetCommonDocumentsPath() const override { return QString(); }
    QString GetRegistryValue(const QString &, const QString &) const override { return QString(); }
    QString GetOsName() const override { return QStringLiteral("Linux Test 1.0"); }
};

/** A back-end that counts as connected. */
class ConnectedStore : public Connection
{
public:
    // statusRules installs this on a remote run for network value 2, which turns the expected word
    // from "error, lost connection" into "OK".
    bool IsConnected() override { return true; }
};

/** A loopback port nobody listens on. */
quint16 closedPort()
{
    // The server listens on a free loopback port and is destroyed on return, so the port it
    // reports is closed and a connection to it is refused.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

QStringList names(const QString &stem, int count)
{
    QStringList list;
    for (int i = 1; i <= count; ++i)
        list << QStringLiteral("/home/ann/%1%2.txt").arg(stem).arg(i, 2, 10, QLatin1Char('0'));
    return list;
}

// Twenty dashes, the title between blanks, thirty-one dashes, then the line end; the details pass
// "\r\n" as the end, the message keeps "\n".
QString header(const QString &title, const QString &end = QStringLiteral("\n"))
{
    return QString(20, '-') + " " + title + " " + QString(31, '-') + end;
}

// Each entry is followed by the end, the last one included, so an empty list gives an empty
// string.
QString lines(const QStringList &list, const QString &end = QStringLiteral("\n"))
{
    QString text;
    for (const QString &line : list)
        text += line + end;
    return text;
}

/** The text as SMTP carries it: every line ending CR LF. */
QByteArray smtpLines(const QString &text)
{
    // CR LF is first folded to LF so that text already ending lines with CR LF does not become CR
    // CR LF; e.g. "a\r\nb\n" gives "a\r\nb\r\n".
    QByteArray bytes = text.toUtf8();
    bytes.replace("\r\n", "\n");
    bytes.replace("\n", "\r\n");
    return bytes;
}

// MD5 of "*" + marker + subject + message + "*" in UTF-8, as lower-case hex from toHex; the
// details are not part of the key.
QByteArray keyOf(const QString &marker, const QString &subject, const QString &message)
{
    return QCryptographicHash::hash(("*" + marker + subject + message + "*").toUtf8(),
                                    QCryptographicHash::Md5)
        .toHex();
}

/** The only form the relay received; an empty one (and a warning) when there are others. */
RelayForm onlyForm(MailRelayPeers &peers)
{
    // With zero or several forms the empty form makes the following comparisons fail instead of
    // indexing an empty list.
    const QList<RelayForm> forms = peers.forms();
    if (forms.size() != 1) {
        qWarning("%d forms", int(forms.size()));
        return RelayForm();
    }
    return forms.first();
}

} // namespace

// Drives a backup run's SendMail against the fake relay and SMTP server, setting the run's lists
// and flags directly, then reads the form, the mail and the log rows.
class ReportMailTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void wireFormatOfALocalRun();
    void statusRules_data();
    void statusRules();
    void ordinaryReport();
    void reportVariants_data();
    void reportVariants();
    void intelligentReport_data();
    void intelligentReport();
    void uploadedFilesCap_data();
    void uploadedFilesCap();
    void localeCodecChangesNothing();
    void relayFailures_data();
    void relayFailures();
    void reportOnAWorkerNeedsNoMainLoop();

private:
    /** A run of TASK, its clock at NOW; remote runs have no back-end. With initLog its log is
     *  open, else its own thread is to open it. */
    std::unique_ptr<TestTaskThread> newRun(bool remote = false, bool initLog = true);
    /** The rows of the run's log: the run's tool released first. */
    QStringList rowsOf(TestTaskThread &run);

    // A fresh temporary folder per test, removed last in cleanup.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ConfigGuard> m_config;
    // The fake relay and its SMTP sink; init points config.serviceurl at its origin and builds it
    // with MARKER, the marker the relay compares with.
    std::unique_ptr<MailRelayPeers> m_peers;
    // Owned by config.tasks once init appends it; cleanup frees it with the other tasks, which is
    // why the pointer is then cleared.
    TaskBilan *m_record = nullptr;
    NamedSystem m_system;
    // The global SYSTEM_QUERIES from before init, put back in cleanup.
    const SystemQueries *m_savedQueries = nullptr;
    // LOG_DB_NAME and LOG_DB_PATH as init found them, so cleanup puts back whatever a test leaves
    // in those globals.
    QString m_logName;
    QString m_logPath;
};

void ReportMailTest::initTestCase()
{
    // The log files live in DATA_DIR, which cleanup empties of files after every test.
    QVERIFY(QDir().mkpath(DATA_DIR));
}

void ReportMailTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Every value set below goes into the configuration that m_config was created for in this
    // test.
    m_config = std::make_unique<ConfigGuard>();
    m_peers = std::make_unique<MailRelayPeers>(MARKER);
    QVERIFY(!m_peers->origin().isEmpty());
    ConfigXML &config = *GetConfig();
    // Everything the report prints or sends is set here: the relay address, the marker, the login
    // in the subject and "Account" line, the holder, the server and the "Space" text.
    config.serviceurl = m_peers->origin();
    config.mailmarker = MARKER;
    config.login = LOGIN;
    config.beneficiaire = HOLDER;
    config.server = QStringLiteral("store1");
    config.spaceinfo = QStringLiteral("12 Go / 100 Go");
    // hidespace 0 keeps the "Space : " line, discordance 0 is the default status rule, and mail 1
    // has SendMail post at all.
    config.hidespace = 0;
    config.discordance = 0;
    config.mail = 1;
    // "dev" rows and trace lines are written only while debugging.
    config.debug = 1;
    m_logName = LOG_DB_NAME;
    m_logPath = LOG_DB_PATH;
    LOGGING_ENABLED = true;
    m_savedQueries = SYSTEM_QUERIES;
    SYSTEM_QUERIES = &m_system;

    // The task's record: its time prints as "planning : 18:00", nextexec as "Next Execution", and
    // the start date and time as "Start : 14/03/2026  18:00:02".
    m_record = new TaskBilan;
    m_record->name = TASK;
    m_record->time = QStringLiteral("18:00");
    m_record->nextexec = QStringLiteral("15/03/2026 18:00");
    m_record->startexecdate = NOW.date();
    m_record->startexectime = QTime(18, 0, 2);
    // The task list is changed under the settings write lock, as a run may read it from its own
    // thread, as in reportOnAWorkerNeedsNoMainLoop.
    QWriteLocker locker(&config.settingsLock);
    config.tasks.append(m_record);
}

void ReportMailTest::cleanup()
{
    // The engine and the trace are closed before the task records are deleted, then the globals
    // are put back and the log files removed; the relay, the configuration guard and the folder go
    // last, in the reverse of their creation in init.
    enginerun::UnloadEngine();
    CloseTraceFile();
    {
        ConfigXML &config = *GetConfig();
        QWriteLocker locker(&config.settingsLock);
        qDeleteAll(config.tasks);
        config.tasks.clear();
    }
    m_record = nullptr;
    SYSTEM_QUERIES = m_savedQueries;
    LOGGING_ENABLED = false;
    INDEX_ENABLED = false;
    DeleteLogTool(dynamic_cast<LogTool *>(WEEK_LOG_TOOL));
    WEEK_LOG_TOOL = nullptr;
    // Removes the log files a test left in DATA_DIR so the next test's rows start empty.
    for (const QString &name : QDir(DATA_DIR).entryList(QDir::Files))
        QFile::remove(Util::JoinPath(DATA_DIR, name));
    LOG_DB_NAME = m_logName;
    LOG_DB_PATH = m_logPath;
    m_peers.reset();
    m_config.reset();
    m_dir.reset();
}

std::unique_ptr<TestTaskThread> ReportMailTest::newRun(bool remote, bool initLog)
{
    // Built with the task's name; the run has to find the record init added under the same name.
    auto run = std::make_unique<TestTaskThread>(TASK, 0);
    // The test owns the object: no FinishTask deleting it.
    QObject::disconnect(run.get(), &QThread::finished, run.get(), &TaskBase::FinishTask);
    // Fixes the run's clock, so "Stop : 14/03/2026  18:05:09", and a fixed "Elapsed Time : 5m7s"
    // independent of real time.
    run->now = NOW;
    run->m_remote = remote ? 1 : 0;
    run->m_elapsedText = QStringLiteral("5m7s");
    // Without initLog the log stays closed here, for a thread that must open it itself.
    if (initLog)
        run->InitLog();
    return run;
}

QStringList ReportMailTest::rowsOf(TestTaskThread &run)
{
    run.ReleaseLogTool();
    return logRowTexts(LOG_DB_PATH);
}

void ReportMailTest::wireFormatOfALocalRun()
{
    // One file name holds '&', '+', '%', '=' and 'é', and one folder name a blank, so the details
    // need escaping that the test can see.
    const QString source = m_dir->filePath("Src");
    const QString odd = QStringLiteral("a&b+c%d=é.txt");
    QVERIFY(testfiles::writeFile(source + "/" + odd, "odd\n"));
    QVERIFY(testfiles::writeFile(source + "/Sous dossier/plain.txt", "plain\n"));

    // A whole engine run from a written configuration file, with a local destination and no index.
    enginerun::RemoteTaskSetup setup;
    setup.taskName = QStringLiteral("Docs[L]");
    setup.sources = QStringList{source};
    setup.port = closedPort(); // the closing "upload log" try finds nobody
    setup.user = LOGIN;
    setup.password = "secret";
    setup.pinCode = "pin-1";
    setup.workFolder = m_dir->filePath("work");
    setup.signatureFolder = m_dir->filePath("signs");
    setup.index = false;
    setup.localDestination = m_dir->filePath("dest");
    QVERIFY(enginerun::WriteConfiguration(setup));
    QString error;
    // Loads the configuration file WriteConfiguration wrote; on failure the error text is the
    // message.
    QVERIFY2(enginerun::LoadEngine(Util::ConfigFilePath(), &error), qPrintable(error));
    ConfigXML &config = *GetConfig();
    // Set again on the loaded configuration, so the run mails this test's relay with the test's
    // marker and holder.
    config.mail = 1;
    config.beneficiaire = HOLDER;
    config.serviceurl = m_peers->origin();
    config.mailmarker = MARKER;
    // The trace is kept so that the begin and end marks can be found and the marker's absence
    // checked.
    QVERIFY(OpenTraceFile(true, m_dir->filePath("trace")));

    // Runs the task to its end, with 120000 as its limit.
    QVERIFY(enginerun::RunTask(setup.taskName, 120000));
    CloseTraceFile();

    // The raw form: six fields in order, every value percent-encoded with
    // upper-case digits, "/" and blanks included.
    const RelayForm form = onlyForm(*m_peers);
    QCOMPARE(form.method, QByteArray("POST"));
    QCOMPARE(form.contentType, QByteArray("application/x-www-form-urlencoded"));
    QStringList fields;
    // The name of each field is the text before the first '=' of each '&'-separated pair, which
    // holds only because every '&' and '=' inside the values is escaped.
    for (const QByteArray &pair : form.raw.split('&'))
        fields << QString::fromLatin1(pair.left(pair.indexOf('=')));
    QCOMPARE(fields, (QStringList{"login", "tache", "objet", "message", "key", "details"}));
    QVERIFY2(
        form.raw.startsWith("login=ann%2Bx%40y.example&tache=marqueur%2B%C3%A9%26%3D123&objet="),
        form.raw.left(80).constData());
    // %20 is a blank, %2F a slash and %0D%0A the CR LF line ends of the details.
    QVERIFY(form.raw.contains("%20") && form.raw.contains("%2F") && form.raw.contains("%0D%0A"));
    QVERIFY(!form.raw.contains('+') && !form.raw.contains('/') && !form.raw.contains(' '));
    // Matches a '%' followed by at most one upper-case digit and then a lower-case a to f, that
    // is, any escape with a lower-case hex digit.
    QVERIFY(!QRegularExpression("%[0-9A-F]?[a-f]").match(QString::fromLatin1(form.raw)).hasMatch());
    // The key is recomputed from the decoded subject and message, so it depends on the exact
    // texts.
    QCOMPARE(form.key, keyOf(MARKER, form.subject, form.message));
    QCOMPARE(form.login, LOGIN);
    // Two blanks before the dash; the subject ends with the local task's full name.
    QCOMPARE(form.subject, "(OK) " + HOLDER + " [" + LOGIN + "]  - Docs[L]");
    // The two files written above, the one in the subfolder included.
    QVERIFY(form.message.contains("\nFiles backuped : 2 files ("));
    QVERIFY(form.details.startsWith(header("uploaded files", "\r\n")));
    QVERIFY2(form.details.contains(odd), qPrintable(form.details));

    // The mail the relay sent on.
    const QList<SmtpMail> mails = m_peers->sink().mails();
    QCOMPARE(mails.size(), 1);
    QCOMPARE(mails.first().recipients, QStringList{LOGIN});
    QCOMPARE(mails.first().subject(), form.subject);
    // The body is the message, one line end, then the details, every line ending CR LF.
    QCOMPARE(mails.first().body(), smtpLines(form.message + "\n" + form.details));

    // The log: the masked form, the outcome; the marker nowhere, nor in the trace.
    const QStringList rows = logRowTexts(LOG_DB_PATH);
    QVERIFY(rows.contains("task|mail|mail sent|success"));
    // The logged copy equals the raw form with only the tache and key values replaced by ***.
    const QString masked = QString::fromUtf8(form.raw)
                               .replace("tache=marqueur%2B%C3%A9%26%3D123&", "tache=***&")
                               .replace("key=" + form.key + "&", "key=***&");
    QVERIFY(rows.contains("dev|mail|" + masked + "|"));
    QVERIFY(rows.contains("dev|mail|status_code=200|"));
    const QDir traces(m_dir->filePath("trace"));
    QString trace;
    for (const QString &name : traces.entryList(QDir::Files))
        trace += QString::fromUtf8(testfiles::readFile(traces.filePath(name)));
    QVERIFY(trace.contains("begin=SendMail") && trace.contains("end=ReadMail"));
    // Both the marker as written and its percent-encoded form are looked for, together with the
    // key.
    const QString encodedMarker = QString::fromLatin1(MARKER.toUtf8().toPercentEncoding());
    for (const QString &text : {rows.join('\n'), trace})
        QVERIFY(!text.contains(MARKER) && !text.contains(encodedMarker)
                && !text.contains(QString::fromLatin1(form.key)));
}

void ReportMailTest::statusRules_data()
{
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<int>("errors");
    QTest::addColumn<int>("vanished");
    QTest::addColumn<int>("syncErrors");
    QTest::addColumn<int>("warnings");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<int>("done");
    // 0 a local task, 1 remote and down, 2 remote and up, 3 remote and its server gone mid-run
    QTest::addColumn<int>("network");
    QTest::addColumn<bool>("discordance");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("word");

    // The word for a run whose only problems are tolerated ones; the rows below show which
    // problems.
    const QString motive = QStringLiteral("OK (Motif: Voir journal)");
    // Columns: stopped, errors, vanished, sync errors, warnings, chosen, done, network,
    // discordance, note, word. With nothing chosen the word is "neutral"; any file chosen but not
    // done gives "unknown".
    QTest::newRow("nothing chosen") << false << 0 << 0 << 0 << 0 << 0 << 0 << 0 << false << ""
                                    << "neutral";
    QTest::newRow("five of five") << false << 0 << 0 << 0 << 0 << 5 << 5 << 0 << false << ""
                                  << "OK";
    QTest::newRow("four of five") << false << 0 << 0 << 0 << 0 << 5 << 4 << 0 << false << ""
                                  << "unknown";
    QTest::newRow("none of five") << false << 0 << 0 << 0 << 0 << 5 << 0 << 0 << false << ""
                                  << "unknown";
    // A stop wins over errors, sync errors, a network down and discordance.
    QTest::newRow("stopped with errors") << true << 2 << 0 << 1 << 0 << 5 << 5 << 1 << true << ""
                                         << "stop";
    QTest::newRow("errors") << false << 2 << 0 << 0 << 0 << 5 << 3 << 0 << true << ""
                            << "error";
    // Both errors are vanished files, and with discordance on that gives the motive instead of
    // "error".
    QTest::newRow("vanished, discordance on")
        << false << 2 << 2 << 0 << 0 << 5 << 3 << 0 << true << "" << motive;
    QTest::newRow("vanished, discordance off")
        << false << 2 << 2 << 0 << 0 << 5 << 3 << 0 << false << ""
        << "error";
    // Only one of the two errors vanished, so the other keeps the word "error".
    QTest::newRow("one of two vanished, discordance on")
        << false << 2 << 1 << 0 << 0 << 5 << 3 << 0 << true << ""
        << "error";
    // Sync errors give "sync error" with discordance off and the motive with it on.
    QTest::newRow("sync errors, discordance off")
        << false << 0 << 0 << 3 << 0 << 5 << 5 << 0 << false << ""
        << "sync error";
    QTest::newRow("sync errors, discordance on")
        << false << 0 << 0 << 3 << 0 << 5 << 5 << 0 << true << "" << motive;
    // Missing sources count as warnings and give the motive even with discordance off.
    QTest::newRow("warnings") << false << 0 << 0 << 0 << 1 << 5 << 5 << 0 << false << "" << motive;
    QTest::newRow("remote, network down") << false << 0 << 0 << 0 << 0 << 5 << 5 << 1 << false << ""
                                          << "error, lost connection";
    // Errors come before the lost connection.
    QTest::newRow("remote, network down, errors first")
        << false << 2 << 0 << 0 << 0 << 5 << 3 << 1 << false << ""
        << "error";
    QTest::newRow("remote, network down, warnings")
        << false << 0 << 0 << 0 << 1 << 5 << 5 << 1 << false << ""
        << "error, lost connection";
    // A server gone mid-run gives "error, lost connection" even though the run also stopped with
    // an error.
    QTest::newRow("remote, server gone mid-run")
        << true << 1 << 0 << 0 << 0 << 5 << 2 << 3 << false << ""
        << "error, lost connection";
    QTest::newRow("remote, network up") << false << 0 << 0 << 0 << 0 << 5 << 5 << 2 << false << ""
                                        << "OK";
    // The note is added to the status line in parentheses, and the word stays "OK".
    QTest::newRow("note") << false << 0 << 0 << 0 << 0 << 5 << 5 << 0 << false
                          << "stop by user 14/03/2026 18:04:00"
                          << "OK";
}

void ReportMailTest::statusRules()
{
    QFETCH(bool, stopped);
    QFETCH(int, errors);
    QFETCH(int, vanished);
    QFETCH(int, syncErrors);
    QFETCH(int, warnings);
    QFETCH(int, chosen);
    QFETCH(int, done);
    QFETCH(int, network);
    QFETCH(bool, discordance);
    QFETCH(QString, note);
    QFETCH(QString, word);

    // Discordance is read from the configuration, so it is set per row before the run is built.
    GetConfig()->discordance = discordance ? 1 : 0;
    // Any non-zero network value makes the run remote; without a back-end a remote run reads as
    // down, the case for value 1.
    auto run = newRun(network != 0);
    if (network == 2)
        run->SetConnection(new ConnectedStore);
    run->m_stoppedInWork = stopped;
    // Only value 3 marks the connection as lost during the run.
    run->m_connectionLost = network == 3;
    run->m_note = note;
    run->m_errors = names("error", errors);
    // The vanished files are the first ones of the errors, so they are always a subset of them.
    run->m_vanished = run->m_errors.mid(0, vanished);
    run->m_syncErrors = names("sync", syncErrors);
    run->m_missingSources = names("missing", warnings);
    // Same stem for both lists, so the done files are the first "done" of the chosen ones.
    run->m_shouldList = names("file", chosen);
    run->m_doneFiles = names("file", done);
    // The lists are filled first, then counted, then the mail sent, in this order in every test
    // here.
    run->CountRunLists();
    run->SendMail();

    const RelayForm form = onlyForm(*m_peers);
    QCOMPARE(form.subject, "(" + word + ") " + HOLDER + " [" + LOGIN + "]  - " + TASK);
    // e.g. with the note row: "Status : OK ( stop by user 14/03/2026 18:04:00 )".
    const QString status = note.isEmpty() ? word : word + " ( " + note + " )";
    QVERIFY2(form.message.contains("\nStatus : " + status + "\n\n"), qPrintable(form.message));
    // The note must appear once only, on the status line.
    if (!note.isEmpty())
        QCOMPARE(form.message.count(note), 1);
    QVERIFY(rowsOf(*run).contains("task|mail|mail sent|success"));
}

void ReportMailTest::ordinaryReport()
{
    // stoptime, version 3 and afterscript give "stop time : active", "versionning : active" and
    // "exec after : active"; every other switch prints inactive.
    m_record->stoptime = QStringLiteral("23:00");
    m_record->version = 3;
    m_record->afterscript = QStringLiteral("echo done");
    auto run = newRun();
    // 40 files of 3 MiB print "40 files (3.00 M)" in both "Total files" and "Files analysed".
    run->m_analyzeFiles = 40;
    run->m_totalSize = 3 * 1024 * 1024;
    // 25 errors: the message lists the first 10, the details all 25; the 12 sync errors get a
    // first-10 list in the message and no section in the details.
    run->m_errors = names("error", 25);
    run->m_missingSources = names("missing", 2);
    run->m_syncErrors = names("sync", 12);
    run->m_shouldList = names("file", 30);
    run->m_doneFiles = names("file", 3);
    run->m_syncedFiles = names("gone", 4);
    // 2048 bytes to back up print as "2.00 K", the 1000 backed up as "1000 Bytes" and the 0
    // synchronised as "0 Bytes".
    run->m_todoBytes = 2048;
    run->m_doneBytes = 1000;
    run->m_syncBytes = 0;
    run->CountRunLists();
    run->SendMail();

    const RelayForm form = onlyForm(*m_peers);
    // Each section is a header, its lines and a blank line; dates read dd/MM/yyyy and two blanks
    // before the time, and "trigger mode" reads "manual run" with the run mode newRun leaves.
    const QString message = header("Base") + "Account : " + LOGIN
        + "\nSpace : 12 Go / 100 Go\nTask : Docs\n\n" + header("Status") + "Status : error\n\n"
        + header("Start / Stop")
        + "Start : 14/03/2026  18:00:02\nStop : 14/03/2026  18:05:09\nElapsed Time : 5m7s\n"
          "Next Execution : 15/03/2026 18:00\n\n"
        + header("Resume")
        + "Total files : 40 files (3.00 M)\nFiles analysed : 40 files (3.00 M)\n"
          "Files to backup : 30 files (2.00 K)\nFiles backuped : 3 files (1000 Bytes)\n"
          "Files Synchronized : 4 files (0 Bytes)\nFiles error : 25 files\n"
          "Files warning : 2 files\n\n"
        + header("Config")
        + "planning : 18:00\nstop time : active\nshutdown when finish : inactive\n"
          "start application : inactive\nversionning : active\nexec before : inactive\n"
          "exec after : active\nsynchronise : inactive\nraw : inactive\nindex : inactive\n\n"
        + header("the first 10 error files when saving : ") + lines(names("error", 10)) + "\n"
        + header("the first 10 warning files or folders when saving : ")
        + lines(names("missing", 2)) + "\n" + header("the first 10 sync files when sync : ")
        + lines(names("sync", 10)) + "\n" + header("system info") + "version : " + PRODUCT_VERSION
        + "\nOS : Linux Test 1.0\nserver : store1\ntrigger mode : manual run\n\n";
    QCOMPARE(form.message, message);
    const QString crlf = QStringLiteral("\r\n");
    // Each list in the details is followed by three more CR LF except the last, the uploaded
    // files, which ends on its last line.
    const QString details = header("error files", crlf) + lines(names("error", 25), crlf) + crlf
        + crlf + crlf + header("warning files", crlf) + lines(names("missing", 2), crlf) + crlf
        + crlf + crlf + header("uploaded files", crlf) + lines(names("file", 3), crlf);
    QCOMPARE(form.details, details);

    // The order of the development rows around the texts.
    QStringList mailRows;
    // Keeps only the mail rows; the one holding the form, whose key changes with the texts, is
    // replaced by a placeholder.
    for (const QString &row : rowsOf(*run))
        if (row.startsWith("dev|mail|") || row.contains("|SendMail|") || row.contains("|ReadMail|")
            || row.startsWith("task|mail|"))
            mailRows << (row.contains("login=") ? QStringLiteral("dev|mail|<form>|") : row);
    // ReadMail's begin and end sit inside SendMail's, with the status code and the outcome row
    // written between them.
    QCOMPARE(
        mailRows,
        (QStringList{"dev|begin|SendMail|", "dev|mail|" + URL_SMTP_RELAY + "|",
                     "dev|mail|after collect info|", "dev|mail|<form>|", "dev|mail|before send|",
                     "dev|begin|ReadMail|", "dev|mail|status_code=200|",
                     "task|mail|mail sent|success", "dev|end|ReadMail|", "dev|end|SendMail|"}));
}

void ReportMailTest::reportVariants_data()
{
    QTest::addColumn<QString>("variant");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");

    // Without the "Space" line, "Account" is followed directly by "Task".
    QTest::newRow("hidespace") << "hidespace" << QStringList{"Account : " + LOGIN + "\nTask : "}
                               << QStringList{"Space : "};
    // A database task says "bases" where a file task says "files"; 7 items of 1536 bytes print as
    // "7 bases (1.50 K)".
    QTest::newRow("database task")
        << "database"
        << QStringList{"\nTotal bases : 7 bases (1.50 K)\nBases analysed : 7 bases (1.50 K)\n"}
        << QStringList{"Total files : ", "Files analysed : "};
    // syncdays 0 turns "synchronise" on; the record's own version gives "versionning : inactive".
    QTest::newRow("one version, syncdays 0")
        << "syncdays 0" << QStringList{"\nversionning : inactive\n", "\nsynchronise : active\n"}
        << QStringList{};
    // syncdays is left as the record has it, which prints "synchronise : inactive", while every
    // other switch is on.
    QTest::newRow("syncdays -1, raw, index, every switch")
        << "switches"
        << QStringList{"\nstop time : active\nshutdown when finish : active\n"
                       "start application : active\nversionning : active\n"
                       "exec before : active\nexec after : active\nsynchronise : inactive\n"
                       "raw : active\nindex : active\n"}
        << QStringList{};
    // A run mode other than 0 prints as "auto run, mode " followed by the mode.
    QTest::newRow("auto run") << "auto run" << QStringList{"\ntrigger mode : auto run, mode 3\n"}
                              << QStringList{};
}

void ReportMailTest::reportVariants()
{
    QFETCH(QString, variant);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);

    // Each row changes only the record or configuration fields of its own variant, before the run
    // is built.
    if (variant == "hidespace")
        GetConfig()->hidespace = 1;
    if (variant == "database")
        m_record->savetype = SAVECONTENT_DB;
    if (variant == "syncdays 0")
        m_record->syncdays = 0;
    if (variant == "switches") {
        m_record->stoptime = "22:00";
        m_record->shutdown = 1;
        m_record->startup = 1;
        m_record->version = 2;
        m_record->beforescript = "true";
        m_record->afterscript = "true";
    }
    // Built as newRun does, but with the run mode, raw read and index flags set before InitLog and
    // no elapsed text.
    auto run = std::make_unique<TestTaskThread>(TASK, 0);
    QObject::disconnect(run.get(), &QThread::finished, run.get(), &TaskBase::FinishTask);
    run->now = NOW;
    run->m_remote = 0;
    run->m_runMode = variant == "auto run" ? 3 : 0;
    run->m_rawRead = variant == "switches";
    run->m_useIndex = variant == "switches";
    run->InitLog();
    run->m_analyzeFiles = 7;
    run->m_totalSize = 1536;
    // Only the analysis count and size are set, with no lists and no CountRunLists call.
    run->SendMail();

    const RelayForm form = onlyForm(*m_peers);
    for (const QString &text : present)
        QVERIFY2(form.message.contains(text), qPrintable(text + " in\n" + form.message));
    for (const QString &text : absent)
        QVERIFY2(!form.message.contains(text), qPrintable(text));
}

void ReportMailTest::intelligentReport_data()
{
    QTest::addColumn<bool>("withFiles");
    QTest::newRow("two files sent today") << true;
    QTest::newRow("no file sent today") << false;
}

void ReportMailTest::intelligentReport()
{
    QFETCH(bool, withFiles);

    // The intelligent mode of the record: a 30-minute step inside 08:05 to 19:00.
    m_record->execmode = EXECMODE_INTEL;
    m_record->intel_min = 30;
    m_record->intel_du = QTime(8, 5);
    m_record->intel_au = QTime(19, 0);
    // Idle, CPU and once print a line each only in the row where they are non-zero.
    m_record->intel_idle = withFiles ? 10 : 0;
    m_record->intel_cpu = withFiles ? 50 : 0;
    m_record->intel_once = withFiles ? 1 : 0;
    // 4 prints as "intel number : 4"; 3 prints as "intel files : 3" without continued files and
    // becomes 5 with the two continued files.
    m_record->continueexectimes = 4;
    m_record->continueexecfiles = 3;
    if (withFiles)
        m_record->continuefiles = {{"/home/ann/b.txt", 1}, {"/home/ann/B.txt", 2}};
    auto run = newRun();
    run->m_intelMode = true;
    run->m_errors = names("error", 1);
    run->m_doneFiles = names("file", 2);
    run->CountRunLists();
    run->SendMail();

    const RelayForm form = onlyForm(*m_peers);
    const QString intel = header("intel mode")
        + "intel label 30 minutes  intel du 08:05 intel au 19:00\n"
        + (withFiles ? "intel idle 10intel idle label\nintel cpu 50intel cpu label\nintel once\n"
                     : "")
        + "\nintel files : " + (withFiles ? "5" : "3") + "\nintel number : 4\n\n";
    QVERIFY2(
        form.message.contains(header("Status") + "Status : error\n\n" + intel + header("Config")),
        qPrintable(form.message));
    // An intelligent report replaces the "Start / Stop" and "Resume" sections with its own,
    // between "Status" and "Config".
    QVERIFY(!form.message.contains("Start / Stop") && !form.message.contains("Resume"));
    QVERIFY(form.message.contains(header("the first 10 error files when saving : ")));
    // Without continued files the details are empty, although two files were done.
    QCOMPARE(form.details,
             withFiles ? header("uploaded files", "\r\n")
                     + "/home/ann/B.txt - 2 times\r\n/home/ann/b.txt - 1 times\r\n"
                       : QString());
    QStringList marks;
    for (const QString &row : rowsOf(*run))
        if (row.startsWith("dev|mail|intel") || row.startsWith("dev|mail|after"))
            marks << row;
    // The three intelligent-mode marks come before "after collect info".
    QCOMPARE(marks,
             (QStringList{"dev|mail|intel mail1|", "dev|mail|intel mail2|", "dev|mail|intel mail3|",
                          "dev|mail|after collect info|"}));
}

void ReportMailTest::uploadedFilesCap_data()
{
    QTest::addColumn<int>("done");
    // 10000 is the largest count listed in full; one more file switches to the first 10000, the
    // notice, three "..." lines and the last file.
    QTest::newRow("10000 files: all listed") << 10000;
    QTest::newRow("10001 files: the notice and the last") << 10001;
}

void ReportMailTest::uploadedFilesCap()
{
    QFETCH(int, done);

    auto run = newRun();
    QStringList files;
    // No zero padding here, e.g. /srv/f1.dat to /srv/f10001.dat.
    for (int i = 1; i <= done; ++i)
        files << QStringLiteral("/srv/f%1.dat").arg(i);
    run->m_doneFiles = files;
    run->m_shouldList = files;
    run->CountRunLists();
    run->SendMail();

    const RelayForm form = onlyForm(*m_peers);
    const QString crlf = QStringLiteral("\r\n");
    QString details = header("uploaded files", crlf) + lines(files.mid(0, 10000), crlf);
    if (done > 10000)
        details
            += "not show more then 10000 the files\r\n...\r\n...\r\n...\r\n" + files.last() + crlf;
    QCOMPARE(form.details, details);
    // The relay doubles the dots that start a line and the SMTP server drops them again.
    const QList<SmtpMail> mails = m_peers->sink().mails();
    QCOMPARE(mails.size(), 1);
    // The three "..." lines start with a dot and still come out as sent.
    QCOMPARE(mails.first().body(), smtpLines(form.message + "\n" + details));
}

void ReportMailTest::localeCodecChangesNothing()
{
    // US-ASCII cannot hold the 'é' of the path or of the holder and marker, so any
    // locale-dependent conversion would change the texts.
    QTextCodec *ascii = QTextCodec::codecForName("US-ASCII");
    QVERIFY(ascii);
    QTextCodec *previous = QTextCodec::codecForLocale();
    QTextCodec::setCodecForLocale(ascii);
    auto run = newRun();
    run->m_doneFiles = QStringList{QStringLiteral("/home/ann/été.txt")};
    run->m_shouldList = run->m_doneFiles;
    run->CountRunLists();
    run->SendMail();
    // The codec is put back before any check, so a failing check cannot leave US-ASCII as the
    // locale codec for later tests.
    QTextCodec::setCodecForLocale(previous);

    const RelayForm form = onlyForm(*m_peers);
    // The key still matches the UTF-8 of the subject and message.
    QCOMPARE(form.key, keyOf(MARKER, form.subject, form.message));
    const QList<SmtpMail> mails = m_peers->sink().mails();
    QCOMPARE(mails.size(), 1);
    QCOMPARE(mails.first().subject(), "(OK) " + HOLDER + " [" + LOGIN + "]  - " + TASK);
    QVERIFY(mails.first().body().contains(QStringLiteral("/home/ann/été.txt\r\n").toUtf8()));
    QVERIFY(rowsOf(*run).contains("task|mail|mail sent|success"));
}

void ReportMailTest::relayFailures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("status");

    // Each row gives the fault and the status code the log must show; an empty code means no HTTP
    // answer at all.
    QTest::newRow("HTTP 500") << "500"
                              << "500";
    QTest::newRow("refused") << "refused"
                             << "";
    QTest::newRow("closed without a status") << "dropped"
                                             << "";
    QTest::newRow("no answer") << "silence"
                               << "";
    // The relay was built with MARKER, so a key made from another marker is refused with 403.
    QTest::newRow("wrong key") << "key"
                               << "403";
}

void ReportMailTest::relayFailures()
{
    QFETCH(QString, fault);
    QFETCH(QString, status);

    ConfigXML &config = *GetConfig();
    if (fault == "500")
        m_peers->script(FakeReply::html(500, "<h1>Oops</h1>"));
    else if (fault == "refused")
        config.serviceurl = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
    else if (fault == "dropped")
        // The network layer posts once more when a fresh link closes before any answer.
        m_peers->script(FakeReply::dropped(), 2);
    else if (fault == "silence")
        m_peers->script(FakeReply::silence());
    else if (fault == "key")
        config.mailmarker = QStringLiteral("another marker");
    // Bounds how long the run waits on the silent relay.
    config.servicetimeout = 1500;

    auto run = newRun();
    run->m_doneFiles = names("file", 2);
    run->m_shouldList = run->m_doneFiles;
    run->CountRunLists();
    run->SendMail();

    // In no fault does a mail reach the SMTP server.
    QVERIFY(m_peers->sink().mails().isEmpty());
    const QStringList rows = rowsOf(*run);
    // With no answer the row reads "dev|mail|status_code=|".
    QVERIFY2(rows.contains("dev|mail|status_code=" + status + "|"), qPrintable(rows.join('\n')));
    QVERIFY(rows.contains("task|mail|mail not sent|error"));
    QVERIFY(!rows.contains("task|mail|mail sent|success"));
    // SendMail returned as after a success.
    QVERIFY(rows.contains("dev|end|SendMail|"));
}

void ReportMailTest::reportOnAWorkerNeedsNoMainLoop()
{
    // The log is left closed so that the worker thread opens it.
    auto run = newRun(false, false);
    run->m_doneFiles = names("file", 1);
    run->m_shouldList = run->m_doneFiles;
    run->CountRunLists();
    // Runs on the worker thread; the lambda holds the run by reference, and the run outlives the
    // thread through the wait below.
    run->body = [&run] {
        // The log's database connection belongs to the thread that opens it.
        run->InitLog();
        run->SendMail();
    };
    run->start();
    // The test's thread blocks here without turning its event loop.
    QVERIFY(run->wait(30000));
    // The rows are read on the test's thread only after the worker has ended.
    QVERIFY(rowsOf(*run).contains("task|mail|mail sent|success"));
    QCOMPARE(m_peers->sink().mails().size(), 1);
}

/** The restore's report: a restore thread whose outcome the test sets, SendMail called directly. */
class RestoreReportMailTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void reportTexts_data();
    void reportTexts();
    void failedPostChangesNothing();

private:
    // A restore of TASK with its times set for an elapsed time of five minutes seven seconds.
    std::unique_ptr<TaskThreadRestore> newRestore();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ConfigGuard> m_config;
    std::unique_ptr<MailRelayPeers> m_peers;
    NamedSystem m_system;
    const SystemQueries *m_savedQueries = nullptr;
    // LOG_DB_PATH as init found it, put back in cleanup.
    QString m_logPath;
};

void RestoreReportMailTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The restore's own log goes to the test's folder.
    m_logPath = LOG_DB_PATH;
    // The log file sits in the temporary folder and goes with it.
    LOG_DB_PATH = m_dir->filePath("log.dat");
    m_config = std::make_unique<ConfigGuard>();
    m_peers = std::make_unique<MailRelayPeers>(MARKER);
    QVERIFY(!m_peers->origin().isEmpty());
    ConfigXML &config = *GetConfig();
    config.serviceurl = m_peers->origin();
    config.mailmarker = MARKER;
    config.login = LOGIN;
    config.server = QStringLiteral("store1");
    // Printed as "index : active" in the system info unless a row turns it off.
    config.index = 1;
    m_savedQueries = SYSTEM_QUERIES;
    SYSTEM_QUERIES = &m_system;
}

void RestoreReportMailTest::cleanup()
{
    // The globals are put back before the relay, the configuration guard and the folder are
    // destroyed.
    SYSTEM_QUERIES = m_savedQueries;
    LOG_DB_PATH = m_logPath;
    m_peers.reset();
    m_config.reset();
    m_dir.reset();
}

std::unique_ptr<TaskThreadRestore> RestoreReportMailTest::newRestore()
{
    auto restore = std::make_unique<TaskThreadRestore>(TASK, QList<QString>{"/home/ann"},
                                                       QStringLiteral("/tmp/restored"),
                                                       RestoreOptions(), nullptr);
    // 18:00:02 to 18:05:09 prints as "Elapsed Time : 5m 7s", with a blank, and the dates as
    // yyyy-MM-dd.
    restore->m_startTime = QDateTime(NOW.date(), QTime(18, 0, 2));
    restore->m_endTime = NOW;
    return restore;
}

void RestoreReportMailTest::reportTexts_data()
{
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<int>("failed");
    QTest::addColumn<int>("restored");
    QTest::addColumn<bool>("index");
    QTest::addColumn<QString>("word");

    // Nothing restored is still "OK"; any failed file gives "error", and a stop wins over failed
    // files.
    QTest::newRow("all restored") << false << 0 << 3 << true << "OK";
    QTest::newRow("25 failed files") << false << 25 << 3 << true << "error";
    QTest::newRow("stopped with failed files") << true << 2 << 1 << true << "stop";
    QTest::newRow("nothing restored") << false << 0 << 0 << true << "OK";
    QTest::newRow("index off") << false << 0 << 3 << false << "OK";
}

void RestoreReportMailTest::reportTexts()
{
    QFETCH(bool, stopped);
    QFETCH(int, failed);
    QFETCH(int, restored);
    QFETCH(bool, index);
    QFETCH(QString, word);

    GetConfig()->index = index ? 1 : 0;
    auto restore = newRestore();
    restore->m_stop = stopped;
    restore->m_failedFiles = names("failed", failed);
    restore->m_restoredCount = restored;
    // 1000 bytes per restored file, printed through Util::SizeToText.
    restore->m_restoredSize = restored * 1000;
    const QString crlf = QStringLiteral("\r\n");
    // CR LF lines, placed verbatim in the "download files" section of the details.
    restore->m_restoredText = lines(names("restored", restored), crlf);
    restore->SendMail();

    const RelayForm form = onlyForm(*m_peers);
    // The restore subject has no holder or login, only the task's name and the word.
    QCOMPARE(form.subject, "Report of restore Docs (" + word + ")");
    QCOMPARE(form.login, LOGIN);
    QCOMPARE(form.key, keyOf(MARKER, form.subject, form.message));
    const QString count = QString::number(restored);
    // Upper-case section titles; "Total files" and "Restore files" both show the restored count.
    QString message = header("BASE") + "Account : " + LOGIN + "\nTask : Docs\n\n" + header("STATUS")
        + "Status : " + word + "\n\n" + header("Start / Stop")
        + "Start : 2026-03-14  18:00:02\nStop : 2026-03-14  18:05:09\nElapsed Time : 5m 7s\n\n"
        + header("RESUME") + "Total files : " + count + " files\nRestore files : " + count
        + " files (" + Util::SizeToText(restored * 1000)
        + ")\nFiles error : " + QString::number(failed) + " files\n\n";
    // The error list appears only with failed files and shows at most 10.
    if (failed != 0)
        message += header("the first 10 error files : ") + lines(names("failed", qMin(failed, 10)))
            + "\n";
    message += header("system info") + "version : " + PRODUCT_VERSION
        + "\nOS : Linux Test 1.0\nserver : store1\nindex : " + (index ? "active" : "inactive")
        + "\n\n";
    QCOMPARE(form.message, message);
    QString details;
    // Each section of the details appears only when its count is non-zero; the error list is
    // followed by three more CR LF.
    if (failed != 0)
        details += header("error files", crlf) + lines(names("failed", failed), crlf) + crlf + crlf
            + crlf;
    if (restored != 0)
        details += header("download files", crlf) + lines(names("restored", restored), crlf);
    QCOMPARE(form.details, details);
    QCOMPARE(m_peers->sink().mails().size(), 1);
}

void RestoreReportMailTest::failedPostChangesNothing()
{
    // The relay answers 500 to the one post.
    m_peers->script(FakeReply::html(500, "<h1>Oops</h1>"));
    auto restore = newRestore();
    restore->m_failedFiles = names("failed", 1);
    restore->m_restoredCount = 2;
    restore->m_restoredText = QStringLiteral("a\r\nb\r\n");
    restore->SendMail();

    QCOMPARE(m_peers->forms().size(), 1);
    QVERIFY(m_peers->sink().mails().isEmpty());
    // The failed post leaves the failed files, the restored count and the restored text as they
    // were.
    QCOMPARE(restore->m_failedFiles, names("failed", 1));
    QCOMPARE(restore->m_restoredCount, qint64(2));
    QCOMPARE(restore->m_restoredText, QStringLiteral("a\r\nb\r\n"));
    // The log holds the restore's start row and nothing of the mail.
    restore.reset();
    QCOMPARE(logRowTexts(LOG_DB_PATH), QStringList{"task|restore|start restore|"});
}

PARVOX_TEST_CLASS(ReportMailTest)
PARVOX_TEST_CLASS(RestoreReportMailTest)
#include "tst_reportmail.moc"
