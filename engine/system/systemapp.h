#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

/**
 * Root rights through sudo, which reads the user's log-in password from its
 * standard input ("sudo -S"): the password prompt, a runner that waits a
 * bounded time, and a launcher that quits this program 5 seconds later.
 * Commands are program and argument list ("sudo -S -- <program> <args...>");
 * the one-text forms split their text as a command line. The password goes
 * only to sudo's input, never into an argument, the environment or the trace.
 */
class SystemApp : public QObject
{
    Q_OBJECT

public:
    explicit SystemApp(QObject *parent = nullptr);

public slots:
    /** The password typed in a modal prompt; empty on Cancel or when empty. GUI thread. */
    static QString GetPassword();
    /** RunBash of the split command line. */
    static void RunBash(const QString &strApp, const QString &strPassword = QString(),
                        int wait_time = 1000);
    /** RunApp of the split command line. */
    void RunApp(const QString &strApp, const QString &strPassword);
    /** Ends the application's event loop. */
    void QuitLaunch();

public:
    /**
     * Starts the command through sudo and waits wait_time ms running events
     * (0 or less: no wait). The command runs to its end whatever the wait;
     * its exit code is traced then.
     */
    static void RunBash(const QString &program, const QStringList &arguments,
                        const QString &password, int wait_time);
    /**
     * Starts the command through sudo and quits this program 5 seconds later;
     * the command runs on after that.
     */
    void RunApp(const QString &program, const QStringList &arguments, const QString &password);
};
