#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QXmlStreamWriter>

class ConfigXML;
class TaskBilan;
struct SiteInfo;

/**
 * Builds the bytes of the engine's configuration file: declaration, root
 * "config", the global keys, then "sites" and "tasks", indented by the
 * stream writer; each "site", "weekday", "monthday" and "month" element on
 * one line. Secrets are scrambled with the given key. A secret whose
 * scrambled form XML cannot hold as characters is written escaped
 * (Util::ScrambleEscaped) and marked with the attribute SCRAMBLE_ESCAPED_MARK
 * set to "1"; every other secret is written exactly as it always was. A
 * secret that would still not read back (text that is not valid UTF-16)
 * refuses the whole file.
 */
/** Name of the attribute that marks an escaped secret; ConfigFileReader reads it. */
inline const QString SCRAMBLE_ESCAPED_MARK = QStringLiteral("esc");

class ConfigFileWriter
{
public:
    /** settings: the object whose global keys are written; borrowed for the
     *  writer's life, owned by the caller. */
    ConfigFileWriter(const ConfigXML &settings, quint8 scrambleKey);

    /** False when a value cannot be stored; failedElement() then names it
     *  (an empty name: a character XML cannot carry). */
    bool write(const QList<SiteInfo *> &sites, const QList<TaskBilan *> &tasks, QByteArray &bytes);
    QString failedElement() const { return m_failedElement; }

    /** The built-in origin of the backup service, whatever the environment says. */
    static QString builtInServiceUrl();

private:
    void writeGlobals();
    void writeSite(const SiteInfo &site);
    void writeTask(const TaskBilan &task);
    void writeFlags(const QString &element, const QString &childPrefix, const int *flags,
                    int count);
    void text(const QString &element, const QString &value);
    void number(const QString &element, qint64 value);
    void scrambled(const QString &element, const QString &value);
    /** Turns indentation off after the start tag of a one-line element. */
    void startOneLine(const QString &element);
    void endOneLine();

    const ConfigXML &m_settings;
    const quint8 m_key;
    QXmlStreamWriter m_xml;
    QString m_failedElement;
    bool m_refused = false;
};
