/*
 * Sends the session's requests and turns their replies into the DAO's records, quota figures,
 * token and options. Each request method builds a ServiceRequest and gives it a handler from
 * replyTo. That handler stores the reply in m_reply and in reponse or the named member, runs the
 * reply slot through a member pointer so overrides run, then clears both. noteResult then records
 * whether the request failed at the network level. Reply slots leave per-shape parsing to
 * RecordReaders and the json helpers, and the DAO owns each record they append. Download work is
 * forwarded to an InstallerDownload whose signals are relayed as the DAO's own.
 */
#include "daouser.h"

#include "constapi.h"
#include "constapplication.h"
#include "installerdownload.h"
#include "jsonread.h"
#include "logging.h"
#include "myclient.h"
#include "mycontact.h"
#include "mydossier.h"
#include "myenvoi.h"
#include "myfichier.h"
#include "mygroupe.h"
#include "myoffre.h"
#include "mypays.h"
#include "myuser.h"
#include "recordreaders.h"
#include "tokenstore.h"

#include <QDir>
#include <QSettings>

#include <algorithm>

namespace {

// Sent as idPlatform by both first-generation sign-ins, doLogin and checkToken.
const QString kIdPlatform = QStringLiteral("1");
// Total substituted for an unlimited space (a negative total), in Ko.
constexpr double kQuotaParDefaut = 1024.0 * 1024.0 * 1024.0;

// Null or unreadable dates sort first, then by time.
bool fichierPlusAncien(const MyFichier *a, const MyFichier *b)
{
    const QDateTime da = a->getDateUpload();
    const QDateTime db = b->getDateUpload();
    // When either date is invalid, a sorts first only if a's is invalid and b's valid, so two
    // invalid dates compare equal and stable_sort keeps their arrival order.
    if (!da.isValid() || !db.isValid())
        return !da.isValid() && db.isValid();
    return da.toMSecsSinceEpoch() < db.toMSecsSinceEpoch();
}

bool dossierNomPlusGrand(const MyDossier *a, const MyDossier *b)
{
    // Descending by lower-cased name: with "alpha" and "Beta", "beta" > "alpha", so Beta sorts
    // first.
    return a->getNom().toLower() > b->getNom().toLower();
}

// Used by OnGetListFiles to skip ids already listed, so reopening a folder adds no second record
// for the same id.
template<typename T, typename IdOf> bool contientId(const QList<T *> &liste, int id, IdOf idOf)
{
    return std::any_of(liste.cbegin(), liste.cend(),
                       [&](const T *record) { return idOf(record) == id; });
}

} // namespace

// The three heap lists start non-null, as their getters promise; the token store is opened under
// the publisher and application names.
DaoUser::DaoUser(MyUser *user, MyClient *client, QNetworkAccessManager *manager)
    : offre(std::make_unique<MyOffre>())
    , token(QLatin1String(""))
    , settings(std::make_unique<QSettings>(NOM_EDITEUR, NOM_APPLICATION))
    , manager(manager)
    , user(user)
    , client(client)
    , listeContacts(std::make_unique<QList<MyContact *>>())
    , listeEnvois(std::make_unique<QList<MyEnvoi *>>())
    , listeGroupes(std::make_unique<QList<MyGroupe *>>())
    , m_installerDownload(std::make_unique<InstallerDownload>(manager))
{
    settings->setIniCodec("UTF-8");
    // The download's progress and end are relayed signal to signal, so listeners connect to the
    // DAO, not to the InstallerDownload.
    connect(m_installerDownload.get(), &InstallerDownload::progress, this,
            &DaoUser::sigProgressionTelechargement);
    connect(m_installerDownload.get(), &InstallerDownload::finished, this,
            &DaoUser::sigTelechargementTermine);
}

DaoUser::~DaoUser()
{
    // Abandoned before any member goes: this stops the download and waits for its threads while
    // the records and settings still exist.
    abandonnerTelechargement();
    offre.reset();
    settings.reset();
    supprimerRecords(*listeContacts);
    listeContacts.reset();
    supprimerRecords(*listeEnvois);
    listeEnvois.reset();
    supprimerRecords(*listeGroupes);
    listeGroupes.reset();
    supprimerRecords(listeFichiers);
    supprimerRecords(listeDossiers);
    supprimerRecords(listePays);
    supprimerRecords(envoisTries);
    supprimerRecords(listeFichiersDossier);
    supprimerRecords(listeSousDossiers);
}

