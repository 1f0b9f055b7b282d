#pragma once

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QNetworkProxy>
#include <QReadWriteLock>
#include <QString>
#include <QStringList>

#include <atomic>

class ConfigXML;
class IndexTool;
class LogWriter;
class QFile;
class QTextStream;
class QTimer;

// The engine's process-wide objects, all built by static initialisation
// before main() runs, in the order of systemglobal.cpp. Values never change
// after that unless their comment says who changes them.

/** The one configuration object, with its defaults; no file is read. */
extern ConfigXML *CONFIG_INSTANCE;

/** CONFIG_INSTANCE: the way every engine part reaches the configuration. */
ConfigXML *GetConfig();

extern const QString DATE_2018;
extern const QString APP_WORD;
extern const QString PRODUCT_NAME;
extern const QString PRODUCT_SHORT_NAME;
extern const QString PRODUCT_FULL_NAME;
extern const QString PRODUCT_VERSION;
/** Host of the public site (setting PARVOX_BACKUP_SITE_HOST). */
extern const QString SITE_HOST;
extern const QString SITE_URL_HTTP;
extern const QString SITE_URL_HTTPS;
/** Origin of the backup service (setting PARVOX_BACKUP_URL); base of the endpoints. */
extern const QString API_BASE_URL;
extern const QString ALT_BASE_URL;
extern const QString BUNDLE_ID_PREFIX;
extern const QString RELAY_BASE_URL;
/** "." + the backup service's domain (setting PARVOX_BACKUP_DOMAIN_SUFFIX): completes a
 *  server name that holds no ".". */
extern const QString SERVER_DOMAIN_SUFFIX;
extern const QString DATA_DIR_NAME;
extern const QString TEMP_DIR_NAME;
/** Base of the engine's file names ("korbu"). */
extern const QString APP_BASE_NAME;
extern const QString UNIX_HOME_DIR;
/** Single-instance key and local server name of the program ("korbu"). */
extern const QString APP_PROGRAM_NAME;
extern const QString SERVICE_NAME;
extern const QString STARTUP_SCRIPT;
extern const QString DELETE_SCRIPT;
extern const QColor COLOR_ACCENT;
extern const QString APP_EXE;
extern const QString SERVICE_EXE;
extern const QString SESSION_SERVER_NAME;
extern const QString MAC_DAEMON_ID;
extern const QString MAC_DAEMON_PLIST_NAME;
extern const QString MAC_DAEMON_PLIST;
extern const QString MAC_AGENT_PLIST_NAME;
extern const QString MAC_AGENT_PLIST;
extern const QString CONFIG_FILE_NAME;
/** Application-data location taken before any application name exists + "/VuzezEzud". */
extern const QString DATA_DIR;
extern const QString TEMP_DIR;
extern const QString SERVICE_CTL;
extern const QString SIGN_DIR;
/** The data folder as the path helpers see it. */
extern const QString DATA_PATH;
extern const QString TEMP_PATH;
extern const QString URL_CHECK_SERVER;
extern const QString URL_CHECK_VERSION;
extern const QString URL_INDEX;
extern const QString URL_LOG;
extern const QString URL_SMTP_RELAY;
extern const QString URL_COPY_FILES;
extern const QString URL_DELETED_FILES;
extern const QString URL_CHECK_QUOTA;
extern const QString URL_EXTERN_CONNEXION;
extern const QString URL_CODE_PIN;
/** Filled from the configuration's proxy settings by the engine start-up. */
extern QNetworkProxy NETWORK_PROXY;
extern const QString LASTLOG_FILE;
extern const QString SOFT_DB_FILE;
/** "log.dat"; the engine start-up and the weekly switch replace it (under LOG_DB_LOCK). */
extern QString LOG_DB_NAME;
extern const QString QUOTA_FILE;
extern const QString SPACE_MASK_FILE;
extern const QString DATE_FILE;
extern const QString MAIL_DB_FILE;
extern const QString INDEX_DB_NAME;
extern const QString CPU_ID_FILE;
extern const QString SECURE_FILE;
/** Known archive passwords handed to each back-end; always empty. */
extern const QStringList ZIP_PASSWORDS;
extern const QString SHUTDOWN_TASK_NAME;
extern const QString CONFIG_PATH;
extern const QString INDEX_DB_PATH;
extern const QString MAIL_DB_PATH;
/** DATA_DIR + "/" + LOG_DB_NAME; replaced with it. */
extern QString LOG_DB_PATH;
extern const QString SOFT_DB_PATH;
extern const QColor COLOR_ACCENT_2;
extern const QColor COLOR_LIGHT;
extern const QColor COLOR_BLACK;
extern const QColor COLOR_DARK;
extern const QColor COLOR_WHITE;
extern const QString PRODUCT_TITLE;
extern const QString LOG_DIR_NAME;
extern const QString ACCOUNT_ROOT;
extern const QString SLASH_ACCOUNT_ROOT;
extern const QString REMOTE_LOG_DIR;
extern const QString REMOTE_CONFIG_FILE;
extern const QString REMOTE_INDEX_ZIP;
extern const QString REMOTE_CPU_ID_FILE;
extern const QString REMOTE_SECURE_FILE;
extern const QString REMOTE_SOFT_DB;
extern const QString REMOTE_DATE_FILE;
extern const QString REMOTE_QUOTA_FILE;
extern const QString REMOTE_SPACE_MASK_FILE;
extern const QString REMOTE_LASTLOG_FILE;
extern const QString LANG_FR_RESOURCE;
extern const QString OS_WINDOWS;
// Results of the last version check (written by its reply handler).
extern bool VERSION_REPLY_OK;
extern QString VERSION_REPLY_TEXT;
extern QString VERSION_REPLY_URL;
extern QString VERSION_REPLY_MESSAGE;
/** Empty; nothing sets it. */
extern const QString CURRENT_STATE;
extern const QDateTime ENGINE_START_TIME;

