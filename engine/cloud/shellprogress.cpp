/*
 * Sets the abort out-parameter whenever the shared stop flag reads true.
 */
#include "shellprogress.h"

ShellProgress::ShellProgress(const std::atomic<bool> &stopFlag)
    : m_stopFlag(stopFlag)
{
}

void ShellProgress::AbortCheck(bool &abort)
{
    if (m_stopFlag.load())
        abort = true;
}
