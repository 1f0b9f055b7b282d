/*
 * Qt tests of the contacts page of MainWindow, run against the fake service from the test kit.
 * Page builds a demo user whose DaoUser carries the demo token, creates the window on its first
 * ouvrir(), and reads back the page's contact model, the cell widgets in column 6, the group table
 * and the DAO's own lists. A dialog blocks in exec() as soon as its button is clicked, so each
 * test queues its dialog work with auProchainModal, or answers confirmation boxes with
 * ModalBoxCloser, before it clicks. Tests script replies on the fake service, drive the widgets,
 * then compare the recorded requests with what the table and the DAO lists show.
 */
#include "client/core/daouser.h"
#include "client/core/myclient.h"
#include "client/core/mycontact.h"
#include "client/core/mygroupe.h"
#include "client/core/mypays.h"
#include "client/core/myuser.h"
#include "client/dialogs/gestiongroupesdialog.h"
#include "client/forms/tablewidget2pbcitem.h"
#include "client/forms/tablewidget2pbitem.h"
#include "client/mainwindow/mainwindow.h"

#include "../core/daotestkit.h"
#include "modalboxcloser.h"
#include "testrunner.h"

#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

/**
 * Runs `action` on the next visible modal widget other than `sauf`, from
 * inside its exec(). Gives up after five seconds.
 */
void auProchainModal(std::function<void(QWidget *)> action, const QWidget *sauf = nullptr)
{
    // Parented to qApp so it outlives this call; it fires every 10 ms from whichever event loop is
    // running, including the one inside the modal's exec().
    auto *timer = new QTimer(qApp);
    // Held in a shared_ptr because the lambda captures by copy but must count across ticks; 500
    // ticks of 10 ms make the five seconds.
    auto essais = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        QWidget *box = QApplication::activeModalWidget();
        // The limit is checked before the modal is looked at, so a timer that never finds a box
        // deletes itself and `action` never runs.
        if (++*essais > 500) {
            timer->deleteLater();
            return;
        }
        // `sauf` lets a nested call skip the dialog already open and wait for the box that will
        // open on top of it.
        if (!box || box == sauf || !box->isVisible())
            return;
        // Stopped before `action`, because `action` may block in a nested exec() while this timer
        // could fire again and run it a second time on the same box.
        timer->stop();
        timer->deleteLater();
        action(box);
    });
    timer->start(10);
}

// findChild searches recursively by objectName and type; it gives nullptr when nothing matches,
// and callers use the result without a check.
template<typename T> T *enfant(QWidget *parent, const char *nom)
{
    return parent->findChild<T *>(QString::fromLatin1(nom));
}

// click() emits clicked synchronously, so when the button opens a modal this call returns only
// after that modal closes.
void cliquer(QWidget *parent, const char *nom)
{
    enfant<QPushButton>(parent, nom)->click();
}

/** The window signed in to the demo account of a fresh fake service. */
struct Page
{
    // Built in the initializer list from `service`, `user` and `client`, which are declared before
    // `daoUser` and so already exist here.
    Page()
        : daoUser(&user, &client, service.network.get())
    {
        // 1234 is the idUser written into rows by ajouterContact and the id_user of the group
        // added in addDialog.
        user.setId(1234);
        // The token is set directly, with no login request, so request counts start at the
        // window's own calls.
        daoUser.token = QString::fromUtf8(daotest::kDemoToken);
    }
    // The window goes before the DAO, user and service it was given pointers to.
    ~Page() { window.reset(); }

    /** Contact rows added to the service state: {id, nom, email, extra fields}. */
    void ajouterContact(const QJsonObject &champs)
    {
        // state() is a reference, so rows added before ouvrir() are in the reply to the page's
        // first contact fetch.
        QJsonObject &state = service.fake.state();
        QJsonArray contacts = state.value("contacts").toArray();
        // Defaults for every row; `champs` overrides by key, e.g. {"idGroupe", "4;3;4"} replaces
        // "".
        QJsonObject row{{"idUser", 1234}, {"prenom", ""},   {"societe", ""},  {"telephone", ""},
                        {"portable", ""}, {"idGroupe", ""}, {"id_pays", "1"}, {"id_lang", 1}};
        for (auto it = champs.begin(); it != champs.end(); ++it)
            row[it.key()] = it.value();
        contacts.append(row);
        state["contacts"] = contacts;
    }

