#pragma once

#include "engine/tools/logtool.h"

#include "sftpsession.h"

#include <QObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

/**
 * Base of the back-end test classes that run against a real sshd. The server
 * runs for the whole class (skipped where sshd cannot run); each test gets a
 * fresh local folder holding a log database, and a serial number of its own
 * that keeps its remote folders apart from the other tests'.
 *
 * A class that needs more around each test declares its own init() or
 * cleanup() and calls these first (init) or last (cleanup).
 */
class SftpBackendTest : public QObject
{
    Q_OBJECT

protected slots:
    void initTestCase()
    {
        SKIP_WITHOUT_SSHD();
        m_sshd = std::make_unique<SshdFixture>();
        QVERIFY2(m_sshd->start(), qPrintable(m_sshd->errorString()));
    }

    void cleanupTestCase() { m_sshd.reset(); }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_log = new LogTool(m_dir->filePath(QStringLiteral("log.dat")), true, nullptr);
        ++m_serial;
    }

    void cleanup()
    {
        DeleteLogTool(m_log);
        m_log = nullptr;
        m_dir.reset();
    }

protected:
    std::unique_ptr<SshdFixture> m_sshd;
    std::unique_ptr<QTemporaryDir> m_dir;
    /** The test's log database, in m_dir. */
    LogTool *m_log = nullptr;
    int m_serial = 0;
};
