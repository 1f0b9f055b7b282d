#include "sftptestsupport.h"

#include <QFile>
#include <QRandomGenerator>

namespace sftptest {

QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray data(int(size), Qt::Uninitialized);
    QRandomGenerator generator(seed);
    const int words = int(size / 4);
    generator.fillRange(reinterpret_cast<quint32 *>(data.data()), words);
    for (int i = words * 4; i < size; ++i)
        data[i] = char(generator.bounded(256));
    return data;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool open(CkSFtpW &sftp, const SshdFixture &sshd, quint16 port, QString *error)
{
    sftp.put_HostKeyPinSha256(sshd.hostKeyFingerprint());
    const bool ok = sftp.Connect(sshd.host(), port)
        && sftp.AuthenticatePw(sshd.user(), sshd.password()) && sftp.InitializeSftp();
    if (!ok && error)
        *error = sftp.get_LastErrorText();
    return ok;
}

} // namespace sftptest
