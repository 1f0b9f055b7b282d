/*
 * Serialises a configuration object's global settings plus the given sites and tasks into XML
 * bytes, through one QXmlStreamWriter member that every helper appends to in turn. write() points
 * that stream at an in-memory buffer and emits the globals, the sites, then the tasks in a fixed
 * order. It detaches the stream afterwards and hands the bytes over only when nothing failed. Leaf
 * values go through text(), number() and scrambled(); scrambled() may set the refusal flag and the
 * first failing element's name, both reset at the start of each write(). startOneLine() and
 * endOneLine() bracket elements whose children must stay on one line by toggling auto-formatting.
 */
#include "configfilewriter.h"

#include "backuporigins.h"
#include "configxml.h"
#include "engineconstants.h"
#include "siteinfo.h"
#include "systemglobal.h"
#include "taskbilan.h"
#include "util.h"

#include <QBuffer>
#include <QProcessEnvironment>

namespace {

// writeGlobals compares settings against these; a setting still equal to one of them is left out
// of the file. servicekey and mailmarker are compared here before any scrambling.
const QString DEFAULT_SERVICE_KEY = QStringLiteral("vartolin");
const QString DEFAULT_MAIL_MARKER = QStringLiteral("korbu-mail-relay");
const int DEFAULT_SERVICE_TIMEOUT = 60000;

// Booleans are stored as the texts "1" and "0"; pinserver true becomes <pinserver>1</pinserver>.
QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

// settings is only referenced, so it must outlive the writer. The key byte is kept by value and
// used by every call to scrambled().
ConfigFileWriter::ConfigFileWriter(const ConfigXML &settings, quint8 scrambleKey)
    : m_settings(settings)
    , m_key(scrambleKey)
{
}

// Passing an empty QProcessEnvironment means no variable of the running process can affect the
// result. writeGlobals compares serviceurl with it, so any other origin is written to the file.
QString ConfigFileWriter::builtInServiceUrl()
{
    return BackupOrigins::fromEnvironment(QProcessEnvironment()).serviceUrl;
}

bool ConfigFileWriter::write(const QList<SiteInfo *> &sites, const QList<TaskBilan *> &tasks,
                             QByteArray &bytes)
{
    // Both are reset on each call, so a refusal from an earlier write cannot fail this one. Within
    // a call, only the first refused element's name is kept.
    m_refused = false;
    m_failedElement.clear();
    // Output goes to a local buffer and reaches the caller's bytes only on success, so on failure
    // bytes keeps its previous contents.
    QByteArray built;
    QBuffer buffer(&built);
    buffer.open(QIODevice::WriteOnly);
    // Auto-formatting gives the indented layout; startOneLine turns it off only while a one-line
    // element is open.
    m_xml.setDevice(&buffer);
    m_xml.setAutoFormatting(true);

    m_xml.writeStartDocument();
    m_xml.writeStartElement(QStringLiteral("config"));
    writeGlobals();
    m_xml.writeStartElement(QStringLiteral("sites"));
    // Pointers are dereferenced unchecked, so neither list may hold null.
    for (const SiteInfo *site : sites)
        writeSite(*site);
    m_xml.writeEndElement();
    m_xml.writeStartElement(QStringLiteral("tasks"));
    // A task whose name starts with '_' is never stored: "_tmp" is skipped while "tmp_" is
    // written.
    for (const TaskBilan *task : tasks)
        if (!task->name.startsWith(QLatin1Char('_')))
            writeTask(*task);
    m_xml.writeEndElement();
    m_xml.writeEndElement();
    m_xml.writeEndDocument();
    // Detaching before the local buffer is destroyed keeps the member writer from pointing at a
    // dead QBuffer between calls.
    m_xml.setDevice(nullptr);

    // The stream writer drops a character XML cannot carry and says so.
    if (m_refused || m_xml.hasError())
        return false;
    // The only copy into bytes, reached after both failure checks pass.
    bytes = built;
    return true;
}

void ConfigFileWriter::writeGlobals()
{
    const ConfigXML &c = m_settings;
    text(QStringLiteral("login"), c.login);
    // passwd, pincode and lockcode always go through scrambled(); if one cannot be stored so that
    // it reads back, the whole write returns false.
    scrambled(QStringLiteral("passwd"), c.passwd);
    text(QStringLiteral("beneficiaire"), c.beneficiaire);
    text(QStringLiteral("server"), c.server);
    text(QStringLiteral("port"), c.port);
    // An empty passive, like an empty softbar below, is omitted rather than written as an empty
    // element.
    if (!c.passive.isEmpty())
        text(QStringLiteral("passive"), c.passive);
    scrambled(QStringLiteral("pincode"), c.pincode);
    scrambled(QStringLiteral("lockcode"), c.lockcode);
    text(QStringLiteral("pinserver"), flag(c.pinserver));
    text(QStringLiteral("rawread"), flag(c.rawread));
    number(QStringLiteral("reconnectnum"), c.reconnectnum);
    number(QStringLiteral("reconnectsecs"), c.reconnectsecs);
    // proxy itself is always written. The proxy details follow only when it is non-zero, so a file
    // with proxy 0 has no proxyserver, proxyport or other proxy keys.
    number(QStringLiteral("proxy"), c.proxy);
    if (c.proxy != 0) {
        text(QStringLiteral("proxyserver"), c.proxyserver);
        text(QStringLiteral("proxyport"), c.proxyport);
        text(QStringLiteral("proxytype"), c.proxytype);
        number(QStringLiteral("proxyauth"), c.proxyauth);
        text(QStringLiteral("proxyusername"), c.proxyusername);
        // Plain, as the file is read elsewhere; the file's mode protects it.
        text(QStringLiteral("proxypassword"), c.proxypassword);
        number(QStringLiteral("proxyignore"), c.proxyignore);
    }
    if (!c.softbar.isEmpty())
        text(QStringLiteral("softbar"), c.softbar);
    // softver and currstate come from build constants, not from the settings object, so they
    // always record the running build.
    text(QStringLiteral("softver"), PRODUCT_VERSION);
    text(QStringLiteral("basever"), c.basever);
    text(QStringLiteral("created"), c.created);
    text(QStringLiteral("modified"), c.modified);
    text(QStringLiteral("currstate"), CURRENT_STATE);
    text(QStringLiteral("lasterror"), c.lastError);
    number(QStringLiteral("serverfiles"), c.serverfiles);
    text(QStringLiteral("spaceinfo"), c.spaceinfo);
    number(QStringLiteral("nextname"), c.nextname);
    text(QStringLiteral("skin"), c.skin);
    text(QStringLiteral("lang"), c.lang);
    number(QStringLiteral("servershow"), c.servershow);
    number(QStringLiteral("service"), c.service);
    number(QStringLiteral("index"), c.index);
    number(QStringLiteral("recycle"), c.recycle);
    number(QStringLiteral("bloc"), c.bloc);
    number(QStringLiteral("debug"), c.debug);
    number(QStringLiteral("basedebug"), c.basedebug);
    number(QStringLiteral("discordance"), c.discordance);
    number(QStringLiteral("cpu"), c.cpu);
    number(QStringLiteral("mail"), c.mail);
    number(QStringLiteral("autostart"), c.autostart);
    number(QStringLiteral("hidespace"), c.hidespace);
    number(QStringLiteral("blocksleep"), c.blocksleep);
    number(QStringLiteral("autoupdate"), c.autoupdate);
    text(QStringLiteral("workpath"), c.workpath);
    text(QStringLiteral("configpath"), c.configpath);
    number(QStringLiteral("autologin"), c.autologin);
    scrambled(QStringLiteral("loginuser"), c.loginuser);
    scrambled(QStringLiteral("loginpass"), c.loginpass);
    number(QStringLiteral("lockwindows"), c.lockwindows);
    // Built-in secrets and outside hosts are settings too; a file that keeps
    // the built-in values is the same as one written before they existed.
    if (c.servicekey != DEFAULT_SERVICE_KEY)
        scrambled(QStringLiteral("servicekey"), c.servicekey);
    if (c.mailmarker != DEFAULT_MAIL_MARKER)
        scrambled(QStringLiteral("mailmarker"), c.mailmarker);
    // Compared with the environment-free built-in origin: an equal serviceurl is omitted and any
    // different one is written.
    if (c.serviceurl != builtInServiceUrl())
        text(QStringLiteral("serviceurl"), c.serviceurl);
    // The default 60000 is omitted; 30000 is written as <servicetimeout>30000</servicetimeout>.
    if (c.servicetimeout != DEFAULT_SERVICE_TIMEOUT)
        number(QStringLiteral("servicetimeout"), c.servicetimeout);
    // knownhosts and hostkeypin are written only when set, so an empty value means no element in
    // the file.
    if (!c.knownhosts.isEmpty())
        text(QStringLiteral("knownhosts"), c.knownhosts);
    if (!c.hostkeypin.isEmpty())
        text(QStringLiteral("hostkeypin"), c.hostkeypin);
}

void ConfigFileWriter::writeSite(const SiteInfo &site)
{
    // The site element is a one-line element. writeAttribute is only valid right after the start
    // tag, before any child, so the name must be written first.
    startOneLine(QStringLiteral("site"));
    m_xml.writeAttribute(QStringLiteral("name"), site.name);
    if (!site.cloud.isEmpty())
        text(QStringLiteral("cloud"), site.cloud);
    if (!site.bucket.isEmpty())
        text(QStringLiteral("bucket"), site.bucket);
    // Host fields, including the scrambled password, appear only for a site with a host; a site
    // with only cloud and bucket carries none of them.
    if (!site.host.isEmpty()) {
        text(QStringLiteral("host"), site.host);
        text(QStringLiteral("port"), site.port);
        if (!site.mode.isEmpty())
            text(QStringLiteral("mode"), site.mode);
        text(QStringLiteral("destpath"), site.destpath);
        text(QStringLiteral("user"), site.user);
        scrambled(QStringLiteral("passwd"), site.passwd);
        if (!site.pincode.isEmpty())
            scrambled(QStringLiteral("pincode"), site.pincode);
    }
    endOneLine();
}

void ConfigFileWriter::writeTask(const TaskBilan &task)
{
    // Qt format strings: with hh:mm, a time of 9:07 is written "09:07". An invalid QDate or QTime
    // gives an empty text, so an unset date becomes an empty element.
    const QString date = QStringLiteral("yyyy-MM-dd");
    const QString minutes = QStringLiteral("hh:mm");
    const QString dateTime = QStringLiteral("yyyy-MM-dd hh:mm");

    // Unlike a site, a task element keeps auto-formatting, so each child sits on its own indented
    // line.
    m_xml.writeStartElement(QStringLiteral("task"));
    m_xml.writeAttribute(QStringLiteral("name"), task.name);
    text(QStringLiteral("savemode"), task.savemode);
    if (!task.sitename.isEmpty())
        text(QStringLiteral("sitename"), task.sitename);
    if (!task.cloud.isEmpty())
        text(QStringLiteral("cloud"), task.cloud);
    if (!task.bucket.isEmpty())
        text(QStringLiteral("bucket"), task.bucket);
    // Host fields follow the same rule as in writeSite.
    if (!task.host.isEmpty()) {
        text(QStringLiteral("host"), task.host);
        text(QStringLiteral("port"), task.port);
        if (!task.mode.isEmpty())
            text(QStringLiteral("mode"), task.mode);
        text(QStringLiteral("destpath"), task.destpath);
        text(QStringLiteral("user"), task.user);
        scrambled(QStringLiteral("passwd"), task.passwd);
        if (!task.pincode.isEmpty())
            scrambled(QStringLiteral("pincode"), task.pincode);
    }
    text(QStringLiteral("savetype"), task.savetype);
    // Database fields, including attachedElems, appear only for SAVECONTENT_DB tasks, and
    // containerID appears only when usedocker is also set.
    if (task.savetype == SAVECONTENT_DB) {
        text(QStringLiteral("usedocker"), flag(task.usedocker));
        if (task.usedocker)
            text(QStringLiteral("containerID"), task.containerID);
        text(QStringLiteral("dbhost"), task.dbhost);
        text(QStringLiteral("dbport"), task.dbport);
        text(QStringLiteral("dbusername"), task.dbusername);
        scrambled(QStringLiteral("dbpassword"), task.dbpassword);
        // attachedElems lists every base child first and then every file child; the two are never
        // interleaved.
        m_xml.writeStartElement(QStringLiteral("attachedElems"));
        for (const QString &base : task.attachedbases)
            text(QStringLiteral("base"), base);
        for (const QString &file : task.attachedfiles)
            text(QStringLiteral("file"), file);
        m_xml.writeEndElement();
    }
    number(QStringLiteral("restoreonly"), task.restoreonly);
    text(QStringLiteral("savecontent"), task.savecontent);
    number(QStringLiteral("hidefile"), task.hidefile);
    number(QStringLiteral("systemfile"), task.systemfile);
    text(QStringLiteral("file"), task.file);
    text(QStringLiteral("direct"), task.direct);
    text(QStringLiteral("sql"), task.sql);
    text(QStringLiteral("vm"), task.vm);
    // includes and excludes are always written, so both containers exist even when a task has no
    // entries.
    m_xml.writeStartElement(QStringLiteral("includes"));
    for (const QString &include : task.includes)
        text(QStringLiteral("include"), include);
    m_xml.writeEndElement();
    m_xml.writeStartElement(QStringLiteral("excludes"));
    for (const QString &exclude : task.excludes)
        text(QStringLiteral("exclude"), exclude);
    m_xml.writeEndElement();
    number(QStringLiteral("analyzefiles"), task.analyzefiles);
    number(QStringLiteral("analyzesize"), task.analyzesize);
    text(QStringLiteral("localdir"), task.localdir);
    text(QStringLiteral("restoredir"), task.restoredir);
    // This numeric exclude is a direct child of task, separate from the exclude children inside
    // excludes.
    number(QStringLiteral("exclude"), task.exclude);
    // The list is joined with ';': {"doc","pdf"} becomes "doc;pdf", and an empty list gives an
    // empty element.
    text(QStringLiteral("extlist"), task.extlist.join(QLatin1Char(';')));
    // Folder keys are written in this fixed order, each only when the task's value is non-empty.
    const QList<QPair<QString, QString>> specialFolders
        = {{QStringLiteral("myhome"), task.myhome},   {QStringLiteral("mydoc"), task.mydoc},
           {QStringLiteral("outlook"), task.outlook}, {QStringLiteral("thunder"), task.thunder},
           {QStringLiteral("express"), task.express}, {QStringLiteral("ie"), task.ie},
           {QStringLiteral("chrome"), task.chrome},   {QStringLiteral("firefox"), task.firefox}};
    for (const auto &folder : specialFolders)
        if (!folder.second.isEmpty())
            text(folder.first, folder.second);
    text(QStringLiteral("execmode"), task.execmode);
    number(QStringLiteral("intel_min"), task.intel_min);
    text(QStringLiteral("intel_du"), task.intel_du.toString(minutes));
    text(QStringLiteral("intel_au"), task.intel_au.toString(minutes));
    number(QStringLiteral("intel_once"), task.intel_once);
    number(QStringLiteral("intel_idle"), task.intel_idle);
    number(QStringLiteral("intel_cpu"), task.intel_cpu);
    text(QStringLiteral("intel_suspend"), task.intel_suspend);
    number(QStringLiteral("timetype"), task.timetype);
    text(QStringLiteral("time"), task.time);
    text(QStringLiteral("compensation"), task.compensation);
    // execmode decides the schedule detail. EXECMODE_NORMAL writes the weekday, monthday and month
    // flag lines plus rundate; any other mode writes the continue fields instead.
    if (task.execmode == EXECMODE_NORMAL) {
        writeFlags(QStringLiteral("weekday"), QStringLiteral("w"), task.weekday, 7);
        writeFlags(QStringLiteral("monthday"), QStringLiteral("m"), task.monthday, 31);
        writeFlags(QStringLiteral("month"), QStringLiteral("y"), task.month, 12);
        number(QStringLiteral("rundate"), task.rundate);
    } else {
        text(QStringLiteral("continueday"), task.continueday.toString(date));
        number(QStringLiteral("continueexectimes"), task.continueexectimes);
        // Only the number of continuefiles is stored, not their names.
        number(QStringLiteral("continueexecfiles"), task.continuefiles.size());
    }
    number(QStringLiteral("startup"), task.startup);
    number(QStringLiteral("shutdown"), task.shutdown);
    text(QStringLiteral("stoptime"), task.stoptime);
    text(QStringLiteral("beforescript"), task.beforescript);
    text(QStringLiteral("afterscript"), task.afterscript);
    number(QStringLiteral("syncdays"), task.syncdays);
    number(QStringLiteral("version"), task.version);
    number(QStringLiteral("weeksubday"), task.weeksubday);
    number(QStringLiteral("fullsave"), task.fullsave);
    number(QStringLiteral("archive"), task.archive);
    number(QStringLiteral("bits"), task.bits);
    number(QStringLiteral("bloc"), task.bloc);
    number(QStringLiteral("maxspeed"), task.maxspeed);
    number(QStringLiteral("linkfile"), task.linkfile);
    text(QStringLiteral("createdate"), task.createdate.toString(date));
    text(QStringLiteral("createtime"), task.createtime.toString(QStringLiteral("hh:mm:ss")));
    text(QStringLiteral("firstexecdate"), task.firstexecdate.toString(date));
    text(QStringLiteral("firstexectime"), task.firstexectime.toString(minutes));
    text(QStringLiteral("lastexecdate"), task.lastexecdate.toString(date));
    text(QStringLiteral("lastexectime"), task.lastexectime.toString(minutes));
    number(QStringLiteral("lastexecstate"), task.lastexecstate);
    text(QStringLiteral("lastsuccdate"), task.lastsuccdate.toString(date));
    text(QStringLiteral("lastsucctime"), task.lastsucctime.toString(minutes));
    number(QStringLiteral("exectimesoftoday"), task.exectimesoftoday);
    text(QStringLiteral("restoremode"), task.restoremode);
    text(QStringLiteral("lastversion"), flag(task.lastversion));
    text(QStringLiteral("fdebut"), task.fdebut.toString(dateTime));
    text(QStringLiteral("ffin"), task.ffin.toString(dateTime));
    number(QStringLiteral("nversion"), task.nversion);
    m_xml.writeEndElement();
}

void ConfigFileWriter::writeFlags(const QString &element, const QString &childPrefix,
                                  const int *flags, int count)
{
    startOneLine(element);
    // Indexes run from 1 to count, so flags must hold count+1 entries and index 0 is never read.
    // For weekday, count 7 writes w1..w7 from flags[1]..flags[7].
    for (int i = 1; i <= count; ++i)
        number(childPrefix + QString::number(i), flags[i]);
    endOneLine();
}

void ConfigFileWriter::text(const QString &element, const QString &value)
{
    m_xml.writeTextElement(element, value);
}

void ConfigFileWriter::number(const QString &element, qint64 value)
{
    m_xml.writeTextElement(element, QString::number(value));
}

// Tries three outcomes in order. First, plain scrambled text when Util::IsScrambleSafe accepts the
// value for this key. Next, the escaped form, kept only if it unscrambles back to exactly the
// original. Otherwise, an empty element and a refused write.
void ConfigFileWriter::scrambled(const QString &element, const QString &value)
{
    if (Util::IsScrambleSafe(value, m_key)) {
        m_xml.writeTextElement(element, Util::ScrambleText(value, m_key));
        return;
    }
    const QString escaped = Util::ScrambleEscaped(value, m_key);
    // The round trip is checked rather than assumed, so a value that would load back differently
    // is never written.
    if (Util::UnscrambleEscaped(escaped, m_key) != value) {
        // Only the element's name: the value is a secret.
        if (!m_refused)
            m_failedElement = element;
        // The flag is set after the check above, so only the first failing element of a write is
        // recorded.
        m_refused = true;
        // The empty element keeps the document well-formed; write() discards the bytes anyway
        // because it returns false.
        m_xml.writeEmptyElement(element);
        return;
    }
    m_xml.writeStartElement(element);
    // The mark has to precede the characters, since attributes are only accepted right after the
    // start tag.
    m_xml.writeAttribute(SCRAMBLE_ESCAPED_MARK, QStringLiteral("1"));
    m_xml.writeCharacters(escaped);
    m_xml.writeEndElement();
}

void ConfigFileWriter::startOneLine(const QString &element)
{
    m_xml.writeStartElement(element);
    // Formatting goes off after the start tag, so the start tag itself is still indented on its
    // own line while its children and end tag follow on that line.
    m_xml.setAutoFormatting(false);
}

void ConfigFileWriter::endOneLine()
{
    m_xml.writeEndElement();
    // Re-enabled after the end tag so the next sibling starts a new line. One-line elements must
    // not nest, because an inner end would switch formatting back on early.
    m_xml.setAutoFormatting(true);
}
