/*
 * Checks that no text in the client's pages, dialogs, prompts and table cells is cut, using the
 * French translation and the fonts installed in initTestCase. Each check shows the widget, lets
 * pending events run and passes it to textroom::walk. Overflows make the check fail, while elided
 * cells and the widest text are only logged. Modal dialogs are caught by a polling timer while the
 * opening code blocks, then checked and rejected. Pages run on a DemoWindow built at kNow,
 * standalone dialogs get a signed-out DaoUserV2 over a fresh fake Service, and the guest window
 * signs in as a guest first.
 */
#include "client/core/daouserv2.h"
#include "client/core/myenvoi.h"
#include "client/core/myfichier.h"
#include "client/dialogs/aproposdialog.h"
#include "client/dialogs/auth2dialog.h"
#include "client/dialogs/confirmersuppressiondialog.h"
#include "client/dialogs/connexion.h"
#include "client/dialogs/connexioninvitedialog.h"
#include "client/dialogs/creerdossierdialog.h"
#include "client/dialogs/fichierenvoyedialog.h"
#include "client/dialogs/inputdialog.h"
#include "client/dialogs/downendwidget.h"
#include "client/dialogs/msgdialog.h"
#include "client/dialogs/popupdialog.h"
#include "client/dialogs/typeconnexiondialog.h"
#include "client/dialogs/upgradedialog.h"
#include "client/forms/pagebutton.h"
#include "client/forms/policesinterface.h"
#include "client/forms/tablewidget3pbitem.h"
#include "client/mainwindow/mainwindow.h"
#include "client/mainwindow/mainwindowguest.h"
#include "client/transfer/daocontactv2.h"
#include "widgets/msgbox.h"

#include "app/environnementqt.h"
#include "../client/core/daotestkit.h"
#include "../client/mainwindow/demowindow.h"
#include "textroom.h"
#include "testrunner.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <functional>
#include <memory>

using namespace daotest;

/** Makes one dialog, over a signed-out user DAO on the fake service. */
using DialogFactory = std::function<QWidget *(DaoUserV2 *)>;
// The metatype declaration lets QTest::addColumn and QFETCH carry this std::function type in test
// data.
Q_DECLARE_METATYPE(DialogFactory)
/** Opens one modal prompt or notice, as the window runs it. */
using PromptOpener = std::function<void()>;
// The same declaration, for the prompt openers of prompts_data.
Q_DECLARE_METATYPE(PromptOpener)

namespace {

// The same instant is passed to every DemoWindow, so each test builds its window from one fixed
// clock.
const QDateTime kNow(QDate(2026, 12, 14), QTime(12, 0));

/** Fails naming every text of the window that is cut, and lists the exempt cells. */
bool everyTextFits(QWidget *window, const QString &what)
{
    window->show();
    // A window that is never exposed counts as not fitting, so an unchecked window cannot pass.
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    // Lets pending layout and paint events run before the texts are measured.
    QCoreApplication::processEvents();
    const textroom::Report report = textroom::walk(window);
    for (const QString &cell : report.elidedCells)
        qInfo().noquote() << what << "elided by its model:" << cell;
    // The widest text is only logged, with its share of the available room to three decimals (e.g.
    // 0.987).
    qInfo().noquote() << what << QStringLiteral("widest text: %1 (%2 of its room)")
                                     .arg(report.widest)
                                     .arg(report.widestRatio, 0, 'f', 3);
    for (const textroom::Overflow &overflow : report.overflows)
        qWarning().noquote() << what << overflow.describe();
    // Only overflows decide the result; elided cells do not.
    return report.overflows.isEmpty();
}

/**
 * Opens a modal dialog through `open`, checks it while it runs, then closes it. The
 * result is false when no modal dialog came.
 */
bool modalTextFits(const std::function<void()> &open, const QString &what)
{
    // Guards against a second check. everyTextFits processes events, so the timer can fire again
    // inside it while the same dialog is still active.
    bool checked = false;
    bool fits = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || checked)
            return;
        checked = true;
        fits = everyTextFits(dialog, what);
        // Rejecting the dialog ends its modal loop so that `open` returns.
        dialog->reject();
    });
    // The timer starts before `open` because `open` blocks while the dialog runs.
    poll.start();
    open();
    // Waits up to 5 s for a check, for the case where `open` returns without having blocked. The
    // result is false if no dialog was checked or if the checked dialog did not fit.
    return QTest::qWaitFor([&] { return checked; }, 5000) && fits;
}

