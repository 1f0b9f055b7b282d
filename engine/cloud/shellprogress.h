#pragma once

#include "platform/kit/ckbaseprogressw.h"

#include <atomic>

/**
 * The callback object of the SSH command session: a running command is given
 * up once its back-end's stop flag is set. Unlike MySFtpProgress it touches
 * no file.
 */
class ShellProgress : public CkBaseProgressW
{
public:
    /** stopFlag: the back-end's, which outlives this object. */
    explicit ShellProgress(const std::atomic<bool> &stopFlag);

    void AbortCheck(bool &abort) override;

private:
    const std::atomic<bool> &m_stopFlag;
};
