/*
 * Drives the main window's reception page against a fake service. The tests cover paging, ticking
 * through the item delegate, password and key prompts, files encrypted by the openssl program, cut
 * downloads, locked controls during a transfer, closing mid-transfer, progress text and the
 * invitations link. Helpers in the anonymous namespace build the JSON rows that setReceptions
 * stores as the fake service's "receptions" state. Most tests seed that state, open the page
 * through the second PageButton, then click a download button while a ModalBoxCloser answers the
 * dialogs from its queue in order. init builds a fresh service, user DAO and window for each test
 * and routes the folder chooser to m_chosen; cleanup removes the salt setting and destroys the
 * window before the DAO and the service.
 */
#include "client/core/daouserv2.h"
#include "client/core/myuser.h"
#include "client/forms/pagebutton.h"
#include "client/mainwindow/customstyleditemdelegate.h"
#include "client/mainwindow/empreintessecrets.h"
#include "client/mainwindow/mainwindow.h"
#include "client/transfer/daofichierv2.h"
#include "client/transfer/opensslcmdline.h"
#include "client/transfer/receptiontablemodel.h"

#include "../core/daotestkit.h"
#include "fakereply.h"
#include "modalboxcloser.h"
#include "testrunner.h"

#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUrlQuery>

#include <memory>

namespace {

// Default salt expected by passwordChecks: only a stored hash of this salt followed by the
// password accepts kPassword when no salt setting is present.
const QString kSalt = QStringLiteral("7km51@)w~q9zx");
// Holds a plus, a space and a non-ASCII letter, so the key goes through UTF-8 encoding and
// characters that need escaping.
const QString kKey = QStringLiteral("k+é 1");
const QString kPassword = QStringLiteral("mot de passe é");
// Title expected on the error box that reports the cut file.
const QString kMessageTitle = QStringLiteral("Message Parvox Desktop");

// Lower-case hex of SHA-256 over the UTF-8 bytes; passwordChecks shows that an upper-case hash of
// the same input is rejected.
QString sha256(const QString &text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Returns "<missing>" instead of an empty array, so an absent file can never compare equal to an
// expected empty content.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

/** `clear` encrypted by the openssl program, the key read from its standard input. */
QByteArray encrypted(const QByteArray &clear, const QString &key, bool base64)
{
    // "-pass stdin" makes openssl read the passphrase from the first line of standard input, which
    // is why the key is written with a trailing newline before the clear bytes.
    QStringList arguments{"enc", "-aes-256-cbc", "-md", "md5", "-pass", "stdin"};
    if (base64)
        arguments << "-a";
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), arguments);
    // An openssl that cannot start gives an empty result, so the row then carries no bytes and the
    // decrypt checks fail rather than hang.
    if (!openssl.waitForStarted())
        return {};
    openssl.write(key.toUtf8() + '\n');
    openssl.write(clear);
    // openssl reads until end of input; without closing the write channel it would never finish
    // and waitForFinished would only return on its timeout.
    openssl.closeWriteChannel();
    openssl.waitForFinished();
    return openssl.readAllStandardOutput();
}

// tailleReelleKo is derived from the stored bytes, e.g. 20 × 1024 bytes gives 20.0, which
// progressAndInvitationsLink expects to see as "20.00Kb". The stored bytes travel base64-encoded
// in contenu_base64.
QJsonObject fileRow(int id, const QString &name, const QByteArray &stored, bool crypted = false,
                    const QString &type = QString(), const QString &hash = QString())
{
    return {{"id", id},
            {"nom", name},
            {"tailleKo", 999}, // the size shown, never the progress total
            {"tailleReelleKo", stored.size() / 1024.0},
            {"expire_le", "2026-12-30 10:00:00"},
            {"checksum", ""},
            {"crypted", crypted},
            {"type_cryptage", type},
            {"hash_password", hash},
            {"contenu_base64", QString::fromLatin1(stored.toBase64())}};
}

// password_download is true only when a password is given; code is 8000 plus the id (707 gives
// 8707). The single recipient 1234 matches the user id set in init.
QJsonObject sendingRow(int id, const QJsonArray &files, const QString &password = QString(),
                       const QString &hash = QString())
{
    return {{"id", id},
            {"destinataires", QJsonArray{1234}},
            {"code", 8000 + id},
            {"date", "2026-11-10 09:00:00"},
            {"envoye_par", "expediteur@example.org"},
            {"expire_le", "2026-12-30 10:00:00"},
            {"type_expediteur", "Contact"},
            {"tailleKo", 1},
            {"password_download", !password.isEmpty()},
            {"password", password},
            {"password_download_hash", hash},
            {"lesFichiers", files}};
}

} // namespace

/**
 * The reception page against the fake service: paging, ticks, the download
 * with its password and key checks, files encrypted by the openssl program.
 */
