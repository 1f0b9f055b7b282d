#include "registrystore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <sys/stat.h>

namespace {

// The settings key of a value: folded key path, "/" between parts, then the name.
QString settingsKey(const QString &keyPath, const QString &name)
{
    QStringList parts;
    for (const QString &part : keyPath.toLower().split(QLatin1Char('\\'), Qt::SkipEmptyParts))
        parts << part;
    // An empty name is the key's default value.
    parts << (name.isEmpty() ? QStringLiteral("(default)") : name.toLower());
    return parts.join(QLatin1Char('/'));
}

bool makePrivateFolder(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return false;
    return ::chmod(QFile::encodeName(folder).constData(), 0700) == 0;
}

} // namespace

RegistryStore::RegistryStore(const QString &folder)
    : m_folder(folder)
{
}

const QStringList &RegistryStore::rootNames()
{
    static const QStringList names = {
        QStringLiteral("HKEY_CLASSES_ROOT"),   QStringLiteral("HKEY_CURRENT_USER"),
        QStringLiteral("HKEY_LOCAL_MACHINE"),  QStringLiteral("HKEY_USERS"),
        QStringLiteral("HKEY_CURRENT_CONFIG"),
    };
    return names;
}

bool RegistryStore::isRoot(const QString &root)
{
    return rootNames().contains(root.toUpper());
}

QString RegistryStore::m_file(const QString &root) const
{
    return m_folder + QLatin1Char('/') + root.toUpper() + QStringLiteral(".ini");
}

QString RegistryStore::read(const QString &root, const QString &keyPath, const QString &name) const
{
    if (!isRoot(root) || !QFileInfo::exists(m_file(root)))
        return QString();
    const QSettings settings(m_file(root), QSettings::IniFormat);
    return settings.value(settingsKey(keyPath, name)).toString();
}

bool RegistryStore::write(const QString &root, const QString &keyPath, const QString &name,
                          const QString &data) const
{
    if (!isRoot(root) || !makePrivateFolder(m_folder))
        return false;
    const QString file = m_file(root);
    const QString key = settingsKey(keyPath, name);
    QSettings settings(file, QSettings::IniFormat);
    // Qt keeps the file's values in a process-wide cache: a write that cannot
    // be saved is taken back there too, so later reads see the stored state.
    const QVariant before = settings.value(key);
    settings.setValue(key, data);
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        if (before.isValid())
            settings.setValue(key, before);
        else
            settings.remove(key);
        return false;
    }
    return ::chmod(QFile::encodeName(file).constData(), 0600) == 0;
}
