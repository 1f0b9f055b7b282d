#pragma once

#include "engine/cloud/sftptool.h"

#include "sshdfixture.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <QTest>

#include <memory>

/** Skips the test (with the fixture's reason) where no sshd fixture can run. */
#define SKIP_WITHOUT_SSHD()                                                                        \
    do {                                                                                           \
        const QString reason = SshdFixture::unavailableReason();                                   \
        if (!reason.isEmpty())                                                                     \
            QSKIP(qPrintable(reason));                                                             \
    } while (false)

namespace sftpsession {

/** Reproducible bytes that compress badly. */
inline QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray data(int(size), Qt::Uninitialized);
    QRandomGenerator generator(seed);
    const int words = int(size / 4);
    generator.fillRange(reinterpret_cast<quint32 *>(data.data()), words);
    for (int i = words * 4; i < data.size(); ++i)
        data[i] = char(generator.bounded(256));
    return data;
}

inline bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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
