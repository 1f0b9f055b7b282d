#pragma once

#include <QString>
#include <QSysInfo>

/**
 * What the engine's helpers ask of the system services library, which sits
 * above them: that library implements it with its SystemInfo statics and
 * stores it in SYSTEM_QUERIES at start-up.
 */
class SystemQueries
{
public:
    virtual ~SystemQueries() = default;

    /** True when the process runs with root rights. */
    virtual bool IsElevated() const = 0;
    /** The shared documents folder as the registry store gives it; may be empty. */
    virtual QString GetCommonDocumentsPath() const = 0;
    /** The named value under the registry key as text; empty when absent. */
    virtual QString GetRegistryValue(const QString &key, const QString &name) const = 0;
    /** True when the system is 64-bit; a 64-bit build runs only on a 64-bit system. */
    virtual bool Is64BitSystem() const { return QSysInfo::WordSize == 64; }
    /** The machine's memory load as a line of text; empty when unknown. */
    virtual QString GetMemoryText() const { return QString(); }
    /** This process's memory use as a line of text; empty when unknown. */
    virtual QString GetProcessMemoryText() const { return QString(); }
    /** The operating system's name and version; empty when unknown. */
    virtual QString GetOsName() const { return QString(); }
    /** The system report a run writes at its start; empty when unknown. */
    virtual QString GetSystemReport() const { return QString(); }
    /** "Last Error : " + the system's text of the calling thread's last error; empty when unknown.
     */
    virtual QString GetLastErrorText() const { return QString(); }
    /** The text of the last network error; empty when unknown. */
    virtual QString GetWsaErrorText() const { return QString(); }
    /** The free and total space of the volume holding path; empty when unknown. */
    virtual QString GetVolumeText(const QString &path) const
    {
        Q_UNUSED(path)
        return QString();
    }
    /** Bytes free for this user on the volume holding path; -1 when unknown. */
    virtual qint64 GetFreeSpace(const QString &path) const
    {
        Q_UNUSED(path)
        return -1;
    }
};

/**
 * Null until the system library sets it; then the helpers count as not
 * elevated and read empty registry values. Borrowed, never deleted.
 */
extern const SystemQueries *SYSTEM_QUERIES;
