/*
 * Tests ConfigXML's saving and loading of the configuration file, using the settings and lists
 * from configfixture. Each test runs with a ConfigGuard over the global settings, a private
 * temporary folder and a fresh ConfigXML. init also removes the real configuration and backup
 * files in the data folder, so no test sees another's. Saves are checked as exact bytes against
 * data files, with xmllint, and by loading them into a fresh object after the guard restores the
 * globals; secrets are also looked for in the trace file. Loads go through loadBody, which wraps
 * the given elements in a config root and fixes today's date.
 */
#include "engine/common/configxml.h"
#include "engine/common/lastlogrecord.h"
#include "engine/common/siteinfo.h"
#include "engine/common/systemglobal.h"
#include "engine/common/taskbilan.h"
#include "engine/common/tracefile.h"
#include "engine/common/util.h"

#include "configfixture.h"
#include "configguard.h"
#include "fakelogwriter.h"
#include "testfiles.h"
#include "testrunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <csignal>

#include <sys/fsuid.h>
#include <sys/resource.h>
#include <unistd.h>

using testfiles::readFile;
using testfiles::writeFile;

/**
 * The engine's configuration file: the exact bytes written, what reads back,
 * secrets that must survive the scrambler, the atomic replacement with its
 * backup copy, and the reader's rules and fix-ups.
 */
class ConfigFileTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void writtenBytesAndRoundTrip_data();
    void writtenBytesAndRoundTrip();
    void secrets_data();
    void secrets();
    void refusedSaves_data();
    void refusedSaves();
    void backupCopy_data();
    void backupCopy();
    void privateModes();
    void readerRules_data();
    void readerRules();
    void damagedNumbers_data();
    void damagedNumbers();
    void badFilesChangeNothing_data();
    void badFilesChangeNothing();
    void fixups();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    /** Loads a file made of the global keys and tasks given into m_config. */
    bool loadBody(const QByteArray &body, const QDate &today = QDate(2026, 3, 14));

    std::unique_ptr<ConfigGuard> m_guard;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ConfigXML> m_config;
};

void ConfigFileTest::init()
{
    m_guard = std::make_unique<ConfigGuard>();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_config = std::make_unique<ConfigXML>();
    // Both the default configuration file and the backup copy sit in the shared data folder,
    // outside the temporary one, so they are cleared before each test.
    for (const QString &name : {Util::ConfigFilePath(), Util::DataDir() + "/korbu_old.cfg"})
        QFile::remove(name);
}

void ConfigFileTest::cleanup()
{
    // The trace is closed before the temporary folder it may write into is removed.
    CloseTraceFile();
    m_config.reset();
    m_dir.reset();
    // The guard goes last, after everything that may still read the global settings.
    m_guard.reset();
}

