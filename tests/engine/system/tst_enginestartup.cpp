/*
 * Tests InitApplication and FreeApplication on an empty data folder: which global tools, databases
 * and trace files start-up creates, and that teardown clears them again. init empties
 * Util::DataDir() and resets the configuration fields through restoreConfig. cleanup frees the
 * application and resets the fields again. startAndFree runs over application or service mode,
 * logging on or off, an index present or not, and debug rows. It checks the trace file line by
 * line and the soft log rows through logRows, which opens the database on a short-lived named
 * SQLite connection.
 */
#include "engine/common/configxml.h"
#include "engine/common/databaseconstants.h"
#include "engine/common/systemglobal.h"
#include "engine/common/util.h"
#include "engine/system/enginestartup.h"
#include "engine/system/localmessages.h"
#include "engine/tools/indextool.h"
#include "engine/tools/logtool.h"

#include "testrunner.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <unistd.h>

namespace {

// A file that cannot be opened reads as empty. So a missing index before and after start-up
// compares equal, just as an unchanged one does.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/** "catalog|module|action|desc|ref" of every row of a log database, in id order. */
QStringList logRows(const QString &path)
{
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "rows");
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(QStringLiteral("select catalog, module, action, desc, ref, id from "
                                           "actif order by id"),
                            db);
            while (query.next())
                rows << QStringList{query.value(0).toString(), query.value(1).toString(),
                                    query.value(2).toString(), query.value(3).toString(),
                                    query.value(4).toString()}
                            .join('|');
        }
    }
    QSqlDatabase::removeDatabase("rows");
    return rows;
}

} // namespace

/**
 * The engine's start-up and teardown on an empty data folder (the class's
 * own XDG_DATA_HOME, emptied before each case): trace, databases, tools and
 * the configuration object.
 */
class EngineStartupTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void startAndFree_data();
    void startAndFree();
    void indexFetchedWhenMissing();
    void teardownWithoutStartup();
    void workFolders();

private:
    void restoreConfig();
    QString tracePath(bool isApp) const;
};

void EngineStartupTest::init()
{
    QDir(Util::DataDir()).removeRecursively();
    restoreConfig();
}

void EngineStartupTest::cleanup()
{
    FreeApplication(false);
    restoreConfig();
}

void EngineStartupTest::restoreConfig()
{
    // FreeApplication(true) deletes the configuration, so it is rebuilt here for the next case.
    if (!CONFIG_INSTANCE)
        CONFIG_INSTANCE = new ConfigXML();
    // Only these four fields are reset. Any other field a case changes, such as protocol, has to
    // be put back by that case.
    CONFIG_INSTANCE->index = 0;
    CONFIG_INSTANCE->logToolsEnabled = 1;
    CONFIG_INSTANCE->debug = 0;
    CONFIG_INSTANCE->runRef = 0;
}

QString EngineStartupTest::tracePath(bool isApp) const
{
    // The trace file is "soft" or "service" plus the week stamp plus ".txt", placed in the data
    // folder.
    return Util::JoinPath(Util::DataDir(),
                          (isApp ? QStringLiteral("soft") : QStringLiteral("service"))
                              + Util::WeekStamp() + QStringLiteral(".txt"));
}

void EngineStartupTest::startAndFree_data()
{
    QTest::addColumn<bool>("isApp");
    QTest::addColumn<int>("logging");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("debug");

    QTest::newRow("application") << true << 1 << 0 << 0;
    QTest::newRow("service, debug rows") << false << 1 << 0 << 1;
    QTest::newRow("logging off") << true << 0 << 0 << 0;
    QTest::newRow("index file present") << true << 1 << 1 << 0;
}

