/*
 * Converts the last-run records to and from the XML of "lastlog.xml". Write streams every record
 * into an in-memory buffer: shutdown records go through writeShutdownRecord, the others through
 * writeTaskRecord when the caller's filter keeps their task. Read walks an already parsed
 * XmlElement tree and fills new records through readRecord. Both sides depend on the same two maps
 * from XML names to LastLogRecord members: BILAN_FIELDS for the nine numbered bilan lines and
 * textElements for the named child texts.
 */
#include "lastlogfile.h"

#include "lastlogrecord.h"
#include "systemglobal.h"
#include "xmlelement.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QHash>
#include <QXmlStreamWriter>

#include <algorithm>
#include <iterator>

namespace {

// The nine lines of a task record's "bilan", in the file's order.
using Field = QString LastLogRecord::*;
// The order must match the nine labels of BilanLabels: writeTaskRecord pairs label i with field i,
// and readRecord fills these fields by position.
const Field BILAN_FIELDS[] = {
    &LastLogRecord::elapsedTime,   &LastLogRecord::totalFiles,    &LastLogRecord::filesAnalysed,
    &LastLogRecord::filesToBackup, &LastLogRecord::filesBackuped, &LastLogRecord::filesNotAnalysed,
    &LastLogRecord::filesError,    &LastLogRecord::filesSynced,   &LastLogRecord::etat,
};

// Built on first use and reused by every readRecord call; tags that are not in it, such as
// "bilan", map to a null member pointer.
const QHash<QString, Field> &textElements()
{
    static const QHash<QString, Field> table = {
        {QStringLiteral("time"), &LastLogRecord::time},
        {QStringLiteral("nextexec"), &LastLogRecord::nextexec},
        {QStringLiteral("systemversion"), &LastLogRecord::systemversion},
        {QStringLiteral("ProdVersion"), &LastLogRecord::ProdVersion},
        {QStringLiteral("edition"), &LastLogRecord::edition},
        {QStringLiteral("LibVersion"), &LastLogRecord::LibVersion},
        {QStringLiteral("etat"), &LastLogRecord::etat},
        {QStringLiteral("Result"), &LastLogRecord::Result},
    };
    return table;
}

// Children are written in a fixed order: time, bilan, Result, then the four version texts. The
// record's etat appears only as the ninth bilan line, and the Periodicite attribute comes before
// nom.
void writeTaskRecord(QXmlStreamWriter &xml, const LastLogRecord &record, const QStringList &labels)
{
    xml.writeStartElement(QStringLiteral("tachelog"));
    xml.writeAttribute(QStringLiteral("Periodicite"), record.Periodicite);
    xml.writeAttribute(QStringLiteral("nom"), record.nom);
    xml.writeTextElement(QStringLiteral("time"), record.time);
    xml.writeStartElement(QStringLiteral("bilan"));
    // Walks labels rather than BILAN_FIELDS, so labels must hold no more than nine entries;
    // BilanLabels always gives exactly nine.
    for (int i = 0; i < labels.size(); ++i) {
        xml.writeEmptyElement(QStringLiteral("Bilanligne"));
        xml.writeAttribute(QStringLiteral("ind"), labels.at(i));
        xml.writeAttribute(QStringLiteral("text"), record.*BILAN_FIELDS[i]);
    }
    xml.writeEndElement();
    xml.writeTextElement(QStringLiteral("Result"), record.Result);
    xml.writeTextElement(QStringLiteral("nextexec"), record.nextexec);
    xml.writeTextElement(QStringLiteral("systemversion"), record.systemversion);
    xml.writeTextElement(QStringLiteral("ProdVersion"), record.ProdVersion);
    xml.writeTextElement(QStringLiteral("edition"), record.edition);
    xml.writeTextElement(QStringLiteral("LibVersion"), record.LibVersion);
    xml.writeEndElement();
}

// No Periodicite and no bilan here; etat is written as a child text of its own, which readRecord
// picks up through textElements.
void writeShutdownRecord(QXmlStreamWriter &xml, const LastLogRecord &record)
{
    xml.writeStartElement(QStringLiteral("tachelog"));
    xml.writeAttribute(QStringLiteral("nom"), record.nom);
    xml.writeTextElement(QStringLiteral("time"), record.time);
    xml.writeTextElement(QStringLiteral("systemversion"), record.systemversion);
    xml.writeTextElement(QStringLiteral("ProdVersion"), record.ProdVersion);
    xml.writeTextElement(QStringLiteral("etat"), record.etat);
    xml.writeEndElement();
}

// Only the known children are read: unknown tags are skipped, and fields with no matching child
// keep their current text, which is empty for a new record.
void readRecord(const XmlElement &element, LastLogRecord &record)
{
    record.nom = element.attribute(QStringLiteral("nom"));
    record.Periodicite = element.attribute(QStringLiteral("Periodicite"));
    for (const XmlElement &child : element.children) {
        // A member pointer converts to bool, so a tag that is missing from the table yields null
        // and falls through to the bilan check.
        if (const Field field = textElements().value(child.tag)) {
            record.*field = child.text;
        } else if (child.tag == QLatin1String("bilan")) {
            // By position; the labels are not looked at.
            const size_t count = std::min(child.children.size(), std::size(BILAN_FIELDS));
            // A bilan with fewer than nine lines fills only the first ones; lines beyond nine are
            // ignored. The ninth line, when present, sets etat.
            for (size_t i = 0; i < count; ++i)
                record.*BILAN_FIELDS[i] = child.children[i].attribute(QStringLiteral("text"));
        }
    }
}

} // namespace