// Returns the first page button whose text matches exactly, or nullptr if none does.
PageButton *pageButton(const QWidget &window, const QString &text)
{
    for (PageButton *button : window.findChildren<PageButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

} // namespace

/**
 * Every text of the client's windows, pages, dialogs and table cells shows whole at
 * its form's geometry, with the fonts the application registers.
 */
class TextFitTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pages_data();
    void pages();
    void sendPageWithOptions();
    void sendingsUnfolded();
    void sendingDetails();
    void contactDialogs_data();
    void contactDialogs();
    void dialogs_data();
    void dialogs();
    void prompts_data();
    void prompts();
    void guestWindow();
    void cleanupTestCase();

private:
    // Holds the translator that installerFrancais returns, keeping it alive for the whole test
    // case.
    std::unique_ptr<QTranslator> m_traduction;
    /** The files of the sent-files dialog. */
    QVector<MyFichier *> m_envoyes;
};

void TextFitTest::initTestCase()
{
    // Gives MainWindow an argument list holding only the program name.
    MainWindow::setArgumentsProcessus({QStringLiteral("parvox-desktop")});
    // The application's own start: Qt in French, then the interface's fonts.
    m_traduction = installerFrancais();
    PolicesInterface::installer();
    // Two files of the same size are shown by the sent-files dialog. They are owned here and
    // deleted in cleanupTestCase.
    for (const char *name : {"rapport annuel 2026.pdf", "photos de vacances.zip"}) {
        auto *fichier = new MyFichier;
        fichier->setNom(QString::fromUtf8(name));
        fichier->setTaille(1536.0);
        m_envoyes << fichier;
    }
}

void TextFitTest::cleanupTestCase()
{
    qDeleteAll(m_envoyes);
}

void TextFitTest::pages_data()
{
    QTest::addColumn<QString>("page");
    // Each row name is a page button's exact text, which pages() looks up.
    for (const char *page : {"ENVOYER", "RECEPTION", "MES ENVOIS", "MES FICHIERS", "MES CONTACTS"})
        QTest::newRow(page) << QString::fromUtf8(page);
}

void TextFitTest::pages()
{
    QFETCH(QString, page);
    // Each row builds its own demo window, so no state carries over from the previous page.
    DemoWindow demo(kNow);
    demo.window->show();
    PageButton *button = pageButton(*demo.window, page);
    QVERIFY(button);
    button->click();
    QVERIFY(everyTextFits(demo.window.get(), page));
}

void TextFitTest::sendPageWithOptions()
{
    // The temporary folder, and the 307200-byte file written into it, are removed when `folder`
    // goes out of scope.
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("rapport annuel 2026.pdf")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(300 * 1024, 'x'));
    file.close();

    DemoWindow demo(kNow);
    demo.window->show();
    demo.window->OnMessage({file.fileName()});
    // Ticks each option checkbox, found by object name, so the fields these options add are
    // checked as well.
    for (const char *option : {"optProtegerEnvoiMdp", "optCryptageFichier"}) {
        auto *box = demo.window->findChild<QCheckBox *>(QString::fromLatin1(option));
        QVERIFY(box);
        box->click();
    }
    QVERIFY(everyTextFits(demo.window.get(), QStringLiteral("ENVOYER with options")));
}

