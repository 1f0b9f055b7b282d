/*
 * Looks up the effective user's name and a group's listed members through the reentrant getpwuid_r
 * and getgrnam_r calls, each given a fixed buffer for the entry's strings.
 */
#include "useraccounts.h"

#include <QFile>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <vector>

QString UserAccounts::currentAccountName()
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    // A nonzero result or a null found, as for no entry or a buffer too small, gives an empty
    // name.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return QString();
    return QFile::decodeName(found->pw_name);
}

QStringList UserAccounts::groupMembers(const QString &group)
{
    std::vector<char> buffer(65536);
    struct group entry
    {
    };
    struct group *found = nullptr;
    const QByteArray name = QFile::encodeName(group);
    if (::getgrnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return QStringList();
    QStringList members;
    // gr_mem ends with a null pointer, and a null array gives no members.
    for (char **member = found->gr_mem; member && *member; ++member)
        members << QFile::decodeName(*member);
    return members;
}
