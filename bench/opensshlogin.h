#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

/**
 * Makes OpenSSH log in with the account's password, as the engine does: a
 * program that prints it, handed over through SSH_ASKPASS. The options go
 * before "-b", whose own "BatchMode yes" would otherwise turn passwords off.
 */
bool passwordLogin(const QString &scriptPath, const QString &password, QStringList *leadingOptions,
                   QProcessEnvironment *environment);
