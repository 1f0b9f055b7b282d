#pragma once

#include "client/core/myenvoi.h"

#include <QDialog>
#include <QPointer>

#include <memory>

class MyContact;
class MyTelechargement;
class Ui_DetailsDialog;

/**
 * The details of one of the user's sendings: date, files and total size,
 * options, recipients, the tracking of the notification e-mails and of the
 * downloads per recipient and per file.
 *
 * The window creates it for the clicked sending, asks the sending DAO for the
 * details (whose reply runs DetailsDisplay() before exec()), then runs it
 * modally. "Retour" closes it; "Renvoyer" puts the sending back on the send
 * page first. It deletes itself once closed.
 */
class DetailsDialog : public QDialog
{
    Q_OBJECT

public slots:
    /** Fills the option list, the download summary and the e-mail tracking from the record. */
    void DetailsDisplay();
    void OnRetour();
    void OnRenvoyer();
    /** Entry 0 "Tous": the summary; entry i: the downloads of recipient i - 1. */
    void OnDestinataire(int index);
    /** Entry 0: the chosen recipient's downloaded files; entry 1: the files not downloaded. */
    void OnTelecharge(int index);
    /** Unfolds the dates of the clicked "[Détails]" row under it. */
    void OnDetailsEmails();

public:
    /** `parent` is the main window, reached through its window services. */
    DetailsDialog(MyEnvoi *envoi, QWidget *parent = nullptr,
                  Qt::WindowFlags flags = Qt::WindowFlags());
    ~DetailsDialog() override;

    MyEnvoi *getEnvoi() const { return envoi.data(); }
    void setEnvoi(MyEnvoi *value) { envoi = value; }

private:
    /** The first address-book contact with this address; null when none (or no window). */
    const MyContact *m_contactDe(const QString &adresse) const;
    /** The downloads of the sending made by the contact with this address. */
    QList<MyTelechargement> m_telechargementsDe(const QString &adresse) const;
    /** The recipient chosen in the combo box; empty for "Tous". */
    QString m_destinataireChoisi() const;
    void m_ecrireResume();
    void m_ecrireFichiersTelecharges(const QList<MyTelechargement> &telechargements);
    void m_ajouterLigneEmail(int row, const QString &texte, const QString &icone, bool details,
                             QList<QDateTime> *dates);

    /** Owned by the user DAO's sending list; null once that record is gone. */
    QPointer<MyEnvoi> envoi;
    /** The main window, the parent. */
    QWidget *mainWindow;
    std::unique_ptr<Ui_DetailsDialog> ui;
};
