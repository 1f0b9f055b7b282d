/*
 * Drives the invitation sign-in dialog against a session that records every request sent to its
 * scripted service. init builds a new Session and a shown dialog for each test. attempt types an
 * address and clicks the access button. The tests then check how many requests reached
 * "/doLoginInvite", the error label and the dialog result. cleanup destroys the dialog before the
 * session whose DAO it was given. The cases cover the form's texts, which addresses are sent at
 * all, the error text for each scripted fault, and the button state while a reply is pending.
 */
#include "client/dialogs/connexioninvitedialog.h"

#include "client/core/constapplication.h"
#include "client/core/mycontact.h"

#include "signintestkit.h"
#include "testrunner.h"

#include <QLineEdit>
#include <QPushButton>

using namespace signintest;

class ConnexionInviteDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initResources(); }
    void init();
    void cleanup();

    void form();
    void addressPattern_data();
    void addressPattern();
    void accessGranted();
    void refusalText_data();
    void refusalText();
    void networkFailureAfterAServiceMessage();
    void earlierAccessDoesNotPassARefusal();
    void editingEmptiesTheMessage();
    void buttonDisabledDuringTheRequest();
    void titleBarCloseReturnsFalse();

private:
    // Each accessor looks the child up by object name on every call, so it always returns the
    // widget of the current test's dialog.
    QLineEdit *emailField() { return m_dialog->findChild<QLineEdit *>("email_lineEdit"); }
    QLabel *errorLabel() { return m_dialog->findChild<QLabel *>("error_msg_label"); }
    QPushButton *accessButton() { return m_dialog->findChild<QPushButton *>("access_button"); }
    // The checks that follow read the result right after the click returns, so they expect any
    // request and its reply to be handled before mouseClick comes back.
    void attempt(const QString &email)
    {
        emailField()->setText(email);
        QTest::mouseClick(accessButton(), Qt::LeftButton);
    }

    std::unique_ptr<Session> m_session;
    std::unique_ptr<ConnexionInviteDialog> m_dialog;
};

void ConnexionInviteDialogTest::init()
{
    m_session = std::make_unique<Session>();
    // A session whose service did not start fails here, before a dialog is built on it.
    QVERIFY(m_session->service.started);
    m_dialog = std::make_unique<ConnexionInviteDialog>(&m_session->dao);
    m_dialog->show();
    // Waiting for exposure makes sure the simulated clicks and key presses reach a mapped window.
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
}

void ConnexionInviteDialogTest::cleanup()
{
    // The dialog was built on the session's DAO, so it goes first and never holds a pointer into a
    // destroyed session.
    m_dialog.reset();
    m_session.reset();
    // The transfer timeout is static, so a value set during one test would otherwise carry into
    // the next.
    ServiceRequest::setTransferTimeout(0);
}

void ConnexionInviteDialogTest::form()
{
    QCOMPARE(m_dialog->size(), QSize(580, 590));
    // Equal minimum and maximum sizes mean the dialog cannot be resized.
    QCOMPARE(m_dialog->minimumSize(), m_dialog->maximumSize());
    QCOMPARE(m_dialog->windowTitle(), TITRE_APPLICATION);
    auto text = [this](const char *name) {
        return m_dialog->findChild<QLabel *>(name)->text();
    };
    QCOMPARE(text("label"), QStringLiteral("Parvox"));
    QCOMPARE(text("label_5"), QStringLiteral("Vous avez reçu des fichiers volumineux via Parvox"));
    QCOMPARE(text("label_6"),
             QStringLiteral("<html><head/><body><p>Parvox Desktop vous permet de télécharger des "
                            "fichiers volumineux envoyer par Parvox ( jusqu'à 1To ) sans utiliser "
                            "votre navigateur internet ou directement depuis votre explorateur de "
                            "fichier.</p></body></html>"));
    QCOMPARE(
        text("label_7"),
        QStringLiteral("<html><head/><body><p>Merci de saisir l'adresse email sur laquelle "
                       "vous avez reçu un message de téléchargement Parvox.</p></body></html>"));
    QCOMPARE(
        text("label_13"),
        QStringLiteral("<html><head/><body><p><span style=\"font-weight:600;\">Un code de "
                       "téléchargement</span> enboyé dans le mail de notification sera requis "
                       "dans l'écran suivant pour accéder au téléchargement.</p></body></html>"));
    QCOMPARE(emailField()->placeholderText(), QStringLiteral("Adresse email réception"));
    QCOMPARE(accessButton()->text(), QStringLiteral("Accéder au téléchargement"));
    QCOMPARE(errorLabel()->text(), QString());
}