void EngineStartupTest::startAndFree()
{
    QFETCH(bool, isApp);
    QFETCH(int, logging);
    QFETCH(int, index);
    QFETCH(int, debug);
    ConfigXML *config = GetConfig();
    config->logToolsEnabled = logging;
    config->index = index;
    config->debug = debug;
    // 77 marks the value as untouched. Logging the start sets it to 1, and with logging off it
    // stays 77.
    config->runRef = 77;
    if (index) {
        // Building an IndexTool and deleting it right away leaves an index database on disk, so
        // start-up finds one and does not need to fetch it. indexBefore then shows that start-up
        // leaves the file byte-identical.
        QVERIFY(Util::EnsurePrivateDir(Util::DataDir()));
        DeleteIndexTool(new IndexTool(Util::IndexDbPath()));
    }
    const QByteArray indexBefore = readAll(Util::IndexDbPath());

    InitApplication(isApp);

    QCOMPARE(TRACE_STREAM != nullptr, true);
    QCOMPARE(SOFT_LOG_TOOL != nullptr, bool(logging));
    QCOMPARE(WEEK_LOG_TOOL != nullptr, bool(logging));
    QCOMPARE(INDEX_TOOL != nullptr, bool(index));
    // The mail log tool exists whether logging is on or off.
    QVERIFY(MAIL_LOG_TOOL);
    QCOMPARE(LOGGING_ENABLED, bool(logging));
    QCOMPARE(INDEX_ENABLED, bool(index));
    QCOMPARE(LOG_DB_NAME, "log" + Util::WeekStamp() + "_windows.dat");
    QCOMPARE(LOG_DB_PATH, Util::JoinPath(Util::DataDir(), LOG_DB_NAME));
    QCOMPARE(readAll(Util::IndexDbPath()), indexBefore);

    const QString module = isApp ? "soft" : "service";
    const QString start = isApp ? "start app" : "start service";
    const QStringList startRows = logRows(SOFT_DB_PATH);
    if (logging) {
        // The start row's ref is -2.
        QCOMPARE(startRows, QStringList{"app|" + module + "|start|" + start + "|-2"});
        QCOMPARE(config->runRef, 1);
    } else {
        QVERIFY(startRows.isEmpty());
        QCOMPARE(config->runRef, 77);
    }

    FreeApplication(isApp);

    QVERIFY(!TRACE_STREAM && !TRACE_FILE && !SOFT_LOG_TOOL && !WEEK_LOG_TOOL && !MAIL_LOG_TOOL
            && !INDEX_TOOL && !LocalSocket1 && !LocalSocket2 && !LocalSocket3);
    // Only application teardown deletes the configuration; service teardown keeps it.
    QCOMPARE(GetConfig() == nullptr, isApp);

    const QString trace = QString::fromUtf8(readAll(tracePath(isApp)));
    const QStringList lines = trace.split("\r\n");
    // Every newline must be preceded by '\r', so the trace uses CRLF line ends throughout.
    QVERIFY(!trace.contains(QRegularExpression("[^\r]\n")));
    // Each line starts with a date and time followed by four blanks.
    const QString stamp = "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d    ";
    QStringList expected{
        "------------------------------ " + start + " -------------------------------------",
        "Korbu Backup 2.12 (64 bits)", ::geteuid() == 0 ? "has admin" : " has no admin",
        "current work path = " + QDir::currentPath()};
    if (logging)
        expected << "soft log = " + SOFT_DB_PATH;
    expected << "FreeApplication"
             << "quit soft "
             << "*****************************";
    // The three extra pieces are two empty lines plus the empty piece after the final CRLF.
    QCOMPARE(lines.size(), expected.size() + 3);
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(QRegularExpression("^" + stamp + "\\Q" + expected.at(i) + "\\E$")
                     .match(lines.at(i))
                     .hasMatch(),
                 qPrintable(lines.at(i)));
    // Two empty lines after the closing one, then nothing after the last line end.
    QCOMPARE(lines.mid(expected.size()), QStringList({"", "", ""}));

    QStringList rows;
    if (logging) {
        rows << "app|" + module + "|start|" + start + "|-2"
             << "app|soft|quit|quit soft|1";
        // With debug on, teardown adds three delete rows: the index row with ref 1 and the other
        // two with ref -1.
        if (debug)
            rows << "dev|soft|delete|delete index|1"
                 << "dev|soft|delete|delete monthlog|-1"
                 << "dev|soft|delete|delete lite|-1";
    }
    QCOMPARE(logRows(SOFT_DB_PATH), rows);
    QVERIFY(QFile::exists(MAIL_DB_PATH));
}

