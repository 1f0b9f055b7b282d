/*
 * Checks the engine's global values: the configuration, paths, service addresses, names and flags
 * that exist from static initialisation, plus the helpers that read or write those globals.
 * staticInitialisation runs a separate probe program under a controlled environment, because
 * values read from the environment are fixed when a process starts and cannot be varied inside
 * this test process. The other slots check the globals of the test process itself, call
 * BackupOrigins::fromEnvironment directly, and drive SetStatusCell through the STATUS_TABLE
 * pointer, which each of those slots resets to null afterwards.
 */
#include "engine/common/backuporigins.h"
#include "engine/common/configxml.h"
#include "engine/common/databaselocks.h"
#include "engine/common/systemglobal.h"
#include "engine/common/util.h"

#include "testrunner.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class EngineGlobalsTest : public QObject
{
    Q_OBJECT

private slots:
    void staticInitialisation_data();
    void staticInitialisation();
    void originsFromEnvironment_data();
    void originsFromEnvironment();
    void endpointPaths_data();
    void endpointPaths();
    void dataFolderNames();
    void remoteNames();
    void namesAndFlags();
    void emptyUntilEngineStartUp();
    void statusCells_data();
    void statusCells();
    void statusCellLeavesEarlierCopy();
    void libraryPathAndSwitches();

private:
    static QMap<QString, QString> runProbe(const QProcessEnvironment &environment);
};

// Starts the probe, waits for it and parses its output into a map of name to value; an empty map
// means the probe did not finish cleanly.
QMap<QString, QString> EngineGlobalsTest::runProbe(const QProcessEnvironment &environment)
{
    QProcess probe;
    probe.setProcessEnvironment(environment);
    // No arguments are passed, so the probe's output depends only on the environment set above.
    probe.start(QStringLiteral(ENGINE_COMMON_STARTPROBE), QStringList());
    QMap<QString, QString> values;
    // The probe gets 60 seconds. A timeout, crash or non-zero exit code logs its standard error
    // and returns the empty map, which the caller's QVERIFY then reports as a failure.
    if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit
        || probe.exitCode() != 0) {
        qWarning() << "probe failed:" << probe.readAllStandardError();
        return values;
    }
    // Output is read as UTF-8 lines of the form name=value. Splitting at the first '=' keeps any
    // later '=' in the value. Lines with no '=' (index -1) or starting with one (index 0) are
    // skipped. For example, "port=22" gives key "port" and value "22".
    const QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).split('\n');
    for (const QString &line : lines) {
        const int equals = line.indexOf('=');
        if (equals > 0)
            values.insert(line.left(equals), line.mid(equals + 1));
    }
    return values;
}

void EngineGlobalsTest::staticInitialisation_data()
{
    QTest::addColumn<bool>("overridden");
    QTest::newRow("defaults") << false;
    QTest::newRow("environment") << true;
}

