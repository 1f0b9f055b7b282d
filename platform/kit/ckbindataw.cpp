/*
 * Holds a byte block and moves it between memory and local files, reporting each result through
 * the base class's succeed or fail. m_bytes changes only after a read has fully succeeded.
 */
#include "ckbindataw.h"

#include <QFile>
#include <QSaveFile>

CkBinDataW::CkBinDataW()
    : CkWideCharBase("CkBinDataW")
{
}

CkBinDataW::~CkBinDataW() = default;

bool CkBinDataW::Clear()
{
    m_bytes.clear();
    return succeed("Clear");
}

bool CkBinDataW::LoadFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("LoadFile %1: %2").arg(path, file.errorString()));
    // readAll can return partial data on a read error, so the error is checked before m_bytes is
    // replaced, keeping the old content on failure.
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return fail(QStringLiteral("LoadFile %1: %2").arg(path, file.errorString()));
    m_bytes = bytes;
    return succeed("LoadFile");
}

bool CkBinDataW::WriteFile(const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("WriteFile %1: %2").arg(path, file.errorString()));
    // On a short write or a failed commit the target file stays as it was, since QSaveFile moves
    // its temporary file into place only on commit.
    if (file.write(m_bytes) != m_bytes.size() || !file.commit())
        return fail(QStringLiteral("WriteFile %1: %2").arg(path, file.errorString()));
    return succeed("WriteFile");
}
