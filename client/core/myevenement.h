/*
 * Holds one delivery event as a plain value. The full constructor fills every field in one step,
 * the default one leaves the ids at 0 and the texts and date empty, and each accessor copies in or
 * out without checks.
 */
#pragma once

#include <QDateTime>
#include <QString>

/**
 * One e-mail delivery event of a sending ("delivered", "open", ...) as the
 * mailing service reports it.
 */
class MyEvenement
{
public:
    MyEvenement() = default;
    /* Links the event to its sending and contact only by idEnvoi and idContact. Nothing here
       checks that those records exist. */
    MyEvenement(int id, int idEnvoi, int idContact, const QString &event, const QString &email,
                const QDateTime &dateCreation, const QString &reason)
        : id(id)
        , idEnvoi(idEnvoi)
        , idContact(idContact)
        , event(event)
        , email(email)
        , dateCreation(dateCreation)
        , reason(reason)
    {
    }

    int getId() const { return id; }
    void setId(int value) { id = value; }
    int getIdEnvoi() const { return idEnvoi; }
    void setIdEnvoi(int value) { idEnvoi = value; }
    int getIdContact() const { return idContact; }
    void setIdContact(int value) { idContact = value; }
    QString getEvent() const { return event; }
    void setEvent(const QString &value) { event = value; }
    QString getEmail() const { return email; }
    void setEmail(const QString &value) { email = value; }
    QDateTime getDateCreation() const { return dateCreation; }
    void setDateCreation(const QDateTime &value) { dateCreation = value; }
    QString getReason() const { return reason; }
    void setReason(const QString &value) { reason = value; }

private:
    int id = 0;
    int idEnvoi = 0;
    int idContact = 0;
    QString event;
    QString email;
    QDateTime dateCreation;
    /* Optional text beside the event; nothing here requires it, so it may stay empty. */
    QString reason;
};
