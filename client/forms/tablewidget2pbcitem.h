#pragma once

#include "tablewidgetwitem.h"

#include <QObject>

class MyContact;
class QHBoxLayout;
class QPushButton;

/** The action cell of a contact row: "Modifier" and "Supprimer". */
class TableWidget2pbcItem : public TableWidgetWItem
{
    Q_OBJECT

public:
    TableWidget2pbcItem(MyContact *contact, QWidget *parent, Qt::WindowFlags flags, int type);
    ~TableWidget2pbcItem() override;

    QPushButton *getModifyButton() const { return m_modifyButton; }
    void setModifyButton(QPushButton *button) { m_modifyButton = button; }
    QPushButton *getDeleteButton() const { return m_deleteButton; }
    void setDeleteButton(QPushButton *button) { m_deleteButton = button; }
    MyContact *getContact() const { return m_contact; }
    void setContact(MyContact *contact) { m_contact = contact; }

private:
    QPushButton *m_modifyButton = nullptr;
    QPushButton *m_deleteButton = nullptr;
    QHBoxLayout *m_layout = nullptr;
    /** The contact of the row; owned by the user DAO's contact list. */
    MyContact *m_contact;
};
