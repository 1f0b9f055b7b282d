#pragma once

#include <QList>

class MyContact;

/**
 * The contact edits a dialog asks of the window's contact DAO. Each call
 * sends one request and returns once its reply has been handled; the caller
 * keeps the records it passes.
 */
class EditionContacts
{
public:
    virtual ~EditionContacts() = default;

    virtual void addContact(MyContact *contact) = 0;
    virtual void updateContact(MyContact *contact) = 0;
    virtual void addListeContacts(QList<MyContact *> contacts) = 0;
};
