#pragma once

#include <QString>

/**
 * The folder creation the create-folder dialog asks of the window's file
 * DAO. The call sends one request and returns once its reply has been
 * handled; a created folder reaches the window by the DAO's own signal.
 */
class CreationDossiers
{
public:
    virtual ~CreationDossiers() = default;

    virtual void createNewFolder(int idUser, QString nom, int idParent) = 0;
};
