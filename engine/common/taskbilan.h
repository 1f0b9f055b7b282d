#pragma once

#include <QDate>
#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTime>

class QPagedPaintDevice;
class QPainter;
class QPoint;

/**
 * The record of one backup task: destination, content, schedule, options,
 * history and counters. Plain public data; the configuration object owns the
 * records and deletes them. The record has no lock: the configuration's locks
 * guard the list, and one task thread at a time writes a record's history.
 */
class TaskBilan : public QObject
{
    Q_OBJECT

public:
    TaskBilan();
    ~TaskBilan() override;

    /** True when the name ends in LOCAL_TASK_MARK "[L]" (case-sensitive). */
    bool IsLocalTask() const;

    // --- Texts describing the task (translation context "TaskBilan") -------
    /** tr("Remote Task") or tr("Local Task"). */
    QString GetKindText() const;
    /** The schedule in one line: intelligent window, or period and run time. */
    QString GetScheduleText() const;
    /** The options, one line each, as the run's environment report shows them. */
    QString GetDescription() const;
    /** Includes, excludes, excluded extensions and local destination. */
    QString GetSelectionText() const;
    /** The options with the command files' lines and the last run's file count
     *  (tr("N/A") without a last-run summary). */
    QString GetDetailText() const;

    // --- Printed forms ------------------------------------------------------
    // Pages are 1100 units tall, lines 20 apart. The page offset is kept per
    // document, starting at 0 for a new one: a new device or painter, or a
    // line not below the last one drawn.
    /** Draws "    " + text at pos, first starting a new page (pos then at its
     *  first line) when pos is not below the page's last line; pos moves one
     *  line down. */
    void PrintLine(QPagedPaintDevice *device, QPainter *painter, QPoint &pos,
                   const QString &text) const;
    void PrintSelection(QPagedPaintDevice *device, QPainter *painter, QPoint &pos) const;
    void PrintDetail(QPagedPaintDevice *device, QPainter *painter, QPoint &pos) const;

    // Destination
    int remote = 1;   ///< 1 remote space, 0 local task (saves into a folder)
    int runstate = 0; ///< 0 idle, 1 running, 2 stopped by the user; memory only
    QString sitename;
    QString cloud; ///< back-end protocol word; empty means the configured one
    QString bucket;
    QString mode;
    QString host;
    QString port;
    QString destpath;
    QString user;
    QString passwd;  ///< plain in memory, scrambled in the configuration file
    QString pincode; ///< plain in memory, scrambled in the configuration file

    // Identity and content
    QString name;
    QString savemode; ///< SAVETYPE_REMOTE or SAVETYPE_LOCAL
    QString savetype; ///< SAVECONTENT_FILE or SAVECONTENT_DB
    int restoreonly = 0;
    int hidefile = 1;
    int systemfile = 1;
    QString savecontent;
    QString file;
    QString direct;
    QString sql;
    QString vm;
    QString myhome;
    QString mydoc;
    QString outlook;
    QString thunder;
    QString express;
    QString firefox;
    QString chrome;
    QString ie;
    QStringList includes;
    QStringList excludes;
    QString localdir;
    QString restoredir;
    int exclude = 1;
    QStringList extlist;
    int analyzefiles = 0;
    qint64 analyzesize = 0;

    // Schedule and intelligent mode
    QString execmode; ///< EXECMODE_NORMAL or EXECMODE_INTEL
    int intel_min = 0;
    QTime intel_du;
    QTime intel_au;
    int intel_once = 0;
    int intel_idle = 0;
    int intel_cpu = 0;
    QString intel_suspend;
    int timetype = 0; ///< 0 manual, 1 daily, 2 weekly, 3 monthly, 4 yearly
    QString time;
    QString compensation;
    int weeksubday = 0;
    int weekday[8] = {};   ///< 1 Monday .. 7 Sunday; 0 unused
    int monthday[32] = {}; ///< 1 .. 31; 0 unused
    int month[13] = {};    ///< 1 .. 12; 0 unused
    int rundate = 1;       ///< day of the month of a yearly run

    // Run options
    int startup = 0;
    int shutdown = 0;
    QString stoptime;
    QString beforescript;
    QString afterscript;
    int version = 1; ///< versions kept of a file
    int syncdays = -1;
    int fullsave = 0;
    int archive = 0;
    int bits = 256;
    int bloc = 1;
    int maxspeed = 0;
    int linkfile = 1;

    // History and counters
    QString nextexec;
    int lastexecstate = 0;
    QDate createdate;
    QTime createtime;
    QDate firstexecdate;
    QTime firstexectime;
    QDate startexecdate;
    QTime startexectime;
    QDate lastexecdate;
    QTime lastexectime;
    QDate lastsuccdate;
    QTime lastsucctime;
    QDate endexecdate;
    QTime endexectime;
    int exectimesoftoday = 0;
    int continueexectimes = 0;
    int continueexecfiles = 0;
    QDate continueday;
    QMap<QString, int> continuefiles;
    QStringList continuefailed;

    // Further options
    QString restoremode;
    bool lastversion = false;
    QDateTime fdebut;
    QDateTime ffin;
    int nversion = 0;

    // Database content
    bool usedocker = false;
    QString containerID;
    QString dbhost;
    QString dbport;
    QString dbusername;
    QString dbpassword; ///< plain in memory, scrambled in the configuration file
    QStringList attachedbases;
    QStringList attachedfiles;

private:
    QString yesNo(bool yes) const;
    /** Plan time, stop time, shutdown, startup, full save and version. */
    QStringList optionLines() const;
    QStringList selectionLines() const;
    /** The detailed report's lines; syncOpening goes between tr("yes") and the delay. */
    QStringList detailLines(const QString &syncOpening) const;
    void printLines(QPagedPaintDevice *device, QPainter *painter, QPoint &pos,
                    const QStringList &lines) const;
};
