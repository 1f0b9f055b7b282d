#pragma once

#include <QObject>
#include <QProcess>
#include <QString>

/**
 * Runs the external "openssl" program kept in the application folder (or,
 * failing that, the folder of the one on the PATH).
 *
 * One instance exists for the whole process, opensslCmdLine. Start-up checks
 * that the program is there and answers its "version" command.
 */
class OpensslCmdLine : public QObject
{
    Q_OBJECT

public:
    OpensslCmdLine();

    /** The program's file name in its folder. */
    static QString nomProgramme();

    /** True when `dir` holds the program; only then is `dir` kept. */
    bool setRepertoire(const QString &dir);
    QString getRepertoire() const { return repertoire; }

    /** Points the process at the program in the kept folder. */
    void preparerProgramme();

    /**
     * Runs "<program> version" and returns what it printed (up to a NUL
     * byte), waiting at most 30 s; empty while another job runs.
     */
    QString version();

private:
    QString repertoire;
    QProcess process;
};

/** The one encryption-program runner of the process. */
extern OpensslCmdLine opensslCmdLine;
