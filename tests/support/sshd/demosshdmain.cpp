// parvox-demo-sshd: the loopback SFTP front-end of the demo run. Starts the
// sshd fixture, writes the account into the client's settings file (0600),
// prints the port, the known_hosts file and the chroot, and stops the server
// (its chroot removed) on SIGINT or SIGTERM. Needs root, like the SFTP tests.

#include "sshdfixture.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {

std::atomic<bool> g_stop{false};

void askStop(int)
{
    g_stop = true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Loopback SFTP front-end of the demo run."));
    parser.addHelpOption();
    const QCommandLineOption settingsOption(
        QStringLiteral("settings"),
        QStringLiteral("Client settings file that gets the account (sftp/user, sftp/password)."),
        QStringLiteral("file"));
    parser.addOption(settingsOption);
    parser.process(app);

    const QString reason = SshdFixture::unavailableReason();
    if (!reason.isEmpty()) {
        std::fprintf(stderr, "parvox-demo-sshd: %s\n", qPrintable(reason));
        return 2;
    }
    SshdFixture sshd;
    if (!sshd.start()) {
        std::fprintf(stderr, "parvox-demo-sshd: %s\n", qPrintable(sshd.errorString()));
        return 1;
    }
    if (parser.isSet(settingsOption)) {
        const QString file = parser.value(settingsOption);
        {
            QSettings settings(file, QSettings::IniFormat);
            settings.setIniCodec("UTF-8");
            settings.setValue(QStringLiteral("sftp/user"), sshd.user());
            settings.setValue(QStringLiteral("sftp/password"), sshd.password());
            settings.sync();
        }
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    }
    std::printf("port %u\nknown_hosts %s\nchroot %s\n", unsigned(sshd.port()),
                qPrintable(sshd.knownHostsFile()),
                qPrintable(sshd.serverPath(QStringLiteral("/"))));
    std::fflush(stdout);

    std::signal(SIGINT, askStop);
    std::signal(SIGTERM, askStop);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (g_stop)
            app.quit();
    });
    poll.start(100);
    app.exec();
    sshd.stop();
    return 0;
}
