// korbu-demo-run: drives the backup engine from the command line as its
// start-up would, for the demo tour and the tests.
//
//   setup FOLDER              a configuration with a remote task "Docs" (SFTP) and a
//                             local task "Docs[L]" (into the data folder) saving FOLDER
//   run TASK                  one backup: its last-run summary, then the stored paths it added
//   restore TASK FOLDER       the task's whole store back into FOLDER (restore thread)
//   delete TASK STORED...     stored files, one by one (delete thread)
//   logs                      the log browser on this week's log, searched, the
//                             newest run's summary open
//
// With a display, restore and delete show the engine's progress dialog; --png
// saves it once the work has ended. logs shows the browser until it is closed,
// or with --png (and --pages-png, the newest run's "upload" rows) saves it and
// ends; it needs a display or QT_QPA_PLATFORM. The engine fixes its data folder before
// main, so the driver runs itself again with a private XDG_DATA_HOME unless
// given one; calls that share a data folder are given the same XDG_DATA_HOME,
// and setup, whose configuration is for later calls, refuses to run without it.
#include "engineloader.h"
#include "threadrun.h"

#include "engine/common/configxml.h"
#include "engine/common/databaselocks.h"
#include "engine/common/lastlogrecord.h"
#include "engine/common/systemglobal.h"
#include "engine/common/taskbilan.h"
#include "engine/common/util.h"
#include "engine/tools/indextool.h"
#include "engine/tools/storednames.h"
#include "engine/views/logdetailwidget.h"
#include "engine/views/logwidget.h"
#include "engine/views/restoredialog.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHash>
#include <QLocale>
#include <QPixmap>
#include <QRandomGenerator>
#include <QReadLocker>
#include <QSet>
#include <QSettings>
#include <QTextStream>

#include <memory>

namespace {

const char CHILD_MARK[] = "KORBU_DEMO_RUN_DATA";
const QString REMOTE_TASK = QStringLiteral("Docs");
const QString LOCAL_TASK = QStringLiteral("Docs[L]");
const int DAY_MS = 24 * 3600 * 1000;

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

bool hasDisplay()
{
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
}

/** The caller gave no XDG_DATA_HOME: this call's data folder is its own, gone when it ends. */
bool privateDataFolder()
{
    return qEnvironmentVariableIsSet(CHILD_MARK);
}

/** The engine's windows as a user of the product sees them: French dates, the product's
 *  Tahoma at 9 points. */
void useProductLook()
{
    QLocale french(QLocale::French, QLocale::France);
    french.setNumberOptions(QLocale::OmitGroupSeparator);
    QLocale::setDefault(french);
    for (const char *font : {":/fonts/Tahoma/Tahoma-Regular.ttf", ":/fonts/Tahoma/Tahoma-Bold.ttf"})
        QFontDatabase::addApplicationFont(QString::fromLatin1(font));
    QApplication::setFont(QFont(QStringLiteral("Tahoma"), 9));
}

/** One option of the driver and the commands that take it, as its help text names them. */
struct DriverOption
{
    QCommandLineOption option;
    QStringList commands;
};

const QList<DriverOption> &driverOptions()
{
    static const QString setup = QStringLiteral("setup"), run = QStringLiteral("run"),
                         restore = QStringLiteral("restore"), remove = QStringLiteral("delete"),
                         logs = QStringLiteral("logs");
    static const QList<DriverOption> options = {
        {{QStringLiteral("config"),
          QStringLiteral("run, restore, delete, logs: the configuration file (default: the data "
                         "folder's)."),
          QStringLiteral("file")},
         {run, restore, remove, logs}},
        {{QStringLiteral("port"),
          QStringLiteral("setup: the SFTP server's port, 1 to 65535 (default 22)."),
          QStringLiteral("port")},
         {setup}},
        {{QStringLiteral("known-hosts"),
          QStringLiteral("setup: the known_hosts file holding the server's key."),
          QStringLiteral("file")},
         {setup}},
        {{QStringLiteral("settings"),
          QStringLiteral(
              "setup: the settings file holding the account (sftp/user, sftp/password)."),
          QStringLiteral("file")},
         {setup}},
        {{QStringLiteral("png"),
          QStringLiteral("restore, delete: save the progress dialog once the work has ended; "
                         "logs: save the browser and end."),
          QStringLiteral("file")},
         {restore, remove, logs}},
        {{QStringLiteral("pages-png"),
          QStringLiteral(
              "logs: save the newest run's \"upload\" rows as the page dialog shows them."),
          QStringLiteral("file")},
         {logs}},
    };
    return options;
}

const DriverOption *findOption(const QString &name)
{
    for (const DriverOption &each : driverOptions())
        if (each.option.names().contains(name))
            return &each;
    return nullptr;
}

void addDriverOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Drives the backup engine: setup FOLDER | run TASK | restore TASK FOLDER "
                       "| delete TASK STORED... | logs"));
    parser.addHelpOption();
    for (const DriverOption &each : driverOptions())
        parser.addOption(each.option);
}

