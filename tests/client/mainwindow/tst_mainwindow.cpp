/*
 * Checks the main window, mostly without a server: files taken from messages or command-line
 * arguments, close hiding the window, the form's widgets, tab order and name-based slot
 * connections, page navigation, account and help links, the disk-space display and the loader. A
 * few tests start daotest::Service, because the window asks for the country list while it is
 * constructed. Two temporary message handlers capture Qt's log. keepWarnings collects the warnings
 * raised when DAO connections miss their slot. keepDebug collects dumpObjectInfo output, which
 * slotsByName parses into "object signal -> slot" lines. WaitingWindow stands in for a reception
 * page that waits inside its slot.
 */
#include "client/core/myfichier.h"
#include "client/core/myuser.h"
#include "client/forms/droparea.h"
#include "client/forms/pagebutton.h"
#include "client/forms/tablewidgetflistitem.h"
#include "client/mainwindow/mainwindow.h"
#include "client/mainwindow/mainwindowguest.h"
#include "client/transfer/daocontactv2.h"
#include "client/transfer/daoenvoiv2.h"
#include "client/transfer/daogroupe.h"

#include "client/core/constapplication.h"
#include "client/core/daouserv2.h"
#include "client/core/myclient.h"
#include "client/core/mypays.h"
#include "client/core/servicerequest.h"

#include "../core/daotestkit.h"
#include "testrunner.h"

#include <QDesktopServices>
#include <QEventLoop>
#include <QLineEdit>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>
#include <QUrlQuery>

#include <QFile>
#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

/** Records the URLs the desktop would open. */
class UrlCatcher : public QObject
{
    Q_OBJECT

public slots:
    // Must stay a slot, because QDesktopServices calls it by the name "open" given to
    // setUrlHandler.
    void open(const QUrl &url) { urls << url; }

public:
    QList<QUrl> urls;
};

/** A reception page that waits inside its slot, as a page waiting for its request does. */
class WaitingWindow : public MainWindow
{
    Q_OBJECT

public:
    // The loader object lives only for this call, and the test expects the loader to be hidden
    // after either return. The 20 ms local loop lets the page be observed while it waits. On the
    // first call one entry makes the size odd, so the method returns early. On the second call the
    // size becomes 2 and the marker true is added, for {true, true, true} in all.
    void init_data_page_reception() override
    {
        const std::unique_ptr<QObject> loader = m_loaderPourCeSlot();
        QEventLoop wait;
        QTimer::singleShot(20, &wait, &QEventLoop::quit);
        wait.exec();
        shownWhileWaiting << getDetailsLoaderLabel()->isVisible();
        if (shownWhileWaiting.size() % 2)
            return; // early
        shownWhileWaiting << true;
    }

    QList<bool> shownWhileWaiting;
};

class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void sendListTakesEachFileOnce();
    void fileArgumentsOfTheCommandLine_data();
    void fileArgumentsOfTheCommandLine();
    void closeHidesUnlessAllowed();
    void guestHeader();
    void addressBookDaosReachTheWindow();
    void formWidgetsAndTabOrder();
    void connectionsByName();
    void constructionShowsTheSendPage();
    void navigationRunsThePageEachClick();
    void accountAndHelpLinks_data();
    void accountAndHelpLinks();
    void usedSpace_data();
    void usedSpace();
    void countriesUnavailableKeepTheUserList_data();
    void countriesUnavailableKeepTheUserList();
    void loaderAnimation();

private:
    QString makeFile(const QTemporaryDir &folder, const QString &name, int bytes) const;
};

namespace {

// Filled by keepWarnings only between the two qInstallMessageHandler calls in
// addressBookDaosReachTheWindow.
QStringList g_warnings;

void keepWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Keeps warnings, critical messages and fatal messages, and drops debug and info.
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_warnings << message;
}

} // namespace