bool ConfigFileTest::loadBody(const QByteArray &body, const QDate &today)
{
    const QString file = path("in.cfg");
    // Example: the body "<login>ann</login>" becomes an XML declaration followed by
    // "<config><login>ann</login></config>".
    return writeFile(file,
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>" + body + "</config>\n")
        && m_config->LoadConfig(file, false, today);
}

void ConfigFileTest::writtenBytesAndRoundTrip_data()
{
    QTest::addColumn<QString>("expectedFile");
    QTest::addColumn<bool>("full");
    QTest::addColumn<bool>("proxy");

    QTest::newRow("defaults") << "default.cfg" << false << false;
    QTest::newRow("everything, proxy off") << "full-noproxy.cfg" << true << false;
    QTest::newRow("everything, proxy on") << "full-proxy.cfg" << true << true;
}

void ConfigFileTest::writtenBytesAndRoundTrip()
{
    QFETCH(QString, expectedFile);
    QFETCH(bool, full);
    QFETCH(bool, proxy);

    // Global settings live in the GetConfig instance and the lists in m_config; one save writes
    // both.
    ConfigXML &global = *GetConfig();
    if (full) {
        configfixture::fullSettings(global, proxy);
        configfixture::fillLists(*m_config);
    } else {
        configfixture::minimalSettings(global);
    }
    const QString first = path("first.cfg");
    QVERIFY(m_config->SaveConfig(first, false));
    QCOMPARE(configfixture::xmllintComplaint(first), QString());
    const QByteArray written = readFile(first);
    // Compared as strings so that a mismatch prints readable text.
    QCOMPARE(QString::fromUtf8(written),
             QString::fromUtf8(readFile(QStringLiteral(ENGINE_COMMON_DATA "/") + expectedFile)));

    // Read into a fresh object (the settings into the global one, back at
    // their defaults first), then write again.
    m_guard->restore();
    // For the defaults row the service origin is set back to the built-in one, which is what the
    // expected file holds.
    if (!full)
        global.serviceurl = ConfigFileWriter::builtInServiceUrl();
    ConfigXML fresh;
    QVERIFY(fresh.LoadConfig(first, false, configfixture::STAMP.date()));
    const QString second = path("second.cfg");
    QVERIFY(fresh.SaveConfig(second, false));
    QCOMPARE(configfixture::xmllintComplaint(second), QString());
    // Loading changes two fields, as readerRules shows: linkfile 0 reads as 1 and an empty skin as
    // the default skin. Everything else must be written again byte for byte.
    QByteArray expected = written;
    expected.replace("<linkfile>0</linkfile>", "<linkfile>1</linkfile>");
    expected.replace("<skin></skin>", "<skin>:/skin/0_big</skin>");
    QCOMPARE(QString::fromUtf8(readFile(second)), QString::fromUtf8(expected));
    if (full) {
        // The recycle-folder task from fillLists does not come back.
        QCOMPARE(fresh.tasks.size(), m_config->tasks.size() - 1);
        QCOMPARE(fresh.tasks.at(0)->extlist, (QStringList{"tmp", "bak"}));
        QCOMPARE(fresh.tasks.at(0)->includes, (QStringList{"/home/bob", " "}));
        // Secrets and escaped texts read back exactly as they were set.
        QCOMPARE(global.passwd, QStringLiteral("p&ss<w\"o'rd> é"));
        QCOMPARE(global.proxypassword, proxy ? QStringLiteral("pp<&>") : QString());
        QCOMPARE(global.loginpass, QStringLiteral("+"));
        QCOMPARE(global.lockcode, QStringLiteral("  "));
        QCOMPARE(global.hostkeypin, QStringLiteral("SHA256:AAAA"));
        QCOMPARE(global.mailmarker, QStringLiteral("other marker é&<"));
        QCOMPARE(fresh.sites.at(0)->passwd, QStringLiteral("+++"));
        QCOMPARE(fresh.tasks.at(3)->dbpassword, QStringLiteral("+"));
    }
}

namespace {

/** Where a secret or plain value of the secrets table goes. */
void setValue(ConfigXML &global, ConfigXML &object, const QString &field, const QString &value)
{
    // Field names are those of the secrets table. passwd and login go to the global settings; the
    // others go to the object's first site or first task. An unknown name changes nothing.
    if (field == "passwd")
        global.passwd = value;
    else if (field == "login")
        global.login = value;
    else if (field == "site passwd")
        object.sites.first()->passwd = value;
    else if (field == "include")
        object.tasks.first()->includes = QStringList{value};
}

QString valueOf(const ConfigXML &global, const ConfigXML &object, const QString &field)
{
    if (field == "passwd")
        return global.passwd;
    if (field == "login")
        return global.login;
    if (field == "site passwd")
        return object.sites.first()->passwd;
    // Any other name reads the first include, empty when there is none.
    return object.tasks.first()->includes.value(0);
}

} // namespace

void ConfigFileTest::secrets_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    // Rows with saved false expect SaveConfig to refuse and to leave the file as it was.
    QTest::addColumn<bool>("saved");
    // The element as the file holds it; empty when not looked at.
    QTest::addColumn<QByteArray>("stored");

    // With the built-in key "+" scrambles to a blank, "p" to "{" and "W" to
    // a backslash.
    QTest::newRow("plain ASCII") << "passwd"
                                 << "pass" << true << QByteArray("<passwd>{jxx</passwd>");
    QTest::newRow("+ as passwd") << "passwd"
                                 << "+" << true << QByteArray("<passwd> </passwd>");
    // An empty stored value means only the round trip and the trace are checked.
    QTest::newRow("+++ as passwd") << "passwd"
                                   << "+++" << true << QByteArray();
    QTest::newRow("+++ as site passwd") << "site passwd"
                                        << "+++" << true << QByteArray();
    QTest::newRow("blank include") << "include"
                                   << " " << true << QByteArray();
    QTest::newRow("blanks and symbols") << "passwd"
                                        << " &<\"'é " << true << QByteArray();
    QTest::newRow("accented") << "passwd"
                              << "mot de passe àéîõü" << true << QByteArray();
    QTest::newRow("backslash") << "passwd"
                               << "a\\b" << true << QByteArray("<passwd>jWi</passwd>");
    QTest::newRow("tab in a plain value") << "include"
                                          << "/a\tb" << true << QByteArray();
    // Secrets whose scrambled bytes XML cannot hold as characters: escaped.
    QTest::newRow("tab") << "passwd"
                         << "a\tb" << true << QByteArray("<passwd esc=\"1\">j\\x02i</passwd>");
    QTest::newRow("tab and a W") << "passwd"
                                 << "W\tW" << true
                                 << QByteArray("<passwd esc=\"1\">\\\\\\x02\\\\</passwd>");
    QTest::newRow("tab in a site secret") << "site passwd"
                                          << "mot\tde passe" << true << QByteArray();
    QTest::newRow("newline") << "passwd"
                             << "ligne\nsuite" << true << QByteArray();
    QTest::newRow("carriage return") << "passwd"
                                     << "ligne\r\nsuite\r" << true << QByteArray();
    QTest::newRow("control character") << "passwd"
                                       << "pass\x1f"
                                          "word"
                                       << true << QByteArray();
    QTest::newRow("key byte in a site secret") << "site passwd"
                                               << "a\x0b"
                                                  "b"
                                               << true << QByteArray();
    // F0 9F 98 80 scrambles to FB 94 93 8B, no UTF-8 at all.
    QTest::newRow("emoji") << "passwd" << QString::fromUtf8("\xf0\x9f\x98\x80") << true
                           << QByteArray("<passwd esc=\"1\">\\xfb\\x94\\x93\\x8b</passwd>");
    // E6 A0 80 scrambles to ED AB 8B, the start of a surrogate.
    QTest::newRow("U+6800") << "passwd" << QString(QChar(0x6800)) << true << QByteArray();
    // CB 80 scrambles to C0 8B, an overlong form.
    QTest::newRow("U+02C0") << "site passwd" << QString(QChar(0x02C0)) << true << QByteArray();
    // U+4C34 scrambles to a byte-order mark, which a UTF-8 decoder drops.
    QTest::newRow("byte-order marks")
        << "passwd" << QString::fromUtf8("\xe4\xb0\xb4\xef\xbb\xbfx") << true << QByteArray();
    QTest::newRow("everything at once")
        << "passwd" << QString::fromUtf8("\\W\t\n\r\x0b\xf0\x9f\x98\x80é\xe6\xa0\x80 &<>") << true
        << QByteArray();
    // Plain values are stored as they are: XML keeps no control character.
    QTest::newRow("control character in a plain value") << "login"
                                                        << "bob\x01" << false << QByteArray();
    QTest::newRow("control character in an include") << "include"
                                                     << "/a\x02" << false << QByteArray();
}

