#include "suppressiondifferee.h"

#include "logging.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>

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
    if (--m_attentes != 0 || !m_demandee)
        return;
    // Not the owner's deleteLater(): Qt drops a DeferredDelete for an object that
    // already had one posted (the one held back here) whenever other events for
    // it are pending, and the owner would then never go. The call runs from the
    // event loop that runs next, with none of the owner's slots on the stack.
    const QPointer<QObject> owner(m_owner);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [owner] { delete owner.data(); }, Qt::QueuedConnection);
}