// member defaults to reponse; verificationOTP passes reponseOtp so the second-factor reply sits in
// its own field.
ServiceRequest::ReplyHandler DaoUser::replyTo(void (DaoUser::*slot)(), bool watchErrors,
                                              QNetworkReply *DaoUser::*member)
{
    return [this, slot, watchErrors, member](const ServiceReply &reply) {
        m_reply = reply;
        this->*member = reply.reply;
        // traiteErreur runs before the slot, and only with watchErrors set; the slot still runs
        // afterwards, so each slot must cope with an error reply itself.
        if (watchErrors && reply.error != QNetworkReply::NoError)
            traiteErreur(reply.error);
        (this->*slot)();
        // Cleared after the slot so these fields are null and empty between requests, as the
        // header states.
        this->*member = nullptr;
        m_reply = ServiceReply();
    };
}

// Requests ------------------------------------------------------------------

void DaoUser::logout()
{
    // Captured by reference: post returns only after the handler has run, so slotRan is read after
    // the handler sets it.
    bool slotRan = false;
    const ServiceReply result = ServiceRequest(URL_LOGOUT)
                                    .withFormHeaders()
                                    .withToken(token)
                                    .post(manager, [&](const ServiceReply &reply) {
                                        slotRan = true;
                                        // replyTo builds a fresh handler and calls it at once, so
                                        // OnDeconnexion runs with error watching like any other
                                        // slot.
                                        replyTo(&DaoUser::OnDeconnexion, true)(reply);
                                    });
    noteResult(result);
    // The session ends on this side whatever became of the request.
    if (!slotRan)
        OnDeconnexion();
}

void DaoUser::childrenFolder(long idDossier)
{
    // Stored before the request because OnGetListFiles runs inside get and emits this id.
    dossierCourant = int(idDossier);
    // Errors are not watched: OnGetListFiles reads whatever object arrives, and an empty one adds
    // nothing.
    const ServiceReply result
        = ServiceRequest(URL_CHILDREN_FOLDER)
              .withToken(token)
              .withQuery({{QStringLiteral("idUser"), QString::number(user->getId())},
                          {QStringLiteral("idDossier"), QString::number(idDossier)}})
              .get(manager, replyTo(&DaoUser::OnGetListFiles, false));
    noteResult(result);
}

void DaoUser::getEspaceUtilise(long idUser)
{
    // A POST with a form content type but its parameter in the query; OnReponseSpace ignores
    // failed replies itself.
    const ServiceReply result
        = ServiceRequest(URL_GET_ESPACE_UTILISE)
              .withToken(token)
              .withFormContentType()
              .withQuery({{QStringLiteral("idUser"), QString::number(idUser)}})
              .post(manager, replyTo(&DaoUser::OnReponseSpace, false));
    noteResult(result);
}

void DaoUser::verificationOTP(const QString &code, const QString &tokenOtpHandle, int trustedFlag)
{
    // Each check starts refused: only this reply can accept the code.
    trustedOtp = -1;
    // The reply goes to reponseOtp instead of reponse, and errors reach traiteErreur before
    // OnResponseAuth runs.
    const ServiceReply result
        = ServiceRequest(URL_VERIFICATION_OTP)
              .withFormHeaders()
              .withFormBody({
                  {QStringLiteral("auth_code"), code},
                  {QStringLiteral("id_user"), QString::number(user->getId())},
                  {QStringLiteral("trusted"), QString::number(trustedFlag)},
                  {QStringLiteral("token_otp"), tokenOtpHandle},
              })
              .post(manager, replyTo(&DaoUser::OnResponseAuth, true, &DaoUser::reponseOtp));
    noteResult(result);
}