void ConnexionInviteDialogTest::addressPattern_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("sent");

    // Taken together, the rows pin the rules: a local part made of ASCII letters, digits,
    // underscores, hyphens and dots; a dotted domain ending in 2 to 4 letters; no blanks, no plus
    // sign and nothing after the ending, including a final line feed.
    QTest::newRow("several labels") << "a@b.co.uk" << true;
    QTest::newRow("underscore, hyphen, dot") << "a_b-c.d@x-y.fr" << true;
    QTest::newRow("four-letter ending") << "a@x.info" << true;
    QTest::newRow("accented letter") << "élodie@x.fr" << false;
    QTest::newRow("plus sign") << "a+b@x.fr" << false;
    QTest::newRow("leading blank") << " a@x.fr" << false;
    QTest::newRow("trailing blank") << "a@x.fr " << false;
    QTest::newRow("one-letter ending") << "a@x.f" << false;
    QTest::newRow("five-letter ending") << "a@x.abcde" << false;
    QTest::newRow("no dot after @") << "a@xfr" << false;
    QTest::newRow("two @") << "a@b@x.fr" << false;
    QTest::newRow("line feed at the end") << "a@x.fr\n" << false;
    QTest::newRow("empty") << "" << false;
}

void ConnexionInviteDialogTest::addressPattern()
{
    QFETCH(QString, email);
    QFETCH(bool, sent);

    attempt(email);
    // A rejected address never reaches the service: the refusal text is set locally and no request
    // is counted.
    QCOMPARE(m_session->requestsTo("/doLoginInvite"), sent ? 1 : 0);
    if (sent) {
        QCOMPARE(m_session->service.last("/doLoginInvite").formValue("email"), email);
        QCOMPARE(m_dialog->result(), int(QDialog::Accepted));
    } else {
        QCOMPARE(errorLabel()->text(), QStringLiteral("Identifiants incorrect"));
        QCOMPARE(m_dialog->result(), int(QDialog::Rejected));
    }
}

void ConnexionInviteDialogTest::accessGranted()
{
    // run() blocks in its own modal loop, so the attempt is handed to whenModal to be made from
    // inside that loop.
    whenModal<ConnexionInviteDialog>(this,
                                     [this](ConnexionInviteDialog *) { attempt("invite@x.fr"); });
    m_dialog->hide(); // run() shows it modally
    QVERIFY(m_dialog->run());
    // After a granted access, the DAO's contact list holds exactly one contact, with id 9001.
    QCOMPARE(m_session->dao.getListeContacts()->size(), 1);
    QCOMPARE(m_session->dao.getListeContacts()->first()->getId(), 9001);
}

void ConnexionInviteDialogTest::refusalText_data()
{
    refusalRows();
}

void ConnexionInviteDialogTest::refusalText()
{
    QFETCH(Fault, fault);
    QFETCH(FakeReply, reply);
    QFETCH(QString, expected);

    // refusalRows supplies the fault, the scripted reply and the text the label must then show.
    arrangeFault(*m_session, "/doLoginInvite", fault, reply);
    attempt("invite@x.fr");

    QCOMPARE(errorLabel()->text(), expected);
    // Plain text format keeps a message taken from a reply from being rendered as markup.
    QCOMPARE(errorLabel()->textFormat(), Qt::PlainText);
    // After any refusal, the button is usable again and the typed address is kept, so the user can
    // retry at once.
    QVERIFY(accessButton()->isEnabled());
    QCOMPARE(emailField()->text(), QStringLiteral("invite@x.fr"));
    QCOMPARE(m_dialog->result(), int(QDialog::Rejected));
}