// Writes `bytes` copies of 'x' and returns the full path. The QFile closes when it leaves scope,
// so the size is on disk before the window reads it.
QString MainWindowTest::makeFile(const QTemporaryDir &folder, const QString &name, int bytes) const
{
    QFile file(folder.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray(bytes, 'x'));
    return file.fileName();
}

void MainWindowTest::sendListTakesEachFileOnce()
{
    QTemporaryDir folder;
    const QString first = makeFile(folder, "a.txt", 1536);
    const QString second = makeFile(folder, "b.bin", 10);
    MyUser user;
    user.setId(1234);
    user.setHash("h");
    MainWindow window(nullptr, &user);
    // Counted first because the window may already have taken files from the test runner's own
    // arguments.
    const int before = int(window.fichiersEnvoi().size()); // the test runner's own arguments

    // Only a.txt is added: the empty entry and the missing path are dropped, and the repeated path
    // is taken once. The second message then adds only b.bin, for two files in all.
    window.OnMessage({first, "", folder.filePath("missing.txt"), first});
    window.OnMessage({second, first});

    QCOMPARE(int(window.fichiersEnvoi().size()), before + 2);
    const MyFichier *added = window.fichiersEnvoi().at(before);
    QCOMPARE(added->getNom(), QStringLiteral("a.txt"));
    QCOMPARE(added->getNomInterne(), first);
    // 1536 bytes divided by 1024 gives a size of 1.5, shown below as "1.50 Ko".
    QCOMPARE(added->getTaille(), 1.5);
    QCOMPARE(added->getIdUser(), 1234);
    auto *table = window.findChild<DropArea *>();
    QVERIFY(table);
    QCOMPARE(table->rowCount(), before + 2);
    // The newest file is inserted at row 0, so b.bin comes before a.txt.
    auto *top = dynamic_cast<TableWidgetFListItem *>(table->cellWidget(0, 0));
    QVERIFY(top);
    QCOMPARE(top->getName(), QStringLiteral("b.bin")); // newest at the top
    auto *next = dynamic_cast<TableWidgetFListItem *>(table->cellWidget(1, 0));
    QCOMPARE(next->getFichier(), added);
    QCOMPARE(next->findChildren<QLabel *>().at(1)->text(), QStringLiteral("1.50 Ko"));
}

void MainWindowTest::fileArgumentsOfTheCommandLine_data()
{
    // Parameters that begin with '-' and empty ones are passed as they are; every other one
    // becomes a path in the temporary folder. "-auto" is never taken as a file, and an empty
    // argument adds nothing.
    QTest::addColumn<QStringList>("parameters");
    QTest::addColumn<int>("files");

    QTest::newRow("files") << QStringList{"a.txt", "b.bin"} << 2;
    QTest::newRow("-auto alone") << QStringList{"-auto"} << 0;
    QTest::newRow("-auto with a file") << QStringList{"-auto", "a.txt", ""} << 1;
}

void MainWindowTest::fileArgumentsOfTheCommandLine()
{
    QFETCH(QStringList, parameters);
    QFETCH(int, files);

    QTemporaryDir folder;
    makeFile(folder, "a.txt", 1);
    makeFile(folder, "b.bin", 1);
    QStringList commandLine{"/opt/parvox/parvox-desktop"};
    for (const QString &parameter : parameters)
        commandLine << (parameter.startsWith('-') || parameter.isEmpty()
                            ? parameter
                            : folder.filePath(parameter));
    // Must be set before the window is constructed, because the constructor reads the arguments.
    // They are cleared straight after so that later windows see none.
    MainWindow::setArgumentsProcessus(commandLine);
    MainWindow window;
    MainWindow::setArgumentsProcessus({});
    QCOMPARE(int(window.fichiersEnvoi().size()), files);
}

void MainWindowTest::closeHidesUnlessAllowed()
{
    MainWindow window;
    window.show();
    // While closing is not allowed, close() refuses and hides the window instead;
    // setCloseAllowed(true) lets the second close go through.
    QVERIFY(!window.close());
    QVERIFY(!window.isVisible());
    window.show();
    window.setCloseAllowed(true);
    QVERIFY(window.close());
}

