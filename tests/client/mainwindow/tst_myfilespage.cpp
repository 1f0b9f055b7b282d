/*
 * Checks MainWindow's my-files page against a fake service: the folder tree built from the
 * service's folder list, the table's order and texts, opening folders from the table and the tree,
 * building the send list from ticked rows, creating a folder through a dialog, and logging out
 * during each request wait. Helpers in the anonymous namespace build JSON records for the fake
 * state and read the tree, table and send list back as comparable strings. For each test function,
 * init makes a fresh Service, a logged-in DaoUserV2 and a BusyWindow, and cleanup destroys them in
 * the reverse order. MyFilesEndToEndTest runs the whole path, with real SFTP uploads, against the
 * SSH server fixture.
 */
#include "../sftpsettingskit.h"
#include "client/core/daouserv2.h"
#include "client/core/myclient.h"
#include "client/core/mydossier.h"
#include "client/core/myfichier.h"
#include "client/core/myuser.h"
#include "client/core/sftpsettings.h"
#include "client/forms/dossierpb.h"
#include "client/forms/droparea.h"
#include "client/forms/pagebutton.h"
#include "client/forms/tablewidgetfichiers.h"
#include "client/forms/tablewidgetfileitem.h"
#include "client/forms/tablewidgetflistitem.h"
#include "client/mainwindow/mainwindow.h"
#include "client/transfer/daofichierv2.h"
#include "client/transfer/uploadthread.h"

#include "../core/daotestkit.h"
#include "modalboxcloser.h"
#include "sshdtest.h"
#include "testfiles.h"
#include "testrunner.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QJsonArray>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using namespace daotest;

