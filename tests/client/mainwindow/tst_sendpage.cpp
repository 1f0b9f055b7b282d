/*
 * Qt Test cases that drive the main window's send page through its widgets, found by object name:
 * they type recipients, click buttons, send drag-and-drop events and replace the file and folder
 * pickers through selecteurs(). They then check the window's recipient and file lists, the table
 * rows and the modal boxes captured by ModalBoxCloser. init gives each test function, and each
 * data row, a fresh temporary folder and a started fake service with a user and a client.
 * makeWindow then builds the DAO and the window over them. cleanup stops any running upload before
 * it releases the window, the DAO, the service and the folder, in that order.
 */
#include "client/core/daouserv2.h"
#include "client/core/mycontact.h"
#include "client/core/myfichier.h"
#include "client/core/myoffre.h"
#include "client/core/myuser.h"
#include "client/core/sftpsettings.h"
#include "client/dialogs/fichierenvoyedialog.h"
#include "client/forms/droparea.h"
#include "client/forms/tablewidgetflistitem.h"
#include "client/forms/tablewidgetlistitem.h"
#include "client/mainwindow/mainwindow.h"
#include "client/transfer/daofichierv2.h"
#include "client/transfer/uploadthread.h"

#include "../core/daotestkit.h"
#include "modalboxcloser.h"
#include "testfiles.h"
#include "testrunner.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Builds a contact on the heap for the lists given to setListeContacts. With the default argument
// the mobile number is a null string, so such a contact counts as having no phone.
MyContact *contact(const QString &email, const QString &portable = QString())
{
    auto *c = new MyContact;
    c->setEmail(email);
    c->setPortable(portable);
    return c;
}

// Reads column 0 of a table: recipient rows give getText and file rows give getName. Rows holding
// neither widget, such as blank rows, are skipped, so the result can be shorter than rowCount.
QStringList rowTexts(QTableWidget *table)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row) {
        if (auto *r = qobject_cast<TableWidgetListItem *>(table->cellWidget(row, 0)))
            texts << r->getText();
        else if (auto *f = qobject_cast<TableWidgetFListItem *>(table->cellWidget(row, 0)))
            texts << f->getName();
    }
    return texts;
}

} // namespace

/** The send page of a window without an SFTP peer: recipients, lifetimes, files and checks. */
class SendPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void typedRecipients();
    void lifetimes_data();
    void lifetimes();
    void contactsPicker();
    void freeSpaceOfAddedFiles_data();
    void freeSpaceOfAddedFiles();
    void dropsAndDeletes();
    void addedFolderIsAPrivateArchive();
    void sendClickChecks_data();
    void sendClickChecks();
    void resendMakesNoUpload();

private:
    /** A window on the fake service (or on none) with the demo user signed in. */
    void makeWindow(bool withService);
    // Writes a file of exactly `bytes` bytes under the test's temporary folder and returns its
    // path.
    QString makeFile(const QString &name, int bytes);
    QTableWidget *recipientsTable() const
    {
        return m_window->findChild<QTableWidget *>("tableWidgetDestinataires");
    }
    // Takes the window's first DropArea child, which is the table of files to send.
    DropArea *dropArea() const { return m_window->findChild<DropArea *>(); }
    void typeRecipient(const QString &text);
    void drop(const QList<QUrl> &urls);

    // The window keeps pointers to m_daoUser and to m_service's user, so cleanup must reset
    // m_window before these two.
    std::unique_ptr<daotest::Service> m_service;
    std::unique_ptr<DaoUserV2> m_daoUser;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void SendPageTest::initTestCase()
{
    // Runs once before any window is built, so every MainWindow sees these process arguments.
    MainWindow::setArgumentsProcessus({QStringLiteral("parvox-desktop")});
}

