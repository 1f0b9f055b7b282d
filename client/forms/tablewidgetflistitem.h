#pragma once

#include "tablewidgetwitem.h"

#include <QObject>
#include <QString>

class MyFichier;
class QHBoxLayout;
class QLabel;
class QPushButton;

/** A file row of the send list: name, size and a delete button. */
class TableWidgetFListItem : public TableWidgetWItem
{
    Q_OBJECT

public:
    TableWidgetFListItem(MyFichier *fichier, const QString &name, double sizeKo, QWidget *parent,
                         Qt::WindowFlags flags, int type);
    ~TableWidgetFListItem() override;

    const QString &getName() const { return m_name; }
    /** Stores the name and shows it. */
    void setName(const QString &name);
    QLabel *getNameLabel() const { return m_nameLabel; }
    void setNameLabel(QLabel *label) { m_nameLabel = label; }
    QPushButton *getDeleteButton() const { return m_deleteButton; }
    void setDeleteButton(QPushButton *button) { m_deleteButton = button; }
    MyFichier *getFichier() const { return m_fichier; }
    void setFichier(MyFichier *fichier) { m_fichier = fichier; }

private:
    /** The file to send; owned by the window's send list. */
    MyFichier *m_fichier;
    QString m_name;
    double m_size;
    QString m_sizeText;
    QLabel *m_nameLabel = nullptr;
    QLabel *m_sizeLabel = nullptr;
    QPushButton *m_deleteButton = nullptr;
    QHBoxLayout *m_layout = nullptr;
};
