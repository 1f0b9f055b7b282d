#pragma once

#include <QString>

// Protocol words, file and folder names, markers and line ends shared by the
// whole engine.
//
// Every source file that includes this header builds its own copy of these
// constants (a const object at namespace scope is private to its file), ahead
// of the file's own globals. A file's globals can therefore be built from them
// during static initialisation, whatever order the files are initialised in.
// Order matters below: a composed constant always follows its parts.

const QString PROTOCOL_SFTP = QStringLiteral("sftp");
const QString PROTOCOL_FTP = QStringLiteral("ftp");
const QString PROTOCOL_HTTP = QStringLiteral("http");
const QString PROTOCOL_TCP = QStringLiteral("tcp");
const QString PROTOCOL_UDP = QStringLiteral("udp");
const QString PROTOCOL_WEBSOCKET = QStringLiteral("websocket");
const QString PROTOCOL_COOL = QStringLiteral("cool");
const QString PROTOCOL_LOCAL = QStringLiteral("local");
const QString DIRECTION_UPLOAD = QStringLiteral("upload");
const QString DIRECTION_DOWNLOAD = QStringLiteral("download");
const QString PORT_FTP = QStringLiteral("21");
const QString PORT_SSH = QStringLiteral("22");
const QString PORT_HTTP = QStringLiteral("80");
const QString PORT_HTTPS = QStringLiteral("443");
const QString CASE_PROBE_FILE = QStringLiteral("dir.case");
const QString TMP_FILE = QStringLiteral("tmp.tmp");
/** What ends the temporary name of every transfer into the store. */
const QString TMP_SUFFIX = QStringLiteral(".tmp");
const QString UPLOAD_TMP_FILE = QStringLiteral("upload.tmp");
const QString INDEX_TMP_FILE = QStringLiteral("index.tmp");
const QString LOG_TMP_FILE = QStringLiteral("log.tmp");
const QString LASTLOG_TMP_FILE = QStringLiteral("lastlog.tmp");
const QString SOFT_TMP_FILE = QStringLiteral("soft.tmp");
const QString RECYCLE_DIR = QStringLiteral("_delete");
const QString ACCOUNT_DIR = QStringLiteral("votrecompte");
const QString ACCOUNT_DIR_SLASH = ACCOUNT_DIR + QStringLiteral("/");
const QString SLASH_ACCOUNT_DIR = QStringLiteral("/") + ACCOUNT_DIR;
const QString SLASH_ACCOUNT_DIR_SLASH = QStringLiteral("/") + ACCOUNT_DIR + QStringLiteral("/");
const QString ACCOUNT_RECYCLE_DIR = ACCOUNT_DIR + QStringLiteral("/") + RECYCLE_DIR;
const QString SLASH_ACCOUNT_RECYCLE_DIR
    = QStringLiteral("/") + ACCOUNT_DIR + QStringLiteral("/") + RECYCLE_DIR;
const QString SEP_SLASH = QStringLiteral("/");
const QString SEP_BACKSLASH = QStringLiteral("\\");
const QString SEP_DOUBLE_BACKSLASH = QStringLiteral("\\\\");
const QString EXECMODE_NORMAL = QStringLiteral("normal");
const QString EXECMODE_INTEL = QStringLiteral("intel");
const QString SAVETYPE_REMOTE = QStringLiteral("telesave");
const QString SAVETYPE_LOCAL = QStringLiteral("localsave");
const QString SAVECONTENT_FILE = QStringLiteral("filesavetype");
const QString SAVECONTENT_DB = QStringLiteral("dbsavetype");
const QString LOCAL_TASK_MARK = QStringLiteral("[L]");
const QString LOCAL_TASK_MARK_LOWER = LOCAL_TASK_MARK.toLower();
const int LOCAL_TASK_MARK_LEN = LOCAL_TASK_MARK.length();
const QString MODE_BLOC = QStringLiteral("modebloc");
const QString VERSION_PREFIX = QStringLiteral("DATET");
const QString VERSION_SEP = QStringLiteral("-");
const QString ZIP_WORD = QStringLiteral("zip");
const QString ZIP_EXT = QStringLiteral(".") + ZIP_WORD;
const QString DELTA_EXT = QStringLiteral(".delta");
const QString SIGN_EXT = QStringLiteral(".sign");
const QString DAT_EXT = QStringLiteral(".dat");
// Lengths of the stored-name parts; 14 is the length of a "yyyyMMddhhmmss" stamp.
const int VERSION_PREFIX_LEN = VERSION_PREFIX.length();
const int VERSION_STAMP_LEN = VERSION_PREFIX_LEN + 14;
const int SIGN_EXT_LEN = SIGN_EXT.length();
const int SIGN_STAMP_LEN = SIGN_EXT_LEN + 14;
const int ZIP_EXT_LEN = ZIP_EXT.length();
const int DELTA_EXT_LEN = DELTA_EXT.length();
const int DELTA_STAMP_LEN = DELTA_EXT_LEN + 14;
/** From this size on, a file of a task in block mode travels as signature and delta. */
const qint64 BIG_FILE_THRESHOLD = qint64(100) * 1024 * 1024;
const QString UI_UPLOADING = QStringLiteral("Uploading");
const QString UI_DOWNLOADING = QStringLiteral("Downloading");
const QString UI_DELETING = QStringLiteral("Deleting");
const QString TEXT_LF = QStringLiteral("\n");
const QString TEXT_CRLF = QStringLiteral("\r\n");
