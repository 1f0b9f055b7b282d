#include "systemerror.h"

#include <string.h>

QString SystemError::message(int errorNumber)
{
    char buffer[256] = {};
    // The GNU form: the result may point to a static text instead of the buffer.
    const char *text = ::strerror_r(errorNumber, buffer, sizeof buffer);
    return QString::fromLocal8Bit(text).trimmed();
}