void TextFitTest::sendingsUnfolded()
{
    DemoWindow demo(kNow);
    demo.window->show();
    pageButton(*demo.window, QStringLiteral("MES ENVOIS"))->click();
    auto *table = demo.window->findChild<QTableWidget *>(QStringLiteral("tableWidgetEnvois"));
    // QPointer is used because a click can delete another date button. Its pointer then reads null
    // and is skipped.
    QList<QPointer<QPushButton>> dates;
    for (int row = 0; row < table->rowCount(); ++row)
        dates << qobject_cast<QPushButton *>(table->cellWidget(row, 2));
    for (const QPointer<QPushButton> &date : qAsConst(dates))
        if (date)
            date->click();
    // The list's size is the row count before unfolding, so a larger row count means file rows
    // were inserted.
    QVERIFY(table->rowCount() > dates.size()); // the file rows are in
    QVERIFY(everyTextFits(demo.window.get(), QStringLiteral("MES ENVOIS unfolded")));
}

void TextFitTest::sendingDetails()
{
    DemoWindow demo(kNow);
    demo.window->show();
    pageButton(*demo.window, QStringLiteral("MES ENVOIS"))->click();
    auto *table = demo.window->findChild<QTableWidget *>(QStringLiteral("tableWidgetEnvois"));
    tablewidget3pbitem *actions = nullptr;
    // Stops at the first row whose column 8 holds a tablewidget3pbitem.
    for (int row = 0; row < table->rowCount() && !actions; ++row)
        actions = qobject_cast<tablewidget3pbitem *>(table->cellWidget(row, 8));
    QVERIFY(actions);
    // Clicking the details button opens the modal dialog that is checked.
    QVERIFY(modalTextFits([&] { actions->m_detailsButton->click(); },
                          QStringLiteral("details")));
}

void TextFitTest::contactDialogs_data()
{
    QTest::addColumn<QString>("button");
    // Each value is the object name of a button on the contacts page.
    QTest::newRow("groups") << "btnGroupes";
    QTest::newRow("CSV import") << "btnImportcsv";
    QTest::newRow("new contact") << "btnAjoutUnContact";
}

void TextFitTest::contactDialogs()
{
    QFETCH(QString, button);
    DemoWindow demo(kNow);
    demo.window->show();
    pageButton(*demo.window, QStringLiteral("MES CONTACTS"))->click();
    auto *opener = demo.window->findChild<QAbstractButton *>(button);
    QVERIFY(opener);
    QVERIFY(modalTextFits([&] { opener->click(); }, button));
}

void TextFitTest::dialogs_data()
{
    using Factory = DialogFactory;
    QTest::addColumn<Factory>("make");
    // Factories that ignore the DAO build dialogs that take no DAO argument.
    QTest::newRow("welcome") << Factory([](DaoUserV2 *) { return new TypeConnexionDialog; });
    QTest::newRow("sign-in") << Factory([](DaoUserV2 *dao) { return new Connexion(dao); });
    QTest::newRow("guest sign-in")
        << Factory([](DaoUserV2 *dao) { return new ConnexionInviteDialog(dao); });
    QTest::newRow("second factor") << Factory([](DaoUserV2 *dao) { return new auth2dialog(dao); });
    QTest::newRow("about") << Factory([](DaoUserV2 *) { return new aproposdialog; });
    QTest::newRow("update") << Factory([](DaoUserV2 *dao) {
        return new upgradedialog(dao, QStringLiteral("https://127.0.0.1/setup.exe"), 2, 3);
    });
    QTest::newRow("message") << Factory([](DaoUserV2 *) {
        return new msgdialog(QStringLiteral("Le fichier a bien été enregistré."));
    });
    QTest::newRow("new folder") << Factory([](DaoUserV2 *) {
        return new creerDossierDialog(1234, 0, nullptr);
    });
    QTest::newRow("delete question") << Factory([](DaoUserV2 *) {
        return new confirmersuppressionDialog(QStringLiteral("Souhaitez vous supprimer cet envoi ?"),
                                              nullptr);
    });
    // Captures `this` so the dialog gets the files made in initTestCase.
    QTest::newRow("sent files") << Factory([this](DaoUserV2 *) {
        return new fichierenvoyeDialog(&m_envoyes, nullptr);
    });
    QTest::newRow("notice") << Factory([](DaoUserV2 *) { return new InputDialog; });
}