/**
 * The command, read before the application object exists (it decides its
 * kind); the full parse follows on what the application leaves of the
 * arguments, Qt's own options taken out.
 */
QString commandOf(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    addDriverOptions(parser);
    parser.parse(arguments);
    return parser.positionalArguments().value(0);
}

const char USAGE[] = "usage: korbu-demo-run setup FOLDER | run TASK | restore TASK FOLDER | "
                     "delete TASK STORED... | logs   (--help for the options)";

/** An option as a command line spells it. */
QString dashed(const QString &name)
{
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

/** Why the parser refused the command line, in one line. */
QString parseFault(const QCommandLineParser &parser)
{
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty())
        return QStringLiteral("unknown option %1").arg(dashed(unknown.first()));
    // Otherwise the parser stopped at the last option it read: its value is missing, or it
    // was given one it does not take (--help=x).
    const QString last = parser.optionNames().value(parser.optionNames().size() - 1);
    const DriverOption *option = findOption(last);
    if (option && !option->option.valueName().isEmpty())
        return QStringLiteral("option %1 needs a value").arg(dashed(last));
    return QStringLiteral("option %1 takes no value").arg(dashed(last));
}

/** What is wrong with the options given to command, in one line; empty when nothing is. */
QString optionFault(const QCommandLineParser &parser, const QString &command)
{
    for (const QString &name : parser.optionNames()) {
        const DriverOption *option = findOption(name);
        if (!option)
            continue; // a help option: the help was shown
        if (!option->commands.contains(command))
            return QStringLiteral("option %1 is not for %2").arg(dashed(name), command);
        if (parser.values(name).contains(QString()))
            return QStringLiteral("option %1 needs a value").arg(dashed(name));
    }
    if (parser.isSet(QStringLiteral("port"))) {
        const QString port = parser.value(QStringLiteral("port"));
        bool number = false;
        if (port.toUShort(&number) == 0 || !number)
            return QStringLiteral("port %1 is not a number from 1 to 65535").arg(port);
    }
    return QString();
}

/**
 * What is wrong with the command line (an option, the command, then its task or folder),
 * in one line; empty when nothing is. parsed: what the parser's parse() answered.
 */
QString usageFault(const QCommandLineParser &parser, bool parsed)
{
    struct Shape
    {
        QStringList names;
        bool more;
    };
    static const QHash<QString, Shape> shapes = {
        {QStringLiteral("setup"), {{QStringLiteral("FOLDER")}, false}},
        {QStringLiteral("run"), {{QStringLiteral("TASK")}, false}},
        {QStringLiteral("restore"), {{QStringLiteral("TASK"), QStringLiteral("FOLDER")}, false}},
        {QStringLiteral("delete"), {{QStringLiteral("TASK"), QStringLiteral("STORED")}, true}},
        {QStringLiteral("logs"), {{}, false}},
    };
    if (!parsed)
        return parseFault(parser);
    QStringList arguments = parser.positionalArguments();
    const QString command = arguments.isEmpty() ? QString() : arguments.takeFirst();
    if (command.isEmpty())
        return QStringLiteral("no command given");
    if (!shapes.contains(command))
        return QStringLiteral("unknown command %1").arg(command);
    const QString fault = optionFault(parser, command);
    if (!fault.isEmpty())
        return fault;
    const Shape &shape = shapes.value(command);
    if (arguments.size() < shape.names.size())
        return QStringLiteral("%1: missing %2").arg(command, shape.names.at(arguments.size()));
    if (!shape.more && arguments.size() > shape.names.size())
        return QStringLiteral("%1: unexpected argument %2")
            .arg(command, arguments.at(shape.names.size()));
    if (command == QLatin1String("setup") && privateDataFolder())
        return QStringLiteral("setup needs XDG_DATA_HOME, the data folder that later calls share");
    const bool hasPng = parser.isSet(QStringLiteral("png"));
    if ((hasPng || command == QLatin1String("logs")) && !hasDisplay()
        && command != QLatin1String("run") && command != QLatin1String("setup"))
        return QStringLiteral("%1%2 needs a display or QT_QPA_PLATFORM")
            .arg(command, hasPng ? QStringLiteral(" --png") : QString());
    return QString();
}

