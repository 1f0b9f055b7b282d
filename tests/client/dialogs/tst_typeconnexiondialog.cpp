/*
 * Qt Test cases for the welcome dialog, where the user chooses between signing in as a subscriber
 * and signing in as a guest. Before each test, init clears any stored token, builds a fresh
 * Session whose fake service must have started, and points the dialog class at that session's DAO.
 * Cleanup releases the shared instance and clears that pointer before the session is destroyed.
 * Tests reach the single instance through welcome() and find its children by object name.
 * whenModal acts on the sign-in dialog that a button click opens modally, and the tests then check
 * the authenticated signal and whether the welcome dialog is visible.
 */
#include "client/dialogs/connexion.h"
#include "client/dialogs/connexioninvitedialog.h"
#include "client/dialogs/typeconnexiondialog.h"

#include "client/core/constapplication.h"
#include "client/core/myuser.h"

#include "signintestkit.h"
#include "testrunner.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextDocumentFragment>

using namespace signintest;

class TypeConnexionDialogTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before any test. form() later expects the logo labels' pixmaps to be non-null.
    void initTestCase() { initResources(); }
    void init();
    void cleanup();

    void oneInstance();
    void form();
    void siteLinkOpensTheBrowser();
    void signInEmitsOnceAfterClosing_data();
    void signInEmitsOnceAfterClosing();
    void leavingShowsTheWelcomeAgain();
    void eachChoiceMakesAFreshDialog();
    void listenerMayShowTheWelcomeAgain();
    void signInDialogsAnswerAsAuthentication();

private:
    // Every call goes through instance(), so a test gets the dialog created for it after the
    // previous test's cleanup released the old one.
    TypeConnexionDialog *welcome() { return TypeConnexionDialog::instance(); }
    // Looks a button up by object name on the current instance. A wrong name yields null, and the
    // caller's ->click() would then crash, so names must match the form.
    QPushButton *button(const char *name) { return welcome()->findChild<QPushButton *>(name); }

    // Owned here and reset last in cleanup, after the dialog is released and no longer holds the
    // session's DAO.
    std::unique_ptr<Session> m_session;
};

void TypeConnexionDialogTest::init()
{
    // Removes any token an earlier test left, so every test starts from the same stored state.
    daotest::forgetStoredToken();
    m_session = std::make_unique<Session>();
    // Fails at once if the fake service is down, instead of letting the sign-in tests wait and
    // fail later.
    QVERIFY(m_session->service.started);
    // Must come before any test calls instance(), so the dialog and the sign-in dialogs it opens
    // use this session's DAO.
    TypeConnexionDialog::setDaoUser(&m_session->dao);
}

void TypeConnexionDialogTest::cleanup()
{
    // Order matters: the dialog is released while the DAO still exists, then the static pointer is
    // cleared, and only then is the session destroyed.
    TypeConnexionDialog::release();
    TypeConnexionDialog::setDaoUser(nullptr);
    m_session.reset();
}

void TypeConnexionDialogTest::oneInstance()
{
    TypeConnexionDialog::release(); // none yet: nothing happens
    TypeConnexionDialog *first = TypeConnexionDialog::instance();
    QVERIFY(first);
    QCOMPARE(TypeConnexionDialog::instance(), first);
    // A new instance is created hidden and top-level: nothing shows it or gives it a parent.
    QVERIFY(!first->isVisible());
    QVERIFY(!first->parent());

    // QPointer becomes null when its object is deleted, which proves that release() deletes the
    // dialog rather than only hiding it.
    QPointer<TypeConnexionDialog> watch(first);
    TypeConnexionDialog::release();
    QVERIFY(watch.isNull());
    // A second release with no instance left must also do nothing.
    TypeConnexionDialog::release();
}

