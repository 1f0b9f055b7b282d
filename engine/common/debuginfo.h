#pragma once

#include <QObject>
#include <QSet>
#include <QSqlDatabase>
#include <QString>

/**
 * The process-wide diagnostic event log: timestamped events, one table per
 * category, in "debug_info.db" of the application folder. It is switched
 * off (`enabled`, false): nothing in the program sets the switch, so no file
 * is opened or created and every event is dropped; tests turn it on.
 *
 * The object is made at the first instance() call and lives in the thread of
 * the application object when one exists, so queued events reach it whatever
 * thread asked for it first; the file is opened at the first event, on that
 * thread. release() deletes it; the next instance() call makes a new one.
 */
class DebugInfo : public QObject
{
    Q_OBJECT

public:
    /** The class-wide switch; false unless a test sets it. */
    static bool enabled;

    static DebugInfo *instance();
    static void release();

    bool isEnabled() const { return enabled; }
    /** Opens "debug_info.db" of the application folder; false when off or not opened. */
    bool open();

public slots:
    /**
     * Stores one event in the table named `category`, made on its first
     * event. A category that is not made of letters, digits and "_" is
     * dropped; values are stored as they are.
     */
    void write_info(QString category, QString subject, QString description);

private:
    DebugInfo();
    ~DebugInfo() override;

    QSqlDatabase m_database;
    QSet<QString> m_tablesConnues; // lower-cased: tables already found or made
    bool m_openTried = false;
};
