/*
 * Mounts a tmpfs of the given size on a folder with the mount command and unmounts it lazily when
 * the object goes, so a test can run out of disk space; resize remounts with a new limit. A
 * command counts as done only if it exits normally with code 0 within 30 seconds.
 */
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

/** A small file system mounted on a folder for as long as the object lives (root only). */
class SmallFileSystem
{
public:
    SmallFileSystem(const QString &folder, const QString &size)
        : m_folder(folder)
    {
        /* A failed mount leaves m_mounted false, and the destructor then runs no umount. */
        m_mounted = run("mount", {"-t", "tmpfs", "-o", "size=" + size, "tmpfs", folder});
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            run("umount", {"-l", m_folder});
    }
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    bool mounted() const { return m_mounted; }
    bool resize(const QString &size)
    {
        return run("mount", {"-o", "remount,size=" + size, m_folder});
    }

private:
    static bool run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.start(program, arguments);
        return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }

    QString m_folder;
    bool m_mounted = false;
};