void MainWindowTest::guestHeader()
{
    MyUser user;
    // The '<' and '>' of the address must come out HTML-escaped in the rich-text label. The window
    // is built without a DAO or a network.
    user.setEmail("invite<b>@x.example");
    MainWindowGuest window(nullptr, &user, nullptr, nullptr);
    QCOMPARE(window.findChild<QLabel *>("libelleoffre")->text(),
             QStringLiteral("invite&lt;b&gt;@x.example - <b>RÉCEPTION DE FICHIER</b>"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Parvox Desktop 2.2"));
}

void MainWindowTest::addressBookDaosReachTheWindow()
{
    MyUser user;
    MainWindow window(nullptr, &user);
    // MainWindow is a DaoWindow that hands out its user. It also holds the groups dialog, which is
    // null until setGestionGroupesDialog sets it.
    auto *services = qobject_cast<DaoWindow *>(&window);
    QVERIFY(services);
    QCOMPARE(services->getUser(), &user);
    QVERIFY(!services->getGestionGroupesDialog());
    QObject dialog;
    window.setGestionGroupesDialog(&dialog);
    QCOMPARE(services->getGestionGroupesDialog(), &dialog);

    // Every connection by signature text finds its slot (a miss only warns).
    g_warnings.clear();
    // The handler is in place only while the DAOs are constructed, because their connections by
    // signature text warn on a miss. It is restored before any check, so failures are logged
    // normally.
    const QtMessageHandler previous = qInstallMessageHandler(keepWarnings);
    QList<MyContact *> contacts;
    DaoContactV2 daoContact(&window, nullptr, &contacts);
    auto *daoGroupe = new DaoGroupe(&window, nullptr, &window);
    auto *daoEnvoi = new DaoEnvoiV2(nullptr, &window);
    QObject stranger;
    // A DaoGroupe whose parent is a plain QObject has no slots to connect to, and so produces the
    // three expected warnings.
    DaoGroupe orphan(&stranger, nullptr, nullptr);
    qInstallMessageHandler(previous);

    QCOMPARE(g_warnings.size(), 3); // only the three of the window without the slots
    QVERIFY(g_warnings.first().contains(QStringLiteral("OnGroupAdded(MyGroupe*)")));
    // Parented to the window, these heap-allocated DAOs are deleted along with it.
    QCOMPARE(daoGroupe->parent(), &window);
    QCOMPARE(daoEnvoi->parent(), &window);
}

namespace {

QStringList g_debug;

// Keeps every message regardless of its type, because dumpObjectInfo reports through the debug
// channel.
void keepDebug(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_debug << message;
}

// "object signal -> slot" for every connection of `object` to a slot of the window named "on_…".
QStringList slotsByName(QObject *object)
{
    // One captured message can hold several lines, so all of them are joined and then split on
    // newlines. A "signal: " line sets the current signal, and each following "-->" line that
    // names an "on_" slot adds one entry, using the line's last word as the slot. For example:
    // "pbAjouter clicked(bool) -> on_pbAjouter_clicked()".
    g_debug.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepDebug);
    object->dumpObjectInfo();
    qInstallMessageHandler(previous);
    QStringList found;
    QString signal;
    const QStringList lines = g_debug.join('\n').split('\n');
    for (const QString &line : lines) {
        const QString text = line.trimmed();
        if (text.startsWith(QLatin1String("signal: ")))
            signal = text.mid(8);
        else if (text.startsWith(QLatin1String("-->")) && text.contains(QLatin1String(" on_")))
            found << object->objectName() + ' ' + signal + " -> " + text.section(' ', -1);
    }
    return found;
}

} // namespace

void MainWindowTest::formWidgetsAndTabOrder()
{
    MainWindow window;
    // The window's minimum and maximum sizes are equal, so its size is fixed at 852 by 689.
    QCOMPARE(window.minimumSize(), QSize(852, 689));
    QCOMPARE(window.maximumSize(), QSize(852, 689));
    const QList<QPair<const char *, const char *>> objects{
        {"centralWidget", "QWidget"},
        {"stackedWidget", "QStackedWidget"},
        {"groupBoxEntete", "QGroupBox"},
        {"h1TopLabel", "QLabel"},
        {"compteLabel", "QLabel"},
        {"helpLabel", "QLabel"},
        {"progressBar", "QProgressBar"},
        {"groupBox_3", "QGroupBox"},
        {"txtBoxObjet", "QTextEdit"},
        {"txtBoxDestinaires", "QLineEdit"},
        {"tableWidgetDestinataires", "QTableWidget"},
        {"frame", "QFrame"},
        {"sendingLifeTime", "QComboBox"},
        {"optCryptageFichier", "QCheckBox"},
        {"tableViewContacts", "QTableView"},
        {"recep_tableView", "QTreeView"},
        {"tableWidgetEnvois", "QTableWidget"},
        {"treeView_2", "QTreeView"},
        {"lineEdit_2", "QLineEdit"},
        {"fil_arianne_bottom", "QLabel"},
        {"label_32", "QLabel"},
        {"line_3", "QFrame"}};
    for (const auto &[name, className] : objects) {
        QObject *object = window.findChild<QObject *>(QString::fromLatin1(name));
        QVERIFY2(object, name);
        // The class name must match exactly, so a subclass of the expected class fails.
        QCOMPARE(object->metaObject()->className(), className);
    }
    for (const char *name : {"mdpEnvoi", "mdpEnvoiBis", "mdpCrypt", "mdpCryptBis"})
        QCOMPARE(window.findChild<QLineEdit *>(name)->echoMode(), QLineEdit::Password);
    QCOMPARE(window.findChild<QPushButton *>("qPushBtnEnvoyer")->font().pointSize(), 12);
    QVERIFY(window.findChild<QPushButton *>("qPushBtnEnvoyer")->font().bold());
    QCOMPARE(window.findChild<QWidget *>("groupBox_7")->geometry(), QRect(0, 154, 850, 560));
    QCOMPARE(window.findChild<QLabel *>("fil_arianne_bottom")->styleSheet(),
             QStringLiteral("\ncolor:#EDEDED;\nborder:none;\nbackground-color:#EDEDED;\n"
                            "border-bottom:3px solid #EDEDED;\n"));

    const QStringList order{"txtBoxDestinaires",
                            "tableWidgetDestinataires",
                            "mesContactsBtn",
                            "btnAjoutDossier",
                            "toolBtnAjoutFichier",
                            "txtBoxObjet",
                            "txtBoxMessage",
                            "sendingLifeTime",
                            "newFileLifeTime",
                            "optAccuseTelechargement",
                            "optAutoriserDestAuhentifies",
                            "optCopieMail",
                            "optSupprimerFichierApres",
                            "optProtegerEnvoiMdp",
                            "optCryptageFichier",
                            "mdpEnvoi",
                            "mdpEnvoiBis",
                            "comboBoxModeEnvoiMDP",
                            "mdpCrypt",
                            "mdpCryptBis",
                            "comboBox_2typEnvoiCLeCryptage",
                            "qPushBtnEnvoyer",
                            "tableViewContacts",
                            "searchContact",
                            "btnImportcsv",
                            "tableWidgetGroupes",
                            "btnOutlook",
                            "btnAjoutUnContact",
                            "btnGroupes",
                            "tableWidgetEnvois",
                            "pushButton_6",
                            "pushButton_7",
                            "pushButton_8",
                            "treeView_2",
                            "btnCreerDossier",
                            "lineEdit_2",
                            "btnAjoutFichiers"};
    // Between two of them the chain only passes the first one's inner widgets.
    for (int i = 0; i + 1 < order.size(); ++i) {
        QWidget *widget = window.findChild<QWidget *>(order.at(i));
        QWidget *next = widget->nextInFocusChain();
        while (widget->isAncestorOf(next))
            next = next->nextInFocusChain();
        QVERIFY2(next->objectName() == order.at(i + 1), qPrintable(order.at(i)));
    }
}

void MainWindowTest::connectionsByName()
{
    MainWindow window;
    QStringList found;
    // Only named objects are dumped, so the unnamed page buttons cannot appear among the "on_"
    // connections.
    for (QObject *object : window.findChildren<QObject *>())
        if (!object->objectName().isEmpty())
            found += slotsByName(object);
    // Both lists are sorted, so the comparison does not depend on the order of children. One
    // textChanged signal of txtBoxDestinaires reaches two slot overloads, which gives two expected
    // entries.
    found.sort();
    QStringList expected{
        "compteLabel linkActivated(QString) -> on_compteLabel_linkActivated(QString)",
        "label_2 linkActivated(QString) -> on_label_2_linkActivated(QString)",
        "pbAjouter clicked(bool) -> on_pbAjouter_clicked()",
        "mesContactsBtn clicked(bool) -> on_mesContactsBtn_clicked()",
        "optProtegerEnvoiMdp clicked(bool) -> on_optProtegerEnvoiMdp_clicked()",
        "optProtegerEnvoiMdp toggled(bool) -> on_optProtegerEnvoiMdp_toggled(bool)",
        "optCryptageFichier clicked(bool) -> on_optCryptageFichier_clicked()",
        "comboBoxModeEnvoiMDP currentIndexChanged(QString) -> "
        "on_comboBoxModeEnvoiMDP_currentIndexChanged(QString)",
        "comboBox_2typEnvoiCLeCryptage currentIndexChanged(QString) -> "
        "on_comboBox_2typEnvoiCLeCryptage_currentIndexChanged(QString)",
        "txtBoxDestinaires editingFinished() -> on_txtBoxDestinaires_editingFinished()",
        "txtBoxDestinaires textChanged(QString) -> on_txtBoxDestinaires_textChanged(QString)",
        "txtBoxDestinaires textChanged(QString) -> on_txtBoxDestinaires_textChanged()",
        "txtBoxDestinaires cursorPositionChanged(int,int) -> "
        "on_txtBoxDestinaires_cursorPositionChanged()",
        "pushButton_6 clicked(bool) -> on_pushButton_6_clicked()",
        "toolBtnAjoutFichier clicked(bool) -> on_toolBtnAjoutFichier_clicked()",
        "btnAjoutDossier clicked(bool) -> on_btnAjoutDossier_clicked()",
        "btnAjoutFichiers clicked(bool) -> on_btnAjoutFichiers_clicked()",
        "qPushBtnEnvoyer clicked(bool) -> on_qPushBtnEnvoyer_clicked()",
        "btnImportcsv clicked(bool) -> on_btnImportcsv_clicked()",
        "btnAjoutUnContact clicked(bool) -> on_btnAjoutUnContact_clicked()",
        "btnGroupes clicked(bool) -> on_btnGroupes_clicked()",
        "searchContact textChanged(QString) -> on_searchContact_textChanged(QString)",
        "btnCreerDossier clicked(bool) -> on_btnCreerDossier_clicked()",
        "btnEnvoyerFichier clicked(bool) -> on_btnEnvoyerFichier_clicked()"};
    expected.sort();
    QCOMPARE(found, expected);

    // The navigation buttons carry no name: one connection each, made in code.
    const QList<PageButton *> buttons = window.findChildren<PageButton *>();
    QCOMPARE(buttons.size(), 5);
    for (PageButton *button : buttons)
        QVERIFY(button->objectName().isEmpty());
}

void MainWindowTest::constructionShowsTheSendPage()
{
    daotest::Service service;
    QVERIFY(service.started);
    service.user.setId(1234);
    service.user.setEmail("demo<i>@parvox.example");
    DaoUserV2 daoUser(&service.user, &service.client, service.network.get());
    // The token holds '+', '/', '&' and '=', and it must reach the "Authorization" header of the
    // /getListePays request sent during construction unchanged.
    daoUser.token = QStringLiteral("jeton+/&=");
    daoUser.setLibOffre(QStringLiteral("Libre accès"));
    MainWindow window(nullptr, &service.user, &daoUser, service.network.get());

    QCOMPARE(service.last("/getListePays").header("Authorization"), QByteArray("jeton+/&="));
    QCOMPARE(window.token, QStringLiteral("jeton+/&="));
    for (DaoService *dao : std::initializer_list<DaoService *>{
             window.getDaoContact(), window.getDaoGroupe(), window.getDaoEnvoi()})
        QCOMPARE(dao->getToken(), window.token);
    QCOMPARE(window.getDaoGroupe()->parent(), &window);
    QCOMPARE(window.windowTitle(), QStringLiteral("Parvox Desktop 2.2"));
    QVERIFY(window.testAttribute(Qt::WA_DeleteOnClose));
    auto *stack = window.findChild<QStackedWidget *>("stackedWidget");
    // The stack has 7 pages and opens on index 5, the send page "groupBox_3".
    QCOMPARE(stack->count(), 7);
    QCOMPARE(stack->currentIndex(), 5);
    QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("groupBox_3"));
    auto *header = window.findChild<QWidget *>("groupBoxEntete");
    QCOMPARE(header->parentWidget(), &window);
    QCOMPARE(header->pos(), QPoint(0, -1));
    QCOMPARE(window.findChild<QLabel *>("libelleoffre")->text(),
             QStringLiteral("demo&lt;i&gt;@parvox.example - <b>Libre accès</b>"));
    // "lblfreemium" shows for the offer "Libre accès" and is hidden for "Premium", as the second
    // window below confirms.
    QVERIFY(!window.findChild<QLabel *>("lblfreemium")->isHidden());
    const QList<PageButton *> buttons = window.findChildren<PageButton *>();
    QStringList texts;
    for (PageButton *button : buttons) {
        texts << button->text();
        const bool send = button->text() == QLatin1String("ENVOYER");
        // Only ENVOYER is selected, and the two style sheets tell the selected button apart from
        // the others.
        QCOMPARE(button->isSelected(), send);
        QCOMPARE(button->styleSheet(),
                 send ? QStringLiteral("color:#FFF;background-color:rgb(130,135,142);"
                                       "border-radius:4px;")
                      : QStringLiteral("color:rgb(130,135,142);background-color:#f2f2f2;"
                                       "border-radius:4px;"));
    }
    QCOMPARE(texts,
             (QStringList{"ENVOYER", "RECEPTION", "MES FICHIERS", "MES ENVOIS", "MES CONTACTS"}));

    daoUser.setLibOffre(QStringLiteral("Premium"));
    MainWindow other(nullptr, &service.user, &daoUser, service.network.get());
    QVERIFY(other.findChild<QLabel *>("lblfreemium")->isHidden());
}

