#pragma once

#include <QString>

/** A size in Ko with two decimals in the largest unit up to Go: "512.00 Ko", "1.50 Mo", "2048.00
 * Go". */
QString texteTailleKo(double ko);
