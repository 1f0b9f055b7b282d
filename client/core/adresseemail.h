#pragma once

#include <QString>

/**
 * Whether `texte`, trimmed, is one e-mail address: a local part of word
 * characters (any script), ".", "-" or "|"; "@"; non-empty labels of word
 * characters, "-" or "|" separated by dots; a last label of 2 to 63 letters.
 * Shared by the send page and the contacts page.
 */
bool adresseEmailValide(const QString &texte);
