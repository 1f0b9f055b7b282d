#pragma once

#include "tablewidgetwitem.h"

#include <QObject>

class MyGroupe;
class QHBoxLayout;
class QPushButton;

/** A row of the groups dialog: "Renommer" and "Supprimer". */
class TableWidget2pbItem : public TableWidgetWItem
{
    Q_OBJECT

public:
    TableWidget2pbItem(MyGroupe *groupe, QWidget *parent, Qt::WindowFlags flags, int type);
    ~TableWidget2pbItem() override;

    QPushButton *getRenameButton() const { return m_renameButton; }
    void setRenameButton(QPushButton *button) { m_renameButton = button; }
    QPushButton *getDeleteButton() const { return m_deleteButton; }
    void setDeleteButton(QPushButton *button) { m_deleteButton = button; }
    MyGroupe *getGroupe() const { return m_groupe; }

private:
    QPushButton *m_renameButton = nullptr;
    QPushButton *m_deleteButton = nullptr;
    QHBoxLayout *m_layout = nullptr;
    /** The group of the row; owned by the user DAO's group list. */
    MyGroupe *m_groupe;
};
