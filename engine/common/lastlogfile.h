#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <functional>

class XmlElement;
struct LastLogRecord;

/**
 * The form of "lastlog.xml": declaration, "lastlog", "tacheslog" and one
 * "tachelog" per record, with no indentation or line break. A task record
 * carries its schedule text, its time, a "bilan" of nine labelled lines and
 * six texts; the shutdown record only its time, versions and state.
 */
class LastLogFile
{
public:
    /**
     * The file's bytes: the shutdown record always, any other record when
     * taskRecordKept says so for its task name. False when a value holds a
     * character XML cannot carry.
     */
    static bool Write(const QList<LastLogRecord *> &records,
                      const std::function<bool(const QString &)> &taskRecordKept,
                      QByteArray &bytes);

    /** Appends one new record per "tachelog" of each "tacheslog" under root;
     *  the list owns them. */
    static void Read(const XmlElement &root, QList<LastLogRecord *> &records);

    /** The nine "Bilanligne" labels, translated in the context "ConfigXML". */
    static QStringList BilanLabels();

private:
    LastLogFile() = delete;
};
