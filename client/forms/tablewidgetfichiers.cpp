/*
 * Replaces the table's press handling with a right-click menu. On each right press a menu is built
 * with five actions, of which only the send action is added. It runs modally at the pointer, and
 * the choice goes to the window through MenuFichiers along with the row under the press. Two
 * QPointer guards cover the table or the menu being deleted while exec() runs its event loop.
 */
#include "tablewidgetfichiers.h"

#include "menufichiers.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

TableWidgetFichiers::TableWidgetFichiers(QWidget *window, QWidget *parent)
    : QTableWidget(parent)
    , m_window(window)
{
}

TableWidgetFichiers::~TableWidgetFichiers() = default;

void TableWidgetFichiers::mousePressEvent(QMouseEvent *event)
{
    // The table's own press handling never runs: a press selects nothing.
    if (!(event->buttons() & Qt::RightButton))
        return;
    auto *menu = new QMenu(this);
    QPointer<QMenu> garde(menu);
    auto *envoyer = new QAction(QIcon(QStringLiteral(":/icones/icones/icon_envoyer.png")),
                                tr("Envoyer les fichiers"), menu);
    auto *telecharger = new QAction(QIcon(QStringLiteral(":/icones/icones/icon_download.png")),
                                    tr("Télécharger"), menu);
    auto *renommer = new QAction(QIcon(QStringLiteral(":/icones/icones/icon_renommer.png")),
                                 tr("Renommer"), menu);
    auto *deplacer = new QAction(QIcon(QStringLiteral(":/icones/icones/icon_deplacer.png")),
                                 tr("Déplacer"), menu);
    auto *supprimer = new QAction(QIcon(QStringLiteral(":/icones/icones/icon_supprimer.png")),
                                  tr("Supprimer"), menu);
    // Only the first entry is shown; the four others stay hidden.
    menu->addAction(envoyer);
    QPointer<TableWidgetFichiers> self(this);
    // exec() runs a nested event loop and returns null when the menu is dismissed without a
    // choice.
    const QAction *choix = menu->exec(event->globalPos());
    // If the table was deleted during exec(), none of its members may be touched.
    if (!self)
        return;
    // rowAt gives -1 when the press was below the last row.
    const int row = rowAt(event->pos().y());
    // dynamic_cast is used because MenuFichiers is not a QObject. A window that does not implement
    // it gets no call.
    auto *cible = dynamic_cast<MenuFichiers *>(m_window);
    if (cible && choix) {
        if (choix == envoyer)
            cible->menuEnvoyerFichiers();
        else if (choix == telecharger)
            cible->menuTelechargerFichier(row);
        else if (choix == renommer)
            cible->menuRenommerFichier(row);
        else if (choix == deplacer)
            cible->menuDeplacerFichier(row);
        else if (choix == supprimer)
            cible->menuSupprimerFichier(row);
    }
    // Frees the menu now instead of leaving it as a child until the table goes. Through the guard
    // this is a no-op if the menu was already destroyed.
    delete garde.data();
}
