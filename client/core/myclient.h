/*
 * Holds one customer account as plain fields, each with a getter and a setter and no logic between
 * them. A default-constructed record has every int at 0, both floats at 0.0f, every text empty and
 * dateMiseAJour null, so a field that was never set reads as that fallback. Setters store the
 * value as given, with no check or conversion. Some fields named as ids (idPays, idAffiliation,
 * idCommercial) are texts, and dateInscription is an int rather than a QDateTime, so callers must
 * convert such values themselves.
 */
#pragma once

#include <QDateTime>
#include <QString>

/**
 * The customer account behind the user. In normal use only `id` is filled
 * (from the sign-in replies); the other fields come from the customer reply.
 * `dateMiseAJour` is never filled by any reply.
 */
class MyClient
{
public:
    /* Defaulted: the member initializers below give each field its fallback value. */
    MyClient() = default;

    /* Getters return by value; a QString result is an implicitly shared copy, so it is cheap until
       either side is modified, and changing it never alters the record. */
    int getId() const { return id; }
    void setId(int value) { id = value; }
    int getIdTyp() const { return idTyp; }
    void setIdTyp(int value) { idTyp = value; }
    int getIdCategorie() const { return idCategorie; }
    void setIdCategorie(int value) { idCategorie = value; }
    QString getAutorisationPrelevement() const { return autorisationPrelevement; }
    void setAutorisationPrelevement(const QString &value) { autorisationPrelevement = value; }
    QString getSociete() const { return societe; }
    void setSociete(const QString &value) { societe = value; }
    QString getTitre() const { return titre; }
    void setTitre(const QString &value) { titre = value; }
    QString getNom() const { return nom; }
    void setNom(const QString &value) { nom = value; }
    QString getPrenom() const { return prenom; }
    void setPrenom(const QString &value) { prenom = value; }
    QString getEmail() const { return email; }
    void setEmail(const QString &value) { email = value; }
    QString getEmail2() const { return email2; }
    void setEmail2(const QString &value) { email2 = value; }
    QString getAdresse() const { return adresse; }
    void setAdresse(const QString &value) { adresse = value; }
    QString getAdresseBis() const { return adresseBis; }
    void setAdresseBis(const QString &value) { adresseBis = value; }
    QString getCp() const { return cp; }
    void setCp(const QString &value) { cp = value; }
    QString getVille() const { return ville; }
    void setVille(const QString &value) { ville = value; }
    QString getIdPays() const { return idPays; }
    void setIdPays(const QString &value) { idPays = value; }
    QString getTelephone() const { return telephone; }
    void setTelephone(const QString &value) { telephone = value; }
    QString getTelephone2() const { return telephone2; }
    void setTelephone2(const QString &value) { telephone2 = value; }
    QString getFax() const { return fax; }
    void setFax(const QString &value) { fax = value; }
    QString getMobile() const { return mobile; }
    void setMobile(const QString &value) { mobile = value; }
    int getIdSource() const { return idSource; }
    void setIdSource(int value) { idSource = value; }
    QString getSiret() const { return siret; }
    void setSiret(const QString &value) { siret = value; }
    QString getApe() const { return ape; }
    void setApe(const QString &value) { ape = value; }
    QString getTva() const { return tva; }
    void setTva(const QString &value) { tva = value; }
    /* aPaye is an int, not a bool, so any value is kept as set, not only 0 and 1. */
    int getAPaye() const { return aPaye; }
    void setAPaye(int value) { aPaye = value; }
    QString getEmailingKorbu() const { return emailingKorbu; }
    void setEmailingKorbu(const QString &value) { emailingKorbu = value; }
    QString getEmailingPartenaire() const { return emailingPartenaire; }
    void setEmailingPartenaire(const QString &value) { emailingPartenaire = value; }
    /* The password and the three API fields below are plain texts kept exactly as set; they are
       copied along with the record, and the defaulted destructor does not clear them. */
    QString getPassword() const { return password; }
    void setPassword(const QString &value) { password = value; }
    int getIdFai() const { return idFai; }
    void setIdFai(int value) { idFai = value; }
    int getIdConnexion() const { return idConnexion; }
    void setIdConnexion(int value) { idConnexion = value; }
    int getDateInscription() const { return dateInscription; }
    void setDateInscription(int value) { dateInscription = value; }
    QString getActif() const { return actif; }
    void setActif(const QString &value) { actif = value; }
    QString getBloque() const { return bloque; }
    void setBloque(const QString &value) { bloque = value; }
    /* solde is a float, so a value needing more than about seven significant digits is rounded
       when it is stored. */
    float getSolde() const { return solde; }
    void setSolde(float value) { solde = value; }
    int getIdParrain() const { return idParrain; }
    void setIdParrain(int value) { idParrain = value; }
    int getIdDevise() const { return idDevise; }
    void setIdDevise(int value) { idDevise = value; }
    QString getIdAffiliation() const { return idAffiliation; }
    void setIdAffiliation(const QString &value) { idAffiliation = value; }
    QString getIdCommercial() const { return idCommercial; }
    void setIdCommercial(const QString &value) { idCommercial = value; }
    QString getEmailingMailSec() const { return emailingMailSec; }
    void setEmailingMailSec(const QString &value) { emailingMailSec = value; }
    /* scoring is a float too, with the same rounding as solde. */
    float getScoring() const { return scoring; }
    void setScoring(float value) { scoring = value; }
    int getDelaiAffichage() const { return delaiAffichage; }
    void setDelaiAffichage(int value) { delaiAffichage = value; }
    QString getPrelevementAnnuel() const { return prelevementAnnuel; }
    void setPrelevementAnnuel(const QString &value) { prelevementAnnuel = value; }
    QString getOrigine() const { return origine; }
    void setOrigine(const QString &value) { origine = value; }
    int getIdNas() const { return idNas; }
    void setIdNas(int value) { idNas = value; }
    /* The only date-time field; it stays null unless setDateMiseAJour is called. */
    QDateTime getDateMiseAJour() const { return dateMiseAJour; }
    void setDateMiseAJour(const QDateTime &value) { dateMiseAJour = value; }
    int getIdOffre() const { return idOffre; }
    void setIdOffre(int value) { idOffre = value; }
    QString getCleApi() const { return cleApi; }
    void setCleApi(const QString &value) { cleApi = value; }
    QString getLoginApi() const { return loginApi; }
    void setLoginApi(const QString &value) { loginApi = value; }
    QString getPasswordApi() const { return passwordApi; }
    void setPasswordApi(const QString &value) { passwordApi = value; }
    int getIdDeclination() const { return idDeclination; }
    void setIdDeclination(int value) { idDeclination = value; }
    /* demo is an int like aPaye, stored without any check on its range. */
    int getDemo() const { return demo; }
    void setDemo(int value) { demo = value; }

private:
    int id = 0;
    int idTyp = 0;
    int idCategorie = 0;
    QString autorisationPrelevement;
    QString societe;
    QString titre;
    QString nom;
    QString prenom;
    QString email;
    QString email2;
    QString adresse;
    QString adresseBis;
    QString cp;
    QString ville;
    QString idPays;
    QString telephone;
    QString telephone2;
    QString fax;
    QString mobile;
    int idSource = 0;
    QString siret;
    QString ape;
    QString tva;
    int aPaye = 0;
    QString emailingKorbu;
    QString emailingPartenaire;
    QString password;
    int idFai = 0;
    int idConnexion = 0;
    /* Stored as a plain int; nothing in this class converts it to or from a date. */
    int dateInscription = 0;
    QString actif;
    QString bloque;
    float solde = 0.0f;
    int idParrain = 0;
    int idDevise = 0;
    QString idAffiliation;
    QString idCommercial;
    QString emailingMailSec;
    float scoring = 0.0f;
    int delaiAffichage = 0;
    QString prelevementAnnuel;
    QString origine;
    int idNas = 0;
    QDateTime dateMiseAJour;
    int idOffre = 0;
    QString cleApi;
    QString loginApi;
    QString passwordApi;
    int idDeclination = 0;
    int demo = 0;
};
