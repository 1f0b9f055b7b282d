/*
 * Drives the guest main window against a fake service that each test starts fresh. init signs in
 * as a guest and builds the window around that session, with a temporary folder as the download
 * target, then shows it. cleanup tears everything down in the reverse order. The tests type
 * download codes into the code bar, then check which ids reach /listDownloadInvite and which
 * sendings the reception model lists. One test downloads an encrypted fixture file through a
 * chunked /streamFile reply, answers the key prompt through ModalBoxCloser, and compares the saved
 * file with what the openssl program decrypts from the stored bytes.
 */
#include "client/core/daouserv2.h"
#include "client/core/myuser.h"
#include "client/forms/pagebutton.h"
#include "client/mainwindow/mainwindowguest.h"
#include "client/transfer/item.h"
#include "client/transfer/opensslcmdline.h"
#include "client/transfer/receptiontablemodel.h"

#include "../core/daotestkit.h"
#include "fakereply.h"
#include "modalboxcloser.h"
#include "testrunner.h"

#include <QBoxLayout>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <memory>

namespace {

// The guest address signed in by init; opensOnItsReceptionPage expects it at the start of the
// header label "libelleoffre".
const QString kGuest = QStringLiteral("invite@example.org");
// The demo key of the fixture's encrypted received files.
const QString kDemoKey = QStringLiteral("recu-demo-2026");

// Walks every sending under "receptions" in the fake service's state and each entry of its
// "lesFichiers" array, and returns the base64-decoded "contenu_base64" of the first file whose
// "nom" matches. An empty result means no such file, which guestEndToEnd rejects before scripting
// the reply.
QByteArray fixtureFileBytes(const QJsonObject &state, const QString &name)
{
    for (const QJsonValue &sending : state.value("receptions").toArray())
        for (const QJsonValue &file : sending.toObject().value("lesFichiers").toArray())
            if (file.toObject().value("nom").toString() == name)
                return QByteArray::fromBase64(
                    file.toObject().value("contenu_base64").toString().toLatin1());
    return {};
}

// Decrypts with the openssl command-line program, independently of the window's own transfer code:
// aes-256-cbc with md5 key derivation and the password read from standard input. It returns an
// empty array when the program cannot be started.
QByteArray decrypted(const QByteArray &stored, const QString &key)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"enc", "-d", "-aes-256-cbc", "-md", "md5", "-pass", "stdin"});
    if (!openssl.waitForStarted())
        return {};
    // With -pass stdin, openssl takes the first line as the password, so the key and its newline
    // must go before the ciphertext. Closing the write channel afterwards marks the end of input,
    // so openssl can finish.
    openssl.write(key.toUtf8() + '\n');
    openssl.write(stored);
    openssl.closeWriteChannel();
    openssl.waitForFinished();
    return openssl.readAllStandardOutput();
}

// A file that cannot be opened reads as "<missing>" rather than as empty bytes, so the comparison
// with the clear text cannot pass by accident.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

/**
 * The guest window against the fake service: a guest session, download codes
 * typed in the code bar, and a received file downloaded with its key.
 */
class GuestWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void opensOnItsReceptionPage();
    void codesListTheirSendings_data();
    void codesListTheirSendings();
    void enterDoesNotSubmit();
    void guestEndToEnd();
    void closedWhileACodeWaits();

private:
    // Sets the text directly rather than typing it, then clicks OK. The tests read the requests
    // and the model straight after this, so they rely on the click returning only once the code
    // has been handled.
    void submit(const QString &code)
    {
        champ()->setText(code);
        ok()->click();
    }
    // The code field is the first QLineEdit found inside "recep_top_widget", the code bar.
    QLineEdit *champ() const
    {
        return m_window->findChild<QWidget *>("recep_top_widget")->findChild<QLineEdit *>();
    }
    QPushButton *ok() const { return button(QStringLiteral("OK")); }
    // Matches on the visible text and returns the first button found, or nullptr when none carries
    // that text.
    QPushButton *button(const QString &text) const
    {
        for (QPushButton *candidate : m_window->findChildren<QPushButton *>())
            if (candidate->text() == text)
                return candidate;
        return nullptr;
    }
    QTreeView *view() const { return m_window->findChild<QTreeView *>("recep_tableView"); }
    ReceptionTableModel *model() const
    {
        return qobject_cast<ReceptionTableModel *>(view()->model());
    }
    /** The sendings of every page, in the model's order. */
    QList<quint32> listed() const
    {
        // The model has two levels: top rows are pages, and a page's children are sendings. Ids
        // are gathered page by page, so submitting 7003 and then 7004 yields {503, 504}.
        QList<quint32> ids;
        for (int p = 0; p < model()->rowCount(); ++p) {
            const QModelIndex page = model()->index(p, 0);
            for (int i = 0; i < model()->rowCount(page); ++i)
                ids << model()->itemFromIndex(model()->index(i, 0, page))->id;
        }
        return ids;
    }
    QList<FakeRequest> invites() const
    {
        // Every request the fake service received at /listDownloadInvite, in arrival order; each
        // one is a code the window let through.
        return m_service->fake.requestsTo(m_service->path("/listDownloadInvite"));
    }

    // cleanup resets these in the order window, DAO, service, folder, because the window holds the
    // DAO and the service's user and network.
    std::unique_ptr<daotest::Service> m_service;
    std::unique_ptr<DaoUserV2> m_daoUser;
    std::unique_ptr<MainWindowGuest> m_window;
    std::unique_ptr<QTemporaryDir> m_folder;
};

