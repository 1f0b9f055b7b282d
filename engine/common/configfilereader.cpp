/*
 * Walks a parsed configuration tree and copies each recognised element into the settings, a new
 * site or a new task. Lookup tables map a tag to a pointer to the record's member, grouped by
 * value kind: texts, scrambled secrets, numbers, switches, dates and times. readInto tries the
 * text and secret tables first; each caller then falls back to its own tables and to the tags it
 * handles one by one. Numbers go through readNumber, which keeps the old value and notes the
 * damage when the text does not fit the field. Some task counters are checked against dates read
 * earlier in the same task, so element order inside a task matters.
 */
#include "configfilereader.h"

#include "configfilewriter.h"
#include "configxml.h"
#include "engineconstants.h"
#include "siteinfo.h"
#include "taskbilan.h"
#include "util.h"
#include "xmlelement.h"

#include <QHash>
#include <QSet>

namespace {

// One lookup both recognises a tag and names the field to set. QHash::value returns a null member
// pointer for an unknown tag, and the callers test that as false.
template<class Record, class Member> using Table = QHash<QString, Member Record::*>;

using Sign = ConfigFileReader::Sign;

// These texts are copied as they stand. The "softver" tag fills softverRead, not a member of the
// same name.
const Table<ConfigXML, QString> &globalTexts()
{
    static const Table<ConfigXML, QString> table = {
        {QStringLiteral("login"), &ConfigXML::login},
        {QStringLiteral("beneficiaire"), &ConfigXML::beneficiaire},
        {QStringLiteral("server"), &ConfigXML::server},
        {QStringLiteral("port"), &ConfigXML::port},
        {QStringLiteral("passive"), &ConfigXML::passive},
        {QStringLiteral("proxyserver"), &ConfigXML::proxyserver},
        {QStringLiteral("proxyport"), &ConfigXML::proxyport},
        {QStringLiteral("proxytype"), &ConfigXML::proxytype},
        {QStringLiteral("proxyusername"), &ConfigXML::proxyusername},
        {QStringLiteral("proxypassword"), &ConfigXML::proxypassword},
        {QStringLiteral("softbar"), &ConfigXML::softbar},
        {QStringLiteral("softver"), &ConfigXML::softverRead},
        {QStringLiteral("basever"), &ConfigXML::basever},
        {QStringLiteral("created"), &ConfigXML::created},
        {QStringLiteral("modified"), &ConfigXML::modified},
        {QStringLiteral("lasterror"), &ConfigXML::lastError},
        {QStringLiteral("spaceinfo"), &ConfigXML::spaceinfo},
        {QStringLiteral("lang"), &ConfigXML::lang},
        {QStringLiteral("workpath"), &ConfigXML::workpath},
        {QStringLiteral("configpath"), &ConfigXML::configpath},
        {QStringLiteral("serviceurl"), &ConfigXML::serviceurl},
        {QStringLiteral("knownhosts"), &ConfigXML::knownhosts},
        {QStringLiteral("hostkeypin"), &ConfigXML::hostkeypin},
    };
    return table;
}

// Secrets are stored scrambled in the file and pass through unscrambled() with the reader's key.
const Table<ConfigXML, QString> &globalSecrets()
{
    static const Table<ConfigXML, QString> table = {
        {QStringLiteral("passwd"), &ConfigXML::passwd},
        {QStringLiteral("pincode"), &ConfigXML::pincode},
        {QStringLiteral("lockcode"), &ConfigXML::lockcode},
        {QStringLiteral("loginuser"), &ConfigXML::loginuser},
        {QStringLiteral("loginpass"), &ConfigXML::loginpass},
        {QStringLiteral("servicekey"), &ConfigXML::servicekey},
        {QStringLiteral("mailmarker"), &ConfigXML::mailmarker},
    };
    return table;
}

// Each of these numbers is read as an int; globalNumberSign decides whether it may go below 0.
const Table<ConfigXML, int> &globalNumbers()
{
    static const Table<ConfigXML, int> table = {
        {QStringLiteral("reconnectnum"), &ConfigXML::reconnectnum},
        {QStringLiteral("reconnectsecs"), &ConfigXML::reconnectsecs},
        {QStringLiteral("proxy"), &ConfigXML::proxy},
        {QStringLiteral("proxyauth"), &ConfigXML::proxyauth},
        {QStringLiteral("proxyignore"), &ConfigXML::proxyignore},
        {QStringLiteral("serverfiles"), &ConfigXML::serverfiles},
        {QStringLiteral("nextname"), &ConfigXML::nextname},
        {QStringLiteral("servershow"), &ConfigXML::servershow},
        {QStringLiteral("service"), &ConfigXML::service},
        {QStringLiteral("index"), &ConfigXML::index},
        {QStringLiteral("recycle"), &ConfigXML::recycle},
        {QStringLiteral("bloc"), &ConfigXML::bloc},
        {QStringLiteral("debug"), &ConfigXML::debug},
        {QStringLiteral("basedebug"), &ConfigXML::basedebug},
        {QStringLiteral("discordance"), &ConfigXML::discordance},
        {QStringLiteral("cpu"), &ConfigXML::cpu},
        {QStringLiteral("mail"), &ConfigXML::mail},
        {QStringLiteral("autostart"), &ConfigXML::autostart},
        {QStringLiteral("hidespace"), &ConfigXML::hidespace},
        {QStringLiteral("blocksleep"), &ConfigXML::blocksleep},
        {QStringLiteral("autoupdate"), &ConfigXML::autoupdate},
        {QStringLiteral("autologin"), &ConfigXML::autologin},
        {QStringLiteral("lockwindows"), &ConfigXML::lockwindows},
        {QStringLiteral("servicetimeout"), &ConfigXML::servicetimeout},
    };
    return table;
}

/** The global numbers that may be below 0: only kept and written back. */
Sign globalNumberSign(const QString &key)
{
    // Only these two tags accept a negative number. Any other global, for example "reconnectnum"
    // with "-1", keeps its old value and is noted as damaged.
    return key == QLatin1String("serverfiles") || key == QLatin1String("servershow")
        ? Sign::Any
        : Sign::NotNegative;
}

// Switches are read as ints, so "2" reads as true and "-1" is damage.
const Table<ConfigXML, bool> &globalSwitches()
{
    static const Table<ConfigXML, bool> table = {
        {QStringLiteral("pinserver"), &ConfigXML::pinserver},
        {QStringLiteral("rawread"), &ConfigXML::rawread},
    };
    return table;
}

// A site has only texts and secrets; any other tag inside a site is passed over.
const Table<SiteInfo, QString> &siteTexts()
{
    static const Table<SiteInfo, QString> table = {
        {QStringLiteral("cloud"), &SiteInfo::cloud},
        {QStringLiteral("bucket"), &SiteInfo::bucket},
        {QStringLiteral("host"), &SiteInfo::host},
        {QStringLiteral("port"), &SiteInfo::port},
        {QStringLiteral("mode"), &SiteInfo::mode},
        {QStringLiteral("destpath"), &SiteInfo::destpath},
        {QStringLiteral("user"), &SiteInfo::user},
        {QStringLiteral("beneficiaire"), &SiteInfo::beneficiaire},
    };
    return table;
}

const Table<SiteInfo, QString> &siteSecrets()
{
    static const Table<SiteInfo, QString> table = {
        {QStringLiteral("passwd"), &SiteInfo::passwd},
        {QStringLiteral("pincode"), &SiteInfo::pincode},
    };
    return table;
}

const Table<TaskBilan, QString> &taskTexts()
{
    static const Table<TaskBilan, QString> table = {
        {QStringLiteral("sitename"), &TaskBilan::sitename},
        {QStringLiteral("bucket"), &TaskBilan::bucket},
        {QStringLiteral("host"), &TaskBilan::host},
        {QStringLiteral("port"), &TaskBilan::port},
        {QStringLiteral("mode"), &TaskBilan::mode},
        {QStringLiteral("destpath"), &TaskBilan::destpath},
        {QStringLiteral("user"), &TaskBilan::user},
        {QStringLiteral("savetype"), &TaskBilan::savetype},
        {QStringLiteral("containerID"), &TaskBilan::containerID},
        {QStringLiteral("dbhost"), &TaskBilan::dbhost},
        {QStringLiteral("dbport"), &TaskBilan::dbport},
        {QStringLiteral("dbusername"), &TaskBilan::dbusername},
        {QStringLiteral("savecontent"), &TaskBilan::savecontent},
        {QStringLiteral("file"), &TaskBilan::file},
        {QStringLiteral("direct"), &TaskBilan::direct},
        {QStringLiteral("sql"), &TaskBilan::sql},
        {QStringLiteral("vm"), &TaskBilan::vm},
        {QStringLiteral("localdir"), &TaskBilan::localdir},
        {QStringLiteral("restoredir"), &TaskBilan::restoredir},
        {QStringLiteral("myhome"), &TaskBilan::myhome},
        {QStringLiteral("mydoc"), &TaskBilan::mydoc},
        {QStringLiteral("outlook"), &TaskBilan::outlook},
        {QStringLiteral("thunder"), &TaskBilan::thunder},
        {QStringLiteral("express"), &TaskBilan::express},
        {QStringLiteral("ie"), &TaskBilan::ie},
        {QStringLiteral("chrome"), &TaskBilan::chrome},
        {QStringLiteral("firefox"), &TaskBilan::firefox},
        {QStringLiteral("execmode"), &TaskBilan::execmode},
        {QStringLiteral("intel_suspend"), &TaskBilan::intel_suspend},
        {QStringLiteral("time"), &TaskBilan::time},
        {QStringLiteral("compensation"), &TaskBilan::compensation},
        {QStringLiteral("stoptime"), &TaskBilan::stoptime},
        {QStringLiteral("beforescript"), &TaskBilan::beforescript},
        {QStringLiteral("afterscript"), &TaskBilan::afterscript},
        {QStringLiteral("restoremode"), &TaskBilan::restoremode},
    };
    return table;
}

const Table<TaskBilan, QString> &taskSecrets()
{
    static const Table<TaskBilan, QString> table = {
        {QStringLiteral("passwd"), &TaskBilan::passwd},
        {QStringLiteral("pincode"), &TaskBilan::pincode},
        {QStringLiteral("dbpassword"), &TaskBilan::dbpassword},
    };
    return table;
}

// These are int fields; taskNumberSign gives each one its sign rule.
const Table<TaskBilan, int> &taskNumbers()
{
    static const Table<TaskBilan, int> table = {
        {QStringLiteral("restoreonly"), &TaskBilan::restoreonly},
        {QStringLiteral("hidefile"), &TaskBilan::hidefile},
        {QStringLiteral("systemfile"), &TaskBilan::systemfile},
        {QStringLiteral("analyzefiles"), &TaskBilan::analyzefiles},
        {QStringLiteral("exclude"), &TaskBilan::exclude},
        {QStringLiteral("intel_min"), &TaskBilan::intel_min},
        {QStringLiteral("intel_once"), &TaskBilan::intel_once},
        {QStringLiteral("intel_idle"), &TaskBilan::intel_idle},
        {QStringLiteral("intel_cpu"), &TaskBilan::intel_cpu},
        {QStringLiteral("timetype"), &TaskBilan::timetype},
        {QStringLiteral("rundate"), &TaskBilan::rundate},
        {QStringLiteral("startup"), &TaskBilan::startup},
        {QStringLiteral("shutdown"), &TaskBilan::shutdown},
        {QStringLiteral("syncdays"), &TaskBilan::syncdays},
        {QStringLiteral("weeksubday"), &TaskBilan::weeksubday},
        {QStringLiteral("fullsave"), &TaskBilan::fullsave},
        {QStringLiteral("archive"), &TaskBilan::archive},
        {QStringLiteral("bits"), &TaskBilan::bits},
        {QStringLiteral("bloc"), &TaskBilan::bloc},
        {QStringLiteral("maxspeed"), &TaskBilan::maxspeed},
        {QStringLiteral("lastexecstate"), &TaskBilan::lastexecstate},
        {QStringLiteral("nversion"), &TaskBilan::nversion},
    };
    return table;
}

/** The task numbers that may be below 0: syncdays (below 0, deletions are
 *  not propagated) and the options that are only kept, copied and reported. */
Sign taskNumberSign(const QString &key)
{
    static const QSet<QString> signedKeys = {
        QStringLiteral("syncdays"),  QStringLiteral("intel_once"), QStringLiteral("intel_idle"),
        QStringLiteral("intel_cpu"), QStringLiteral("fullsave"),   QStringLiteral("archive"),
        QStringLiteral("nversion"),
    };
    // A tag missing from the set, including any unknown tag, gets NotNegative.
    return signedKeys.contains(key) ? Sign::Any : Sign::NotNegative;
}

// Dates must match "yyyy-MM-dd" exactly. A text that does not match gives an invalid QDate, and
// unlike a number it is not noted as damaged.
const Table<TaskBilan, QDate> &taskDates()
{
    static const Table<TaskBilan, QDate> table = {
        {QStringLiteral("createdate"), &TaskBilan::createdate},
        {QStringLiteral("firstexecdate"), &TaskBilan::firstexecdate},
        {QStringLiteral("lastexecdate"), &TaskBilan::lastexecdate},
        {QStringLiteral("lastsuccdate"), &TaskBilan::lastsuccdate},
        {QStringLiteral("continueday"), &TaskBilan::continueday},
    };
    return table;
}

// Times to the minute; createtime, to the second, is read apart.
const Table<TaskBilan, QTime> &taskTimes()
{
    static const Table<TaskBilan, QTime> table = {
        {QStringLiteral("intel_du"), &TaskBilan::intel_du},
        {QStringLiteral("intel_au"), &TaskBilan::intel_au},
        {QStringLiteral("firstexectime"), &TaskBilan::firstexectime},
        {QStringLiteral("lastexectime"), &TaskBilan::lastexectime},
        {QStringLiteral("lastsucctime"), &TaskBilan::lastsucctime},
    };
    return table;
}

/** The whole text as a number of the type, blanks around it allowed (as
 *  QString::toInt and toLongLong read it). */
bool parseNumber(const QString &text, int &number)
{
    // ok is false for a text that is not a number and for one out of int range. For example,
    // "3000000000" fails here but fits the qint64 overload below. The template picks the overload
    // from the field's type.
    bool ok = false;
    number = text.toInt(&ok);
    return ok;
}

bool parseNumber(const QString &text, qint64 &number)
{
    bool ok = false;
    number = text.toLongLong(&ok);
    return ok;
}

// With no tag, every child's text is taken; with a tag, only the children carrying it. Document
// order is kept, and an element with no children gives an empty list.
QStringList childTexts(const XmlElement &element, const QString &tag = QString())
{
    QStringList texts;
    for (const XmlElement &child : element.children)
        if (tag.isEmpty() || child.tag == tag)
            texts << child.text;
    return texts;
}

/** The secret an element holds, escaped or in the plain scrambled form. */
QString unscrambled(const XmlElement &element, quint8 key)
{
    // Only the exact mark value "1" selects the escaped decoding. A missing or different mark
    // sends the text through ScrambleText with the same key.
    if (element.attribute(SCRAMBLE_ESCAPED_MARK) == QLatin1String("1"))
        return Util::UnscrambleEscaped(element.text, key);
    return Util::ScrambleText(element.text, key);
}

template<class Record>
bool readInto(Record &record, const XmlElement &element, const Table<Record, QString> &texts,
              const Table<Record, QString> &secrets, quint8 key)
{
    // Texts are looked up before secrets, so a tag listed in both would be read as a text. A false
    // return lets the caller try its other tables.
    if (const auto member = texts.value(element.tag)) {
        record.*member = element.text;
        return true;
    }
    if (const auto member = secrets.value(element.tag)) {
        record.*member = unscrambled(element, key);
        return true;
    }
    return false;
}

} // namespace

