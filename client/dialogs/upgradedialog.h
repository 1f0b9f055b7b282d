#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include <memory>

class DaoUser;
class Ui_upgradedialog;

/**
 * The "Mise à jour" window, opened when the version check offers a newer
 * version: the version number, a link to the site, a button that downloads
 * the installer (through an upgradethread and the user DAO) and a progress
 * bar.
 *
 * While its download runs the button is disabled (one DAO, one download);
 * "Fermer" only hides the window and the download goes on. A failed download
 * leaves no file and is told in a message box titled "Erreur".
 *
 * The DAO is borrowed and may go first; the window may be deleted at any
 * time, the download then goes on without it (the DAO's teardown stops it).
 */
class upgradedialog : public QDialog
{
    Q_OBJECT

public:
    upgradedialog(DaoUser *dao, const QString &lien, int vmaj, int vmin, QWidget *parent = nullptr);
    ~upgradedialog() override;

public slots:
    /** Hides the window; a running download goes on. */
    void OnFermer();
    /** Shows the progress bar and starts the download, unless one already runs. */
    void OnpbDownload();
    /** Percentage received; a total of 0 shows 0, a value the bar refuses keeps the last. */
    void Ondownload(qlonglong breceived, qlonglong btotal);

private:
    void OnTelechargementTermine(const QString &fichier, const QString &erreur);
    void OnThreadTermine();

    std::unique_ptr<Ui_upgradedialog> ui;
    /** The client's user DAO; owned by the application module. */
    QPointer<DaoUser> dao;
    QString lien;
    int vmaj;
    int vmin;
    /** Connections to the DAO while this window's download runs. */
    QList<QMetaObject::Connection> m_connexionsTelechargement;
};