void ConfigFileTest::secrets()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(bool, saved);
    QFETCH(QByteArray, stored);

    ConfigXML &global = *GetConfig();
    configfixture::minimalSettings(global);
    configfixture::fillLists(*m_config);
    const QString file = path("korbu.cfg");
    // A first good save, kept to show that a refused save leaves the file byte for byte as it was.
    QVERIFY(m_config->SaveConfig(file, false));
    const QByteArray previous = readFile(file);
    // The trace covers only the second save.
    OpenTraceFile(true, path("trace"));

    setValue(global, *m_config, field, value);
    QCOMPARE(m_config->SaveConfig(file, false), saved);
    CloseTraceFile();
    QDir traces(path("trace"));
    const QStringList traceFiles = traces.entryList(QDir::Files);
    // That one save writes one trace file.
    QCOMPARE(traceFiles.size(), 1);
    const QString trace = QString::fromUtf8(readFile(traces.filePath(traceFiles.first())));
    // Neither form of the value (blanks aside, which any line holds).
    for (const QString &form : {value, Util::ScrambleText(value, global.scrambleKey)})
        QVERIFY(form.trimmed().isEmpty() || !trace.contains(form));

    if (!saved) {
        QCOMPARE(readFile(file), previous);
        // A refused secret names its element; a plain value is not traced at all.
        QCOMPARE(trace.contains("configuration not saved: the value of passwd"),
                 field.endsWith("passwd"));
        return;
    }
    QCOMPARE(configfixture::xmllintComplaint(file), QString());
    if (!stored.isEmpty())
        QVERIFY2(readFile(file).contains(stored), stored.constData());
    // Globals go back to the guard's values, so the load and not leftovers fills them.
    m_guard->restore();
    ConfigXML fresh;
    QVERIFY(fresh.LoadConfig(file, false));
    // The value read back must equal the one set, control characters and non-UTF-8 scrambles
    // included.
    QCOMPARE(valueOf(global, fresh, field), value);
}

void ConfigFileTest::refusedSaves_data()
{
    QTest::addColumn<QString>("fault");

    QTest::newRow("empty login") << "login";
    QTest::newRow("blank passwd") << "passwd";
    QTest::newRow("empty server") << "server";
    QTest::newRow("blank port") << "port";
    QTest::newRow("folder at the path") << "folder";
    QTest::newRow("missing folder") << "missing";
    QTest::newRow("read-only folder") << "read-only";
    QTest::newRow("disk full") << "full";
}

