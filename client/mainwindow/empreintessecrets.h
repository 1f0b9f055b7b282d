#pragma once

#include <QString>

/**
 * The checks of a received sending's password and of a received file's key,
 * made locally against the hashes of the received list: lower-case
 * hexadecimal SHA-256, of the salt followed by the password for a sending, of
 * the key alone for a file. The comparison is exact, so an upper-case hash
 * never matches.
 *
 * The salt is shared with the service. A setting of the user's settings
 * object, SEL_MOT_DE_PASSE_SETTING, replaces the built-in one; the program
 * reads it and never writes it, and a value that is not 1 to 64 printable
 * ASCII characters without blanks is ignored with a warning. Neither the salt
 * nor what was typed is ever logged.
 */
class EmpreintesSecrets
{
public:
    /** The setting's name; its value is never shown. */
    static const QString SEL_MOT_DE_PASSE_SETTING;

    /** The salt in force: the setting's value when valid, else the built-in one. */
    static QString sel();
    static bool motDePasseAccepte(const QString &saisie, const QString &hashAttendu);
    static bool cleAcceptee(const QString &saisie, const QString &hashAttendu);

private:
    static QString sha256Hex(const QString &texte);
};