class ReceptionPageTest : public QObject
{
    Q_OBJECT

public slots:
    // Registered in initTestCase for the file, http and https schemes, so opened links are
    // recorded here instead of launching a handler.
    void urlOpened(const QUrl &url) { m_urls << url; }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void downloadOfTickedEncryptedFiles();
    void cutFileIsReportedAndTheOthersArrive();
    void serviceNameStaysInTheFolder();
    void paging();
    void delegateToggles_data();
    void delegateToggles();
    void passwordChecks_data();
    void passwordChecks();
    void keyChecks_data();
    void keyChecks();
    void controlsLockedDuringTheTransfer_data();
    void controlsLockedDuringTheTransfer();
    void logoutStopsTheTransfer();
    void progressAndInvitationsLink_data();
    void progressAndInvitationsLink();

private:
    /** Seven sendings; the last has a "parvox2", a "parvox1" and a plain file. */
    void seedSevenSendings();
    void setReceptions(const QJsonArray &sendings);
    // Clicking this button also sends a fresh /listDownload request, as
    // downloadOfTickedEncryptedFiles shows by opening the page a second time.
    void openReception() { m_window->findChildren<PageButton *>().at(1)->click(); }
    QTreeView *view() const { return m_window->findChild<QTreeView *>("recep_tableView"); }
    ReceptionTableModel *model() const
    {
        return qobject_cast<ReceptionTableModel *>(view()->model());
    }
    QPushButton *button(const QString &text) const;
    QString pageLabel() const;
    /** The "Télécharger l'ensemble" button of sending `row` of page `page`. */
    QPushButton *wholeSendingButton(int page, int row) const;
    // Rows form three levels: page at the top, sending under its page, file under its sending;
    // column 6 of a file row carries the check state that tick sets and the tests read back.
    QModelIndex fileIndex(int page, int sending, int file) const
    {
        return model()->index(file, 6, model()->index(sending, 0, model()->index(page, 0)));
    }
    // Sets the check state through the model directly, bypassing the delegate; only
    // downloadOfTickedEncryptedFiles ticks with the mouse.
    void tick(const QModelIndex &file) { model()->setData(file, Qt::Checked, Qt::CheckStateRole); }
    // Hidden files are listed too, so a leftover partial or temporary file would make the name
    // comparisons fail.
    QStringList folderEntries() const
    {
        return QDir(m_folder->path())
            .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    // One request per file download, in the order the files were sent.
    QList<FakeRequest> streams() const
    {
        return m_service->fake.requestsTo(m_service->path("/streamFile"));
    }

    QByteArray m_plan = "plan du projet, version 2\n";
    QByteArray m_notes = "notes de réunion\n";
    QByteArray m_clear = "en clair\n";
    std::unique_ptr<daotest::Service> m_service;
    std::unique_ptr<DaoUserV2> m_daoUser;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<QTemporaryDir> m_folder;
    // Titles passed to the folder chooser, one per time it was asked.
    QStringList m_chooserTitles;
    // Folder the chooser returns; init sets it to the temporary folder,
    // serviceNameStaysInTheFolder points it elsewhere.
    QString m_chosen;
    QList<QUrl> m_urls;
};

// Fails at once if no openssl program is found on the search path, since the encryption helpers
// and the page both need it.
void ReceptionPageTest::initTestCase()
{
    MainWindow::setArgumentsProcessus({QStringLiteral("parvox-desktop")});
    const QString program = QStandardPaths::findExecutable(OpensslCmdLine::nomProgramme());
    QVERIFY(opensslCmdLine.setRepertoire(QFileInfo(program).absolutePath()));
    QDesktopServices::setUrlHandler("file", this, "urlOpened");
    QDesktopServices::setUrlHandler("http", this, "urlOpened");
    QDesktopServices::setUrlHandler("https", this, "urlOpened");
}

void ReceptionPageTest::init()
{
    m_service = std::make_unique<daotest::Service>();
    QVERIFY(m_service->started);
    // Matches the single recipient id that sendingRow puts in every sending.
    m_service->user.setId(1234);
    m_daoUser = std::make_unique<DaoUserV2>(&m_service->user, &m_service->client,
                                            m_service->network.get());
    m_daoUser->token = QString::fromLatin1(daotest::kDemoToken);
    m_window = std::make_unique<MainWindow>(nullptr, &m_service->user, m_daoUser.get(),
                                            m_service->network.get());
    // The window and its DAOs share the user DAO's token; every list and stream request is
    // expected to carry it as Authorization.
    m_window->token = m_daoUser->token;
    m_window->transmettreTokenAuxDaos();
    m_folder = std::make_unique<QTemporaryDir>();
    m_chosen = m_folder->path();
    m_chooserTitles.clear();
    m_urls.clear();
    // Replaces the folder dialog: it must be called without a parent, records the title and
    // returns m_chosen without showing anything.
    m_window->selecteurs().dossierTitre = [this](QWidget *parent, const QString &title) {
        Q_ASSERT(!parent);
        m_chooserTitles << title;
        return m_chosen;
    };
    m_window->show();
}

// The salt setting is removed so a passwordChecks row that sets it cannot leak into the next row
// or test.
void ReceptionPageTest::cleanup()
{
    daotest::openSettings()->remove(EmpreintesSecrets::SEL_MOT_DE_PASSE_SETTING);
    // The window holds raw pointers to the user, the DAO and the network, so it is destroyed
    // before them; the folder goes last, after anything that could still write into it.
    m_window.reset();
    m_daoUser.reset();
    m_service.reset();
    m_folder.reset();
}

void ReceptionPageTest::setReceptions(const QJsonArray &sendings)
{
    // Replaces the whole list; tests call it before openReception so the next list request returns
    // it.
    m_service->fake.state()["receptions"] = sendings;
}

// Sendings 701 to 706 hold one plain file each (f701.txt holding "fichier 701", and so on). With
// the default three sendings per page, seven sendings give pages of 3, 3 and 1, hence "Page 1 sur
// 3" and a single row on the last page.
void ReceptionPageTest::seedSevenSendings()
{
    QJsonArray sendings;
    for (int id = 701; id <= 706; ++id)
        sendings.append(sendingRow(id,
                                   {fileRow(id * 10, QStringLiteral("f%1.txt").arg(id),
                                            QByteArray("fichier ") + QByteArray::number(id))}));
    const QString hash = sha256(kKey);
    sendings.append(sendingRow(
        707,
        {fileRow(7071, "plan.bin", encrypted(m_plan, kKey, false), true, "parvox2", hash),
         fileRow(7072, "notes.txt", encrypted(m_notes, kKey, true), true, "parvox1", hash),
         fileRow(7073, "clair.txt", m_clear)}));
    setReceptions(sendings);
}

// First button whose text matches exactly, spaces included; nullptr when none does.
QPushButton *ReceptionPageTest::button(const QString &text) const
{
    for (QPushButton *candidate : m_window->findChildren<QPushButton *>())
        if (candidate->text() == text)
            return candidate;
    return nullptr;
}

QString ReceptionPageTest::pageLabel() const
{
    for (QLabel *label :
         m_window->findChild<QWidget *>("recep_bottom_widget")->findChildren<QLabel *>())
        if (label->text().isEmpty() || label->text().startsWith("Page "))
            return label->text();
    return QStringLiteral("<none>");
}

// The button sits as an index widget in the last column of the sending row under its page; the
// cast yields nullptr when that cell holds no push button.
QPushButton *ReceptionPageTest::wholeSendingButton(int page, int row) const
{
    const QModelIndex pageIndex = model()->index(page, 0);
    return qobject_cast<QPushButton *>(
        view()->indexWidget(model()->index(row, model()->columnCount(pageIndex) - 1, pageIndex)));
}

void ReceptionPageTest::downloadOfTickedEncryptedFiles()
{
    seedSevenSendings();
    openReception();
    QCOMPARE(pageLabel(), QStringLiteral("Page 1 sur 3"));
    button(">>")->click();
    QCOMPARE(pageLabel(), QStringLiteral("Page 3 sur 3"));
    QCOMPARE(model()->rowCount(view()->rootIndex()), 1);

    // Both encrypted files ticked with the mouse, through the delegate.
    view()->expandAll();
    for (int file : {0, 1}) {
        const QModelIndex index = fileIndex(2, 0, file);
        // Scrolling first keeps the rectangle's centre inside the viewport, where the click must
        // land for the delegate to toggle it.
        view()->scrollTo(index);
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {},
                          view()->visualRect(index).center());
        QCOMPARE(index.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    }

    // Both files carry the same key hash, so one answer serves both; the prompt names the first
    // file plus the count of the others.
    ModalBoxCloser closer;
    closer.queueAnswer(kKey, QStringLiteral("Valider"));
    // Clears the log so the checks below see only the two stream requests and not the list request
    // sent when the page opened.
    m_service->fake.clearRequests();
    button("Télécharger séléction")->click();

    QCOMPARE(closer.seen().size(), 2); // the key prompt, then the end popup
    QVERIFY2(closer.seen().at(0).text.contains("plan.bin + 1 autres"),
             qPrintable(closer.seen().at(0).text));
    QCOMPARE(closer.seen().at(1).className, QStringLiteral("PopUpDialog"));
    QCOMPARE(m_chooserTitles, QStringList{"Dossier de destination"});
    QCOMPARE(readFile(m_folder->filePath("plan.bin")), m_plan);
    QCOMPARE(readFile(m_folder->filePath("notes.txt")), m_notes);
    // Only the two decrypted files exist; clair.txt was not ticked and no temporary file is left
    // behind.
    QCOMPARE(folderEntries(), (QStringList{"notes.txt", "plan.bin"}));
    // The ticks are cleared once the run has ended.
    QCOMPARE(fileIndex(2, 0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));

    // Streams follow the tick order; none carries pwd_envoi because sending 707 has no download
    // password.
    const QList<FakeRequest> sent = streams();
    QCOMPARE(sent.size(), 2);
    const QStringList ids{"7071", "7072"};
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(sent.at(i).formValue("id_fichier"), ids.at(i));
        QCOMPARE(sent.at(i).formValue("id_envoi"), QStringLiteral("707"));
        QVERIFY(!sent.at(i).body.contains("pwd_envoi"));
        QCOMPARE(sent.at(i).header("Accept"), QByteArray("application/json, text/javascript"));
        QCOMPARE(sent.at(i).header("Authorization"), daotest::kDemoToken);
    }

