#include "libraryerror.h"

#include <openssl/err.h>

namespace crypto {

QString takeLibraryError()
{
    // The earliest entry names the cause; later ones only the callers it passed through.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return QStringLiteral("libcrypto gave no reason");
    const char *reason = ERR_reason_error_string(code);
    if (!reason)
        return QStringLiteral("libcrypto error %1").arg(code, 0, 16);
    return QString::fromLatin1(reason);
}

} // namespace crypto
