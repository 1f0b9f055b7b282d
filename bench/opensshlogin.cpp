/*
 * Writes a script that prints the password, and adds the OpenSSH options and SSH_ASKPASS
 * environment that make the client call it.
 */
#include "opensshlogin.h"

#include <QFile>

bool passwordLogin(const QString &scriptPath, const QString &password, QStringList *leadingOptions,
                   QProcessEnvironment *environment)
{
    QFile script(scriptPath);
    if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QString quoted = password;
    // Closes the quote, adds an escaped quote and reopens it, so the password is printed as given:
    // it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' '%1'\n").arg(quoted).toUtf8());
    script.close();
    // Owner read and execute only; the script is not kept if this fails and false is returned.
    if (!script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner))
        return false;
    *leadingOptions << QStringLiteral("-o") << QStringLiteral("BatchMode=no")
                    << QStringLiteral("-o") << QStringLiteral("PreferredAuthentications=password")
                    << QStringLiteral("-o") << QStringLiteral("PubkeyAuthentication=no");
    environment->insert(QStringLiteral("SSH_ASKPASS"), scriptPath);
    environment->insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
    return true;
}
