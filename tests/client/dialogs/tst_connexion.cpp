/*
 * Tests the Connexion sign-in dialog, which uses DaoUserV2 against the fake service's /doLogin.
 * init forgets any stored token first, then builds a Session and shows the dialog on screen.
 * cleanup destroys the dialog before the session whose DAO it uses, and resets the shared transfer
 * time-out that a time-out row may have shortened. Tests drive the form through attempt. Refusal
 * rows and their faults come from refusalRows and arrangeFault in the sign-in kit. run() is driven
 * with whenModal, which acts on the dialog once it is shown modally.
 */
#include "client/dialogs/connexion.h"

#include "client/core/constapplication.h"
#include "client/core/myuser.h"
#include "client/core/serviceorigins.h"

#include "signintestkit.h"
#include "testrunner.h"

#include <QLineEdit>
#include <QMovie>
#include <QPushButton>
#include <QTextDocumentFragment>

using namespace signintest;

namespace {

// The Aide link must be URL_EDITEUR followed by this path.
const QString kManuel = QStringLiteral(
    "/wp-content/uploads/2015/12/Presentation_Notice_Tessaline_ParvoxDeskTop_122015.pdf");

} // namespace

class ConnexionTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initResources(); }
    void init();
    void cleanup();

    void form();
    void footerLinksOpenTheBrowser();
    void manualHostFollowsTheEnvironment();
    void acceptedWhenTheUserHasAnId();
    void attemptSendsTheFieldsAsTyped();
    void refusalText_data();
    void refusalText();
    void networkFailureAfterAServiceMessage();
    void typingHidesTheMessage();
    void secondPressDuringTheWaitSendsNothing();
    void titleBarCloseReturnsFalse();

private:
    QLineEdit *field(const char *name) { return m_dialog->findChild<QLineEdit *>(name); }
    QLabel *label(const char *name) { return m_dialog->findChild<QLabel *>(name); }
    QPushButton *connectButton() { return m_dialog->findChild<QPushButton *>("btnCnx"); }
    // Sets the fields exactly as given, with no trimming, and clicks btnCnx;
    // attemptSendsTheFieldsAsTyped relies on this.
    void attempt(const QString &email, const QString &password)
    {
        field("txtEmail")->setText(email);
        field("txtPassword")->setText(password);
        QTest::mouseClick(connectButton(), Qt::LeftButton);
    }

    std::unique_ptr<Session> m_session;
    std::unique_ptr<Connexion> m_dialog;
};

void ConnexionTest::init()
{
    // Done before the session is built, so a token stored by an earlier run cannot sign the user
    // in without a request.
    daotest::forgetStoredToken();
    m_session = std::make_unique<Session>();
    QVERIFY(m_session->service.started);
    m_dialog = std::make_unique<Connexion>(&m_session->dao);
    m_dialog->show();
    // Waits until the window is on screen, so the visibility checks and the hovering done by
    // clickLink act on a real window.
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
}

void ConnexionTest::cleanup()
{
    // The dialog was built on the session's DAO, so it goes first.
    m_dialog.reset();
    m_session.reset();
    ServiceRequest::setTransferTimeout(0);
}

void ConnexionTest::form()
{
    // Size, minimum and maximum are all 580x630, so the dialog cannot be resized.
    QCOMPARE(m_dialog->size(), QSize(580, 630));
    QCOMPARE(m_dialog->minimumSize(), QSize(580, 630));
    QCOMPARE(m_dialog->maximumSize(), QSize(580, 630));
    QCOMPARE(m_dialog->windowTitle(), TITRE_APPLICATION);

    QCOMPARE(label("label_3")->text(), QStringLiteral("Vous êtes abonné Parvox"));
    QCOMPARE(label("label_2")->text(),
             QStringLiteral("<html><head/><body><p>Parvox Desktop vous permet d’envoyer et "
                            "recevoir des fichiers volumineux<br/> ( jusqu’à 1To ) sans utiliser "
                            "votre navigateur internet ou directement depuis votre explorateur de "
                            "fichier.</p></body></html>"));
    QCOMPARE(label("label_8")->text(),
             QStringLiteral("<html><head/><body><p>Merci de saisir votre identifiant (adresse "
                            "email) et votre mot de passe Parvox</p></body></html>"));
    QCOMPARE(label("label_4")->text(), QStringLiteral("Parvox"));
    QCOMPARE(field("txtEmail")->placeholderText(), QStringLiteral("Adresse email abonné"));
    QCOMPARE(field("txtPassword")->placeholderText(), QStringLiteral("Mot de passe Parvox"));
    QCOMPARE(field("txtPassword")->echoMode(), QLineEdit::Password);
    QCOMPARE(connectButton()->text(), QStringLiteral("Se connecter"));
    QVERIFY(!label("msgError")->isVisible());
    QVERIFY(!label("lblChargement")->isVisible());

    // Tab moves from the e-mail field to the password field and then to the connect button.
    QCOMPARE(field("txtEmail")->nextInFocusChain(), field("txtPassword"));
    QCOMPARE(field("txtPassword")->nextInFocusChain(), connectButton());

    // The footer row, as the user reads it.
    QStringList row;
    // The footer labels hold rich text. Each is turned into plain text and joined with spaces,
    // giving "Inscription - Aide - Mot de passe oublié".
    for (const char *name : {"label_9", "label_11", "lblaide", "label_13", "txtLinkMdpOublie"})
        row << QTextDocumentFragment::fromHtml(label(name)->text()).toPlainText();
    QCOMPARE(row.join(' '), QStringLiteral("Inscription - Aide - Mot de passe oublié"));
    QCOMPARE(label("lblaide")->text(),
             QStringLiteral("<html><head/><body><p><a href=\"") + URL_EDITEUR + kManuel
                 + QStringLiteral("\"><span style=\" text-decoration:none; "
                                  "color:#000000;\">Aide</span></a></p></body></html>"));
}

