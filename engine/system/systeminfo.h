#pragma once

#include <QString>

/**
 * Facts about the system the engine runs on. The Linux platform layer will
 * answer these from its own store; until then each gives the answer of a
 * machine with an empty registry store.
 */
class SystemInfo
{
public:
    /** True when the process runs with root rights (effective user id 0). */
    static bool IsElevated();
    /** The "Common Documents" value of the registry store's shell folders; empty when absent. */
    static QString GetCommonDocumentsPath();
    /** The named value under the registry key, as text; empty when absent. */
    static QString GetRegistryValue(const QString &key, const QString &name);

    /** Points SYSTEM_QUERIES at these statics; the engine start-up calls it once. */
    static void installQueries();

private:
    SystemInfo() = delete;
};