void ConfigFileTest::refusedSaves()
{
    QFETCH(QString, fault);

    ConfigXML &global = *GetConfig();
    configfixture::minimalSettings(global);
    configfixture::fillLists(*m_config);
    const QString folder = path("store");
    QVERIFY(QDir().mkpath(folder));
    QString file = folder + "/korbu.cfg";
    QVERIFY(m_config->SaveConfig(file, false));
    const QByteArray previous = readFile(file);
    // The backup copy in the data folder must still read "older backup", whatever fails.
    const QString backup = Util::DataDir() + "/korbu_old.cfg";
    QVERIFY(Util::EnsureDataDir());
    QVERIFY(writeFile(backup, "older backup"));

    // Each fault either empties a required key or points the save at a bad path; the read-only and
    // full rows change the environment below instead.
    if (fault == "login")
        global.login.clear();
    else if (fault == "passwd")
        global.passwd = "  ";
    else if (fault == "server")
        global.server.clear();
    else if (fault == "port")
        global.port = " ";
    else if (fault == "folder")
        file = folder;
    else if (fault == "missing")
        file = path("nowhere/korbu.cfg");

    bool result = true;
    if (fault == "full") {
        // A file size limit fails writes the way a full disk does.
        const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &limit), 0);
        // A soft limit of 4096 bytes with the hard limit unchanged, so the old limit can be set
        // back afterwards.
        const rlimit small{4096, limit.rlim_max};
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        result = m_config->SaveConfig(file, true);
        // Limit and handler are restored before any check that could end the test early.
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, previousHandler);
    } else if (fault == "read-only") {
        // Root writes anywhere: look at the folder as nobody does.
        QVERIFY(QFile::setPermissions(m_dir->path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                          | QFile::ExeOther));
        QVERIFY(QFile::setPermissions(
            folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
        // Root ignores permission bits, so only then is the filesystem user switched; any other
        // user is already refused by the missing write bits.
        const bool asNobody = geteuid() == 0;
        // setfsuid changes only the id used for file permission checks, leaving the rest of the
        // process as it was.
        if (asNobody)
            setfsuid(65534);
        result = m_config->SaveConfig(file, true);
        if (asNobody)
            setfsuid(0);
        // The owner's write bit is restored so the temporary folder can be removed.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    } else {
        result = m_config->SaveConfig(file, true);
    }
    QVERIFY(!result);
    // Checked at the original path, also when the save was aimed elsewhere.
    QCOMPARE(readFile(folder + "/korbu.cfg"), previous);
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(readFile(backup), QByteArray("older backup"));
    // No temporary or hidden file is left beside the configuration after the failed save.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"korbu.cfg"});
}

void ConfigFileTest::backupCopy_data()
{
    QTest::addColumn<int>("oldSize");
    QTest::addColumn<bool>("backup");
    QTest::addColumn<bool>("copied");

    // A copy is made only when the old file is larger than 100 bytes and a backup is asked for.
    QTest::newRow("100 bytes") << 100 << true << false;
    QTest::newRow("101 bytes") << 101 << true << true;
    QTest::newRow("101 bytes, no backup asked") << 101 << false << false;
}

void ConfigFileTest::backupCopy()
{
    QFETCH(int, oldSize);
    QFETCH(bool, backup);
    QFETCH(bool, copied);

    configfixture::minimalSettings(*GetConfig());
    // A save path of its own: the copy still goes to the data folder.
    const QString file = path("custom.cfg");
    const QByteArray old(oldSize, 'x');
    QVERIFY(writeFile(file, old));
    const QString copy = Util::DataDir() + "/korbu_old.cfg";
    QVERIFY(Util::EnsureDataDir());
    QVERIFY(writeFile(copy, "stale"));

    QVERIFY(m_config->SaveConfig(file, backup));
    QCOMPARE(readFile(copy), copied ? old : QByteArray("stale"));
    QVERIFY(readFile(file).startsWith("<?xml"));
    // No copy is made next to the custom file.
    QVERIFY(!QFile::exists(path("korbu_old.cfg")));
}

void ConfigFileTest::privateModes()
{
    configfixture::minimalSettings(*GetConfig());
    const QFileDevice::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    const QFileDevice::Permissions world = ownerOnly | QFile::ReadGroup | QFile::ReadOther;
    // An older file readable by all, large enough to be kept as the backup.
    QVERIFY(Util::EnsureDataDir());
    // 200 bytes, past the 100-byte threshold that backupCopy shows, so the old file becomes the
    // backup.
    QVERIFY(writeFile(Util::ConfigFilePath(), QByteArray(200, 'x')));
    QVERIFY(QFile::setPermissions(Util::ConfigFilePath(), world));
    QVERIFY(QFile::setPermissions(Util::DataDir(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                      | QFile::ReadOther | QFile::ExeOther));

    // Empty paths write the default configuration and last-log files.
    QVERIFY(m_config->SaveConfig(QString(), true));
    QVERIFY(m_config->SaveLastLog(QString()));

    // Masked to the owner, group and other bits, since Qt's separate user bits depend on who runs
    // the test.
    const auto mode = [](const QString &file) {
        return QFileInfo(file).permissions()
            & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
               | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
               | QFile::ExeOther);
    };
    QCOMPARE(mode(Util::ConfigFilePath()), ownerOnly);
    QCOMPARE(mode(Util::DataDir() + "/korbu_old.cfg"), ownerOnly);
    QCOMPARE(mode(Util::LastLogPath()), ownerOnly);
    // The data folder loses the read and execute bits for others that it was given above.
    QCOMPARE(mode(Util::DataDir()), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The backup keeps the old content, though its mode is narrowed.
    QCOMPARE(readFile(Util::DataDir() + "/korbu_old.cfg"), QByteArray(200, 'x'));
}

void ConfigFileTest::readerRules_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");

    const auto task = [](const QByteArray &name, const QByteArray &children) {
        return "<tasks><task name=\"" + name + "\">" + children + "</task></tasks>";
    };
    // Forty children, past the 31 days of a month; only day 31 is read, and it must come out as
    // 31.
    QByteArray fortyDays = "<monthday>";
    for (int i = 1; i <= 40; ++i)
        fortyDays += "<m" + QByteArray::number(i) + ">" + QByteArray::number(i) + "</m"
            + QByteArray::number(i) + ">";
    fortyDays += "</monthday>";

    // A "[L]" name reads as local (remote 0) with the cool cloud, unless a cloud element follows
    // it.
    QTest::newRow("[L] name") << task("x[L]", "") << "remote cloud"
                              << "0 cool";
    QTest::newRow("[L] name, then cloud") << task("x[L]", "<cloud>sftp</cloud>") << "remote cloud"
                                          << "0 sftp";
    QTest::newRow("cool cloud") << task("x", "<cloud>cool</cloud>") << "remote cloud"
                                << "0 cool";
    // localsave without the upper-case mark gets "[L]" appended; a lower-case "[l]" does not count
    // as the mark.
    QTest::newRow("localsave without mark") << task("x", "<savemode>localsave</savemode>") << "name"
                                            << "x[L]";
    QTest::newRow("localsave with the lower-case mark")
        << task("x[l]", "<savemode>localsave</savemode>") << "name"
        << "x[l][L]";
    // Children are placed by the digit in their tag, not by their order: w3 and w7 are set and w1
    // is 0.
    QTest::newRow("weekday by position")
        << task("x", "<weekday><w3>1</w3><w1>0</w1><w7>1</w7></weekday>") << "weekday"
        << "1 0 1 0 0 0 0";
    QTest::newRow("40 monthday children") << task("x", fortyDays) << "monthday 31"
                                          << "31";
    // Untagged children are counted by position; the thirteenth has no slot and the twelfth reads
    // 12.
    QTest::newRow("13 months") << task("x",
                                       "<month><a>1</a><a>2</a><a>3</a><a>4</a><a>5</a>"
                                       "<a>6</a><a>7</a><a>8</a><a>9</a><a>10</a>"
                                       "<a>11</a><a>12</a><a>13</a></month>")
                               << "month 12"
                               << "12";
    // Runs of today survive only when lastexecdate equals the today that loadBody passes by
    // default.
    QTest::newRow("runs of today, last run yesterday")
        << task("x",
                "<lastexecdate>2026-03-13</lastexecdate>"
                "<exectimesoftoday>4</exectimesoftoday>")
        << "exectimesoftoday"
        << "0";
    QTest::newRow("runs of today, last run today") << task("x",
                                                           "<lastexecdate>2026-03-14</lastexecdate>"
                                                           "<exectimesoftoday>4</exectimesoftoday>")
                                                   << "exectimesoftoday"
                                                   << "4";
    // Both continued-run counts drop to 0 when continueday is not today.
    QTest::newRow("continued runs of another day")
        << task("x",
                "<continueday>2026-03-10</continueday><continueexectimes>3"
                "</continueexectimes><continueexecfiles>5</continueexecfiles>")
        << "continue"
        << "0 0";
    QTest::newRow("continued runs of today")
        << task("x",
                "<continueday>2026-03-14</continueday><continueexectimes>3"
                "</continueexectimes><continueexecfiles>5</continueexecfiles>")
        << "continue"
        << "3 5";
    QTest::newRow("extlist") << task("x", "<extlist>tmp;bak</extlist>") << "extlist"
                             << "tmp|bak";
    // A trailing separator adds no empty entry.
    QTest::newRow("extlist with a trailing ;")
        << task("x", "<extlist>tmp;bak;</extlist>") << "extlist"
        << "tmp|bak";
    QTest::newRow("empty extlist") << task("x", "<extlist></extlist>") << "extlist"
                                   << "";
    // An empty version reads as 1.
    QTest::newRow("empty version") << task("x", "<version></version>") << "version"
                                   << "1";
    QTest::newRow("linkfile 0") << task("x", "<linkfile>0</linkfile>") << "linkfile"
                                << "1";
    QTest::newRow("64-bit size") << task("x", "<analyzesize>5000000000</analyzesize>")
                                 << "analyzesize"
                                 << "5000000000";
    // Dates and times are read in the formats shown; empty or unparsable values give invalid ones.
    QTest::newRow("dates and times")
        << task("x",
                "<createdate>2026-02-03</createdate><createtime>04:05:06</createtime>"
                "<intel_du>07:08</intel_du><fdebut>2026-01-02 03:04</fdebut>"
                "<ffin></ffin><firstexecdate>bad</firstexecdate>")
        << "times"
        << "2026-02-03 04:05:06 07:08 2026-01-02 03:04 valid invalid";
    // Every child counts as an include whatever its tag, blanks included.
    QTest::newRow("includes whatever the child tags")
        << task("x", "<includes><include>/a</include><x>/b</x><include> </include></includes>")
        << "includes"
        << "/a|/b| ";
    QTest::newRow("empty skin") << QByteArray("<skin></skin>") << "skin"
                                << ":/skin/0_big";
    // rawread 2 reads back as 1, so the switch keeps only on or off.
    QTest::newRow("switches") << QByteArray("<pinserver>0</pinserver><rawread>2</rawread>")
                              << "switches"
                              << "0 1";
    QTest::newRow("unknown tags and comments")
        << QByteArray("<!-- note --><nothing>1</nothing><login>ann</login>") << "login"
        << "ann";
    // A service origin written in the file replaces the built-in one.
    QTest::newRow("service origin of the file wins")
        << QByteArray("<serviceurl>http://127.0.0.1:7</serviceurl>") << "serviceurl"
        << "http://127.0.0.1:7";
    // A blank stored site passwd reads back as "+", and unknown child tags are skipped.
    QTest::newRow("site") << QByteArray("<sites><site name=\"s\"><beneficiaire>b</beneficiaire>"
                                        "<passwd> </passwd><other>z</other></site></sites>")
                          << "site"
                          << "s b +";
    // esc="1" marks backslash escapes in the stored secret; hex digits may be upper or lower case.
    QTest::newRow("escaped secret")
        << QByteArray("<passwd esc=\"1\">j\\x02i\\\\ </passwd>") << "passwd"
        << "a\tbW+";
    QTest::newRow("escaped secret, upper-case hex")
        << QByteArray("<passwd esc=\"1\">\\x0A</passwd>") << "passwd"
        << "\x01";
    // A hand-edited backslash that starts no escape stands for itself.
    QTest::newRow("escaped secret, stray backslashes")
        << QByteArray("<passwd esc=\"1\">\\q\\x4</passwd>") << "passwd"
        << "WzWs?";
    // With esc other than "1" the text is unscrambled as it stands, backslashes included.
    QTest::newRow("marker of another value")
        << QByteArray("<passwd esc=\"0\">\\\\</passwd>") << "passwd"
        << "WW";
}

void ConfigFileTest::readerRules()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, field);
    QFETCH(QString, expected);

    QVERIFY(loadBody(body));
    const ConfigXML &global = *GetConfig();
    // Joins the array entries from "from" to "to" inclusive, separated by spaces.
    const auto flags = [](const int *values, int from, int to) {
        QStringList texts;
        for (int i = from; i <= to; ++i)
            texts << QString::number(values[i]);
        return texts.join(' ');
    };
    QString actual;
    // Rows about global settings read no task fields.
    const TaskBilan *t = m_config->tasks.value(0);
    if (field == "remote cloud")
        actual = QString::number(t->remote) + ' ' + t->cloud;
    else if (field == "name")
        actual = t->name;
    else if (field == "weekday")
        actual = flags(t->weekday, 1, 7);
    else if (field == "monthday 31")
        actual = flags(t->monthday, 31, 31);
    else if (field == "month 12")
        actual = flags(t->month, 12, 12);
    else if (field == "exectimesoftoday")
        actual = QString::number(t->exectimesoftoday);
    else if (field == "continue")
        actual
            = QString::number(t->continueexectimes) + ' ' + QString::number(t->continueexecfiles);
    else if (field == "extlist")
        actual = t->extlist.join('|');
    else if (field == "includes")
        actual = t->includes.join('|');
    else if (field == "version")
        actual = QString::number(t->version);
    else if (field == "linkfile")
        actual = QString::number(t->linkfile);
    else if (field == "analyzesize")
        actual = QString::number(t->analyzesize);
    else if (field == "times")
        actual = t->createdate.toString("yyyy-MM-dd") + ' ' + t->createtime.toString("hh:mm:ss")
            + ' ' + t->intel_du.toString("hh:mm") + ' ' + t->fdebut.toString("yyyy-MM-dd hh:mm")
            + ' ' + (t->ffin.isValid() ? "valid" : "invalid") + ' '
            + (t->firstexecdate.isValid() ? "valid" : "invalid");
    else if (field == "skin")
        actual = global.skin;
    else if (field == "switches")
        actual = QString::number(global.pinserver) + ' ' + QString::number(global.rawread);
    else if (field == "login")
        actual = global.login;
    else if (field == "serviceurl")
        actual = global.serviceurl;
    else if (field == "passwd")
        actual = global.passwd;
    else if (field == "site")
        actual = m_config->sites.value(0)->name + ' ' + m_config->sites.value(0)->beneficiaire + ' '
            + m_config->sites.value(0)->passwd;
    QCOMPARE(actual, expected);
}