void ConnexionTest::footerLinksOpenTheBrowser()
{
    // While it lives, http and https links go to its list instead of a browser.
    LinkRecorder links;
    // Each label is clicked where hovering finds a link; QVERIFY2 names the label whose link was
    // not found.
    for (const char *name : {"label_9", "lblaide", "txtLinkMdpOublie"})
        QVERIFY2(clickLink(label(name)), name);
    // Calling the slot directly with an arbitrary link shows that the link is opened as given and
    // not replaced by a fixed one.
    m_dialog->on_txtLinkMdpOublie_linkActivated(URL_SITE + "/x");
    QCOMPARE(links.opened,
             (QList<QUrl>{QUrl(URL_SITE + "/inscription/freemium"), QUrl(URL_EDITEUR + kManuel),
                          QUrl(URL_SITE + "/reinitialiser-mot-de-passe"), QUrl(URL_SITE + "/x")}));
    // In tests URL_EDITEUR must be an .example host or on 127.0.0.1.
    QVERIFY(URL_EDITEUR.endsWith(".example") || URL_EDITEUR.contains("127.0.0.1"));
}

void ConnexionTest::manualHostFollowsTheEnvironment()
{
    QProcessEnvironment environment;
    QCOMPARE(ServiceOrigins::fromEnvironment(environment).makerUrl,
             QStringLiteral("https://www.tessaline.example"));
    environment.insert("PARVOX_MAKER_URL", "http://127.0.0.1:9/");
    QCOMPARE(ServiceOrigins::fromEnvironment(environment).makerUrl,
             QStringLiteral("http://127.0.0.1:9"));
}

void ConnexionTest::acceptedWhenTheUserHasAnId()
{
    // Once run() shows the dialog modally, the demo account signs in. run() returns true, the user
    // gets id 1234, and the button stays disabled afterwards with the busy label hidden.
    whenModal<Connexion>(
        this, [this](Connexion *) { attempt(daotest::kDemoEmail, daotest::kDemoPassword); });
    m_dialog->hide(); // run() shows it modally
    QVERIFY(m_dialog->run());
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(m_session->service.user.getId(), 1234);
    QVERIFY(!connectButton()->isEnabled());
    QVERIFY(!label("lblChargement")->isVisible());
}

void ConnexionTest::attemptSendsTheFieldsAsTyped()
{
    bool busyShown = false;
    // Checked as the request arrives, during the wait: the button is disabled, the loading movie
    // is running and the old error is hidden.
    connect(&m_session->fake(), &FakeService::requestReceived, this, [&] {
        busyShown = !connectButton()->isEnabled() && label("lblChargement")->isVisible()
            && label("lblChargement")->movie()->state() == QMovie::Running
            && !label("msgError")->isVisible();
    });
    // Spaces and capitals in the e-mail and an empty password are sent unchanged. The fake then
    // refuses with the unknown-account message.
    attempt(" Demo@Parvox.example ", "");
    QVERIFY(busyShown);

    const FakeRequest sent = m_session->service.last("/doLogin");
    QCOMPARE(sent.formValue("email"), QStringLiteral(" Demo@Parvox.example "));
    QCOMPARE(sent.formValue("password"), QString());
    QCOMPARE(label("msgError")->text(), QStringLiteral("Adresse e-mail ou mot de passe inconnu"));
    QVERIFY(label("msgError")->isVisible());
    QVERIFY(connectButton()->isEnabled());
    QVERIFY(!label("lblChargement")->isVisible());
    QCOMPARE(field("txtEmail")->text(), QStringLiteral(" Demo@Parvox.example "));

    // Empty fields still send a request; the dialog does no local check before signing in.
    attempt("", "");
    QCOMPARE(m_session->requestsTo("/doLogin"), 2);
    QCOMPARE(m_session->service.last("/doLogin").formValue("email"), QString());
}

