#pragma once

#include <QString>
#include <QThread>

class DaoUser;

/**
 * The thread that waits for one installer download: run() asks the user DAO
 * to download the link (DaoUser::telechargerMiseAJour) and returns when the
 * download has ended.
 *
 * The DAO keeps track of the thread from its construction: it deletes the
 * thread once finished, and its teardown (DaoUser::abandonnerTelechargement)
 * stops the download and waits for the thread. Create it on the GUI thread
 * and start it; do not delete it yourself.
 */
class upgradethread : public QThread
{
    Q_OBJECT

public:
    upgradethread(DaoUser *dao, const QString &lien, QObject *parent = nullptr);
    ~upgradethread() override;

protected:
    void run() override;

private:
    /** The user DAO; owned by the application module, outlives the thread (see above). */
    DaoUser *dao;
    QString lien;
};
