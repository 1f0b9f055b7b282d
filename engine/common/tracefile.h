#pragma once

#include <QString>

/**
 * Opens the engine's weekly trace, "soft" (application) or "service" +
 * Util::WeekStamp + ".txt" in the data folder, for appending: UTF-8 without
 * a byte-order mark, lines ending "\r\n". The folder is made with
 * Util::EnsurePrivateDir (owner only). A trace that is already open is closed
 * first. When the file cannot be opened the trace stays closed and every line
 * is dropped silently. Takes TRACE_LOCK. Answers whether the folder is there,
 * owner only.
 */
bool OpenTraceFile(bool application);
/** The same in a given folder. */
bool OpenTraceFile(bool application, const QString &folder);

/**
 * When a trace is open: writes the stamped line of 29 asterisks and an empty
 * line (the trace then ends with two empty lines), closes the file and clears
 * TRACE_STREAM and TRACE_FILE. Nothing otherwise. Takes TRACE_LOCK.
 */
void CloseTraceFile();
