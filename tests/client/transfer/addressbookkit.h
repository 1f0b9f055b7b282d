#pragma once

// A light main window for the contact, group and sending DAOs: the window
// services they look for, the slots they connect by signature text (each call
// recorded as a line), a signed-in user with a real user DAO, and the three
// DAOs owned the way the main window owns them.

#include "client/core/daouser.h"
#include "client/core/daowindow.h"
#include "client/core/mycontact.h"
#include "client/core/myenvoi.h"
#include "client/core/mygroupe.h"
#include "client/transfer/daocontactv2.h"
#include "client/transfer/daoenvoiv2.h"
#include "client/transfer/daogroupe.h"

#include "../core/daotestkit.h"

#include <QLabel>
#include <QMovie>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace addressbook {

class TestWindow : public QWidget, public DaoWindow
{
    Q_OBJECT
    Q_INTERFACES(DaoWindow)
    Q_PROPERTY(QString token MEMBER token)

public:
    explicit TestWindow(QNetworkAccessManager *network)
        : daoUser(user.get(), client.get(), network)
    {
        user->setId(1234);
        daoUser.token = QString::fromUtf8(daotest::kDemoToken);
        daoUser.setMainWindow(this);
        daoUser.transmettreToken();
        daoContact = std::make_unique<DaoContactV2>(this, network, daoUser.getListeContacts());
        daoGroupe = new DaoGroupe(this, network, this);
        daoEnvoi = new DaoEnvoiV2(network, this);
        transmettreTokenAuxDaos();
    }

    ~TestWindow() override
    {
        daoContact.reset();
        // The user DAO goes before the children: they must not need it then.
    }

    MyUser *getUser() const override { return user.get(); }
    DaoUser *getDaoUser() const override { return m_daoUser; }
    QObject *getGestionGroupesDialog() const override { return groupsDialog.data(); }
    QObject *getDetailsDialog() const override { return detailsDialog.data(); }
    QMovie *getDetailsLoaderMovie() const override { return detailsMovie.get(); }
    QLabel *getDetailsLoaderLabel() const override { return detailsLabel; }
    void transmettreTokenAuxDaos() override
    {
        daoContact->setToken(token);
        daoGroupe->setToken(token);
        daoEnvoi->setToken(token);
    }

    std::unique_ptr<MyUser> user = std::make_unique<MyUser>();
    std::unique_ptr<MyClient> client = std::make_unique<MyClient>();
    DaoUser daoUser;
    QString token;
    QPointer<QObject> groupsDialog;
    QPointer<QObject> detailsDialog;
    QLabel *detailsLabel = new QLabel(this);
    std::unique_ptr<QMovie> detailsMovie = std::make_unique<QMovie>();
    std::unique_ptr<DaoContactV2> daoContact;
    DaoGroupe *daoGroupe = nullptr; // child of the window
    DaoEnvoiV2 *daoEnvoi = nullptr; // child of the window
    /** One line per slot call, e.g. "OnGroupeSelected 0 0". */
    QStringList calls;
    /** The sending given to the last OnRefreshEnvois and the list's head at that moment. */
    MyEnvoi *refreshed = nullptr;
    MyEnvoi *headWhenRefreshed = nullptr;

public slots:
    void OnRefreshMesFichiers(long) { }
    void OnListeContactsUpdated() { calls << QStringLiteral("OnListeContactsUpdated"); }
    void OnContactSupprime(bool deleted, long id) { record("OnContactSupprime", deleted, id); }
    void OnGroupeSelected(int row, int column)
    {
        calls << QStringLiteral("OnGroupeSelected %1 %2").arg(row).arg(column);
    }
    void OnRefreshEnvois(MyEnvoi *envoi)
    {
        calls << QStringLiteral("OnRefreshEnvois %1").arg(envoi->getIdEnvoi());
        refreshed = envoi;
        headWhenRefreshed = daoUser.getListeEnvois()->value(0);
    }
    void OnReponseSuppressionEnvoi(bool deleted, long id)
    {
        record("OnReponseSuppressionEnvoi", deleted, id);
    }
    void OnGroupAdded(MyGroupe *g) { recordGroup("OnGroupAdded", g); }
    void OnGroupRenamed(MyGroupe *g) { recordGroup("OnGroupRenamed", g); }
    void OnGroupeSupprime(bool deleted, long id) { record("OnGroupeSupprime", deleted, id); }

private:
    DaoUser *const m_daoUser = &daoUser;

    void record(const char *slot, bool flag, long id)
    {
        calls << QStringLiteral("%1 %2 %3").arg(QLatin1String(slot)).arg(flag).arg(id);
    }
    void recordGroup(const char *slot, const MyGroupe *g)
    {
        calls << QStringLiteral("%1 %2 %3%4")
                     .arg(QLatin1String(slot))
                     .arg(g->getIdGroupe())
                     .arg(g->getLibelle())
                     .arg(daoUser.getListeGroupes()->contains(const_cast<MyGroupe *>(g))
                              ? QStringLiteral(" (listed)")
                              : QString());
    }
};

/**
 * A groups dialog that only records what reaches it, in the window's list of
 * calls, under its name.
 */
class RecordingDialog : public QObject
{
    Q_OBJECT

public:
    RecordingDialog(const QString &name, QStringList *calls)
        : m_name(name)
        , m_calls(calls)
    {
    }

public slots:
    void OnGroupAdded(MyGroupe *g)
    {
        *m_calls << m_name + " OnGroupAdded " + QString::number(g->getIdGroupe());
    }
    void OnGroupRenamed(MyGroupe *g)
    {
        *m_calls << m_name + " OnGroupRenamed " + QString::number(g->getIdGroupe());
    }
    void OnGroupeSupprime(bool deleted, long id)
    {
        *m_calls << QStringLiteral("%1 OnGroupeSupprime %2 %3").arg(m_name).arg(deleted).arg(id);
    }

private:
    QString m_name;
    QStringList *m_calls; // the window's list; the window outlives the dialog
};

/** A details dialog that only counts its DetailsDisplay() calls. */
class DetailsRecorder : public QObject
{
    Q_OBJECT

public:
    int displays = 0;

public slots:
    void DetailsDisplay() { ++displays; }
};

/** The fake service with the demo account, and a window signed in to it. */
struct Session
{
    Session()
        : window(service.network.get())
    {
    }

    daotest::Service service;
    TestWindow window;
};

inline QString contactIds(const DaoUser &dao)
{
    return daotest::ids(*dao.getListeContacts(), [](const MyContact *c) { return c->getId(); });
}

inline QString groupIds(const DaoUser &dao)
{
    return daotest::ids(*dao.getListeGroupes(), [](const MyGroupe *g) { return g->getIdGroupe(); });
}

inline QString sendingIds(const DaoUser &dao)
{
    return daotest::ids(*dao.getListeEnvois(), [](const MyEnvoi *e) { return e->getIdEnvoi(); });
}

} // namespace addressbook
