/*
 * Answers the engine's process, privilege and account questions from errno, the process table, the
 * environment and group membership. Every function stands alone and keeps no state. The
 * account-rights helpers only report through SystemCommand::notAvailable and return a failure
 * status, false or a nulled output. SystemProcess receives local socket errors and drops them.
 */
#include "systemprocess.h"

#include "engine/common/engineconstants.h"
#include "engine/system/systemcommand.h"
#include "engine/system/systeminfo.h"
#include "platform/os/elevationprobe.h"
#include "platform/os/processtable.h"
#include "platform/os/systemerror.h"
#include "platform/os/useraccounts.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

#include <cerrno>
#include <cwchar>

namespace {

// The shutdown commands get 30 seconds to exit.
const int ShutdownTimeoutMs = 30000;
// Bit numbers of the Linux capabilities looked up in the effective set.
const int CapSysPtrace = 19;
const int CapSysBoot = 22;
// Host-and-account names of 100 characters or more give an empty text.
const int SamNameLimit = 100;
// The longest text whose byte counts still fit a quint16: 32766 * 2 + 2 = 65534.
const int LsaTextLimit = 32766;

QString errorText(const char *prefix, int errorNumber)
{
    // Builds "<prefix><number> = <message>".
    return QLatin1String(prefix) + QString::number(errorNumber) + QStringLiteral(" = ")
        + SystemError::message(errorNumber);
}

QString noCounterpart()
{
    return QStringLiteral("Linux");
}

} // namespace

QString GetLastErrorText()
{
    // errno is copied before any further call, since building the text may change it.
    const int errorNumber = errno;
    return errorText("Last Error : ", errorNumber);
}

QString GetWsaErrorText()
{
    const int errorNumber = errno;
    return errorText("WSA Error : ", errorNumber);
}

QString GetProcessMemoryText()
{
    // The status values are in kB, and the shift by 10 divides by 1024, truncating: 2047 kB gives
    // 1 M.
    const quint64 resident = ProcessTable::selfStatusKb(QStringLiteral("VmRSS")) >> 10;
    const quint64 peak = ProcessTable::selfStatusKb(QStringLiteral("VmHWM")) >> 10;
    return QCoreApplication::translate("SystemProcess", "memory used : ")
        + QString::number(resident) + QStringLiteral(" M / ") + QString::number(peak)
        + QStringLiteral(" M ") + TEXT_LF;
}

bool IsExplorerRunning()
{
    static const QStringList shells = {
        QStringLiteral("explorer.exe"), QStringLiteral("gnome-shell"),
        QStringLiteral("plasmashell"),  QStringLiteral("xfdesktop"),
        QStringLiteral("cinnamon"),     QStringLiteral("mate-panel"),
        QStringLiteral("lxqt-panel"),
    };
    // The scan stops at the first process whose name matches any shell name.
    for (const ProcessTable::Process &process : ProcessTable::list()) {
        for (const QString &shell : shells) {
            if (ProcessTable::sameName(process.name, shell))
                return true;
        }
    }
    return false;
}

bool KillProcessByName(const QString &exeName, bool kill)
{
    const ProcessTable::Process process = ProcessTable::findFirst(exeName);
    // A pid of 0 means no process of that name was found.
    if (process.pid == 0)
        return false;
    // Without kill, finding the process is enough for true.
    return !kill || ProcessTable::killProcess(process.pid);
}

bool IsElevated()
{
    return ElevationProbe::current().isRoot();
}

bool EnableDebugPrivilege()
{
    return ProcessTable::hasEffectiveCapability(CapSysPtrace);
}

bool EnableShutdownPrivilege()
{
    return ProcessTable::hasEffectiveCapability(CapSysBoot);
}

bool PowerOffMachine()
{
    return SystemCommand::runChecked(QStringLiteral("PowerOffMachine"), QStringLiteral("shutdown"),
                                     {QStringLiteral("-P"), QStringLiteral("now")},
                                     ShutdownTimeoutMs);
}

bool ShutdownMachine()
{
    return SystemCommand::runChecked(QStringLiteral("ShutdownMachine"), QStringLiteral("shutdown"),
                                     {QStringLiteral("-h"), QStringLiteral("now")},
                                     ShutdownTimeoutMs);
}

QString GetSamUserName()
{
    const QString account = UserAccounts::currentAccountName();
    if (account.isEmpty())
        return QString();
    const QString name = SystemInfo::GetHostName() + QLatin1Char('\\') + account;
    // Host "pc" and account "ann" give "pc\\ann".
    return name.size() >= SamNameLimit ? QString() : name;
}

QString GetDomainUserName()
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString user = environment.value(QStringLiteral("USERNAME"));
    if (user.isEmpty())
        user = environment.value(QStringLiteral("USER"));
    const QString domain = environment.value(QStringLiteral("USERDOMAIN"));
    return domain.isEmpty() ? user : domain + QLatin1Char('\\') + user;
}

QStringList GetAdministrators()
{
    QStringList administrators = {QStringLiteral("root")};
    // Group order is kept, and a member already listed is skipped.
    for (const char *group : {"sudo", "wheel", "admin"}) {
        for (const QString &member : UserAccounts::groupMembers(QLatin1String(group))) {
            if (!administrators.contains(member))
                administrators << member;
        }
    }
    return administrators;
}

bool InitLsaString(LSA_UNICODE_STRING *target, const wchar_t *text)
{
    // A null target fails; a null text gives zero lengths and a null buffer.
    if (!target)
        return false;
    size_t length = 0;
    if (text) {
        length = std::wcslen(text);
        if (length > size_t(LsaTextLimit))
            return false;
    }
    // The buffer is borrowed, so the text must outlive the target.
    target->Buffer = text;
    // Two bytes per character, and the maximum also counts the terminator: "abc" gives 6 and 8.
    target->Length = quint16(length * 2);
    target->MaximumLength = quint16(length * 2 + 2);
    return true;
}

NTSTATUS OpenLsaPolicy(const wchar_t *, ACCESS_MASK, LSA_HANDLE *policy)
{
    // The output is nulled before reporting, so a caller never holds a stale handle.
    if (policy)
        *policy = nullptr;
    SystemCommand::notAvailable(QStringLiteral("OpenLsaPolicy"), noCounterpart());
    return STATUS_NOT_IMPLEMENTED;
}

bool GetAccountSid(const wchar_t *, const wchar_t *, PSID *sid)
{
    if (sid)
        *sid = nullptr;
    SystemCommand::notAvailable(QStringLiteral("GetAccountSid"), noCounterpart());
    return false;
}

void SetAccountRight(LSA_HANDLE, PSID, const wchar_t *, bool)
{
    SystemCommand::notAvailable(QStringLiteral("SetAccountRight"), noCounterpart());
}

NTSTATUS AddServiceLogonRight(PSID, LSA_HANDLE)
{
    SystemCommand::notAvailable(QStringLiteral("AddServiceLogonRight"), noCounterpart());
    return STATUS_NOT_IMPLEMENTED;
}

void GrantServiceLogonRight(const QString &)
{
    SystemCommand::notAvailable(QStringLiteral("GrantServiceLogonRight"), noCounterpart());
}

void RevokeServiceLogonRight(const QString &)
{
    SystemCommand::notAvailable(QStringLiteral("RevokeServiceLogonRight"), noCounterpart());
}

SystemProcess::SystemProcess() = default;

SystemProcess::~SystemProcess() = default;

void SystemProcess::displayError(QLocalSocket::LocalSocketError socketError)
{
    Q_UNUSED(socketError)
}
