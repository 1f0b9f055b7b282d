/*
 * Fakes the service's sign-in endpoints as stateful POST handlers over the shared state object.
 * Credentials or the Authorization header pick a user row. The newer replies are assembled from
 * userJson, addSendingInfo and addPersonalSpace, while login and loginToken return
 * olderSignInReply, which gathers the whole account under the older key names. Guests get a
 * contact id and a token of their own from doLoginInvite, and installFakeSignInEndpoints registers
 * every handler under fakeApiPath.
 */
#include "fakeendpoints.h"
#include "fakeservice.h"

namespace {

// Only these keys of the user row go into user_json; the row's other fields, such as the sending
// limits or expiration, stay out of it.
const char *const kUserJsonKeys[] = {
    "id",    "idClient", "del",        "nom",     "prenom", "email",     "indicatif",   "mobile",
    "titre", "externe",  "id_creator", "id_role", "hash",   "telephone", "signupToken", "idLang",
};

QJsonObject userJson(const QJsonObject &user)
{
    QJsonObject json;
    for (const char *key : kUserJsonKeys)
        json[QLatin1String(key)] = user.value(QLatin1String(key));
    return json;
}

// The account's lifetimes, options and size limit, under both spellings the
// service has used.
void addSendingInfo(QJsonObject &reply, const QJsonObject &user)
{
    // Each value is read once from the user row and written under two reply keys, so a client
    // reading either spelling finds it; for example, nbDaysExpiration and duree_vie_fichier both
    // carry dureeVieFichier.
    reply["nbDaysExpiration"] = user.value("dureeVieFichier");
    reply["duree_vie_fichier"] = user.value("dureeVieFichier");
    reply["valeurs"] = user.value("dureeVieEnvoi");
    reply["duree_vie_envoi"] = user.value("dureeVieEnvoi");
    reply["taille_max_fichier_Mo"] = user.value("tailleMaxFichierMo");
    reply["tabOption"] = user.value("options");
    reply["tab_options"] = user.value("options");
    reply["lib_offre"] = user.value("libOffre");
}

void addPersonalSpace(QJsonObject &reply, const QJsonObject &state, int idUser)
{
    // Folders and files are filtered on idUser, so only the given user's rows appear, and each row
    // is rebuilt with a fixed set of keys, renaming nomInterne to nom_interne.
    QJsonArray dossiers;
    for (const QJsonValue &value : fakeRowsWhere(state, "dossiers", "idUser", idUser)) {
        const QJsonObject d = value.toObject();
        dossiers.append(QJsonObject{{"id", d.value("id")},
                                    {"idUser", d.value("idUser")},
                                    {"nom", d.value("nom")},
                                    {"dossierParent", d.value("dossierParent")},
                                    {"dateAjout", d.value("dateAjout")}});
    }
    QJsonArray fichiers;
    for (const QJsonValue &value : fakeRowsWhere(state, "fichiers", "idUser", idUser)) {
        const QJsonObject f = value.toObject();
        fichiers.append(QJsonObject{{"id", f.value("id")},
                                    {"nom_interne", f.value("nomInterne")},
                                    {"nom", f.value("nom")},
                                    {"tailleKo", f.value("tailleKo")},
                                    {"dateUpload", f.value("dateUpload")},
                                    {"dateExpiration", f.value("dateExpiration")},
                                    {"nbTelechargement", f.value("nbTelechargement")},
                                    {"idDossier", f.value("idDossier")},
                                    {"crypted", f.value("crypted")},
                                    {"checksum", f.value("checksum")},
                                    {"statut", f.value("statut")}});
    }
    reply["tab_dossiers"] = dossiers;
    reply["tab_fichiers"] = fichiers;
}

// The reply of the current sign-in requests for an accepted user.
QJsonObject signInReply(const QJsonObject &state, const QJsonObject &user)
{
    // trusted is always 0, and no token_user is set here: doLogin adds one, while checkToken
    // leaves it out.
    QJsonObject reply{
        {"id_user", user.value("id")},
        {"id_client", user.value("idClient")},
        {"email_user", user.value("email")},
        {"user_json", userJson(user)},
        {"trusted", 0},
    };
    addSendingInfo(reply, user);
    addPersonalSpace(reply, state, user.value("id").toInt());
    return reply;
}

// POST /doLogin, form email, password, idPlatform.
FakeReply doLogin(const FakeRequest &request, QJsonObject &state)
{
    // A negative index means no user row matches this email and password pair.
    const int index = fakeUserIndexForCredentials(state, request.formValue("email"),
                                                  request.formValue("password"));
    // This newer sign-in rejects with HTTP 401, where the older login sends the same message with
    // status 200.
    if (index < 0)
        return fakeError(401, QStringLiteral("Adresse e-mail ou mot de passe inconnu"));
    // The token is taken before the reply is built and added afterwards, because signInReply
    // carries none.
    const QString token = fakeSessionToken(state, index);
    QJsonObject reply = signInReply(state, fakeUserAt(state, index));
    reply["token_user"] = token;
    return FakeReply::json(reply);
}

// POST /doLoginInvite, form email, idPlatform: a guest becomes a contact, one
// id per address, with a session token of its own.
FakeReply doLoginInvite(const FakeRequest &request, QJsonObject &state)
{
    const QString email = request.formValue("email").trimmed();
    if (!email.contains(QLatin1Char('@')))
        return fakeError(200, QStringLiteral("Adresse e-mail invalide"));
    QJsonArray invites = state.value("invites").toArray();
    int id = 0;
    // The loop does not stop at a match, so with duplicate rows the last one's id is used; id
    // stays 0 when the address is new.
    for (const QJsonValue &invite : invites)
        if (invite.toObject().value("email").toString() == email)
            id = invite.toObject().value("id").toInt();
    if (id == 0) {
        // New ids count up from 9001 by the number of stored invites: the first guest gets 9001,
        // the third 9003.
        id = 9001 + invites.size();
        invites.append(QJsonObject{{"id", id}, {"email", email}});
        state["invites"] = invites;
    }
    // A guest session: the code lists and the downloads want a token.
    const int serial = state.value("sessionSerial").toInt() + 1;
    state["sessionSerial"] = serial;
    // If nothing else has raised the counter, two sign-ins of guest 9001 give guest-9001-1 and
    // then guest-9001-2.
    const QString token = QStringLiteral("guest-%1-%2").arg(id).arg(serial);
    return FakeReply::json({{"id_contact", id}, {"email_user", email}, {"token_user", token}});
}

// POST /checkToken, token header, empty body: the account of a live session,
// without a new token.
FakeReply checkToken(const FakeRequest &request, QJsonObject &state)
{
    // An empty object from fakeUserForToken stands for a missing or unknown token.
    const QJsonObject user = fakeUserForToken(state, request.header("Authorization"));
    if (user.isEmpty())
        return fakeUnauthorized();
    // Same body as doLogin but without token_user: the caller keeps using the session token it
    // sent.
    return FakeReply::json(signInReply(state, user));
}

// POST /getInfosPourEnvoi, token header, empty body.
FakeReply infosPourEnvoi(const FakeRequest &request, QJsonObject &state)
{
    const QJsonObject user = fakeUserForToken(state, request.header("Authorization"));
    if (user.isEmpty())
        return fakeUnauthorized();
    // Only the sending info comes back here, with no user or folder data.
    QJsonObject reply;
    addSendingInfo(reply, user);
    return FakeReply::json(reply);
}

// POST /listMyFiles, token header, empty body.
FakeReply listMyFiles(const FakeRequest &request, QJsonObject &state)
{
    const QJsonObject user = fakeUserForToken(state, request.header("Authorization"));
    if (user.isEmpty())
        return fakeUnauthorized();
    QJsonObject reply;
    addPersonalSpace(reply, state, user.value("id").toInt());
    return FakeReply::json(reply);
}

// The whole account in one reply, as the older sign-in gave it.
QJsonObject olderSignInReply(const QJsonObject &state, const QJsonObject &user,
                             const QString &token)
{
    const int idUser = user.value("id").toInt();
    QJsonObject json = userJson(user);
    // Unlike the newer user_json, this one also carries expiration.
    json["expiration"] = user.value("expiration");

    QJsonObject client;
    // The client row is looked up by the user's idClient, and the listed keys are copied from the
    // first match only.
    const QJsonArray clients
        = fakeRowsWhere(state, "clients", "id", user.value("idClient").toInt());
    for (const char *key : {"id", "id_typ", "id_categorie", "id_nas", "id_offre", "cle_api",
                            "login_api", "password_api", "id_declination", "demo"})
        client[QLatin1String(key)] = clients.first().toObject().value(QLatin1String(key));

    // These rows repeat addPersonalSpace's files under the older key names (nom becomes
    // nomSymbolique, crypted becomes cryptage) and add idNas.
    QJsonArray fichiers;
    for (const QJsonValue &value : fakeRowsWhere(state, "fichiers", "idUser", idUser)) {
        const QJsonObject f = value.toObject();
        fichiers.append(QJsonObject{{"id", f.value("id")},
                                    {"nomSymbolique", f.value("nom")},
                                    {"taille", f.value("tailleKo")},
                                    {"statut", f.value("statut")},
                                    {"dateUpload", f.value("dateUpload")},
                                    {"dateExpiration", f.value("dateExpiration")},
                                    {"nbTelechargement", f.value("nbTelechargement")},
                                    {"idDossier", f.value("idDossier")},
                                    {"cryptage", f.value("crypted")},
                                    {"idNas", f.value("idNas")}});
    }
    // Sendings match on id_user, while files and folders match on idUser. fichiersParEnvoi
    // flattens the envoiFichiers rows of each sending into one array, in sending order.
    const QJsonArray envois = fakeRowsWhere(state, "envois", "id_user", idUser);
    QJsonArray fichiersParEnvoi;
    for (const QJsonValue &envoi : envois)
        for (const QJsonValue &f :
             fakeRowsWhere(state, "envoiFichiers", "idEnvoi", envoi.toObject().value("id").toInt()))
            fichiersParEnvoi.append(f);

    // tailleMaxFichier is tailleMaxFichierMo multiplied by 1024, so 2048 gives 2097152.0.
    return QJsonObject{
        {"token_user", token},
        {"offre", user.value("offre")},
        {"user_json", json},
        {"client_json", client},
        {"nbDaysExpiration", user.value("dureeVieFichier")},
        {"valeurs", user.value("dureeVieEnvoi")},
        {"libelleOffre", user.value("libOffre")},
        {"tailleMaxFichier", user.value("tailleMaxFichierMo").toDouble() * 1024},
        {"tabOption", user.value("options")},
        {"liste", fakeRowsWhere(state, "contacts", "idUser", idUser)},
        {"myEnvois", envois},
        {"mesFichiersParEnvoi", fichiersParEnvoi},
        {"mesGroupes", fakeRowsWhere(state, "groupes", "id_user", idUser)},
        {"tousMesFichiers", fichiers},
        {"tousMesDossiers", fakeRowsWhere(state, "dossiers", "idUser", idUser)},
        {"tousLesPays", state.value("pays")},
    };
}

// POST /login, form email, password, idPlatform.
FakeReply login(const FakeRequest &request, QJsonObject &state)
{
    const int index = fakeUserIndexForCredentials(state, request.formValue("email"),
                                                  request.formValue("password"));
    // Bad credentials come back here with status 200 and an error body, unlike doLogin's 401.
    if (index < 0)
        return fakeError(200, QStringLiteral("Adresse e-mail ou mot de passe inconnu"));
    const QString token = fakeSessionToken(state, index);
    return FakeReply::json(olderSignInReply(state, fakeUserAt(state, index), token));
}

// POST /loginToken, token header, form idPlatform.
FakeReply loginToken(const FakeRequest &request, QJsonObject &state)
{
    // The reply's token comes from fakeSessionToken for the matched user, not from the header.
    const int index = fakeUserIndexForToken(state, request.header("Authorization"));
    if (index < 0)
        return fakeUnauthorized();
    return FakeReply::json(
        olderSignInReply(state, fakeUserAt(state, index), fakeSessionToken(state, index)));
}

} // namespace

void installFakeSignInEndpoints(FakeService &service)
{
    // All of these are POST handlers. With no scripted or set reply for the path, any other method
    // on these paths gets the 404 answer.
    service.setHandler("POST", fakeApiPath("/doLogin"), doLogin);
    service.setHandler("POST", fakeApiPath("/doLoginInvite"), doLoginInvite);
    service.setHandler("POST", fakeApiPath("/checkToken"), checkToken);
    service.setHandler("POST", fakeApiPath("/getInfosPourEnvoi"), infosPourEnvoi);
    service.setHandler("POST", fakeApiPath("/listMyFiles"), listMyFiles);
    service.setHandler("POST", fakeApiPath("/login"), login);
    service.setHandler("POST", fakeApiPath("/loginToken"), loginToken);
}