void EngineGlobalsTest::staticInitialisation()
{
    QFETCH(bool, overridden);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The folder is never created, only named. The space in its name means every expected path
    // below must carry that space through unchanged.
    const QString dataHome = dir.filePath(QStringLiteral("data home"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    // The four variables are removed first, so the "defaults" row cannot pick up values from the
    // environment that runs the tests; the "environment" row then sets all four.
    for (const char *name : {"PARVOX_BACKUP_URL", "PARVOX_BACKUP_SITE_HOST",
                             "PARVOX_BACKUP_DOMAIN_SUFFIX", "PARVOX_SCRAMBLE_KEY"})
        environment.remove(QString::fromLatin1(name));
    if (overridden) {
        environment.insert(QStringLiteral("PARVOX_BACKUP_URL"),
                           QStringLiteral("http://127.0.0.1:8123/"));
        environment.insert(QStringLiteral("PARVOX_BACKUP_SITE_HOST"), QStringLiteral("site.test"));
        environment.insert(QStringLiteral("PARVOX_BACKUP_DOMAIN_SUFFIX"),
                           QStringLiteral("backup.test"));
        // The key is given as hexadecimal text. The check below expects the probe to report it in
        // decimal, QString::number(0x15), which is "21".
        environment.insert(QStringLiteral("PARVOX_SCRAMBLE_KEY"), QStringLiteral("0x15"));
    }

    const QMap<QString, QString> values = runProbe(environment);
    QVERIFY(!values.isEmpty());

    // The configuration exists with its defaults at main()'s first line.
    QCOMPARE(values.value("config"), QStringLiteral("set"));
    QCOMPARE(values.value("protocol"), QStringLiteral("sftp"));
    QCOMPARE(values.value("port"), QStringLiteral("22"));
    QCOMPARE(values.value("reconnectnum"), QStringLiteral("5"));
    QCOMPARE(values.value("reconnectsecs"), QStringLiteral("30"));
    QCOMPARE(values.value("proxy"), QStringLiteral("0"));
    QCOMPARE(values.value("debug"), QStringLiteral("0"));
    QCOMPARE(values.value("tasks"), QStringLiteral("0"));
    // In the defaults row the expected key comes from ConfigXML::DEFAULT_SCRAMBLE_KEY, so this
    // check follows that constant rather than a fixed number.
    QCOMPARE(values.value("scrambleKey"),
             QString::number(overridden ? 0x15 : ConfigXML::DEFAULT_SCRAMBLE_KEY));

    // The data folder is taken before any application name exists.
    QCOMPARE(values.value("DATA_DIR"), dataHome + QStringLiteral("/VuzezEzud"));
    QCOMPARE(values.value("DATA_PATH"), values.value("DATA_DIR"));
    QCOMPARE(values.value("CONFIG_PATH"), dataHome + QStringLiteral("/VuzezEzud/korbu.cfg"));

    const QString origin = overridden ? QStringLiteral("http://127.0.0.1:8123")
                                      : QStringLiteral("https://backup.korbu.example");
    QCOMPARE(values.value("API_BASE_URL"), origin);
    QCOMPARE(values.value("ALT_BASE_URL"), origin);
    QCOMPARE(values.value("RELAY_BASE_URL"), origin);
    QCOMPARE(values.value("URL_CHECK_SERVER"), origin + QStringLiteral("/api_check_server.php"));
    QCOMPARE(values.value("URL_SMTP_RELAY"), origin + QStringLiteral("/api_smtp_relay_v6.php"));
    const QString host
        = overridden ? QStringLiteral("site.test") : QStringLiteral("www.korbu.example");
    QCOMPARE(values.value("SITE_HOST"), host);
    QCOMPARE(values.value("SITE_URL_HTTPS"), QStringLiteral("https://") + host);
    // The suffix set as "backup.test" is expected back as ".backup.test", with a dot added in
    // front; the default already starts with a dot.
    QCOMPARE(values.value("SERVER_DOMAIN_SUFFIX"),
             overridden ? QStringLiteral(".backup.test") : QStringLiteral(".korbu.example"));

    // Globals of the program itself, built from the engine constants during
    // its own static initialisation.
    QCOMPARE(values.value("PROBE_RECYCLE"), QStringLiteral("/votrecompte/_delete\\??\\"));
    // These values show the probe's globals saw the engine constants already built: the recycle
    // path followed by the raw device prefix, not empty strings, and lengths matching the
    // constants test.
    QCOMPARE(values.value("PROBE_LENGTHS"), QStringLiteral("3,19,20,4"));
    QCOMPARE(values.value("PROBE_SQL"), QStringLiteral("CREATE INDEX ind1 ON actif (module);"));
    QCOMPARE(values.value("PROBE_JOINED"), QStringLiteral("votrecompte/_delete/dir.case"));
    // The language leaves the order of static initialisation across translation units open. So a
    // probe whose globals were built after the engine's only draws a warning, and the checks above
    // must pass in either order.
    if (values.value("PROBE_BEFORE_GLOBALS") != QLatin1String("1"))
        qWarning("the probe's globals were built after the engine's on this toolchain");
}

void EngineGlobalsTest::originsFromEnvironment_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("expectedUrl");
    QTest::addColumn<QString>("expectedSuffix");

    // A null QString leaves the variable unset, unlike the "blank" row, where the URL is only
    // spaces and the suffix is empty; both fall back to the default origin and suffix.
    QTest::newRow("unset") << QString() << QString() << "https://backup.korbu.example"
                           << ".korbu.example";
    QTest::newRow("blank") << "  "
                           << ""
                           << "https://backup.korbu.example"
                           << ".korbu.example";
    QTest::newRow("loopback") << "http://127.0.0.1:8080"
                              << ".local.test"
                              << "http://127.0.0.1:8080"
                              << ".local.test";
    // Both trailing slashes of "//" are removed, and a suffix without a leading dot gains one, so
    // "local.test" becomes ".local.test".
    QTest::newRow("trailing slashes, bare suffix") << "http://127.0.0.1:8080//"
                                                   << "local.test"
                                                   << "http://127.0.0.1:8080"
                                                   << ".local.test";
}

void EngineGlobalsTest::originsFromEnvironment()
{
    QFETCH(QString, url);
    QFETCH(QString, suffix);
    QFETCH(QString, expectedUrl);
    QFETCH(QString, expectedSuffix);

    // A default-built QProcessEnvironment is empty, so only the variables this row sets are seen,
    // unlike the probe test, which starts from the system environment.
    QProcessEnvironment environment;
    if (!url.isNull())
        environment.insert(QStringLiteral("PARVOX_BACKUP_URL"), url);
    if (!suffix.isNull())
        environment.insert(QStringLiteral("PARVOX_BACKUP_DOMAIN_SUFFIX"), suffix);
    const BackupOrigins origins = BackupOrigins::fromEnvironment(environment);
    QCOMPARE(origins.serviceUrl, expectedUrl);
    QCOMPARE(origins.domainSuffix, expectedSuffix);
    // No row sets the site host variable, so siteHost keeps its default in every row.
    QCOMPARE(origins.siteHost, QStringLiteral("www.korbu.example"));
}

void EngineGlobalsTest::endpointPaths_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");

    // Each address is compared with its base plus a path; only the SMTP relay is built on
    // RELAY_BASE_URL, and all the others on API_BASE_URL.
    QTest::newRow("check server") << URL_CHECK_SERVER << API_BASE_URL + "/api_check_server.php";
    QTest::newRow("check version")
        << URL_CHECK_VERSION << API_BASE_URL + "/api_check_version_new.php";
    QTest::newRow("index") << URL_INDEX << API_BASE_URL + "/index.php";
    QTest::newRow("log") << URL_LOG << API_BASE_URL + "/log.php";
    QTest::newRow("smtp relay") << URL_SMTP_RELAY << RELAY_BASE_URL + "/api_smtp_relay_v6.php";
    QTest::newRow("copy files") << URL_COPY_FILES << API_BASE_URL + "/api_copy_files_v6.php";
    QTest::newRow("deleted files")
        << URL_DELETED_FILES << API_BASE_URL + "/api_deleted_files_v6.php";
    QTest::newRow("check quota") << URL_CHECK_QUOTA << API_BASE_URL + "/api_check_quota.php";
    QTest::newRow("extern connexion") << URL_EXTERN_CONNEXION << API_BASE_URL + "/externConnexion";
    QTest::newRow("code pin") << URL_CODE_PIN << API_BASE_URL + "/codePin";
}

