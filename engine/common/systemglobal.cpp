/*
 * Defines the process-wide names, paths, service addresses and shared state declared in
 * systemglobal.h. All of them are built by static initialisation in the order written, so a
 * definition may use only those above it or this file's constant headers. Most values are joined
 * from a few roots: API_BASE_URL for the endpoints, DATA_DIR for local files, and ACCOUNT_ROOT and
 * REMOTE_LOG_DIR for remote ones. The only shared state with a lock is the status table, which
 * SetStatusCell and SetStatusCellLocked write.
 */
#include "systemglobal.h"

// This file's own copies of the constant headers come first: the globals
// below are built from them during static initialisation.
#include "databaseconstants.h"
#include "engineconstants.h"

#include "backuporigins.h"
#include "configxml.h"
#include "util.h"

// Built in this order, before main(). No initialiser here reads a global of
// another source file: the constants are this file's copies, and Util's path
// functions used below read nothing but their arguments and the platform.

ConfigXML *CONFIG_INSTANCE = new ConfigXML();

// Returns the object built above; nothing in this file replaces or deletes it.
ConfigXML *GetConfig()
{
    return CONFIG_INSTANCE;
}

const QString DATE_2018 = QStringLiteral("2018-01-01");
const QString APP_WORD = QStringLiteral("Application");
const QString PRODUCT_NAME = QStringLiteral("VuzezEzud");
const QString PRODUCT_SHORT_NAME = QStringLiteral("KorBu");
const QString PRODUCT_FULL_NAME = QStringLiteral("Korbu Backup");
const QString PRODUCT_VERSION = QStringLiteral("2.12");
// Each origin value calls BackupOrigins::current() on its own, during static initialisation.
const QString SITE_HOST = BackupOrigins::current().siteHost;
const QString SITE_URL_HTTP = QStringLiteral("http://") + SITE_HOST;
const QString SITE_URL_HTTPS = QStringLiteral("https://") + SITE_HOST;
// ALT_BASE_URL, RELAY_BASE_URL and every URL_* endpoint below start with this value;
// PostServiceForm strips exactly this prefix before putting the configured URL in its place.
const QString API_BASE_URL = BackupOrigins::current().serviceUrl;
const QString ALT_BASE_URL = API_BASE_URL;
const QString BUNDLE_ID_PREFIX = QStringLiteral("com.korbu.");
const QString RELAY_BASE_URL = API_BASE_URL;
const QString SERVER_DOMAIN_SUFFIX = BackupOrigins::current().domainSuffix;
const QString DATA_DIR_NAME = QStringLiteral("VuzezEzud");
const QString TEMP_DIR_NAME = QStringLiteral("KorbuTemp");
const QString APP_BASE_NAME = QStringLiteral("korbu");
const QString UNIX_HOME_DIR = Util::AppDataDir() + QStringLiteral("/.vuzezezud");
const QString APP_PROGRAM_NAME = QStringLiteral("korbu");
const QString SERVICE_NAME = QStringLiteral("zoridozo");
const QString STARTUP_SCRIPT = QStringLiteral("korbuplusstartup.bat");
const QString DELETE_SCRIPT = QStringLiteral("korbuplusdelete.bat");
const QColor COLOR_ACCENT(242, 128, 91, 255);
// Must stay below APP_PROGRAM_NAME: definitions in one file are built in order, so an earlier one
// would read an object not yet built. The same holds for every derived name that follows.
const QString APP_EXE = APP_PROGRAM_NAME + QStringLiteral(".exe");
const QString SERVICE_EXE = SERVICE_NAME + QStringLiteral(".exe");
const QString SESSION_SERVER_NAME = SERVICE_NAME + QStringLiteral("_session");
const QString MAC_DAEMON_ID = BUNDLE_ID_PREFIX + SERVICE_NAME;
const QString MAC_DAEMON_PLIST_NAME = MAC_DAEMON_ID + QStringLiteral(".plist");
const QString MAC_DAEMON_PLIST = QStringLiteral("/Library/LaunchDaemons/") + MAC_DAEMON_PLIST_NAME;
const QString MAC_AGENT_PLIST_NAME = BUNDLE_ID_PREFIX + QStringLiteral("backup.plist");
const QString MAC_AGENT_PLIST = QStringLiteral("/Library/LaunchAgents/") + MAC_AGENT_PLIST_NAME;
const QString CONFIG_FILE_NAME = APP_BASE_NAME + QStringLiteral(".cfg");
// Local data folder: the platform application-data path, then "/" and DATA_DIR_NAME; SIGN_DIR,
// CONFIG_PATH and the database paths all hang under it.
const QString DATA_DIR = Util::AppDataDir() + QStringLiteral("/") + DATA_DIR_NAME;
const QString TEMP_DIR = Util::AppDataDir() + QStringLiteral("/") + TEMP_DIR_NAME;
const QString SERVICE_CTL = QStringLiteral("servicectl");
const QString SIGN_DIR = DATA_DIR + QStringLiteral("/sign");
// DATA_PATH and TEMP_PATH only repeat DATA_DIR and TEMP_DIR.
const QString DATA_PATH = DATA_DIR;
const QString TEMP_PATH = TEMP_DIR;
// Each endpoint is the origin plus a fixed script path; at send time the origin part is swapped
// for the configured serviceurl.
const QString URL_CHECK_SERVER = API_BASE_URL + QStringLiteral("/api_check_server.php");
const QString URL_CHECK_VERSION = API_BASE_URL + QStringLiteral("/api_check_version_new.php");
const QString URL_INDEX = API_BASE_URL + QStringLiteral("/index.php");
const QString URL_LOG = API_BASE_URL + QStringLiteral("/log.php");
const QString URL_SMTP_RELAY = RELAY_BASE_URL + QStringLiteral("/api_smtp_relay_v6.php");
const QString URL_COPY_FILES = API_BASE_URL + QStringLiteral("/api_copy_files_v6.php");
const QString URL_DELETED_FILES = API_BASE_URL + QStringLiteral("/api_deleted_files_v6.php");
const QString URL_CHECK_QUOTA = API_BASE_URL + QStringLiteral("/api_check_quota.php");
const QString URL_EXTERN_CONNEXION = API_BASE_URL + QStringLiteral("/externConnexion");
const QString URL_CODE_PIN = API_BASE_URL + QStringLiteral("/codePin");
// Default-constructed here; the proxy settings are applied later, outside static initialisation.
QNetworkProxy NETWORK_PROXY;
const QString LASTLOG_FILE = QStringLiteral("lastlog.xml");
const QString SOFT_DB_FILE = QStringLiteral("soft.dat");
// Not const, unlike the other file names, so the log database name can change at run time.
QString LOG_DB_NAME = QStringLiteral("log.dat");
const QString QUOTA_FILE = QStringLiteral("quota.xml");
const QString SPACE_MASK_FILE = QStringLiteral("verif_masque_espace.txt");
const QString DATE_FILE = QStringLiteral("date.txt");
const QString MAIL_DB_FILE = QStringLiteral("mail.dat");
const QString INDEX_DB_NAME = QStringLiteral("index.dat");
const QString CPU_ID_FILE = QStringLiteral("id_cpu.txt");
const QString SECURE_FILE = QStringLiteral("secure.txt");
const QStringList ZIP_PASSWORDS;
const QString SHUTDOWN_TASK_NAME = QStringLiteral("[Shutdown/Reboot]");
const QString CONFIG_PATH = Util::JoinPath(DATA_DIR, CONFIG_FILE_NAME);
const QString INDEX_DB_PATH = Util::JoinPath(DATA_DIR, INDEX_DB_NAME);
const QString MAIL_DB_PATH = Util::JoinPath(DATA_DIR, MAIL_DB_FILE);
// Built once from the initial LOG_DB_NAME; changing LOG_DB_NAME later does not update this path,
// so both must be set together.
QString LOG_DB_PATH = Util::JoinPath(DATA_DIR, LOG_DB_NAME);
const QString SOFT_DB_PATH = Util::JoinPath(DATA_DIR, SOFT_DB_FILE);
const QColor COLOR_ACCENT_2(242, 128, 90, 255);
const QColor COLOR_LIGHT(240, 240, 240, 255);
const QColor COLOR_BLACK(Qt::black);
const QColor COLOR_DARK(61, 74, 83, 255);
const QColor COLOR_WHITE(Qt::white);
const QString PRODUCT_TITLE = PRODUCT_FULL_NAME;
const QString LOG_DIR_NAME = QStringLiteral("_log");
const QString ACCOUNT_ROOT = QStringLiteral("votrecompte");
const QString SLASH_ACCOUNT_ROOT = QStringLiteral("/") + ACCOUNT_ROOT;
// REMOTE_LOG_DIR is "votrecompte/_log", and the remote configuration, index, identifier, secure
// and soft files sit in it.
const QString REMOTE_LOG_DIR = ACCOUNT_ROOT + QStringLiteral("/") + LOG_DIR_NAME;
const QString REMOTE_CONFIG_FILE = REMOTE_LOG_DIR + QStringLiteral("/") + CONFIG_FILE_NAME;
const QString REMOTE_INDEX_ZIP = REMOTE_LOG_DIR + QStringLiteral("/") + INDEX_DB_NAME + ZIP_EXT;
const QString REMOTE_CPU_ID_FILE = REMOTE_LOG_DIR + QStringLiteral("/") + CPU_ID_FILE;
const QString REMOTE_SECURE_FILE = REMOTE_LOG_DIR + QStringLiteral("/") + SECURE_FILE;
const QString REMOTE_SOFT_DB = REMOTE_LOG_DIR + QStringLiteral("/") + SOFT_DB_FILE;
// The date, quota and space-mask files are addressed by bare name, with no remote folder prefix.
const QString REMOTE_DATE_FILE = DATE_FILE;
const QString REMOTE_QUOTA_FILE = QUOTA_FILE;
const QString REMOTE_SPACE_MASK_FILE = SPACE_MASK_FILE;
const QString REMOTE_LASTLOG_FILE = ACCOUNT_ROOT + QStringLiteral("/") + LASTLOG_FILE;
const QString LANG_FR_RESOURCE = QStringLiteral(":/qm/lang_fr");
const QString OS_WINDOWS = QStringLiteral("Windows");
// Starts true, so before any version reply arrives the check counts as passed.
bool VERSION_REPLY_OK = true;
QString VERSION_REPLY_TEXT;
QString VERSION_REPLY_URL;
QString VERSION_REPLY_MESSAGE;
const QString CURRENT_STATE;
// Taken during static initialisation, so it is the time just before main() runs.
const QDateTime ENGINE_START_TIME = QDateTime::currentDateTime();