void MainWindowTest::navigationRunsThePageEachClick()
{
    MainWindow window;
    auto *stack = window.findChild<QStackedWidget *>("stackedWidget");
    QSignalSpy pages(&window, &MainWindow::changePage);
    const QList<PageButton *> buttons = window.findChildren<PageButton *>();
    // The stack index each button leads to, position by position: ENVOYER 5, RECEPTION 2, MES
    // FICHIERS 4, MES ENVOIS 3, MES CONTACTS 1. They are clicked from last to first.
    const QList<int> indexes{5, 2, 4, 3, 1};
    for (int i = buttons.size() - 1; i >= 0; --i) {
        buttons.at(i)->click();
        QCOMPARE(stack->currentIndex(), indexes.at(i));
        QVERIFY(buttons.at(i)->isSelected());
    }
    buttons.at(1)->click();
    buttons.at(1)->click(); // the current page is initialised again
    // Five clicks, plus two more on RECEPTION, give 7 changePage signals: clicking the page
    // already shown runs it again.
    QCOMPARE(pages.size(), 7);
    QCOMPARE(pages.last().at(0).toInt(), 2);

    // The loader shows while the page waits, and not after, whichever way it returned.
    WaitingWindow waiting;
    waiting.show();
    PageButton *reception = waiting.findChildren<PageButton *>().at(1);
    reception->click();
    // The loader must be hidden after the early return of the first click and after the full
    // return of the second.
    QVERIFY(!waiting.getDetailsLoaderLabel()->isVisible());
    reception->click();
    QVERIFY(!waiting.getDetailsLoaderLabel()->isVisible());
    QCOMPARE(waiting.shownWhileWaiting, (QList<bool>{true, true, true}));
}

