#pragma once

#include <QObject>
#include <QString>

/**
 * The process-wide diagnostic event log. It is switched off in this program:
 * write_info accepts events (the SFTP progress sends its transfer rates here
 * through a queued connection) and stores nothing.
 *
 * The object is made at the first instance() call and lives in the thread of
 * the application object when one exists, so queued events reach it whatever
 * thread asked for it first. release() deletes it; the next instance() call
 * makes a new one.
 */
class DebugInfo : public QObject
{
    Q_OBJECT

public:
    static DebugInfo *instance();
    static void release();

    /** Always false here: no event is ever stored. */
    bool isEnabled() const { return false; }

public slots:
    void write_info(QString category, QString subject, QString description);

private:
    DebugInfo();
    ~DebugInfo() override;
};
