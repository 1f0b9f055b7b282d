#pragma once

#include "tablewidgetwitem.h"

#include <QObject>

class MyEnvoi;
class QHBoxLayout;
class QPushButton;

/** The actions cell of a sending row: "Détails", "Renvoyer", "Supprimer". */
class tablewidget3pbitem : public TableWidgetWItem
{
    Q_OBJECT

public:
    tablewidget3pbitem(MyEnvoi *envoi, QWidget *parent, Qt::WindowFlags flags, int type);
    ~tablewidget3pbitem() override;

    MyEnvoi *getEnvoi() const { return m_envoi; }
    void setEnvoi(MyEnvoi *envoi) { m_envoi = envoi; }

    // The creator connects these directly.
    QPushButton *m_detailsButton = nullptr;
    QPushButton *m_resendButton = nullptr;
    QPushButton *m_deleteButton = nullptr;

private:
    /** The sending of the row; owned by the user DAO's sending list. */
    MyEnvoi *m_envoi;
    QHBoxLayout *m_layout = nullptr;
};
