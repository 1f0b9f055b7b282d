/*
 * Holds the user's profile as plain fields with unchecked copy-in, copy-out accessors. A default
 * instance has id 0, every other int 0, and empty texts and null dates. No method here clears
 * fields together. To return to the signed-out state, either call each setter or assign a
 * default-constructed MyUser, which also empties the stored password.
 */
#pragma once

#include <QDateTime>
#include <QString>

/**
 * The signed-in user as the service describes it. One instance lives for the
 * whole run; id 0 means that nobody is signed in. `password` is the password
 * typed at sign-in. The fields from `dateInscription` to `idSource` and from
 * `quota` to `actif` are never filled by any reply.
 */
class MyUser
{
public:
    MyUser() = default;

    int getId() const { return id; }
    void setId(int value) { id = value; }
    int getIdClient() const { return idClient; }
    void setIdClient(int value) { idClient = value; }
    int getIdCreator() const { return idCreator; }
    void setIdCreator(int value) { idCreator = value; }
    int getIdRole() const { return idRole; }
    void setIdRole(int value) { idRole = value; }
    QString getHash() const { return hash; }
    void setHash(const QString &value) { hash = value; }
    QString getNom() const { return nom; }
    void setNom(const QString &value) { nom = value; }
    QString getPrenom() const { return prenom; }
    void setPrenom(const QString &value) { prenom = value; }
    QString getEmail() const { return email; }
    void setEmail(const QString &value) { email = value; }
    QString getPassword() const { return password; }
    void setPassword(const QString &value) { password = value; }
    QString getTelephone() const { return telephone; }
    void setTelephone(const QString &value) { telephone = value; }
    /* The calling code is an int here, while MyContact and MyPays keep it as decimal text. Convert
       before comparing, so that 33 and "33" match. */
    int getIndicatif() const { return indicatif; }
    void setIndicatif(int value) { indicatif = value; }
    QString getMobile() const { return mobile; }
    void setMobile(const QString &value) { mobile = value; }
    QString getTitre() const { return titre; }
    void setTitre(const QString &value) { titre = value; }
    /* Kept as an int flag with no meaning enforced here; 0 by default. */
    int getDel() const { return del; }
    void setDel(int value) { del = value; }
    int getExterne() const { return externe; }
    void setExterne(int value) { externe = value; }
    QDateTime getDateInscription() const { return dateInscription; }
    void setDateInscription(const QDateTime &value) { dateInscription = value; }
    int getNbConnexions() const { return nbConnexions; }
    void setNbConnexions(int value) { nbConnexions = value; }
    QDateTime getDateDerniereConnexion() const { return dateDerniereConnexion; }
    void setDateDerniereConnexion(const QDateTime &value) { dateDerniereConnexion = value; }
    QString getDerniereIp() const { return derniereIp; }
    void setDerniereIp(const QString &value) { derniereIp = value; }
    /* The country id is an int here but text in MyContact, so the two need a conversion to be
       compared. */
    int getIdPays() const { return idPays; }
    void setIdPays(int value) { idPays = value; }
    int getIdSource() const { return idSource; }
    void setIdSource(int value) { idSource = value; }
    /* Null until set; an invalid QDateTime compares as unset, not as a past date. */
    QDateTime getExpiration() const { return expiration; }
    void setExpiration(const QDateTime &value) { expiration = value; }
    int getQuota() const { return quota; }
    void setQuota(int value) { quota = value; }
    int getQuotaUtilise() const { return quotaUtilise; }
    void setQuotaUtilise(int value) { quotaUtilise = value; }
    int getIdOffre() const { return idOffre; }
    void setIdOffre(int value) { idOffre = value; }
    QString getLangue() const { return langue; }
    void setLangue(const QString &value) { langue = value; }
    int getNewsletter() const { return newsletter; }
    void setNewsletter(int value) { newsletter = value; }
    int getActif() const { return actif; }
    void setActif(int value) { actif = value; }
    int getIdLang() const { return idLang; }
    void setIdLang(int value) { idLang = value; }
    /* Stored as given, like the other texts, and empty by default. */
    QString getSignupToken() const { return signupToken; }
    void setSignupToken(const QString &value) { signupToken = value; }
    /* Lifetimes of files and of sendings, stored as plain ints with no unit or range checked here;
       0 by default. */
    int getDureeVieFichier() const { return dureeVieFichier; }
    void setDureeVieFichier(int value) { dureeVieFichier = value; }
    int getDureeVieEnvoi() const { return dureeVieEnvoi; }
    void setDureeVieEnvoi(int value) { dureeVieEnvoi = value; }

private:
    /* Zero is also the value of a default-constructed user, so any test on signed-in state rests
       on this field alone. */
    int id = 0;
    int idClient = 0;
    int idCreator = 0;
    int idRole = 0;
    QString hash;
    QString nom;
    QString prenom;
    QString email;
    /* Kept beside the profile fields and copied with the object like any other field. */
    QString password;
    QString telephone;
    int indicatif = 0;
    QString mobile;
    QString titre;
    int del = 0;
    int externe = 0;
    QDateTime dateInscription;
    int nbConnexions = 0;
    QDateTime dateDerniereConnexion;
    QString derniereIp;
    int idPays = 0;
    int idSource = 0;
    QDateTime expiration;
    int quota = 0;
    int quotaUtilise = 0;
    int idOffre = 0;
    QString langue;
    int newsletter = 0;
    int actif = 0;
    int idLang = 0;
    QString signupToken;
    int dureeVieFichier = 0;
    int dureeVieEnvoi = 0;
};