void ConnexionTest::refusalText_data()
{
    refusalRows();
}

void ConnexionTest::refusalText()
{
    QFETCH(Fault, fault);
    QFETCH(FakeReply, reply);
    QFETCH(QString, expected);

    // Sets up the row's fault on /doLogin, whether a scripted reply, refused connections, a short
    // time-out or an inaccessible network.
    arrangeFault(*m_session, "/doLogin", fault, reply);
    attempt(daotest::kDemoEmail, daotest::kDemoPassword);

    QCOMPARE(label("msgError")->text(), expected);
    // PlainText makes a service message with markup, such as "<b>A & B</b> <i>x", show literally.
    QCOMPARE(label("msgError")->textFormat(), Qt::PlainText);
    QVERIFY(label("msgError")->isVisible());
    QVERIFY(connectButton()->isEnabled());
    // Id 0 means not signed in. Both fields keep what was typed so the user can try again.
    QCOMPARE(m_session->service.user.getId(), 0);
    QCOMPARE(field("txtEmail")->text(), daotest::kDemoEmail);
    QCOMPARE(field("txtPassword")->text(), daotest::kDemoPassword);
    QCOMPARE(m_dialog->result(), int(QDialog::Rejected));
}

void ConnexionTest::networkFailureAfterAServiceMessage()
{
    attempt(daotest::kDemoEmail, "wrong");
    QCOMPARE(label("msgError")->text(), QStringLiteral("Adresse e-mail ou mot de passe inconnu"));
    // After a service message, a network failure replaces the text instead of leaving the earlier
    // message.
    m_session->service.refuseConnections();
    attempt(daotest::kDemoEmail, "wrong");
    QCOMPARE(label("msgError")->text(), QStringLiteral("Problème de connection internet"));
}

void ConnexionTest::typingHidesTheMessage()
{
    // Each field is tried after a fresh refusal: one typed key in either field hides the message.
    for (const char *name : {"txtEmail", "txtPassword"}) {
        attempt(daotest::kDemoEmail, "wrong");
        QVERIFY(label("msgError")->isVisible());
        field(name)->setFocus();
        QTest::keyClick(field(name), Qt::Key_A);
        QVERIFY2(!label("msgError")->isVisible(), name);
    }
}

void ConnexionTest::secondPressDuringTheWaitSendsNothing()
{
    // A chunked reply keeps the sign-in pending long enough for the presses below to happen during
    // the wait.
    m_session->fake().scriptReply(
        m_session->service.path("/doLogin"),
        FakeReply::json({{"error", QJsonObject{{"message", "lent"}}}}).inChunks(8, 30));
    bool pressedDuringWait = false;
    // On the first request only: a click, Return in the e-mail field and Enter in the password
    // field. None of them sends a second request.
    connect(&m_session->fake(), &FakeService::requestReceived, this, [&] {
        if (pressedDuringWait)
            return;
        pressedDuringWait = true;
        QTest::mouseClick(connectButton(), Qt::LeftButton);
        QTest::keyClick(field("txtEmail"), Qt::Key_Return);
        QTest::keyClick(field("txtPassword"), Qt::Key_Enter);
    });
    attempt(daotest::kDemoEmail, "wrong");
    QVERIFY(pressedDuringWait);
    QCOMPARE(m_session->requestsTo("/doLogin"), 1);
    QCOMPARE(label("msgError")->text(), QStringLiteral("lent"));

    // Once the answer is in, Enter signs in again.
    QTest::keyClick(field("txtPassword"), Qt::Key_Return);
    // A second request arrives, so Return in the password field signs in again once the button is
    // enabled.
    QCOMPARE(m_session->requestsTo("/doLogin"), 2);
}

void ConnexionTest::titleBarCloseReturnsFalse()
{
    // Closing the modal dialog with close() makes run() return false without any request being
    // sent.
    whenModal<Connexion>(this, [](Connexion *dialog) { dialog->close(); });
    m_dialog->hide();
    QVERIFY(!m_dialog->run());
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(m_session->requestsTo("/doLogin"), 0);
}

PARVOX_TEST_CLASS(ConnexionTest)
#include "tst_connexion.moc"