// Every pointer here starts null, and every flag starts false, until the engine's start-up sets
// them.
QTextStream *TRACE_STREAM = nullptr;
QFile *TRACE_FILE = nullptr;
IndexTool *INDEX_TOOL = nullptr;
LogWriter *MAIL_LOG_TOOL = nullptr;
LogWriter *SOFT_LOG_TOOL = nullptr;
LogWriter *WEEK_LOG_TOOL = nullptr;
QTimer *SERVER_CHECK_TIMER = nullptr;
QList<QStringList> *STATUS_TABLE = nullptr;
// Atomic, so any thread can raise or read it without taking a lock.
std::atomic<bool> ShutdownRequested{false};
bool LOGGING_ENABLED = false;
bool INDEX_ENABLED = false;
bool OEM_FLAG = false;
bool CONFIG_SAVE_BLOCKED = false;
bool BASEVER_FROM_PRODUCT = false;

QReadWriteLock GLOBAL_LOCK(QReadWriteLock::NonRecursive);
const QString QT_LIB_DIR = QStringLiteral("/usr/local/lib/Qt5.6.2");

// Returns "LD_LIBRARY_PATH=" followed by QT_LIB_DIR, with nothing between the two.
QString WithLibraryPath()
{
    return QStringLiteral("LD_LIBRARY_PATH=") + QT_LIB_DIR;
}

// A default QMutex, which is non-recursive: locking it again from the thread that already holds it
// deadlocks.
QMutex STATUS_TABLE_MUTEX;

// Takes the mutex, then writes through SetStatusCellLocked. A caller that already holds
// STATUS_TABLE_MUTEX must call the Locked form instead, or it will deadlock.
void SetStatusCell(int row, int column, const QString &text)
{
    QMutexLocker locker(&STATUS_TABLE_MUTEX);
    SetStatusCellLocked(row, column, text);
}

void SetStatusCellLocked(int row, int column, const QString &text)
{
    // Writing is a silent no-op when there is no table or the row is out of range; with two rows,
    // row 2 is ignored.
    if (!STATUS_TABLE || row < 0 || row >= STATUS_TABLE->size())
        return;
    // Writes through a reference into the table, so the new text lands in the shared table, not in
    // a copy.
    QStringList &cells = (*STATUS_TABLE)[row];
    if (column < 0 || column >= cells.size())
        return;
    cells[column] = text;
}