void TypeConnexionDialogTest::form()
{
    TypeConnexionDialog *w = welcome();
    w->show();
    // Size, minimum and maximum are all equal, so the window is fixed at 580 by 620.
    QCOMPARE(w->size(), QSize(580, 620));
    QCOMPARE(w->minimumSize(), QSize(580, 620));
    QCOMPARE(w->maximumSize(), QSize(580, 620));
    QCOMPARE(w->windowTitle(), QStringLiteral("Parvox Desktop 2.2"));

    auto text = [w](const char *name) {
        return w->findChild<QLabel *>(name)->text();
    };
    QCOMPARE(text("label"), QStringLiteral("Parvox"));
    QCOMPARE(text("label_2"), QStringLiteral("Desktop"));
    QCOMPARE(text("label_5"), QStringLiteral("Bienvenue dans Parvox Desktop"));
    QCOMPARE(text("label_6"),
             QStringLiteral("<html><head/><body><p>Parvox Desktop vous permet d'envoyer et "
                            "recevoir des fichiers volumineux <br/>( jusqu'à 1To ) sans utiliser "
                            "votre navigateur internet ou directement depuis votre explorateur de "
                            "fichier.</p></body></html>"));
    QCOMPARE(text("label_7"),
             QStringLiteral("<html><head/><body><p>Parvox Desktop vous permet également, sans "
                            "disposer d'abonnement de recevoir des fichiers volumineux qui vous "
                            "ont été adressés par Parvox.</p></body></html>"));
    // The href comes from URL_SITE and the visible text from HOTE_SITE, so changing either
    // constant changes this expected text.
    QCOMPARE(text("label_13"),
             QStringLiteral("<html><head/><body><p>Pour envoyer des fichiers avec Parvox Desktop, "
                            "vous devez disposer d'un compte Parvox ou y être invité par un "
                            "abonné. Pour vous inscrire à Parvox : <a href=\"")
                 + URL_SITE
                 + QStringLiteral("\"><span style=\" text-decoration: none; color:#0000ff;\">")
                 + HOTE_SITE + QStringLiteral("</span></a></p></body></html>"));
    QCOMPARE(button("registered_user_button")->text(),
             QStringLiteral("Je suis abonné Parvox.\nJe souhaite envoyer ou recevoir des "
                            "fichiers."));
    QCOMPARE(button("unregistered_user_button")->text(),
             QStringLiteral("Je ne suis pas abonné.\nJe souhaite recevoir des fichiers qui ont "
                            "été transmis par Parvox."));
    // Only checks that the pictures loaded, not which pictures they are.
    QVERIFY(!w->findChild<QLabel *>("h1TopLabel")->pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(!w->findChild<QLabel *>("tessaline_logo_label")->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(w->findChild<QWidget *>("yellow_frame")->geometry(), QRect(0, 120, 580, 40));
}

void TypeConnexionDialogTest::siteLinkOpensTheBrowser()
{
    // Created before the click so that the URL opened by the link ends up in links.opened.
    LinkRecorder links;
    welcome()->show();
    QVERIFY(clickLink(welcome()->findChild<QLabel *>("label_13")));
    // Exactly one URL is opened: the site address the label links to.
    QCOMPARE(links.opened, QList<QUrl>{QUrl(URL_SITE)});
}

void TypeConnexionDialogTest::signInEmitsOnceAfterClosing_data()
{
    // mode chooses the branch below and is also the int the authenticated signal must carry: 0 for
    // the subscriber button, 1 for the guest button.
    QTest::addColumn<QByteArray>("buttonName");
    QTest::addColumn<int>("mode");

    QTest::newRow("subscriber") << QByteArray("registered_user_button") << 0;
    QTest::newRow("guest") << QByteArray("unregistered_user_button") << 1;
}

void TypeConnexionDialogTest::signInEmitsOnceAfterClosing()
{
    QFETCH(QByteArray, buttonName);
    QFETCH(int, mode);

    TypeConnexionDialog *w = welcome();
    w->show();
    QSignalSpy spy(w, &TypeConnexionDialog::authenticated);
    // Starts as true so the check fails if the slot never runs. The lambda overwrites it with the
    // welcome's visibility at the moment of emission.
    bool visibleWhenEmitted = true;
    connect(w, &TypeConnexionDialog::authenticated, this,
            [&] { visibleWhenEmitted = w->isVisible(); });

    bool welcomeHiddenMeanwhile = false;
    // whenModal is armed before the click, because the click opens the sign-in dialog modally and
    // the callback has to act while that dialog is open.
    if (mode == 0)
        whenModal<Connexion>(this, [&](Connexion *dialog) {
            // Records that the welcome dialog is hidden while the subscriber dialog is up.
            welcomeHiddenMeanwhile = !w->isVisible();
            // The demo credentials are ones the fake service accepts, so the click leads to a
            // successful sign-in.
            dialog->findChild<QLineEdit *>("txtEmail")->setText(daotest::kDemoEmail);
            dialog->findChild<QLineEdit *>("txtPassword")->setText(daotest::kDemoPassword);
            dialog->findChild<QPushButton *>("btnCnx")->click();
        });
    else
        whenModal<ConnexionInviteDialog>(this, [&](ConnexionInviteDialog *dialog) {
            welcomeHiddenMeanwhile = !w->isVisible();
            // The guest form needs only an email address before access_button is clicked.
            dialog->findChild<QLineEdit *>("email_lineEdit")->setText("invite@x.fr");
            dialog->findChild<QPushButton *>("access_button")->click();
        });
    button(buttonName.constData())->click();

    // The welcome was hidden during the sign-in, the signal fired exactly once with the chosen
    // mode, it was already hidden at emission, and it stays hidden afterwards.
    QVERIFY(welcomeHiddenMeanwhile);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toInt(), mode);
    QVERIFY(!visibleWhenEmitted);
    QVERIFY(!w->isVisible());
}

void TypeConnexionDialogTest::leavingShowsTheWelcomeAgain()
{
    TypeConnexionDialog *w = welcome();
    w->show();
    QSignalSpy spy(w, &TypeConnexionDialog::authenticated);

    // Two ways of leaving are tried, close() on the subscriber dialog and reject() on the guest
    // dialog. Each must bring the welcome back without authenticating.
    whenModal<Connexion>(this, [](Connexion *dialog) { dialog->close(); });
    button("registered_user_button")->click();
    QVERIFY(w->isVisible());

    whenModal<ConnexionInviteDialog>(this, [](ConnexionInviteDialog *dialog) { dialog->reject(); });
    button("unregistered_user_button")->click();
    QVERIFY(w->isVisible());

    QCOMPARE(spy.count(), 0);
    // Leaving sent no sign-in request of either kind to the fake service.
    QCOMPARE(m_session->requestsTo("/doLogin") + m_session->requestsTo("/doLoginInvite"), 0);
}

void TypeConnexionDialogTest::eachChoiceMakesAFreshDialog()
{
    TypeConnexionDialog *w = welcome();
    w->show();

    // Watches whether the subscriber dialog is deleted by a later choice.
    QPointer<Connexion> subscriber;
    whenModal<Connexion>(this, [&](Connexion *dialog) {
        subscriber = dialog;
        dialog->findChild<QLineEdit *>("txtEmail")->setText("typed@x.fr");
        dialog->close();
    });
    button("registered_user_button")->click();
    QVERIFY(subscriber); // kept, hidden, until the next choice

    QPointer<ConnexionInviteDialog> guest;
    QString guestField = "unset";
    whenModal<ConnexionInviteDialog>(this, [&](ConnexionInviteDialog *dialog) {
        guest = dialog;
        guestField = dialog->findChild<QLineEdit *>("email_lineEdit")->text();
        dialog->findChild<QLineEdit *>("email_lineEdit")->setText("typed@x.fr");
        dialog->close();
    });
    button("unregistered_user_button")->click();
    // Choosing the guest path deletes the subscriber dialog that was kept.
    QVERIFY(subscriber.isNull());
    QVERIFY(guest);
    // The field is empty rather than "unset", which proves the callback ran on a new dialog that
    // did not inherit the text typed before.
    QCOMPARE(guestField, QString());

    QString secondGuestField = "unset";
    whenModal<ConnexionInviteDialog>(this, [&](ConnexionInviteDialog *dialog) {
        secondGuestField = dialog->findChild<QLineEdit *>("email_lineEdit")->text();
        dialog->close();
    });
    button("unregistered_user_button")->click();
    // A second guest choice replaces the first guest dialog, starts with an empty field again, and
    // leaves exactly one QDialog child under the welcome.
    QVERIFY(guest.isNull());
    QCOMPARE(secondGuestField, QString());
    QCOMPARE(w->findChildren<QDialog *>().size(), 1);
}

void TypeConnexionDialogTest::listenerMayShowTheWelcomeAgain()
{
    TypeConnexionDialog *w = welcome();
    w->show();
    // As start-up does when the session check after a sign-in fails.
    connect(w, &TypeConnexionDialog::authenticated, w, &QWidget::show);

    whenModal<Connexion>(this, [](Connexion *dialog) {
        dialog->findChild<QLineEdit *>("txtEmail")->setText(daotest::kDemoEmail);
        dialog->findChild<QLineEdit *>("txtPassword")->setText(daotest::kDemoPassword);
        dialog->findChild<QPushButton *>("btnCnx")->click();
    });
    // The listener shows the welcome again from inside the emission.
    button("registered_user_button")->click();
    // Passes only if the welcome does not hide itself after emitting, because a later hide would
    // undo the listener's show.
    QVERIFY(w->isVisible());
}

void TypeConnexionDialogTest::signInDialogsAnswerAsAuthentication()
{
    // Built directly with the session's DAO, without going through the welcome dialog.
    Connexion subscriber(&m_session->dao);
    ConnexionInviteDialog guest(&m_session->dao);
    // qt_metacast by name checks that the meta-object declares Authentication. The qobject_cast
    // comparisons below check that it returns the same subobject as a static_cast.
    QVERIFY(subscriber.qt_metacast("Authentication"));
    QVERIFY(guest.qt_metacast("Authentication"));
    QCOMPARE(qobject_cast<Authentication *>(&subscriber),
             static_cast<Authentication *>(&subscriber));
    QCOMPARE(qobject_cast<Authentication *>(&guest), static_cast<Authentication *>(&guest));
}

// Registers the class with the project's test runner. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
PARVOX_TEST_CLASS(TypeConnexionDialogTest)
#include "tst_typeconnexiondialog.moc"
