// The fake service as a program, for the demo run and for tests that start
// the real client:
// parvox-fake-service [--port N] [--fixture FILE] [--log FILE] [--sftp-root DIR]

#include "fakeendpoints.h"
#include "fakeservice.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("parvox-fake-service"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Fake Parvox service on 127.0.0.1"));
    parser.addHelpOption();
    const QCommandLineOption portOption("port", "Port to listen on (0 picks one).", "N", "0");
    const QCommandLineOption fixtureOption("fixture", "JSON file seeding the service state.",
                                           "FILE");
    const QCommandLineOption logOption("log", "Append one JSON object per request to FILE.",
                                       "FILE");
    const QCommandLineOption sftpRootOption(
        "sftp-root", "Root folder of the SFTP front-end, where announced files are measured.",
        "DIR");
    parser.addOptions({portOption, fixtureOption, logOption, sftpRootOption});
    parser.process(app);

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "parvox-fake-service: bad port %s\n",
                     qPrintable(parser.value(portOption)));
        return 2;
    }

    FakeService service;
    service.installServiceEndpoints();
    if (parser.isSet(fixtureOption) && !service.loadFixture(parser.value(fixtureOption))) {
        std::fprintf(stderr, "parvox-fake-service: cannot read fixture %s\n",
                     qPrintable(parser.value(fixtureOption)));
        return 2;
    }
    if (parser.isSet(sftpRootOption))
        service.state()[fakeSftpStorageKey()] = parser.value(sftpRootOption);
    if (parser.isSet(logOption) && !service.setLogFile(parser.value(logOption))) {
        std::fprintf(stderr, "parvox-fake-service: cannot write log %s\n",
                     qPrintable(parser.value(logOption)));
        return 2;
    }
    if (!service.start(static_cast<quint16>(port))) {
        std::fprintf(stderr, "parvox-fake-service: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    std::printf("%u\n", service.port());
    std::fflush(stdout);
    return app.exec();
}