MyUser *DaoUser::doLogin(const QString &email, const QString &password)
{
    // Stored before sending, so the record holds these credentials even when the sign-in fails.
    user->setEmail(email);
    user->setPassword(password);
    const ServiceReply result = ServiceRequest(URL_LOGIN)
                                    .withFormHeaders()
                                    .withFormBody({{QStringLiteral("email"), email},
                                                   {QStringLiteral("password"), password},
                                                   {QStringLiteral("idPlatform"), kIdPlatform}})
                                    .post(manager, replyTo(&DaoUser::OnResponseUser, true));
    noteResult(result);
    // The borrowed record the DAO was built with; callers read its fields or messageErreur for the
    // outcome.
    return user;
}

void DaoUser::checkToken(const QString &tokenAVerifier)
{
    // The token to verify travels in the Authorization header, not the body; the DAO's token
    // changes only if the reply carries token_user.
    const ServiceReply result = ServiceRequest(URL_LOGIN_TOKEN)
                                    .withFormHeaders()
                                    .withToken(tokenAVerifier)
                                    .withFormBody({{QStringLiteral("idPlatform"), kIdPlatform}})
                                    .post(manager, replyTo(&DaoUser::OnConnctionToken, true));
    noteResult(result);
}

void DaoUser::getVersion(int vmaj, int vmin, const QString &os, int platform)
{
    const ServiceReply result = ServiceRequest(URL_GET_VERSION)
                                    .withFormHeaders()
                                    .withFormBody({
                                        {QStringLiteral("vmaj"), QString::number(vmaj)},
                                        {QStringLiteral("vmin"), QString::number(vmin)},
                                        {QStringLiteral("os"), os},
                                        {QStringLiteral("platform"), QString::number(platform)},
                                    })
                                    .post(manager, replyTo(&DaoUser::OnReponseVersion, false));
    noteResult(result);
}

// Reply slots ---------------------------------------------------------------

void DaoUser::traiteErreur(QNetworkReply::NetworkError) { }

void DaoUser::OnConnctionToken()
{
    // Token sign-in replies share the first-generation shape; the call is virtual, so a subclass
    // override of OnResponseUser applies here too.
    OnResponseUser();
}

void DaoUser::OnDeconnexion()
{
    // The reply says nothing we need.
    token = QLatin1String("");
    // The emptied token is also handed to the token store with the settings.
    sauverToken(token, settings.get());
    if (user)
        user->setPassword(QString());
    // Only the folder-content lists are emptied; account lists and quota figures stay until they
    // are replaced or the DAO goes.
    supprimerRecords(listeFichiersDossier);
    supprimerRecords(listeSousDossiers);
}

void DaoUser::OnGetListFiles()
{
    const QJsonObject object = m_reply.object();

    // Merges rather than replaces: a file whose id is already listed is skipped, so only new
    // entries of the reopened folder are added.
    for (const QJsonObject &element : jsonObjects(object, QStringLiteral("tousMesFichiers"))) {
        const int id = jsonTruncated(element, QStringLiteral("id"));
        if (!contientId(listeFichiersDossier, id, [](const MyFichier *f) { return f->getId(); }))
            listeFichiersDossier.append(RecordReaders::lireFichierDossier(element).release());
    }

    // Sub-folders take their creation date from "date", whereas the sign-in reply's folders use
    // "dateAjout".
    for (const QJsonObject &element : jsonObjects(object, QStringLiteral("tousMesDossiers"))) {
        const int id = jsonTruncated(element, QStringLiteral("id"));
        if (!contientId(listeSousDossiers, id,
                        [](const MyDossier *d) { return d->getIdDossier(); }))
            listeSousDossiers.append(lireDossier(element, QStringLiteral("date")));
    }

    // Files oldest first with undated ones leading; sub-folders by descending name; equal entries
    // keep arrival order.
    std::stable_sort(listeFichiersDossier.begin(), listeFichiersDossier.end(), fichierPlusAncien);
    std::stable_sort(listeSousDossiers.begin(), listeSousDossiers.end(), dossierNomPlusGrand);
    // Emitted even when nothing was added, so the window connected by setMainWindow redraws the
    // folder asked for.
    emit sigRefreshMesFichiers(dossierCourant);
}

