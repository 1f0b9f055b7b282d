#pragma once

#include <QDialog>
#include <QVector>

class MyFichier;
class QListWidget;

/**
 * Shown without blocking once a sending is created: "Fichiers envoyés avec
 * succès !", the notice that the recipients get an e-mail, the names of the
 * sent files and "Retour", which hides it.
 */
class fichierenvoyeDialog : public QDialog
{
    Q_OBJECT

public slots:
    void on_pbRetour_clicked();

public:
    /** Copies the names of the non-null entries of `fichiers` (not kept). */
    fichierenvoyeDialog(QVector<MyFichier *> *fichiers, QWidget *parent,
                        Qt::WindowFlags flags = Qt::WindowFlags());
    ~fichierenvoyeDialog() override;

    QListWidget *listWidgetFichiers() const { return m_liste; }

private:
    QListWidget *m_liste; // a child
};
