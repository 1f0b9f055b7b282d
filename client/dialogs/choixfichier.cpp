/*
 * Sends the file choice through one process-wide function that can be replaced, and falls back to
 * the system's open-file dialog when none is set.
 */
#include "choixfichier.h"

#include <QFileDialog>

namespace {

// A function-local static, so it exists on first use; it starts as an empty function.
ChoixFichier::Choix &choixCourant()
{
    static ChoixFichier::Choix choix;
    return choix;
}

} // namespace

QString ChoixFichier::fichierAOuvrir(QWidget *parent, const QString &titre, const QString &dossier,
                                     const QString &filtre)
{
    // An empty std::function tests false, which is how remplacer({}) brings the system dialog
    // back.
    if (choixCourant())
        return choixCourant()(parent, titre, dossier, filtre);
    return QFileDialog::getOpenFileName(parent, titre, dossier, filtre);
}

void ChoixFichier::remplacer(Choix choix)
{
    choixCourant() = std::move(choix);
}
