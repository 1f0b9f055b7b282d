#pragma once

#include "fakereply.h"

#include <QJsonObject>

class FakeService;

/*
 * Stateful endpoints of the fake service, one function per area of the API.
 * Each area registers its handlers with FakeService::setHandler; a handler
 * answers from, and writes to, the service state (see fixtures/demo.json for
 * its shape). To add an endpoint: write its handler in the area's file, as
 * the service's reply format describes it, and register it there.
 */
void installFakeServiceEndpoints(FakeService &service);

void installFakeAccountEndpoints(FakeService &service);

/** Path of an endpoint of the REST interface: "/api_rest" + path. */
QString fakeApiPath(const QString &endpoint);

/**
 * The user of state["users"] whose "token" equals the request's
 * "Authorization" header; an empty object when none does.
 */
QJsonObject fakeUserForToken(const QJsonObject &state, const QByteArray &token);

/** 401 with the service's error object. */
FakeReply fakeUnauthorized();
