/*
 * Records the enabled state of each non-null widget and disables it. The destructor restores those
 * states in reverse order and skips any widget already destroyed, which its QPointer shows as
 * null.
 */
#include "controlesverrouilles.h"

ControlesVerrouilles::ControlesVerrouilles(const QList<QWidget *> &controles)
{
    for (QWidget *controle : controles) {
        if (!controle)
            continue;
        m_etats.append({controle, controle->isEnabled()});
        controle->setEnabled(false);
    }
}

ControlesVerrouilles::~ControlesVerrouilles()
{
    for (auto it = m_etats.crbegin(); it != m_etats.crend(); ++it) {
        if (it->controle)
            it->controle->setEnabled(it->actif);
    }
}