void TextFitTest::dialogs()
{
    QFETCH(DialogFactory, make);
    // A fresh fake service per row keeps each dialog's DAO independent of the others.
    Service service;
    DaoUserV2 dao(&service.user, &service.client, service.network.get());
    // The dialog is owned here and deleted when the row ends.
    std::unique_ptr<QWidget> dialog(make(&dao));
    QVERIFY(everyTextFits(dialog.get(), QString::fromLatin1(QTest::currentDataTag())));
}

void TextFitTest::prompts_data()
{
    QTest::addColumn<PromptOpener>("open");
    // These helpers block in their own modal loop. modalTextFits catches the dialog from its timer
    // and rejects it.
    QTest::newRow("key prompt") << PromptOpener([] {
        InputDialog::getText(
            QStringLiteral("Fichier(s) protégé(s)<br/>par clef de chiffrement"),
            QStringLiteral("Les fichiers figurants dans cet envoi sont chiffrés.<br/>Merci de "
                           "saisir leur clef de chiffrement. Si vous ne la connaissez pas, merci "
                           "de prendre contact avec l’émetteur de ces fichiers."),
            QStringLiteral("clé de chiffrement"), QLineEdit::Password,
            QStringLiteral("rapport annuel 2026.pdf + 2 autres"), nullptr);
    });
    QTest::newRow("password prompt") << PromptOpener([] {
        InputDialog::getText(QString(), QString(), QStringLiteral("Mot de passe"),
                             QLineEdit::Password, QString(), nullptr);
    });
    QTest::newRow("notice") << PromptOpener([] {
        InputDialog::information(
            QStringLiteral("Téléchargements multiples<br/>de fichiers chiffrés"),
            QStringLiteral("La sélection multiple de fichiers chiffrés ne peut être réalisée que "
                           "pour des fichiers d’un même envoi."),
            nullptr);
    });
    QTest::newRow("download end") << PromptOpener([] {
        PopUpDialog fin(nullptr);
        // The widget is parented to the pop-up, so both are destroyed when `fin` leaves scope.
        fin.setWidget(new DownEndWidget(QDir::homePath(), &fin));
        fin.exec();
    });
    QTest::newRow("shared message box") << PromptOpener([] {
        QStringList lignes{QStringLiteral("Le dossier n'a pas pu être compressé.")};
        MsgBox box(lignes, 350, true, true, nullptr);
        box.SetContent(QStringLiteral("Attention"), lignes,
                       QPixmap(QStringLiteral(":/loginDialog/attention")), false);
        box.exec();
    });
}

void TextFitTest::prompts()
{
    QFETCH(PromptOpener, open);
    QVERIFY(modalTextFits(open, QString::fromLatin1(QTest::currentDataTag())));
}

void TextFitTest::guestWindow()
{
    Service service;
    DaoUserV2 dao(&service.user, &service.client, service.network.get());
    // The guest sign-in against the fake service must succeed before the guest window is built.
    QVERIFY(dao.doLoginInvite(QStringLiteral("invite@example.org")));
    MainWindowGuest window(nullptr, &service.user, &dao, service.network.get());
    window.show();
    auto *code = window.findChild<QWidget *>(QStringLiteral("recep_top_widget"))
                     ->findChild<QLineEdit *>();
    code->setText(QStringLiteral("7003"));
    // Clicks every push button whose text is exactly "OK", submitting the code typed above.
    for (QPushButton *button : window.findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("OK"))
            button->click();
    QVERIFY(everyTextFits(&window, QStringLiteral("guest window")));
}

PARVOX_TEST_CLASS(TextFitTest)
#include "tst_textfit.moc"
