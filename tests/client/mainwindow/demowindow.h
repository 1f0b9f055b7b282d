#pragma once

// The demo user signed in on the fake service, and a main window over that session.

#include "client/core/daouserv2.h"
#include "client/mainwindow/mainwindow.h"
#include "client/transfer/daocontactv2.h"

#include "../core/daotestkit.h"

#include <QDateTime>

#include <memory>

struct DemoWindow
{
    /** `now` is the sendings page's clock: what counts as active or expired. */
    explicit DemoWindow(const QDateTime &now)
    {
        daoUser.doLogin(daotest::kDemoEmail, daotest::kDemoPassword);
        window = std::make_unique<MainWindow>(nullptr, &service.user, &daoUser,
                                              service.network.get());
        window->setHorlogeEnvois([now] { return now; });
        window->getDaoContact()->getListeContacts(window->token);
    }

    int requests(const QString &endpoint) const
    {
        return service.fake.requestsTo(service.path(endpoint)).size();
    }

    daotest::Service service;
    DaoUserV2 daoUser{&service.user, &service.client, service.network.get()};
    std::unique_ptr<MainWindow> window;
};