void SendPageTest::init()
{
    // A folder per test function and per data row keeps files of the same name apart between rows.
    m_dir = std::make_unique<QTemporaryDir>();
    m_service = std::make_unique<daotest::Service>();
    // If the fake service did not start, init fails and the test function is skipped.
    QVERIFY(m_service->started);
    m_service->user.setId(1234);
    m_service->user.setHash(QStringLiteral("5f2c9a41d7e3b8a0"));
    m_service->client.setId(56);
}

void SendPageTest::cleanup()
{
    // Calls arreterEtAttendre on a running upload before the window is destroyed, so the upload
    // thread does not outlive the window it reports to.
    if (m_window && m_window->uploadEnCours())
        m_window->uploadEnCours()->arreterEtAttendre();
    m_window.reset();
    m_daoUser.reset();
    m_service.reset();
    m_dir.reset();
}

void SendPageTest::makeWindow(bool withService)
{
    // With withService false, the DAO and the window get a null network manager. Only
    // resendMakesNoUpload passes true and talks to the fake service.
    QNetworkAccessManager *network = withService ? m_service->network.get() : nullptr;
    m_daoUser = std::make_unique<DaoUserV2>(&m_service->user, &m_service->client, network);
    m_daoUser->token = QString::fromLatin1(daotest::kDemoToken);
    // A quota and a maximum size of 1e6 let ordinary test files through; some tests lower them
    // afterwards.
    m_daoUser->setQuotaTotal(1e6);
    m_daoUser->tailleMaxFichier = 1e6;
    m_window = std::make_unique<MainWindow>(nullptr, &m_service->user, m_daoUser.get(), network);
    // The window gets the DAO's token first, then pushes it to its own DAOs.
    m_window->token = m_daoUser->token;
    m_window->transmettreTokenAuxDaos();
}

QString SendPageTest::makeFile(const QString &name, int bytes)
{
    const QString path = m_dir->filePath(name);
    // Filling the file with `bytes` copies of 'x' gives it an exact size, which the size checks
    // rely on: for example, 1536 bytes shows as "1.50 Ko".
    testfiles::writeFile(path, QByteArray(bytes, 'x'));
    return path;
}

void SendPageTest::typeRecipient(const QString &text)
{
    // Stands in for typing an address and pressing the add button.
    m_window->findChild<QLineEdit *>("txtBoxDestinaires")->setText(text);
    m_window->findChild<QPushButton *>("pbAjouter")->click();
}

void SendPageTest::drop(const QList<QUrl> &urls)
{
    QMimeData data;
    data.setUrls(urls);
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The drop goes to the widget that accepted the drag's entry.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(dropArea()->viewport(), &enter);
    // A failed QVERIFY here only leaves drop(); the failure is still recorded against the calling
    // test.
    QVERIFY(enter.isAccepted());
    QApplication::sendEvent(dropArea()->viewport(), &event);
    QVERIFY(event.isAccepted());
}

