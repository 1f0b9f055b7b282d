#pragma once

#include "engine/cloud/sftptool.h"

#include "sshdfixture.h"
#include "testfiles.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QString>
#include <QTest>

#include <memory>

namespace sftpsession {

using testfiles::randomBytes;
using testfiles::readFile;
using testfiles::writeFile;

/** Makes the folder on the server side (parents too), every new one the account's. */
inline bool makeServerFolder(const SshdFixture &sshd, const QString &remote)
{
    QString path = sshd.serverPath(remote);
    QStringList missing;
    while (!QFileInfo::exists(path)) {
        missing.prepend(path);
        path = QFileInfo(path).path();
    }
    for (const QString &folder : qAsConst(missing))
        if (!QDir().mkdir(folder) || !sshd.giveToAccount(folder))
            return false;
    return true;
}

/** A file of the account on the server side, its folder made first. */
inline bool writeServerFile(const SshdFixture &sshd, const QString &remote,
                            const QByteArray &data = QByteArray("x"))
{
    const QString local = sshd.serverPath(remote);
    return makeServerFolder(sshd, QFileInfo(remote).path()) && writeFile(local, data)
        && sshd.giveToAccount(local);
}

/** The bytes of a server file; "<missing>" when it is not there. */
inline QByteArray readServerFile(const SshdFixture &sshd, const QString &remote)
{
    QFile file(sshd.serverPath(remote));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

/** Entries below a server folder, relative and sorted ("a", "a/b", ...). */
inline QStringList serverTree(const SshdFixture &sshd, const QString &remote)
{
    const QString root = sshd.serverPath(remote);
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(root).relativeFilePath(it.next());
    entries.sort();
    return entries;
}

/** A back-end for the fixture's account at port (sshd's own, or a relay's), its host key pinned. */
template<class Tool = SFTPTool> std::unique_ptr<Tool> tool(const SshdFixture &sshd, quint16 port)
{
    auto sftp = std::make_unique<Tool>(sshd.host(), QString::number(port), sshd.user(),
                                       sshd.password(), QString());
    sftp->SetHostKeyPin(sshd.hostKeyFingerprint());
    return sftp;
}

} // namespace sftpsession
