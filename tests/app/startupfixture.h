/*
 * Builds its members in declaration order: a fresh random id, a temporary folder, the fake service
 * loaded with the demo fixture, and an instance channel on the id. The application module is built
 * last, on the channel and folder. Every network manager the module asks for is a loopback one
 * aimed at the fake service's origin. paths afterwards lists what the fake received.
 */
#pragma once

// A start-up of the application module in this process: the fake service with
// the demo account, a private single-instance id, an application folder with
// (or without) the encryption program, and settings holding (or not) a token.

#include "app/applicationmodule.h"
#include "client/core/constapi.h"
#include "client/core/constapplication.h"
#include "client/core/tokenstore.h"
#include "platform/qtsolutions/instancechannel.h"

#include "fakeendpoints.h"
#include "fakeservice.h"
#include "loopbacknetworkmanager.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <memory>

namespace startup {

inline const QString kDemoFixture = QStringLiteral(PARVOX_TEST_FIXTURES "/demo.json");
inline const QString kDemoToken = QStringLiteral("demo-session-token-1234");

/** Stores `token` the way a sign-in does (an empty one included). */
inline void storeToken(const QString &token)
{
    // Opens the settings under the application's own constants, in UTF-8, so the token lands where
    // a sign-in would put it.
    QSettings settings(NOM_EDITEUR, NOM_APPLICATION);
    settings.setIniCodec("UTF-8");
    sauverToken(token, &settings);
}

// Program links the system openssl into the folder, Missing leaves no program there, and Silent
// places a script that exits 0 without doing anything.
enum class Encryption { Program, Missing, Silent };

struct Startup
{
    // A new UUID for each start-up keeps this test's instance channel from meeting that of any
    // other running test or application.
    explicit Startup(const QStringList &parameters = {},
                     Encryption encryption = Encryption::Program)
        : id(QStringLiteral("parvox-startup-") + QUuid::createUuid().toString(QUuid::Id128))
        , channel(id)
    {
        fake.installServiceEndpoints();
        fake.loadFixture(kDemoFixture);
        fake.start();
        const QString program = folder.filePath(QStringLiteral("openssl"));
        if (encryption == Encryption::Program)
            QFile::link(QStandardPaths::findExecutable(QStringLiteral("openssl")), program);
        if (encryption == Encryption::Silent) {
            // The script is written and then made executable for its owner, so it can be run in
            // place of the program.
            QFile script(program);
            script.open(QIODevice::WriteOnly);
            script.write("#!/bin/sh\nexit 0\n");
            script.close();
            script.setPermissions(script.permissions() | QFile::ExeOwner);
        }
        // The first list entry stands as argv[0], with the test's parameters after it; the folder
        // path is handed to the module as its application folder.
        module = std::make_unique<ApplicationModule>(
            &channel, QStringList{QStringLiteral("/opt/parvox/parvox-desktop")} + parameters,
            folder.path());
        const QString origin = fake.origin();
        // origin is captured by value, so each manager made later maps URL_SERVEUR_API onto the
        // fake service even after this constructor returns.
        module->setNetworkManagerFactory(
            [origin] { return std::make_unique<LoopbackNetworkManager>(URL_SERVEUR_API, origin); });
    }

    QStringList paths() const
    {
        QStringList seen;
        // Cuts as many leading characters as "/api_rest" has, whatever they are; for example
        // "/api_rest/login" gives "/login".
        for (const FakeRequest &request : fake.requests())
            seen << request.path.mid(QStringLiteral("/api_rest").size());
        return seen;
    }

    // Declared before channel, which is built from it. Members are destroyed in reverse order, so
    // the module goes before the channel and fake service it uses.
    QString id;
    QTemporaryDir folder;
    FakeService fake;
    InstanceChannel channel;
    std::unique_ptr<ApplicationModule> module;
};

} // namespace startup