void EngineGlobalsTest::endpointPaths()
{
    QFETCH(QString, address);
    QFETCH(QString, expected);
    QCOMPARE(address, expected);
    // The base must not end in '/', or every concatenation above would hold a double slash; the
    // alternative and relay bases must equal the main one.
    QVERIFY(!API_BASE_URL.endsWith('/'));
    QCOMPARE(ALT_BASE_URL, API_BASE_URL);
    QCOMPARE(RELAY_BASE_URL, API_BASE_URL);
}

void EngineGlobalsTest::dataFolderNames()
{
    QVERIFY(DATA_DIR.endsWith(QStringLiteral("/VuzezEzud")));
    // The location is DATA_DIR with the data folder's name chopped off. So TEMP_DIR and
    // UNIX_HOME_DIR are siblings of the data folder, while SIGN_DIR and the database files lie
    // inside it.
    const QString location = DATA_DIR.chopped(QStringLiteral("/VuzezEzud").size());
    QCOMPARE(TEMP_DIR, location + "/KorbuTemp");
    QCOMPARE(UNIX_HOME_DIR, location + "/.vuzezezud");
    QCOMPARE(SIGN_DIR, DATA_DIR + "/sign");
    QCOMPARE(DATA_PATH, DATA_DIR);
    QCOMPARE(TEMP_PATH, TEMP_DIR);
    QCOMPARE(CONFIG_PATH, DATA_DIR + "/korbu.cfg");
    QCOMPARE(LOG_DB_PATH, DATA_DIR + "/log.dat");
    QCOMPARE(INDEX_DB_PATH, DATA_DIR + "/index.dat");
    QCOMPARE(MAIL_DB_PATH, DATA_DIR + "/mail.dat");
    QCOMPARE(SOFT_DB_PATH, DATA_DIR + "/soft.dat");
}

