#pragma once

// Shared pieces of the sign-in dialog tests: a user DAO wired to the fake
// service, a recorder of the links the desktop services open, a driver for
// dialogs that run modally, and the table of refused sign-ins.

#include "tests/client/core/daotestkit.h"
#include "widgettestkit.h"

#include "client/core/daouserv2.h"
#include "client/core/servicerequest.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

namespace signintest {

/** The fake service with the demo account and a user DAO that reaches it. */
struct Session
{
    Session()
        : dao(&service.user, &service.client, service.network.get())
    {
    }

    FakeService &fake() { return service.fake; }
    int requestsTo(const QString &endpoint) const
    {
        return int(service.fake.requestsTo(service.path(endpoint)).size());
    }

    daotest::Service service;
    DaoUserV2 dao;
};

/** Records the links handed to the desktop services instead of opening a browser. */
class LinkRecorder : public QObject
{
    Q_OBJECT

public:
    LinkRecorder()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
    }
    ~LinkRecorder() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }

    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened << url; }
};

/**
 * Clicks the first link of a shown label, found by hovering over it as a
 * user would; false when no point of the label hovers a link.
 */
inline bool clickLink(QLabel *label)
{
    QString hovered;
    auto connection = QObject::connect(label, &QLabel::linkHovered,
                                       [&hovered](const QString &link) { hovered = link; });
    QPoint at;
    for (int y = 1; y < label->height() && hovered.isEmpty(); y += 3)
        for (int x = 1; x < label->width() && hovered.isEmpty(); x += 3) {
            at = QPoint(x, y);
            QMouseEvent move(QEvent::MouseMove, at, label->mapToGlobal(at), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(label, &move);
        }
    QObject::disconnect(connection);
    if (hovered.isEmpty())
        return false;
    QMouseEvent press(QEvent::MouseButtonPress, at, label->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(label, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, label->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(label, &release);
    return true;
}

using widgettest::whenModal;

/** How a refused sign-in reaches the dialog. */
enum class Fault {
    Script,        ///< the scripted reply below
    Refused,       ///< a closed port
    Timeout,       ///< no answer, with a shortened transfer time-out
    NotAccessible, ///< the manager says the network is not accessible
};

/** Rows "fault", "reply", "expected" for a sign-in endpoint that refuses. */
inline void refusalRows()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<QString>("expected");

    const QString identifiants = QStringLiteral("Identifiants incorrect");
    const QString reseau = QStringLiteral("Problème de connection internet");
    auto error = [](const QJsonObject &inner) {
        return FakeReply::json({{"error", inner}});
    };

    QTest::newRow("service message")
        << Fault::Script << error({{"message", "Compte suspendu"}}) << "Compte suspendu";
    QTest::newRow("service message with markup")
        << Fault::Script << error({{"message", "<b>A & B</b> <i>x"}}) << "<b>A & B</b> <i>x";
    QTest::newRow("error without message") << Fault::Script << error({}) << identifiants;
    QTest::newRow("html page") << Fault::Script
                               << FakeReply::html(200,
                                                  "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML\">"
                                                  "<html><body>{\"error\":{\"message\":\"x\"}}"
                                                  "</body></html>")
                               << identifiants;
    QTest::newRow("wording marker")
        << Fault::Script
        << FakeReply::raw(200, R"({"error":{"message":"Identifiants de connexion incorrects"}})")
        << identifiants;
    QTest::newRow("empty 500") << Fault::Script << FakeReply::raw(500, "") << identifiants;
    QTest::newRow("NUL first") << Fault::Script
                               << FakeReply::raw(
                                      200, QByteArray(1, '\0') + R"({"error":{"message":"x"}})")
                               << identifiants;
    QTest::newRow("not JSON") << Fault::Script << FakeReply::raw(200, "merci") << identifiants;
    QTest::newRow("refused") << Fault::Refused << FakeReply() << reseau;
    QTest::newRow("time-out") << Fault::Timeout << FakeReply::silence() << reseau;
    QTest::newRow("not accessible") << Fault::NotAccessible << FakeReply::raw(500, "") << reseau;
}

/** Arranges the fault of a refusal row on the session before the attempt. */
inline void arrangeFault(Session &session, const QString &endpoint, Fault fault,
                         const FakeReply &reply)
{
    switch (fault) {
    case Fault::Script: session.fake().scriptReply(session.service.path(endpoint), reply); break;
    case Fault::Refused: session.service.refuseConnections(); break;
    case Fault::Timeout:
        ServiceRequest::setTransferTimeout(300);
        session.fake().scriptReply(session.service.path(endpoint), reply);
        break;
    case Fault::NotAccessible:
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        session.service.network->setNetworkAccessible(QNetworkAccessManager::NotAccessible);
        QT_WARNING_POP
        session.fake().scriptReply(session.service.path(endpoint), reply);
        break;
    }
}

} // namespace signintest

Q_DECLARE_METATYPE(signintest::Fault)
