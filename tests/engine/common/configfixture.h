/*
 * Builds the configurations that the configuration-file tests save, load and compare, plus an
 * xmllint check of the written files. minimalSettings sets only the connection keys and is the
 * base that fullSettings overwrites. task stamps every date from STAMP so that saved files match
 * the expected data files byte for byte. fillLists adds sample sites and tasks of each kind to a
 * ConfigXML's lists.
 */
#pragma once

#include "engine/common/configfilewriter.h"
#include "engine/common/configxml.h"
#include "engine/common/engineconstants.h"
#include "engine/common/lastlogrecord.h"
#include "engine/common/siteinfo.h"
#include "engine/common/taskbilan.h"

#include "testfiles.h"

#include <QDateTime>
#include <QStandardPaths>
#include <QString>

// Configurations the file tests write and read back.
namespace configfixture {

// Every task date derives from this moment. continueday is its date, so loading with that date as
// today keeps the continued-run counts.
const QDateTime STAMP(QDate(2026, 3, 14), QTime(9, 26, 53));

/** The connection keys a save needs, every other setting at its default
 *  (the backup origin the built-in one, whatever the test run sets). */
inline void minimalSettings(ConfigXML &settings)
{
    settings.login = QStringLiteral("bob");
    settings.passwd = QStringLiteral("pass");
    settings.server = QStringLiteral("store1");
    settings.port = QStringLiteral("22");
    settings.serviceurl = ConfigFileWriter::builtInServiceUrl();
}

/** Every setting away from its default, texts XML must escape, the five
 *  settings written only when changed, and the proxy on or off. */
inline void fullSettings(ConfigXML &s, bool proxy)
{
    minimalSettings(s);
    // Quotes, angle brackets, an ampersand and an accent test XML escaping; being a password, the
    // value also goes through the scrambler.
    s.passwd = QStringLiteral("p&ss<w\"o'rd> é");
    s.beneficiaire = QStringLiteral("Société & fils");
    s.passive = QStringLiteral("1");
    s.pincode = QStringLiteral("1234");
    // A blank lockcode must come back as the same two spaces, not trimmed.
    s.lockcode = QStringLiteral("  ");
    s.pinserver = false;
    s.rawread = true;
    s.reconnectnum = 7;
    s.reconnectsecs = 9;
    // proxy selects which expected file applies. With it off, the round trip reads back an empty
    // proxypassword.
    s.proxy = proxy ? 1 : 0;
    s.proxyserver = QStringLiteral("proxy.example");
    s.proxyport = QStringLiteral("3128");
    s.proxytype = QStringLiteral("SOCKS5");
    s.proxyauth = 1;
    s.proxyusername = QStringLiteral("pu");
    s.proxypassword = QStringLiteral("pp<&>");
    s.proxyignore = 0;
    s.softbar = QStringLiteral("bar");
    s.basever = QStringLiteral("1.80");
    s.created = QStringLiteral("2020-01-02");
    s.modified = QStringLiteral("Create A at 14/03/2026 09:26:53");
    s.lastError = QStringLiteral("2026-03-14 error \"quoted\"");
    s.serverfiles = 3;
    s.spaceinfo = QStringLiteral("12 Go");
    s.nextname = 4;
    s.skin = QStringLiteral(":/skin/1_big");
    s.lang = QStringLiteral("English");
    s.servershow = 1;
    s.service = 1;
    s.index = 0;
    s.recycle = 0;
    s.bloc = 0;
    s.debug = 1;
    s.basedebug = 1;
    s.discordance = 0;
    s.cpu = 1;
    s.mail = 0;
    s.autostart = 0;
    s.hidespace = 1;
    s.blocksleep = 0;
    s.autoupdate = 0;
    s.workpath = QStringLiteral("/tmp/work");
    s.configpath = QStringLiteral("/tmp/cfg");
    s.autologin = 1;
    s.loginuser = QStringLiteral("winuser");
    // A lone "+" must read back as "+", although the secrets table shows it scrambles to a blank.
    s.loginpass = QStringLiteral("+");
    s.lockwindows = 1;
    s.servicekey = QStringLiteral("other-key");
    s.mailmarker = QStringLiteral("other marker é&<");
    s.serviceurl = QStringLiteral("http://127.0.0.1:8");
    s.servicetimeout = 1500;
    s.knownhosts = QStringLiteral("/etc/korbu/known_hosts");
    s.hostkeypin = QStringLiteral("SHA256:AAAA");
}

/** A task with fixed dates, so that the file it gives is known. */
inline TaskBilan *task(const QString &name)
{
    // Whoever adds the task to a list takes it; the function keeps no pointer.
    auto *t = new TaskBilan;
    t->name = name;
    t->savemode = SAVETYPE_REMOTE;
    t->savetype = SAVECONTENT_FILE;
    t->execmode = EXECMODE_NORMAL;
    t->continueday = STAMP.date();
    t->fdebut = STAMP;
    // ffin is one day after fdebut, so both dates in the expected files are fixed.
    t->ffin = STAMP.addDays(1);
    return t;
}

/** Sites with and without host; "normal", "intel", local "[L]", database and
 *  "_delete" tasks. The object owns them. */
inline void fillLists(ConfigXML &config)
{
    auto *site = new SiteInfo;
    site->name = QStringLiteral("home site");
    site->cloud = PROTOCOL_SFTP;
    site->bucket = QStringLiteral("b1");
    site->host = QStringLiteral("h.example");
    site->port = QStringLiteral("2222");
    site->mode = QStringLiteral("modebloc");
    site->destpath = QStringLiteral("/save");
    site->user = QStringLiteral("u");
    site->passwd = QStringLiteral("+++");
    site->pincode = QStringLiteral("99");
    config.sites << site;
    auto *bare = new SiteInfo;
    bare->name = QStringLiteral("bare");
    // A site with only a name and a cloud, for the form written without host details.
    bare->cloud = PROTOCOL_COOL;
    config.sites << bare;

    TaskBilan *normal = task(QStringLiteral("Docs & <stuff>"));
    normal->sitename = QStringLiteral("home site");
    normal->cloud = PROTOCOL_SFTP;
    normal->host = QStringLiteral("h.example");
    normal->port = QStringLiteral("22");
    normal->destpath = QStringLiteral("/d");
    normal->user = QStringLiteral("u");
    normal->passwd = QStringLiteral("pw");
    // A blank include must come back as a blank entry, not be dropped.
    normal->includes = QStringList{QStringLiteral("/home/bob"), QStringLiteral(" ")};
    normal->excludes = QStringList{QStringLiteral("/home/bob/tmp")};
    normal->extlist = QStringList{QStringLiteral("tmp"), QStringLiteral("bak")};
    normal->myhome = QStringLiteral("/home/bob");
    normal->firefox = QStringLiteral("/home/bob/.mozilla");
    normal->timetype = 2;
    normal->time = QStringLiteral("9:30");
    // The day and month arrays are indexed from 1, so [31] and [12] are the last day and the last
    // month.
    normal->weekday[1] = normal->weekday[5] = 1;
    normal->monthday[31] = 1;
    normal->month[12] = 1;
    normal->rundate = 31;
    normal->analyzefiles = 12;
    // Above 32 bits, to check that 64-bit sizes are written whole.
    normal->analyzesize = Q_INT64_C(5000000000);
    normal->intel_du = QTime(8, 0);
    normal->intel_au = QTime(18, 30);
    normal->createdate = STAMP.date();
    normal->createtime = STAMP.time();
    normal->firstexecdate = QDate(2026, 3, 1);
    normal->firstexectime = QTime(10, 5);
    normal->lastexecdate = QDate(2026, 3, 13);
    normal->lastexectime = QTime(11, 6);
    normal->lastsuccdate = QDate(2026, 3, 12);
    normal->lastsucctime = QTime(12, 7);
    normal->lastexecstate = 2;
    normal->version = 3;
    // linkfile 0 is written as 0 but reads back as 1; the round trip allows for that.
    normal->linkfile = 0;
    normal->lastversion = true;
    config.tasks << normal;

    TaskBilan *intel = task(QStringLiteral("Intel"));
    intel->execmode = EXECMODE_INTEL;
    intel->intel_min = 45;
    intel->continueexectimes = 2;
    config.tasks << intel;

    // The name already ends in "[L]" together with localsave mode, so the reader leaves the name
    // as it is.
    TaskBilan *local = task(QStringLiteral("Local[L]"));
    local->savemode = SAVETYPE_LOCAL;
    local->remote = 0;
    local->cloud = PROTOCOL_COOL;
    local->localdir = QStringLiteral("/mnt/backup");
    config.tasks << local;

    TaskBilan *db = task(QStringLiteral("Base"));
    db->savetype = SAVECONTENT_DB;
    db->usedocker = true;
    db->containerID = QStringLiteral("c0ffee");
    db->dbhost = QStringLiteral("127.0.0.1");
    db->dbport = QStringLiteral("5432");
    db->dbusername = QStringLiteral("pg");
    db->dbpassword = QStringLiteral("+");
    db->attachedbases = QStringList{QStringLiteral("sales")};
    db->attachedfiles = QStringList{QStringLiteral("/var/dump.sql")};
    config.tasks << db;

    // The recycle-folder task, which does not read back: the fresh object in the round trip has
    // one task fewer.
    config.tasks << task(RECYCLE_DIR);
}

/** Empty when xmllint accepts the file, else what it says. */
inline QString xmllintComplaint(const QString &path)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    if (program.isEmpty())
        return QStringLiteral("xmllint is missing (Debian package libxml2-utils)");
    QByteArray output;
    // --noout keeps xmllint silent on success, so output holds only its complaints.
    const int code = testfiles::runProgram(program, {QStringLiteral("--noout"), path}, &output);
    return code == 0 ? QString() : QString::fromUtf8(output);
}

} // namespace configfixture
