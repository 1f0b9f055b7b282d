#pragma once

#include "cloudrecords.h"

#include "platform/kit/ckdatetimew.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// Path, name and date helpers shared by the back-ends.

/** Drops a leading "/votrecompte" (12 characters) or "votrecompte" (11); case-sensitive,
 *  with no check for a following "/". */
QString StripAccountFolder(const QString &path);
/** "votrecompte/" joined with path. */
QString AddAccountFolder(const QString &path);
/** The greatest text by character code; empty for an empty list. */
QString MaxString(const QStringList &texts);
/** The last 14 of the stored name's first 19 characters read as "yyyyMMddhhmmss";
 *  invalid when they are not such a stamp. */
QDateTime VersionStampToDateTime(const QString &storedName);
/** A kit date-time as local time, to the second. */
QDateTime DateTimeFromKit(const CkDateTimeW &dateTime);
/** Year to milliseconds of the date-time; the day of the week is left unset. */
SYSTEMTIME DateTimeToSystemTime(const QDateTime &dateTime);
/** Line 1 of a local "dir.case" record: what follows the first ";" (the whole
 *  line without one), its first ":" removed, without carriage returns and line feeds. */
QString ReadDirCaseLocalPath(const QString &recordFile);
/** The same, keeping the ":". */
QString ReadDirCaseText(const QString &recordFile);

/** Shorter text first. */
bool lessThanByLength(const QString &a, const QString &b);
/** Longer text first. */
bool greaterThanByLength(const QString &a, const QString &b);

bool lessThanByDate(const FileEntry &a, const FileEntry &b);
/** Equal names: by time; else by the locale-aware comparison of the names. */
bool lessThanByNameThenDate(const VersionRow &a, const VersionRow &b);
void SortVersionRows(QList<VersionRow> &rows);
void SortFileEntries(QList<FileEntry> &entries);
