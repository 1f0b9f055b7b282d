#pragma once

#include "engine/cloud/sftptool.h"
#include "engine/common/configxml.h"
#include "engine/common/engineconstants.h"
#include "engine/common/systemglobal.h"
#include "engine/common/taskbilan.h"

#include "tests/engine/cloud/sftpsession.h"

#include "configguard.h"
#include "sshdfixture.h"
#include "testtask.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QTest>
#include <QWriteLocker>

#include <functional>
#include <memory>

/**
 * What the tests of a run's steps share: the settings of a quiet run (the
 * pin code, debug rows, one quick reconnection, no raw reading, no tolerated
 * discordance), put back afterwards; task records in the global
 * configuration, removed again; a thread of a record with its log and work
 * folder in the test's folder; and a back-end on the loopback sshd set up as
 * the run's own would be.
 */
class StepTaskFixture
{
public:
    StepTaskFixture(const QString &folder, const QString &pinCode)
        : m_folder(folder)
    {
        m_config->pincode = pinCode;
        // Development rows are written only while debugging.
        m_config->debug = 1;
        m_config->discordance = 0;
        m_config->rawread = false;
        // A failed step gets one quick retry before the back-end gives up.
        m_config->reconnectnum = 1;
        m_config->reconnectsecs = 1;
    }
    ~StepTaskFixture()
    {
        ConfigXML &config = *GetConfig();
        QWriteLocker locker(&config.settingsLock);
        for (TaskBilan *record : qAsConst(m_records))
            if (config.tasks.removeAll(record))
                delete record;
    }
    StepTaskFixture(const StepTaskFixture &) = delete;
    StepTaskFixture &operator=(const StepTaskFixture &) = delete;

    ConfigGuard &config() { return m_config; }

    /** A task record of the global configuration, there until the fixture goes. */
    TaskBilan *addRecord(const QString &name)
    {
        auto *record = new TaskBilan;
        record->name = name;
        ConfigXML &config = *GetConfig();
        QWriteLocker locker(&config.settingsLock);
        config.tasks.append(record);
        m_records << record;
        return record;
    }

    /**
     * A thread of the record's task: its log "log.dat" and work folder "work"
     * in the test's folder, status row 0, its clock at now.
     */
    template<class Thread = TestTaskThread>
    std::unique_ptr<Thread> newThread(const TaskBilan &record, const QDateTime &now) const
    {
        auto task = std::make_unique<Thread>(record.name, 0);
        task->openLog(m_folder + QStringLiteral("/log.dat"), record.name.toLower());
        task->m_taskName = record.name;
        task->m_row = 0;
        task->m_workPath = m_folder + QStringLiteral("/work");
        task->now = now;
        QDir().mkpath(task->m_workPath);
        return task;
    }

    /**
     * Hands the task a back-end connected to the sshd (or to port, a relay's),
     * set up from the task; it stays the task's.
     */
    template<class Tool = SFTPTool>
    Tool *connect(TestTaskThread &task, const SshdFixture &sshd, quint16 port = 0) const
    {
        std::unique_ptr<Tool> sftp = sftpsession::tool<Tool>(sshd, port ? port : sshd.port());
        sftp->ownerTask = &task;
        sftp->taskName = task.m_taskName;
        sftp->taskModule = task.m_module;
        sftp->keyLength = task.m_bits;
        sftp->pinCode = task.m_pincode;
        sftp->logTool = task.m_log;
        sftp->logEnabled = true;
        sftp->rootPath = task.m_rootPath;
        sftp->workPath = task.m_workPath;
        sftp->transferKind = UI_UPLOADING;
        if (!sftp->Reconnect(QStringLiteral("test"), 1, 1))
            qWarning("cannot connect: %s", qPrintable(sftp->GetLastErrorText()));
        Tool *backEnd = sftp.get();
        task.SetConnection(sftp.release());
        return backEnd;
    }

private:
    QString m_folder;
    ConfigGuard m_config;
    QList<TaskBilan *> m_records;
};

/**
 * What the sweep of a killed run's leftovers must leave in a store folder:
 * each of names is still there unless removed lists it (onDisk gives where a
 * name of the folder lies on this machine), each removal has one "task |
 * delete" success row, in any order, and no removal failed. deleteRows and
 * failedRows are the run's "task|delete" and "debug|delete" rows.
 */
inline void verifySweptFolder(const QString &folder, const QStringList &names,
                              const QStringList &removed,
                              const std::function<QString(const QString &)> &onDisk,
                              QStringList deleteRows, const QStringList &failedRows)
{
    QStringList expectedRows;
    for (const QString &name : names) {
        const QString stored = folder + QLatin1Char('/') + name;
        QCOMPARE(QFileInfo::exists(onDisk(stored)), !removed.contains(name));
        if (removed.contains(name))
            expectedRows << stored + QStringLiteral("|success");
    }
    deleteRows.sort();
    expectedRows.sort();
    QCOMPARE(deleteRows, expectedRows);
    QCOMPARE(failedRows, QStringList());
}
