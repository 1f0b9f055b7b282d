#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

/**
 * The choosers of the send page's add actions: several existing files, or
 * one folder. The window uses the file dialogs; tests put their own answers.
 */
struct SelecteursFichiers
{
    /** The chosen files (none when the user cancels); the argument is the dialog's parent. */
    std::function<QStringList(QWidget *)> fichiers;
    /** The chosen folder (empty when the user cancels). */
    std::function<QString(QWidget *)> dossier;

    /** The file dialogs: "Ouvrir" for files, "Sélectionnez un dossier" for a folder. */
    static SelecteursFichiers dialoguesFichiers();
};
