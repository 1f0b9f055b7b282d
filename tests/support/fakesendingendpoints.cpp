/*
 * Fake handlers for outgoing sendings, kept in state["envois"], with their file rows in
 * state["envoiFichiers"] linked by idEnvoi. envoiDesktop creates a sending and one file row per
 * listed id, getListeEnvois and majEnvois read them back, deleteUnEnvoi removes a sending together
 * with its rows, and detailsEnvoi returns tracking lists from state["detailsEnvois"]. Each handler
 * copies arrays out of the state, changes the copies and stores them back under the same key.
 * Errors differ by endpoint: some come as HTTP 200 with an error field in the JSON, others with an
 * HTTP error status.
 */
#include "fakeendpoints.h"
#include "fakeservice.h"

#include <QDateTime>

namespace {

// The days of a lifetime as the send page words it ("15 Jours"); -1 when it
// does not start with a number of days.
int lifetimeDays(const QString &text)
{
    // Only the first blank-separated word counts: "15 Jours" gives 15 and " 7" gives 7, while
    // "Jours", an empty text or a negative number give -1, so -1 is the single value for no
    // lifetime.
    bool ok = false;
    const int days = text.section(' ', 0, 0, QString::SectionSkipEmpty).toInt(&ok);
    return ok && days >= 0 ? days : -1;
}

// The date `days` days after `start`; undefined (not recorded) for -1.
QJsonValue dateAfter(const QDateTime &start, int days)
{
    // Undefined lets callers leave the key out entirely rather than store a null date.
    return days < 0 ? QJsonValue(QJsonValue::Undefined)
                    : QJsonValue(start.addDays(days).toString(fakeDateFormat()));
}

// POST /envoiDesktop, token header, form: a sending of the files listed in
// "listeIdNewFile" ("12;15;") to the recipients of "listeDestinataires". The
// sending expires "sendingLifetime" days after its creation, its files "duree"
// days after it; each file row carries the size the file was stored with.
FakeReply envoiDesktop(const FakeRequest &request, QJsonObject &state)
{
    const QJsonObject user = fakeUserForToken(state, request.header("Authorization"));
    // An invalid token still gets HTTP 200; the failure is reported in errorCode.
    if (user.isEmpty())
        return FakeReply::json({{"errorCode", 1}, {"message", "Session invalide"}});
    const int idUser = user.value("id").toInt();
    // One timestamp is used for the creation date, the upload dates and both expiries, so they all
    // agree.
    const QDateTime creation = QDateTime::currentDateTime();
    const QString now = creation.toString(fakeDateFormat());
    // E.g. sendingLifetime "30 Jours" and duree "7 Jours" put expired_at 30 days after creation
    // and each file's dateExpiration 7 days after it; an unreadable value leaves that key out.
    const QJsonValue expiration
        = dateAfter(creation, lifetimeDays(request.formValue("sendingLifetime")));
    const QJsonValue expirationFichiers
        = dateAfter(creation, lifetimeDays(request.formValue("duree")));

    QJsonArray envois = state.value("envois").toArray();
    // The id comes from fakeNextId over the existing sendings and also forms the hash, e.g. id 4
    // gives "e4".
    const int idEnvoi = fakeNextId(envois);
    QJsonObject envoi{
        {"id", idEnvoi},
        {"id_user", idUser},
        {"hash", QStringLiteral("e%1").arg(idEnvoi)},
        {"date", now},
        {"statut", 0},
        {"sujet", request.formValue("objet")},
        {"message", request.formValue("message")},
        {"mailContact", request.formValue("listeDestinataires")},
        {"duree", request.formValue("duree")},
        {"sendingLifetime", request.formValue("sendingLifetime")},
    };
    if (!expiration.isUndefined())
        envoi["expired_at"] = expiration;
    envois.append(envoi);
    state["envois"] = envois;

    QJsonArray envoiFichiers = state.value("envoiFichiers").toArray();
    const QJsonArray fichiers = state.value("fichiers").toArray();
    // SkipEmptyParts drops the empty piece after the trailing ";", so "12;15;" gives two rows; a
    // non-numeric id gives idFichier 0.
    const QStringList ids = request.formValue("listeIdNewFile").split(';', Qt::SkipEmptyParts);
    for (const QString &id : ids) {
        QJsonObject row{{"idEnvoi", idEnvoi},
                        {"idFichier", id.toInt()},
                        {"statut", 1},
                        {"dateUpload", now},
                        {"nbTelechargement", 0}};
        if (!expirationFichiers.isUndefined())
            row["dateExpiration"] = expirationFichiers;
        // Name and size are copied only from a file that belongs to the same user; a listed id
        // with no such file still gets a row, just without nomSymbolique and taille, and if
        // several rows match the last one wins.
        for (const QJsonValue &value : fichiers) {
            const QJsonObject f = value.toObject();
            if (f.value("id").toInt() == id.toInt() && f.value("idUser").toInt() == idUser) {
                row["nomSymbolique"] = f.value("nom");
                row["taille"] = f.value("tailleKo");
            }
        }
        envoiFichiers.append(row);
    }
    state["envoiFichiers"] = envoiFichiers;
    // The reply carries no sending id; majEnvois returns the user's sending with the largest id.
    return FakeReply::json({{"errorCode", 0}});
}

// POST /getListeEnvois, token and "type_envoi" headers, empty body: the
// user's sendings and, separately, their files.
FakeReply getListeEnvois(const FakeRequest &request, QJsonObject &state)
{
    const QJsonObject user = fakeUserForToken(state, request.header("Authorization"));
    // Failures here are reported in the statut field, with HTTP 200.
    if (user.isEmpty())
        return FakeReply::json({{"statut", 401}, {"message", "Session invalide"}});
    // Only type_envoi exactly "0" is served; a missing header reads as empty and gets statut 400.
    if (request.header("type_envoi") != "0")
        return FakeReply::json({{"statut", 400}, {"message", "Type d'envoi inconnu"}});
    const QJsonArray envois = fakeRowsWhere(state, "envois", "id_user", user.value("id").toInt());
    QJsonArray fichiers;
    // Files are gathered sending by sending, in the order of the user's sendings, into one flat
    // list; each row keeps its idEnvoi.
    for (const QJsonValue &envoi : envois)
        for (const QJsonValue &f :
             fakeRowsWhere(state, "envoiFichiers", "idEnvoi", envoi.toObject().value("id").toInt()))
            fichiers.append(f);
    // token_user echoes the token value stored on the user row.
    return FakeReply::json({{"statut", 200},
                            {"token_user", user.value("token")},
                            {"tab_mes_envois", envois},
                            {"tab_fichiers_par_envoi", fichiers}});
}

// GET /majEnvois?idUser=N, token header: the sending created last, with its files.
FakeReply majEnvois(const FakeRequest &request, QJsonObject &state)
{
    const int idUser = fakeUserForQuery(request, state);
    if (idUser < 0)
        return fakeUnauthorized();
    QJsonObject dernier;
    // The largest id wins, not the latest date; dernier starts empty, reading as id 0, so a
    // sending with id 0 or below is never picked.
    for (const QJsonValue &envoi : fakeRowsWhere(state, "envois", "id_user", idUser))
        if (envoi.toObject().value("id").toInt() > dernier.value("id").toInt())
            dernier = envoi.toObject();
    // A user with no sending gets an empty JSON object, not an error.
    if (dernier.isEmpty())
        return FakeReply::json({});
    QJsonArray fichiers;
    for (const QJsonValue &value :
         fakeRowsWhere(state, "envoiFichiers", "idEnvoi", dernier.value("id").toInt())) {
        QJsonObject f = value.toObject();
        // dateUpload is dropped only from this reply; getListeEnvois sends the rows whole.
        f.remove("dateUpload");
        fichiers.append(f);
    }
    return FakeReply::json({{"monDernierEnvoi", dernier}, {"tabMesFichierDeLenvoi", fichiers}});
}

// DELETE /deleteUnEnvoi?idUser=N&idEnvoi=E, token header: the sending and its files go.
FakeReply deleteUnEnvoi(const FakeRequest &request, QJsonObject &state)
{
    const int idUser = fakeUserForQuery(request, state);
    if (idUser < 0)
        return fakeUnauthorized();
    const int idEnvoi = request.queryValue("idEnvoi").toInt();
    QJsonArray envois = state.value("envois").toArray();
    bool deleted = false;
    // Walking backwards keeps indexes valid during removal and removes every row of that id owned
    // by the user.
    for (int i = envois.size() - 1; i >= 0; --i) {
        const QJsonObject envoi = envois.at(i).toObject();
        if (envoi.value("id").toInt() == idEnvoi && envoi.value("id_user").toInt() == idUser) {
            envois.removeAt(i);
            deleted = true;
        }
    }
    // File rows go only when a sending was removed, and they are matched on idEnvoi alone, with no
    // owner check.
    if (deleted) {
        state["envois"] = envois;
        QJsonArray restants;
        for (const QJsonValue &f : state.value("envoiFichiers").toArray())
            if (f.toObject().value("idEnvoi").toInt() != idEnvoi)
                restants.append(f);
        state["envoiFichiers"] = restants;
    }
    // HTTP 200 even when nothing was removed; isDeleted and the message tell the cases apart.
    return FakeReply::json({{"isDeleted", deleted},
                            {"idEnvoi", idEnvoi},
                            {"message", deleted ? "Envoi supprimé" : "Envoi introuvable"}});
}

// GET /detailsEnvoi?idUser=N&idEnvoi=E, token header: the tracking of one of
// the user's sendings from state["detailsEnvois"] (empty lists when it has
// none); 404 for a sending that is not the user's.
FakeReply detailsEnvoi(const FakeRequest &request, QJsonObject &state)
{
    const int idUser = fakeUserForQuery(request, state);
    if (idUser < 0)
        return fakeUnauthorized();
    bool ok = false;
    // ok stops a missing or non-numeric idEnvoi, which toInt reads as 0, from matching a sending
    // with id 0.
    const int idEnvoi = request.queryValue("idEnvoi").toInt(&ok);
    bool connu = false;
    for (const QJsonValue &envoi : fakeRowsWhere(state, "envois", "id_user", idUser))
        connu = connu || (ok && envoi.toObject().value("id").toInt() == idEnvoi);
    if (!connu)
        return fakeError(404, QStringLiteral("Envoi introuvable"));
    // The defaults are empty lists, so a known sending with no details row still gets all three
    // keys.
    QJsonObject reply{{"idEnvoi", idEnvoi},
                      {"sendgridEvents", QJsonArray()},
                      {"downloadFichiers", QJsonArray()},
                      {"optionsEnvoi", QJsonArray()}};
    // When several detail rows share the idEnvoi, the last one's lists win; a key missing from a
    // row becomes an empty array.
    for (const QJsonValue &details : fakeRowsWhere(state, "detailsEnvois", "idEnvoi", idEnvoi))
        for (const char *key : {"sendgridEvents", "downloadFichiers", "optionsEnvoi"})
            reply[key] = details.toObject().value(key).toArray();
    return FakeReply::json(reply);
}

} // namespace

void installFakeSendingEndpoints(FakeService &service)
{
    service.setHandler("POST", fakeApiPath("/envoiDesktop"), envoiDesktop);
    service.setHandler("POST", fakeApiPath("/getListeEnvois"), getListeEnvois);
    service.setHandler("GET", fakeApiPath("/majEnvois"), majEnvois);
    service.setHandler("DELETE", fakeApiPath("/deleteUnEnvoi"), deleteUnEnvoi);
    service.setHandler("GET", fakeApiPath("/detailsEnvoi"), detailsEnvoi);
}
