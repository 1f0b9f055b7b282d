#pragma once

#include "engine/cloud/sftptool.h"
#include "engine/tools/logtool.h"
#include "tests/engine/tools/sqlitecli.h"

#include "sftpsession.h"
#include "sshdtest.h"

#include <functional>
#include <memory>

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
    /**
     * A back-end on the fixture (or on `port`, e.g. a relay's) logging into
     * m_log, its work folder in m_dir, connected; `prepare` sets it up first.
     */
    std::unique_ptr<SFTPTool> connectedTool(quint16 port = 0,
                                            const std::function<void(SFTPTool &)> &prepare = {})
    {
        auto sftp = sftpsession::tool(*m_sshd, port ? port : m_sshd->port());
        sftp->logTool = m_log;
        sftp->logEnabled = true;
        sftp->workPath = m_dir->filePath(QStringLiteral("work"));
        if (prepare)
            prepare(*sftp);
        if (!sftp->Reconnect(QStringLiteral("test"), 1, 1))
            qWarning("cannot connect: %s", qPrintable(sftp->GetLastErrorText()));
        return sftp;
    }

    /** The log rows of `action`, each "description|state", in order. */
    QStringList rows(const QString &action) const
    {
        QStringList found;
        for (const QVariantMap &row :
             sqlitecli::rows(m_dir->filePath(QStringLiteral("log.dat")),
                             QStringLiteral("select action, desc, state from actif order by id")))
            if (row.value(QStringLiteral("action")).toString() == action)
                found << row.value(QStringLiteral("desc")).toString() + QLatin1Char('|')
                        + row.value(QStringLiteral("state")).toString();
        return found;
    }

    /** The test's log database, in m_dir. */
    LogTool *m_log = nullptr;
    int m_serial = 0;
};
