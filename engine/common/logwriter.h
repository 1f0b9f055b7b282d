#pragma once

#include <QString>

/**
 * One row into an engine log database: what the configuration object and the
 * start-up need of a log tool. The log tools of engine/tools implement it; the
 * engine start-up stores them in SOFT_LOG_TOOL, WEEK_LOG_TOOL and
 * MAIL_LOG_TOOL (systemglobal.h), which stay null until then.
 */
class LogWriter
{
public:
    virtual ~LogWriter() = default;

    /**
     * Inserts one row with today's date and the current time and returns its
     * id, or -1 when the row was not written. A reference of -1 stands for the
     * run of the tool's owning task, when it has one.
     */
    virtual int WriteLog(const QString &catalog, const QString &module, const QString &action,
                         const QString &description, const QString &state, int reference)
        = 0;
};
