/*
 * Registers five account handlers on a FakeService, and each one reads and writes the service's
 * JSON state through the shared helpers of fakeendpoints.cpp. All except the second-factor check
 * resolve the user from the "Authorization" header first. They answer fakeUnauthorized() when no
 * user holds that token or, where the request names "idUser", when it is not that user. The
 * second-factor check instead finds the user by form id and one-time code. Logging out clears the
 * stored token, so token lookups fail until verificationOtp issues a new one through
 * fakeSessionToken.
 */
#include "fakeendpoints.h"
#include "fakeservice.h"

namespace {

// POST /getEspaceUtilise?idUser=N, token header: the user's quota figures.
FakeReply espaceUtilise(const FakeRequest &request, QJsonObject &state)
{
    const QJsonObject user = fakeUserForToken(state, request.header("Authorization"));
    // The query's "idUser" must be the decimal text of the token user's id: for id 7, "7" passes,
    // while "07" or a missing value gives 401.
    if (user.isEmpty() || QString::number(user.value("id").toInt()) != request.queryValue("idUser"))
        return fakeUnauthorized();
    return FakeReply::json(QJsonObject{
        {"espaceUtilise", user.value("espaceUtilise")},
        {"espaceTotal", user.value("espaceTotal")},
        {"totalEnvoi", user.value("totalEnvoi")},
        {"limiteMensuelle", user.value("limiteMensuelle")},
    });
}

// POST /logout, token header: the session ends; the token is no longer accepted.
FakeReply logout(const FakeRequest &request, QJsonObject &state)
{
    const int index = fakeUserIndexForToken(state, request.header("Authorization"));
    if (index < 0)
        return fakeUnauthorized();
    QJsonObject user = fakeUserAt(state, index);
    // fakeUserIndexForToken skips users whose stored token is empty, so after this no header, not
    // even an empty one, matches this user.
    user["token"] = QString();
    fakeSetUserAt(state, index, user);
    return FakeReply::json({{"success", true}});
}

// GET /childrenFolder?idUser=N&idDossier=D, token header: the files and
// sub-folders of folder D (0: the root of the personal space).
FakeReply childrenFolder(const FakeRequest &request, QJsonObject &state)
{
    const QJsonObject user = fakeUserForToken(state, request.header("Authorization"));
    // An empty object reads as id 0 here; the isEmpty test below still refuses it.
    const int idUser = user.value("id").toInt();
    if (user.isEmpty() || QString::number(idUser) != request.queryValue("idUser"))
        return fakeUnauthorized();
    const int idDossier = request.queryValue("idDossier").toInt();

    QJsonArray fichiers;
    // fakeRowsWhere reads a missing or non-numeric "idDossier" as 0, so such files are listed at
    // the root; the loop keeps only the token user's rows, since folder ids are not per user.
    for (const QJsonValue &value : fakeRowsWhere(state, "fichiers", "idDossier", idDossier)) {
        const QJsonObject f = value.toObject();
        if (f.value("idUser").toInt() != idUser)
            continue;
        // Maps stored fields to the reply's keys, e.g. "nom" becomes "nom_symbolique_ext" and
        // "tailleKo" becomes "taille".
        fichiers.append(QJsonObject{
            {"id", f.value("id")},
            {"nom_symbolique_ext", f.value("nom")},
            {"taille", f.value("tailleKo")},
            {"statut", f.value("statut")},
            {"date", f.value("dateUpload")},
            {"expiration", f.value("dateExpiration")},
            {"idDossier", f.value("idDossier")},
            {"cryptage", f.value("crypted")},
            {"idNas", f.value("idNas")},
        });
    }
    QJsonArray dossiers;
    for (const QJsonValue &value : fakeRowsWhere(state, "dossiers", "dossierParent", idDossier)) {
        const QJsonObject d = value.toObject();
        if (d.value("idUser").toInt() != idUser)
            continue;
        dossiers.append(QJsonObject{
            {"id", d.value("id")},
            {"idUser", d.value("idUser")},
            {"nom", d.value("nom")},
            {"dossierParent", d.value("dossierParent")},
            {"date", d.value("dateAjout")},
        });
    }
    return FakeReply::json({{"tousMesFichiers", fichiers}, {"tousMesDossiers", dossiers}});
}

// POST /verificationOTP, form auth_code, id_user, trusted, token_otp: a
// session token when the code and the handle are the user's.
FakeReply verificationOtp(const FakeRequest &request, QJsonObject &state)
{
    // fakeUserIndexForId gives -1 for id 0 or an unknown id; fakeUserAt then answers an empty
    // object, so "otp" is empty and the test below refuses the request.
    const int index = fakeUserIndexForId(state, request.formValue("id_user").toInt());
    const QJsonObject otp = fakeUserAt(state, index).value("otp").toObject();
    if (index < 0 || otp.isEmpty() || otp.value("code").toString() != request.formValue("auth_code")
        || otp.value("handle").toString() != request.formValue("token_otp"))
        return fakeError(200, QStringLiteral("Le code n'est pas correct"));
    // Reuses the user's current token, or issues "session-<id>-<serial>" when the user had signed
    // out.
    const QString token = fakeSessionToken(state, index);
    const QJsonObject user = fakeUserAt(state, index);
    return FakeReply::json({
        {"token_user", token},
        {"trusted", request.formValue("trusted").toInt()},
        {"id_user", user.value("id")},
        {"id_client", user.value("idClient")},
    });
}

// GET /getClient?idUser=N, token header of that same user: the customer
// account behind the user. Without the user's session, nothing.
FakeReply client(const FakeRequest &request, QJsonObject &state)
{
    const QJsonObject user = fakeUserForToken(state, request.header("Authorization"));
    if (user.isEmpty() || QString::number(user.value("id").toInt()) != request.queryValue("idUser"))
        return fakeUnauthorized();
    const QJsonArray clients
        = fakeRowsWhere(state, "clients", "id", user.value("idClient").toInt());
    if (clients.isEmpty())
        return fakeError(404, QStringLiteral("Client inconnu"));
    // Only the first matching row is sent, exactly as stored.
    return FakeReply::json(clients.first().toObject());
}

} // namespace

void installFakeAccountEndpoints(FakeService &service)
{
    service.setHandler("POST", fakeApiPath("/getEspaceUtilise"), espaceUtilise);
    service.setHandler("POST", fakeApiPath("/logout"), logout);
    service.setHandler("GET", fakeApiPath("/childrenFolder"), childrenFolder);
    service.setHandler("POST", fakeApiPath("/verificationOTP"), verificationOtp);
    service.setHandler("GET", fakeApiPath("/getClient"), client);
}
