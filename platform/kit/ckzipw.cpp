#include "ckzipw.h"

CkZipW::CkZipW()
    : CkWideCharBase("CkZipW")
{
}

CkZipW::~CkZipW() = default;

bool CkZipW::notBuilt(const char *method)
{
    return fail(QStringLiteral("%1: zip archives are not available in this build")
                    .arg(QLatin1String(method)));
}

bool CkZipW::NewZip(const QString &)
{
    return notBuilt("NewZip");
}

bool CkZipW::AppendFiles(const QString &, bool)
{
    return notBuilt("AppendFiles");
}

bool CkZipW::AppendOneFileOrDir(const QString &, bool)
{
    return notBuilt("AppendOneFileOrDir");
}

bool CkZipW::WriteZipAndClose()
{
    return notBuilt("WriteZipAndClose");
}

bool CkZipW::OpenZip(const QString &)
{
    return notBuilt("OpenZip");
}

int CkZipW::Unzip(const QString &)
{
    notBuilt("Unzip");
    return -1;
}

void CkZipW::CloseZip()
{
    succeed("CloseZip");
}
