/*
 * Fakes the desktop update check and the installer download. The POST handler compares the version
 * asked about with state["version"] and returns a link to the installer. The GET handler serves
 * that installer as generated bytes, whose count comes from the same version object.
 */
#include "fakeendpoints.h"
#include "fakeservice.h"

#include <QUrl>

#include <utility>

namespace {

// Used when the version object has no numeric taille: 262144 bytes.
constexpr int kDefaultInstallerSize = 256 * 1024;

QJsonObject newestVersion(const QJsonObject &state)
{
    return state.value("version").toObject();
}

// POST /getVersionParvoxDesktop, form vmaj, vmin, os, platform (no token):
// the newest version's link and numbers when it is newer than the one asked
// about; an empty link otherwise.
FakeReply version(const FakeService &service, const FakeRequest &request, const QJsonObject &state)
{
    bool majOk = false;
    bool minOk = false;
    const int vmaj = request.formValue("vmaj").toInt(&majOk);
    const int vmin = request.formValue("vmin").toInt(&minOk);
    if (!majOk || !minOk || request.formValue("os").isEmpty())
        return fakeError(400, QStringLiteral("Paramètres manquants"));

    const QJsonObject newest = newestVersion(state);
    const int newMaj = newest.value("vmaj").toInt();
    const int newMin = newest.value("vmin").toInt();
    // Pairs compare the major number first, then the minor. With newest 3.2 and asked 3.10, (3,2)
    // <= (3,10), so an empty link comes back echoing the asked numbers; asked 2.9 gets the link.
    // An empty version object never offers an update.
    if (newest.isEmpty() || std::make_pair(newMaj, newMin) <= std::make_pair(vmaj, vmin))
        return FakeReply::json({{"repversion", ""}, {"vmaj", vmaj}, {"vmin", vmin}});

    QString link = newest.value("lien").toString();
    if (link.isEmpty())
        link = fakeInstallerPath();
    if (QUrl(link).isRelative())
        link = service.origin() + link;
    return FakeReply::json({{"repversion", link}, {"vmaj", newMaj}, {"vmin", newMin}});
}

// GET the installer: its bytes, with a Content-Length.
FakeReply installer(const FakeRequest &, const QJsonObject &state)
{
    return FakeReply::raw(200, fakeInstallerContent(state), "application/octet-stream");
}

} // namespace

QString fakeInstallerPath()
{
    return QStringLiteral("/telechargements/ParvoxDesktopSetup.exe");
}

QByteArray fakeInstallerContent(const QJsonObject &state)
{
    const int size = newestVersion(state).value("taille").toInt(kDefaultInstallerSize);
    // A negative taille yields no bytes. Each byte depends only on its index, so two downloads of
    // the same size are byte-identical.
    QByteArray bytes(qMax(0, size), Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

void installFakeVersionEndpoints(FakeService &service)
{
    // The lambda captures the service by reference to build absolute links from its origin at
    // request time, so the service must outlive the handler it stores.
    service.setHandler("POST", fakeApiPath("/getVersionParvoxDesktop"),
                       [&service](const FakeRequest &request, QJsonObject &state) {
                           return version(service, request, state);
                       });
    service.setHandler("GET", fakeInstallerPath(), installer);
}
