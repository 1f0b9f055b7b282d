#pragma once

#include <QString>

/**
 * The summary of one task's last run, as "lastlog.xml" keeps it. Plain
 * value record: every text starts empty, copies are field by field. The
 * configuration owns one record per task name.
 */
struct LastLogRecord
{
    QString nom;              ///< task name
    QString Periodicite;      ///< schedule word
    QString time;             ///< start of the run, or "Never executed"
    QString etat;             ///< state text
    QString nextexec;         ///< next planned run
    QString elapsedTime;      ///< duration of the run
    QString totalFiles;       ///< files and size found by the analysis
    QString filesAnalysed;    ///< same text as totalFiles
    QString filesToBackup;    ///< files chosen and their size
    QString filesBackuped;    ///< files saved and their size
    QString filesNotAnalysed; ///< always " 0 files"
    QString filesMissing;     ///< missing sources; not written to the file
    QString filesError;       ///< files in error
    QString filesSynced;      ///< stored copies removed by the deletion propagation
    QString syncedSize;       ///< their size; not written to the file
    QString Result;           ///< result code, one digit
    QString systemversion;    ///< operating-system text
    QString extraText;        ///< never set; not written to the file
    QString ProdVersion;      ///< product name and version
    QString edition;          ///< never set; written empty
    QString LibVersion;       ///< run-time Qt version
};