// The labels are translated when the file is written, so a file's labels follow the language in
// use at that time; this is why readRecord ignores them.
QStringList LastLogFile::BilanLabels()
{
    const char *const labels[] = {
        QT_TRANSLATE_NOOP("ConfigXML", "Elapsed Time : "),
        QT_TRANSLATE_NOOP("ConfigXML", "Total files : "),
        QT_TRANSLATE_NOOP("ConfigXML", "Files analysed : "),
        QT_TRANSLATE_NOOP("ConfigXML", "Files to backup : "),
        QT_TRANSLATE_NOOP("ConfigXML", "Files backuped : "),
        QT_TRANSLATE_NOOP("ConfigXML", "Files not analysed : "),
        QT_TRANSLATE_NOOP("ConfigXML", "Files error : "),
        QT_TRANSLATE_NOOP("ConfigXML", "Files synced : "),
        QT_TRANSLATE_NOOP("ConfigXML", "State : "),
    };
    // QT_TRANSLATE_NOOP only marks each text for extraction; the lookup happens here, in the same
    // "ConfigXML" context.
    QStringList texts;
    for (const char *label : labels)
        texts << QCoreApplication::translate("ConfigXML", label);
    return texts;
}

bool LastLogFile::Write(const QList<LastLogRecord *> &records,
                        const std::function<bool(const QString &)> &taskRecordKept,
                        QByteArray &bytes)
{
    // The document is built in a local array first, so bytes is left as it was whenever the writer
    // reports an error.
    QByteArray built;
    QBuffer buffer(&built);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter xml(&buffer);
    const QStringList labels = BilanLabels();

    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("lastlog"));
    xml.writeStartElement(QStringLiteral("tacheslog"));
    // The shutdown test comes first, so the filter is never asked about SHUTDOWN_TASK_NAME and
    // that record is always written.
    for (const LastLogRecord *record : records) {
        if (record->nom == SHUTDOWN_TASK_NAME)
            writeShutdownRecord(xml, *record);
        else if (taskRecordKept(record->nom))
            writeTaskRecord(xml, *record, labels);
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    if (xml.hasError())
        return false;
    bytes = built;
    return true;
}

// Records already in the list are kept; matches are appended in document order, and elements that
// are not "tacheslog" or "tachelog" are skipped.
void LastLogFile::Read(const XmlElement &root, QList<LastLogRecord *> &records)
{
    for (const XmlElement &list : root.children) {
        if (list.tag != QLatin1String("tacheslog"))
            continue;
        for (const XmlElement &element : list.children) {
            if (element.tag != QLatin1String("tachelog"))
                continue;
            // The record is added to the list before it is filled, so the list takes ownership as
            // soon as the record exists.
            auto *record = new LastLogRecord;
            records.append(record);
            readRecord(element, *record);
        }
    }
}
