/*
 * Divides by 1024 for each step up in unit, with two decimals; for example 1536 gives 1536 / 1024
 * = 1.5, shown as "1.50 Mo".
 */
#include "textetaille.h"

QString texteTailleKo(double ko)
{
    if (ko < 1024)
        return QStringLiteral("%1 Ko").arg(ko, 0, 'f', 2);
    const double mo = ko / 1024;
    if (mo < 1024)
        return QStringLiteral("%1 Mo").arg(mo, 0, 'f', 2);
    return QStringLiteral("%1 Go").arg(mo / 1024, 0, 'f', 2);
}