    // The list request: the token only.
    const QList<FakeRequest> lists = m_service->fake.requestsTo(m_service->path("/listDownload"));
    QVERIFY(lists.isEmpty()); // asked when the page opened, before the log was cleared
    // Opening the page again sends a new list request, which carries only the token: no Accept, no
    // X-Requested-With, no body.
    openReception();
    const FakeRequest list = m_service->last("/listDownload");
    QCOMPARE(list.header("Authorization"), daotest::kDemoToken);
    QVERIFY(!list.hasHeader("Accept") && !list.hasHeader("X-Requested-With"));
    QVERIFY(list.body.isEmpty());
}

void ReceptionPageTest::cutFileIsReportedAndTheOthersArrive()
{
    seedSevenSendings();
    const QByteArray older = "un fichier plus ancien\n";
    // This first open creates or truncates the file and is closed at once; the block below writes
    // the older content that must survive.
    QVERIFY(QFile(m_folder->filePath("plan.bin")).open(QIODevice::WriteOnly));
    {
        QFile file(m_folder->filePath("plan.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(older);
    }
    openReception();
    // plan.bin comes first: its stream announces 4000 bytes and stops after a few.
    m_service->fake.scriptReply(
        m_service->path("/streamFile"),
        FakeReply::raw(200, QByteArray(4000, 'x'), "application/octet-stream").cutAfter(600));
    ModalBoxCloser closer;
    closer.queueAnswer(kKey, QStringLiteral("Valider"));
    // Sending 707 is the only row of the third page (page index 2); its key prompt is answered
    // once for both encrypted files.
    wholeSendingButton(2, 0)->click();

    // The cut file does not stop the run: all three files are still requested.
    QCOMPARE(streams().size(), 3);
    QCOMPARE(closer.seen().size(), 2);
    QCOMPARE(closer.seen().at(1).title, kMessageTitle);
    QVERIFY2(closer.seen().at(1).text.contains("plan.bin"), qPrintable(closer.seen().at(1).text));
    // No end popup appears when a file failed.
    for (const ModalBoxCloser::Box &box : closer.seen())
        QVERIFY(box.className != QStringLiteral("PopUpDialog"));
    // The cut download leaves the existing plan.bin untouched instead of replacing it with a
    // partial or garbled file.
    QCOMPARE(readFile(m_folder->filePath("plan.bin")), older);
    QCOMPARE(readFile(m_folder->filePath("notes.txt")), m_notes);
    QCOMPARE(readFile(m_folder->filePath("clair.txt")), m_clear);
    // No partial or temporary file remains next to the three expected ones.
    QCOMPARE(folderEntries(), (QStringList{"clair.txt", "notes.txt", "plan.bin"}));
}

// The service names the file "../x.txt"; the file must land as x.txt inside the chosen folder, and
// nothing may be written beside that folder in the outer one.
void ReceptionPageTest::serviceNameStaysInTheFolder()
{
    QTemporaryDir outer;
    m_chosen = outer.filePath("dest");
    QVERIFY(QDir().mkpath(m_chosen));
    setReceptions({sendingRow(801, {fileRow(8011, "../x.txt", "dedans\n")})});
    openReception();
    ModalBoxCloser closer;
    wholeSendingButton(0, 0)->click();
    QCOMPARE(readFile(QDir(m_chosen).filePath("x.txt")), QByteArray("dedans\n"));
    QCOMPARE(QDir(outer.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{"dest"});
    QCOMPARE(QDir(m_chosen).entryList(QDir::Files | QDir::Hidden), QStringList{"x.txt"});
}

void ReceptionPageTest::paging()
{
    // No list yet, then an empty one: no label, and no button does anything.
    setReceptions({});
    // Before any list the page label is empty and the four navigation buttons leave it so.
    QCOMPARE(pageLabel(), QString());
    for (const char *text : {"<<", " < ", " > ", ">>"}) {
        button(text)->click();
        QCOMPARE(pageLabel(), QString());
    }
    openReception();
    QCOMPARE(pageLabel(), QString());

    seedSevenSendings();
    openReception();
    QCOMPARE(pageLabel(), QStringLiteral("Page 1 sur 3"));
    // " < " on the first page and " > " on the last page leave the page unchanged.
    button(" < ")->click();
    QCOMPARE(pageLabel(), QStringLiteral("Page 1 sur 3"));
    button(" > ")->click();
    QCOMPARE(pageLabel(), QStringLiteral("Page 2 sur 3"));
    button(">>")->click();
    QCOMPARE(pageLabel(), QStringLiteral("Page 3 sur 3"));
    QCOMPARE(model()->rowCount(view()->rootIndex()), 1);
    button(" > ")->click();
    QCOMPARE(pageLabel(), QStringLiteral("Page 3 sur 3"));
    button("<<")->click();
    QCOMPARE(pageLabel(), QStringLiteral("Page 1 sur 3"));
    // Every sending row on every page has its whole-sending button.
    for (int page = 0; page < 3; ++page)
        for (int row = 0; row < model()->rowCount(model()->index(page, 0)); ++row)
            QVERIFY(wholeSendingButton(page, row));

    auto *combo = m_window->findChild<QWidget *>("recep_bottom_widget")->findChild<QComboBox *>();
    QCOMPARE(combo->currentText(), QStringLiteral("3"));
    // Moving to the last page first shows that changing the page size brings the view back to page
    // 1.
    button(">>")->click();
    int comboChanges = 0;
    connect(combo, &QComboBox::currentTextChanged, this, [&] { ++comboChanges; });
    // With five per page, seven sendings give pages of 5 and 2, hence "Page 1 sur 2" and five rows
    // on the first page.
    combo->setCurrentText("5");
    QCOMPARE(comboChanges, 1); // not set again by the model's answer
    QCOMPARE(pageLabel(), QStringLiteral("Page 1 sur 2"));
    QCOMPARE(model()->rowCount(model()->index(0, 0)), 5);
    // The buttons are created again for the regrouped pages and keep their text.
    for (int page = 0; page < 2; ++page)
        for (int row = 0; row < model()->rowCount(model()->index(page, 0)); ++row)
            QVERIFY2(wholeSendingButton(page, row)
                         && wholeSendingButton(page, row)->text()
                             == QStringLiteral("Télécharger l'ensemble"),
                     qPrintable(QStringLiteral("page %1 row %2").arg(page).arg(row)));
}

// before and after are check states as integers: 0 unchecked, 1 partially checked, 2 checked, -1
// no state at all; handled is what editorEvent returns.
void ReceptionPageTest::delegateToggles_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<int>("before");
    QTest::addColumn<bool>("checkable");
    QTest::addColumn<bool>("handled");
    QTest::addColumn<int>("after");
    QTest::newRow("release at the centre") << "centre" << 0 << true << true << 2;
    QTest::newRow("release in the cell, off the box") << "edge" << 0 << true << false << 0;
    QTest::newRow("press alone") << "press" << 0 << true << false << 0;
    QTest::newRow("space unticks") << "space" << 2 << true << true << 0;
    QTest::newRow("select") << "select" << 0 << true << true << 2;
    QTest::newRow("another key") << "enter" << 0 << true << false << 0;
    QTest::newRow("partially checked becomes checked") << "space" << 1 << true << true << 2;
    QTest::newRow("no check state") << "centre" << -1 << true << false << -1;
    QTest::newRow("not user-checkable") << "centre" << 0 << false << false << 0;
}

void ReceptionPageTest::delegateToggles()
{
    QFETCH(QString, event);
    QFETCH(int, before);
    QFETCH(bool, checkable);
    QFETCH(bool, handled);
    QFETCH(int, after);

    // Runs the delegate on a standalone one-cell model, without the window.
    QStandardItemModel model(1, 1);
    auto *item = new QStandardItem; // owned by the model
    item->setFlags(Qt::ItemIsEnabled | (checkable ? Qt::ItemIsUserCheckable : Qt::NoItemFlags));
    if (before >= 0)
        item->setData(before, Qt::CheckStateRole);
    model.setItem(0, 0, item);
    CustomStyledItemDelegate delegate;
    QStyleOptionViewItem option;
    option.rect = QRect(40, 60, 105, 30);
    option.decorationSize = QSize(16, 16);
    option.direction = Qt::LeftToRight;
    // m is the style's focus frame margin plus one, so the hit box follows the current style.
    const int m = QApplication::style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
    // The hit box: the decoration size centred in the cell less 2m on the left.
    const QPoint centre(40 + 2 * m + (105 - 2 * m) / 2, 60 + 15);

    std::unique_ptr<QEvent> sent;
    if (event == "centre" || event == "edge" || event == "press")
        sent = std::make_unique<QMouseEvent>(
            event == "press" ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease,
            QPointF(event == "edge" ? QPoint(40 + 3, 60 + 15) : centre), Qt::LeftButton,
            Qt::LeftButton, Qt::NoModifier);
    else
        sent = std::make_unique<QKeyEvent>(QEvent::KeyPress,
                                           event == "space"        ? Qt::Key_Space
                                               : event == "select" ? Qt::Key_Select
                                                                   : Qt::Key_Enter,
                                           Qt::NoModifier);
    QCOMPARE(delegate.editorEvent(sent.get(), &model, option, model.index(0, 0)), handled);
    const QVariant state = model.index(0, 0).data(Qt::CheckStateRole);
    QCOMPARE(state.isValid() ? state.toInt() : -1, after);
    // The hint takes its width from the 16-pixel decoration and its height from the 30-pixel
    // option rectangle.
    QCOMPARE(delegate.sizeHint(option, model.index(0, 0)), QSize(16, 30));
}

void ReceptionPageTest::passwordChecks_data()
{
    QTest::addColumn<QString>("storedHash");
    QTest::addColumn<QStringList>("answers"); // "" cancels
    QTest::addColumn<bool>("protectedArrives");
    QTest::addColumn<QString>("saltSetting"); // empty: none
    // The stored hash must be the lower-case SHA-256 of the salt followed by the password. The
    // rows check that a hash of the password alone or an upper-case hash never matches, that at
    // most three attempts are given, and that an empty or cancelled answer drops the protected
    // file.
    QTest::newRow("salt + password")
        << sha256(kSalt + kPassword) << QStringList{kPassword} << true << QString();
    QTest::newRow("hash of the password alone")
        << sha256(kPassword) << QStringList{kPassword, kPassword, kPassword} << false << QString();
    QTest::newRow("upper-case hash")
        << sha256(kSalt + kPassword).toUpper() << QStringList{kPassword, kPassword, kPassword}
        << false << QString();
    QTest::newRow("empty answer") << sha256(kSalt + kPassword) << QStringList{"<empty>"} << false
                                  << QString();
    QTest::newRow("cancel") << sha256(kSalt + kPassword) << QStringList{""} << false << QString();
    QTest::newRow("three wrong") << sha256(kSalt + kPassword) << QStringList{"a", "b", "c"} << false
                                 << QString();
    QTest::newRow("two wrong, then right")
        << sha256(kSalt + kPassword) << QStringList{"a", "b", kPassword} << true << QString();
    // A salt setting without a blank replaces the default salt; one holding a blank is ignored and
    // kSalt applies again.
    QTest::newRow("salt of the setting")
        << sha256("autre-sel" + kPassword) << QStringList{kPassword} << true << "autre-sel";
    QTest::newRow("salt setting with a blank is ignored")
        << sha256(kSalt + kPassword) << QStringList{kPassword} << true << "autre sel";
}

void ReceptionPageTest::passwordChecks()
{
    QFETCH(QString, storedHash);
    QFETCH(QStringList, answers);
    QFETCH(bool, protectedArrives);
    QFETCH(QString, saltSetting);
    if (!saltSetting.isEmpty())
        daotest::openSettings()->setValue(EmpreintesSecrets::SEL_MOT_DE_PASSE_SETTING, saltSetting);

    // Sending 901 is password-protected and 902 is free; the free file must arrive in every row.
    setReceptions(
        {sendingRow(901, {fileRow(9011, "protege.txt", "protégé\n")}, kPassword, storedHash),
         sendingRow(902, {fileRow(9021, "libre.txt", "libre\n")})});
    openReception();
    tick(fileIndex(0, 0, 0));
    tick(fileIndex(0, 1, 0));
    ModalBoxCloser closer;
    int prompts = 0;
    for (const QString &answer : answers) {
        if (answer.isEmpty()) {
            closer.queueAnswer(QString(), QStringLiteral("Annuler"));
        } else {
            closer.queueAnswer(answer == "<empty>" ? QString() : answer, QStringLiteral("Valider"));
            if (answer != kPassword && answer != "<empty>")
                closer.queueAnswer(QString(), QString()); // the error box
        }
        ++prompts;
    }
    button("Télécharger séléction")->click();

    // Each queued answer must have been consumed by exactly one input prompt, no more prompts and
    // no fewer.
    int shownPrompts = 0;
    for (const ModalBoxCloser::Box &box : closer.seen())
        shownPrompts += box.className == QStringLiteral("InputDialog") ? 1 : 0;
    QCOMPARE(shownPrompts, prompts);
    QCOMPARE(readFile(m_folder->filePath("libre.txt")), QByteArray("libre\n"));
    QCOMPARE(QFile::exists(m_folder->filePath("protege.txt")), protectedArrives);
    const QList<FakeRequest> sent = streams();
    // The protected file streams first, with pwd_envoi holding the password in clear; when it is
    // dropped it is never requested at all, and the free file's stream never carries pwd_envoi.
    QCOMPARE(sent.size(), protectedArrives ? 2 : 1);
    if (protectedArrives)
        QCOMPARE(sent.at(0).formValue("pwd_envoi"), kPassword);
    QVERIFY(!sent.last().body.contains("pwd_envoi"));
}

void ReceptionPageTest::keyChecks_data()
{
    QTest::addColumn<QStringList>("keys");    // the key of each of the three files
    QTest::addColumn<QStringList>("answers"); // "" cancels; "!" marks an error box after it
    QTest::addColumn<QStringList>("subtitles");
    QTest::addColumn<QStringList>("arrived");
    QTest::addColumn<bool>("folderAsked");
    const QStringList same{kKey, kKey, kKey};
    const QStringList three{"un", "deux", "trois"};
    // The subtitle names the first file still lacking a key and how many others remain: "a.bin + 2
    // autres", then "b.bin + 1 autres", then "c.bin" alone. One shared key hash means one prompt
    // for all three files.
    QTest::newRow("one hash, one prompt")
        << same << QStringList{kKey} << QStringList{"a.bin + 2 autres"}
        << QStringList{"a.bin", "b.bin", "c.bin"} << true;
    QTest::newRow("three keys") << three << QStringList{"un", "deux", "trois"}
                                << QStringList{"a.bin + 2 autres", "b.bin + 1 autres", "c.bin"}
                                << QStringList{"a.bin", "b.bin", "c.bin"} << true;
    // Cancelling on the middle file drops only b.bin, with one "retiré" box. Cancelling on the
    // last file drops everything: no folder prompt and nothing arrives.
    QTest::newRow("cancel on the middle file")
        << three << QStringList{"un", "", "trois"}
        << QStringList{"a.bin + 2 autres", "b.bin + 1 autres", "c.bin"}
        << QStringList{"a.bin", "c.bin"} << true;
    QTest::newRow("empty on the last file stops")
        << three << QStringList{"un", "deux", ""}
        << QStringList{"a.bin + 2 autres", "b.bin + 1 autres", "c.bin"} << QStringList{} << false;
    // Three wrong answers each bring an error box, and then one more box reports that c.bin was
    // dropped; the two earlier files still arrive.
    QTest::newRow("three wrong on the last file drop it")
        << three << QStringList{"un", "deux", "x!", "y!", "z!"}
        << QStringList{"a.bin + 2 autres", "b.bin + 1 autres", "c.bin"}
        << QStringList{"a.bin", "b.bin"} << true;
}

void ReceptionPageTest::keyChecks()
{
    QFETCH(QStringList, keys);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, subtitles);
    QFETCH(QStringList, arrived);
    QFETCH(bool, folderAsked);

    QJsonArray files;
    const QStringList names{"a.bin", "b.bin", "c.bin"};
    // Each file's clear content is its own name, encrypted with its own key and listed with that
    // key's hash, so a decrypted file can be checked against its name.
    for (int i = 0; i < 3; ++i)
        files.append(fileRow(9100 + i, names.at(i),
                             encrypted(names.at(i).toUtf8(), keys.at(i), false), true, "parvox2",
                             sha256(keys.at(i))));
    setReceptions({sendingRow(910, files)});
    openReception();
    for (int i = 0; i < 3; ++i)
        tick(fileIndex(0, 0, i));

    ModalBoxCloser closer;
    int droppedBoxes = 0;
    for (const QString &answer : answers) {
        if (answer.isEmpty()) {
            closer.queueAnswer(QString(), QStringLiteral("Annuler"));
            closer.queueAnswer(QString(), QString()); // "retiré de la selection"
            ++droppedBoxes;
        } else {
            closer.queueAnswer(QString(answer).remove('!'), QStringLiteral("Valider"));
            if (answer.endsWith('!'))
                closer.queueAnswer(QString(), QString()); // "Erreur de saisie ..."
        }
    }
    // After a last wrong answer, one more box announces the drop and counts as a dropped box.
    if (answers.last().endsWith('!')) {
        closer.queueAnswer(QString(), QString());
        ++droppedBoxes;
    }
    button("Télécharger séléction")->click();

    QStringList seenSubtitles;
    int seenDropped = 0;
    for (const ModalBoxCloser::Box &box : closer.seen()) {
        if (box.className == QStringLiteral("InputDialog")) {
            // The subtitle is the first line of the prompt text containing ".bin"; consecutive
            // repeats are merged, so three retries on c.bin count as one subtitle.
            const QString shown = box.text.split('\n').filter(".bin").value(0);
            if (seenSubtitles.value(seenSubtitles.size() - 1) != shown)
                seenSubtitles << shown;
        }
        seenDropped += box.text.contains("Le fichier a été retiré de la selection") ? 1 : 0;
    }
    QCOMPARE(seenSubtitles, subtitles);
    QCOMPARE(seenDropped, droppedBoxes);
    QCOMPARE(!m_chooserTitles.isEmpty(), folderAsked);
    QStringList present = folderEntries();
    QCOMPARE(present, arrived);
    for (const QString &name : arrived)
        QCOMPARE(readFile(m_folder->filePath(name)), name.toUtf8());
    if (!folderAsked) // stopped before step 9: the other ticks stay
        QCOMPARE(fileIndex(0, 0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
}

void ReceptionPageTest::controlsLockedDuringTheTransfer_data()
{
    QTest::addColumn<bool>("fails");
    QTest::newRow("run that succeeds") << false;
    QTest::newRow("run that fails") << true;
}

void ReceptionPageTest::controlsLockedDuringTheTransfer()
{
    QFETCH(bool, fails);
    // 64 KiB streamed in 4096-byte chunks makes 16 chunks; the test relies on the 300 ms timer
    // below firing while they are still arriving. In the failing run the file is flagged encrypted
    // with kKey's hash but holds plain bytes, so decryption fails.
    const QByteArray big(64 * 1024, 'z');
    // The failing run: bytes that do not decrypt, kept as they came (the name is free).
    setReceptions({sendingRow(921,
                              {fileRow(9211, "lent.bin", big, fails, "parvox2",
                                       fails ? sha256(kKey) : QString())}),
                   sendingRow(922, {fileRow(9221, "autre.bin", "autre\n")})});
    openReception();
    m_service->fake.scriptReply(
        m_service->path("/streamFile"),
        FakeReply::raw(200, big, "application/octet-stream").inChunks(4096, 60));

    auto *combo = m_window->findChild<QWidget *>("recep_bottom_widget")->findChild<QComboBox *>();
    // QPointer turns a control deleted during the run into null, which the final check reports as
    // "gone".
    QList<QPointer<QWidget>> controls{combo,
                                      button("Télécharger séléction"),
                                      button("Gestion des invitations"),
                                      button("<<"),
                                      button(">>"),
                                      wholeSendingButton(0, 0),
                                      wholeSendingButton(0, 1)};
    for (PageButton *navigation : m_window->findChildren<PageButton *>())
        controls << navigation;
    QStringList during;
    bool looked = false;
    // Context object for the timer: it is destroyed when the test returns, so the lambda cannot
    // run later with references into this frame.
    QObject scope;
    QTimer::singleShot(300, &scope, [&] {
        looked = true;
        for (QWidget *control : controls)
            if (control->isEnabled())
                during << control->metaObject()->className();
        // Clicks and keys meanwhile change nothing.
        QTest::keyClick(combo, Qt::Key_Up);
        for (QWidget *control : controls)
            if (auto *push = qobject_cast<QAbstractButton *>(control))
                QTest::mouseClick(push, Qt::LeftButton);
    });
    ModalBoxCloser closer;
    if (fails)
        closer.queueAnswer(kKey, QStringLiteral("Valider"));
    wholeSendingButton(0, 0)->click();

    QVERIFY(looked);
    // A failed run ends on the message box, a successful one on the end popup.
    QCOMPARE(closer.seen().last().className,
             fails ? QStringLiteral("msgdialog") : QStringLiteral("PopUpDialog"));
    QCOMPARE(during, QStringList());
    QCOMPARE(streams().size(), 1);
    QCOMPARE(m_service->fake.requestsTo(m_service->path("/listDownload")).size(), 1);
    QCOMPARE(readFile(m_folder->filePath("lent.bin")), big);
    QCOMPARE(folderEntries(), QStringList{"lent.bin"});
    // Every control exists again and is enabled once the transfer has ended, in both runs.
    for (QWidget *control : controls)
        QVERIFY2(control && control->isEnabled(),
                 control ? control->metaObject()->className() : "gone");
    QCOMPARE(combo->currentText(), QStringLiteral("3"));
}

void ReceptionPageTest::logoutStopsTheTransfer()
{
    // 256 KiB in 4096-byte chunks makes 64 chunks, so the close at 400 ms lands while the transfer
    // is running.
    const QByteArray big(256 * 1024, 'z');
    setReceptions({sendingRow(931, {fileRow(9311, "lent.bin", big)})});
    openReception();
    m_service->fake.scriptReply(
        m_service->path("/streamFile"),
        FakeReply::raw(200, big, "application/octet-stream").inChunks(4096, 50));
    // Fetched before ownership moves out of m_window below.
    QPushButton *whole = wholeSendingButton(0, 0);
    // The window deletes itself when closed, so the unique_ptr gives it up to avoid a second
    // deletion; cleanup's reset then has nothing to delete.
    MainWindow *window = m_window.release();
    QPointer<MainWindow> watched(window);
    // With the window as context, the lambda is dropped if the window is already gone when the
    // timer fires.
    QTimer::singleShot(400, window, [window] {
        window->setCloseAllowed(true);
        window->close(); // deletes on close
    });
    ModalBoxCloser closer;
    whole->click();
    // Waits until the window has deleted itself; then neither a partial file nor the end popup may
    // be left.
    QTRY_VERIFY(!watched);
    QCOMPARE(folderEntries(), QStringList());
    for (const ModalBoxCloser::Box &box : closer.seen())
        QVERIFY(box.className != QStringLiteral("PopUpDialog"));
}

void ReceptionPageTest::progressAndInvitationsLink_data()
{
    QTest::addColumn<bool>("sizes");
    QTest::newRow("real sizes") << true;
    QTest::newRow("sizes missing") << false;
}

void ReceptionPageTest::progressAndInvitationsLink()
{
    QFETCH(bool, sizes);
    // 20 KiB makes tailleReelleKo 20.0, shown as " 20.00Kb ("; without that field the text is
    // expected as "0% 0.00b (" ending with ", ?)".
    const QByteArray body(20 * 1024, 'p');
    QJsonObject file = fileRow(9411, "suivi.bin", body);
    if (!sizes)
        file.remove("tailleReelleKo");
    setReceptions({sendingRow(941, {file})});
    openReception();
    m_service->fake.scriptReply(
        m_service->path("/streamFile"),
        FakeReply::raw(200, body, "application/octet-stream").inChunks(2048, 30));
    QLabel *progress = nullptr;
    // Keeps the last label whose parent is named "progressBar".
    for (QLabel *label : m_window->findChildren<QLabel *>())
        if (label->parent() && label->parent()->objectName() == QStringLiteral("progressBar"))
            progress = label;
    QVERIFY(progress);
    QStringList texts;
    // Queued, so the label is read on a later event-loop pass rather than during the emission
    // itself.
    connect(
        m_window->getDaoFichier(), &DaoFichierV2::sig_full_download_progress, this,
        [&] { texts << progress->text(); }, Qt::QueuedConnection);
    ModalBoxCloser closer;
    wholeSendingButton(0, 0)->click();
    QVERIFY(!texts.isEmpty());
    for (const QString &text : qAsConst(texts)) {
        QVERIFY2(text.startsWith(QStringLiteral("  Téléchargement: ")), qPrintable(text));
        if (sizes)
            QVERIFY2(text.contains(QStringLiteral(" 20.00Kb (")), qPrintable(text));
        else
            QVERIFY2(text.startsWith(QStringLiteral("  Téléchargement: 0% 0.00b ("))
                         && text.endsWith(", ?)"),
                     qPrintable(text));
    }

    // The invitations page carries the user DAO's token, encoded.
    m_daoUser->token = QStringLiteral("a+b&c=d é/");
    button("Gestion des invitations")->click();
    // The button opens exactly one link, through the URL handlers registered in initTestCase.
    QCOMPARE(m_urls.size(), 1);
    const QUrl link = m_urls.last();
    QVERIFY2(link.path().endsWith(QStringLiteral("/file")), qPrintable(link.path()));
    const QUrlQuery query(link);
    QCOMPARE(query.queryItemValue("reception", QUrl::FullyDecoded), QStringLiteral("1"));
    QCOMPARE(query.queryItemValue("token", QUrl::FullyDecoded), m_daoUser->token);
}

PARVOX_TEST_CLASS(ReceptionPageTest)
#include "tst_receptionpage.moc"