void DaoUser::OnReponseVersion()
{
    const QJsonObject object = m_reply.object();
    QString lien = jsonText(object, QStringLiteral("repversion"));
    const int vmaj = jsonInteger(object, QStringLiteral("vmaj"));
    const int vmin = jsonInteger(object, QStringLiteral("vmin"));
    // An empty repversion means no newer version, so nothing is emitted.
    if (lien.isEmpty())
        return;
    // A refused link is logged without the link itself.
    if (!lienMiseAJourAccepte(QUrl(lien, QUrl::TolerantMode))) {
        qCWarning(lcClientCore) << "update link refused: neither https nor loopback";
        return;
    }
    // One connection for the DAO's life: a second offer opens one dialog, not two.
    if (!m_connexionMiseAJour)
        m_connexionMiseAJour = connect(
            this, &DaoUser::sigUpgrade, this,
            [this](QString &lienOffert, int majeure, int mineure) {
                // The handler is read at emit time, so setGestionnaireMiseAJour may change it
                // after the connection exists.
                if (m_gestionnaireMiseAJour)
                    m_gestionnaireMiseAJour(lienOffert, majeure, mineure);
            },
            Qt::DirectConnection);
    // The connection is direct, so the handler runs before this returns; with no handler set,
    // nothing happens.
    emit sigUpgrade(lien, vmaj, vmin);
}

void DaoUser::OnReponseSpace()
{
    const QJsonObject object = m_reply.object();
    // A failed request (no answer, an error status, no figures) must not turn
    // into a quota of 0: every sending would then be refused.
    if (m_reply.error != QNetworkReply::NoError || object.isEmpty())
        return;

    quotaUtilise = jsonReal(object, QStringLiteral("espaceUtilise"));
    const double total = jsonReal(object, QStringLiteral("espaceTotal"));
    const bool offreMensuelle = offre->getId() == 1;
    // Offer id 1 keeps its total as is; any other offer's negative total (unlimited) becomes 1024³
    // Ko, so -1 gives quotaTotal 1073741824.
    quotaTotal = (total < 0 && !offreMensuelle) ? kQuotaParDefaut : total;

    if (offreMensuelle) {
        totalEnvoi = jsonReal(object, QStringLiteral("totalEnvoi"));
        limiteMensuelle = jsonReal(object, QStringLiteral("limiteMensuelle"));
        emit sigDiskSpace(totalEnvoi, limiteMensuelle);
    } else {
        // The raw total is emitted, not quotaTotal, so listeners see a negative total for an
        // unlimited space.
        emit sigDiskSpace(quotaUtilise, total);
    }
}

void DaoUser::OnResponseAuth()
{
    const QJsonObject object = m_reply.object();
    // Returning here leaves trustedOtp at the -1 that verificationOTP set, which reads as refused.
    if (object.isEmpty())
        return;
    const QString tokenUser = jsonText(object, QStringLiteral("token_user"));
    if (tokenUser.isEmpty())
        return; // code refused

    // Unlike OnResponseUser, this token is kept in memory only and not handed to the token store.
    token = tokenUser;
    user->setSignupToken(tokenUser);
    // The user record's id and customer id are overwritten from this reply.
    trustedOtp = jsonInteger(object, QStringLiteral("trusted"));
    user->setId(jsonInteger(object, QStringLiteral("id_user")));
    user->setIdClient(jsonInteger(object, QStringLiteral("id_client")));
}

