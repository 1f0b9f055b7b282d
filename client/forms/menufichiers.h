#pragma once

/**
 * What the personal files table's right-click menu runs on the window that
 * shows the table. `row` is the table row under the pointer, -1 when none.
 */
class MenuFichiers
{
public:
    virtual ~MenuFichiers() = default;

    virtual void menuEnvoyerFichiers() = 0;
    virtual void menuTelechargerFichier(int row) = 0;
    virtual void menuRenommerFichier(int row) = 0;
    virtual void menuDeplacerFichier(int row) = 0;
    virtual void menuSupprimerFichier(int row) = 0;
};
