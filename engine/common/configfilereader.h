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
 * not know are passed over; secrets are unscrambled with the given key.
 * "today" decides which run counters of a task still hold.
 *
 * A number element whose text is not a number the field can take leaves the
 * field as it was and is noted in damagedNumbers(): a text that is not a
 * whole int (a 64-bit one for analyzesize), a value below 0 for a field that
 * has none (counts, sizes, times, bit lengths, switches), or a blank text for
 * a field that is not 0 (a blank read as 0 until now).
 */
class ConfigFileReader
{
public:
    /** A number of the file that did not read: its field kept its value. */
    struct DamagedNumber
    {
        QString task; ///< the task's name in the file; empty for a global key
        QString field;
        QString text;
    };

    /** Everything is borrowed for the reader's life; the caller owns it and
     *  holds the lock that guards the lists. */
    ConfigFileReader(ConfigXML &settings, QList<SiteInfo *> &sites, QList<TaskBilan *> &tasks,
                     quint8 scrambleKey, const QDate &today);

    void apply(const XmlElement &root);

    /** The numbers that did not read, in file order. */
    const QList<DamagedNumber> &damagedNumbers() const { return m_damaged; }

    /** Whether a number field of the file may hold a value below 0. */
    enum class Sign { Any, NotNegative };

private:
    void readGlobal(const XmlElement &element);
    void readSite(const XmlElement &element);
    void readTask(const XmlElement &element);
    void readTaskChild(TaskBilan &task, const QString &attributeName, const XmlElement &child);
    /** Sets value from the element's number; when the text is not one for
     *  the field, value stays as it was and the damage is noted under field
     *  (empty: the element's tag). */
    template<class T>
    void readNumber(const QString &task, const XmlElement &element, T &value, Sign sign,
                    const QString &field = QString());
    void readSwitch(const QString &task, const XmlElement &element, bool &value);
    /** Fills flags[1..count] from the children's numbers, in document order;
     *  children past count are passed over. */
    void readFlags(const QString &task, const XmlElement &element, int *flags, int count);

    ConfigXML &m_settings;
    QList<SiteInfo *> &m_sites;
    QList<TaskBilan *> &m_tasks;
    const quint8 m_key;
    const QDate m_today;
    QList<DamagedNumber> m_damaged;
};
