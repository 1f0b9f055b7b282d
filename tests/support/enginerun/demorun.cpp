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
// given one (an empty XDG_DATA_HOME is none); calls that share a data folder
// are given the same XDG_DATA_HOME, and setup, whose configuration is for later
// calls, refuses to run without it.
//
// Exit codes: 0 done; 1 the work failed; 2 a mistake on the command line (one
// line naming it, then the usage), or a folder or file that cannot be used (one
// line naming it), the work then left undone where it could be checked first.
#include "drivercommandline.h"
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

/** Whether the command will find a display: the session's, one QT_QPA_PLATFORM names, or
 *  Qt's -platform option. */
bool hasDisplay(const DriverCommandLine &commandLine)
{
    return !qEnvironmentVariableIsEmpty("DISPLAY")
        || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || commandLine.platformGiven();
}

/** What the environment rules out for a well-typed command line, in one line; "" when
 *  nothing. */
QString environmentFault(const DriverCommandLine &commandLine)
{
    const QString &command = commandLine.command();
    if (command == QLatin1String("setup") && privateDataFolder())
        return QStringLiteral("setup needs XDG_DATA_HOME, the data folder that later calls share");
    const bool hasPng = commandLine.isSet(QStringLiteral("png"));
    if ((hasPng || command == QLatin1String("logs")) && !hasDisplay(commandLine))
        return QStringLiteral("%1%2 needs a display or QT_QPA_PLATFORM")
            .arg(command, hasPng ? QStringLiteral(" --png") : QString());
    return QString();
}

/**
 * A picture file that cannot be written, named in one line (its folder is not
 * there); "" when each one asked for can be.
 */
QString pictureFault(const DriverCommandLine &commandLine)
{
    for (const char *option : {"png", "pages-png"}) {
        const QString png = commandLine.value(QString::fromLatin1(option));
        if (png.isEmpty())
            continue;
        const QFileInfo folder(QFileInfo(png).absolutePath());
        if (!folder.isDir())
            return QStringLiteral("cannot save %1: no folder %2").arg(png, folder.filePath());
    }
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

int setup(const DriverCommandLine &commandLine)
{
    const QString &given = commandLine.arguments().first();
    const QFileInfo folder(given);
    if (!folder.isDir()) {
        err() << "no folder " << given << '\n';
        return 2;
    }
    enginerun::RemoteTaskSetup remote;
    remote.taskName = REMOTE_TASK;
    remote.sources = QStringList{folder.absoluteFilePath()};
    if (commandLine.isSet(QStringLiteral("port")))
        remote.port = commandLine.value(QStringLiteral("port")).toUShort();
    if (commandLine.isSet(QStringLiteral("known-hosts")))
        remote.knownHosts
            = QFileInfo(commandLine.value(QStringLiteral("known-hosts"))).absoluteFilePath();
    // The account comes from the file the demo SFTP server wrote, never from the command line.
    if (commandLine.isSet(QStringLiteral("settings"))) {
        const QString file = commandLine.value(QStringLiteral("settings"));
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
        return 2;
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
    if (!outcome.failedLines.isEmpty())
        return 1;
    return saved ? 0 : 2;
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
    if (!outcome.ended || !outcome.result)
        return 1;
    return saved ? 0 : 2;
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
    return saved ? 0 : 2;
}

} // namespace

int main(int argc, char *argv[])
{
    const int rerun = enginerun::RerunWithPrivateDataFolder(argc, argv, CHILD_MARK, true);
    if (rerun >= 0)
        return rerun;

    QStringList typed;
    for (int i = 0; i < argc; ++i)
        typed << QString::fromLocal8Bit(argv[i]);
    // Read whole before any application exists: a mistake is answered without a display.
    const DriverCommandLine commandLine(typed);
    QString fault = commandLine.fault();
    if (fault.isEmpty() && commandLine.help().isEmpty())
        fault = environmentFault(commandLine);
    if (!fault.isEmpty()) {
        err() << fault << '\n' << DriverCommandLine::USAGE << '\n';
        return 2;
    }
    if (!commandLine.help().isEmpty()) {
        QCoreApplication application(argc, argv);
        QCommandLineParser parser;
        DriverCommandLine::AddOptions(parser);
        // process() shows the help (--help-all adds Qt's own options) and exits.
        parser.process(QStringList{typed.first(), commandLine.help()});
        return 0;
    }
    const QString picture = pictureFault(commandLine);
    if (!picture.isEmpty()) {
        err() << picture << '\n';
        return 2;
    }

    const QString &command = commandLine.command();
    std::unique_ptr<QCoreApplication> application;
    if (commandLine.mayOpenWindows() && hasDisplay(commandLine)) {
        application = std::make_unique<QApplication>(argc, argv);
        useProductLook();
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    if (command == QLatin1String("setup"))
        return setup(commandLine);
    const bool ownConfig = commandLine.isSet(QStringLiteral("config"));
    const QString configPath
        = ownConfig ? commandLine.value(QStringLiteral("config")) : Util::ConfigFilePath();
    QString error;
    if (!enginerun::LoadEngine(configPath, &error)) {
        const char *hint = ownConfig || QFileInfo::exists(configPath) ? ""
            : privateDataFolder() ? ": XDG_DATA_HOME is not set (give the one setup was given)"
                                  : ": run setup first";
        err() << error << hint << '\n';
        return 2;
    }
    const QString png = commandLine.value(QStringLiteral("png"));
    if (command == QLatin1String("logs")) {
        const int status = showLogs(png, commandLine.value(QStringLiteral("pages-png")));
        enginerun::UnloadEngine();
        return status;
    }
    const QStringList &arguments = commandLine.arguments();
    const QString &task = arguments.first();
    int status = 2;
    if (!GetConfig()->FindTask(task))
        err() << "no task " << task << " in " << configPath << '\n';
    else if (command == QLatin1String("run"))
        status = runTask(task);
    else if (command == QLatin1String("restore"))
        status = restore(task, arguments.at(1), png);
    else
        status = deleteStored(task, arguments.mid(1), png);
    enginerun::UnloadEngine();
    return status;
}