void EngineGlobalsTest::remoteNames()
{
    // The log folder lies under the account root, and the config, index archive, id, secure and
    // soft database files lie in it; none of these starts with a slash.
    QCOMPARE(REMOTE_LOG_DIR, QStringLiteral("votrecompte/_log"));
    QCOMPARE(REMOTE_CONFIG_FILE, QStringLiteral("votrecompte/_log/korbu.cfg"));
    QCOMPARE(REMOTE_INDEX_ZIP, QStringLiteral("votrecompte/_log/index.dat.zip"));
    QCOMPARE(REMOTE_CPU_ID_FILE, QStringLiteral("votrecompte/_log/id_cpu.txt"));
    QCOMPARE(REMOTE_SECURE_FILE, QStringLiteral("votrecompte/_log/secure.txt"));
    QCOMPARE(REMOTE_SOFT_DB, QStringLiteral("votrecompte/_log/soft.dat"));
    // The summary lies directly under the account root, not in "_log".
    QCOMPARE(REMOTE_LASTLOG_FILE, QStringLiteral("votrecompte/lastlog.xml"));
    QCOMPARE(SLASH_ACCOUNT_ROOT, QStringLiteral("/votrecompte"));
    QCOMPARE(REMOTE_DATE_FILE, QStringLiteral("date.txt"));
    QCOMPARE(REMOTE_QUOTA_FILE, QStringLiteral("quota.xml"));
    QCOMPARE(REMOTE_SPACE_MASK_FILE, QStringLiteral("verif_masque_espace.txt"));
}

void EngineGlobalsTest::namesAndFlags()
{
    QCOMPARE(APP_PROGRAM_NAME, QStringLiteral("korbu"));
    QCOMPARE(APP_BASE_NAME, QStringLiteral("korbu"));
    QCOMPARE(APP_EXE, QStringLiteral("korbu.exe"));
    QCOMPARE(SERVICE_NAME, QStringLiteral("zoridozo"));
    QCOMPARE(SERVICE_EXE, QStringLiteral("zoridozo.exe"));
    QCOMPARE(SESSION_SERVER_NAME, QStringLiteral("zoridozo_session"));
    QCOMPARE(MAC_DAEMON_PLIST, QStringLiteral("/Library/LaunchDaemons/com.korbu.zoridozo.plist"));
    QCOMPARE(MAC_AGENT_PLIST, QStringLiteral("/Library/LaunchAgents/com.korbu.backup.plist"));
    QCOMPARE(PRODUCT_FULL_NAME, QStringLiteral("Korbu Backup"));
    QCOMPARE(PRODUCT_TITLE, PRODUCT_FULL_NAME);
    QCOMPARE(PRODUCT_VERSION, QStringLiteral("2.12"));
    QCOMPARE(SITE_URL_HTTP, "http://" + SITE_HOST);
    QCOMPARE(SHUTDOWN_TASK_NAME, QStringLiteral("[Shutdown/Reboot]"));
    QCOMPARE(LOG_DB_NAME, QStringLiteral("log.dat"));
    // This is the same folder that WithLibraryPath puts into LD_LIBRARY_PATH in
    // libraryPathAndSwitches.
    QCOMPARE(QT_LIB_DIR, QStringLiteral("/usr/local/lib/Qt5.6.2"));
    // The rest is start-up state: no zip passwords, a default proxy with no host, a start time no
    // later than now, a version reply that counts as OK with empty texts, and no database
    // connection names.
    QVERIFY(ZIP_PASSWORDS.isEmpty());
    QCOMPARE(COLOR_ACCENT, QColor(242, 128, 91, 255));
    QCOMPARE(COLOR_ACCENT_2, QColor(242, 128, 90, 255));
    QCOMPARE(COLOR_DARK, QColor(61, 74, 83, 255));
    QCOMPARE(NETWORK_PROXY.type(), QNetworkProxy().type());
    QVERIFY(NETWORK_PROXY.hostName().isEmpty());
    QVERIFY(ENGINE_START_TIME.isValid() && ENGINE_START_TIME <= QDateTime::currentDateTime());
    QVERIFY(VERSION_REPLY_OK);
    QVERIFY(VERSION_REPLY_TEXT.isEmpty() && VERSION_REPLY_URL.isEmpty()
            && VERSION_REPLY_MESSAGE.isEmpty());
    QVERIFY(DB_CONNECTION_NAMES.isEmpty());
}

