#pragma once

#include "daouser.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QStringList>
#include <QVector>

/**
 * The user DAO the client creates: the current sign-in protocol (subscriber,
 * guest, stored-token check) and the two account requests of the main window,
 * all read by one parser. Each request returns once the parser has run; the
 * parser emits nothing.
 *
 * The parser handles the reply's keys in their sorted order, so when a reply
 * carries two spellings of a value the later key wins ("nbDaysExpiration"
 * over "duree_vie_fichier", "tab_options" over "tabOption", the user object
 * over "id_user"). A reply holding an HTML page or the service's wording for
 * refused credentials is ignored as a whole; a reply with "error" only sets
 * the error message, which stays until the next "error".
 */
class DaoUserV2 : public DaoUser
{
    Q_OBJECT

public slots:
    void OnResponseUser() override;

public:
    DaoUserV2(MyUser *user, MyClient *client, QNetworkAccessManager *manager);

    /** Subscriber sign-in; the user id is non-zero when the service accepted it. */
    MyUser *doLogin(const QString &email, const QString &password) override;
    /**
     * Checks a stored token; once the service accepts it (a non-zero user id)
     * and the DAO holds no token yet, the DAO keeps the checked one.
     */
    void checkToken(const QString &tokenAVerifier) override;
    /** Guest access: true only when this reply added a contact. */
    virtual bool doLoginInvite(const QString &email);
    /** Options, lifetimes and largest file size (token loaded from the settings when empty). */
    MyUser *getInfosPourEnvoi();
    /** Replaces the full file and folder lists. */
    void listMyFiles();

    /** Posts the body and waits until OnResponseUser has read the reply. */
    void posterEtAttendre(const QNetworkRequest &request, const QByteArray &body);

private:
    /** What the parser does with one key of the reply (or one of its spellings). */
    struct LecteurCle
    {
        QStringList cles;
        void (*lire)(DaoUserV2 &dao, const QJsonObject &object, const QString &cle);
    };
    /** The keys the parser reads, each with its handler; other keys are ignored. */
    static const QVector<LecteurCle> &lecteursCles();

    void posterAvecJeton(const QString &url);
    /** The option flags; "cryptageForceTousEnvois" also forces the two it implies. */
    void lireOptionsEnvoi(const QJsonObject &options);
    void lireDossiers(const QJsonObject &object);
    void lireFichiers(const QJsonObject &object);

    /** Set by the parser when this reply gave the user record a non-zero id. */
    bool m_idUtilisateurRecu = false;
};
