#pragma once

#include <QString>

namespace crypto {

/**
 * libcrypto's reason for the call that just failed on this thread ("bad
 * decrypt"), or a note that it gave none. Empties the thread's error queue,
 * so no stale error reaches the next libcrypto user.
 */
QString takeLibraryError();

} // namespace crypto
