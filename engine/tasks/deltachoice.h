#pragma once

#include <QtGlobal>

/**
 * Whether a delta of deltaSize bytes is stored instead of a new full version:
 * deltaSize / storedSize must stay below maxRatio (an equal ratio is refused).
 * storedSize is the size of the newest stored version; a size that is unknown
 * (0 or below) counts as 1 byte, so that only an empty delta passes then.
 */
bool DeltaWorthStoring(qint64 deltaSize, qint64 storedSize, double maxRatio);
