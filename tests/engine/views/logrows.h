#pragma once

#include "engine/tools/logtool.h"

#include <QString>

#include <memory>

/** A log tool for a test, freed as the engine frees its tools. */
struct LogToolFree
{
    void operator()(LogTool *tool) const { DeleteLogTool(tool); }
};
using TestLogTool = std::unique_ptr<LogTool, LogToolFree>;

/** A log tool on path (the file made when missing), locking off as the browser's. */
inline TestLogTool openLog(const QString &path)
{
    TestLogTool tool(new LogTool(path, true, nullptr));
    tool->SetLocking(false);
    return tool;
}

/**
 * Writes a start row of module (ref 0, as a run writes it) and count rows of
 * that run through LogTool::WriteLog, in one transaction; the start row's id.
 */
inline int writeRun(LogTool &tool, const QString &module, int count,
                    const QString &catalog = QStringLiteral("task"))
{
    tool.database.transaction();
    const int start = tool.WriteLog(QStringLiteral("thread"), module, QStringLiteral("start"),
                                    QStringLiteral("manual run"), QString(), 0);
    for (int i = 1; i <= count; ++i)
        tool.WriteLog(catalog, module, QStringLiteral("upload"), QStringLiteral("file %1").arg(i),
                      QString(), start);
    tool.database.commit();
    return start;
}
