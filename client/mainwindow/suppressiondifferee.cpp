#include "suppressiondifferee.h"

#include "logging.h"

#include <QEvent>
#include <QObject>

SuppressionDifferee::Attente::Attente(SuppressionDifferee *suppression)
    : m_suppression(suppression)
{
    ++m_suppression->m_attentes;
}

SuppressionDifferee::Attente::~Attente()
{
    m_suppression->m_fin();
}

bool SuppressionDifferee::Attente::fermeture() const
{
    return m_suppression->m_demandee;
}

SuppressionDifferee::SuppressionDifferee(QObject *owner)
    : m_owner(owner)
{
}

SuppressionDifferee::~SuppressionDifferee()
{
    if (m_attentes > 0)
        qCWarning(lcMainWindow) << "deleted while" << m_attentes << "of its slots wait";
}

bool SuppressionDifferee::retenir(QEvent *event)
{
    if (event->type() != QEvent::DeferredDelete || m_attentes == 0)
        return false;
    m_demandee = true;
    return true;
}

void SuppressionDifferee::m_fin()
{
    // Asked from the event loop that runs next, the deletion takes that
    // loop's level; one asked from here could stay pending when no loop runs.
    if (--m_attentes == 0 && m_demandee)
        QMetaObject::invokeMethod(m_owner, &QObject::deleteLater, Qt::QueuedConnection);
}
