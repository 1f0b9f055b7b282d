#include "fakeendpoints.h"
#include "fakeservice.h"

namespace {

/** A received sending as the list replies give it: the state's row without its routing keys. */
QJsonObject sendingForReply(QJsonObject row)
{
    row.remove("destinataires");
    row.remove("code");
    row.remove("password");
    return row;
}

FakeReply listReply(const QJsonArray &sendings)
{
    return FakeReply::json({{"statut", 200},
                            {"token_user", ""},
                            {"id_user", 0},
                            {"id_contact", 0},
                            {"tab_send", sendings}});
}

// POST /listDownload, token header, no body: the sendings whose
// "destinataires" hold the user's id.
FakeReply listDownload(const FakeRequest &request, QJsonObject &state)
{
    const QJsonObject user = fakeUserForToken(state, request.header("Authorization"));
    if (user.isEmpty())
        return fakeUnauthorized();
    const int idUser = user.value("id").toInt();
    QJsonArray sendings;
    for (const QJsonValue &value : state.value("receptions").toArray()) {
        const QJsonObject row = value.toObject();
        if (row.value("destinataires").toArray().contains(idUser))
            sendings.append(sendingForReply(row));
    }
    return listReply(sendings);
}

// POST /listDownloadInvite, token header, form "id_envoi" = a download code:
// the sending of that code; 404 for an unknown code.
FakeReply listDownloadInvite(const FakeRequest &request, QJsonObject &state)
{
    if (request.header("Authorization").isEmpty())
        return fakeUnauthorized();
    const QString code = request.formValue("id_envoi");
    for (const QJsonValue &value : state.value("receptions").toArray()) {
        const QJsonObject row = value.toObject();
        if (QString::number(row.value("code").toInt()) == code)
            return listReply({sendingForReply(row)});
    }
    return FakeReply::json({{"statut", 404}, {"message", "Code inconnu"}}, 404);
}

// POST /streamFile, token header, form "id_fichier", "id_envoi" and, for a
// protected sending, "pwd_envoi": the file's bytes ("contenu_base64" of its
// row, empty when none), or the service's error object.
FakeReply streamFile(const FakeRequest &request, QJsonObject &state)
{
    if (request.header("Authorization").isEmpty())
        return fakeUnauthorized();
    const int idFichier = request.formValue("id_fichier").toInt();
    const int idEnvoi = request.formValue("id_envoi").toInt();
    for (const QJsonValue &value : state.value("receptions").toArray()) {
        const QJsonObject sending = value.toObject();
        if (sending.value("id").toInt() != idEnvoi)
            continue;
        if (sending.value("password_download").toBool()
            && request.formValue("pwd_envoi") != sending.value("password").toString())
            return fakeError(403, "Mot de passe incorrect");
        for (const QJsonValue &file : sending.value("lesFichiers").toArray()) {
            if (file.toObject().value("id").toInt() == idFichier) {
                const QByteArray bytes = QByteArray::fromBase64(
                    file.toObject().value("contenu_base64").toString().toLatin1());
                return FakeReply::raw(200, bytes, "application/octet-stream");
            }
        }
    }
    return fakeError(404, "Fichier introuvable");
}

} // namespace

void installFakeReceptionEndpoints(FakeService &service)
{
    service.setHandler("POST", fakeApiPath("/listDownload"), listDownload);
    service.setHandler("POST", fakeApiPath("/listDownloadInvite"), listDownloadInvite);
    service.setHandler("POST", fakeApiPath("/streamFile"), streamFile);
}
