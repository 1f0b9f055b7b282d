#pragma once

#include <QString>

class QSettings;

/**
 * The session token, kept between runs in the user's settings under "tk".
 *
 * The stored value is a byte array: empty for an empty token, else the
 * AES-256-CBC ciphertext of the token's UTF-8 bytes with PKCS#7 padding, with
 * no header, salt or length (what `openssl enc -aes-256-cbc -nosalt -K .. -iv ..`
 * writes).
 *
 * The cipher key and IV are built in. Two settings of the same object replace
 * them: TOKEN_KEY_SETTING (32 ASCII letters or digits) and TOKEN_IV_SETTING
 * (16). The program reads them and never writes them; a value of the wrong
 * form is ignored with a warning, and the built-in one is used.
 *
 * The settings object is the one of the user DAO:
 * QSettings(NOM_EDITEUR, NOM_APPLICATION) with the "UTF-8" INI codec. Both
 * functions run on the GUI thread.
 */
inline const QString TOKEN_KEY_SETTING = QStringLiteral("tkCle");
inline const QString TOKEN_IV_SETTING = QStringLiteral("tkIv");

/**
 * Stores the token, encrypted, under "tk" (an empty token as an empty value;
 * the key is never removed) and writes the settings file at once, readable by
 * its owner only.
 */
void sauverToken(const QString &token, QSettings *settings);

/**
 * Reads the token stored under "tk". A missing or empty value, or one that
 * does not decrypt (damaged, cut, made with another key), gives an empty
 * token; nothing is written back. The text ends at the first zero byte.
 */
void chargerToken(QString &token, QSettings *settings);