namespace {

// Builds a folder record in the fake state's shape; a parent of 0 means a top-level folder. The
// idUser of 1234 is the value folderCreation expects in its form.
QJsonObject dossier(int id, const QString &nom, int parent,
                    const QString &date = "2021-01-01 10:00:00")
{
    return {
        {"id", id}, {"idUser", 1234}, {"nom", nom}, {"dossierParent", parent}, {"dateAjout", date}};
}

// Builds a file record; tableOrderAndTexts shows status 3 is never listed, and crypted 1 gives the
// row a padlock.
QJsonObject fichier(int id, const QString &nom, int idDossier, const QString &date, double ko,
                    int statut = 1, int crypted = 0)
{
    return {{"id", id},
            {"idUser", 1234},
            {"nom", nom},
            {"nomInterne", nom},
            {"tailleKo", ko},
            {"dateUpload", date},
            {"dateExpiration", "2036-01-01 10:00:00"},
            {"nbTelechargement", 0},
            {"idDossier", idDossier},
            {"crypted", crypted},
            {"checksum", ""},
            {"statut", statut},
            {"idNas", 1}};
}

QStandardItemModel *tree(const MainWindow &window)
{
    // Returns null if the tree's model is not a QStandardItemModel.
    return qobject_cast<QStandardItemModel *>(window.findChild<QTreeView *>("treeView_2")->model());
}

/** The tree as text: "name(id)[children]" for each item, siblings joined by ",". */
QString treeText(const QStandardItem *parent)
{
    QStringList items;
    for (int r = 0; r < parent->rowCount(); ++r) {
        const QStandardItem *item = parent->child(r);
        QString text
            = QStringLiteral("%1(%2)").arg(item->text()).arg(item->data(Qt::UserRole + 1).toInt());
        if (item->rowCount() > 0)
            text += QLatin1Char('[') + treeText(item) + QLatin1Char(']');
        items << text;
    }
    return items.join(QLatin1Char(','));
}

QString treeText(const MainWindow &window)
{
    return treeText(tree(window)->invisibleRootItem());
}

TableWidgetFichiers *table(const MainWindow &window)
{
    return window.findChild<TableWidgetFichiers *>();
}

TableWidgetFileItem *rowWidget(const MainWindow &window, int row)
{
    // Null when the row has no cell widget, or one of another type.
    return qobject_cast<TableWidgetFileItem *>(table(window)->cellWidget(row, 0));
}

/** Each row: "D:name" or "F:name", then its cells; "-" for a row without a widget. */
QStringList tableRows(const MainWindow &window)
{
    // Folder rows start with "D:", file rows with "F:", and each following non-null column item
    // adds its text after a "|"; rows without a widget read "-".
    QStringList rows;
    const QTableWidget *t = table(window);
    for (int r = 0; r < t->rowCount(); ++r) {
        const TableWidgetFileItem *w = rowWidget(window, r);
        if (!w) {
            rows << QStringLiteral("-");
            continue;
        }
        QStringList cells{(w->isDossier() ? QStringLiteral("D:") + w->getDossier()->getNom()
                                          : QStringLiteral("F:") + w->getFichier()->getNom())};
        for (int c = 1; c < t->columnCount(); ++c)
            if (t->item(r, c))
                cells << t->item(r, c)->text();
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

int rowOf(const MainWindow &window, const QString &name)
{
    for (int r = 0; r < table(window)->rowCount(); ++r) {
        const TableWidgetFileItem *w = rowWidget(window, r);
        if (w && (w->isDossier() ? w->getDossier()->getNom() : w->getFichier()->getNom()) == name)
            return r;
    }
    // -1 when no row's folder or file has that exact name.
    return -1;
}

// Sends a synthetic double click at (2,2), either to the row's widget or to its folder button, so
// both paths into a folder are exercised.
void doubleClickFolder(const MainWindow &window, const QString &name, bool onButton)
{
    TableWidgetFileItem *w = rowWidget(window, rowOf(window, name));
    QVERIFY(w);
    QWidget *target = onButton ? static_cast<QWidget *>(w->getDossierPB()) : w;
    QMouseEvent event(QEvent::MouseButtonDblClick, QPoint(2, 2), target->mapToGlobal(QPoint(2, 2)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

QStringList selectedInTree(const MainWindow &window)
{
    QStringList names;
    // Lists the display text of each selected index, so a single selection gives one name.
    for (const QModelIndex &index :
         window.findChild<QTreeView *>("treeView_2")->selectionModel()->selectedIndexes())
        names << index.data().toString();
    return names;
}

QStandardItem *treeItem(const MainWindow &window, const QString &name)
{
    // Searches the whole tree for an exact text match; returns null when nothing matches, since
    // value(0) on an empty list gives the default.
    const QList<QStandardItem *> found
        = tree(window)->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    return found.value(0);
}

void clickInTree(MainWindow &window, const QString &name)
{
    QTreeView *view = window.findChild<QTreeView *>("treeView_2");
    const QModelIndex index = tree(window)->indexFromItem(treeItem(window, name));
    // The selection is set before clicked is emitted, so the page sees the same state a real mouse
    // click would leave.
    view->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    emit view->clicked(index);
}

QStringList sendListNames(const MainWindow &window)
{
    QStringList names;
    for (const MyFichier *f : window.fichiersEnvoi())
        names << QStringLiteral("%1:%2").arg(f->getId()).arg(f->getNom());
    return names;
}

/** A window whose upload can be made to run without a thread started. */
class BusyWindow : public MainWindow
{
public:
    using MainWindow::MainWindow;
    // The upload thread is created but never started and has no client. The window then holds an
    // upload, and sendRefusedDuringAnUpload checks that sends are refused.
    void occuper(QVector<MyFichier *> *files)
    {
        m_uploadThread = std::make_unique<UpLoadThread>(false, files, getUser(), nullptr,
                                                        getDaoFichier(), false, QString(), nullptr);
    }
};

} // namespace

/** The my-files page against the fake service: tree, table, folders and the send of ticked files.
 */
class MyFilesPageTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void treeOfFolders_data();
    void treeOfFolders();
    void tableOrderAndTexts();
    void foldersOpenFromTheTable();
    void sendTickedFiles();
    void sendRefusedDuringAnUpload();
    void folderCreation_data();
    void folderCreation();
    void creerDisabledWhileTheReplyWaits();
    void reopenAfterACreation();
    void logoutDuringEachWait_data();
    void logoutDuringEachWait();

private:
    void open();

    // Held by unique_ptr so cleanup can choose the destruction order.
    std::unique_ptr<Service> m_service;
    std::unique_ptr<DaoUserV2> m_dao;
    std::unique_ptr<BusyWindow> m_window;
};

// The window gets the DAO's token and passes it to its DAOs; the requests are then cleared so each
// test counts only its own.
void MyFilesPageTest::init()
{
    m_service = std::make_unique<Service>();
    QVERIFY(m_service->started);
    m_dao = std::make_unique<DaoUserV2>(&m_service->user, &m_service->client,
                                        m_service->network.get());
    QVERIFY(m_dao->doLogin(kDemoEmail, kDemoPassword));
    m_window = std::make_unique<BusyWindow>(nullptr, &m_service->user, m_dao.get(),
                                            m_service->network.get());
    m_window->token = m_dao->token;
    m_window->transmettreTokenAuxDaos();
    m_service->fake.clearRequests();
}

void MyFilesPageTest::cleanup()
{
    // The window first, since it holds pointers to the DAO and to the service's members; then the
    // DAO, then the service.
    m_window.reset();
    m_dao.reset();
    m_service.reset();
}

void MyFilesPageTest::open()
{
    // Clicks every page button with that text rather than one at a fixed index.
    for (PageButton *button : m_window->findChildren<PageButton *>())
        if (button->text() == QStringLiteral("MES FICHIERS"))
            button->click();
}

// An empty folder array keeps the fixture's state. Other rows show, by their expected text, which
// root names are recognised and shown as "Mes fichiers" and "Boîte de reception". A mismatch in
// case or accent gives an empty tree. Items reachable only through a cycle hang under the root,
// and self-parented items are dropped. The opened column gives the folder id opened at start, or
// -1 for none.
void MyFilesPageTest::treeOfFolders_data()
{
    QTest::addColumn<QJsonArray>("dossiers");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("opened"); // -1: nothing opened

    QTest::newRow("demo") << QJsonArray() // the fixture's own
                          << "Mes fichiers(5)[Projets(7)[archives 2020(11)[janvier(13)]],"
                             "Photos(9)],Boîte de reception(20)[Recus 2021(21)]"
                          << 5;
    QTest::newRow("Mes fichiers, Boîte de réception")
        << QJsonArray{dossier(3, "Boîte de réception", 0), dossier(1, "Mes fichiers", 0),
                      dossier(2, "a", 1)}
        << "Mes fichiers(1)[a(2)],Boîte de reception(3)" << 1;
    QTest::newRow("letter case and accent differ")
        << QJsonArray{dossier(1, "mes fichiers", 0), dossier(2, "Boîte de reception", 0)} << ""
        << -1;
    QTest::newRow("inbox only") << QJsonArray{dossier(2, "Inbox", 0), dossier(4, "x", 2)}
                                << "Boîte de reception(2)[x(4)]" << -1;
    QTest::newRow("cycle through the root")
        << QJsonArray{dossier(1, "My files", 3), dossier(2, "a", 1), dossier(3, "b", 2)}
        << "Mes fichiers(1)[a(2)[b(3)]]" << 1;
    QTest::newRow("self-parented")
        << QJsonArray{dossier(1, "My files", 1), dossier(2, "a", 2), dossier(3, "b", 1)}
        << "Mes fichiers(1)[b(3)]" << 1;
}

// A root folder is opened with one childrenFolder request carrying its id, and it is selected in
// the tree. Without one, no request goes out, the table stays empty, and the create and add
// buttons stay disabled.
void MyFilesPageTest::treeOfFolders()
{
    QFETCH(QJsonArray, dossiers);
    QFETCH(QString, expected);
    QFETCH(int, opened);
    if (!dossiers.isEmpty()) {
        QJsonObject state = m_service->fake.state();
        state["dossiers"] = dossiers;
        m_service->fake.setState(state);
    }
    open();
    QCOMPARE(treeText(*m_window), expected);
    QCOMPARE(m_window->findChild<QStackedWidget *>("stackedWidget")->currentIndex(), 4);
    const QList<FakeRequest> children
        = m_service->fake.requestsTo(m_service->path("/childrenFolder"));
    const bool root = opened >= 0;
    QCOMPARE(children.size(), root ? 1 : 0);
    if (root) {
        QCOMPARE(children.first().queryValue("idDossier").toInt(), opened);
        QCOMPARE(m_window->dossierAffiche(), long(opened));
        QCOMPARE(selectedInTree(*m_window), QStringList{"Mes fichiers"});
    } else {
        QCOMPARE(table(*m_window)->rowCount(), 0);
    }
    QCOMPARE(m_window->findChild<QPushButton *>("btnCreerDossier")->isEnabled(), root);
    QCOMPARE(m_window->findChild<QPushButton *>("btnAjoutFichiers")->isEnabled(), root);
}

// Folders are listed before files, and the status 3 file is missing. Sizes are converted from Ko:
// 1073741824 Ko divided by 1024 three times gives "1.00 To", and 1048575 Ko divided by 1024 gives
// 1023.999, shown as "1024.00 Mo".
void MyFilesPageTest::tableOrderAndTexts()
{
    QJsonObject state = m_service->fake.state();
    state["dossiers"]
        = QJsonArray{dossier(1, "My files", 0), dossier(2, "beta", 1, "2021-03-04 10:00:00"),
                     dossier(3, "Alpha", 1, "2021-05-06 10:00:00")};
    state["fichiers"]
        = QJsonArray{fichier(11, "vieux.txt", 1, "2021-01-01 10:00:00", 1048575),
                     fichier(12, "neuf.pdf", 1, "2021-02-01 10:00:00", 1073741824, 1, 1),
                     fichier(13, "cache.txt", 1, "2021-03-01 10:00:00", 1, 3)};
    m_service->fake.setState(state);
    open();
    QCOMPARE(tableRows(*m_window),
             QStringList({"D:Alpha|06/05/2021", "D:beta|04/03/2021",
                          "F:neuf.pdf|01/02/2021|01/01/2036|1.00 To",
                          "F:vieux.txt|01/01/2021|01/01/2036|1024.00 Mo"}));
    // 132 is Qt::AlignHCenter (4) plus Qt::AlignVCenter (128): the date and size cells are
    // centred.
    QCOMPARE(int(table(*m_window)->item(0, 1)->textAlignment()), 132);
    QCOMPARE(int(table(*m_window)->item(3, 3)->textAlignment()), 132);
    // Row 2 is neuf.pdf, created with crypted 1, so it has the padlock; row 3 does not.
    QVERIFY(rowWidget(*m_window, 2)->getCadenas());
    QVERIFY(!rowWidget(*m_window, 3)->getCadenas());
}

void MyFilesPageTest::foldersOpenFromTheTable()
{
    open();
    // Three levels down, by the row and by its button: selected in the tree and opened.
    doubleClickFolder(*m_window, "Projets", false);
    doubleClickFolder(*m_window, "archives 2020", true);
    doubleClickFolder(*m_window, "janvier", false);
    QCOMPARE(selectedInTree(*m_window), QStringList{"janvier"});
    QCOMPARE(m_window->dossierAffiche(), 13L);
    QCOMPARE(tableRows(*m_window),
             QStringList{"F:contrat-signe.pdf|05/01/2021|05/01/2036|1.50 Mo"});

    // An inbox folder opens; the tree's selection stays.
    clickInTree(*m_window, "Boîte de reception");
    QCOMPARE(tableRows(*m_window), QStringList{"D:Recus 2021|01/02/2021"});
    doubleClickFolder(*m_window, "Recus 2021", true);
    QCOMPARE(m_window->dossierAffiche(), 21L);
    QCOMPARE(selectedInTree(*m_window), QStringList{"Boîte de reception"});

    // Status 3 is never listed.
    clickInTree(*m_window, "Photos");
    QCOMPARE(tableRows(*m_window), QStringList{"F:vacances.jpg|01/06/2021|01/07/2021|3.05 Mo"});
}

// With no tick the page stays at index 4. With ticks it switches to the send page (index 5), fills
// the send list, restyles the page buttons, and puts the new files at the top of the drop area,
// above the rows the clearing left blank.
void MyFilesPageTest::sendTickedFiles()
{
    open();
    auto *stack = m_window->findChild<QStackedWidget *>("stackedWidget");
    // Nothing ticked: nothing changes.
    m_window->on_btnEnvoyerFichier_clicked();
    QCOMPARE(stack->currentIndex(), 4);
    QVERIFY(m_window->fichiersEnvoi().empty());

    // Two earlier rows of the send list, left blank by the clearing.
    const QString local = QDir::temp().filePath("parvox-myfiles-local.txt");
    QVERIFY(testfiles::writeFile(local, "x"));
    m_dao->setQuotaTotal(1e9);
    // A local file is added first, so there are earlier rows for the send to clear.
    m_window->OnMessage({local});
    auto *drop = m_window->findChild<DropArea *>();
    const int blankRows = drop->rowCount();
    QVERIFY(blankRows >= 1);

    // Tick Photos (a folder) in "Mes fichiers", then a file of Projets.
    rowWidget(*m_window, rowOf(*m_window, "Photos"))->getCheckBox()->setChecked(true);
    m_window->on_btnEnvoyerFichier_clicked();
    QCOMPARE(stack->currentIndex(), 5);
    // The full list reads every file as available.
    QCOMPARE(sendListNames(*m_window), QStringList({"103:vacances.jpg", "91:brouillon.txt"}));
    QVERIFY(m_window->getRenvoiFichiers());
    // Button 2 takes the light inactive style and button 0 the dark active one.
    QCOMPARE(m_window->findChildren<PageButton *>().at(2)->styleSheet(),
             QStringLiteral("background-color:#f2f2f2;color:rgb(130,135,142);border-radius:4px"));
    QCOMPARE(m_window->findChildren<PageButton *>().at(0)->styleSheet(),
             QStringLiteral("background-color:rgb(130, 135, 142);color:#FFF;border-radius:4px"));
    QCOMPARE(drop->rowCount(), blankRows + 2);
    QVERIFY(qobject_cast<TableWidgetFListItem *>(drop->cellWidget(0, 0)));
    QVERIFY(qobject_cast<TableWidgetFListItem *>(drop->cellWidget(1, 0)));
    for (int r = 2; r < drop->rowCount(); ++r)
        QVERIFY(!drop->cellWidget(r, 0));

    // A ticked folder brings every available file below it; a ticked file of it comes twice.
    clickInTree(*m_window, "Projets");
    rowWidget(*m_window, rowOf(*m_window, "archives 2020"))->getCheckBox()->setChecked(true);
    rowWidget(*m_window, rowOf(*m_window, "devis.odt"))->getCheckBox()->setChecked(true);
    // A second send rebuilds the list: the earlier entries are gone and only the new ones appear.
    m_window->menuEnvoyerFichiers();
    QCOMPARE(sendListNames(*m_window), QStringList({"102:devis.odt", "92:contrat-signe.pdf"}));
    QFile::remove(local);
}

void MyFilesPageTest::sendRefusedDuringAnUpload()
{
    open();
    QVector<MyFichier *> none;
    // Occupies the window with an upload before the send, so the send must be refused.
    m_window->occuper(&none);
    rowWidget(*m_window, rowOf(*m_window, "Photos"))->getCheckBox()->setChecked(true);
    ModalBoxCloser closer;
    m_window->on_btnEnvoyerFichier_clicked();
    // Exactly one box was seen, with the refusal text, and neither the page nor the send list
    // changed.
    QCOMPARE(closer.seen().size(), 1);
    QCOMPARE(closer.seen().first().text,
             QStringLiteral("Veillez attendre la fin de l'envoi en cours"));
    QCOMPARE(m_window->findChild<QStackedWidget *>("stackedWidget")->currentIndex(), 4);
    QVERIFY(m_window->fichiersEnvoi().empty());
}

// With nothing selected, the new folder goes under the root (id 5). The fake service gives it id
// 22, and it is appended after its parent's existing children.
void MyFilesPageTest::folderCreation_data()
{
    QTest::addColumn<QString>("selected"); // empty: nothing selected
    QTest::addColumn<int>("parent");
    QTest::addColumn<QString>("tree");
    QTest::newRow("under the selection")
        << "Projets" << 7
        << "Mes fichiers(5)[Projets(7)[archives 2020(11)[janvier(13)],Nouveau(22)],Photos(9)],"
           "Boîte de reception(20)[Recus 2021(21)]";
    QTest::newRow("under Mes fichiers")
        << "" << 5
        << "Mes fichiers(5)[Projets(7)[archives 2020(11)[janvier(13)]],Photos(9),Nouveau(22)],"
           "Boîte de reception(20)[Recus 2021(21)]";
}

void MyFilesPageTest::folderCreation()
{
    QFETCH(QString, selected);
    QFETCH(int, parent);
    QFETCH(QString, tree);
    open();
    if (selected.isEmpty())
        m_window->findChild<QTreeView *>("treeView_2")->selectionModel()->clearSelection();
    else
        clickInTree(*m_window, selected);
    ModalBoxCloser closer;
    // The closer types the name into the creation dialog and presses the button with that text.
    closer.queueAnswer(QStringLiteral("Nouveau"), QStringLiteral("Creer"));
    m_window->findChild<QPushButton *>("btnCreerDossier")->click();

    const QList<FakeRequest> sent = m_service->fake.requestsTo(m_service->path("/createNewFolder"));
    QCOMPARE(sent.size(), 1);
    // The form carries the chosen parent, the typed name and the user id.
    QCOMPARE(
        sent.first().form,
        FakeItems({{"idParent", QString::number(parent)}, {"nom", "Nouveau"}, {"idUser", "1234"}}));
    // The current folder becomes the new folder's parent.
    QCOMPARE(m_window->getDossierCourant(), parent);
    QCOMPARE(treeText(*m_window), tree);
    // At the top of the table, with an empty date until the next refill.
    QCOMPARE(tableRows(*m_window).first(), QStringLiteral("D:Nouveau|"));
    QCOMPARE(table(*m_window)->item(0, 1)->textAlignment(), 0); // not centred
    // The new folder is also appended to the DAO's full folder list.
    QCOMPARE(m_dao->getListeDossiers().last()->getNom(), QStringLiteral("Nouveau"));
}

void MyFilesPageTest::creerDisabledWhileTheReplyWaits()
{
    open();
    // The reply is scripted to arrive slowly in chunks, so the dialog is still open while the
    // request waits.
    m_service->fake.scriptReply(
        m_service->path("/createNewFolder"),
        FakeReply::json(
            {{"newFolder",
              QJsonObject{{"id", 40}, {"idUser", 1234}, {"nom", "Lent"}, {"dossierParent", 5}}}})
            .inChunks(8, 40));
    QString during;
    // Reads the create button's state when the request reaches the service, i.e. during the wait.
    connect(&m_service->fake, &FakeService::requestReceived, this, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        auto *creer = dialog ? dialog->findChild<QPushButton *>("btnCreer") : nullptr;
        during = creer ? (creer->isEnabled() ? "enabled" : "disabled") : "no dialog";
    });
    ModalBoxCloser closer;
    closer.queueAnswer(QStringLiteral("Lent"), QStringLiteral("Creer"));
    m_window->on_btnCreerDossier_clicked();
    QCOMPARE(during, QStringLiteral("disabled"));
    // After the reply, the new row is at the top and no modal widget is left open.
    QCOMPARE(tableRows(*m_window).first(), QStringLiteral("D:Lent|"));
    QVERIFY(!QApplication::activeModalWidget());
}

void MyFilesPageTest::reopenAfterACreation()
{
    open();
    ModalBoxCloser closer;
    closer.queueAnswer(QStringLiteral("Nouveau"), QStringLiteral("Creer"));
    m_window->on_btnCreerDossier_clicked();
    // The new row borrows a record of the full list, which the reopening replaces.
    open();
    // After reopening the page, the new folder's date is the service's current date and the rows
    // follow the reopened listing.
    QCOMPARE(tableRows(*m_window),
             QStringList({"D:Nouveau|" + QDate::currentDate().toString("dd/MM/yyyy"),
                          "D:Photos|12/10/2020", "D:Projets|01/09/2020"}));
    QVERIFY(treeText(*m_window).contains("Nouveau(22)"));
}

void MyFilesPageTest::logoutDuringEachWait_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::newRow("full lists") << "/listMyFiles";
    QTest::newRow("folder content") << "/childrenFolder";
    QTest::newRow("folder creation") << "/createNewFolder";
}

// For each endpoint, a logout is asked as soon as its request arrives, and the reply trickles out
// one chunk at a time. The page slot must return first and the window be freed after it. The
// creation case needs the page open first.
void MyFilesPageTest::logoutDuringEachWait()
{
    QFETCH(QString, endpoint);
    if (endpoint == "/createNewFolder")
        open();
    // The unique_ptr gives the window up, so deleteLater alone ends it and cleanup has no window
    // left to reset.
    QPointer<MainWindow> window = m_window.release();
    window->show();
    QStringList journal;
    connect(window, &QObject::destroyed, this, [&] { journal << "window freed"; });
    connect(&m_service->fake, &FakeService::requestReceived, this, [&](const FakeRequest &r) {
        if (r.path != m_service->path(endpoint))
            return;
        // Queued so the deletion runs from the event loop waiting for the reply, not inside the
        // request signal's emission.
        QTimer::singleShot(0, this, [&] {
            journal << "deletion asked";
            window->setCloseAllowed(true);
            window->close();
            window->deleteLater();
        });
    });
    m_service->fake.scriptReply(m_service->path(endpoint), FakeReply::json({}).inChunks(1, 200));
    if (endpoint == "/createNewFolder") {
        ModalBoxCloser closer;
        closer.queueAnswer(QStringLiteral("Nouveau"), QStringLiteral("Creer"));
        window->on_btnCreerDossier_clicked();
    } else {
        window->init_data_page_mes_fichiers();
    }
    journal << "slot returned";
    QVERIFY(window);
    QTRY_VERIFY(!window);
    QCOMPARE(journal, QStringList({"deletion asked", "slot returned", "window freed"}));
}

/**
 * The personal space end to end: the demo tree, a folder three levels down,
 * a new folder, two files uploaded into it over SFTP, and a sending made of
 * ticked files already on the service.
 */
class MyFilesEndToEndTest : public SshdTest
{
    Q_OBJECT

private slots:
    void initTestCase() { SshdTest::initTestCase(); }
    void cleanupTestCase() { SshdTest::cleanupTestCase(); }
    void init() { SshdTest::init(); }
    void cleanup() { SshdTest::cleanup(); }

    void browseCreateUploadAndSend();
};

// Covers the whole path in one test: browse three folders down, create "Livraison", upload two
// files into it over SFTP through the SSH server fixture, then send the new folder together with
// an existing file.
void MyFilesEndToEndTest::browseCreateUploadAndSend()
{
    Service service;
    QVERIFY(service.started);
    DaoUserV2 dao(&service.user, &service.client, service.network.get());
    QVERIFY(dao.doLogin(kDemoEmail, kDemoPassword));
    service.client.setId(5800);
    dao.setQuotaTotal(1e6);
    dao.tailleMaxFichier = 1e6;
    MainWindow window(nullptr, &service.user, &dao, service.network.get());
    window.token = dao.token;
    window.transmettreTokenAuxDaos();
    window.getDaoFichier()->setSftpSettings(sftpSettingsFor(*m_sshd));
    window.getDaoFichier()->setConnectAttempts(1, 1);
    window.show();

    for (PageButton *button : window.findChildren<PageButton *>())
        if (button->text() == QStringLiteral("MES FICHIERS"))
            button->click();
    QCOMPARE(treeText(window),
             QStringLiteral("Mes fichiers(5)[Projets(7)[archives 2020(11)[janvier(13)]],"
                            "Photos(9)],Boîte de reception(20)[Recus 2021(21)]"));
    QCOMPARE(tableRows(window), QStringList({"D:Photos|12/10/2020", "D:Projets|01/09/2020"}));

    doubleClickFolder(window, "Projets", false);
    doubleClickFolder(window, "archives 2020", false);
    doubleClickFolder(window, "janvier", true);
    QCOMPARE(selectedInTree(window), QStringList{"janvier"});

    ModalBoxCloser closer;
    closer.queueAnswer(QStringLiteral("Livraison"), QStringLiteral("Creer"));
    window.findChild<QPushButton *>("btnCreerDossier")->click();
    QVERIFY(treeItem(window, "Livraison"));
    const int idLivraison = treeItem(window, "Livraison")->data(Qt::UserRole + 1).toInt();

    clickInTree(window, "Livraison");
    const QString a = m_dir->filePath("plan-a.txt");
    const QString b = m_dir->filePath("plan-b.txt");
    QVERIFY(testfiles::writeFile(a, "plan A\n"));
    QVERIFY(testfiles::writeFile(b, "plan B\n"));
    // Replaces the file picker with a function returning the two paths, so no dialog opens.
    window.selecteurs().fichiers = [&](QWidget *) {
        return QStringList{a, b};
    };
    window.findChild<QPushButton *>("btnAjoutFichiers")->click();
    QVERIFY(window.uploadEnCours());
    // Reopening the page meanwhile rebuilds the tree; the upload's folder reloads all the same.
    window.init_data_page_mes_fichiers();
    // Waits up to 60 s for the upload to finish.
    QVERIFY(QTest::qWaitFor([&] { return !window.uploadEnCours(); }, 60000));
    QTRY_COMPARE(window.dossierAffiche(), long(idLivraison));
    QStringList rows = tableRows(window);
    QCOMPARE(rows.size(), 2);
    QVERIFY(rows.at(0).startsWith("F:plan-"));
    QVERIFY(rows.at(1).startsWith("F:plan-"));
    // Each uploaded file was announced once to the service.
    const QList<FakeRequest> announced = service.fake.requestsTo(service.path("/uploadFileSftp"));
    QCOMPARE(announced.size(), 2);
    QStringList uploadedIds;
    for (MyFichier *f : dao.getListeFichiers())
        if (f->getIdDossier() == idLivraison)
            uploadedIds << QString::number(f->getId());
    QCOMPARE(uploadedIds.size(), 2);

    // Tick the new folder and the file beside it, then send them.
    clickInTree(window, "janvier");
    // The folder created earlier is the first row of janvier.
    QCOMPARE(rowOf(window, "Livraison"), 0);
    rowWidget(window, rowOf(window, "Livraison"))->getCheckBox()->setChecked(true);
    rowWidget(window, rowOf(window, "contrat-signe.pdf"))->getCheckBox()->setChecked(true);
    window.findChild<QPushButton *>("btnEnvoyerFichier")->click();
    QCOMPARE(window.findChild<QStackedWidget *>("stackedWidget")->currentIndex(), 5);
    window.findChild<QCheckBox *>("optProtegerEnvoiMdp")->setChecked(false);
    window.findChild<QCheckBox *>("optCryptageFichier")->setChecked(false);
    window.findChild<QLineEdit *>("txtBoxDestinaires")->setText("louis.durand@example.org");
    window.findChild<QPushButton *>("pbAjouter")->click();
    window.findChild<QPushButton *>("qPushBtnEnvoyer")->click();
    QTRY_COMPARE(service.fake.requestsTo(service.path("/envoiDesktop")).size(), 1);
    // Gives any extra send request time to arrive before the counts are checked.
    QTest::qWait(100);
    const FakeRequest sending = service.fake.requestsTo(service.path("/envoiDesktop")).first();
    // The ticked file's id 92 comes first, then the two uploaded files of the ticked folder, each
    // id followed by ";" (for example "92;a;b;" for uploaded ids a and b).
    QCOMPARE(sending.formValue("listeIdNewFile"),
             QStringLiteral("92;") + uploadedIds.join(';') + QLatin1Char(';'));
    QCOMPARE(service.fake.requestsTo(service.path("/uploadFileSftp")).size(),
             2); // nothing uploaded
    QCOMPARE(service.fake.requestsTo(service.path("/envoiDesktop")).size(), 1);
}

PARVOX_TEST_CLASS(MyFilesPageTest)
PARVOX_TEST_CLASS(MyFilesEndToEndTest)
#include "tst_myfilespage.moc"