void MainWindowTest::accountAndHelpLinks_data()
{
    QTest::addColumn<QString>("token");
    QTest::newRow("empty") << QString();
    QTest::newRow("plus and slash") << QStringLiteral("a+b/c");
    QTest::newRow("ampersand and equals") << QStringLiteral("a&b=c");
    QTest::newRow("blank") << QStringLiteral("a b");
}

void MainWindowTest::accountAndHelpLinks()
{
    QFETCH(QString, token);
    UrlCatcher catcher;
    // Both schemes go to the catcher, so activating a link records its URL instead of opening a
    // browser.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    MyUser user;
    MyClient client;
    DaoUserV2 daoUser(&user, &client, nullptr);
    daoUser.token = token;
    MainWindow window(nullptr, &user, &daoUser, nullptr);
    emit window.findChild<QLabel *>("compteLabel")->linkActivated(QStringLiteral("#"));
    QCOMPARE(catcher.urls.size(), 1);
    const QUrl url = catcher.urls.first();
    // With no token the link leads to URL_SITE + "/account/profil". Otherwise it leads to URL_SITE
    // + "/" with a token query item that decodes back to exactly the token, even when it contains
    // '+', '/', '&', '=' or a space.
    if (token.isEmpty()) {
        QCOMPARE(url.toString(), URL_SITE + QStringLiteral("/account/profil"));
    } else {
        QCOMPARE(url.toString(QUrl::RemoveQuery), URL_SITE + QStringLiteral("/"));
        QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded), token);
    }
    const QString aide = window.findChild<QLabel *>("helpLabel")->text();
    // The help label's link is URL_EDITEUR followed by CHEMIN_MANUEL.
    QVERIFY(aide.contains(QStringLiteral("href=\"%1\"").arg(URL_EDITEUR + CHEMIN_MANUEL)));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

