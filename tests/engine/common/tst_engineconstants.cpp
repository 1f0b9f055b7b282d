/*
 * Pins the exact text of the engine's string constants, the values of its length constants and the
 * raw device path prefix, using Qt data-driven tests. Each *_data method builds a table with one
 * row per constant, named after it. The matching slot then fetches one row at a time and compares
 * its two columns, so a failure names the constant whose value changed.
 */
#include "engine/common/engineconstants.h"
#include "engine/common/ntpathprefix.h"

#include "testrunner.h"

#include <QTest>

class EngineConstantsTest : public QObject
{
    Q_OBJECT

private slots:
    void texts_data();
    void texts();
    void lengths_data();
    void lengths();
    void rawDevicePrefix();
};

void EngineConstantsTest::texts_data()
{
    QTest::addColumn<QString>("constant");
    QTest::addColumn<QString>("expected");

    // Each entry pairs the row name with the constant's runtime value and its expected text. Both
    // values sit in a QString pair, so every constant, ports included, must convert to QString:
    // PORT_SSH must read "22", not the number 22.
    const QList<QPair<const char *, QPair<QString, QString>>> rows = {
        {"PROTOCOL_SFTP", {PROTOCOL_SFTP, "sftp"}},
        {"PROTOCOL_FTP", {PROTOCOL_FTP, "ftp"}},
        {"PROTOCOL_HTTP", {PROTOCOL_HTTP, "http"}},
        {"PROTOCOL_TCP", {PROTOCOL_TCP, "tcp"}},
        {"PROTOCOL_UDP", {PROTOCOL_UDP, "udp"}},
        {"PROTOCOL_WEBSOCKET", {PROTOCOL_WEBSOCKET, "websocket"}},
        {"PROTOCOL_COOL", {PROTOCOL_COOL, "cool"}},
        {"PROTOCOL_LOCAL", {PROTOCOL_LOCAL, "local"}},
        {"DIRECTION_UPLOAD", {DIRECTION_UPLOAD, "upload"}},
        {"DIRECTION_DOWNLOAD", {DIRECTION_DOWNLOAD, "download"}},
        {"PORT_FTP", {PORT_FTP, "21"}},
        {"PORT_SSH", {PORT_SSH, "22"}},
        {"PORT_HTTP", {PORT_HTTP, "80"}},
        {"PORT_HTTPS", {PORT_HTTPS, "443"}},
        {"CASE_PROBE_FILE", {CASE_PROBE_FILE, "dir.case"}},
        {"TMP_FILE", {TMP_FILE, "tmp.tmp"}},
        {"UPLOAD_TMP_FILE", {UPLOAD_TMP_FILE, "upload.tmp"}},
        {"INDEX_TMP_FILE", {INDEX_TMP_FILE, "index.tmp"}},
        {"LOG_TMP_FILE", {LOG_TMP_FILE, "log.tmp"}},
        {"LASTLOG_TMP_FILE", {LASTLOG_TMP_FILE, "lastlog.tmp"}},
        {"SOFT_TMP_FILE", {SOFT_TMP_FILE, "soft.tmp"}},
        {"RECYCLE_DIR", {RECYCLE_DIR, "_delete"}},
        {"ACCOUNT_DIR", {ACCOUNT_DIR, "votrecompte"}},
        {"ACCOUNT_DIR_SLASH", {ACCOUNT_DIR_SLASH, "votrecompte/"}},
        {"SLASH_ACCOUNT_DIR", {SLASH_ACCOUNT_DIR, "/votrecompte"}},
        {"SLASH_ACCOUNT_DIR_SLASH", {SLASH_ACCOUNT_DIR_SLASH, "/votrecompte/"}},
        {"ACCOUNT_RECYCLE_DIR", {ACCOUNT_RECYCLE_DIR, "votrecompte/_delete"}},
        {"SLASH_ACCOUNT_RECYCLE_DIR", {SLASH_ACCOUNT_RECYCLE_DIR, "/votrecompte/_delete"}},
        {"SEP_SLASH", {SEP_SLASH, "/"}},
        {"SEP_BACKSLASH", {SEP_BACKSLASH, QString(QChar('\\'))}},
        {"SEP_DOUBLE_BACKSLASH", {SEP_DOUBLE_BACKSLASH, QString(2, QChar('\\'))}},
        {"EXECMODE_NORMAL", {EXECMODE_NORMAL, "normal"}},
        {"EXECMODE_INTEL", {EXECMODE_INTEL, "intel"}},
        {"SAVETYPE_REMOTE", {SAVETYPE_REMOTE, "telesave"}},
        {"SAVETYPE_LOCAL", {SAVETYPE_LOCAL, "localsave"}},
        {"SAVECONTENT_FILE", {SAVECONTENT_FILE, "filesavetype"}},
        {"SAVECONTENT_DB", {SAVECONTENT_DB, "dbsavetype"}},
        {"LOCAL_TASK_MARK", {LOCAL_TASK_MARK, "[L]"}},
        {"LOCAL_TASK_MARK_LOWER", {LOCAL_TASK_MARK_LOWER, "[l]"}},
        {"MODE_BLOC", {MODE_BLOC, "modebloc"}},
        {"VERSION_PREFIX", {VERSION_PREFIX, "DATET"}},
        {"VERSION_SEP", {VERSION_SEP, "-"}},
        {"ZIP_WORD", {ZIP_WORD, "zip"}},
        {"ZIP_EXT", {ZIP_EXT, ".zip"}},
        {"DELTA_EXT", {DELTA_EXT, ".delta"}},
        {"SIGN_EXT", {SIGN_EXT, ".sign"}},
        {"DAT_EXT", {DAT_EXT, ".dat"}},
        {"UI_UPLOADING", {UI_UPLOADING, "Uploading"}},
        {"UI_DOWNLOADING", {UI_DOWNLOADING, "Downloading"}},
        {"UI_DELETING", {UI_DELETING, "Deleting"}},
        {"TEXT_LF", {TEXT_LF, QString(QChar(10))}},
        {"TEXT_CRLF", {TEXT_CRLF, QString(QChar(13)) + QChar(10)}},
    };
    // Guards the table itself: adding or dropping a row without updating this count fails before
    // any row runs, so the count of 52 must follow the list.
    QCOMPARE(rows.size(), 52);
    for (const auto &row : rows)
        QTest::newRow(row.first) << row.second.first << row.second.second;
}

