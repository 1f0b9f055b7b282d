#pragma once

#include <QByteArray>

namespace crypto {

/**
 * The key material of the "Salted__" file format of `openssl enc`:
 * EVP_BytesToKey with AES-256-CBC, MD5, the 8 salt bytes and one round, giving
 * a 32-byte key and a 16-byte IV.
 */
class SaltedKey
{
public:
    enum class Result { Derived, NoCipher, NoDigest, Failed };

    /** The password bytes are used as given; *key and *iv are set only when Derived. */
    static Result derive(const QByteArray &password, const QByteArray &salt, QByteArray *key,
                         QByteArray *iv);

    static constexpr int SaltLength = 8;

private:
    SaltedKey() = delete;
};

} // namespace crypto
