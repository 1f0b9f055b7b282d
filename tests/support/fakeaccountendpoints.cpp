#include "fakeendpoints.h"
#include "fakeservice.h"

namespace {

// POST /getEspaceUtilise?idUser=N, token header: the user's quota figures.
FakeReply espaceUtilise(const FakeRequest &request, QJsonObject &state)
{
    const QJsonObject user = fakeUserForToken(state, request.header("Authorization"));
    if (user.isEmpty() || QString::number(user.value("id").toInt()) != request.queryValue("idUser"))
        return fakeUnauthorized();
    return FakeReply::json(QJsonObject{
        {"espaceUtilise", user.value("espaceUtilise")},
        {"espaceTotal", user.value("espaceTotal")},
        {"totalEnvoi", user.value("totalEnvoi")},
        {"limiteMensuelle", user.value("limiteMensuelle")},
    });
}

} // namespace

void installFakeAccountEndpoints(FakeService &service)
{
    service.setHandler("POST", fakeApiPath("/getEspaceUtilise"), espaceUtilise);
}
