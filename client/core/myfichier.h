#pragma once

#include <QDateTime>
#include <QString>

/**
 * One file: of the personal file space, of a sending, or a local file put on
 * the send page and not uploaded yet (id 0). The upload writes `nomUpload`,
 * `checksum` and `password` from its own thread; the record carries no lock.
 *
 * A copy leaves out `nomUpload` and `password`: a copy-constructed record has
 * both empty, an assigned record keeps its own two. Equality compares `id`
 * only, and every local file has id 0, so look records up by pointer.
 *
 * `idVersion`, `commentaire`, `extension`, `typeMime`, `idPartage`,
 * `nbVersions`, `dateModification`, `dateSuppression` and `supprime` are never
 * filled by any reply.
 */
class MyFichier
{
public:
    MyFichier() = default;
    MyFichier(const MyFichier &other);
    MyFichier &operator=(const MyFichier &other);
    ~MyFichier() = default;

    bool operator==(const MyFichier &other) const { return id == other.id; }
    bool operator!=(const MyFichier &other) const { return !(*this == other); }

    int getId() const { return id; }
    void setId(int value) { id = value; }
    int getIdUser() const { return idUser; }
    void setIdUser(int value) { idUser = value; }
    QString getHash() const { return hash; }
    void setHash(const QString &value) { hash = value; }
    QString &getNom() { return nom; }
    const QString &getNom() const { return nom; }
    void setNom(const QString &value) { nom = value; }
    QString getNomInterne() const { return nomInterne; }
    void setNomInterne(const QString &value) { nomInterne = value; }
    QString getNomUpload() const { return nomUpload; }
    void setNomUpload(const QString &value) { nomUpload = value; }
    double getTaille() const { return taille; }
    void setTaille(double value) { taille = value; }
    int getIdDossier() const { return idDossier; }
    void setIdDossier(int value) { idDossier = value; }
    int getIdVersion() const { return idVersion; }
    void setIdVersion(int value) { idVersion = value; }
    QDateTime getDateUpload() const { return dateUpload; }
    void setDateUpload(const QDateTime &value) { dateUpload = value; }
    QString getCommentaire() const { return commentaire; }
    void setCommentaire(const QString &value) { commentaire = value; }
    QDateTime getDateExpiration() const { return dateExpiration; }
    void setDateExpiration(const QDateTime &value) { dateExpiration = value; }
    QString getExtension() const { return extension; }
    void setExtension(const QString &value) { extension = value; }
    int getCrypted() const { return crypted; }
    void setCrypted(int value) { crypted = value; }
    QString getTypeMime() const { return typeMime; }
    void setTypeMime(const QString &value) { typeMime = value; }
    int getStatut() const { return statut; }
    void setStatut(int value) { statut = value; }
    int getIdPartage() const { return idPartage; }
    void setIdPartage(int value) { idPartage = value; }
    int getNbVersions() const { return nbVersions; }
    void setNbVersions(int value) { nbVersions = value; }
    int getIdNas() const { return idNas; }
    void setIdNas(int value) { idNas = value; }
    QString getChecksum() const { return checksum; }
    void setChecksum(const QString &value) { checksum = value; }
    QString getPassword() const { return password; }
    void setPassword(const QString &value) { password = value; }
    QDateTime getDateModification() const { return dateModification; }
    void setDateModification(const QDateTime &value) { dateModification = value; }
    QDateTime getDateSuppression() const { return dateSuppression; }
    void setDateSuppression(const QDateTime &value) { dateSuppression = value; }
    int getSupprime() const { return supprime; }
    void setSupprime(int value) { supprime = value; }
    QString getNomDossierSource() const { return nomDossierSource; }
    void setNomDossierSource(const QString &value) { nomDossierSource = value; }
    int getNbTelechargement() const { return nbTelechargement; }
    void setNbTelechargement(int value) { nbTelechargement = value; }

private:
    /** Every field but `nomUpload` and `password`. */
    void copyFrom(const MyFichier &other);

    int id = 0;
    int idUser = 0;
    QString hash;
    QString nom;
    QString nomInterne;
    QString nomUpload;
    double taille = 0.0;
    int idDossier = 0;
    int idVersion = 0;
    QDateTime dateUpload;
    QString commentaire;
    QDateTime dateExpiration;
    QString extension;
    int crypted = 0;
    QString typeMime;
    int statut = 0;
    int idPartage = 0;
    int nbVersions = 0;
    int idNas = 0;
    QString checksum;
    QString password;
    QDateTime dateModification;
    QDateTime dateSuppression;
    int supprime = 0;
    QString nomDossierSource;
    int nbTelechargement = 0;
};
