/*
 * Copies files that another program keeps open by reading them through a raw-disk file layer, and
 * installs, queries or removes the driver that layer needs, under one fixed product name.
 * CopyLockedFile streams the source into a new copy in fixed pieces. The driver methods send
 * failures to the application event log, or to the trace when no configuration is loaded. Install
 * and uninstall answer whether a restart is needed.
 */
#include "rawtool.h"

#include "logging.h"

#include "engine/common/configxml.h"
#include "engine/common/ntpathprefix.h"
#include "engine/common/systemglobal.h"
#include "engine/common/systemqueries.h"
#include "engine/common/util.h"
#include "platform/os/rawdiskdriver.h"
#include "platform/os/rawdiskfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {
const QString PRODUCT = QStringLiteral("rawproduct");
// Bytes read and written per step of CopyLockedFile; the buffer is allocated once at this size.
const qint64 PIECE = 524288;

void logAppEvent(const QString &action, const QString &description)
{
    if (ConfigXML *config = GetConfig())
        config->LogAppEvent(action, description, QString());
    else
        Util::WriteTrace(action + QLatin1Char(' ') + description);
}
} // namespace

RawTool::RawTool() = default;

RawTool::~RawTool() = default;

bool RawTool::CopyLockedFile(const QString &source, QString &copyPath)
{
    const QFileInfo info(source);
    const qint64 size = info.size();
    // A missing file gives false before copyPath is touched.
    if (!info.exists() || size < 0)
        return false;
    const QString nativeSource = Util::ToNativePath(source);
    // copyPath is rewritten in native form even when the copy later fails, so the caller always
    // sees the converted path.
    copyPath = Util::ToNativePath(copyPath);

    RawDiskFile input;
    if (!input.openSource(NT_PATH_PREFIX + nativeSource)) {
        qCWarning(lcEngineTools) << "locked copy:" << input.errorString();
        return false;
    }
    RawDiskFile output;
    if (!output.createCopy(copyPath)) {
        qCWarning(lcEngineTools) << "locked copy:" << output.errorString();
        return false;
    }
    std::vector<char> buffer(PIECE);
    qint64 position = 0;
    bool ok = true;
    // Reads at most the size measured at the start: a 1,200,000-byte file is read in pieces of
    // 524288, 524288 and 151424 bytes. A zero read ends the loop early and still counts as
    // success.
    while (position < size) {
        const qint64 n = input.read(buffer.data(), qMin(PIECE, size - position));
        if (n == 0)
            break;
        if (n < 0 || !output.write(buffer.data(), n)) {
            qCWarning(lcEngineTools)
                << "locked copy:" << (n < 0 ? input.errorString() : output.errorString());
            ok = false;
            break;
        }
        position += n;
    }
    input.close();
    output.close();
    // A failed copy leaves no partial file behind; an early end keeps the shorter copy.
    if (!ok)
        QFile::remove(copyPath);
    return ok;
}

QString RawTool::DriverFileName()
{
    // Uses the system query when there is one, else the word size of this build.
    const bool wide = SYSTEM_QUERIES ? SYSTEM_QUERIES->Is64BitSystem() : QSysInfo::WordSize == 64;
    return wide ? QStringLiteral("rawdsk3.sys") : QStringLiteral("rawdsk.sys");
}

bool RawTool::IsDriverInstalled()
{
    bool installed = false;
    QString error;
    // A failed query is traced and read as not installed.
    if (!RawDiskDriver::query(PRODUCT, &installed, &error)) {
        Util::WriteTrace(error);
        return false;
    }
    return installed;
}

QString RawTool::DriverStateText()
{
    return IsDriverInstalled() ? tr("raw installed") : tr("raw not installed");
}

bool RawTool::InstallDriver()
{
    const QString driver = Util::ToNativePath(QCoreApplication::applicationDirPath()
                                              + QLatin1Char('/') + DriverFileName());
    bool restart = false;
    QString error;
    if (!RawDiskDriver::install(driver, PRODUCT, &restart, &error)) {
        logAppEvent(QStringLiteral("driver"), error);
        return false;
    }
    // True only when the install succeeded and asked for a restart; false covers both failure and
    // no restart needed.
    return restart;
}

bool RawTool::UninstallDriver()
{
    bool restart = false;
    QString error;
    if (!RawDiskDriver::uninstall(PRODUCT, &restart, &error)) {
        logAppEvent(QStringLiteral("driver"), error);
        return false;
    }
    return restart;
}

void RawTool::ShowLastError()
{
    // Shows the text of errno as it stands at this call.
    Util::ShowMessage(QString::fromLocal8Bit(std::strerror(errno)));
}

bool RawTool::SelfTest()
{
    // Without this fixed file, or when volume C: cannot be opened, the test answers false; the
    // control call's result and error are not examined, so reaching it answers true.
    if (!QFileInfo::exists(QStringLiteral("C:\\1_Big\\aaa.txt")))
        return false;
    RawDiskFile volume;
    if (!volume.openSource(NT_PATH_PREFIX + QStringLiteral("C:")))
        return false;
    QString error;
    RawDiskDriver::control(NT_PATH_PREFIX + QStringLiteral("C:\\1_Big\\aaa.txt"), &error);
    return true;
}