void GuestWindowTest::initTestCase()
{
    // A single program name as the process arguments gives the window no command-line parameters
    // to take as files to send.
    MainWindow::setArgumentsProcessus({QStringLiteral("parvox-desktop")});
    // Finds openssl on the PATH and points opensslCmdLine at its folder; the suite stops here if
    // setRepertoire rejects that folder.
    const QString program = QStandardPaths::findExecutable(OpensslCmdLine::nomProgramme());
    QVERIFY(opensslCmdLine.setRepertoire(QFileInfo(program).absolutePath()));
}

void GuestWindowTest::init()
{
    // A new service for each test, so its request log starts empty and the counts asserted by the
    // tests cover only that test.
    m_service = std::make_unique<daotest::Service>();
    QVERIFY(m_service->started);
    m_daoUser = std::make_unique<DaoUserV2>(&m_service->user, &m_service->client,
                                            m_service->network.get());
    // The guest sign-in, as the guest dialog runs it; the window then gets its token.
    QVERIFY(m_daoUser->doLoginInvite(kGuest));
    // The window shares the DAO that now holds the guest token, so its requests carry the guest
    // "Authorization" header.
    m_window = std::make_unique<MainWindowGuest>(nullptr, &m_service->user, m_daoUser.get(),
                                                 m_service->network.get());
    m_folder = std::make_unique<QTemporaryDir>();
    // The folder picker is replaced so that it returns the temporary directory without opening a
    // dialog; guestEndToEnd reads the download from there.
    m_window->selecteurs().dossierTitre = [this](QWidget *, const QString &) {
        return m_folder->path();
    };
    m_window->show();
}

void GuestWindowTest::cleanup()
{
    // The window goes first, then the DAO, then the service, because each holds pointers into the
    // next; the folder goes last.
    m_window.reset();
    m_daoUser.reset();
    m_service.reset();
    m_folder.reset();
}

void GuestWindowTest::opensOnItsReceptionPage()
{
    // Stack index 2 is the reception page. Of the five page buttons, only RECEPTION is visible,
    // and it is disabled as well as selected.
    QCOMPARE(m_window->findChild<QStackedWidget *>()->currentIndex(), 2);
    const QList<PageButton *> navigation = m_window->findChildren<PageButton *>();
    QCOMPARE(navigation.size(), 5);
    for (PageButton *page : navigation) {
        const bool reception = page->text() == QStringLiteral("RECEPTION");
        QCOMPARE(page->isVisibleTo(m_window.get()), reception);
        if (reception) {
            QVERIFY(!page->isEnabled());
            QVERIFY(page->isSelected());
            QCOMPARE(page->minimumWidth(), 100);
        }
    }
    // The remaining button stands at the right, after a spacer.
    auto *bar = qobject_cast<QBoxLayout *>(m_window->findChild<QWidget *>("groupBox_2")->layout());
    // A spacer at index 0 of the header bar pushes the only visible page button to the right.
    QVERIFY(bar->itemAt(0)->spacerItem());
    QCOMPARE(bar->contentsMargins().right(), 20);

    QVERIFY(!button("Gestion des invitations")->isVisibleTo(m_window.get()));
    QVERIFY(!button("Télécharger séléction")->isVisibleTo(m_window.get()));
    // OK takes the same style sheet as the invitations button.
    QCOMPARE(ok()->styleSheet(), button("Gestion des invitations")->styleSheet());

    // The code bar reads: prompt, field, OK, then the page's own buttons.
    auto *top
        = qobject_cast<QBoxLayout *>(m_window->findChild<QWidget *>("recep_top_widget")->layout());
    // Items 0 to 3 of the bar's layout must be exactly the prompt, the field, OK and the
    // invitations button, in that order.
    auto *prompt = qobject_cast<QLabel *>(top->itemAt(0)->widget());
    QVERIFY(prompt);
    QCOMPARE(
        prompt->text(),
        QStringLiteral("Saisir le code de téléchargement indiqué dans le mail Parvox Desktop :"));
    QCOMPARE(top->itemAt(1)->widget(), champ());
    QCOMPARE(top->itemAt(2)->widget(), ok());
    QCOMPARE(top->itemAt(3)->widget(), button("Gestion des invitations"));
    QCOMPARE(top->contentsMargins().left(), 20);
    QCOMPARE(champ()->maximumWidth(), 80);

    // Header: the account links are gone, the product's link takes their place.
    for (const char *gone : {"compteLabel", "label_7", "helpLabel"})
        QVERIFY2(!m_window->findChild<QWidget *>(gone), gone);
    auto *signup = m_window->findChild<QLabel *>("signup_label");
    QVERIFY(signup && signup->openExternalLinks());
    QVERIFY(signup->text().contains(
        QStringLiteral("En savoir plus sur la solution Parvox Desktop</span></a>")));
    QCOMPARE(m_window->findChild<QLabel *>("libelleoffre")->text(),
             kGuest + QStringLiteral(" - <b>RÉCEPTION DE FICHIER</b>"));

    // Opening the page fetched nothing.
    QCOMPARE(m_service->fake.requestsTo(m_service->path("/listDownload")).size(), 0);
    QCOMPARE(invites().size(), 0);
}

