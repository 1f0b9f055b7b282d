#pragma once

#include <QString>

#include <functional>

class QWidget;

/**
 * The choice of one existing file to open: the system's file dialog, or the
 * chooser a test or a scripted run puts in its place.
 */
class ChoixFichier
{
public:
    using Choix = std::function<QString(QWidget *parent, const QString &titre,
                                        const QString &dossier, const QString &filtre)>;

    /** The chosen path; empty when the user cancels. */
    static QString fichierAOuvrir(QWidget *parent, const QString &titre, const QString &dossier,
                                  const QString &filtre);
    /** Replaces the system's dialog; an empty function brings it back. */
    static void remplacer(Choix choix);
};