/** Saves a grab of widget as png; false (with the reason) when it cannot. */
bool savePicture(QWidget &widget, const QString &png, const char *what)
{
    if (!widget.grab().save(png, "PNG")) {
        err() << "cannot save " << png << '\n';
        return false;
    }
    out() << what << ' ' << QFileInfo(png).absoluteFilePath() << '\n';
    return true;
}

/**
 * The engine's progress dialog of one restore or deletion, when there is a
 * display; without one every call does nothing.
 */
class ProgressWindow
{
public:
    ProgressWindow(const QString &task, const QString &title, const QString &status)
    {
        if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
            return;
        m_dialog = std::make_unique<RestoreDialog>();
        m_dialog->SetTaskInfo(task, title, status);
        m_dialog->show();
    }

    QObject *receiver() const { return m_dialog.get(); }

    /** Lets the last queued progress arrive, then saves the dialog as png (when given). */
    bool finish(const QString &png)
    {
        if (!m_dialog)
            return png.isEmpty();
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return png.isEmpty() || savePicture(*m_dialog, png, "dialog");
    }

private:
    std::unique_ptr<RestoreDialog> m_dialog;
};

int setup(const QCommandLineParser &parser, const QStringList &arguments)
{
    const QFileInfo folder(arguments.first());
    if (!folder.isDir()) {
        err() << "no folder " << arguments.first() << '\n';
        return 2;
    }
    enginerun::RemoteTaskSetup remote;
    remote.taskName = REMOTE_TASK;
    remote.sources = QStringList{folder.absoluteFilePath()};
    if (parser.isSet(QStringLiteral("port")))
        remote.port = parser.value(QStringLiteral("port")).toUShort();
    if (parser.isSet(QStringLiteral("known-hosts")))
        remote.knownHosts
            = QFileInfo(parser.value(QStringLiteral("known-hosts"))).absoluteFilePath();
    // The account comes from the file the demo SFTP server wrote, never from the command line.
    if (parser.isSet(QStringLiteral("settings"))) {
        const QString file = parser.value(QStringLiteral("settings"));
        if (!QFileInfo(file).isReadable()) {
            err() << "cannot read " << file << '\n';
            return 2;
        }
        QSettings settings(file, QSettings::IniFormat);
        settings.setIniCodec("UTF-8");
        remote.user = settings.value(QStringLiteral("sftp/user")).toString();
        remote.password = settings.value(QStringLiteral("sftp/password")).toString();
        if (remote.user.isEmpty()) {
            err() << file << " holds no sftp/user\n";
            return 2;
        }
    }
    const bool withAccount = !remote.user.isEmpty();
    if (!withAccount) {
        // The configuration holds an account in any case; this one opens nothing.
        remote.user = QStringLiteral("demo");
        remote.password = QString::number(QRandomGenerator::system()->generate64(), 16);
    }
    remote.pinCode = QString::number(QRandomGenerator::system()->generate64(), 16);
    const QString data = Util::DataDir();
    remote.workFolder = data + QStringLiteral("/work");
    remote.signatureFolder = data + QStringLiteral("/signs");
    remote.index = true;
    remote.versionsKept = 1;
    remote.syncDays = -1;
    remote.blockMode = true;

    enginerun::RemoteTaskSetup local = remote;
    local.taskName = LOCAL_TASK;
    local.localDestination = data + QStringLiteral("/destination");
    if (!QDir().mkpath(local.localDestination)
        || !enginerun::WriteConfiguration(QList<enginerun::RemoteTaskSetup>{remote, local})) {
        err() << "cannot write the configuration " << Util::ConfigFilePath() << '\n';
        return 1;
    }
    out() << "configuration " << Util::ConfigFilePath() << '\n'
          << "task " << REMOTE_TASK << ": " << remote.sources.first() << " -> sftp://"
          << remote.host << ':' << remote.port << '/' << "votrecompte/docs"
          << (withAccount ? "" : " (no account given: it cannot connect)") << '\n'
          << "task " << LOCAL_TASK << ": " << local.sources.first() << " -> "
          << local.localDestination << "/votrecompte/docs[l]\n";
    return 0;
}