void EngineGlobalsTest::emptyUntilEngineStartUp()
{
    // The configuration pointer is already set, with the default protocol, before any engine
    // start-up. The trace, log and index tools, the timer and the status table stay null, and the
    // enabling flags stay false.
    QVERIFY(GetConfig() == CONFIG_INSTANCE);
    QVERIFY(CONFIG_INSTANCE);
    QCOMPARE(CONFIG_INSTANCE->protocol, QStringLiteral("sftp"));
    QVERIFY(!TRACE_STREAM && !TRACE_FILE);
    QVERIFY(!SOFT_LOG_TOOL && !WEEK_LOG_TOOL && !MAIL_LOG_TOOL && !INDEX_TOOL);
    QVERIFY(!SERVER_CHECK_TIMER && !STATUS_TABLE);
    QVERIFY(!LOGGING_ENABLED && !INDEX_ENABLED && !OEM_FLAG);
}

void EngineGlobalsTest::statusCells_data()
{
    QTest::addColumn<bool>("withTable");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("cells");
    // The cells column is each table row joined with '|' after the call. Only the "written" row
    // changes a cell, row 1 column 2 from "e" to "x"; every other row expects the table unchanged.
    QTest::newRow("written") << true << 1 << 2 << QStringList{"a|b", "c|d|x"};
    QTest::newRow("no table") << false << 0 << 0 << QStringList{"a|b", "c|d|e"};
    QTest::newRow("row below") << true << -1 << 0 << QStringList{"a|b", "c|d|e"};
    QTest::newRow("row beyond") << true << 2 << 0 << QStringList{"a|b", "c|d|e"};
    // Row 0 has two cells, so column 2 is out of range for it even though row 1 has a third cell;
    // the column is checked against the chosen row's own length.
    QTest::newRow("column beyond that row") << true << 0 << 2 << QStringList{"a|b", "c|d|e"};
    QTest::newRow("column below") << true << 1 << -1 << QStringList{"a|b", "c|d|e"};
}

void EngineGlobalsTest::statusCells()
{
    QFETCH(bool, withTable);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QStringList, cells);
    QList<QStringList> table{{"a", "b"}, {"c", "d", "e"}};
    // SetStatusCell reaches the table only through the global pointer. It is pointed at the local
    // table for the call and reset right after, before any check can fail and leave it pointing at
    // a table about to go out of scope.
    STATUS_TABLE = withTable ? &table : nullptr;
    SetStatusCell(row, column, QStringLiteral("x"));
    STATUS_TABLE = nullptr;
    QStringList written;
    for (const QStringList &cellRow : qAsConst(table))
        written << cellRow.join('|');
    QCOMPARE(written, cells);
}

void EngineGlobalsTest::statusCellLeavesEarlierCopy()
{
    QList<QStringList> table;
    // Three rows of 14 "old" cells each, so row 2 column 13 is the last cell of the last row.
    for (int row = 0; row < 3; ++row)
        table << QVector<QString>(14, QStringLiteral("old")).toList();
    // The copy is taken by value before the write. QList shares data implicitly, so the write
    // through STATUS_TABLE must detach the table and leave this copy holding "old".
    const QList<QStringList> earlier = table;
    STATUS_TABLE = &table;
    SetStatusCell(2, 13, QStringLiteral("new"));
    STATUS_TABLE = nullptr;
    QCOMPARE(table.at(2).at(13), QStringLiteral("new"));
    // Only one cell changes: 13 of row 2's 14 cells stay "old", and row 1 still equals the earlier
    // copy.
    QCOMPARE(table.at(2).count(QStringLiteral("old")), 13);
    QCOMPARE(table.at(1), earlier.at(1));
    QCOMPARE(earlier.at(2).at(13), QStringLiteral("old"));
}

void EngineGlobalsTest::libraryPathAndSwitches()
{
    // The expected assignment names the same folder as QT_LIB_DIR; ShutdownRequested is read with
    // load() and starts false.
    QCOMPARE(WithLibraryPath(), QStringLiteral("LD_LIBRARY_PATH=/usr/local/lib/Qt5.6.2"));
    QCOMPARE(ShutdownRequested.load(), false);
}

PARVOX_TEST_CLASS(EngineGlobalsTest)
#include "tst_engineglobals.moc"
