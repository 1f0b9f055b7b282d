/*
 * Holds one address-book contact as a plain value type. Each field has a getter that returns a
 * copy and a setter that overwrites it without checks, so empty, zero or duplicate values are
 * stored exactly as given. A default-constructed contact has id 0, all other ints 0 and every text
 * empty. The group membership is the only field also handed out by mutable reference, so callers
 * can edit it in place instead of copying it back through the setter.
 */
#pragma once

#include <QList>
#include <QString>

/**
 * One contact of the user's address book. Copies carry every field, the
 * group-id list included. `indicatifPays` is the calling code as decimal text.
 * `fonction`, `idCivilite`, `commentaire`, `favori` and `nbEnvois` are never
 * filled by any reply.
 */
class MyContact
{
public:
    MyContact() = default;

    int getId() const { return id; }
    void setId(int value) { id = value; }
    QString getHash() const { return hash; }
    void setHash(const QString &value) { hash = value; }
    int getIdUser() const { return idUser; }
    void setIdUser(int value) { idUser = value; }
    /* Returns the contact's own list, so appends or removals made through it change this contact
       directly. The reference stays valid only while the contact lives. */
    QList<int> &getListeIdGroupes() { return listeIdGroupes; }
    const QList<int> &getListeIdGroupes() const { return listeIdGroupes; }
    /* Replaces the whole membership list. Nothing here filters duplicate or unknown group ids. */
    void setListeIdGroupes(const QList<int> &value) { listeIdGroupes = value; }
    QString getSociete() const { return societe; }
    void setSociete(const QString &value) { societe = value; }
    QString getNom() const { return nom; }
    void setNom(const QString &value) { nom = value; }
    QString getPrenom() const { return prenom; }
    void setPrenom(const QString &value) { prenom = value; }
    QString getEmail() const { return email; }
    void setEmail(const QString &value) { email = value; }
    QString getTelephone() const { return telephone; }
    void setTelephone(const QString &value) { telephone = value; }
    QString getIndicatifPays() const { return indicatifPays; }
    void setIndicatifPays(const QString &value) { indicatifPays = value; }
    QString getPortable() const { return portable; }
    void setPortable(const QString &value) { portable = value; }
    QString getFonction() const { return fonction; }
    void setFonction(const QString &value) { fonction = value; }
    int getIdCivilite() const { return idCivilite; }
    void setIdCivilite(int value) { idCivilite = value; }
    QString getCommentaire() const { return commentaire; }
    void setCommentaire(const QString &value) { commentaire = value; }
    int getFavori() const { return favori; }
    void setFavori(int value) { favori = value; }
    /* The country id is text, while the other ids of the contact are int. */
    QString getIdPays() const { return idPays; }
    void setIdPays(const QString &value) { idPays = value; }
    int getExterne() const { return externe; }
    void setExterne(int value) { externe = value; }
    int getNbEnvois() const { return nbEnvois; }
    void setNbEnvois(int value) { nbEnvois = value; }
    int getIdLang() const { return idLang; }
    void setIdLang(int value) { idLang = value; }

private:
    /* Every int field defaults to 0, so a stored 0 cannot be told apart from a value never set. */
    int id = 0;
    QString hash;
    int idUser = 0;
    QList<int> listeIdGroupes;
    QString societe;
    QString nom;
    QString prenom;
    QString email;
    QString telephone;
    QString indicatifPays;
    QString portable;
    QString fonction;
    int idCivilite = 0;
    QString commentaire;
    int favori = 0;
    QString idPays;
    int externe = 0;
    int nbEnvois = 0;
    int idLang = 0;
};
