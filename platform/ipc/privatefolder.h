#pragma once

#include <QString>

/**
 * Makes folder with mode 0700 when it is missing; an existing folder is kept
 * only when it is this account's own folder, not a link, and then set to
 * 0700. False, with error, for anything else (a link, a file, another
 * account's folder), which is left as it is.
 */
bool MakeOwnPrivateFolder(const QString &folder, QString &error);