void ConnexionInviteDialogTest::networkFailureAfterAServiceMessage()
{
    m_session->fake().scriptReply(
        m_session->service.path("/doLoginInvite"),
        FakeReply::json({{"error", QJsonObject{{"message", "Inconnu"}}}}));
    attempt("invite@x.fr");
    QCOMPARE(errorLabel()->text(), QStringLiteral("Inconnu"));
    // The second failure must replace the service's earlier message, not leave it on the label.
    m_session->service.refuseConnections();
    attempt("invite@x.fr");
    QCOMPARE(errorLabel()->text(), QStringLiteral("Problème de connection internet"));
}

void ConnexionInviteDialogTest::earlierAccessDoesNotPassARefusal()
{
    attempt("invite@x.fr");
    QCOMPARE(m_dialog->result(), int(QDialog::Accepted));

    // A second dialog on the same DAO shows that the first dialog's success does not make a server
    // error count as access.
    ConnexionInviteDialog again(&m_session->dao);
    again.show();
    m_session->fake().scriptReply(m_session->service.path("/doLoginInvite"),
                                  FakeReply::raw(500, ""));
    again.findChild<QLineEdit *>("email_lineEdit")->setText("invite@x.fr");
    // click() emits the button's signal without needing a mapped window, which this second dialog
    // is never waited for.
    again.findChild<QPushButton *>("access_button")->click();
    QCOMPARE(again.result(), int(QDialog::Rejected));
    QCOMPARE(again.findChild<QLabel *>("error_msg_label")->text(),
             QStringLiteral("Identifiants incorrect"));
}

void ConnexionInviteDialogTest::editingEmptiesTheMessage()
{
    attempt("pas une adresse");
    QCOMPARE(errorLabel()->text(), QStringLiteral("Identifiants incorrect"));
    QTest::keyClick(emailField(), Qt::Key_Backspace);
    QCOMPARE(errorLabel()->text(), QString());
    // Editing clears the text but leaves the label shown.
    QVERIFY(errorLabel()->isVisible());
}

void ConnexionInviteDialogTest::buttonDisabledDuringTheRequest()
{
    m_session->fake().scriptReply(
        m_session->service.path("/doLoginInvite"),
        FakeReply::json({{"error", QJsonObject{{"message", "lent"}}}}).inChunks(8, 30));
    bool disabledDuringWait = false;
    bool pressedDuringWait = false;
    // On the first request only, the handler tries the three ways to press again (mouse, Return in
    // the field, and a direct slot call). The single request counted afterwards shows that each of
    // them is blocked while the reply is pending.
    connect(&m_session->fake(), &FakeService::requestReceived, this, [&] {
        if (pressedDuringWait)
            return;
        pressedDuringWait = true;
        disabledDuringWait = !accessButton()->isEnabled();
        QTest::mouseClick(accessButton(), Qt::LeftButton);
        QTest::keyClick(emailField(), Qt::Key_Return);
        m_dialog->on_access_button_clicked();
    });
    attempt("invite@x.fr");
    QVERIFY(pressedDuringWait);
    QVERIFY(disabledDuringWait);
    QCOMPARE(m_session->requestsTo("/doLoginInvite"), 1);
    QCOMPARE(errorLabel()->text(), QStringLiteral("lent"));
    // The button is enabled again once the reply has been handled.
    QVERIFY(accessButton()->isEnabled());
}

void ConnexionInviteDialogTest::titleBarCloseReturnsFalse()
{
    // Closing from inside the modal loop stands for the title-bar close: run() must return false
    // with no request sent.
    whenModal<ConnexionInviteDialog>(this, [](ConnexionInviteDialog *dialog) { dialog->close(); });
    m_dialog->hide();
    QVERIFY(!m_dialog->run());
    QCOMPARE(m_session->requestsTo("/doLoginInvite"), 0);
}

PARVOX_TEST_CLASS(ConnexionInviteDialogTest)
#include "tst_connexioninvitedialog.moc"