void MainWindowTest::usedSpace_data()
{
    QTest::addColumn<double>("used");
    QTest::addColumn<double>("total");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    // A total of -1 hides both the bar and the label. The figures read as Ko: 512000 gives "500.00
    // Mo", and 512000 out of 1048576 is 48.8%, shown as 48. A total of 1048576 is exactly 1024 Mo
    // and stays in Mo. A total of 1049600 is 1025 Mo, which switches to "1.00 Go". A total of 0
    // shows 0.
    QTest::newRow("unknown") << 10.0 << -1.0 << -1 << QString();
    QTest::newRow("exactly 1024 Mo stays Mo")
        << 512000.0 << 1048576.0 << 48 << "500.00 Mo sur 1024.00 Mo utilisés";
    QTest::newRow("above 1024 Mo") << 0.0 << 1049600.0 << 0 << "0.00 Mo sur 1.00 Go utilisés";
    QTest::newRow("no total") << 0.0 << 0.0 << 0 << "0.00 Mo sur 0.00 Mo utilisés";
}

void MainWindowTest::usedSpace()
{
    QFETCH(double, used);
    QFETCH(double, total);
    QFETCH(int, value);
    QFETCH(QString, text);
    MainWindow window;
    // The window is shown so that isVisible reflects whether OnDiskSpace hid the bar and the
    // label.
    window.show();
    window.OnDiskSpace(used, total);
    auto *bar = window.findChild<QProgressBar *>("progressBar");
    auto *label = window.findChild<QLabel *>("lblDiskUtilise");
    QCOMPARE(bar->isVisible(), value >= 0);
    QCOMPARE(label->isVisible(), value >= 0);
    if (value >= 0) {
        QCOMPARE(bar->value(), value);
        QCOMPARE(label->text(), text);
    }
}