// Set only by the engine's own start-up and services; null (false) until then.
extern QTextStream *TRACE_STREAM;
extern QFile *TRACE_FILE;
extern IndexTool *INDEX_TOOL;
extern LogWriter *MAIL_LOG_TOOL;
/** The program's log: ConfigXML::LogAppEvent and LogDevEvent write a row only while set. */
extern LogWriter *SOFT_LOG_TOOL;
extern LogWriter *WEEK_LOG_TOOL;
extern QTimer *SERVER_CHECK_TIMER;
/** Rows of text cells, one per task; nothing in this program creates it. */
extern QList<QStringList> *STATUS_TABLE;
/**
 * Guards the cells of STATUS_TABLE. Non-recursive: whoever holds it emits
 * nothing and calls nothing that could write a cell.
 */
extern QMutex STATUS_TABLE_MUTEX;
/**
 * Writes one cell of STATUS_TABLE (column 13 the current item, 11 a
 * percentage, for the walks) under STATUS_TABLE_MUTEX. Nothing happens
 * without a table, or for a row or column it does not hold.
 */
void SetStatusCell(int row, int column, const QString &text);
/** SetStatusCell for a caller that already holds STATUS_TABLE_MUTEX. */
void SetStatusCellLocked(int row, int column, const QString &text);
/** Raised when a finished task asks for the machine to shut down; false at start. */
extern std::atomic<bool> ShutdownRequested;
extern bool LOGGING_ENABLED;
extern bool INDEX_ENABLED;
extern bool OEM_FLAG;
/** While set, ConfigXML::SaveConfig writes nothing and reports success. Nothing sets it. */
extern bool CONFIG_SAVE_BLOCKED;
/** While set, ConfigXML::SaveConfig first sets basever to PRODUCT_VERSION. Nothing sets it. */
extern bool BASEVER_FROM_PRODUCT;

/** Reserved; nothing takes it. Non-recursive. */
extern QReadWriteLock GLOBAL_LOCK;
extern const QString QT_LIB_DIR;

/** "LD_LIBRARY_PATH=" + QT_LIB_DIR, no trailing blank: the environment prefix of
 *  the desktop entries and the init script. */
QString WithLibraryPath();
