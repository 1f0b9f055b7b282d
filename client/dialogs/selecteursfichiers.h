#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class DossierDepart;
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
    /** One existing file (empty when the user cancels): title, name filter. */
    std::function<QString(QWidget *parent, const QString &titre, const QString &filtre)> fichier;
    /** One folder under this caption (empty when the user cancels). */
    std::function<QString(QWidget *parent, const QString &titre)> dossierTitre;

    /**
     * The file dialogs: "Ouvrir" for files, "Sélectionnez un dossier" for a
     * folder. Each opens where `depart` says and tells it the choice made;
     * `depart` must outlive the choosers.
     */
    static SelecteursFichiers dialoguesFichiers(DossierDepart &depart);
    /** The file dialogs sharing the run's start folder (DossierDepart::commun()). */
    static SelecteursFichiers dialoguesFichiers();
};