void MainWindowTest::countriesUnavailableKeepTheUserList_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("error status") << "error";
    QTest::newRow("not JSON") << "garbage";
    QTest::newRow("refused") << "refused";
    QTest::newRow("silent") << "silent";
}

void MainWindowTest::countriesUnavailableKeepTheUserList()
{
    QFETCH(QString, fault);
    daotest::Service service;
    QVERIFY(service.started);
    const QString path = service.path("/getListePays");
    // Four ways for /getListePays to fail: a 500 HTML page, truncated JSON, a refused connection
    // and a reply that never comes.
    if (fault == "error")
        service.fake.scriptReply(path, FakeReply::html(500, "<h1>panne</h1>"));
    else if (fault == "garbage")
        service.fake.scriptReply(path, FakeReply::raw(200, "{\"tousLesPays\": [{"));
    else if (fault == "refused")
        service.refuseConnections();
    else
        service.fake.scriptReply(path, FakeReply::silence());
    // The 300 ms limit bounds the silent case during construction. It is reset to 0 straight
    // after, so later tests keep the default.
    ServiceRequest::setTransferTimeout(300);
    DaoUserV2 daoUser(&service.user, &service.client, service.network.get());
    daoUser.token = QString::fromLatin1(daotest::kDemoToken);
    auto *france = new MyPays;
    france->setLibelle(QStringLiteral("France"));
    auto *belgique = new MyPays;
    belgique->setLibelle(QStringLiteral("Belgique"));
    daoUser.setListePays({france, belgique});

    MainWindow window(nullptr, &service.user, &daoUser, service.network.get());
    ServiceRequest::setTransferTimeout(0);

    // The country list filled in beforehand survives a failed refresh: the same objects, in the
    // same order, with their labels intact.
    QCOMPARE(daoUser.getListePays(), (QList<MyPays *>{france, belgique}));
    QCOMPARE(france->getLibelle(), QStringLiteral("France"));
    QCOMPARE(window.findChild<QStackedWidget *>("stackedWidget")->currentIndex(), 5);
    QCOMPARE(window.windowTitle(), QStringLiteral("Parvox Desktop 2.2"));
    // A refused connection reaches the fake service without being recorded as a request, so it has
    // no count to check.
    if (fault != "refused")
        QCOMPARE(service.fake.requestsTo(path).size(), 1);
}