void GuestWindowTest::codesListTheirSendings_data()
{
    // "typed" is what goes into the field, "sent" is the id_envoi each request carried, and
    // "sendings" is the ids the model lists. For example, "abc" goes out as "0", an empty field
    // sends nothing, the same code twice lists its sending twice, and a refused 9999 after 7004
    // leaves only 504 listed.
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QList<quint32>>("sendings");

    QTest::newRow("two codes in order")
        << QStringList{"7003", "7001"} << QStringList{"7003", "7001"} << QList<quint32>{503, 501};
    QTest::newRow("same code twice")
        << QStringList{"7003", "7003"} << QStringList{"7003", "7003"} << QList<quint32>{503, 503};
    QTest::newRow("not a number") << QStringList{"abc"} << QStringList{"0"} << QList<quint32>{};
    QTest::newRow("negative") << QStringList{"-5"} << QStringList{"-5"} << QList<quint32>{};
    QTest::newRow("empty field") << QStringList{""} << QStringList{} << QList<quint32>{};
    QTest::newRow("refused after a valid one")
        << QStringList{"7004", "9999"} << QStringList{"7004", "9999"} << QList<quint32>{504};
}

void GuestWindowTest::codesListTheirSendings()
{
    QFETCH(QStringList, typed);
    QFETCH(QStringList, sent);
    QFETCH(QList<quint32>, sendings);

    // Any modal box that opens is closed and recorded; these cases expect none, even for refused
    // or malformed codes.
    ModalBoxCloser closer;
    for (const QString &code : typed) {
        submit(code);
        // The field is emptied after every submission, including rejected ones.
        QVERIFY(champ()->text().isEmpty());
    }
    QStringList onTheWire;
    for (const FakeRequest &request : invites()) {
        onTheWire << request.formValue("id_envoi");
        QVERIFY(request.header("Authorization").startsWith("guest-"));
    }
    QCOMPARE(onTheWire, sent);
    QCOMPARE(listed(), sendings);
    // The download button comes with the first page, and a page is shown.
    QCOMPARE(button("Télécharger séléction")->isVisibleTo(m_window.get()), !sendings.isEmpty());
    // Root row 0 means the first page is shown; with nothing listed, the root stays invalid, so
    // its row is -1.
    QCOMPARE(view()->rootIndex().row(), sendings.isEmpty() ? -1 : 0);
    QCOMPARE(closer.seen().size(), 0);
    // Entering codes uses only the invite endpoint and never /listDownload.
    QCOMPARE(m_service->fake.requestsTo(m_service->path("/listDownload")).size(), 0);
}

void GuestWindowTest::enterDoesNotSubmit()
{
    // Neither Return nor Enter submits: the text stays and no invite request goes out. Only the OK
    // click that follows sends 7003.
    champ()->setFocus();
    QTest::keyClicks(champ(), "7003");
    QTest::keyClick(champ(), Qt::Key_Return);
    QTest::keyClick(champ(), Qt::Key_Enter);
    QCOMPARE(invites().size(), 0);
    QCOMPARE(champ()->text(), QStringLiteral("7003"));
    ok()->click();
    QCOMPARE(listed(), QList<quint32>{503});
}