void ConfigFileTest::damagedNumbers_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("row");

    const auto task = [](const QByteArray &children) {
        return "<tasks><task name=\"Docs[L]\">" + children + "</task></tasks>";
    };
    // Each damaged row expects this warning text; rows inside a task add the task's name.
    const auto global = [](const QString &field, const QString &text) {
        return "damaged number, default kept : " + field + " = \"" + text + '"';
    };
    const auto inTask = [&global](const QString &field, const QString &text) {
        return global(field, text) + " (task Docs[L])";
    };

    // Global settings.
    QTest::newRow("count not a number")
        << QByteArray("<reconnectnum>five</reconnectnum>") << "<reconnectnum>5</reconnectnum>"
        << global("reconnectnum", "five");
    // 2147483648 is one past the largest 32-bit int, so it is refused and the default 30 is kept.
    QTest::newRow("seconds just past int")
        << QByteArray("<reconnectsecs>2147483648</reconnectsecs>")
        << "<reconnectsecs>30</reconnectsecs>" << global("reconnectsecs", "2147483648");
    QTest::newRow("count far past int")
        << QByteArray("<nextname>99999999999999999999</nextname>") << "<nextname>1</nextname>"
        << global("nextname", "99999999999999999999");
    QTest::newRow("flag with trailing text")
        << QByteArray("<recycle>1 day</recycle>") << "<recycle>1</recycle>"
        << global("recycle", "1 day");
    // A negative count is refused here, yet serverfiles -2 and syncdays -5 are kept: which fields
    // accept negatives depends on the field.
    QTest::newRow("count below 0")
        << QByteArray("<reconnectnum>-3</reconnectnum>") << "<reconnectnum>5</reconnectnum>"
        << global("reconnectnum", "-3");
    QTest::newRow("proxy switch below 0")
        << QByteArray("<proxy>-1</proxy>") << "<proxy>0</proxy>" << global("proxy", "-1");
    QTest::newRow("empty flag of default 1")
        << QByteArray("<mail></mail>") << "<mail>1</mail>" << global("mail", "");
    QTest::newRow("pin file switch not a number")
        << QByteArray("<pinserver>oui</pinserver>") << "<pinserver>1</pinserver>"
        << global("pinserver", "oui");
    // Texts that read as before: no row.
    QTest::newRow("blank flag of default 0") << QByteArray("<debug> </debug>") << "<debug>0</debug>"
                                             << "";
    // Blanks around the digits are trimmed and the value is taken without a warning.
    QTest::newRow("blanks around a count")
        << QByteArray("<reconnectnum> 7 </reconnectnum>") << "<reconnectnum>7</reconnectnum>"
        << "";
    QTest::newRow("kept value below 0")
        << QByteArray("<serverfiles>-2</serverfiles>") << "<serverfiles>-2</serverfiles>"
        << "";

    // Task records.
    QTest::newRow("key bits not a number")
        << task("<bits>beaucoup</bits>") << "<bits>256</bits>" << inTask("bits", "beaucoup");
    QTest::newRow("key bits past int")
        << task("<bits>99999999999999999999</bits>") << "<bits>256</bits>"
        << inTask("bits", "99999999999999999999");
    QTest::newRow("key bits below 0")
        << task("<bits>-256</bits>") << "<bits>256</bits>" << inTask("bits", "-256");
    QTest::newRow("key bits empty")
        << task("<bits></bits>") << "<bits>256</bits>" << inTask("bits", "");
    QTest::newRow("hidden files empty")
        << task("<hidefile></hidefile>") << "<hidefile>1</hidefile>" << inTask("hidefile", "");
    QTest::newRow("days not a number") << task("<syncdays>jamais</syncdays>")
                                       << "<syncdays>-1</syncdays>" << inTask("syncdays", "jamais");
    QTest::newRow("versions not a number")
        << task("<version>v2</version>") << "<version>1</version>" << inTask("version", "v2");
    QTest::newRow("speed below 0") << task("<maxspeed>-100</maxspeed>") << "<maxspeed>0</maxspeed>"
                                   << inTask("maxspeed", "-100");
    QTest::newRow("size past 64 bits")
        << task("<analyzesize>99999999999999999999</analyzesize>") << "<analyzesize>0</analyzesize>"
        << inTask("analyzesize", "99999999999999999999");
    QTest::newRow("runs of today not a number")
        << task("<lastexecdate>2026-03-14</lastexecdate><exectimesoftoday>x</exectimesoftoday>")
        << "<exectimesoftoday>0</exectimesoftoday>" << inTask("exectimesoftoday", "x");
    // A bad day flag is reported under its path weekday/w2 and reads as 0.
    QTest::newRow("day flag not a number")
        << task("<execmode>normal</execmode><weekday><w1>1</w1><w2>x</w2><w3>1</w3></weekday>")
        << "<w1>1</w1><w2>0</w2><w3>1</w3>" << inTask("weekday/w2", "x");
    QTest::newRow("last-version switch below 0")
        << task("<lastversion>-1</lastversion>") << "<lastversion>0</lastversion>"
        << inTask("lastversion", "-1");
    // Texts that read as before: no row.
    QTest::newRow("days below 0") << task("<syncdays>-5</syncdays>") << "<syncdays>-5</syncdays>"
                                  << "";
    QTest::newRow("empty versions read as 1")
        << task("<version></version>") << "<version>1</version>"
        << "";
}