    // The window is created only once; a second call re-clicks the contacts button on the same
    // window, which openingTwice and the failed refresh rely on.
    void ouvrir()
    {
        if (!window)
            window = std::make_unique<MainWindow>(nullptr, &user, &daoUser, service.network.get());
        window->on_m_pbMescontacts_clicked();
    }

    // Each accessor queries the widgets by objectName again on every call instead of keeping a
    // pointer.
    QWidget *pageContacts() const { return enfant<QWidget>(window.get(), "page_2_contact"); }
    QTableView *vue() const { return enfant<QTableView>(pageContacts(), "tableViewContacts"); }
    QStandardItemModel *modele() const
    {
        // nullptr if the view's model is not a QStandardItemModel.
        return qobject_cast<QStandardItemModel *>(vue()->model());
    }
    QTableWidget *groupes() const
    {
        return enfant<QTableWidget>(pageContacts(), "tableWidgetGroupes");
    }

    /** Column `colonne` of every row, joined by ",". */
    QString colonne(int colonne = 0) const
    {
        // Rows in model order; QTableView::sortByColumn sorts the QStandardItemModel itself, so a
        // sort shows up here.
        QStringList out;
        for (int row = 0; row < modele()->rowCount(); ++row)
            out << modele()->index(row, colonne).data().toString();
        return out.join(',');
    }
    QString lignesGroupes() const
    {
        QStringList out;
        // Label, '=', second column; the expected strings pair each label with its group id, e.g.
        // Clients=3.
        for (int row = 0; row < groupes()->rowCount(); ++row)
            out << groupes()->item(row, 0)->text() + '=' + groupes()->item(row, 1)->text();
        return out.join(',');
    }
    // -1 when no row shows that id, which is how a deleted contact is checked to be gone.
    int ligneDe(int id) const
    {
        for (int row = 0; row < modele()->rowCount(); ++row)
            if (modele()->index(row, 0).data().toString() == QString::number(id))
                return row;
        return -1;
    }
    // Column 6 holds the Modifier/Supprimer widget; nullptr when the row got no index widget.
    TableWidget2pbcItem *cellule(int row) const
    {
        return qobject_cast<TableWidget2pbcItem *>(vue()->indexWidget(modele()->index(row, 6)));
    }
    QString idsListe() const
    {
        // Read from the DAO list rather than the table, so tests can check that both agree.
        return daotest::ids(*daoUser.getListeContacts(),
                            [](const MyContact *c) { return c->getId(); });
    }
    QString idsGroupes() const
    {
        return daotest::ids(*daoUser.getListeGroupes(),
                            [](const MyGroupe *g) { return g->getIdGroupe(); });
    }
    MyContact *contact(int id) const
    {
        for (MyContact *c : *daoUser.getListeContacts())
            if (c->getId() == id)
                return c;
        return nullptr;
    }
    void chercher(const QString &texte)
    {
        // The slot is called directly after setText, so the search runs without depending on a
        // signal connection.
        enfant<QLineEdit>(pageContacts(), "searchContact")->setText(texte);
        window->on_searchContact();
    }
    FakeRequest dernier(const char *endpoint) const { return service.last(endpoint); }
    // Counts every request recorded for the endpoint since the service was created, across both
    // openings.
    int nombre(const char *endpoint) const
    {
        return service.fake.requestsTo(service.path(endpoint)).size();
    }

    daotest::Service service;
    MyUser user;
    MyClient client;
    DaoUser daoUser;
    std::unique_ptr<MainWindow> window;
};

/** The in-place editor shown in a table (closed ones wait for their deletion, hidden). */
QLineEdit *editeurOuvert(QTableWidget *table)
{
    // Closed editors stay as hidden children until their deletion, so only a visible one is the
    // open editor.
    for (QLineEdit *editeur : table->viewport()->findChildren<QLineEdit *>())
        if (editeur->isVisible())
            return editeur;
    return nullptr;
}

} // namespace

class ContactsPageTest : public QObject
{
    Q_OBJECT

private slots:
    void openingTwice();
    void cellsFollowTheirContact_data();
    void cellsFollowTheirContact();
    void twoQuickDeletions();
    void search_data();
    void search();
    void addDialog_data();
    void addDialog();
    void addDialogKeepsARefusedAddress();
    void editRoundTrip_data();
    void editRoundTrip();
    void groupsDialog();
    void groupsDialogRename();
    void importCsv();
    void logoutWithADialogOpen_data();
    void logoutWithADialogOpen();
};

