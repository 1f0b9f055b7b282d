#pragma once

#include <QDialog>

class DaoUser;
class MyGroupe;

/**
 * The groups management dialog. Its parent is the main window, through which
 * (as a DaoWindow) it reaches the user DAO's group and contact lists; the
 * window records it as its groups dialog while it is open, and the group DAO
 * calls the three slots below with the reply of each request sent meanwhile.
 * Closing it does not delete it.
 */
class GestionGroupesDialog : public QDialog
{
    Q_OBJECT

public slots:
    /**
     * A group the service created: appended to the user DAO's group list,
     * which then owns it, unless the list already holds one with its id.
     */
    void OnGroupAdded(MyGroupe *pg);
    /** A group renamed on the service; its record already holds the new label. */
    void OnGroupRenamed(MyGroupe *pg);
    /**
     * A deletion answered: when done, the group leaves the user DAO's list
     * (its record is deleted) and every contact's group ids; when refused, an
     * error box says so.
     */
    void OnGroupeSupprime(bool isdeleted, long idgroupe);

public:
    explicit GestionGroupesDialog(QWidget *parent = nullptr,
                                  Qt::WindowFlags flags = Qt::WindowFlags());
    ~GestionGroupesDialog() override;

private:
    /** The window's user DAO; null when the parent offers none. */
    DaoUser *m_daoUser() const;
};
