#include "systeminfo.h"

#include "engine/common/systemqueries.h"

#include <unistd.h>

namespace {

class SystemInfoQueries : public SystemQueries
{
public:
    bool IsElevated() const override { return SystemInfo::IsElevated(); }
    QString GetCommonDocumentsPath() const override { return SystemInfo::GetCommonDocumentsPath(); }
    QString GetRegistryValue(const QString &key, const QString &name) const override
    {
        return SystemInfo::GetRegistryValue(key, name);
    }
};

} // namespace

bool SystemInfo::IsElevated()
{
    return ::geteuid() == 0;
}

QString SystemInfo::GetCommonDocumentsPath()
{
    return GetRegistryValue(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\"
                                           "CurrentVersion\\Explorer\\Shell Folders"),
                            QStringLiteral("Common Documents"));
}

QString SystemInfo::GetRegistryValue(const QString &, const QString &)
{
    // The registry store is empty; never a native QSettings, which on Linux
    // would create a file named after the key.
    return QString();
}

void SystemInfo::installQueries()
{
    static const SystemInfoQueries queries;
    SYSTEM_QUERIES = &queries;
}
