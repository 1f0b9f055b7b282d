#pragma once

#include <QDate>
#include <QList>
#include <QString>

class ConfigXML;
class TaskBilan;
class XmlElement;
struct SiteInfo;

/**
 * Applies a parsed configuration file: the global keys to the settings
 * object, each "site" and "task" appended to the lists given. Tags it does
 * not know are passed over; a number that is not one reads as 0; secrets are
 * unscrambled with the given key. "today" decides which run counters of a
 * task still hold.
 */
class ConfigFileReader
{
public:
    /** Everything is borrowed for the reader's life; the caller owns it and
     *  holds the lock that guards the lists. */
    ConfigFileReader(ConfigXML &settings, QList<SiteInfo *> &sites, QList<TaskBilan *> &tasks,
                     quint8 scrambleKey, const QDate &today);

    void apply(const XmlElement &root);

private:
    void readGlobal(const XmlElement &element);
    void readSite(const XmlElement &element);
    void readTask(const XmlElement &element);
    void readTaskChild(TaskBilan &task, const QString &attributeName, const XmlElement &child);

    ConfigXML &m_settings;
    QList<SiteInfo *> &m_sites;
    QList<TaskBilan *> &m_tasks;
    const quint8 m_key;
    const QDate m_today;
};
