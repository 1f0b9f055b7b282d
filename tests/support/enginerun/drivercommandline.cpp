/*
 * Parses the demo driver's arguments in one pass, then checks them against the command they name.
 * The constructor sorts each argument into positionals or options. readOption and takeValue record
 * driver options in m_values and m_typedOptions, and Qt window options in m_windowOptions. Reading
 * stops at the first fault or help request. Once all arguments are read, the first positional
 * becomes the command, and commandFault checks options, port and arguments against the option and
 * shape tables. AddOptions only hands the same option table to a QCommandLineParser for the help
 * text.
 */
#include "drivercommandline.h"

#include <QCommandLineParser>

namespace {

const QString SETUP = QStringLiteral("setup");
const QString RUN = QStringLiteral("run");
const QString RESTORE = QStringLiteral("restore");
const QString DELETE = QStringLiteral("delete");
const QString LOGS = QStringLiteral("logs");

/** One option of the driver, all of which take a value, and the commands that take it. */
struct DriverOption
{
    QString name;
    QString valueName;
    QString description;
    QStringList commands;
};

// Built once as a function-local static, so the pointers findOption returns into it stay valid for
// the rest of the program.
const QList<DriverOption> &driverOptions()
{
    static const QList<DriverOption> options = {
        {QStringLiteral("config"),
         QStringLiteral("file"),
         QStringLiteral("run, restore, delete, logs: the configuration file (default: the data "
                        "folder's)."),
         {RUN, RESTORE, DELETE, LOGS}},
        {QStringLiteral("port"),
         QStringLiteral("port"),
         QStringLiteral("setup: the SFTP server's port, 1 to 65535 (default 22)."),
         {SETUP}},
        {QStringLiteral("known-hosts"),
         QStringLiteral("file"),
         QStringLiteral("setup: the known_hosts file holding the server's key."),
         {SETUP}},
        {QStringLiteral("settings"),
         QStringLiteral("file"),
         QStringLiteral("setup: the settings file holding the account (sftp/user, sftp/password)."),
         {SETUP}},
        {QStringLiteral("png"),
         QStringLiteral("file"),
         QStringLiteral("restore, delete: save the progress dialog once the work has ended; "
                        "logs: save the browser and end."),
         {RESTORE, DELETE, LOGS}},
        {QStringLiteral("pages-png"),
         QStringLiteral("file"),
         QStringLiteral(
             "logs: save the newest run's \"upload\" rows as the page dialog shows them."),
         {LOGS}},
    };
    return options;
}

// Matches the bare name without its dashes, so "--port" is looked up as "port"; nullptr for a name
// not in the table.
const DriverOption *findOption(const QString &name)
{
    for (const DriverOption &option : driverOptions())
        if (option.name == name)
            return &option;
    return nullptr;
}

/** Qt's options that a window application takes out of its arguments: whether each takes a
 *  value. */
const QHash<QString, bool> &windowOptions()
{
    // The flag decides whether readOption consumes a value: "-style fusion" takes the next
    // argument, while "-reverse" takes none and "-reverse=x" is a fault.
    static const QHash<QString, bool> options = {
        {QStringLiteral("-platform"), true},        {QStringLiteral("-platformpluginpath"), true},
        {QStringLiteral("-platformtheme"), true},   {QStringLiteral("-plugin"), true},
        {QStringLiteral("-qwindowgeometry"), true}, {QStringLiteral("-qwindowicon"), true},
        {QStringLiteral("-qwindowtitle"), true},    {QStringLiteral("-session"), true},
        {QStringLiteral("-display"), true},         {QStringLiteral("-geometry"), true},
        {QStringLiteral("-style"), true},           {QStringLiteral("-stylesheet"), true},
        {QStringLiteral("-reverse"), false},        {QStringLiteral("-widgetcount"), false},
    };
    return options;
}

/** The commands that may open a window, and so take Qt's window options. */
bool opensWindows(const QString &command)
{
    return command == RESTORE || command == DELETE || command == LOGS;
}

/** The names of a command's arguments; the last one repeats when more is true. */
struct Shape
{
    QStringList names;
    bool more = false;
};

const QHash<QString, Shape> &shapes()
{
    // With more set, extra arguments reuse the last name: "delete T a b c" reads as TASK then
    // three STORED. logs takes no argument at all.
    static const QHash<QString, Shape> shapes = {
        {SETUP, {{QStringLiteral("FOLDER")}, false}},
        {RUN, {{QStringLiteral("TASK")}, false}},
        {RESTORE, {{QStringLiteral("TASK"), QStringLiteral("FOLDER")}, false}},
        {DELETE, {{QStringLiteral("TASK"), QStringLiteral("STORED")}, true}},
        {LOGS, {{}, false}},
    };
    return shapes;
}

/** An argument as a line names it: an empty one is shown as "". */
QString named(const QString &argument)
{
    // Keeps an empty argument visible in a fault message instead of leaving a blank.
    return argument.isEmpty() ? QStringLiteral("\"\"") : argument;
}

} // namespace

