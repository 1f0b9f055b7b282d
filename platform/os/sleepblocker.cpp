#include "sleepblocker.h"

#include "programlookup.h"

#include <QMutex>
#include <QMutexLocker>

#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

const int StartCheckSteps = 25; // of 10 ms

QMutex blockMutex;
pid_t blockChild = -1;
int blockPipe = -1;

bool reap(pid_t child)
{
    // The inhibitor ends as soon as its cat sees the end of input; a child
    // that hangs is killed rather than waited for forever.
    for (int i = 0; i < 200; ++i) {
        const pid_t done = ::waitpid(child, nullptr, WNOHANG);
        if (done == child || done < 0)
            return true;
        ::usleep(10000);
    }
    ::kill(child, SIGKILL);
    return ::waitpid(child, nullptr, 0) == child;
}

} // namespace

QString SleepBlocker::programName()
{
    return QStringLiteral("systemd-inhibit");
}

SleepBlocker::Result SleepBlocker::block(const QString &who, const QString &why)
{
    QMutexLocker lock(&blockMutex);
    if (blockChild > 0)
        return Result::AlreadyHeld;
    const QString program = ProgramLookup::find(programName());
    if (program.isEmpty())
        return Result::Missing;

    const std::vector<QByteArray> arguments = {
        program.toLocal8Bit(),
        QByteArrayLiteral("--what=sleep"),
        QByteArrayLiteral("--who=") + who.toLocal8Bit(),
        QByteArrayLiteral("--why=") + why.toLocal8Bit(),
        QByteArrayLiteral("--mode=block"),
        QByteArrayLiteral("cat"),
    };
    std::vector<char *> argv;
    for (const QByteArray &argument : arguments)
        argv.push_back(const_cast<char *>(argument.constData()));
    argv.push_back(nullptr);

    // Both ends close on exec, so no other child inherits the write end and
    // keeps the lock alive; the dup2 onto stdin clears that flag for the child.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return Result::NotStarted;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int failed = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[0]);
    if (failed != 0) {
        ::close(ends[1]);
        return Result::NotStarted;
    }
    // An inhibitor that cannot reach its manager (no systemd running) gives up at
    // once: a child gone within the first moment holds no block.
    for (int i = 0; i < StartCheckSteps; ++i) {
        ::usleep(10000);
        if (::waitpid(child, nullptr, WNOHANG) == child) {
            ::close(ends[1]);
            return Result::NotStarted;
        }
    }
    blockChild = child;
    blockPipe = ends[1];
    return Result::Started;
}

bool SleepBlocker::release()
{
    QMutexLocker lock(&blockMutex);
    if (blockChild <= 0)
        return false;
    ::close(blockPipe);
    reap(blockChild);
    blockChild = -1;
    blockPipe = -1;
    return true;
}
