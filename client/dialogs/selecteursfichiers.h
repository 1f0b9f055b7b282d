#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

/**
 * The file choosers of the main window and the dialogs it opens: several
 * existing files or one folder (the send page's add actions), one file to
 * open (the CSV import). The window uses the file dialogs; tests put their
 * own answers.
 */
struct SelecteursFichiers
{
    /** The chosen files (none when the user cancels); the argument is the dialog's parent. */
    std::function<QStringList(QWidget *)> fichiers;
    /** The chosen folder (empty when the user cancels). */
    std::function<QString(QWidget *)> dossier;
    /** One existing file (empty when the user cancels): title, start folder, name filter. */
    std::function<QString(QWidget *parent, const QString &titre, const QString &dossier,
                          const QString &filtre)>
        fichier;
    /** One folder under this caption, from no start folder (empty when the user cancels). */
    std::function<QString(QWidget *parent, const QString &titre)> dossierTitre;

    /** The file dialogs: "Ouvrir" for files, "Sélectionnez un dossier" for a folder. */
    static SelecteursFichiers dialoguesFichiers();
};