void ConfigFileTest::damagedNumbers()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, kept);
    QFETCH(QString, row);

    FakeLogWriter log;
    // The global log tool points at the fake only during the load, so only the reader's warnings
    // are caught.
    SOFT_LOG_TOOL = &log;
    const bool loaded = loadBody(body);
    SOFT_LOG_TOOL = nullptr;
    QVERIFY(loaded);

    // The next save writes what the field kept.
    configfixture::minimalSettings(*GetConfig());
    const QString saved = path("saved.cfg");
    QVERIFY(m_config->SaveConfig(saved, false));
    const QString written = QString::fromUtf8(readFile(saved));
    const int tasks = written.indexOf("<tasks>");
    // Global settings are written before "<tasks>", so the kept value is looked for in the
    // matching half of the file.
    const QString part = body.contains("<tasks>") ? written.mid(tasks) : written.left(tasks);
    QVERIFY2(part.contains(kept), qPrintable(part));

    QStringList rows;
    for (const FakeLogWriter::Row &r : qAsConst(log.rows))
        rows << r.catalog + '|' + r.module + '|' + r.action + '|' + r.description + '|' + r.state;
    // At most one row, logged as a warning by the configuration action.
    QCOMPARE(rows,
             row.isEmpty() ? QStringList() : QStringList{"app|soft|config|" + row + "|warning"});
}

