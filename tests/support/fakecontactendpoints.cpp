/*
 * Registers the contact, group and country handlers. Each handler resolves the caller from the
 * "Authorization" token through userFor. List endpoints need only the token, while edits and query
 * listings also require their "idUser" parameter to name that same user. Edits copy
 * state["contacts"] or state["groupes"] out, change the copy and write it back, touching only rows
 * whose owner key is the caller's id. getListeContacts and editReply reshape contacts for replies.
 * Group ids pass between the form, the stored ";" text and reply arrays through groupIdTexts.
 */
#include "fakeendpoints.h"
#include "fakeservice.h"

#include <QDateTime>
#include <QStringList>

// Contacts, groups and countries. A contact row of state["contacts"] keeps its
// group ids as a text separated by ";" ("idGroupe"), as the sign-in reply
// sends them; a group row keeps its date in Qt's text form.

namespace {

// Position of the row with this "id" owned by idUser, or -1. The owner key is a parameter because
// contacts store "idUser" while groups store "id_user". Another user's row with the same id is
// never found.
int indexOfRow(const QJsonArray &rows, int id, const QString &ownerKey, int idUser)
{
    for (int i = 0; i < rows.size(); ++i) {
        const QJsonObject row = rows.at(i).toObject();
        if (row.value("id").toInt() == id && row.value(ownerKey).toInt() == idUser)
            return i;
    }
    return -1;
}

// Empty parts are dropped: "3;;5" gives ["3","5"], and an empty text gives no ids.
QStringList groupIdTexts(const QString &text, QChar separator)
{
    return text.split(separator, Qt::SkipEmptyParts);
}

/** The id of the user of the request's token; -1 when none. */
int userFor(const FakeRequest &request, const QJsonObject &state)
{
    const QJsonObject user = fakeUserForToken(state, request.header("Authorization"));
    return user.isEmpty() ? -1 : user.value("id").toInt();
}

/** The same, when `idUser` is that user's id in decimal; else -1. */
int userFor(const FakeRequest &request, const QJsonObject &state, const QString &idUser)
{
    const int id = userFor(request, state);
    // The comparison is textual: for user 7, "7" passes, while "07" or "" gives -1.
    return id >= 0 && idUser == QString::number(id) ? id : -1;
}

// The calling code sent for a contact. A stored "indicatifPays", written by every edit, wins.
// Otherwise it is the "indicatif" of the state["pays"] entry whose "id" text equals the contact's
// "id_pays" text, or null when none matches.
QJsonValue callingCode(const QJsonObject &state, const QJsonObject &contact)
{
    if (contact.contains("indicatifPays"))
        return contact.value("indicatifPays");
    for (const QJsonValue &value : state.value("pays").toArray())
        if (value.toObject().value("id").toString() == contact.value("id_pays").toString())
            return value.toObject().value("indicatif");
    return QJsonValue::Null;
}

// POST /GetListeContacts, token header only: the user's contacts.
FakeReply getListeContacts(const FakeRequest &request, QJsonObject &state)
{
    const int idUser = userFor(request, state);
    if (idUser < 0)
        return fakeUnauthorized();
    QJsonArray contacts;
    for (const QJsonValue &value : fakeRowsWhere(state, "contacts", "idUser", idUser)) {
        const QJsonObject c = value.toObject();
        QJsonArray groups;
        // Turns the stored text into numbers, e.g. "2;5" into [2, 5]; a contact without groups
        // gets an empty array.
        for (const QString &id : groupIdTexts(c.value("idGroupe").toString(), ';'))
            groups.append(id.toInt());
        contacts.append(QJsonObject{
            {"id", c.value("id")},
            {"hash", c.value("hash").toString(QStringLiteral("c%1").arg(c.value("id").toInt()))},
            {"tab_id_group", groups},
            {"nom", c.value("nom")},
            {"prenom", c.value("prenom")},
            {"email", c.value("email")},
            {"societe", c.value("societe")},
            {"telephone", c.value("telephone")},
            {"portable", c.value("portable")},
            {"id_pays", c.value("id_pays")},
            {"id_lang", c.value("id_lang")},
            {"externe", c.value("externe").toInt()},
            {"indicatifPays", callingCode(state, c)},
        });
    }
    // "most_used_contact" is always an empty list.
    return FakeReply::json({{"liste_contacts", contacts}, {"most_used_contact", QJsonArray()}});
}

// POST /getListeGroupeContacts, token header only: the user's groups, dates
// as "yyyy-MM-dd HH:mm:ss".
FakeReply getListeGroupeContacts(const FakeRequest &request, QJsonObject &state)
{
    const int idUser = userFor(request, state);
    if (idUser < 0)
        return fakeUnauthorized();
    QJsonArray groups;
    for (const QJsonValue &value : fakeRowsWhere(state, "groupes", "id_user", idUser)) {
        QJsonObject g = value.toObject();
        // Stored dates are Qt text dates, as addGroup writes them, and are reformatted to
        // fakeDateFormat(); a date that does not parse is sent unchanged.
        const QDateTime date
            = QDateTime::fromString(g.value("date_ajout").toString(), Qt::TextDate);
        if (date.isValid())
            g["date_ajout"] = date.toString(fakeDateFormat());
        groups.append(g);
    }
    return FakeReply::json({{"liste_groupe_contacts", groups}});
}

// POST /getListePays, token header only.
FakeReply getListePays(const FakeRequest &request, QJsonObject &state)
{
    if (userFor(request, state) < 0)
        return fakeUnauthorized();
    return FakeReply::json({{"tousLesPays", state.value("pays").toArray()}});
}

// Shared by addContact and updateContact, so an update overwrites all these fields from the form.
// The calling code, language and "externe" flag are stored as numbers, the rest as the form's
// text.
void writeContactFields(QJsonObject &row, const FakeRequest &request)
{
    for (const char *key :
         {"nom", "prenom", "email", "societe", "telephone", "portable", "id_pays"})
        row[key] = request.formValue(key);
    row["indicatifPays"] = request.formValue("indicatifPays").toInt();
    // The group list is stored as sent; readers split it on ";", so only a ";"-separated list
    // counts as several groups.
    row["idGroupe"] = request.formValue("listeIdGroupes");
    row["id_lang"] = request.formValue("id_lang").toInt();
    row["externe"] = request.formValue("externe").toInt();
}

// The reply to an add or update: the contact with its calling code as decimal text, and the stored
// group text under "listeIdGroupes".
QJsonObject editReply(const QJsonObject &row)
{
    QJsonObject contact{{"id", row.value("id")},
                        {"idUser", row.value("idUser")},
                        {"indicatifPays", QString::number(row.value("indicatifPays").toInt())},
                        {"id_lang", row.value("id_lang")}};
    for (const char *key :
         {"email", "nom", "prenom", "societe", "telephone", "portable", "id_pays"})
        contact[key] = row.value(key);
    return {{"contact", contact}, {"listeIdGroupes", row.value("idGroupe")}};
}

// POST /addContact, form of the contact's twelve fields.
FakeReply addContact(const FakeRequest &request, QJsonObject &state)
{
    const int idUser = userFor(request, state, request.formValue("idUser"));
    if (idUser < 0)
        return fakeUnauthorized();
    QJsonArray contacts = state.value("contacts").toArray();
    // The id is allocated over all users' contacts, so contact ids stay distinct across the whole
    // state.
    QJsonObject row{{"id", fakeNextId(contacts)}, {"idUser", idUser}};
    writeContactFields(row, request);
    contacts.append(row);
    // toArray() returned a copy; without this write-back the new contact would be lost.
    state["contacts"] = contacts;
    return FakeReply::json(editReply(row));
}

// POST /updateContact, form "idContact" then the twelve fields; an unknown
// contact gives {"contact": null}.
FakeReply updateContact(const FakeRequest &request, QJsonObject &state)
{
    const int idUser = userFor(request, state, request.formValue("idUser"));
    if (idUser < 0)
        return fakeUnauthorized();
    QJsonArray contacts = state.value("contacts").toArray();
    const int index
        = indexOfRow(contacts, request.formValue("idContact").toInt(), "idUser", idUser);
    if (index < 0)
        return FakeReply::json({{"contact", QJsonValue::Null}});
    QJsonObject row = contacts.at(index).toObject();
    writeContactFields(row, request);
    contacts[index] = row;
    state["contacts"] = contacts;
    return FakeReply::json(editReply(row));
}

// POST /addListeContacts, form "listeContacts" ("email,nom,prenom,societe,mobile;"
// per contact), "listeIdGroupes" (ids joined by ",", for every contact), "idUser".
FakeReply addListeContacts(const FakeRequest &request, QJsonObject &state)
{
    const int idUser = userFor(request, state, request.formValue("idUser"));
    if (idUser < 0)
        return fakeUnauthorized();
    const QString groups = request.formValue("listeIdGroupes");
    QJsonArray contacts = state.value("contacts").toArray();
    QJsonArray added;
    // Each ";"-separated part is one contact; empty parts are skipped.
    for (const QString &line : request.formValue("listeContacts").split(';', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(',');
        // fakeNextId sees the contacts appended earlier in this loop, so with a highest id of 4,
        // two lines get ids 5 and 6.
        const QJsonObject row{{"id", fakeNextId(contacts)},
                              {"idUser", idUser},
                              {"email", fields.value(0)},
                              {"nom", fields.value(1)},
                              {"prenom", fields.value(2)},
                              {"societe", fields.value(3)},
                              {"portable", fields.value(4)},
                              {"telephone", ""},
                              {"idGroupe", groupIdTexts(groups, ',').join(';')},
                              {"id_pays", ""},
                              {"id_lang", 0}};
        contacts.append(row);
        added.append(QJsonObject{{"idContact", row.value("id")},
                                 {"idUser", idUser},
                                 {"email", row.value("email")},
                                 {"nom", row.value("nom")},
                                 {"prenom", row.value("prenom")},
                                 {"societe", row.value("societe")},
                                 {"mobile", row.value("portable")},
                                 {"listeIdGroupes", groups}});
    }
    state["contacts"] = contacts;
    return FakeReply::json({{"listeContacts", added}});
}

// DELETE /deleteContact?idUser=N&idContact=C, token header.
FakeReply deleteContact(const FakeRequest &request, QJsonObject &state)
{
    const int idUser = userFor(request, state, request.queryValue("idUser"));
    if (idUser < 0)
        return fakeUnauthorized();
    const int idContact = request.queryValue("idContact").toInt();
    QJsonArray contacts = state.value("contacts").toArray();
    const int index = indexOfRow(contacts, idContact, "idUser", idUser);
    // An unknown id leaves the state alone and answers isDeleted false; the requested id is echoed
    // either way.
    if (index >= 0) {
        contacts.removeAt(index);
        state["contacts"] = contacts;
    }
    return FakeReply::json({{"isDeleted", index >= 0}, {"idContact", idContact}});
}

// GET /listeContacts?idUser=N, token header: the user listing.
FakeReply listeContacts(const FakeRequest &request, QJsonObject &state)
{
    const int idUser = userFor(request, state, request.queryValue("idUser"));
    if (idUser < 0)
        return fakeUnauthorized();
    QJsonArray rows;
    for (const QJsonValue &value : fakeRowsWhere(state, "contacts", "idUser", idUser)) {
        const QJsonObject c = value.toObject();
        QJsonObject row{{"id", c.value("id")}};
        // The listing carries the id and these six text fields only.
        for (const char *key : {"nom", "prenom", "email", "societe", "telephone", "portable"})
            row[key] = c.value(key);
        rows.append(row);
    }
    return FakeReply::json({{"tabMesContact", rows}});
}

// GET /listeContacts/groupe?idUser=N&idGroup=G, token header: the group's contacts.
FakeReply listeContactsGroupe(const FakeRequest &request, QJsonObject &state)
{
    const int idUser = userFor(request, state, request.queryValue("idUser"));
    if (idUser < 0)
        return fakeUnauthorized();
    const QString idGroup = request.queryValue("idGroup");
    QJsonArray rows;
    for (const QJsonValue &value : fakeRowsWhere(state, "contacts", "idUser", idUser)) {
        const QJsonObject c = value.toObject();
        // Group ids are compared as text: "5" matches a contact in "2;5", but "05" matches
        // nothing.
        if (!groupIdTexts(c.value("idGroupe").toString(), ';').contains(idGroup))
            continue;
        QJsonObject row{{"id", c.value("id")}};
        for (const char *key : {"nom", "prenom", "email", "societe"})
            row[key] = c.value(key);
        rows.append(row);
    }
    return FakeReply::json({{"ok", "ok"}, {"mesGroupes", rows}});
}

// POST /addGroup, token header, form "nomGroupe", "idUser".
FakeReply addGroup(const FakeRequest &request, QJsonObject &state)
{
    const int idUser = userFor(request, state, request.formValue("idUser"));
    if (idUser < 0)
        return fakeUnauthorized();
    QJsonArray groups = state.value("groupes").toArray();
    // Group ids are allocated over all users' groups.
    const int id = fakeNextId(groups);
    const QString label = request.formValue("nomGroupe");
    groups.append(QJsonObject{{"id", id},
                              {"id_user", idUser},
                              {"hash", QStringLiteral("g%1").arg(id)},
                              {"libelle", label},
                              {"date_ajout", QDateTime::currentDateTime().toString(Qt::TextDate)},
                              {"nb_credit", 0}});
    state["groupes"] = groups;
    return FakeReply::json({{"idGroupe", id}, {"libelleGroupe", label}});
}

// POST /renameGroup, token header, form "nomGroupe", "idGroupe", "idUser".
FakeReply renameGroup(const FakeRequest &request, QJsonObject &state)
{
    const int idUser = userFor(request, state, request.formValue("idUser"));
    if (idUser < 0)
        return fakeUnauthorized();
    QJsonArray groups = state.value("groupes").toArray();
    const int id = request.formValue("idGroupe").toInt();
    const int index = indexOfRow(groups, id, "id_user", idUser);
    // Another user's group is treated like a missing one.
    if (index < 0)
        return fakeError(404, QStringLiteral("Groupe inconnu"));
    QJsonObject row = groups.at(index).toObject();
    row["libelle"] = request.formValue("nomGroupe");
    groups[index] = row;
    state["groupes"] = groups;
    // The reply echoes the requested id and the new label.
    return FakeReply::json({{"idGroupe", id}, {"libelleGroupe", row.value("libelle")}});
}

// DELETE /deleteGroup?idUser=N&idGroup=G, token header: the group goes, and
// its id from every contact of the user.
FakeReply deleteGroup(const FakeRequest &request, QJsonObject &state)
{
    const int idUser = userFor(request, state, request.queryValue("idUser"));
    if (idUser < 0)
        return fakeUnauthorized();
    const int id = request.queryValue("idGroup").toInt();
    QJsonArray groups = state.value("groupes").toArray();
    const int index = indexOfRow(groups, id, "id_user", idUser);
    if (index >= 0) {
        groups.removeAt(index);
        state["groupes"] = groups;
        QJsonArray contacts = state.value("contacts").toArray();
        // Strips the deleted group from the caller's contacts only; other users' rows keep their
        // text.
        for (int i = 0; i < contacts.size(); ++i) {
            QJsonObject c = contacts.at(i).toObject();
            if (c.value("idUser").toInt() != idUser)
                continue;
            QStringList ids = groupIdTexts(c.value("idGroupe").toString(), ';');
            // removeAll drops every copy: "2;5;2" without group 2 becomes "5".
            ids.removeAll(QString::number(id));
            c["idGroupe"] = ids.join(';');
            contacts[i] = c;
        }
        state["contacts"] = contacts;
    }
    // Nothing changes when the group is not the caller's; "isDeleted" says which case happened.
    return FakeReply::json({{"isDeleted", index >= 0}, {"idGroupe", id}});
}

} // namespace

void installFakeContactEndpoints(FakeService &service)
{
    service.setHandler("POST", fakeApiPath("/GetListeContacts"), getListeContacts);
    service.setHandler("POST", fakeApiPath("/getListeGroupeContacts"), getListeGroupeContacts);
    service.setHandler("POST", fakeApiPath("/getListePays"), getListePays);
    service.setHandler("POST", fakeApiPath("/addContact"), addContact);
    service.setHandler("POST", fakeApiPath("/updateContact"), updateContact);
    service.setHandler("POST", fakeApiPath("/addListeContacts"), addListeContacts);
    service.setHandler("DELETE", fakeApiPath("/deleteContact"), deleteContact);
    service.setHandler("GET", fakeApiPath("/listeContacts"), listeContacts);
    service.setHandler("GET", fakeApiPath("/listeContacts/groupe"), listeContactsGroupe);
    service.setHandler("POST", fakeApiPath("/addGroup"), addGroup);
    service.setHandler("POST", fakeApiPath("/renameGroup"), renameGroup);
    service.setHandler("DELETE", fakeApiPath("/deleteGroup"), deleteGroup);
}