// Opening the page twice must rebuild the same rows, group lines and cell widgets, without piling
// up completers.
void ContactsPageTest::openingTwice()
{
    Page page;
    page.ouvrir();
    // Completers present after the first opening, compared after the second one.
    const int completers = page.window->findChildren<QCompleter *>().size();
    page.ouvrir();
    QCOMPARE(page.colonne(0), QStringLiteral("501,502,503,504"));
    QCOMPARE(page.colonne(5), QStringLiteral("+330700000000,,+330600000001,+ - "));
    QCOMPARE(page.lignesGroupes(), QStringLiteral("Tous les contacts=0,Clients=3,Fournisseurs=4"));
    for (int row = 0; row < 4; ++row)
        QVERIFY(page.cellule(row));
    // The expected header keeps its trailing space.
    QCOMPARE(page.modele()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Société "));
    QVERIFY(!(page.modele()->item(0, 4)->flags() & Qt::ItemIsEditable));
    // The page's completer replaced, the old one gone.
    QCOMPARE(page.window->findChildren<QCompleter *>().size(), completers);
    // Each opening fetches the group list once: two openings, two requests.
    QCOMPARE(page.nombre("/getListeGroupeContacts"), 2);
}

void ContactsPageTest::cellsFollowTheirContact_data()
{
    QTest::addColumn<QString>("etat");
    QTest::addColumn<QString>("ids");

    // `etat` chooses how the table is reshaped before its last row's buttons are used; `ids` is
    // the expected column 0 afterwards.
    QTest::newRow("group filter") << "filter"
                                  << "503,504";
    QTest::newRow("search") << "search"
                            << "503";
    QTest::newRow("sort on Nom") << "sort"
                                 << "501,504,502,503";
    // The contact list request answers 500 with HTML on the second opening; the table from the
    // first opening must stay as it was.
    QTest::newRow("failed refresh over an old table") << "failed"
                                                      << "501,502,503,504";
}

void ContactsPageTest::cellsFollowTheirContact()
{
    QFETCH(QString, etat);
    QFETCH(QString, ids);

    Page page;
    page.ouvrir();
    if (etat == "filter") {
        // Row 2 of the group table is "Fournisseurs", which holds 503 and 504.
        page.window->OnGroupeSelected(2, 0);
    } else if (etat == "search") {
        page.chercher("roux");
    } else if (etat == "sort") {
        page.vue()->sortByColumn(2, Qt::AscendingOrder);
    } else {
        // The second ouvrir() reuses the window, so only the refresh fails.
        page.service.fake.scriptReply(page.service.path("/GetListeContacts"),
                                      FakeReply::html(500, "<h1>down</h1>"));
        page.ouvrir();
    }
    QCOMPARE(page.colonne(0), ids);

    // "Modifier" on the last row opens that row's contact.
    const int row = page.modele()->rowCount() - 1;
    const int id = page.modele()->index(row, 0).data().toString().toInt();
    QString nomOuvert;
    // Queued before the click, which blocks until the dialog is rejected.
    auProchainModal([&](QWidget *dialog) {
        nomOuvert = enfant<QLineEdit>(dialog, "lineEditNom")->text();
        qobject_cast<QDialog *>(dialog)->reject();
    });
    page.cellule(row)->getModifyButton()->click();
    // The name the dialog showed must be the DAO contact's name for the row's id.
    QCOMPARE(nomOuvert, page.contact(id)->getNom());

    // "Supprimer" then "Non": nothing; then "Oui": that contact goes.
    ModalBoxCloser non(ModalBoxCloser::Action::ClickButton);
    non.setButtonText("Non");
    page.cellule(row)->getDeleteButton()->click();
    // Exactly one confirmation box per click, of the expected class and text.
    QCOMPARE(non.seen().size(), 1);
    QCOMPARE(non.seen().first().className, QStringLiteral("confirmersuppressionDialog"));
    QCOMPARE(non.seen().first().text, QStringLiteral("Souhaitez vous supprimer ce contact ?"));
    // "Non" sends nothing.
    QCOMPARE(page.nombre("/deleteContact"), 0);
    non.setButtonText("Oui");
    page.cellule(row)->getDeleteButton()->click();
    // The id travels in the query string as idContact.
    QCOMPARE(page.dernier("/deleteContact").queryValue("idContact"), QString::number(id));
    // The contact leaves the table, the DAO list and the ids alike.
    QCOMPARE(page.ligneDe(id), -1);
    QVERIFY(!page.contact(id));
    QVERIFY(!page.idsListe().contains(QString::number(id)));
}

void ContactsPageTest::twoQuickDeletions()
{
    Page page;
    page.ouvrir();
    // Row found by id because the table order is not assumed.
    const int row = page.ligneDe(502);
    QPushButton *supprimer = page.cellule(row)->getDeleteButton();
    ModalBoxCloser oui(ModalBoxCloser::Action::ClickButton);
    oui.setButtonText("Oui");
    // The second click comes while the first deletion waits for its reply.
    page.service.fake.scriptReply(
        page.service.path("/deleteContact"),
        FakeReply::json({{"isDeleted", true}, {"idContact", 502}}).inChunks(8, 40));
    // With `supprimer` as context, the queued click is dropped if the button is destroyed first.
    QTimer::singleShot(100, supprimer, [supprimer] { supprimer->click(); });
    supprimer->click();
    // Both clicks reach the service, yet 502 is removed once and the other rows keep their order.
    QTRY_COMPARE(page.nombre("/deleteContact"), 2);
    QCOMPARE(page.idsListe(), QStringLiteral("501,503,504"));
    QCOMPARE(page.colonne(0), QStringLiteral("501,503,504"));
}

void ContactsPageTest::search_data()
{
    QTest::addColumn<QString>("texte");
    QTest::addColumn<QString>("ids");

    // Whole addresses match in any case, and so does a whole last name; a last-name prefix, a
    // first name and a leading blank match nothing.
    QTest::newRow("sub-domain") << "x@mail.exemple.fr"
                                << "601";
    QTest::newRow("long ending") << "a@b.museum"
                                 << "602";
    QTest::newRow("other case") << "A@B.FR"
                                << "603";
    QTest::newRow("last name, other case") << "DURAND"
                                           << "501";
    QTest::newRow("last-name prefix") << "Dur"
                                      << "";
    QTest::newRow("first name") << "Louis"
                                << "";
    QTest::newRow("blank before an address") << " a@b.fr"
                                             << "";
    // An empty search shows every contact, the added ones last.
    QTest::newRow("empty: all") << ""
                                << "501,502,503,504,601,602,603";
}

void ContactsPageTest::search()
{
    QFETCH(QString, texte);
    QFETCH(QString, ids);

    Page page;
    // Added before ouvrir(), so they are in the first fetch of the list.
    page.ajouterContact({{"id", 601}, {"nom", "X"}, {"email", "x@mail.exemple.fr"}});
    page.ajouterContact({{"id", 602}, {"nom", "M"}, {"email", "a@b.museum"}});
    page.ajouterContact({{"id", 603}, {"nom", "B"}, {"email", "a@b.fr"}});
    page.ouvrir();
    page.chercher(texte);
    QCOMPARE(page.colonne(0), ids);
    // Every row still shown after the search keeps its cell widget.
    for (int row = 0; row < page.modele()->rowCount(); ++row)
        QVERIFY(page.cellule(row));
}

void ContactsPageTest::addDialog_data()
{
    QTest::addColumn<QJsonArray>("pays");
    QTest::addColumn<QString>("codes");
    QTest::addColumn<QString>("codeEnvoye");
    QTest::addColumn<QString>("paysEnvoye");

    // Builds one country row as the service sends it, with a numeric dialling code.
    const auto p = [](const char *id, const char *nom, QJsonValue code) {
        return QJsonObject{{"id", id}, {"libelle", nom}, {"indicatif", code}, {"langue", "fr"}};
    };
    // Codes listed in numeric order with "1-684" first; the sent code and country id are the
    // expected defaults for each row.
    QTest::newRow("code sort") << QJsonArray{p("1", "Maroc", 212),      p("2", "France", 33),
                                             p("3", "Russie", 7),       p("4", "Canada", 1),
                                             p("5", "Royaume-Uni", 44), p("7", "Etats-Unis", 1)}
                               << "1-684,1,1,7,33,44,212"
                               << "33"
                               << "2";
    QTest::newRow("no 33") << QJsonArray{p("1", "Maroc", 212), p("3", "Russie", 7)} << "7,212"
                           << "7"
                           << "1";
    // No country: no codes listed and both fields sent empty.
    QTest::newRow("no country") << QJsonArray() << ""
                                << ""
                                << "";
}

void ContactsPageTest::addDialog()
{
    QFETCH(QJsonArray, pays);
    QFETCH(QString, codes);
    QFETCH(QString, codeEnvoye);
    QFETCH(QString, paysEnvoye);

    Page page;
    page.service.fake.state()["pays"] = pays;
    // A second group labelled "Clients", id 9, added next to the one with id 3.
    QJsonArray groupes = page.service.fake.state().value("groupes").toArray();
    groupes.append(QJsonObject{{"id", 9}, {"id_user", 1234}, {"libelle", "Clients"}});
    page.service.fake.state()["groupes"] = groupes;
    page.ouvrir();
    // Only the "code sort" row gets the extra country.
    if (QTest::currentDataTag() == QLatin1String("code sort")) {
        // A code that is not a number (the service sends numbers) sorts as 0.
        auto *samoa = new MyPays;
        samoa->setId("6");
        samoa->setLibelle("Samoa");
        samoa->setIndicatif("1-684");
        // Appended to the DAO list after the page opened; the add dialog, built later, lists it.
        page.daoUser.getListePays().append(samoa);
    }

    QString vus;
    auProchainModal([&](QWidget *dialog) {
        QComboBox *prefixes = enfant<QComboBox>(dialog, "cmbBoxPrefixe");
        QStringList textes;
        for (int i = 0; i < prefixes->count(); ++i)
            textes << prefixes->itemText(i);
        vus = textes.join(',');
        enfant<QLineEdit>(dialog, "lineEditEMail")->setText("jérôme@mail.exemple.museum");
        enfant<QLineEdit>(dialog, "lineEditNom")->setText("Nouveau");
        QListWidget *existants = enfant<QListWidget>(dialog, "listWidgetGroupes");
        // The second "Clients" (id 9): the first of that label (id 3) is sent.
        existants->setCurrentRow(2);
        cliquer(dialog, "btnSel");
        cliquer(dialog, "btnValider");
    });
    // Blocks until btnValider closes the dialog inside the queued action.
    cliquer(page.window.get(), "btnAjoutUnContact");

    QCOMPARE(vus, codes);
    const FakeRequest envoi = page.dernier("/addContact");
    QCOMPARE(envoi.formValue("email"), QStringLiteral("jérôme@mail.exemple.museum"));
    QCOMPARE(envoi.formValue("indicatifPays"), codeEnvoye);
    QCOMPARE(envoi.formValue("id_pays"), paysEnvoye);
    // Group 3 is sent even though id 9 was picked, as the comment above row 2 states.
    QCOMPARE(envoi.formValue("listeIdGroupes"), QStringLiteral("3"));
    QCOMPARE(envoi.formValue("id_lang"), QStringLiteral("1"));
    QCOMPARE(envoi.formValue("externe"), QStringLiteral("0"));
    // The new contact is appended as the last row, with its cell widget.
    QCOMPARE(page.colonne(2).split(',').last(), QStringLiteral("Nouveau"));
    QVERIFY(page.cellule(page.modele()->rowCount() - 1));
}

// A refused address shows one error box, keeps the dialog open with what was typed, and sends
// nothing.
void ContactsPageTest::addDialogKeepsARefusedAddress()
{
    Page page;
    page.ouvrir();
    QStringList boites;
    QString gardes;
    auProchainModal([&](QWidget *dialog) {
        enfant<QLineEdit>(dialog, "lineEditNom")->setText("Martin");
        enfant<QLineEdit>(dialog, "lineEditEMail")->setText("a@b");
        // Waits for the error box opened on top of `dialog`, not `dialog` itself.
        auProchainModal(
            [&](QWidget *box) {
                boites << box->windowTitle() + ':' + enfant<QLabel>(box, "lblmsg")->text();
                qobject_cast<QDialog *>(box)->reject();
            },
            dialog);
        // Blocks in the error box's exec() until the nested action rejects it.
        cliquer(dialog, "btnValider");
        // Read after the box has closed: name, address, and 1 if the dialog is still visible.
        gardes = enfant<QLineEdit>(dialog, "lineEditNom")->text() + '|'
            + enfant<QLineEdit>(dialog, "lineEditEMail")->text() + '|'
            + QString::number(dialog->isVisible());
        qobject_cast<QDialog *>(dialog)->reject();
    });
    cliquer(page.window.get(), "btnAjoutUnContact");
    QCOMPARE(boites, QStringList{"Erreur:Erreur sur l'email"});
    QCOMPARE(gardes, QStringLiteral("Martin|a@b|1"));
    QCOMPARE(page.nombre("/addContact"), 0);
}

void ContactsPageTest::editRoundTrip_data()
{
    QTest::addColumn<bool>("change");
    QTest::newRow("untouched") << false;
    QTest::newRow("changed") << true;
}

void ContactsPageTest::editRoundTrip()
{
    QFETCH(bool, change);

    Page page;
    // Odd values on purpose: a trailing blank in the email, an unknown country, a duplicated group
    // id.
    page.ajouterContact({{"id", 701},
                         {"nom", "Odd"},
                         {"email", "odd@exemple.fr "},
                         {"telephone", "0140"},
                         {"portable", "0611"},
                         {"id_pays", "77"},
                         {"indicatifPays", 999},
                         {"id_lang", 0},
                         {"externe", 2},
                         {"idGroupe", "4;3;4"}});
    page.ouvrir();
    auProchainModal([&](QWidget *dialog) {
        // Index 1 or 2 of each combo; the changed row expects "2", "3", "1" and "33" to be sent.
        if (change) {
            enfant<QComboBox>(dialog, "cmbBoxPays")->setCurrentIndex(1);
            enfant<QComboBox>(dialog, "cmbBoxLangue")->setCurrentIndex(2);
            enfant<QComboBox>(dialog, "cmbBoxExterne")->setCurrentIndex(1);
            enfant<QComboBox>(dialog, "cmbBoxPrefixe")->setCurrentIndex(1);
        }
        cliquer(dialog, "btnValider");
    });
    page.cellule(page.ligneDe(701))->getModifyButton()->click();

    const FakeRequest envoi = page.dernier("/updateContact");
    // idContact must come first in the form body.
    QVERIFY(envoi.body.startsWith("idContact=701&"));
    QCOMPARE(envoi.formValue("email"), QStringLiteral("odd@exemple.fr"));
    QCOMPARE(envoi.formValue("telephone"), QStringLiteral("0140"));
    // "4;3;4" goes back as "3;4": duplicates dropped, ids in ascending order.
    QCOMPARE(envoi.formValue("listeIdGroupes"), QStringLiteral("3;4"));
    const QStringList attendu
        = change ? QStringList{"2", "3", "1", "33"} : QStringList{"77", "0", "2", "999"};
    QCOMPARE((QStringList{envoi.formValue("id_pays"), envoi.formValue("id_lang"),
                          envoi.formValue("externe"), envoi.formValue("indicatifPays")}),
             attendu);
    // The DAO copy keeps the trimmed address too.
    QCOMPARE(page.contact(701)->getEmail(), QStringLiteral("odd@exemple.fr"));
}

void ContactsPageTest::groupsDialog()
{
    Page page;
    // Contact 801 lists group 4 twice.
    page.ajouterContact({{"id", 801}, {"nom", "Twice"}, {"idGroupe", "4;4"}});
    page.ouvrir();
    QStringList etapes;
    auProchainModal([&](QWidget *widget) {
        auto *dialog = qobject_cast<GestionGroupesDialog *>(widget);
        QTableWidget *table = enfant<QTableWidget>(dialog, "tableWidgetGroupes");
        const auto lignes = [table] {
            QStringList out;
            for (int row = 0; row < table->rowCount(); ++row)
                out << table->item(row, 0)->text() + ':' + table->item(row, 1)->text();
            return out.join(',');
        };
        etapes << lignes();
        QLineEdit *nom = enfant<QLineEdit>(dialog, "lineEditGroupe");
        nom->setText("clients");
        // One request per Enter, even when the first one is lost.
        page.service.fake.scriptReply(page.service.path("/addGroup"),
                                      FakeReply::html(500, "<h1>down</h1>"));
        QTest::keyClick(nom, Qt::Key_Return);
        etapes << QString::number(page.nombre("/addGroup")) + ' ' + lignes();
        // The second Enter sends again and "clients" is listed first with 0.
        QTest::keyClick(nom, Qt::Key_Return);
        etapes << QString::number(page.nombre("/addGroup")) + ' ' + lignes();
        // A third Enter and an empty name on btnAjouter both send nothing: the count stays at 2.
        QTest::keyClick(nom, Qt::Key_Return); // listed now: nothing sent
        nom->setText("");
        cliquer(dialog, "btnAjouter");
        etapes << QString::number(page.nombre("/addGroup"));

        // "Fournisseurs" (id 4) deleted: rows, lists and every contact's ids.
        const int row = 1;
        auto *cellule = qobject_cast<TableWidget2pbItem *>(table->cellWidget(row, 2));
        // Deleting group 4 removes its row and strips id 4 from every contact, including 801's
        // duplicate.
        cellule->getDeleteButton()->click();
        etapes << lignes();

        // A refused deletion: the box, nothing changes.
        page.service.fake.scriptReply(page.service.path("/deleteGroup"),
                                      FakeReply::json({{"isDeleted", false}, {"idGroupe", 3}}));
        QString titre;
        auProchainModal(
            [&](QWidget *box) {
                titre = box->windowTitle();
                qobject_cast<QDialog *>(box)->reject();
            },
            dialog);
        qobject_cast<TableWidget2pbItem *>(table->cellWidget(1, 2))->getDeleteButton()->click();
        etapes << titre + ' ' + lignes();
        dialog->reject();
    });
    cliquer(page.window.get(), "btnGroupes");

    QCOMPARE(etapes,
             (QStringList{"Fournisseurs:3,Clients:2", "1 Fournisseurs:3,Clients:2",
                          "2 clients:0,Fournisseurs:3,Clients:2", "2", "clients:0,Clients:2",
                          "Erreur de suppression du groupe clients:0,Clients:2"}));
    // The group added through the dialog took id 5.
    QCOMPARE(page.idsGroupes(), QStringLiteral("3,5"));
    QCOMPARE(page.lignesGroupes(), QStringLiteral("Tous les contacts=0,Clients=3,clients=5"));
    QVERIFY(page.contact(801)->getListeIdGroupes().isEmpty());
    QCOMPARE(page.contact(503)->getListeIdGroupes(), QList<int>{3});
    // After the dialog closes, the window still hands out a GestionGroupesDialog.
    QCOMPARE(page.window->getGestionGroupesDialog()->metaObject()->className(),
             "GestionGroupesDialog");
}

void ContactsPageTest::groupsDialogRename()
{
    Page page;
    page.ouvrir();
    QStringList etapes;
    auProchainModal([&](QWidget *widget) {
        auto *dialog = qobject_cast<GestionGroupesDialog *>(widget);
        QTableWidget *table = enfant<QTableWidget>(dialog, "tableWidgetGroupes");
        const auto cellule = [table](int row) {
            return qobject_cast<TableWidget2pbItem *>(table->cellWidget(row, 2));
        };
        // First row's label, both rename button texts, and rename plus delete requests sent.
        const auto etat = [&] {
            return table->item(0, 0)->text() + '|' + cellule(0)->getRenameButton()->text() + '|'
                + cellule(1)->getRenameButton()->text() + '|'
                + QString::number(page.nombre("/renameGroup") + page.nombre("/deleteGroup"));
        };
        // Row 0 is "Fournisseurs" (id 4). Renommer, type, Annuler: the label comes back.
        cellule(0)->getRenameButton()->click();
        // Renommer opened an editor in the table's viewport.
        editeurOuvert(table)->setText("Typed");
        // The delete button acts as Annuler while row 0 is being renamed: label back, nothing
        // sent.
        cellule(0)->getDeleteButton()->click();
        etapes << etat();
        // Renommer on row 0; row 1's buttons do nothing meanwhile.
        cellule(0)->getRenameButton()->click();
        // Row 1's buttons are ignored while row 0's rename button reads "Valider".
        cellule(1)->getRenameButton()->click();
        cellule(1)->getDeleteButton()->click();
        etapes << etat();
        // "Valider" with the editor still open sends what was typed.
        editeurOuvert(table)->setText("Sous-traitants");
        // Clicking Valider with the editor open sends one rename with the typed text.
        cellule(0)->getRenameButton()->click();
        etapes << etat();
        dialog->reject();
    });
    cliquer(page.window.get(), "btnGroupes");

    QCOMPARE(etapes,
             (QStringList{"Fournisseurs|Renommer|Renommer|0", "Fournisseurs|Valider|Renommer|0",
                          "Sous-traitants|Renommer|Renommer|1"}));
    QCOMPARE(page.dernier("/renameGroup").formValue("nomGroupe"), QStringLiteral("Sous-traitants"));
    QCOMPARE(page.lignesGroupes(),
             QStringLiteral("Tous les contacts=0,Clients=3,Sous-traitants=4"));
}

void ContactsPageTest::importCsv()
{
    Page page;
    page.ouvrir();
    QTemporaryDir dossier;
    const QString chemin = dossier.filePath("contacts.csv");
    QFile fichier(chemin);
    QVERIFY(fichier.open(QIODevice::WriteOnly));
    fichier.write("Dupont, fils;n;p;e;  06  12 \n\na;b;c\n");
    fichier.close();

    QStringList vu;
    // The first choice is cancelled, the second one picks the file.
    QStringList choix{QString(), chemin};
    // The file chooser is replaced, so no system dialog opens; title and filter are kept only for
    // non-empty answers.
    page.window->selecteurs().fichier
        = [&](QWidget *, const QString &titre, const QString &filtre) {
              if (!choix.first().isEmpty())
                  vu << titre + ' ' + filtre;
              return choix.takeFirst();
          };
    auProchainModal([&](QWidget *dialog) {
        // Cancelled chooser: "Importer" does nothing.
        cliquer(dialog, "btnParcourir");
        cliquer(dialog, "btnImporter");
        // After a cancelled choice, "Importer" leaves the dialog visible: "1".
        vu << QString::number(dialog->isVisible());
        cliquer(dialog, "btnParcourir");
        QListWidget *groupes = enfant<QListWidget>(dialog, "listWidgetGroupes");
        // Row 1 picked twice with btnSel, so its group id 4 is sent twice.
        groupes->setCurrentRow(1);
        cliquer(dialog, "btnSel");
        cliquer(dialog, "btnSel");
        auProchainModal(
            [&](QWidget *box) {
                vu << enfant<QLabel>(box, "lblmsg")->text();
                qobject_cast<QDialog *>(box)->reject();
            },
            dialog);
        // Import shows a box ending with ": 2, 3", then the dialog closes.
        cliquer(dialog, "btnImporter");
    });
    cliquer(page.window.get(), "btnImportcsv");

    QCOMPARE(vu.value(0), QStringLiteral("1"));
    QCOMPARE(vu.value(1), QStringLiteral("Ouvrir un fichier csv csv (*.csv)"));
    QVERIFY(vu.value(2).endsWith(QStringLiteral(": 2, 3")));
    QCOMPARE(page.nombre("/addListeContacts"), 1);
    const FakeRequest envoi = page.dernier("/addListeContacts");
    QCOMPARE(envoi.formValue("listeContacts"), QStringLiteral("e,n,p,Dupont  fils,06 12;"));
    QCOMPARE(envoi.formValue("listeIdGroupes"), QStringLiteral("4,4"));
    // The import dialog is no longer a child of the window.
    QVERIFY(!enfant<QDialog>(page.window.get(), "ImportcsvDialog"));
}

void ContactsPageTest::logoutWithADialogOpen_data()
{
    QTest::addColumn<QString>("bouton");
    QTest::addColumn<QString>("endpoint");

    QTest::newRow("add") << "btnAjoutUnContact"
                         << "/addContact";
    QTest::newRow("edit") << "Modifier"
                          << "/updateContact";
    QTest::newRow("delete question") << "Supprimer"
                                     << "/deleteContact";
    QTest::newRow("groups") << "btnGroupes"
                            << "/addGroup";
    QTest::newRow("import") << "btnImportcsv"
                            << "/addListeContacts";
}

// Logging out while a dialog runs: the window must go, nothing must be sent and no modal must stay
// open.
void ContactsPageTest::logoutWithADialogOpen()
{
    QFETCH(QString, bouton);
    QFETCH(QString, endpoint);

    Page page;
    page.ouvrir();
    QPointer<MainWindow> fenetre = page.window.get();
    // What the tray's logout does, from inside the dialog's run.
    auProchainModal([&](QWidget *) {
        // Released so Page's destructor does not delete the window a second time.
        MainWindow *window = page.window.release();
        // Closing allowed first, then closed and deleted later, as the tray's logout does.
        window->setCloseAllowed(true);
        window->close();
        window->deleteLater();
        // The contact and group records are deleted while the dialog may still be in its exec().
        DaoUser::supprimerRecords(*page.daoUser.getListeContacts());
        DaoUser::supprimerRecords(*page.daoUser.getListeGroupes());
    });
    // Modifier and Supprimer live in row 0's cell widget; the other buttons are found on the
    // window by objectName.
    if (bouton == "Modifier")
        page.cellule(0)->getModifyButton()->click();
    else if (bouton == "Supprimer")
        page.cellule(0)->getDeleteButton()->click();
    else
        cliquer(fenetre.data(), bouton.toLatin1().constData());
    // Waits for deleteLater to run; the QPointer turns null once the window is gone.
    QTRY_VERIFY(!fenetre);
    QCOMPARE(page.nombre(endpoint.toLatin1().constData()), 0);
    QVERIFY(!QApplication::activeModalWidget());
}

PARVOX_TEST_CLASS(ContactsPageTest)
#include "tst_contactspage.moc"