ConfigFileReader::ConfigFileReader(ConfigXML &settings, QList<SiteInfo *> &sites,
                                   QList<TaskBilan *> &tasks, quint8 scrambleKey,
                                   const QDate &today)
    : m_settings(settings)
    , m_sites(sites)
    , m_tasks(tasks)
    , m_key(scrambleKey)
    , m_today(today)
{
}

void ConfigFileReader::apply(const XmlElement &root)
{
    // Only "sites" and "tasks" are containers; every other top-level tag goes to readGlobal, which
    // ignores the ones it does not know. Children of the containers with another tag are skipped.
    // Each container appends, so a second "sites" element adds more sites rather than replacing
    // the first ones.
    for (const XmlElement &element : root.children) {
        if (element.tag == QLatin1String("sites")) {
            for (const XmlElement &site : element.children)
                if (site.tag == QLatin1String("site"))
                    readSite(site);
        } else if (element.tag == QLatin1String("tasks")) {
            for (const XmlElement &task : element.children)
                if (task.tag == QLatin1String("task"))
                    readTask(task);
        } else {
            readGlobal(element);
        }
    }
}

template<class T>
void ConfigFileReader::readNumber(const QString &task, const XmlElement &element, T &value,
                                  Sign sign, const QString &field)
{
    // The text is parsed into a local, so a failed read never touches value. For example, " 12 "
    // gives 12. "-3" on a NotNegative field keeps the old value and is noted under the element's
    // tag, or under field when one is given.
    T number = 0;
    if (parseNumber(element.text, number) && (sign == Sign::Any || number >= 0)) {
        value = number;
        return;
    }
    // A blank text has always read as 0: no damage where the field is 0 already.
    if (!element.text.trimmed().isEmpty() || value != 0)
        m_damaged.append({task, field.isEmpty() ? element.tag : field, element.text});
}