// First-generation parser: one reply carries the whole account. It only adds
// to the lists.
void DaoUser::OnResponseUser()
{
    const QJsonObject object = m_reply.object();
    // Nothing usable arrived (network failure, empty or non-JSON body): keep
    // the session and every figure as they were.
    if (object.isEmpty())
        return;

    const QJsonObject objOffre = jsonObject(object, QStringLiteral("offre"));
    const QJsonObject userJson = jsonObject(object, QStringLiteral("user_json"));
    const QJsonObject clientJson = jsonObject(object, QStringLiteral("client_json"));
    const QJsonObject tabOption = jsonObject(object, QStringLiteral("tabOption"));

    // Overwritten on every reply, whether or not the keys are present.
    libelleOffre = jsonText(object, QStringLiteral("libelleOffre"));
    tailleMaxFichier = jsonReal(object, QStringLiteral("tailleMaxFichier"));
    // A reply without a token must not erase the saved session.
    if (!jsonAbsent(object, QStringLiteral("token_user"))) {
        token = jsonText(object, QStringLiteral("token_user"));
        sauverToken(token, settings.get());
    }

    // Sendings, newest id first, each with its files.
    const QList<QJsonObject> fichiersParEnvoi
        = jsonObjects(object, QStringLiteral("mesFichiersParEnvoi"));
    // Each sending gets the whole mesFichiersParEnvoi list so lireEnvoi can attach its own files;
    // then ids 3, 9, 5 sort to 9, 5, 3.
    for (const QJsonObject &e : jsonObjects(object, QStringLiteral("myEnvois")))
        envoisTries.append(RecordReaders::lireEnvoi(e, fichiersParEnvoi).release());
    std::stable_sort(
        envoisTries.begin(), envoisTries.end(),
        [](const MyEnvoi *a, const MyEnvoi *b) { return a->getIdEnvoi() > b->getIdEnvoi(); });
    // The records now belong to listeEnvois alone, so the work list is cleared without deleting
    // them.
    listeEnvois->append(envoisTries);
    envoisTries.clear();

    // Countries come before contacts because lireContact is given listePays.
    for (const QJsonObject &p : jsonObjects(object, QStringLiteral("tousLesPays")))
        listePays.append(RecordReaders::lirePays(p).release());

    for (const QJsonObject &f : jsonObjects(object, QStringLiteral("tousMesFichiers")))
        listeFichiers.append(RecordReaders::lireFichierEspace(f).release());

    for (const QJsonObject &d : jsonObjects(object, QStringLiteral("tousMesDossiers")))
        listeDossiers.append(lireDossier(d, QStringLiteral("dateAjout")));

    for (const QJsonObject &c : jsonObjects(object, QStringLiteral("liste")))
        listeContacts->append(RecordReaders::lireContact(c, listePays).release());

    for (const QJsonObject &g : jsonObjects(object, QStringLiteral("mesGroupes")))
        listeGroupes->append(RecordReaders::lireGroupe(g).release());

    RecordReaders::lireOffre(*offre, objOffre);

    // The presence of user_json is the success test; without it only the message of "error" is
    // taken.
    if (object.contains(QStringLiteral("user_json"))) {
        lireUtilisateur(userJson);
        // nbDaysExpiration and valeurs are top-level keys, while expiration sits inside user_json.
        user->setDureeVieFichier(jsonInteger(object, QStringLiteral("nbDaysExpiration")));
        user->setExpiration(jsonDate(userJson, QStringLiteral("expiration")));
        user->setDureeVieEnvoi(jsonInteger(object, QStringLiteral("valeurs")));

        // client is dereferenced, so it must be non-null whenever a reply holds user_json.
        RecordReaders::lireClientConnexion(*client, clientJson);

        lireOptions(tabOption);
    } else {
        messageErreur
            = jsonText(jsonObject(object, QStringLiteral("error")), QStringLiteral("message"));
    }
    // Built on every reply, so a failed sign-in still gives "email - label" with the email doLogin
    // stored.
    libOffre = user->getEmail() + QStringLiteral(" - ") + libelleOffre;
}

// Accessors -----------------------------------------------------------------

bool DaoUser::setMainWindow(QObject *window)
{
    // The earlier window connection goes first, so switching windows never leaves two receivers; a
    // null window only clears it.
    disconnect(m_windowConnection);
    m_windowConnection = QMetaObject::Connection();
    mainWindow = window;
    if (!window)
        return false;
    // By signature: the window is known here only as a QObject.
    m_windowConnection = connect(this, SIGNAL(sigRefreshMesFichiers(long)), window,
                                 SLOT(OnRefreshMesFichiers(long)));
    // A missing slot yields an invalid connection, which converts to false.
    if (!m_windowConnection)
        qCWarning(lcClientCore) << "the main window has no slot OnRefreshMesFichiers(long)";
    return bool(m_windowConnection);
}

