/*
 * Gives the file record its copy rules: construction and assignment both go through one
 * field-by-field copy that skips the upload name and password.
 */
#include "myfichier.h"

// Members are default-initialised before the body runs, so the two skipped fields start empty in a
// new copy.
MyFichier::MyFichier(const MyFichier &other)
{
    copyFrom(other);
}

MyFichier &MyFichier::operator=(const MyFichier &other)
{
    // Self-assignment is skipped, so a record assigned to itself keeps all its fields.
    if (this != &other)
        copyFrom(other);
    return *this;
}

void MyFichier::copyFrom(const MyFichier &other)
{
    // nomUpload and password belong to one upload of this record: never copied.
    id = other.id;
    idUser = other.idUser;
    hash = other.hash;
    nom = other.nom;
    nomInterne = other.nomInterne;
    taille = other.taille;
    idDossier = other.idDossier;
    idVersion = other.idVersion;
    dateUpload = other.dateUpload;
    commentaire = other.commentaire;
    dateExpiration = other.dateExpiration;
    extension = other.extension;
    crypted = other.crypted;
    typeMime = other.typeMime;
    statut = other.statut;
    idPartage = other.idPartage;
    nbVersions = other.nbVersions;
    idNas = other.idNas;
    checksum = other.checksum;
    dateModification = other.dateModification;
    dateSuppression = other.dateSuppression;
    supprime = other.supprime;
    nomDossierSource = other.nomDossierSource;
    nbTelechargement = other.nbTelechargement;
}