void EngineConstantsTest::texts()
{
    QFETCH(QString, constant);
    QFETCH(QString, expected);
    QCOMPARE(constant, expected);
}

void EngineConstantsTest::lengths_data()
{
    // Both columns are int, so each length constant must convert to int; several match the text
    // they measure, e.g. "[L]" has 3 characters and ".zip" has 4.
    QTest::addColumn<int>("constant");
    QTest::addColumn<int>("expected");

    QTest::newRow("LOCAL_TASK_MARK_LEN") << LOCAL_TASK_MARK_LEN << 3;
    QTest::newRow("VERSION_PREFIX_LEN") << VERSION_PREFIX_LEN << 5;
    QTest::newRow("VERSION_STAMP_LEN") << VERSION_STAMP_LEN << 19;
    // SIGN_EXT_LEN equals the 5 characters of ".sign", just as DELTA_EXT_LEN equals the 6 of
    // ".delta".
    QTest::newRow("SIGN_EXT_LEN") << SIGN_EXT_LEN << 5;
    QTest::newRow("SIGN_STAMP_LEN") << SIGN_STAMP_LEN << 19;
    QTest::newRow("ZIP_EXT_LEN") << ZIP_EXT_LEN << 4;
    QTest::newRow("DELTA_EXT_LEN") << DELTA_EXT_LEN << 6;
    // Six characters of ".delta" plus the stamp: 20, not 19.
    QTest::newRow("DELTA_STAMP_LEN") << DELTA_STAMP_LEN << 20;
}

void EngineConstantsTest::lengths()
{
    QFETCH(int, constant);
    QFETCH(int, expected);
    QCOMPARE(constant, expected);
}

void EngineConstantsTest::rawDevicePrefix()
{
    // The expected prefix is backslash, two question marks, backslash; the length check makes the
    // 4 characters explicit, so a doubled escape in the constant fails here too.
    QCOMPARE(NT_PATH_PREFIX, QStringLiteral("\\??\\"));
    QCOMPARE(NT_PATH_PREFIX.length(), 4);
}

// The moc include below is needed because the Q_OBJECT class is declared in this .cpp file rather
// than in a header.
PARVOX_TEST_CLASS(EngineConstantsTest)
#include "tst_engineconstants.moc"
