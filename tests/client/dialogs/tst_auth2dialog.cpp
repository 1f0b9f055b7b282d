/*
 * Tests auth2dialog, the code-entry step, against the fake service's /verificationOTP endpoint.
 * init gives each test a Session with user id 1234, an OTP handle and an SMS target. Each test
 * shows a dialog through makeDialog, types into editCode and presses pbOui with submit, then
 * checks the labels, the dialog's result and the requests the fake recorded. The rows show these
 * rules: blanks around the code are trimmed; an empty code is not sent and does not count as a
 * try; the third wrong code rejects the dialog; and a reply without a non-empty token_user counts
 * as a wrong code.
 */
#include "client/dialogs/auth2dialog.h"

#include "client/core/myuser.h"

#include "signintestkit.h"
#include "testrunner.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

using namespace signintest;

namespace {

// The code the fake accepts for this session; the accepted request must carry it trimmed.
const QString kCode = QStringLiteral("246810");
// Given to the DAO in init and expected back as token_otp in every check.
const QString kHandle = QStringLiteral("demo-otp-handle");

} // namespace

class Auth2DialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initResources(); }
    void init();
    void cleanup();

    void form();
    void maskedTarget_data();
    void maskedTarget();
    void tries_data();
    void tries();
    void replyWithoutTokenIsWrong_data();
    void replyWithoutTokenIsWrong();
    void goodCodeDoesNotPassTheNextDialog();
    void requestBody_data();
    void requestBody();
    void buttonsDisabledDuringTheCheck();
    void cancelRejects();

private:
    // The dialog is shown because several checks rely on isVisible, which stays false for a widget
    // that was never shown.
    std::unique_ptr<auth2dialog> makeDialog()
    {
        auto dialog = std::make_unique<auth2dialog>(&m_session->dao);
        dialog->show();
        return dialog;
    }
    // The checks follow right after the click with no wait, so they rely on the click finishing
    // the exchange.
    static void submit(auth2dialog &dialog, const QString &code)
    {
        dialog.findChild<QLineEdit *>("editCode")->setText(code);
        QTest::mouseClick(dialog.findChild<QPushButton *>("pbOui"), Qt::LeftButton);
    }
    static QLabel *label(auth2dialog &dialog, const char *name)
    {
        return dialog.findChild<QLabel *>(name);
    }

    std::unique_ptr<Session> m_session;
};

void Auth2DialogTest::init()
{
    m_session = std::make_unique<Session>();
    QVERIFY(m_session->service.started);
    // This id is what the request must send as id_user.
    m_session->service.user.setId(1234);
    m_session->dao.setTokenOtp(kHandle);
    // The default target; maskedTarget replaces both the SMS and the e-mail target before building
    // its dialog.
    m_session->dao.setEnvoiSms("0612345678");
}

void Auth2DialogTest::cleanup()
{
    m_session.reset();
}

