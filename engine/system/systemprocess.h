#pragma once

#include <QLocalSocket>
#include <QObject>
#include <QString>
#include <QStringList>

// Error texts, processes, privileges and accounts. Free functions without
// state, on the caller's thread; failures are plain results. The account-
// rights helpers keep their names and shapes over the small types below and
// answer as a system without them does.

/** A counted wide text as the account-rights helpers take it; the buffer is borrowed. */
struct LSA_UNICODE_STRING
{
    quint16 Length = 0;        ///< bytes, without the terminator
    quint16 MaximumLength = 0; ///< bytes, with the terminator
    const wchar_t *Buffer = nullptr;
};
using LSA_HANDLE = void *;
using PSID = void *;
using ACCESS_MASK = quint32;
using NTSTATUS = qint32;
/** The status of an account-rights call this system does not have. */
constexpr NTSTATUS STATUS_NOT_IMPLEMENTED = NTSTATUS(0xC0000002u);

/** "Last Error : <errno> = <message>", errno read first. */
QString GetLastErrorText();
/** "WSA Error : <errno> = <message>": sockets report through errno here. */
QString GetWsaErrorText();
/** "memory used : <resident MiB> M / <peak MiB> M " and a line feed. */
QString GetProcessMemoryText();
/** True when "explorer.exe" or a desktop shell runs. */
bool IsExplorerRunning();
/**
 * Looks for the first process (lowest pid) of that executable name, without
 * regard to case ("x.exe" finds "x"); false when none. With kill it sends it
 * SIGKILL and answers whether the signal went (never under a fixture root).
 */
bool KillProcessByName(const QString &exeName, bool kill);
/** True with root rights (the elevation probe). */
bool IsElevated();
/** True when the effective capabilities hold CAP_SYS_PTRACE. */
bool EnableDebugPrivilege();
/** True when the effective capabilities hold CAP_SYS_BOOT. */
bool EnableShutdownPrivilege();
/** "shutdown -P now"; true when it exited with 0. */
bool PowerOffMachine();
/** "shutdown -h now"; true when it exited with 0. */
bool ShutdownMachine();
/** Host name, a backslash and the account name; empty from 100 characters on. */
QString GetSamUserName();
/** USERNAME, else USER; preceded by USERDOMAIN and a backslash when that is set. */
QString GetDomainUserName();
/** "root", then the members of the groups "sudo", "wheel" and "admin", each once. */
QStringList GetAdministrators();

bool InitLsaString(LSA_UNICODE_STRING *target, const wchar_t *text);
NTSTATUS OpenLsaPolicy(const wchar_t *systemName, ACCESS_MASK access, LSA_HANDLE *policy);
bool GetAccountSid(const wchar_t *systemName, const wchar_t *accountName, PSID *sid);
void SetAccountRight(LSA_HANDLE policy, PSID sid, const wchar_t *rightName, bool add);
NTSTATUS AddServiceLogonRight(PSID sid, LSA_HANDLE policy);
void GrantServiceLogonRight(const QString &user);
void RevokeServiceLogonRight(const QString &user);

/** Takes the errors of the engine's local sockets; nothing creates one. */
class SystemProcess : public QObject
{
    Q_OBJECT

public:
    SystemProcess();
    ~SystemProcess() override;

public slots:
    /** Local messages report nothing: the error is dropped. */
    void displayError(QLocalSocket::LocalSocketError socketError);
};
