#pragma once

#include "engine/tools/logtool.h"

#include "sftpsession.h"
#include "sshdtest.h"

/**
 * Base of the back-end test classes against the loopback sshd: besides the
 * server and the per-test folder, each test gets a log database in that
 * folder and a serial number of its own that keeps its remote folders apart
 * from the other tests'.
 */
class SftpBackendTest : public SshdTest
{
    Q_OBJECT

protected slots:
    void init()
    {
        SshdTest::init();
        m_log = new LogTool(m_dir->filePath(QStringLiteral("log.dat")), true, nullptr);
        ++m_serial;
    }

    void cleanup()
    {
        DeleteLogTool(m_log);
        m_log = nullptr;
        SshdTest::cleanup();
    }

protected:
    /** The test's log database, in m_dir. */
    LogTool *m_log = nullptr;
    int m_serial = 0;
};
