// The configuration object's two files: the configuration itself and the
// last-run summary "lastlog.xml". The forms live in ConfigFileWriter,
// ConfigFileReader and LastLogFile; this is where locks, paths and the
// backup copy are decided.

#include "configxml.h"

#include "configfilereader.h"
#include "configfilewriter.h"
#include "engineconstants.h"
#include "lastlogfile.h"
#include "privatefile.h"
#include "systemglobal.h"
#include "taskbilan.h"
#include "util.h"
#include "xmlelement.h"

#include <QFile>
#include <QFileInfo>
#include <QWriteLocker>

namespace {

// A smaller file is not worth keeping (an empty or unfinished configuration).
constexpr qint64 BACKUP_MIN_SIZE = 100;

/** Keeps the file at path, when larger than BACKUP_MIN_SIZE, as the data
 *  folder's backup copy. A failed copy is passed over. */
void keepBackupCopy(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() <= BACKUP_MIN_SIZE)
        return;
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly) || !Util::EnsureDataDir())
        return;
    PrivateFile::Save(Util::DataDir() + QLatin1Char('/') + APP_BASE_NAME
                          + QStringLiteral("_old.cfg"),
                      source.readAll());
}

/** The whole file, parsed; false when it is missing, unreadable or not well formed. */
bool parseFile(const QString &path, XmlElement &root)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return XmlElement::Parse(file.readAll(), root);
}

/** The program's row for a number of the file that its field did not take. */
void logDamagedNumber(ConfigXML &config, const ConfigFileReader::DamagedNumber &number)
{
    QString description = ConfigXML::tr("damaged number, default kept") + QStringLiteral(" : ")
        + number.field + QStringLiteral(" = \"") + number.text + QLatin1Char('"');
    if (!number.task.isEmpty())
        description += QStringLiteral(" (") + ConfigXML::tr("task") + QLatin1Char(' ') + number.task
            + QLatin1Char(')');
    config.LogAppEvent(QStringLiteral("config"), description, ConfigXML::tr("warning"));
}

} // namespace

ConfigXML &ConfigXML::settingsObject()
{
    ConfigXML *global = GetConfig();
    return global ? *global : *this;
}

bool ConfigXML::SaveConfig(const QString &path, bool backup)
{
    ConfigXML &settings = settingsObject();
    for (const QString *key : {&settings.login, &settings.passwd, &settings.server, &settings.port})
        if (key->trimmed().isEmpty())
            return false;

    QWriteLocker locker(&settingsLock);
    if (CONFIG_SAVE_BLOCKED)
        return true;
    const QString target = path.isEmpty() ? Util::ConfigFilePath() : path;
    if (BASEVER_FROM_PRODUCT)
        settings.basever = PRODUCT_VERSION;

    ConfigFileWriter writer(settings, settings.scrambleKey);
    QByteArray bytes;
    if (!writer.write(sites, tasks, bytes)) {
        // A plain value that XML cannot carry is not named: it may be anything.
        if (!writer.failedElement().isEmpty())
            Util::WriteTrace(QStringLiteral("configuration not saved: the value of %1 would not "
                                            "read back")
                                 .arg(writer.failedElement()));
        return false;
    }
    if (path.isEmpty() && !Util::EnsureDataDir())
        return false;
    return PrivateFile::Save(target, bytes, [&target, backup] {
        if (backup)
            keepBackupCopy(target);
    });
}

bool ConfigXML::LoadConfig(const QString &path, bool applyFixups)
{
    return LoadConfig(path, applyFixups, QDate::currentDate());
}

bool ConfigXML::LoadConfig(const QString &path, bool applyFixups, const QDate &today)
{
    QList<ConfigFileReader::DamagedNumber> damaged;
    {
        QWriteLocker locker(&settingsLock);
        XmlElement root;
        if (!parseFile(path.isEmpty() ? Util::ConfigFilePath() : path, root))
            return false;
        ConfigXML &settings = settingsObject();
        ConfigFileReader reader(settings, sites, tasks, settings.scrambleKey, today);
        reader.apply(root);
        damaged = reader.damagedNumbers();
        if (applyFixups)
            applyLoadFixupsUnlocked();
    }
    // Logged once the lock is let go: no one waits on the log database for it.
    for (const ConfigFileReader::DamagedNumber &number : qAsConst(damaged))
        logDamagedNumber(*this, number);
    return true;
}

void ConfigXML::ApplyLoadFixups()
{
    QWriteLocker locker(&settingsLock);
    applyLoadFixupsUnlocked();
}

void ConfigXML::applyLoadFixupsUnlocked()
{
    ConfigXML &settings = settingsObject();
    if (settings.lang.trimmed().isEmpty())
        settings.lang = QStringLiteral("French");

    settings.fullHost = settings.server;
    if (!settings.fullHost.contains(QLatin1Char('.')))
        settings.fullHost += SERVER_DOMAIN_SUFFIX;

    if (settings.workpath.isEmpty() || !QFileInfo(settings.workpath).isDir()) {
        settings.workpath = TEMP_DIR;
        Util::EnsurePrivateDir(TEMP_DIR);
    }
    if (settings.configpath.isEmpty() || !QFileInfo(settings.configpath).isDir()) {
        settings.configpath = DATA_DIR;
        Util::EnsurePrivateDir(DATA_DIR);
    }
    if (settings.configpath.endsWith(QLatin1Char('/'))
        || settings.configpath.endsWith(QLatin1Char('\\')))
        settings.configpath.chop(1);

    if (settings.basever < QLatin1String("1.70") && settings.blocksleep == 0) {
        settings.blocksleep = 1;
        settings.basever = QStringLiteral("1.70");
    }

    if (settings.recycle != 0 && !findTaskUnlocked(RECYCLE_DIR))
        addRecycleTaskUnlocked();
}

bool ConfigXML::SaveLastLog(const QString &path)
{
    QWriteLocker locker(&settingsLock);
    return saveLastLogUnlocked(path);
}

bool ConfigXML::saveLastLogUnlocked(const QString &path)
{
    const auto kept = [this](const QString &name) {
        const TaskBilan *task = findTaskUnlocked(name);
        return task && task->restoreonly != 1;
    };
    QByteArray bytes;
    if (!LastLogFile::Write(lastLogs, kept, bytes))
        return false;
    if (path.isEmpty() && !Util::EnsureDataDir())
        return false;
    return PrivateFile::Save(path.isEmpty() ? Util::LastLogPath() : path, bytes);
}

bool ConfigXML::LoadLastLog(const QString &path)
{
    QWriteLocker locker(&settingsLock);
    XmlElement root;
    if (!parseFile(path.isEmpty() ? Util::LastLogPath() : path, root))
        return false;
    LastLogFile::Read(root, lastLogs);
    return true;
}
