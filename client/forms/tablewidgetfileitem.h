#pragma once

#include "tablewidgetwitem.h"

#include <QObject>
#include <QString>

class DossierPB;
class MyDossier;
class MyFichier;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QMouseEvent;

/**
 * A row of the personal files table, a folder or a file: a check box, then
 * the folder's button or the file-type icon and name, then a padlock for an
 * encrypted file. The records are borrowed from the user DAO's lists.
 */
class TableWidgetFileItem : public TableWidgetWItem
{
    Q_OBJECT

signals:
    /** A left double click on a folder row. */
    void sigDoubleClick();

public:
    TableWidgetFileItem(MyFichier *fichier, const QString &name, MyDossier *dossier, bool isDossier,
                        QWidget *parent, Qt::WindowFlags flags, int type);
    ~TableWidgetFileItem() override;

    /** The icon of a file named `name`: by its last extension, compared exactly. */
    static QString cheminIcone(const QString &name);

    MyFichier *getFichier() const { return m_fichier; }
    void setFichier(MyFichier *fichier) { m_fichier = fichier; }
    bool isDossier() const { return m_isDossier; }
    void setIsDossier(bool isDossier) { m_isDossier = isDossier; }
    QCheckBox *getCheckBox() const { return m_checkBox; }
    void setCheckBox(QCheckBox *checkBox) { m_checkBox = checkBox; }
    MyDossier *getDossier() const { return m_dossier; }
    void setDossier(MyDossier *dossier) { m_dossier = dossier; }
    DossierPB *getDossierPB() const { return m_dossierPB; }
    void setDossierPB(DossierPB *bouton) { m_dossierPB = bouton; }
    /** The padlock of an encrypted file; null otherwise. */
    QLabel *getCadenas() const { return m_cadenas; }
    QLabel *getIconLabel() const { return m_iconLabel; }

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    MyFichier *m_fichier; // a record of the user DAO's lists; null in a folder row
    MyDossier *m_dossier; // a record of the user DAO's lists; null in a file row
    QHBoxLayout *m_layout = nullptr;
    QCheckBox *m_checkBox = nullptr;
    QLabel *m_iconLabel = nullptr;
    DossierPB *m_dossierPB = nullptr;
    QLabel *m_nameLabel = nullptr;
    QLabel *m_cadenas = nullptr;
    QString m_name;
    bool m_isDossier;
    QWidget *m_table; // the parent given at construction
};
