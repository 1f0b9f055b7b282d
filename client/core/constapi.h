/*
 * Builds every REST endpoint address of the service from the current API origin. Each one is the
 * origin, then "/api_rest", then "/" and the endpoint's own path. The constants are inline, so
 * every translation unit shares one instance of each. Each is built from those above it, so
 * URL_SERVEUR_API, API_REST and URL_API must stay before the endpoints that use them.
 */
#pragma once

#include "serviceorigins.h"

#include <QString>

// Addresses of the service's REST interface. Every endpoint is URL_API + its path.
inline const QString URL_SERVEUR_API = ServiceOrigins::current().apiOrigin;
// The path segment between the origin and every endpoint; changing it moves all the addresses
// below.
inline const QString API_REST = QStringLiteral("api_rest");
// For an origin O this is O/api_rest, and URL_LOGIN below becomes O/api_rest/login.
inline const QString URL_API = URL_SERVEUR_API + QStringLiteral("/") + API_REST;

// Each endpoint is URL_API, a slash and its path as the server spells it; the constant's name need
// not match that path.
inline const QString URL_GET_CLIENT = URL_API + QStringLiteral("/getClient");
inline const QString URL_LOGIN = URL_API + QStringLiteral("/login");
inline const QString URL_LOGOUT = URL_API + QStringLiteral("/logout");
inline const QString URL_LOGIN_TOKEN = URL_API + QStringLiteral("/loginToken");
inline const QString URL_DO_LOGIN = URL_API + QStringLiteral("/doLogin");
inline const QString URL_DO_LOGIN_INVITE = URL_API + QStringLiteral("/doLoginInvite");
inline const QString URL_CHECK_TOKEN = URL_API + QStringLiteral("/checkToken");
inline const QString URL_CHILDREN_FOLDER = URL_API + QStringLiteral("/childrenFolder");
inline const QString URL_GET_ESPACE_UTILISE = URL_API + QStringLiteral("/getEspaceUtilise");
inline const QString URL_VERIFICATION_OTP = URL_API + QStringLiteral("/verificationOTP");
inline const QString URL_GET_VERSION = URL_API + QStringLiteral("/getVersionParvoxDesktop");
inline const QString URL_ENVOI_DESKTOP = URL_API + QStringLiteral("/envoiDesktop");
inline const QString URL_UPLOAD_FILE_SFTP = URL_API + QStringLiteral("/uploadFileSftp");
inline const QString URL_DO_UPLOAD = URL_API + QStringLiteral("/doUpload");
inline const QString URL_DOWNLOAD_FILE = URL_API + QStringLiteral("/downloadFile");
inline const QString URL_RENAME_FILE = URL_API + QStringLiteral("/renameFile");
inline const QString URL_CREATE_NEW_FOLDER = URL_API + QStringLiteral("/createNewFolder");
inline const QString URL_LIST_DOWNLOAD = URL_API + QStringLiteral("/listDownload");
inline const QString URL_LIST_DOWNLOAD_INVITE = URL_API + QStringLiteral("/listDownloadInvite");
inline const QString URL_STREAM_FILE = URL_API + QStringLiteral("/streamFile");
inline const QString URL_ADD_CONTACT = URL_API + QStringLiteral("/addContact");
inline const QString URL_UPDATE_CONTACT = URL_API + QStringLiteral("/updateContact");
inline const QString URL_DELETE_CONTACT = URL_API + QStringLiteral("/deleteContact");
inline const QString URL_ADD_LISTE_CONTACTS = URL_API + QStringLiteral("/addListeContacts");
inline const QString URL_LISTE_CONTACTS = URL_API + QStringLiteral("/listeContacts");
// The path starts with a capital G, unlike listeContacts above it; it is sent as written.
inline const QString URL_GET_LISTE_CONTACTS = URL_API + QStringLiteral("/GetListeContacts");
// A nested path below listeContacts, distinct from URL_LISTE_CONTACTS itself.
inline const QString URL_LISTE_CONTACTS_GROUPE = URL_API + QStringLiteral("/listeContacts/groupe");
inline const QString URL_GET_LISTE_GROUPE_CONTACTS
    = URL_API + QStringLiteral("/getListeGroupeContacts");
inline const QString URL_GET_LISTE_PAYS = URL_API + QStringLiteral("/getListePays");
inline const QString URL_ADD_GROUP = URL_API + QStringLiteral("/addGroup");
inline const QString URL_RENAME_GROUP = URL_API + QStringLiteral("/renameGroup");
inline const QString URL_DELETE_GROUP = URL_API + QStringLiteral("/deleteGroup");
inline const QString URL_MAJ_ENVOIS = URL_API + QStringLiteral("/majEnvois");
inline const QString URL_DELETE_UN_ENVOI = URL_API + QStringLiteral("/deleteUnEnvoi");
inline const QString URL_DETAILS_ENVOI = URL_API + QStringLiteral("/detailsEnvoi");
inline const QString URL_GET_LISTE_ENVOIS = URL_API + QStringLiteral("/getListeEnvois");
inline const QString URL_GET_INFOS_POUR_ENVOI = URL_API + QStringLiteral("/getInfosPourEnvoi");
// Built like the others; adding an endpoint only needs its path appended to URL_API.
inline const QString URL_LIST_MY_FILES = URL_API + QStringLiteral("/listMyFiles");
