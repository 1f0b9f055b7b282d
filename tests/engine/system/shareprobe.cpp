// The engine's objects built before main(), seen from main()'s first line,
// and the single-run test in a process of its own:
//   shareprobe state          prints what static initialisation built
//   shareprobe lock           prints "running=0|1", holds until its input closes,
//                             then releases the lock and prints "released"
//   shareprobe attach <key>   prints "attached=0|1" for that native key

#include "engine/system/localmessages.h"
#include "engine/system/systemshare.h"

#include <QCoreApplication>
#include <QLocalSocket>

#include <cstdio>
#include <cstring>

namespace {

void say(const char *key, long value)
{
    std::printf("%s=%ld\n", key, value);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && std::strcmp(argv[1], "state") == 0) {
        say("keyless", GlobalShare.key().isEmpty() && GlobalShare.nativeKey().isEmpty());
        say("attached", GlobalShare.isAttached());
        say("sockets",
            (LocalSocket1 != nullptr) + (LocalSocket2 != nullptr) + (LocalSocket3 != nullptr));
        say("unconnected", LocalSocket2 && LocalSocket2->state() == QLocalSocket::UnconnectedState);
        say("instance", InstanceLock != nullptr);
        return 0;
    }
    QCoreApplication application(argc, argv);
    if (argc > 2 && std::strcmp(argv[1], "attach") == 0) {
        SystemShare other;
        other.setNativeKey(QString::fromLocal8Bit(argv[2]));
        say("attached", other.attach());
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "lock") == 0) {
        say("running", IsAlreadyRunning());
        while (std::fgetc(stdin) != EOF) { }
        ReleaseInstanceLock();
        std::printf("released\n");
        DeleteLocalSockets();
        return 0;
    }
    return 2;
}
