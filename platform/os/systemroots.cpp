/*
 * Builds paths under the proc and sys roots, each taken from an environment variable or its
 * default, and reads files there whole.
 */
#include "systemroots.h"

#include <QFile>

namespace {

QString joined(const char *variable, const char *fallback, const QString &relative)
{
    QString root = qEnvironmentVariable(variable);
    if (root.isEmpty())
        root = QLatin1String(fallback);
    // Adds a slash only when one is missing: root "/tmp/fx/" with "stat" gives "/tmp/fx/stat".
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    return root + relative;
}

} // namespace

QString SystemRoots::procPath(const QString &relative)
{
    return joined("PARVOX_PROC_ROOT", "/proc", relative);
}

QString SystemRoots::sysPath(const QString &relative)
{
    return joined("PARVOX_SYS_ROOT", "/sys", relative);
}

QByteArray SystemRoots::readFile(const QString &path, bool *ok)
{
    QFile file(path);
    // /proc and /sys files report a size of 0 or 4096: read to the end.
    const bool opened = file.open(QIODevice::ReadOnly);
    // ok reports only whether the file opened, so an empty file that opens gives empty data with
    // ok true.
    if (ok)
        *ok = opened;
    return opened ? file.readAll() : QByteArray();
}

QString SystemRoots::readLine(const QString &path)
{
    const QByteArray data = readFile(path);
    return QString::fromUtf8(data.left(data.indexOf('\n'))).trimmed();
}