void ConfigFileTest::badFilesChangeNothing_data()
{
    QTest::addColumn<QByteArray>("content");

    // A null content writes no file at all, for the missing-file row.
    QTest::newRow("missing") << QByteArray();
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("truncated") << QByteArray("<?xml version=\"1.0\"?>\n<config><login>x</login>"
                                             "<tasks><task name=\"t\">");
    QTest::newRow("mismatched tags") << QByteArray("<config><login>x</lgn></config>");
    QTest::newRow("two roots") << QByteArray("<config><login>x</login></config><config/>");
    QTest::newRow("not XML") << QByteArray("login=x\n");
    // Deeper than any configuration: refused, whether the elements close or not.
    const int depth = 200000;
    QTest::newRow("200,000 unclosed elements")
        << QByteArray("<config>") + QByteArray("<a>").repeated(depth);
    QTest::newRow("200,000 nested elements") << QByteArray("<config>")
            + QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth)
            + QByteArray("</config>");
}

void ConfigFileTest::badFilesChangeNothing()
{
    QFETCH(QByteArray, content);

    ConfigXML &global = *GetConfig();
    // Values set before the failed loads must still be there afterwards.
    global.login = "kept";
    m_config->tasks << configfixture::task("T");
    const QString file = path("bad.cfg");
    if (!content.isNull())
        QVERIFY(writeFile(file, content));
    QVERIFY(!m_config->LoadConfig(file, true));
    // The last-log reader refuses the same files and adds no records.
    QVERIFY(!m_config->LoadLastLog(file));
    QCOMPARE(global.login, QStringLiteral("kept"));
    QCOMPARE(m_config->tasks.size(), 1);
    QVERIFY(m_config->sites.isEmpty());
    QVERIFY(m_config->lastLogs.isEmpty());
}

