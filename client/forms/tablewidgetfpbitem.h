#pragma once

#include "tablewidgetwitem.h"

#include <QObject>

class MyEnvoi;
class MyFichier;
class QHBoxLayout;
class QPushButton;

/** The actions cell of a file line of an opened sending: "Renvoyer le fichier". */
class TableWidgetFPbItem : public TableWidgetWItem
{
    Q_OBJECT

public:
    TableWidgetFPbItem(MyEnvoi *envoi, MyFichier *fichier, QWidget *parent, Qt::WindowFlags flags,
                       int type);
    ~TableWidgetFPbItem() override;

    QPushButton *getResendButton() const { return m_resendButton; }
    void setResendButton(QPushButton *button) { m_resendButton = button; }
    MyEnvoi *getEnvoi() const { return m_envoi; }
    void setEnvoi(MyEnvoi *envoi) { m_envoi = envoi; }
    MyFichier *getFichier() const { return m_fichier; }
    void setFichier(MyFichier *fichier) { m_fichier = fichier; }

private:
    /** The sending and its file; owned by the sending record and the user DAO. */
    MyEnvoi *m_envoi;
    MyFichier *m_fichier;
    QPushButton *m_resendButton = nullptr;
    QHBoxLayout *m_layout = nullptr;
};
