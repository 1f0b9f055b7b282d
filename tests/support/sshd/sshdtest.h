#pragma once

#include "sshdfixture.h"

#include <QObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

/**
 * Base of the test classes that run against the loopback sshd: the server
 * runs for the whole class (skipped where sshd cannot run) and each test gets
 * a fresh local folder.
 *
 * A class that needs more around each test declares its own init() or
 * cleanup() and calls these first (init) or last (cleanup).
 */
class SshdTest : public QObject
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
    }

    void cleanup() { m_dir.reset(); }

protected:
    std::unique_ptr<SshdFixture> m_sshd;
    std::unique_ptr<QTemporaryDir> m_dir;
};
