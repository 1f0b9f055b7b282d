#include "startupfixture.h"

#include "client/dialogs/connexion.h"
#include "client/dialogs/connexioninvitedialog.h"
#include "client/dialogs/typeconnexiondialog.h"
#include "client/forms/pagebutton.h"
#include "client/forms/tablewidget3pbitem.h"
#include "client/mainwindow/mainwindow.h"

#include "modalboxcloser.h"
#include "qtwarningrecorder.h"
#include "testrunner.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace startup;

namespace {

QPushButton *button(const QWidget *window, const char *name)
{
    return window->findChild<QPushButton *>(QString::fromLatin1(name));
}

PageButton *pageButton(const MainWindow *window, const QString &text)
{
    for (PageButton *candidate : window->findChildren<PageButton *>())
        if (candidate->text() == text)
            return candidate;
    return nullptr;
}

} // namespace

/**
 * A start-up through the welcome dialog, then every page and the dialogs its
 * buttons open, against the fake service: Qt itself prints no warning on the
 * way (no unknown style property, no slot named like a connection by name that
 * finds nothing to connect, no POST without a content type, nothing else).
 */
class QuietConsoleTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void subscriberSignInAndEveryPage();
    void guestSignInAndACode();

private:
    /**
     * Starts the application without a token, then signs in through the
     * welcome dialog: its button `welcomeButton`, then `typeIn` on the sign-in
     * dialog that it opens. The window signed in to, once shown; null if none.
     */
    template<typename SignInDialog>
    MainWindow *signIn(Startup &start, const char *welcomeButton,
                       const std::function<void(SignInDialog *)> &typeIn);
};

void QuietConsoleTest::init()
{
    storeToken(QString());
}

void QuietConsoleTest::cleanup()
{
    TypeConnexionDialog::release();
}

template<typename SignInDialog>
MainWindow *QuietConsoleTest::signIn(Startup &start, const char *welcomeButton,
                                     const std::function<void(SignInDialog *)> &typeIn)
{
    if (!start.module->initApplication())
        return nullptr;
    TypeConnexionDialog *welcome = TypeConnexionDialog::instance();
    if (!welcome->isVisible())
        return nullptr;
    QTimer typer;
    connect(&typer, &QTimer::timeout, &typer, [&] {
        auto *dialog = qobject_cast<SignInDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        typer.stop();
        typeIn(dialog);
    });
    typer.start(20);
    button(welcome, welcomeButton)->click();
    if (!QTest::qWaitFor([&] { return start.module->fenetreCourante(); }, 20000))
        return nullptr;
    MainWindow *window = start.module->fenetreCourante();
    return QTest::qWaitFor([&] { return window->isVisible(); }, 20000) ? window : nullptr;
}

void QuietConsoleTest::subscriberSignInAndEveryPage()
{
    QtWarningRecorder qtWarnings;
    Startup start;
    MainWindow *window = signIn<Connexion>(start, "registered_user_button", [](Connexion *dialog) {
        dialog->findChild<QLineEdit *>("txtEmail")->setText(QStringLiteral("demo@parvox.example"));
        dialog->findChild<QLineEdit *>("txtPassword")->setText(QStringLiteral("demo-parvox"));
        button(dialog, "btnCnx")->click();
    });
    QVERIFY(window);

    ModalBoxCloser closer(ModalBoxCloser::Action::Reject);
    for (const char *page : {"RECEPTION", "MES FICHIERS", "MES ENVOIS", "MES CONTACTS", "ENVOYER"})
        pageButton(window, QString::fromLatin1(page))->click();

    // My files: the folder creation dialog.
    pageButton(window, QStringLiteral("MES FICHIERS"))->click();
    button(window, "btnCreerDossier")->click();

    // My sendings: the details of the first sending.
    pageButton(window, QStringLiteral("MES ENVOIS"))->click();
    auto *sendings = window->findChild<QTableWidget *>("tableWidgetEnvois");
    tablewidget3pbitem *actions = nullptr;
    for (int row = 0; row < sendings->rowCount() && !actions; ++row)
        actions = qobject_cast<tablewidget3pbitem *>(sendings->cellWidget(row, 8));
    QVERIFY(actions);
    actions->m_detailsButton->click();

    // Contacts: a new contact, a CSV import, and the groups dialog adding a group.
    pageButton(window, QStringLiteral("MES CONTACTS"))->click();
    button(window, "btnAjoutUnContact")->click();
    button(window, "btnImportcsv")->click();
    closer.queueAnswer(QStringLiteral("Partenaires"), QStringLiteral("Ajouter"));
    button(window, "btnGroupes")->click();

    QStringList opened;
    for (const ModalBoxCloser::Box &box : closer.seen())
        if (!opened.contains(box.className))
            opened << box.className;
    QCOMPARE(opened,
             (QStringList{"creerDossierDialog", "DetailsDialog", "AjouterContactDialog",
                          "ImportcsvDialog", "GestionGroupesDialog"}));
    QVERIFY(start.paths().contains("/addGroup"));
    QVERIFY2(qtWarnings.isEmpty(), qPrintable(qtWarnings.joined()));
}

void QuietConsoleTest::guestSignInAndACode()
{
    QtWarningRecorder qtWarnings;
    Startup start;
    MainWindow *window = signIn<ConnexionInviteDialog>(
        start, "unregistered_user_button", [](ConnexionInviteDialog *dialog) {
            dialog->findChild<QLineEdit *>("email_lineEdit")
                ->setText(QStringLiteral("invite@x.fr"));
            button(dialog, "access_button")->click();
        });
    QVERIFY(window);

    // The demo download code, typed into the reception page's code bar.
    QWidget *codeBar = window->findChild<QWidget *>("recep_top_widget");
    codeBar->findChild<QLineEdit *>()->setText(QStringLiteral("7003"));
    for (QPushButton *candidate : codeBar->findChildren<QPushButton *>())
        if (candidate->text() == QLatin1String("OK"))
            candidate->click();
    QVERIFY(start.paths().contains("/listDownloadInvite"));

    QVERIFY2(qtWarnings.isEmpty(), qPrintable(qtWarnings.joined()));
}

PARVOX_TEST_CLASS(QuietConsoleTest)
#include "tst_quietconsole.moc"