// With index on and protocol "cool", start-up finds no local index. It reads
// votrecompte/_log/index.dat.zip relative to the working folder and unpacks it to IndexDbPath. The
// archive is made by running zip inside inner, so index.dat sits at the archive's top level.
void EngineStartupTest::indexFetchedWhenMissing()
{
    // A "cool" store is a folder; a configured one is reached from the working folder.
    QTemporaryDir store;
    QVERIFY(store.isValid());
    const QString inner = store.filePath("zip");
    QVERIFY(QDir().mkpath(inner) && QDir().mkpath(store.filePath("votrecompte/_log")));
    {
        QFile file(inner + "/index.dat");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("fetched index");
    }
    QProcess zip;
    zip.setWorkingDirectory(inner);
    zip.start("zip", {"-q", store.filePath("votrecompte/_log/index.dat.zip"), "index.dat"});
    QVERIFY(zip.waitForFinished() && zip.exitCode() == 0);

    ConfigXML *config = GetConfig();
    config->index = 1;
    config->protocol = "cool";
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(store.path()));
    InitApplication(true);
    // The working folder is restored before any check can return early.
    QDir::setCurrent(before);
    // restoreConfig does not reset protocol, so the case sets it back itself.
    config->protocol = "sftp";

    QVERIFY(INDEX_TOOL);
    QCOMPARE(readAll(Util::IndexDbPath()), QByteArray("fetched index"));
}

void EngineStartupTest::teardownWithoutStartup()
{
    // Teardown without a start still deletes the configuration, and it writes neither a trace file
    // nor a soft log.
    FreeApplication(true);
    QVERIFY(!GetConfig());
    QVERIFY(!QFile::exists(tracePath(true)));
    QVERIFY(!QFile::exists(SOFT_DB_PATH));

    SERVER_CHECK_TIMER = new QTimer;
    SERVER_CHECK_TIMER->start(1000);
    // FreeEngineGlobals deletes a running timer and sets the pointer back to null.
    FreeEngineGlobals();
    QVERIFY(!SERVER_CHECK_TIMER);
}

void EngineStartupTest::workFolders()
{
    // The name may be left over as a folder or as a file or link, so both kinds are removed.
    const QString temp = Util::TempDir() + "/Korbu Backup";
    QDir(temp).removeRecursively();
    QFile::remove(temp);

    EnsureWorkFolders();
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
        | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QVERIFY(QFileInfo(temp).isDir() && !QFileInfo(temp).isSymLink());
    // The folder must have no group or other permission bits.
    QCOMPARE(QFileInfo(temp).permissions() & others, QFile::Permissions());
    QVERIFY(QFileInfo(Util::DataDir()).isDir());

    // A link planted under the name is neither followed nor replaced.
    QTemporaryDir elsewhere;
    QVERIFY(QDir(temp).removeRecursively());
    QVERIFY(QFile::link(elsewhere.path(), temp));
    // The target is given read and execute for others, so the check below can see whether
    // EnsureWorkFolders tightened it through the link.
    QFile::setPermissions(elsewhere.path(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                              | QFile::ExeOther);
    EnsureWorkFolders();
    QVERIFY(QFileInfo(temp).isSymLink());
    QVERIFY(QFileInfo(elsewhere.path()).permissions() & QFile::ReadOther);
    QFile::remove(temp);
}

PARVOX_TEST_CLASS(EngineStartupTest)
#include "tst_enginestartup.moc"
