#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

/**
 * One folder of the personal file space. Copies carry every field; equality
 * compares `idDossier` only. `niveau` has no accessors and is never filled;
 * `nbFichiers` and `nbSousDossiers` are never filled by any reply.
 */
class MyDossier
{
public:
    MyDossier() = default;

    bool operator==(const MyDossier &other) const { return idDossier == other.idDossier; }
    bool operator!=(const MyDossier &other) const { return !(*this == other); }

    int getIdDossier() const { return idDossier; }
    void setIdDossier(int value) { idDossier = value; }
    int getIdUser() const { return idUser; }
    void setIdUser(int value) { idUser = value; }
    QString &getNom() { return nom; }
    const QString &getNom() const { return nom; }
    void setNom(const QString &value) { nom = value; }
    QDateTime getDateAjout() const { return dateAjout; }
    void setDateAjout(const QDateTime &value) { dateAjout = value; }
    int getDossierParent() const { return dossierParent; }
    void setDossierParent(int value) { dossierParent = value; }
    int getNbFichiers() const { return nbFichiers; }
    void setNbFichiers(int value) { nbFichiers = value; }
    int getNbSousDossiers() const { return nbSousDossiers; }
    void setNbSousDossiers(int value) { nbSousDossiers = value; }

private:
    int idDossier = 0;
    int idUser = 0;
    int niveau = 0;
    QString nom;
    QDateTime dateAjout;
    int dossierParent = 0;
    int nbFichiers = 0;
    int nbSousDossiers = 0;
};

Q_DECLARE_METATYPE(MyDossier)
Q_DECLARE_METATYPE(MyDossier *)
