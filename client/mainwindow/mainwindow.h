#pragma once

#include <QMainWindow>
#include <QString>

/**
 * The main window of a signed-in subscriber.
 *
 * So far only what the user DAO reaches: the session token, which the DAO's
 * transmettreToken writes through the `token` property (the DAO knows the
 * window only as a QObject), and the slot OnRefreshMesFichiers(long), which
 * the DAO's setMainWindow connects by signature to sigRefreshMesFichiers(long).
 * Keep both names and signatures as they are.
 */
class MainWindow : public QMainWindow
{
    Q_OBJECT
    Q_PROPERTY(QString token MEMBER token)

public slots:
    /** The content of folder `iddossier` has arrived in the user DAO's current-folder lists. */
    void OnRefreshMesFichiers(long iddossier);

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    /** The folder last refreshed by OnRefreshMesFichiers; -1 before the first. */
    long dossierAffiche() const { return m_dossierAffiche; }

    /** The session token, handed on to the DAOs the window creates; never logged. */
    QString token;

private:
    long m_dossierAffiche = -1;
};