void DaoUser::transmettreToken()
{
    if (!mainWindow)
        return;
    // setProperty returns false when no token property is declared, though Qt then adds a dynamic
    // one.
    if (!mainWindow->setProperty("token", token))
        qCWarning(lcClientCore) << "the main window has no token property";
}

void DaoUser::setListeContacts(QList<MyContact *> *value)
{
    RecordList::replace(listeContacts, value);
}

void DaoUser::setListeEnvois(QList<MyEnvoi *> *value)
{
    RecordList::replace(listeEnvois, value);
}

void DaoUser::setListeGroupes(QList<MyGroupe *> *value)
{
    RecordList::replace(listeGroupes, value);
}

void DaoUser::setListeFichiers(const QList<MyFichier *> &value)
{
    RecordList::replace(listeFichiers, value);
}

void DaoUser::setListeDossiers(const QList<MyDossier *> &value)
{
    RecordList::replace(listeDossiers, value);
}

void DaoUser::setListePays(const QList<MyPays *> &value)
{
    RecordList::replace(listePays, value);
}

// Version check and installer download --------------------------------------

void DaoUser::setGestionnaireMiseAJour(GestionnaireMiseAJour gestionnaire)
{
    // OnReponseVersion's connection reads this member at each offer, so it can be set before or
    // after the first check.
    m_gestionnaireMiseAJour = std::move(gestionnaire);
}

bool DaoUser::lienMiseAJourAccepte(const QUrl &lien, const QUrl &origineApi)
{
    return InstallerDownload::isLinkAccepted(lien, origineApi);
}

bool DaoUser::lienMiseAJourAccepte(const QUrl &lien)
{
    return lienMiseAJourAccepte(lien, QUrl(URL_SERVEUR_API));
}

QString DaoUser::nomFichierTelechargement(const QUrl &url)
{
    return nomFichierTelechargement(url, QDir::current());
}

QString DaoUser::nomFichierTelechargement(const QUrl &url, const QDir &dossier)
{
    return InstallerDownload::freeFileName(url, dossier);
}

// All download state lives in InstallerDownload; these methods only forward to it.
void DaoUser::suivreThreadTelechargement(QThread *thread)
{
    m_installerDownload->trackThread(thread);
}

bool DaoUser::telechargementEnCours() const
{
    return m_installerDownload->isRunning();
}

void DaoUser::telechargerMiseAJour(const QUrl &url)
{
    m_installerDownload->run(url);
}

bool DaoUser::enregistrerFichier(const QString &nom, QIODevice *reponse)
{
    return m_installerDownload->appendToFile(nom, reponse);
}

void DaoUser::OnDownloadFinished()
{
    m_installerDownload->finishIfReplyEnded();
}

void DaoUser::abandonnerTelechargement()
{
    m_installerDownload->abandon();
}

// Record readers ------------------------------------------------------------

void DaoUser::lireUtilisateur(const QJsonObject &userJson)
{
    RecordReaders::lireUtilisateur(*user, userJson);
}

MyDossier *DaoUser::lireDossier(const QJsonObject &element, const QString &cleDate)
{
    // release hands the record over as a raw pointer; the list it is appended to then owns it.
    return RecordReaders::lireDossier(element, cleDate).release();
}

MyFichier *DaoUser::lireFichierEnvoye(const QJsonObject &element, const QString &cleId)
{
    return RecordReaders::lireFichierEnvoye(element, cleId).release();
}

void DaoUser::lireOptions(const QJsonObject &options)
{
    // Each call overwrites these six flags; cryptageForceTousEnvois is not read here and keeps its
    // value.
    accuserTelechargement = jsonFlag(options, QStringLiteral("accuserTelechargement"));
    autoriserUtilisateursAuthentifier
        = jsonFlag(options, QStringLiteral("autoriserUtilisateursAuthentifier"));
    recevoirCopieMail = jsonFlag(options, QStringLiteral("recevoirCopieMail"));
    supprimerFichierApresTelechargement
        = jsonFlag(options, QStringLiteral("supprimerFichierApresTelechargement"));
    protegerEnvoiPassword = jsonFlag(options, QStringLiteral("protegerEnvoiPassword"));
    crypterNouveauxFichiers = jsonFlag(options, QStringLiteral("crypterNouveauxFichiers"));
}