void MainWindowTest::loaderAnimation()
{
    // The loader animation is a 128 by 128 resource with several frames. Its top-left pixel is
    // fully transparent, and frame 1 differs from frame 0.
    QMovie movie(QStringLiteral(":/images/images/45.gif"));
    QVERIFY(movie.isValid());
    QVERIFY(movie.frameCount() > 1);
    QVERIFY(movie.jumpToFrame(0));
    const QImage first = movie.currentImage();
    QCOMPARE(first.size(), QSize(128, 128));
    QVERIFY(first.hasAlphaChannel());
    QCOMPARE(qAlpha(first.pixel(0, 0)), 0); // the page shows through
    QVERIFY(movie.jumpToFrame(1));
    QVERIFY(movie.currentImage() != first);

    MainWindow window;
    window.show();
    // Once started, the loader label sits at (370, 370) with the movie's size and the movie is
    // running; stop_loader hides the label again.
    window.start_loader();
    QCOMPARE(window.getDetailsLoaderLabel()->geometry(), QRect(370, 370, 128, 128));
    QCOMPARE(window.getDetailsLoaderMovie()->state(), QMovie::Running);
    window.stop_loader();
    QVERIFY(!window.getDetailsLoaderLabel()->isVisible());
}

PARVOX_TEST_CLASS(MainWindowTest)
#include "tst_mainwindow.moc"