void Auth2DialogTest::form()
{
    auto dialog = makeDialog();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Dialog"));
    QCOMPARE(dialog->size(), QSize(481, 490));
    // Unlike Connexion, whose minimum and maximum sizes are equal, this dialog can be resized.
    QVERIFY(dialog->minimumSize() != dialog->maximumSize());
    QCOMPARE(dialog->findChild<QPushButton *>("pbOui")->text(), QStringLiteral("Valider"));
    QCOMPARE(dialog->findChild<QPushButton *>("pbNon")->text(), QStringLiteral("Annuler"));
    QCOMPARE(dialog->findChild<QCheckBox *>("cbRember")->text(),
             QStringLiteral(" Ne pas me redemander mon code\n d'authentification de sms durant "
                            "10 jours"));
    QCOMPARE(label(*dialog, "lblmsg")->text(),
             QStringLiteral("Merci de saisir le code ci-dessous."));
    QVERIFY(!label(*dialog, "lblError")->isVisible());
    QVERIFY(!label(*dialog, "label_logo")->pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(!label(*dialog, "label_logo_3")->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(label(*dialog, "lblPhone")->geometry(), QRect(330, 184, 141, 16));
}

void Auth2DialogTest::maskedTarget_data()
{
    QTest::addColumn<QString>("sms");
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("bySms");
    QTest::addColumn<QString>("shown");

    // SMS target: it is trimmed, then shown as "xx xx xx xx " plus its last two characters, or the
    // whole of it if shorter. Example: " 06 12 34 56 78 \t" becomes "xx xx xx xx 78".
    QTest::newRow("sms") << "0612345678"
                         << "jean@dom.fr" << true << "xx xx xx xx 78";
    QTest::newRow("sms of one character") << "5"
                                          << "" << true << "xx xx xx xx 5";
    QTest::newRow("sms with blanks") << " 06 12 34 56 78 \t"
                                     << "" << true << "xx xx xx xx 78";
    QTest::newRow("e-mail") << ""
                            << "jean@dom.fr" << false << "je****@dom.fr";
    QTest::newRow("sms of blanks") << "   "
                                   << " jean@dom.fr " << false << "je****@dom.fr";
    QTest::newRow("one character before @") << ""
                                            << "a@dom.fr" << false << "a****@dom.fr";
    QTest::newRow("no @") << ""
                          << "jeandom.fr" << false << "je****@";
    QTest::newRow("two @") << ""
                           << "jean@dom@x.fr" << false << "je****@dom";
    // With both targets empty the SMS form is used, with the tail given in the row.
    QTest::newRow("both empty") << ""
                                << "" << false << "xx xx xx xx 65";
}

void Auth2DialogTest::maskedTarget()
{
    QFETCH(QString, sms);
    QFETCH(QString, email);
    QFETCH(bool, bySms);
    QFETCH(QString, shown);

    m_session->dao.setEnvoiSms(sms);
    m_session->dao.setEnvoiEmail(email);
    auto dialog = makeDialog();

    QCOMPARE(label(*dialog, "lblPhone")->text(), shown);
    // The target also moves the layout: with SMS, lblCompte is visible and the two labels sit at y
    // 184; with mail, lblCompte is hidden and they sit at y 169.
    if (bySms) {
        QCOMPARE(label(*dialog, "lblActivation")->text(),
                 QStringLiteral("Un code d'activation vous a été envoyé par sms"));
        QVERIFY(label(*dialog, "lblCompte")->isVisible());
        QCOMPARE(label(*dialog, "lblStructure")->text(),
                 QStringLiteral("Parvox Santé dont la structure est la suivante : "));
        QCOMPARE(label(*dialog, "lblStructure")->pos(), QPoint(50, 184));
        QCOMPARE(label(*dialog, "lblPhone")->pos(), QPoint(330, 184));
    } else {
        QCOMPARE(label(*dialog, "lblActivation")->text(),
                 QStringLiteral("Un code d'activation vous a été envoyé par mail"));
        QVERIFY(!label(*dialog, "lblCompte")->isVisible());
        QCOMPARE(label(*dialog, "lblStructure")->text(),
                 QStringLiteral("Parvox Santé dont la structure est à l'adresse : "));
        QCOMPARE(label(*dialog, "lblStructure")->pos(), QPoint(50, 169));
        QCOMPARE(label(*dialog, "lblPhone")->pos(), QPoint(330, 169));
    }
}

void Auth2DialogTest::tries_data()
{
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<QStringList>("messages"); // after each code; "" = hidden
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("requests");

    const QString empty = QStringLiteral("le code ne peut etre vide! ");
    const QString wrong1 = QStringLiteral("le code n'est pas correct! (1 fois)");
    const QString wrong2 = QStringLiteral("le code n'est pas correct! (2 fois)");

    // "requests" is the number of calls the fake received on /verificationOTP by the end of the
    // row.
    QTest::newRow("good code") << QStringList{kCode} << QStringList{""} << int(QDialog::Accepted)
                               << 1;
    QTest::newRow("good code with blanks")
        << QStringList{"  " + kCode + " "} << QStringList{""} << int(QDialog::Accepted) << 1;
    // Wrong codes count up in the message, "1 fois" and then "2 fois". The third closes the dialog
    // as Rejected with the message hidden, after three requests.
    QTest::newRow("three wrong") << QStringList{"1", "2", "3"} << QStringList{wrong1, wrong2, ""}
                                 << int(QDialog::Rejected) << 3;
    // Empty and blank entries show the empty-code message, send nothing and leave the counter
    // alone, so "2" is still the second wrong try. The good code then accepts after 3 requests in
    // all.
    QTest::newRow("empty and blanks do not count")
        << QStringList{"", "   ", "1", "", "2", kCode}
        << QStringList{empty, empty, wrong1, empty, wrong2, ""} << int(QDialog::Accepted) << 3;
}

void Auth2DialogTest::tries()
{
    QFETCH(QStringList, codes);
    QFETCH(QStringList, messages);
    QFETCH(int, result);
    QFETCH(int, requests);

    auto dialog = makeDialog();
    for (int i = 0; i < codes.size(); ++i) {
        submit(*dialog, codes.at(i));
        QLabel *error = label(*dialog, "lblError");
        // The text is compared only while the label is visible; a hidden label stands for "".
        QCOMPARE(error->isVisible() ? error->text() : QString(), messages.at(i));
    }
    QCOMPARE(dialog->result(), result);
    QCOMPARE(dialog->isVisible(), false);
    QCOMPARE(m_session->requestsTo("/verificationOTP"), requests);
    // Even the padded row must send kCode exactly, which shows the code is trimmed before sending.
    if (result == QDialog::Accepted)
        QCOMPARE(m_session->service.last("/verificationOTP").formValue("auth_code"), kCode);
}

void Auth2DialogTest::replyWithoutTokenIsWrong_data()
{
    QTest::addColumn<QByteArray>("body");

    // Each of these replies is a 200 without a usable token_user. All count as the first wrong
    // code, and the dialog stays open.
    QTest::newRow("empty object") << QByteArray("{}");
    QTest::newRow("empty token") << QByteArray(R"({"token_user":"","trusted":1,"id_user":1234})");
    QTest::newRow("no token") << QByteArray(R"({"trusted":1,"id_user":1234})");
    QTest::newRow("error object") << QByteArray(R"({"error":{"message":"non"}})");
    QTest::newRow("not JSON") << QByteArray("ok");
}

void Auth2DialogTest::replyWithoutTokenIsWrong()
{
    QFETCH(QByteArray, body);

    m_session->fake().scriptReply(m_session->service.path("/verificationOTP"),
                                  FakeReply::raw(200, body));
    auto dialog = makeDialog();
    submit(*dialog, kCode);
    QCOMPARE(label(*dialog, "lblError")->text(),
             QStringLiteral("le code n'est pas correct! (1 fois)"));
    QVERIFY(dialog->isVisible());
}

void Auth2DialogTest::goodCodeDoesNotPassTheNextDialog()
{
    // A dialog accepted with the good code must not let a later dialog pass: the second starts its
    // own count at 1 and its result stays Rejected.
    auto first = makeDialog();
    submit(*first, kCode);
    QCOMPARE(first->result(), int(QDialog::Accepted));

    auto second = makeDialog();
    submit(*second, "000000");
    QCOMPARE(second->result(), int(QDialog::Rejected));
    QCOMPARE(label(*second, "lblError")->text(),
             QStringLiteral("le code n'est pas correct! (1 fois)"));
}

void Auth2DialogTest::requestBody_data()
{
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QString>("trusted");

    // The checkbox maps to "trusted" as "0" or "1" in the form, and the DAO keeps the same value
    // for getTrustedOtp.
    QTest::newRow("not trusted") << false << "0";
    QTest::newRow("trusted for ten days") << true << "1";
}

void Auth2DialogTest::requestBody()
{
    QFETCH(bool, ticked);
    QFETCH(QString, trusted);

    auto dialog = makeDialog();
    dialog->findChild<QCheckBox *>("cbRember")->setChecked(ticked);
    submit(*dialog, kCode);

    const FakeRequest sent = m_session->service.last("/verificationOTP");
    // The form must hold exactly these four fields, in this order and with these values.
    QCOMPARE(sent.form,
             (FakeItems{{"auth_code", kCode},
                        {"id_user", "1234"},
                        {"trusted", trusted},
                        {"token_otp", kHandle}}));
    QCOMPARE(m_session->dao.getTrustedOtp(), trusted.toInt());
}

void Auth2DialogTest::buttonsDisabledDuringTheCheck()
{
    // A chunked reply keeps the check pending while requestReceived fires, which gives the handler
    // below a window in the middle of the check.
    m_session->fake().scriptReply(m_session->service.path("/verificationOTP"),
                                  FakeReply::raw(200, "{}").inChunks(1, 30));
    auto dialog = makeDialog();
    auto *oui = dialog->findChild<QPushButton *>("pbOui");
    auto *non = dialog->findChild<QPushButton *>("pbNon");
    bool bothDisabled = false;
    bool pressedDuringWait = false;
    // On the first request only, both buttons must already be disabled. Then every way to submit
    // again is tried: clicking both buttons, Return in the field, and calling the slot directly.
    connect(&m_session->fake(), &FakeService::requestReceived, this, [&] {
        if (pressedDuringWait)
            return;
        pressedDuringWait = true;
        bothDisabled = !oui->isEnabled() && !non->isEnabled();
        QTest::mouseClick(oui, Qt::LeftButton);
        QTest::mouseClick(non, Qt::LeftButton);
        QTest::keyClick(dialog->findChild<QLineEdit *>("editCode"), Qt::Key_Return);
        dialog->on_pbOui_clicked();
    });
    // "1" with the reply {} counts as a wrong code. Only one request goes out despite the repeated
    // presses, and afterwards both buttons are enabled again.
    submit(*dialog, "1");
    QVERIFY(pressedDuringWait);
    QVERIFY(bothDisabled);
    QCOMPARE(m_session->requestsTo("/verificationOTP"), 1);
    QVERIFY(dialog->isVisible());
    QVERIFY(oui->isEnabled() && non->isEnabled());
    QCOMPARE(label(*dialog, "lblError")->text(),
             QStringLiteral("le code n'est pas correct! (1 fois)"));
}

void Auth2DialogTest::cancelRejects()
{
    auto dialog = makeDialog();
    dialog->findChild<QLineEdit *>("editCode")->setText(kCode);
    // Annuler rejects and sends nothing, even with a valid code typed in.
    QTest::mouseClick(dialog->findChild<QPushButton *>("pbNon"), Qt::LeftButton);
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QVERIFY(!dialog->isVisible());
    QCOMPARE(m_session->requestsTo("/verificationOTP"), 0);
}

PARVOX_TEST_CLASS(Auth2DialogTest)
#include "tst_auth2dialog.moc"
