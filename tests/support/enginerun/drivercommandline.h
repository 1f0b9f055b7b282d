#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

class QCommandLineParser;

/**
 * The demo driver's command line, read as it was typed: the command, its
 * arguments and options, or the first mistake, named in one line as the user
 * typed it. It is read whole before any application object exists, so a
 * mistake is answered before a display is asked for.
 *
 * Options are the driver's ("--name value" or "--name=value"), --help, -h,
 * -? and --help-all; "--" ends them. Qt's own window options (-platform,
 * -style, …) pass, with their values, for the commands that may open a
 * window: the application takes them out.
 */
class DriverCommandLine
{
public:
    /** How the driver is called, in one line, after each mistake. */
    static const char USAGE[];

    /** arguments: as the program got them, its own name first. */
    explicit DriverCommandLine(const QStringList &arguments);

    /** The first mistake, in one line; "" when there is none. */
    const QString &fault() const { return m_fault; }
    /** The help was asked for before any mistake: "--help" (or -h, -?) or "--help-all"; else
     *  "". */
    const QString &help() const { return m_help; }
    const QString &command() const { return m_command; }
    /** What follows the command. */
    const QStringList &arguments() const { return m_arguments; }
    bool isSet(const QString &option) const { return m_values.contains(option); }
    /** The option's value (the last given), or "". */
    QString value(const QString &option) const { return m_values.value(option); }
    /** The command may open a window (with a display): it takes Qt's window options. */
    bool mayOpenWindows() const;
    /** Qt's -platform option was given: the application makes its own display. */
    bool platformGiven() const { return m_windowOptions.contains(QStringLiteral("-platform")); }

    /** The driver's options and the help, as the help text shows them. */
    static void AddOptions(QCommandLineParser &parser);

private:
    /** Reads the option at arguments[*at]; moves *at past its value. False on a mistake. */
    bool readOption(const QStringList &arguments, int *at);
    /** Takes the value of the option typed as typed: after "=", or the next argument. */
    bool takeValue(const QString &typed, const QString &argument, const QStringList &arguments,
                   int *at, QString *value);
    /** The mistakes only the command shows: options it does not take, its arguments. */
    QString commandFault() const;

    QString m_fault;
    QString m_help;
    QString m_command;
    QStringList m_arguments;
    QHash<QString, QString> m_values;
    /** The driver's options as typed ("--port"), in order. */
    QStringList m_typedOptions;
    /** Qt's window options as typed ("-platform"), in order. */
    QStringList m_windowOptions;
};
