#pragma once

#include <QtPlugin>

/**
 * A sign-in dialog as the welcome dialog runs it: shown modally, true when it
 * ended accepted. Not a QObject; the dialogs that carry it name it in
 * Q_INTERFACES, so their meta-object cast answers "Authentication".
 */
class Authentication
{
public:
    virtual ~Authentication() = default;
    virtual bool run() = 0;
};

Q_DECLARE_INTERFACE(Authentication, "Authentication")