void GuestWindowTest::guestEndToEnd()
{
    submit("7003");
    submit("7004");
    QCOMPARE(listed(), (QList<quint32>{503, 504}));

    // Tick plan-v2.txt, the second file of the second sending.
    view()->expandAll();
    const QModelIndex page = model()->index(0, 0);
    // Page 0, sending row 1 (504), file row 1, column 6: the index whose check state the model
    // accepts.
    const QModelIndex plan = model()->index(1, 6, model()->index(1, 0, page));
    QCOMPARE(model()->itemFromIndex(plan)->nom, QStringLiteral("plan-v2.txt"));
    QVERIFY(model()->setData(plan, Qt::Checked, Qt::CheckStateRole));

    // A slow transfer: the code bar stays locked meanwhile, a code cannot go.
    const QByteArray stored = fixtureFileBytes(m_service->fake.state(), "plan-v2.txt");
    QVERIFY(!stored.isEmpty());
    // The stored ciphertext is served in chunks, and the 250 ms timer below relies on the transfer
    // still running when it fires.
    m_service->fake.scriptReply(
        m_service->path("/streamFile"),
        FakeReply::raw(200, stored, "application/octet-stream").inChunks(16, 80));
    bool looked = false;
    bool lockedDuring = false;
    QObject scope;
    // The timer runs inside the event loop of the download click. It records whether the field and
    // OK are both disabled, then tries to submit 7001 with a real mouse click. The invite count of
    // 2 afterwards shows that this attempt never reached the service.
    QTimer::singleShot(250, &scope, [&] {
        looked = true;
        lockedDuring = !champ()->isEnabled() && !ok()->isEnabled();
        champ()->setText("7001");
        QTest::mouseClick(ok(), Qt::LeftButton);
    });
    ModalBoxCloser closer;
    // The first dialog to open receives the demo key and is then validated with its "Valider"
    // button.
    closer.queueAnswer(kDemoKey, QStringLiteral("Valider"));
    // The click returns only after the transfer and the saving of the file, which is why every
    // check below runs directly.
    button("Télécharger séléction")->click();

    QVERIFY(looked);
    QVERIFY(lockedDuring);
    QCOMPARE(invites().size(), 2);
    QVERIFY(champ()->isEnabled() && ok()->isEnabled());
    QCOMPARE(closer.seen().last().className, QStringLiteral("PopUpDialog"));
    const FakeRequest stream = m_service->last("/streamFile");
    // 9006 is the file id the fixture gives plan-v2.txt, and the stream request must carry the
    // guest token.
    QCOMPARE(stream.formValue("id_fichier"), QStringLiteral("9006"));
    QVERIFY(stream.header("Authorization").startsWith("guest-"));
    const QByteArray clear = decrypted(stored, kDemoKey);
    QVERIFY(!clear.isEmpty());
    // The saved file equals openssl's decryption of the stored bytes. The entry list, hidden files
    // included, shows that nothing else was left in the folder.
    QCOMPARE(readFile(m_folder->filePath("plan-v2.txt")), clear);
    QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files | QDir::Hidden), {"plan-v2.txt"});

    // The list still holds both sendings; a third code appends.
    submit("7001");
    // A code submitted after the download appends its sending to the earlier ones instead of
    // replacing them.
    QCOMPARE(listed(), (QList<quint32>{503, 504, 501}));
}

void GuestWindowTest::closedWhileACodeWaits()
{
    // The invite reply is slow and lists no sending, so the window is still waiting inside the OK
    // click when the timer closes it.
    m_service->fake.scriptReply(
        m_service->path("/listDownloadInvite"),
        FakeReply::json({{"statut", 200}, {"tab_send", QJsonArray()}}).inChunks(4, 60));
    QPushButton *okButton = ok();
    champ()->setText("7003");
    // The window deletes itself on close, so it is released from m_window and cleanup does not
    // delete it a second time. The QPointer turns null once that deletion has happened.
    MainWindowGuest *window = m_window.release();
    QPointer<MainWindowGuest> watched(window);
    QTimer::singleShot(200, window, [window] {
        // Without setCloseAllowed, close only hides the window.
        window->setCloseAllowed(true);
        window->close(); // deletes on close, once the slot has returned
    });
    okButton->click(); // returns once the reply came; the window then goes
    // QTRY_VERIFY keeps running the event loop until the deferred deletion has happened; exactly
    // one invite request went out.
    QTRY_VERIFY(!watched);
    QCOMPARE(invites().size(), 1);
}

PARVOX_TEST_CLASS(GuestWindowTest)
#include "tst_guestwindow.moc"