void ConfigFileReader::readSwitch(const QString &task, const XmlElement &element, bool &value)
{
    // The switch's current value seeds the number, so a text that does not read leaves the switch
    // as it was. Any accepted non-zero number means true.
    int number = value ? 1 : 0;
    readNumber(task, element, number, Sign::NotNegative);
    value = number != 0;
}

void ConfigFileReader::readFlags(const QString &task, const XmlElement &element, int *flags,
                                 int count)
{
    // Flags are filled from index 1, so the array must hold at least count + 1 ints, and index 0
    // is never written. For example, weekday with 9 children fills flags[1..7] and skips the last
    // two. Damage is named with both tags joined, such as "weekday/d".
    int index = 1;
    for (const XmlElement &child : element.children) {
        if (index > count)
            break;
        readNumber(task, child, flags[index++], Sign::NotNegative,
                   element.tag + QLatin1Char('/') + child.tag);
    }
}

void ConfigFileReader::readGlobal(const XmlElement &element)
{
    // Tables are tried in this order: texts and secrets, then numbers, switches, and the skin tag.
    // A tag matching none of them is ignored. An empty skin text falls back to the built-in
    // default skin.
    if (readInto(m_settings, element, globalTexts(), globalSecrets(), m_key))
        return;
    if (const auto member = globalNumbers().value(element.tag))
        readNumber(QString(), element, m_settings.*member, globalNumberSign(element.tag));
    else if (const auto member = globalSwitches().value(element.tag))
        readSwitch(QString(), element, m_settings.*member);
    else if (element.tag == QLatin1String("skin"))
        m_settings.skin = element.text.isEmpty() ? QStringLiteral(":/skin/0_big") : element.text;
}

