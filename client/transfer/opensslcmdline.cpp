#include "opensslcmdline.h"

#include <QDir>
#include <QFileInfo>

namespace {

constexpr int kVersionTimeoutMs = 30000;

QString textUpToNul(const QByteArray &bytes)
{
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

} // namespace

OpensslCmdLine opensslCmdLine;

OpensslCmdLine::OpensslCmdLine() = default;

QString OpensslCmdLine::nomProgramme()
{
    return QStringLiteral("openssl");
}

bool OpensslCmdLine::setRepertoire(const QString &dir)
{
    if (dir.isEmpty())
        return false;
    const QFileInfo program(QDir(dir).filePath(nomProgramme()));
    if (!program.exists() || program.isDir())
        return false;
    repertoire = dir;
    return true;
}

void OpensslCmdLine::preparerProgramme()
{
    process.setProgram(QDir(repertoire).filePath(nomProgramme()));
}

QString OpensslCmdLine::version()
{
    if (process.state() != QProcess::NotRunning)
        return QString();
    preparerProgramme();
    process.setArguments({QStringLiteral("version")});
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QIODevice::ReadWrite);
    process.waitForFinished(kVersionTimeoutMs);
    return textUpToNul(process.readAllStandardOutput());
}