void ConfigFileTest::fixups()
{
    ConfigXML &global = *GetConfig();
    // The configpath read ends with a backslash; after the fix-ups it equals path("sig").
    const QString signatures = path("sig\\");
    QVERIFY(QDir().mkpath(signatures));
    // workpath names a folder that does not exist, so the fix-ups replace it with TEMP_DIR.
    QVERIFY(loadBody("<lang> </lang><server>store1</server><basever>1.5</basever>"
                     "<blocksleep>0</blocksleep><workpath>"
                     + path("gone").toUtf8() + "</workpath><configpath>" + signatures.toUtf8()
                     + "</configpath><recycle>1</recycle>"));
    m_config->ApplyLoadFixups();
    // A blank lang becomes French.
    QCOMPARE(global.lang, QStringLiteral("French"));
    // A bare server name gets the domain suffix; the dotted name on the second pass is kept as it
    // is.
    QCOMPARE(global.fullHost, "store1" + SERVER_DOMAIN_SUFFIX);
    QCOMPARE(global.blocksleep, 1);
    // basever becomes 1.70 on this pass, when blocksleep was 0 in the file.
    QCOMPARE(global.basever, QStringLiteral("1.70"));
    QCOMPARE(global.workpath, TEMP_DIR);
    QVERIFY(QFileInfo(TEMP_DIR).isDir());
    // TEMP_DIR is neither readable by others nor executable by its group.
    QVERIFY(!(QFileInfo(TEMP_DIR).permissions() & (QFile::ReadOther | QFile::ExeGroup)));
    QCOMPARE(global.configpath, path("sig"));
    // recycle 1 adds the recycle task, with the global protocol and the object's recycleTaskBits.
    QCOMPARE(m_config->TaskNames(), QStringList{"_delete"});
    QCOMPARE(m_config->tasks.first()->cloud, global.protocol);
    QCOMPARE(m_config->tasks.first()->bits, m_config->recycleTaskBits);

    // Fix-ups again: the recycle task is there already, and a kept blocksleep
    // keeps the settings base; an empty configpath becomes the data folder.
    global.basever = "1.2";
    global.server = "srv.example.org";
    global.configpath.clear();
    // A second run adds no second recycle task.
    m_config->ApplyLoadFixups();
    QCOMPARE(m_config->TaskNames(), QStringList{"_delete"});
    QCOMPARE(global.basever, QStringLiteral("1.2"));
    QCOMPARE(global.fullHost, QStringLiteral("srv.example.org"));
    QCOMPARE(global.configpath, DATA_DIR);
    QVERIFY(QFileInfo(DATA_DIR).isDir());

    // Asked of the reader, with recycle off: no recycle task.
    ConfigXML other;
    global.recycle = 0;
    const QString file = path("plain.cfg");
    QVERIFY(writeFile(file, "<config><recycle>0</recycle><lang>English</lang></config>"));
    // The loader's own fix-ups, run on this load, add no task with recycle at 0 and keep a valid
    // lang.
    QVERIFY(other.LoadConfig(file, true));
    QVERIFY(other.tasks.isEmpty());
    QCOMPARE(global.lang, QStringLiteral("English"));
}

PARVOX_TEST_CLASS(ConfigFileTest)
#include "tst_configfile.moc"
