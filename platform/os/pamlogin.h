#pragma once

#include <QString>

/** A password check through PAM, as a log-in program makes it. */
class PamLogin
{
public:
    /**
     * True when the PAM service (a stack of /etc/pam.d) authenticates the user
     * with the password and then accepts the account. The password answers
     * every hidden prompt; it is never logged. A process that is not root can
     * only check its own account on most systems.
     */
    static bool check(const QString &service, const QString &user, const QString &password);

private:
    PamLogin() = delete;
};
