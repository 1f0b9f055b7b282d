#pragma once

#include <QString>

/**
 * The group edits the groups dialog asks of the window's group DAO. Each call
 * sends one request and returns once its reply has reached the window and the
 * groups dialog open at sending time.
 */
class EditionGroupes
{
public:
    virtual ~EditionGroupes() = default;

    virtual void addGroup(int idUser, const QString &libelle) = 0;
    virtual void renameGroup(int idUser, int idGroupe, const QString &libelle) = 0;
    virtual void deleteGroup(int idUser, int idGroupe) = 0;
};
