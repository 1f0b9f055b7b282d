#pragma once

#include <QDateTime>

/**
 * One download of a file of a sending by a recipient. `id` and `idEnvoi` are
 * kept (and copied) but have no accessors.
 */
class MyTelechargement
{
public:
    MyTelechargement() = default;
    MyTelechargement(int id, int idEnvoi, int idFichier, int idContact,
                     const QDateTime &dateTelechargement)
        : id(id)
        , idEnvoi(idEnvoi)
        , idFichier(idFichier)
        , idContact(idContact)
        , dateTelechargement(dateTelechargement)
    {
    }

    int getIdFichier() const { return idFichier; }
    void setIdFichier(int value) { idFichier = value; }
    int getIdContact() const { return idContact; }
    void setIdContact(int value) { idContact = value; }
    QDateTime getDateTelechargement() const { return dateTelechargement; }
    void setDateTelechargement(const QDateTime &value) { dateTelechargement = value; }

private:
    int id = 0;
    int idEnvoi = 0;
    int idFichier = 0;
    int idContact = 0;
    QDateTime dateTelechargement;
};
