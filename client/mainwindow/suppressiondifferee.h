#pragma once

class QEvent;
class QObject;

/**
 * Holds back the deletion of an object while some of its slots wait in
 * nested event loops (a service request, a dialog's exec()).
 *
 * A deleteLater() posted inside a nested loop runs in that very loop, before
 * the slot waiting below it resumes: the slot would come back into a freed
 * object. The owner passes its events through retenir(), which keeps such a
 * deletion pending while an Attente exists. Each waiting slot holds one for
 * its whole duration and, after each wait, stops at once when fermeture()
 * says the owner is going. When the last Attente ends, the owner is deleted
 * from the event loop that runs next, with none of its slots on the stack.
 *
 *     const SuppressionDifferee::Attente attente = m_suppression.attendre();
 *     dao->getListeEnvois(token); // waits; a logout may come meanwhile
 *     if (attente.fermeture())
 *         return;
 *
 * The object is a member of its owner; the owner's own thread only.
 */
class SuppressionDifferee
{
public:
    /** One slot waiting; the owner stays until it ends. Neither copied nor moved. */
    class Attente
    {
    public:
        explicit Attente(SuppressionDifferee *suppression);
        Attente(const Attente &) = delete;
        Attente &operator=(const Attente &) = delete;
        ~Attente();

        /** True once the owner's deletion was asked: the slot returns at once. */
        bool fermeture() const;

    private:
        SuppressionDifferee *m_suppression; // a member of the owner, which outlives every Attente
    };

    /** `owner` is the object this one is a member of. */
    explicit SuppressionDifferee(QObject *owner);
    SuppressionDifferee(const SuppressionDifferee &) = delete;
    SuppressionDifferee &operator=(const SuppressionDifferee &) = delete;
    ~SuppressionDifferee();

    /** For a slot about to wait: held until the slot returns. */
    Attente attendre() { return Attente(this); }

    /**
     * For the owner's event(): true when `event` is a deletion that arrived
     * while a slot waits; it is then pending and the owner must not pass it on.
     */
    bool retenir(QEvent *event);

    /** True once a deletion is pending. */
    bool demandee() const { return m_demandee; }
    /** How many slots wait now. */
    int attentes() const { return m_attentes; }

private:
    void m_fin();

    QObject *m_owner; // the object this one is a member of
    int m_attentes = 0;
    bool m_demandee = false;
};
