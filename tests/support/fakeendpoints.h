#pragma once

#include "fakereply.h"
#include "fakerequest.h"

#include <QJsonArray>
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

/** Quota, logout, folder content, second-factor check, customer account. */
void installFakeAccountEndpoints(FakeService &service);
/**
 * Sign-in: "/doLogin", "/doLoginInvite", "/checkToken", "/getInfosPourEnvoi",
 * "/listMyFiles" and the older "/login" and "/loginToken".
 */
void installFakeSignInEndpoints(FakeService &service);
/**
 * "/getVersionParvoxDesktop" and the installer it links to
 * (fakeInstallerPath()). state["version"] = {"vmaj", "vmin", "lien",
 * "taille"} describes the newest version; without it the client is up to
 * date. "lien" is an absolute link, or a path on this service (the installer
 * path by default); "taille" is the installer's size in bytes.
 */
void installFakeVersionEndpoints(FakeService &service);
/**
 * "/envoiDesktop": the user by token; a sending added to state["envois"]
 * ("expired_at" the creation date plus the days of "sendingLifetime", "15
 * Jours") and its files to state["envoiFichiers"] ("dateExpiration" the
 * creation date plus the days of "duree"; names and sizes from the user's
 * "fichiers" where known); {"errorCode":0}, or errorCode 1 with a "message"
 * for a missing or unknown token.
 * "/getListeEnvois" (POST, token and "type_envoi" headers): the user's
 * sendings with their files, "statut" 200 (401 for an unknown token, 400 for
 * a type other than 0). "/majEnvois" (GET, query "idUser"): the user's
 * sending of highest id with its files, {} when none. "/deleteUnEnvoi"
 * (DELETE, query "idUser", "idEnvoi"): the sending and its files go.
 * "/detailsEnvoi" (GET, query "idUser", "idEnvoi"): "idEnvoi" and the lists
 * "sendgridEvents", "downloadFichiers" and "optionsEnvoi" of the sending's
 * row in state["detailsEnvois"] (empty without one); 404 for a sending that
 * is not the user's.
 */
void installFakeSendingEndpoints(FakeService &service);
/**
 * Contacts, groups and countries, by token: the lists "/GetListeContacts",
 * "/getListeGroupeContacts", "/getListePays" (POST, empty body); the edits
 * "/addContact", "/updateContact", "/addListeContacts" (forms, "idUser" the
 * token's user), "/deleteContact" (DELETE, query); the listings
 * "/listeContacts" and "/listeContacts/groupe" (GET, query); the groups
 * "/addGroup", "/renameGroup" (forms) and "/deleteGroup" (DELETE, query).
 * Over state["contacts"] (group ids in "idGroupe", a text separated by ";"),
 * state["groupes"] and state["pays"].
 */
void installFakeContactEndpoints(FakeService &service);
/**
 * "/listDownload" (by token: the sendings of state["receptions"] whose
 * "destinataires" hold the user's id) and "/listDownloadInvite" (form
 * "id_envoi": the sending whose "code" matches, else 404). Each row is a
 * sending in the reply's shape plus those two routing keys. "/streamFile"
 * (form "id_fichier", "id_envoi", "pwd_envoi"): the bytes of the file row's
 * "contenu_base64"; 403 when the sending is protected and "pwd_envoi" is not
 * its "password"; 404 for an unknown file.
 */
void installFakeReceptionEndpoints(FakeService &service);
/**
 * "/uploadFileSftp" (form "id_client", "id_user", "uploaded_file", "crypted",
 * "nb_jour", "folderId", "filename", "checksum"): the announced file joins
 * state["fichiers"] for "id_user" under a new id above every id there;
 * {"result":{"fileId":id,"fileName":filename}}. When the state names the SFTP
 * front-end's root folder (fakeSftpStorageKey()), the file's "tailleKo" is the
 * size of "data/<id_client>/<uploaded_file>" there, and a file missing there
 * is refused (404); without it no size is recorded.
 */
