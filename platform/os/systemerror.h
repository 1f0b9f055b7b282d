#pragma once

#include <QString>

/** The C library's text for an error number. */
class SystemError
{
public:
    /** strerror_r's message for the number, without a line end. */
    static QString message(int errorNumber);

private:
    SystemError() = delete;
};
