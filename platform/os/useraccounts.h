#pragma once

#include <QString>
#include <QStringList>

/** Accounts and groups from the system's user database (NSS). */
class UserAccounts
{
public:
    /** The name of the effective user; empty when it has no entry. */
    static QString currentAccountName();
    /** The named members of a group (not those whose primary group it is); empty when none. */
    static QStringList groupMembers(const QString &group);

private:
    UserAccounts() = delete;
};