void installFakeUploadEndpoints(FakeService &service);
/**
 * The mail relay, "/api_smtp_relay_v6.php" (fakeMailRelayPath): a form of
 * "login", "tache", "objet", "message", "key" and "details". The key must be
 * MD5 of "*" + state["mailRelay"]["marker"] + objet + message + "*" (UTF-8,
 * lower-case hex), else 403 and nothing is sent. Then one mail goes over SMTP
 * to 127.0.0.1:state["mailRelay"]["smtpPort"]: To the login, Subject the
 * objet (RFC 2047 when not ASCII), plain UTF-8 body the message, a blank line
 * and the details (lines as CR LF, leading dots doubled); 200 "OK", or 502
 * when the SMTP server did not take it.
 */
void installFakeMailRelayEndpoints(FakeService &service);
QString fakeMailRelayPath();
/** Key of the state holding the SFTP front-end's root folder on this machine. */
QString fakeSftpStorageKey();
/**
 * The personal space's requests, by token: "/createNewFolder" (form
 * "idParent", "nom", "idUser": a folder joins state["dossiers"],
 * {"newFolder":{"id","idUser","nom","dossierParent"}}); "/downloadFile" (GET,
 * query "idUser", "idFichier": {"url": fakePersonalFilePath of the user's
 * file}, which then answers with fakePersonalFileContent); "/renameFile"
 * (GET, query "idUser", "idFichier", "newName"); "/doUpload" (POST,
 * multipart body recorded as it came, {"result":{"fileId":id}}).
 */
void installFakePersonalSpaceEndpoints(FakeService &service);
/** Where the fake serves a personal file's bytes: "/fichiers/<id>/<nom>". */
QString fakePersonalFilePath(int idFichier, const QString &nom);
/** A personal file's bytes: its "contenu_base64", else "contenu de <nom>\n". */
QByteArray fakePersonalFileContent(const QJsonObject &fichier);
/** Path of the installer the fake serves: "/telechargements/ParvoxDesktopSetup.exe". */
QString fakeInstallerPath();
/** The installer's bytes for this state: "taille" bytes (256 KiB by default), a fixed pattern. */
QByteArray fakeInstallerContent(const QJsonObject &state);

/** The service's date and time format: "yyyy-MM-dd HH:mm:ss". */
QString fakeDateFormat();

/** Path of an endpoint of the REST interface: "/api_rest" + path. */
QString fakeApiPath(const QString &endpoint);

/**
 * The user of state["users"] whose "token" equals the request's
 * "Authorization" header; an empty object when none does.
 */
QJsonObject fakeUserForToken(const QJsonObject &state, const QByteArray &token);

/** The id of the request token's user when the query's "idUser" is that id; -1 else. */
int fakeUserForQuery(const FakeRequest &request, const QJsonObject &state);

/** Index in state["users"] of the user holding this token; -1 when none (or no token). */
int fakeUserIndexForToken(const QJsonObject &state, const QByteArray &token);
/** Index in state["users"] of the user with this e-mail and password; -1 when none. */
int fakeUserIndexForCredentials(const QJsonObject &state, const QString &email,
                                const QString &password);
/** Index in state["users"] of the user with this id; -1 when none. */
int fakeUserIndexForId(const QJsonObject &state, int id);
QJsonObject fakeUserAt(const QJsonObject &state, int index);
void fakeSetUserAt(QJsonObject &state, int index, const QJsonObject &user);

/**
 * The user's session token; a user without one (signed out) gets a new one,
 * stored in the state.
 */
QString fakeSessionToken(QJsonObject &state, int index);

/** The elements of state[key] whose `field` equals `value`. */
QJsonArray fakeRowsWhere(const QJsonObject &state, const QString &key, const QString &field,
                         int value);

/** One above the highest "id" among `rows` (1 for none): the next row's id. */
int fakeNextId(const QJsonArray &rows);

/** 401 with the service's error object. */
FakeReply fakeUnauthorized();
/** The service's error object {"error":{"message":...}} with this status. */
FakeReply fakeError(int status, const QString &message);
