#include "ckwidecharbase.h"

#include <QDateTime>
#include <QFile>

#include <libssh2.h>

namespace {
const char KIT_VERSION[] = "1.0";
}

CkWideCharBase::CkWideCharBase(const char *className)
    : m_className(className)
{
}

CkWideCharBase::~CkWideCharBase() = default;

QString CkWideCharBase::get_Version() const
{
    // The header's version: this file links no libssh2, so that the file layer
    // stays free of it (the header and the library come from one package).
    return QStringLiteral("%1 (libssh2 %2)")
        .arg(QLatin1String(KIT_VERSION), QStringLiteral(LIBSSH2_VERSION));
}

bool CkWideCharBase::SaveLastError(const QString &path)
{
    QFile file(path);
    // Owner-only before the first byte goes in, also when the file existed.
    const bool ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        && file.write(m_lastErrorText.toUtf8()) == m_lastErrorText.toUtf8().size();
    m_lastMethodSuccess = ok;
    return ok;
}

bool CkWideCharBase::succeed(const char *method)
{
    m_lastMethodSuccess = true;
    m_lastErrorText = QStringLiteral("%1: success").arg(QLatin1String(method));
    return true;
}

bool CkWideCharBase::fail(const QString &text)
{
    m_lastMethodSuccess = false;
    m_lastErrorText = text;
    logLine(QStringLiteral("failed: ") + text);
    return false;
}

void CkWideCharBase::logLine(const QString &text) const
{
    if (m_debugLogPath.isEmpty())
        return;
    QFile file(m_debugLogPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const QString line
        = QStringLiteral("%1 [%2] %3\n")
              .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")),
                   QLatin1String(m_className), text);
    file.write(line.toUtf8());
}
