/*
 * Checks the trimmed text against one pattern, compiled once and Unicode-aware, that must match
 * the whole string.
 */
#include "adresseemail.h"

#include <QRegularExpression>

bool adresseEmailValide(const QString &texte)
{
    static const QRegularExpression motif(
        QStringLiteral("^[\\w.|-]+@(?:[\\w|-]+\\.)+\\p{L}{2,63}$"),
        QRegularExpression::UseUnicodePropertiesOption);
    return motif.match(texte.trimmed()).hasMatch();
}
