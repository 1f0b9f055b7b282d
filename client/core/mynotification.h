/*
 * Plain value record for a notice to one user, with copy-in, copy-out accessors that do no checks.
 */
#pragma once

#include <QString>

/** A notice for the user; nothing creates or reads it yet. */
class MyNotification
{
public:
    MyNotification() = default;

    int getId() const { return id; }
    void setId(int value) { id = value; }
    int getIdUser() const { return idUser; }
    void setIdUser(int value) { idUser = value; }
    QString getTitre() const { return titre; }
    void setTitre(const QString &value) { titre = value; }
    QString getTexte() const { return texte; }
    void setTexte(const QString &value) { texte = value; }
    /* Read flag kept as an int: 0 by default, and any other value is stored as given. */
    int getLu() const { return lu; }
    void setLu(int value) { lu = value; }

private:
    int id = 0;
    int idUser = 0;
    QString titre;
    QString texte;
    int lu = 0;
};