const char DriverCommandLine::USAGE[]
    = "usage: korbu-demo-run setup FOLDER | run TASK | restore TASK FOLDER | "
      "delete TASK STORED... | logs   (--help for the options)";

DriverCommandLine::DriverCommandLine(const QStringList &arguments)
{
    QStringList positional;
    bool optionsEnded = false;
    // Starts at 1 to skip the program's own name.
    for (int at = 1; at < arguments.size(); ++at) {
        const QString &argument = arguments.at(at);
        // Only the first "--" ends the options; a later "--" is kept as a positional because
        // optionsEnded is already true.
        if (!optionsEnded && argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (optionsEnded || !argument.startsWith(QLatin1Char('-'))
                   || argument == QLatin1String("-")) {
            // A lone "-" is positional, as is anything after "--" or anything not starting with
            // '-'.
            positional << argument;
        } else if (!readOption(arguments, &at) || !m_help.isEmpty()) {
            // A mistake, or the help: nothing after it matters.
            return;
        }
    }
    // Reached only when no option failed and no help was asked for; an empty line, or one with
    // only options, ends here.
    if (positional.isEmpty()) {
        m_fault = QStringLiteral("no command given");
        return;
    }
    // Options may come before the command: "--port 2222 setup F" gives command setup and arguments
    // [F].
    m_command = positional.takeFirst();
    m_arguments = positional;
    // Checked only after the whole scan, because whether an option fits depends on the command,
    // which may come after it.
    m_fault = commandFault();
}

bool DriverCommandLine::readOption(const QStringList &arguments, int *at)
{
    const QString &argument = arguments.at(*at);
    // The text before the first '=': "--port=2222" gives "--port". "--port=" still counts as
    // having a value, which takeValue then rejects as empty.
    const QString typed = argument.section(QLatin1Char('='), 0, 0);
    const bool withValue = typed.size() < argument.size();
    if (typed == QLatin1String("--help") || typed == QLatin1String("--help-all")
        || typed == QLatin1String("-h") || typed == QLatin1String("-?")) {
        // "--help=x" is refused rather than treated as help.
        if (withValue) {
            m_fault = QStringLiteral("option %1 takes no value").arg(typed);
            return false;
        }
        // -h and -? are folded into "--help", so callers compare against only two spellings.
        m_help = typed == QLatin1String("--help-all") ? typed : QStringLiteral("--help");
        return true;
    }
    QString value;
    // Double-dash names are looked up only among the driver's options, so "--platform" is unknown;
    // single-dash names are looked up only among Qt's window options.
    if (typed.startsWith(QLatin1String("--"))) {
        const QString name = typed.mid(2);
        if (!findOption(name)) {
            m_fault = QStringLiteral("unknown option %1").arg(typed);
            return false;
        }
        if (!takeValue(typed, argument, arguments, at, &value))
            return false;
        // insert replaces the earlier value, so the last one given wins, while m_typedOptions
        // keeps every occurrence for commandFault.
        m_values.insert(name, value);
        m_typedOptions << typed;
        return true;
    }
    const auto window = windowOptions().constFind(typed);
    if (window == windowOptions().cend()) {
        m_fault = QStringLiteral("unknown option %1").arg(typed);
        return false;
    }
    if (!*window && withValue) {
        m_fault = QStringLiteral("option %1 takes no value").arg(typed);
        return false;
    }
    // A window option's value is consumed so it is not read as a positional, but only the option's
    // name is kept.
    if (*window && !takeValue(typed, argument, arguments, at, &value))
        return false;
    m_windowOptions << typed;
    return true;
}

bool DriverCommandLine::takeValue(const QString &typed, const QString &argument,
                                  const QStringList &arguments, int *at, QString *value)
{
    // Without '=' the next argument is taken whatever it looks like: "--config --port" gives
    // "--port" as the config file.
    if (typed.size() < argument.size())
        *value = argument.mid(typed.size() + 1);
    else if (*at + 1 < arguments.size())
        *value = arguments.at(++*at);
    // Catches both "--config=" and an option at the very end, where no value was read and it stays
    // empty.
    if (value->isEmpty()) {
        m_fault = QStringLiteral("option %1 needs a value").arg(typed);
        return false;
    }
    return true;
}

QString DriverCommandLine::commandFault() const
{
    // An unknown command is reported before any option mistake.
    const auto shape = shapes().constFind(m_command);
    if (shape == shapes().cend())
        return QStringLiteral("unknown command %1").arg(named(m_command));
    for (const QString &typed : m_typedOptions) {
        // Never null: readOption stored only names that findOption found.
        const DriverOption *option = findOption(typed.mid(2));
        if (!option->commands.contains(m_command))
            return QStringLiteral("option %1 is not for %2").arg(typed, m_command);
    }
    if (isSet(QStringLiteral("port"))) {
        const QString port = value(QStringLiteral("port"));
        bool number = false;
        // toUShort fails above 65535, and a failed conversion also returns 0, so "70000", "abc"
        // and "0" are all refused.
        if (port.toUShort(&number) == 0 || !number)
            return QStringLiteral("port %1 is not a number from 1 to 65535").arg(port);
    }
    // Only the first window option is named, even when several were given.
    if (!m_windowOptions.isEmpty() && !opensWindows(m_command))
        return QStringLiteral("option %1 is not for %2").arg(m_windowOptions.first(), m_command);
    const QStringList &names = shape->names;
    // "restore T" has one argument against two names, so this gives "restore: missing FOLDER".
    if (m_arguments.size() < names.size())
        return QStringLiteral("%1: missing %2").arg(m_command, names.at(m_arguments.size()));
    if (!shape->more && m_arguments.size() > names.size())
        return QStringLiteral("%1: unexpected argument %2")
            .arg(m_command, named(m_arguments.at(names.size())));
    // qMin maps delete's extra arguments to STORED. For logs, names is empty, but then the line
    // above has already refused any argument, so this loop never indexes at -1.
    for (int i = 0; i < m_arguments.size(); ++i)
        if (m_arguments.at(i).isEmpty())
            return QStringLiteral("%1: empty %2")
                .arg(m_command, names.at(qMin(i, names.size() - 1)));
    return QString();
}

bool DriverCommandLine::mayOpenWindows() const
{
    return opensWindows(m_command);
}

void DriverCommandLine::AddOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Drives the backup engine: setup FOLDER | run TASK | restore TASK FOLDER "
                       "| delete TASK STORED... | logs"));
    // Only the help option and the driver's table are listed; Qt's window options never appear in
    // the help text.
    parser.addHelpOption();
    for (const DriverOption &option : driverOptions())
        parser.addOption(QCommandLineOption(option.name, option.description, option.valueName));
}
