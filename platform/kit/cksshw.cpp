#include "cksshw.h"

CkSshW::CkSshW()
    : CkWideCharBase("CkSshW")
{
}

CkSshW::~CkSshW() = default;

bool CkSshW::notBuilt(const char *method)
{
    return fail(QStringLiteral("%1: the SSH command client is not available in this build")
                    .arg(QLatin1String(method)));
}

bool CkSshW::Connect(const QString &, int)
{
    return notBuilt("Connect");
}

bool CkSshW::AuthenticatePw(const QString &, const QString &)
{
    return notBuilt("AuthenticatePw");
}

int CkSshW::OpenSessionChannel()
{
    notBuilt("OpenSessionChannel");
    return -1;
}

bool CkSshW::SendReqExec(int, const QString &)
{
    return notBuilt("SendReqExec");
}

bool CkSshW::ChannelReceiveToClose(int)
{
    return notBuilt("ChannelReceiveToClose");
}

QString CkSshW::GetReceivedText(int, const QString &)
{
    notBuilt("GetReceivedText");
    return QString();
}

bool CkSshW::CheckConnection()
{
    return notBuilt("CheckConnection");
}

void CkSshW::Disconnect()
{
    succeed("Disconnect");
}