void ConfigFileReader::readSite(const XmlElement &element)
{
    // The site is appended before its children are read and goes into the caller's list; the
    // reader never frees it. Its name comes only from the "name" attribute.
    auto *site = new SiteInfo;
    site->name = element.attribute(QStringLiteral("name"));
    m_sites.append(site);
    for (const XmlElement &child : element.children)
        readInto(*site, child, siteTexts(), siteSecrets(), m_key);
}

void ConfigFileReader::readTask(const XmlElement &element)
{
    auto *task = new TaskBilan;
    const QString name = element.attribute(QStringLiteral("name"));
    task->name = name;
    // IsLocalTask is checked from the name alone, before any child is read. A later "cloud" child
    // can still overwrite the cloud set here.
    if (task->IsLocalTask()) {
        task->remote = 0;
        task->cloud = PROTOCOL_COOL;
    }
    m_tasks.append(task);
    for (const XmlElement &child : element.children)
        readTaskChild(*task, name, child);
}

void ConfigFileReader::readTaskChild(TaskBilan &task, const QString &attributeName,
                                     const XmlElement &child)
{
    // Tags outside every table and outside the list below are passed over without any note.
    const QString &tag = child.tag;
    const QString &text = child.text;
    if (readInto(task, child, taskTexts(), taskSecrets(), m_key))
        return;
    if (const auto member = taskNumbers().value(tag)) {
        readNumber(attributeName, child, task.*member, taskNumberSign(tag));
    } else if (const auto member = taskDates().value(tag)) {
        // The pointer comes from the date table, so the same parse serves every date field.
        task.*member = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    } else if (const auto member = taskTimes().value(tag)) {
        // Times are read to the minute. A text that carries seconds does not match "hh:mm" and
        // gives an invalid QTime, which is why createtime has its own branch.
        task.*member = QTime::fromString(text, QStringLiteral("hh:mm"));
    } else if (tag == QLatin1String("createtime")) {
        task.createtime = QTime::fromString(text, QStringLiteral("hh:mm:ss"));
    } else if (tag == QLatin1String("savemode")) {
        // The check uses the name from the attribute, not task.name. A name that already ends with
        // LOCAL_TASK_MARK is left as it is, so the mark is never doubled.
        task.savemode = text;
        if (text == SAVETYPE_LOCAL && !attributeName.endsWith(LOCAL_TASK_MARK))
            task.name = attributeName + LOCAL_TASK_MARK;
    } else if (tag == QLatin1String("cloud")) {
        // Only PROTOCOL_COOL forces remote to 0. Any other cloud value leaves remote as it was,
        // including the 0 set for a local task.
        task.cloud = text;
        if (text == PROTOCOL_COOL)
            task.remote = 0;
    } else if (tag == QLatin1String("includes")) {
        task.includes = childTexts(child);
    } else if (tag == QLatin1String("excludes")) {
        task.excludes = childTexts(child);
    } else if (tag == QLatin1String("attachedElems")) {
        // Both lists come from the same element and are told apart by the child tag; children with
        // other tags are dropped.
        task.attachedbases = childTexts(child, QStringLiteral("base"));
        task.attachedfiles = childTexts(child, QStringLiteral("file"));
    } else if (tag == QLatin1String("extlist")) {
        // An empty entry would match every file without an extension.
        task.extlist = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    } else if (tag == QLatin1String("weekday")) {
        readFlags(attributeName, child, task.weekday, 7);
    } else if (tag == QLatin1String("monthday")) {
        readFlags(attributeName, child, task.monthday, 31);
    } else if (tag == QLatin1String("month")) {
        readFlags(attributeName, child, task.month, 12);
    } else if (tag == QLatin1String("analyzesize")) {
        readNumber(attributeName, child, task.analyzesize, Sign::NotNegative);
    } else if (tag == QLatin1String("usedocker")) {
        readSwitch(attributeName, child, task.usedocker);
    } else if (tag == QLatin1String("lastversion")) {
        readSwitch(attributeName, child, task.lastversion);
    } else if (tag == QLatin1String("version")) {
        // An empty version reads as 1 and is not noted as damage. Any other text goes through the
        // usual number check.
        if (text.isEmpty())
            task.version = 1;
        else
            readNumber(attributeName, child, task.version, Sign::NotNegative);
    } else if (tag == QLatin1String("linkfile")) {
        // The element's presence alone sets linkfile; its text is never read.
        task.linkfile = 1;
    } else if (tag == QLatin1String("fdebut") || tag == QLatin1String("ffin")) {
        // An empty text keeps the previous value. A text that does not match the format gives an
        // invalid QDateTime.
        if (!text.isEmpty())
            (tag == QLatin1String("fdebut") ? task.fdebut : task.ffin)
                = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm"));
    } else if (tag == QLatin1String("exectimesoftoday")) {
        // lastexecdate comes before it in the file.
        readNumber(attributeName, child, task.exectimesoftoday, Sign::NotNegative);
        // The count only holds for the day it was made. For example, with lastexecdate yesterday,
        // a stored 4 becomes 0.
        if (task.lastexecdate != m_today)
            task.exectimesoftoday = 0;
    } else if (tag == QLatin1String("continueexectimes") && !text.isEmpty()) {
        // continueday comes before it in the file.
        readNumber(attributeName, child, task.continueexectimes, Sign::NotNegative);
        // An empty text never reaches this branch, matches no later one, and so is passed over
        // with no damage noted.
        if (task.continueday != m_today)
            task.continueexectimes = 0;
    } else if (tag == QLatin1String("continueexecfiles") && !text.isEmpty()) {
        // This counter shares continueday with continueexectimes, so both are reset together on a
        // new day.
        readNumber(attributeName, child, task.continueexecfiles, Sign::NotNegative);
        if (task.continueday != m_today)
            task.continueexecfiles = 0;
    }
}
