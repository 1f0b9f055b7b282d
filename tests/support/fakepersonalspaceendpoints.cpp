/*
 * Fake handlers for a user's personal file space (new folder, upload, rename and download), each
 * reading and writing the shared JSON state that FakeService passes in. The user comes from the
 * Authorization header or, through fakeUserForQuery, from the request. Files are matched on both
 * id and owner, so another user's file answers as unknown. Download takes two steps: the handler
 * registers a persistent reply at a per-file path on the same service, then returns that path, and
 * a later GET to it receives the bytes.
 */
#include "fakeendpoints.h"
#include "fakeservice.h"

#include <QDateTime>
#include <QUrl>

namespace {

/** The file of state["fichiers"] with this id, when it belongs to the user; else empty. */
QJsonObject fichierDe(const QJsonObject &state, int idUser, int idFichier)
{
    // Takes the first row with that id whose idUser matches; a row with the right id but another
    // owner is skipped, so the caller gets the same empty object as for an unknown id.
    for (const QJsonValue &value : fakeRowsWhere(state, "fichiers", "id", idFichier))
        if (value.toObject().value("idUser").toInt() == idUser)
            return value.toObject();
    return {};
}

// POST /createNewFolder, token header, form idParent, nom, idUser: a folder of
// the token's user joins state["dossiers"]; {"newFolder":{...}}.
FakeReply createNewFolder(const FakeRequest &request, QJsonObject &state)
{
    const QJsonObject user = fakeUserForToken(state, request.header("Authorization"));
    const int idUser = user.value("id").toInt();
    // Both checks are needed: the token must name a user, and the form's idUser must equal that
    // user's id as text; e.g. a token for user 7 sent with idUser=8 is refused.
    if (user.isEmpty() || QString::number(idUser) != request.formValue("idUser"))
        return fakeUnauthorized();
    QJsonArray dossiers = state.value("dossiers").toArray();
    // The id comes from fakeNextId over the current folders; a missing or non-numeric idParent
    // becomes dossierParent 0.
    const QJsonObject dossier{
        {"id", fakeNextId(dossiers)},
        {"idUser", idUser},
        {"nom", request.formValue("nom")},
        {"dossierParent", request.formValue("idParent").toInt()},
        {"dateAjout", QDateTime::currentDateTime().toString(fakeDateFormat())},
    };
    // The array is a copy of the state's value, so it must be stored back under "dossiers" for the
    // folder to persist.
    dossiers.append(dossier);
    state["dossiers"] = dossiers;
    QJsonObject reply = dossier;
    // The reply echoes the stored row without dateAjout; the date is kept only in the state.
    reply.remove("dateAjout");
    return FakeReply::json({{"newFolder", reply}});
}

// POST /doUpload?idPlatform=1, token header, multipart body (recorded as it
// came): the file gets a new id, {"result":{"fileId":id}}.
FakeReply doUpload(const FakeRequest &request, QJsonObject &state)
{
    // The multipart body is not parsed and no row is added to state["fichiers"]; only the id is
    // computed.
    if (fakeUserForToken(state, request.header("Authorization")).isEmpty())
        return fakeUnauthorized();
    return FakeReply::json(
        {{"result", QJsonObject{{"fileId", fakeNextId(state.value("fichiers").toArray())}}}});
}

// GET /renameFile?idUser&idFichier&newName, token header: the user's file is renamed.
FakeReply renameFile(const FakeRequest &request, QJsonObject &state)
{
    const int idUser = fakeUserForQuery(request, state);
    if (idUser < 0)
        return fakeUnauthorized();
    // Only the first file matching both id and owner is renamed; the changed copy goes back into
    // the array, and the array back into the state.
    const int idFichier = request.queryValue("idFichier").toInt();
    QJsonArray fichiers = state.value("fichiers").toArray();
    for (int i = 0; i < fichiers.size(); ++i) {
        QJsonObject f = fichiers.at(i).toObject();
        if (f.value("id").toInt() == idFichier && f.value("idUser").toInt() == idUser) {
            f["nom"] = request.queryValue("newName");
            fichiers[i] = f;
            state["fichiers"] = fichiers;
            return FakeReply::json({{"success", true}});
        }
    }
    // Reached both for an unknown id and for a file owned by another user.
    return fakeError(404, QStringLiteral("Fichier inconnu"));
}

} // namespace

QString fakePersonalFilePath(int idFichier, const QString &nom)
{
    // The name is inserted unencoded; the download handler percent-encodes the path when it hands
    // it out, and FakeService matches on the decoded path, so the two agree.
    return QStringLiteral("/fichiers/%1/%2").arg(idFichier).arg(nom);
}

QByteArray fakePersonalFileContent(const QJsonObject &fichier)
{
    // A row with contenu_base64 serves its decoded bytes; otherwise the content is made from the
    // name, e.g. nom "a.txt" gives "contenu de a.txt\n".
    const QByteArray encoded = fichier.value("contenu_base64").toString().toLatin1();
    if (!encoded.isEmpty())
        return QByteArray::fromBase64(encoded);
    return "contenu de " + fichier.value("nom").toString().toUtf8() + "\n";
}

void installFakePersonalSpaceEndpoints(FakeService &service)
{
    service.setHandler("POST", fakeApiPath("/createNewFolder"), createNewFolder);
    service.setHandler("POST", fakeApiPath("/doUpload"), doUpload);
    service.setHandler("GET", fakeApiPath("/renameFile"), renameFile);
    // GET /downloadFile?idUser&idFichier, token header: {"url": the file's
    // path on this service}, which then serves the file's bytes.
    FakeService *fake = &service;
    // The lambda needs the service in order to register a reply; it is stored on that same
    // service, so the captured pointer lasts as long as the handler does.
    service.setHandler(
        "GET", fakeApiPath("/downloadFile"),
        [fake](const FakeRequest &request, QJsonObject &state) {
            const int idUser = fakeUserForQuery(request, state);
            if (idUser < 0)
                return fakeUnauthorized();
            const QJsonObject fichier
                = fichierDe(state, idUser, request.queryValue("idFichier").toInt());
            if (fichier.isEmpty())
                return fakeError(404, QStringLiteral("Fichier inconnu"));
            const QString path = fakePersonalFilePath(fichier.value("id").toInt(),
                                                      fichier.value("nom").toString());
            // answer checks persistent replies before handlers, so from now on this path returns
            // these bytes to any method; a later download call replaces the reply with freshly
            // computed content.
            fake->setReply(
                path,
                FakeReply::raw(200, fakePersonalFileContent(fichier), "application/octet-stream"));
            // Slashes are kept and other reserved or non-ASCII bytes are percent-encoded, e.g. id
            // 3 with nom "my file" gives "/fichiers/3/my%20file".
            return FakeReply::json(
                {{"url",
                  QString::fromLatin1(QUrl::toPercentEncoding(path, QByteArrayLiteral("/")))}});
        });
}