/**
 * The objects the task's store holds, each named as delete takes it: below the
 * destination folder for a local task (its store walked), below the account for
 * a remote one (the engine's index of the store; none with the index off).
 */
QSet<QString> storedObjects(const QString &task)
{
    QSet<QString> objects;
    if (enginerun::IsLocalTask(task)) {
        const QDir destination(GetConfig()->FindTask(task)->localdir);
        QDirIterator walk(enginerun::TaskStoreFolder(task),
                          QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                          QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            const QString path = walk.next();
            if (ClassifyStoredEntry(QStringLiteral("regular"), walk.fileName())
                != StoredKind::Ignored)
                objects.insert(destination.relativeFilePath(path));
        }
    } else if (INDEX_TOOL && INDEX_TOOL->LoadModule(task.toLower())) {
        for (auto row = INDEX_TOOL->entryIds.cbegin(); row != INDEX_TOOL->entryIds.cend(); ++row)
            objects.insert(row.key());
    }
    return objects;
}

int runTask(const QString &task)
{
    const QSet<QString> before = storedObjects(task);
    const bool ran = enginerun::RunTask(task, DAY_MS);
    LastLogRecord summary;
    if (!ran || !GetConfig()->CopyLastLog(task, summary)) {
        err() << "the task " << task << " did not run\n";
        return 1;
    }
    out() << "result " << summary.Result << summary.etat << '\n'
          << "files analysed: " << summary.filesAnalysed << '\n'
          << "files to back up: " << summary.filesToBackup << '\n'
          << "files backed up: " << summary.filesBackuped << '\n'
          << "files in error: " << summary.filesError << '\n'
          << "elapsed: " << summary.elapsedTime << '\n';
    QStringList added = (storedObjects(task) - before).values();
    added.sort();
    for (const QString &path : qAsConst(added))
        out() << "stored: " << path << '\n';
    return summary.Result == QLatin1String("1") || summary.Result == QLatin1String("2") ? 0 : 1;
}

int restore(const QString &task, const QString &target, const QString &png)
{
    const QString store = enginerun::TaskStoreFolder(task);
    const QString targetPath = QFileInfo(target).absoluteFilePath();
    if (!QDir().mkpath(targetPath)) {
        err() << "cannot make " << targetPath << '\n';
        return 1;
    }
    ProgressWindow window(task, QStringLiteral("Restauration de « %1 »").arg(task),
                          QStringLiteral("Restauration de %1 dans %2").arg(store, targetPath));
    const enginerun::RestoreOutcome outcome
        = enginerun::RestoreThroughThread(task, {store}, targetPath, window.receiver(), DAY_MS);
    for (const QString &line : outcome.failedLines)
        out() << "failed: " << line << '\n';
    // The thread's answer to an existing file is "no to all": it stays as it was.
    for (const QString &file : outcome.keptFiles)
        out() << "kept: " << file << '\n';
    out() << "restored " << outcome.restoredCount << " files, " << outcome.restoredSize
          << " bytes\n"
          << "failed " << outcome.failedLines.size() << " files\n"
          << "kept " << outcome.keptFiles.size() << " files\n";
    const bool saved = window.finish(png);
    if (!outcome.ended) {
        err() << "the restore of " << task << " did not end\n";
        return 1;
    }
    return outcome.failedLines.isEmpty() && saved ? 0 : 1;
}