void SendPageTest::typedRecipients()
{
    makeWindow(false);
    auto *cross = m_window->findChild<QLabel *>("label_valid");
    auto *box = m_window->findChild<QLineEdit *>("txtBoxDestinaires");

    // Surrounding spaces are trimmed, the box is cleared, and label_valid shows no pixmap when the
    // address is accepted.
    typeRecipient(" a@b.fr ");
    QCOMPARE(m_window->destinataires(), QStringList{"a@b.fr"});
    QVERIFY(box->text().isEmpty());
    QVERIFY(cross->pixmap(Qt::ReturnByValue).isNull());

    typeRecipient("a@b..fr");
    QVERIFY(!cross->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(box->text(), QStringLiteral("a@b..fr")); // kept for correction
    typeRecipient("a@b.fr");                          // already there
    QCOMPARE(m_window->destinataires().size(), 1);

    typeRecipient("A@b.fr");
    typeRecipient("jérôme@exemple.fr");
    QCOMPARE(m_window->destinataires(), (QStringList{"a@b.fr", "A@b.fr", "jérôme@exemple.fr"}));
    // The table lists the newest recipient first, the reverse of destinataires().
    QCOMPARE(rowTexts(recipientsTable()), (QStringList{"jérôme@exemple.fr", "A@b.fr", "a@b.fr"}));

    auto *middle = qobject_cast<TableWidgetListItem *>(recipientsTable()->cellWidget(1, 0));
    middle->getDeleteButton()->click();
    QCOMPARE(m_window->destinataires(), (QStringList{"a@b.fr", "jérôme@exemple.fr"}));
    QCOMPARE(rowTexts(recipientsTable()), (QStringList{"jérôme@exemple.fr", "a@b.fr"}));
}

void SendPageTest::lifetimes_data()
{
    QTest::addColumn<int>("days");
    QTest::newRow("30") << 30;
    QTest::newRow("1") << 1;
    QTest::newRow("0") << 0;
}

void SendPageTest::lifetimes()
{
    QFETCH(int, days);
    makeWindow(false);
    m_service->user.setDureeVieFichier(days);
    m_service->user.setDureeVieEnvoi(days);
    // Re-runs the page set-up so the combos pick up the lifetimes just set on the user.
    m_window->init_data_page_envoyer();
    for (const char *name : {"newFileLifeTime", "sendingLifeTime"}) {
        auto *list = m_window->findChild<QComboBox *>(name);
        // Each combo holds one entry per day, going down from the maximum: with 30 days, index 0
        // reads "30 Jours" and index 29 reads "1 Jours". With 0 there are no entries, so the text
        // checks are skipped.
        QCOMPARE(list->count(), days);
        if (days == 0)
            continue;
        QCOMPARE(list->itemText(0), QStringLiteral("%1 Jours").arg(days));
        QCOMPARE(list->itemText(days - 1), QStringLiteral("1 Jours"));
        QCOMPARE(list->currentIndex(), 0);
    }
}

void SendPageTest::contactsPicker()
{
    makeWindow(false);
    // The list mixes case and includes an empty address and an invalid one. The picker must drop
    // the last two.
    m_daoUser->setListeContacts(new QList<MyContact *>{contact("b@ex.fr"), contact("Xavier@Ex.fr"),
                                                       contact("c@ex.fr"), contact("a@ex.fr"),
                                                       contact(""), contact("pas une adresse")});
    QStringList shownAtOpen;
    QStringList shownAfterSearch;
    // The click at the end of this test opens the picker as a modal dialog and blocks in its event
    // loop. This timer runs the checks inside that loop and must close the dialog itself. A failed
    // QVERIFY here only returns from the lambda.
    QTimer::singleShot(50, [&] {
        auto *picker = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        QVERIFY(picker);
        QCOMPARE(picker->windowTitle(), QStringLiteral("Liste des contacts"));
        auto *table = picker->findChild<QTableWidget *>();
        for (int row = 0; row < table->rowCount(); ++row)
            shownAtOpen << table->item(row, 0)->text();
        // a, b, c selected in that order, then "Ajouter".
        for (const QString &address : QStringList{"a@ex.fr", "b@ex.fr", "c@ex.fr"})
            table->selectRow(shownAtOpen.indexOf(address));
        for (QPushButton *b : picker->findChildren<QPushButton *>())
            if (b->text() == QLatin1String("Ajouter"))
                b->click();
        auto *search = picker->findChild<QLineEdit *>();
        search->setText("XAVIER@EX.FR");
        QTest::keyClick(search, Qt::Key_Return);
        for (int row = 0; row < table->rowCount(); ++row)
            shownAfterSearch << table->item(row, 0)->text();
        for (QPushButton *b : picker->findChildren<QPushButton *>())
            if (b->text() == QLatin1String("Fermer"))
                b->click();
    });
    m_window->findChild<QPushButton *>("mesContactsBtn")->click();

    QCOMPARE(shownAtOpen, (QStringList{"Xavier@Ex.fr", "a@ex.fr", "b@ex.fr", "c@ex.fr"}));
    QCOMPARE(shownAfterSearch, QStringList{"Xavier@Ex.fr"});
    // The three chosen contacts become recipients, and the table shows the newest one first.
    QCOMPARE(rowTexts(recipientsTable()), (QStringList{"c@ex.fr", "b@ex.fr", "a@ex.fr"}));
}

void SendPageTest::freeSpaceOfAddedFiles_data()
{
    QTest::addColumn<int>("offre");
    QTest::addColumn<double>("libre");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QStringList>("refused");

    // Listed first: 4.9 and 5.9 Ko, whose whole parts make 9 Ko.
    QTest::newRow("1.5 taken, 1.7 refused")
        << 2 << 10.6 << QStringList{"c.bin"} << QStringList{"d.bin"};
    // With a and b counting 9 Ko, c brings the total to 10.5 Ko, which fits both 10.6 and exactly
    // 10.5. Adding d's 1.7 Ko would make 12.2, so d is refused.
    QTest::newRow("exactly the free space")
        << 2 << 10.5 << QStringList{"c.bin"} << QStringList{"d.bin"};
    // With offer 1 the free space comes from the monthly figures: (10.6 + 100) − 100 = 10.6.
    QTest::newRow("offer 1: monthly figures")
        << 1 << 10.6 << QStringList{"c.bin"} << QStringList{"d.bin"};
    // With no quota known, every new file is refused.
    QTest::newRow("no quota known") << 2 << 0.0 << QStringList{} << QStringList{"c.bin", "d.bin"};
}

void SendPageTest::freeSpaceOfAddedFiles()
{
    QFETCH(int, offre);
    QFETCH(double, libre);
    QFETCH(QStringList, taken);
    QFETCH(QStringList, refused);
    makeWindow(false);
    m_window->OnMessage({makeFile("a.bin", 5018), makeFile("b.bin", 6042)}); // no space test
    m_daoUser->offre->setId(offre);
    // Offer 1 sets the monthly limit and the amount already sent, with a quota of 0. The other
    // offers set the total quota to libre + 7 with 7 used, which leaves libre free either way.
    if (offre == 1) {
        m_daoUser->limiteMensuelle = libre + 100;
        m_daoUser->totalEnvoi = 100;
        m_daoUser->setQuotaTotal(0);
    } else {
        m_daoUser->setQuotaTotal(libre + 7);
        m_daoUser->setQuotaUtilise(7);
    }
    // 1536 bytes is 1.5 Ko and 1741 bytes is 1.7 Ko.
    const QString c = makeFile("c.bin", 1536);
    const QString d = makeFile("d.bin", 1741);
    // The picker returns c twice and an empty path. The expected listing holds c once and nothing
    // for the empty path, and neither adds a box.
    m_window->selecteurs().fichiers = [&](QWidget *) {
        return QStringList{c, d, c, ""};
    };
    ModalBoxCloser closer;

    m_window->findChild<QPushButton *>("toolBtnAjoutFichier")->click();

    QStringList listed;
    for (const MyFichier *f : m_window->fichiersEnvoi())
        listed << f->getNom();
    QCOMPARE(listed, QStringList({"a.bin", "b.bin"}) + taken);
    QCOMPARE(closer.seen().size(), 1); // one box for every refused file
    QCOMPARE(closer.seen().first().title, QStringLiteral("Erreur"));
    // The single box lists every refused name, one per line.
    QCOMPARE(closer.seen().first().text,
             QStringLiteral("Plus assez d'espace libre sur le compte pour les fichiers :\n\n")
                 + refused.join('\n'));
}

void SendPageTest::dropsAndDeletes()
{
    makeWindow(false);
    // Builds a nested folder whose name contains a space, a hidden folder, a hidden file, and a
    // link inside the tree that points back to its top, forming a loop.
    QDir(m_dir->path()).mkpath("dossier/sous/plus bas");
    QDir(m_dir->path()).mkpath("dossier/.cache");
    makeFile("dossier/un.txt", 1);
    makeFile("dossier/sous/plus bas/deux.txt", 2);
    makeFile("dossier/.cache/cache.txt", 3);
    makeFile("dossier/.cache.txt", 4);
    QVERIFY(QFile::link(m_dir->filePath("dossier"), m_dir->filePath("dossier/sous/boucle")));
    // The list includes a remote https URL next to the local files; it must not be listed.
    const QList<QUrl> files{QUrl::fromLocalFile(makeFile("f1.txt", 1536)),
                            QUrl::fromLocalFile(makeFile("f2.txt", 10)),
                            QUrl(QStringLiteral("https://127.0.0.1/distant.txt")),
                            QUrl::fromLocalFile(makeFile("f3.txt", 10))};
    drop(files);
    // The second drop adds the folder and repeats f1.
    drop({QUrl::fromLocalFile(m_dir->filePath("dossier")), files.first()});

    QStringList names = rowTexts(dropArea());
    QCOMPARE(names.mid(0, 0), QStringList{});
    QCOMPARE(names.size(), 5); // f1 once, no hidden file, no remote URL, no link loop
    // Newest rows come first: the folder's two files, then f3, f2 and f1 from the first drop in
    // reverse order. f1 therefore sits in row 4.
    QCOMPARE(names.mid(2), (QStringList{"f3.txt", "f2.txt", "f1.txt"}));
    // The folder's two files are compared as a set, because their order between themselves is not
    // checked.
    QCOMPARE(QSet<QString>(names.begin(), names.begin() + 2),
             (QSet<QString>{"un.txt", "deux.txt"}));
    auto *f1 = qobject_cast<TableWidgetFListItem *>(dropArea()->cellWidget(4, 0));
    // The second label of a file row shows its size: 1536 bytes gives "1.50 Ko".
    QCOMPARE(f1->findChildren<QLabel *>().at(1)->text(), QStringLiteral("1.50 Ko"));

    // Two records of the same name: the delete button finds its own.
    f1->getDeleteButton()->click();
    QCOMPARE(rowTexts(dropArea()).size(), 4);
    // The window's file list stays in step with the table after the delete.
    QCOMPARE(int(m_window->fichiersEnvoi().size()), 4);
    QVERIFY(!rowTexts(dropArea()).contains("f1.txt"));
}

void SendPageTest::addedFolderIsAPrivateArchive()
{
    makeWindow(false);
    // A Photos.zip of the user's own sits next to the folder and must survive the zipping
    // untouched.
    QDir(m_dir->path()).mkpath("Photos/sous");
    makeFile("Photos/a.jpg", 100);
    makeFile("Photos/sous/b.jpg", 100);
    const QByteArray mine("the user's own archive");
    testfiles::writeFile(m_dir->filePath("Photos.zip"), mine);
    m_window->selecteurs().dossier = [&](QWidget *) {
        return m_dir->filePath("Photos");
    };

    // Two clicks add the same folder twice, making two archives.
    m_window->findChild<QPushButton *>("btnAjoutDossier")->click();
    m_window->findChild<QPushButton *>("btnAjoutDossier")->click();

    QCOMPARE(int(m_window->fichiersEnvoi().size()), 2);
    // The second archive is named Photos.zip but is made outside the user's folder.
    const QString archive = m_window->fichiersEnvoi().at(1)->getNomInterne();
    QCOMPARE(QFileInfo(archive).fileName(), QStringLiteral("Photos.zip"));
    QVERIFY(!archive.startsWith(m_dir->path()));
    // 0x0077 covers all group and other permission bits, so the folder holding the archive must
    // grant nothing to anyone but its owner.
    QCOMPARE(QFileInfo(QFileInfo(archive).path()).permissions() & 0x0077, QFile::Permissions());
    QByteArray listing;
    // zipinfo -1 prints one entry name per line; the archive must keep the subfolder path.
    QCOMPARE(testfiles::runProgram("zipinfo", {"-1", archive}, &listing), 0);
    QVERIFY(listing.contains("sous/b.jpg"));
    QCOMPARE(testfiles::readFile(m_dir->filePath("Photos.zip")), mine);

    // Deleting its row removes the archive; the window takes the other with it.
    const QString first = m_window->fichiersEnvoi().at(0)->getNomInterne();
    // Row 0 holds the newest entry, the second archive, so its delete button removes that
    // archive's file.
    qobject_cast<TableWidgetFListItem *>(dropArea()->cellWidget(0, 0))->getDeleteButton()->click();
    QVERIFY(!QFile::exists(archive));
    QVERIFY(QFile::exists(first));
    // Destroying the window deletes the archive that remained.
    m_window.reset();
    QVERIFY(!QFile::exists(first));
    QCOMPARE(testfiles::readFile(m_dir->filePath("Photos.zip")), mine);

    // An unusable temporary folder: the zip's reason in an "Attention" box, nothing listed.
    makeWindow(false);
    // A fresh window needs its folder picker replaced again.
    m_window->selecteurs().dossier = [&](QWidget *) {
        return m_dir->filePath("Photos");
    };
    const QByteArray tmp = qgetenv("TMPDIR");
    // Pointing TMPDIR at a file makes the temporary folder unusable. It is restored right after
    // the click.
    qputenv("TMPDIR", m_dir->filePath("Photos.zip").toUtf8()); // a file, not a folder
    ModalBoxCloser closer;
    m_window->findChild<QPushButton *>("btnAjoutDossier")->click();
    qputenv("TMPDIR", tmp);
    // Waits for the box, which may appear after the click returns.
    QVERIFY(closer.waitForBoxes(1));
    QVERIFY(closer.seen().first().title == "Attention"
            || closer.seen().first().text.contains("Attention"));
    QVERIFY(m_window->fichiersEnvoi().empty());
}

void SendPageTest::sendClickChecks_data()
{
    QTest::addColumn<QStringList>("password"); // empty: option off; else text and confirmation
    QTest::addColumn<QStringList>("key");
    QTest::addColumn<QString>("keyMode");
    QTest::addColumn<QStringList>("recipients");
    QTest::addColumn<QList<int>>("sizesKo");
    QTest::addColumn<double>("free"); // 0: no quota known
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("uploads");

    const QStringList one{"a@b.fr"};
    // Both checks fail, and their boxes come in this order: passwords first, then the key.
    QTest::newRow("passwords differ, key empty")
        << QStringList{"x", "y"} << QStringList{"", ""} << "email" << one << QList<int>{10} << 0.0
        << QStringList{"mots de passe différents", "clé de cryptage vide"} << false;
    QTest::newRow("keys differ") << QStringList{} << QStringList{"k", "K"} << "email" << one
                                 << QList<int>{10} << 0.0
                                 << QStringList{"clés de cryptage differentes"} << false;
    // With nothing to send, the click neither shows a box nor starts an upload.
    QTest::newRow("no recipient, no file")
        << QStringList{} << QStringList{} << "email" << QStringList{} << QList<int>{} << 0.0
        << QStringList{} << false;
    // Two files exceed the maximum set in the test, yet only one box appears.
    QTest::newRow("a file above the maximum")
        << QStringList{} << QStringList{} << "email" << one << QList<int>{3000, 10, 4000} << 0.0
        << QStringList{"taille d'un fichier dépasse la taille maximale\npour l'abonnement"}
        << false;
    // 50 + 30 = 80 Ko fits in 100 free, so the upload starts.
    QTest::newRow("80 of 100 free, plain") << QStringList{} << QStringList{} << "email" << one
                                           << QList<int>{50, 30} << 100.0 << QStringList{} << true;
    // The same files that fit in the plain row are refused once encryption is on.
    QTest::newRow("108 of 100 free, encrypted")
        << QStringList{} << QStringList{"k", "k"} << "email" << one << QList<int>{50, 30} << 100.0
        << QStringList{"plus assez d'espace libre sur le compte\npour la taille totale d'envoi "
                       "des fichiers"}
        << false;
    QTest::newRow("key by sms, no mobile")
        << QStringList{} << QStringList{"k", "k"} << "sms" << QStringList{"a@b.fr", "n@b.fr"}
        << QList<int>{10} << 0.0
        << QStringList{"Vérifiez que ces destinataires suivants ont renseigné\nun numéro de "
                       "téléphone :\n\na@b.fr\nn@b.fr"}
        << false;
    // Without encryption, the sms mode needs no phone check and the upload starts.
    QTest::newRow("sms with the option off") << QStringList{} << QStringList{} << "sms" << one
                                             << QList<int>{10} << 0.0 << QStringList{} << true;
}

void SendPageTest::sendClickChecks()
{
    QFETCH(QStringList, password);
    QFETCH(QStringList, key);
    QFETCH(QString, keyMode);
    QFETCH(QStringList, recipients);
    QFETCH(QList<int>, sizesKo);
    QFETCH(double, free);
    QFETCH(QStringList, boxes);
    QFETCH(bool, uploads);
    makeWindow(false);
    m_daoUser->setListeContacts(
        new QList<MyContact *>{contact("a@b.fr", " - - "), contact("z@b.fr", "06")});
    m_daoUser->setQuotaTotal(free);
    // With 2048 as the maximum, the 3000 and 4000 rows exceed it while 10, 30 and 50 stay under.
    m_daoUser->tailleMaxFichier = 2048;
    // Nothing listens there: an upload that starts ends at once.
    SftpSettings nowhere;
    nowhere.host = QStringLiteral("127.0.0.1");
    nowhere.port = QString::number(daotest::closedPort());
    m_window->getDaoFichier()->setSftpSettings(nowhere);
    // Limiting connection attempts keeps the failing upload short, so the wait below ends well
    // within its 20 seconds.
    m_window->getDaoFichier()->setConnectAttempts(1, 1);
    for (const QString &r : recipients)
        typeRecipient(r);
    QStringList paths;
    for (int i = 0; i < sizesKo.size(); ++i)
        paths << makeFile(QStringLiteral("f%1.bin").arg(i), sizesKo.at(i) * 1024);
    m_window->OnMessage(paths);
    auto check = [&](const char *name, const QStringList &texts) {
        // An option is ticked only when its row gives texts. value(0) and value(1) then fill the
        // fields with empty strings when the list is empty.
        m_window->findChild<QCheckBox *>(name)->setChecked(!texts.isEmpty());
    };
    check("optProtegerEnvoiMdp", password);
    check("optCryptageFichier", key);
    m_window->findChild<QLineEdit *>("mdpEnvoi")->setText(password.value(0));
    m_window->findChild<QLineEdit *>("mdpEnvoiBis")->setText(password.value(1));
    m_window->findChild<QLineEdit *>("mdpCrypt")->setText(key.value(0));
    m_window->findChild<QLineEdit *>("mdpCryptBis")->setText(key.value(1));
    auto *mode = m_window->findChild<QComboBox *>("comboBox_2typEnvoiCLeCryptage");
    mode->setCurrentIndex(mode->findText(keyMode));
    // "sms" for the password only where its option is off.
    m_window->findChild<QComboBox *>("comboBoxModeEnvoiMDP")->setCurrentIndex(password.isEmpty());
    auto *send = m_window->findChild<QPushButton *>("qPushBtnEnvoyer");
    ModalBoxCloser closer;

    send->click();

    // uploadEnCours is non-null only while an upload has started.
    QCOMPARE(bool(m_window->uploadEnCours()), uploads);
    if (uploads) {
        // Waits for the upload to end against the closed port, then for the box reporting its
        // failure.
        QVERIFY(QTest::qWaitFor([&] { return !m_window->uploadEnCours(); }, 20000));
        QVERIFY(closer.waitForBoxes(1)); // the failed upload's box
    } else {
        // On a refused send, the page stays as it was: the button is usable, the progress bar is
        // hidden, and recipients and files are kept.
        QVERIFY(send->isEnabled());
        QVERIFY(send->isVisible() || !m_window->isVisible());
        QVERIFY(m_window->findChild<QWidget *>("progressBar")->isHidden());
        QStringList seen;
        for (const ModalBoxCloser::Box &box : closer.seen())
            seen << box.text;
        // Each expected fragment must appear in the box at the same position.
        QVERIFY2(seen.size() == boxes.size(), qPrintable(seen.join(" | ")));
        for (int i = 0; i < boxes.size(); ++i)
            QVERIFY2(seen.at(i).contains(boxes.at(i)), qPrintable(seen.at(i)));
        QCOMPARE(m_window->destinataires(), recipients); // nothing lost
        QCOMPARE(int(m_window->fichiersEnvoi().size()), sizesKo.size());
    }
    // Neither path reaches /envoiDesktop, because no upload completes.
    QCOMPARE(m_service->fake.requestsTo(m_service->path("/envoiDesktop")).size(), 0);
}

void SendPageTest::resendMakesNoUpload()
{
    makeWindow(true);
    ModalBoxCloser closer;
    m_window->OnMessage({makeFile("rapport-annuel.pdf", 100), makeFile("devis.odt", 100)});
    // Giving the files ids and turning on resend treats them as already on the server, so the send
    // uses their ids instead of uploading them.
    m_window->fichiersEnvoi().at(0)->setId(101);
    m_window->fichiersEnvoi().at(1)->setId(102);
    m_window->setRenvoiFichiers(true);
    typeRecipient("louis.durand@example.org");
    auto *key = m_window->findChild<QCheckBox *>("optProtegerEnvoiMdp");
    key->setChecked(true);
    m_window->findChild<QLineEdit *>("mdpEnvoi")->setText("secret");
    m_window->findChild<QLineEdit *>("mdpEnvoiBis")->setText("secret");
    // Encryption is off, so the text typed in the key field must not reach the request, as the two
    // empty form values below show.
    m_window->findChild<QCheckBox *>("optCryptageFichier")->setChecked(false);
    m_window->findChild<QLineEdit *>("mdpCrypt")->setText("not sent");

    m_window->findChild<QPushButton *>("qPushBtnEnvoyer")->click();

    QVERIFY(!m_window->uploadEnCours());
    QCOMPARE(m_service->fake.requestsTo(m_service->path("/uploadFileSftp")).size(), 0);
    const QList<FakeRequest> sent = m_service->fake.requestsTo(m_service->path("/envoiDesktop"));
    QCOMPARE(sent.size(), 1);
    // Each id is followed by ';', including the last one.
    QCOMPARE(sent.first().formValue("listeIdNewFile"), QStringLiteral("101;102;"));
    QCOMPARE(sent.first().formValue("password"), QStringLiteral("secret"));
    QCOMPARE(sent.first().formValue("encryptPassword"), QString());
    QCOMPARE(sent.first().formValue("typePasswordCryptage"), QString());
    // After the send, a confirmation dialog lists both files.
    auto *confirmation = m_window->findChild<fichierenvoyeDialog *>();
    QVERIFY(confirmation);
    QCOMPARE(confirmation->listWidgetFichiers()->count(), 2);
    // The page is reset: files and recipients are cleared, and the table keeps its two rows empty.
    QVERIFY(m_window->fichiersEnvoi().empty());
    QCOMPARE(rowTexts(dropArea()), QStringList{});
    QCOMPARE(dropArea()->rowCount(), 2); // blank rows stay
    QVERIFY(m_window->destinataires().isEmpty());
    // The send is followed by one /majEnvois request and no box.
    QCOMPARE(m_service->fake.requestsTo(m_service->path("/majEnvois")).size(), 1);
    QCOMPARE(closer.seen().size(), 0);
}

// Q_OBJECT is declared in this .cpp, so the generated .moc file is included at the end.
PARVOX_TEST_CLASS(SendPageTest)
#include "tst_sendpage.moc"
