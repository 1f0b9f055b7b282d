#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

/**
 * Disables widgets for the life of the object, then gives each one still
 * there the enabled state it had before. Nested locks restore in turn.
 */
class ControlesVerrouilles
{
public:
    explicit ControlesVerrouilles(const QList<QWidget *> &controles);
    ~ControlesVerrouilles();

    ControlesVerrouilles(const ControlesVerrouilles &) = delete;
    ControlesVerrouilles &operator=(const ControlesVerrouilles &) = delete;

private:
    struct Etat
    {
        QPointer<QWidget> controle; // owned by its parent widget
        bool actif;
    };
    QList<Etat> m_etats;
};