int deleteStored(const QString &task, const QStringList &stored, const QString &png)
{
    // A local task's store is a folder: its stored paths are named below the task's
    // destination folder, and the delete thread builds the back-end of the
    // configuration's protocol.
    const TaskBilan *record = GetConfig()->FindTask(task);
    const bool local = enginerun::IsLocalTask(task);
    QStringList paths;
    for (const QString &path : stored)
        paths << (local && QFileInfo(path).isRelative() ? record->localdir + QLatin1Char('/') + path
                                                        : path);
    if (local)
        GetConfig()->protocol = record->cloud;

    ProgressWindow window(
        task, QStringLiteral("Suppression dans « %1 »").arg(task),
        QStringLiteral("Suppression de %1 fichier(s) stocké(s)").arg(paths.size()));
    const enginerun::DeleteOutcome outcome
        = enginerun::DeleteFilesThroughThread(task, paths, window.receiver(), DAY_MS);
    for (int i = 0; i < paths.size(); ++i) {
        const QString state = i >= outcome.results.size() ? QStringLiteral("not handled")
            : outcome.results.at(i)                       ? QStringLiteral("deleted")
                                                          : QStringLiteral("not deleted");
        const QString why = outcome.notDeleted.value(paths.at(i));
        out() << state << ": " << paths.at(i) << (why.isEmpty() ? QString() : " (" + why + ")")
              << '\n';
    }
    const bool saved = window.finish(png);
    return outcome.ended && outcome.result && saved ? 0 : 1;
}

int showLogs(const QString &png, const QString &pagesPng)
{
    QString current;
    {
        QReadLocker locker(&LOG_DB_LOCK);
        current = LOG_DB_NAME;
    }
    const std::unique_ptr<LogWidget> browser = OpenLogBrowser(current);
    browser->resize(1100, 700);
    browser->setWindowTitle(QStringLiteral("Journal de %1").arg(current));
    if (png.isEmpty() && pagesPng.isEmpty()) {
        browser->show();
        return QApplication::exec();
    }
    browser->show();
    QCoreApplication::processEvents();
    bool saved = png.isEmpty() || savePicture(*browser, png, "browser");
    if (!pagesPng.isEmpty()) {
        const std::unique_ptr<LogDetailWidget> pages
            = NewestRunPages(*browser, QStringLiteral("upload"));
        if (!pages) {
            err() << "no run in " << current << '\n';
            return 1;
        }
        pages->resize(1000, 700);
        pages->show();
        QCoreApplication::processEvents();
        saved = savePicture(*pages, pagesPng, "pages") && saved;
    }
    return saved ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    const int rerun = enginerun::RerunWithPrivateDataFolder(argc, argv, CHILD_MARK, true);
    if (rerun >= 0)
        return rerun;

    const QString early = commandOf(argc, argv);
    std::unique_ptr<QCoreApplication> application;
    if ((early == QLatin1String("restore") || early == QLatin1String("delete")
         || early == QLatin1String("logs"))
        && hasDisplay()) {
        application = std::make_unique<QApplication>(argc, argv);
        useProductLook();
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }

    QCommandLineParser parser;
    addDriverOptions(parser);
    const bool parsed = parser.parse(QCoreApplication::arguments());
    // process() shows the help asked for (--help-all adds Qt's own options) and exits.
    if (parsed
        && (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))))
        parser.process(*application);
    const QString fault = usageFault(parser, parsed);
    if (!fault.isEmpty()) {
        err() << fault << '\n' << USAGE << '\n';
        return 2;
    }
    QStringList arguments = parser.positionalArguments();
    const QString command = arguments.takeFirst();

    if (command == QLatin1String("setup"))
        return setup(parser, arguments);
    const bool ownConfig = parser.isSet(QStringLiteral("config"));
    const QString configPath
        = ownConfig ? parser.value(QStringLiteral("config")) : Util::ConfigFilePath();
    QString error;
    if (!enginerun::LoadEngine(configPath, &error)) {
        const char *hint = ownConfig || QFileInfo::exists(configPath) ? ""
            : privateDataFolder() ? ": XDG_DATA_HOME is not set (give the one setup was given)"
                                  : ": run setup first";
        err() << error << hint << '\n';
        return 2;
    }
    if (command == QLatin1String("logs")) {
        const int status = showLogs(parser.value(QStringLiteral("png")),
                                    parser.value(QStringLiteral("pages-png")));
        enginerun::UnloadEngine();
        return status;
    }
    const QString task = arguments.takeFirst();
    int status = 2;
    if (!GetConfig()->FindTask(task))
        err() << "no task " << task << " in " << configPath << '\n';
    else if (command == QLatin1String("run"))
        status = runTask(task);
    else if (command == QLatin1String("restore"))
        status = restore(task, arguments.first(), parser.value(QStringLiteral("png")));
    else
        status = deleteStored(task, arguments, parser.value(QStringLiteral("png")));
    enginerun::UnloadEngine();
    return status;
}
