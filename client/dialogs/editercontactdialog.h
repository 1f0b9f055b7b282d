#pragma once

#include "client/core/mycontact.h"

#include "dialoguecontact.h"

/**
 * Changes one contact of the address book on the form of the add dialog. The
 * contact's values are copied when the dialog is built and the record is
 * never read again. "Valider" sends an update carrying the contact's id and
 * phone number, the trimmed address, and for each list the user left alone
 * (country, language, external flag, calling code) the contact's own value.
 */
class EditerContactDialog : public DialogueContact
{
    Q_OBJECT

public slots:
    void on_btnValider_clicked();

public:
    /** `contact` is read here only; `parent` is the main window (a DaoWindow). */
    EditerContactDialog(MyContact *contact, QWidget *parent = nullptr,
                        Qt::WindowFlags flags = Qt::WindowFlags());
    ~EditerContactDialog() override;

private:
    /** The contact as it was when the dialog opened. */
    MyContact m_original;
    /** Current positions of the country, language, external and code lists after opening. */
    int m_paysInitial = -1;
    int m_langueInitiale = -1;
    int m_externeInitial = -1;
    int m_prefixeInitial = -1;
};
