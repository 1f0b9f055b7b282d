/*
 * Step and log times both start at the construction instant.
 */
#include "abstractprogress.h"

AbstractProgress::AbstractProgress()
    : stepTime(QDateTime::currentDateTime())
    , logTime(stepTime)
{
}

AbstractProgress::~AbstractProgress() = default;
