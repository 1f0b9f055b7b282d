/*
 * Derives an AES-256-CBC key and IV from a password and a salt with libcrypto's EVP_BytesToKey,
 * using MD5 as its digest and one iteration; key and iv are written only when the result is
 * Derived.
 */
#include "saltedkey.h"

#include "libraryerror.h"

#include <openssl/evp.h>

namespace crypto {

SaltedKey::Result SaltedKey::derive(const QByteArray &password, const QByteArray &salt,
                                    QByteArray *key, QByteArray *iv)
{
    const EVP_CIPHER *cipher = EVP_get_cipherbyname("aes-256-cbc");
    if (!cipher)
        return Result::NoCipher;
    const EVP_MD *digest = EVP_get_digestbyname("md5");
    if (!digest)
        return Result::NoDigest;
    // A salt of any other length is refused before any derivation is tried.
    if (salt.size() != SaltLength)
        return Result::Failed;
    QByteArray keyBytes(EVP_CIPHER_key_length(cipher), '\0');
    QByteArray ivBytes(EVP_CIPHER_iv_length(cipher), '\0');
    const int length
        = EVP_BytesToKey(cipher, digest, reinterpret_cast<const unsigned char *>(salt.constData()),
                         reinterpret_cast<const unsigned char *>(password.constData()),
                         password.size(), 1, reinterpret_cast<unsigned char *>(keyBytes.data()),
                         reinterpret_cast<unsigned char *>(ivBytes.data()));
    // On success the call returns the key length; any other value counts as a failure, and the
    // thread's error queue is emptied.
    if (length != keyBytes.size()) {
        takeLibraryError();
        return Result::Failed;
    }
    *key = keyBytes;
    *iv = ivBytes;
    return Result::Derived;
}

} // namespace crypto
