/*
 * Tests the main window's sendings page: its rows, the expiry filters evaluated against an
 * injected clock, unfolding a sending into file rows, deletion answers, the details dialog and the
 * several ways to put a sending back on the send page. LocalPage builds a window over a DaoUserV2
 * with no network, whose sending list each test fills by hand and renders through
 * remplirTableEnvois. DemoPage runs the demo session against the fake service. Helpers read the
 * table back as comma-joined strings: column 1 gives the sending id of each row and column 8 its
 * actions widget, so each check compares one short string. whenModal and ModalBoxCloser deal with
 * dialogs that would otherwise block the test.
 */
#include "client/core/daouserv2.h"
#include "client/core/myclient.h"
#include "client/core/myenvoi.h"
#include "client/core/myfichier.h"
#include "client/core/myuser.h"
#include "client/dialogs/detailsdialog.h"
#include "client/forms/droparea.h"
#include "client/forms/pagebutton.h"
#include "client/forms/tablewidget3pbitem.h"
#include "client/forms/tablewidgetbitem.h"
#include "client/forms/tablewidgetflistitem.h"
#include "client/forms/tablewidgetflitem.h"
#include "client/forms/tablewidgetfpbitem.h"
#include "client/forms/tablewidgetlistitem.h"
#include "client/forms/tablewidgetpbdateitem.h"
#include "client/mainwindow/mainwindow.h"
#include "client/transfer/daocontactv2.h"
#include "client/transfer/daofichierv2.h"
#include "client/transfer/uploadthread.h"

#include "../core/daotestkit.h"
#include "demowindow.h"
#include "modalboxcloser.h"
#include "testrunner.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <functional>

using namespace daotest;

namespace {

// A fixed clock, given to the window through setHorlogeEnvois in LocalPage and to DemoWindow in
// DemoPage, so filter results do not depend on when the tests run.
const QDateTime kNow(QDate(2026, 12, 14), QTime(12, 0));

QTableWidget *sendings(const MainWindow &window)
{
    return window.findChild<QTableWidget *>("tableWidgetEnvois");
}

// Column 1 of every row, "-" for an empty row.
QString rowIds(const MainWindow &window)
{
    QStringList ids;
    const QTableWidget *table = sendings(window);
    for (int r = 0; r < table->rowCount(); ++r)
        ids << (table->item(r, 1) ? table->item(r, 1)->text() : QStringLiteral("-"));
    return ids.join(',');
}

// The sending each row's actions cell acts on, "f" for a file row, "-" for none.
QString actionIds(const MainWindow &window)
{
    QStringList ids;
    const QTableWidget *table = sendings(window);
    for (int r = 0; r < table->rowCount(); ++r) {
        QWidget *cell = table->cellWidget(r, 8);
        if (auto *actions = qobject_cast<tablewidget3pbitem *>(cell))
            ids << QString::number(actions->getEnvoi()->getIdEnvoi());
        else
            ids << (cell ? QStringLiteral("f") : QStringLiteral("-"));
    }
    return ids.join(',');
}

// Ids in the order of the DAO's list, independent of the table.
QString listedIds(const DaoUser &dao)
{
    return ids(*dao.getListeEnvois(), [](const MyEnvoi *e) { return e->getIdEnvoi(); });
}

// File rows repeat their sending's id and sit below it, so the first match is the sending row
// itself. In "100,12,10,10,10,10,9", id 10 gives row 2. The result is -1 when no row matches.
int rowOf(const MainWindow &window, int id)
{
    const QTableWidget *table = sendings(window);
    for (int r = 0; r < table->rowCount(); ++r)
        if (table->item(r, 1) && table->item(r, 1)->text().toInt() == id)
            return r;
    return -1;
}

tablewidget3pbitem *actions(const MainWindow &window, int id)
{
    return qobject_cast<tablewidget3pbitem *>(sendings(window)->cellWidget(rowOf(window, id), 8));
}

QString buttonText(const MainWindow &window, int row, int column)
{
    auto *button = dynamic_cast<TableWidgetBItem *>(sendings(window)->cellWidget(row, column));
    return button ? button->text() : QStringLiteral("<none>");
}

// Returns null when no page button has that text.
PageButton *pageButton(const MainWindow &window, const QString &text)
{
    for (PageButton *button : window.findChildren<PageButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

QStringList sendListIds(const MainWindow &window)
{
    QStringList ids;
    for (const MyFichier *f : window.fichiersEnvoi())
        ids << QString::number(f->getId());
    return ids;
}

// Rows without a TableWidgetListItem read "-", so blank rows left in the table stay visible to the
// checks.
QStringList recipientRows(const MainWindow &window)
{
    QStringList rows;
    const auto *table = window.findChild<QTableWidget *>("tableWidgetDestinataires");
    for (int r = 0; r < table->rowCount(); ++r) {
        auto *row = dynamic_cast<TableWidgetListItem *>(table->cellWidget(r, 0));
        rows << (row ? row->getText() : QStringLiteral("-"));
    }
    return rows;
}

/** Runs `action` on the first visible modal widget of type T (polling), once. */
template<typename T> void whenModal(const std::function<void(T *)> &action)
{
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        auto *box = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        action(box);
    });
    timer->start();
}

// Sets an upload name and a password so that resends can be checked to clear them on the copies
// they make.
MyFichier *file(int id, const QString &name, double ko, int statut)
{
    auto *f = new MyFichier;
    f->setId(id);
    f->setNom(name);
    f->setTaille(ko);
    f->setStatut(statut);
    f->setNomUpload(QStringLiteral("DATET-x_%1").arg(name));
    f->setPassword(QStringLiteral("secret"));
    return f;
}

// Every sending gets the same fixed creation date, which recipientsCell reads back in column 0.
MyEnvoi *sending(int id, int statut, const QDateTime &expiry, const QStringList &recipients = {})
{
    auto *envoi = new MyEnvoi;
    envoi->setIdEnvoi(id);
    envoi->setStatut(statut);
    envoi->setDate(QDateTime(QDate(2021, 3, 5), QTime(14, 7, 9)));
    envoi->setDateExpiration(expiry);
    envoi->setListeDestinataires(recipients);
    return envoi;
}

/** The window, with a way to hold its upload slot as a running upload does. */
class UploadSlotWindow : public MainWindow
{
public:
    using MainWindow::MainWindow;

    /** An upload made and never started: uploadEnCours() names it until the window goes. */
    void occuperUpload(MyClient *client)
    {
        QVector<MyFichier *> aucun;
        m_uploadThread = std::make_unique<UpLoadThread>(false, &aucun, getUser(), client,
                                                        getDaoFichier(), false, QString(), nullptr);
    }
};

/** A window over a user DAO whose sendings the test writes; no service. */
struct LocalPage
{
    // The window is created in the body, after user, client and daoUser, which are initialised in
    // declaration order.
    LocalPage()
    {
        user.setId(1234);
        window = std::make_unique<UploadSlotWindow>(nullptr, &user, &daoUser, nullptr);
        window->setHorlogeEnvois([] { return kNow; });
    }

    /** Writes every sending of the list, as the refresh does. */
    void fill()
    {
        QPalette white;
        white.setColor(QPalette::Window, QColor(255, 255, 255));
        const QList<MyEnvoi *> envois = *daoUser.getListeEnvois();
        sendings(*window)->setRowCount(envois.size());
        for (int i = 0; i < envois.size(); ++i)
            window->remplirTableEnvois(envois.at(i), i, white);
    }

    MyUser user;
    MyClient client;
    // Declared after user and client because it keeps pointers to both.
    DaoUserV2 daoUser{&user, &client, nullptr};
    std::unique_ptr<UploadSlotWindow> window;
};

/** The demo session at the page's clock. */
struct DemoPage : DemoWindow
{
    DemoPage() : DemoWindow(kNow) {}
};

} // namespace

/** The sendings page: its rows, filters, unfolding, deletion, details and resends. */
class SendingsPageTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { ServiceRequest::setTransferTimeout(0); }

    void demoSendingsEndToEnd();
    void recipientsCell_data();
    void recipientsCell();
    void fileRows();
    void unfoldingColumns_data();
    void unfoldingColumns();
    void filtersWithTheClock();
    void newSendingAndTheFilter();
    void deletionAnswers();
    void resends_data();
    void resends();
    void waitsHoldThePageOff();
};

// The demo session seen from the page: the listing, the three filters, unfolding, the details
// dialog leading to a resend, and a confirmed deletion.
void SendingsPageTest::demoSendingsEndToEnd()
{
    DemoPage page;
    QVERIFY(page.service.started);
    MainWindow &window = *page.window;
    QVERIFY(page.daoUser.getListeContacts()->size() == 4);

    pageButton(window, "MES ENVOIS")->click();
    // Index 3 of the stack is the sendings page, loaded with a single listing request.
    QCOMPARE(window.findChild<QStackedWidget *>("stackedWidget")->currentIndex(), 3);
    QCOMPARE(page.requests("/getListeEnvois"), 1);
    QVERIFY(!window.getDetailsLoaderLabel()->isVisible());
    QCOMPARE(rowIds(window), QStringLiteral("100,12,10,9"));
    QCOMPARE(actionIds(window), QStringLiteral("100,12,10,9"));
    const int dix = rowOf(window, 10);
    QCOMPARE(sendings(window)->item(dix, 0)->text(), QStringLiteral("20/11/2026 14:30:00"));
    QCOMPARE(buttonText(window, dix, 3), QStringLiteral("plusieurs destinataires"));
    QCOMPARE(buttonText(window, dix, 6), QStringLiteral("31/01/2035"));
    QCOMPARE(buttonText(window, rowOf(window, 9), 3), QStringLiteral("anne.peeters@example.org"));

    window.OnFiltreActifEnvois();
    // Only 10 is active; the other three rows are left blank.
    QCOMPARE(rowIds(window), QStringLiteral("10,-,-,-"));
    window.OnFiltreInactifEnvois();
    QCOMPARE(rowIds(window), QStringLiteral("100,12,9,-"));
    QCOMPARE(actionIds(window), QStringLiteral("100,12,9,-"));
    window.OnFiltreTousEnvois();
    QCOMPARE(rowIds(window), QStringLiteral("100,12,10,9"));
    QCOMPARE(actionIds(window), QStringLiteral("100,12,10,9"));

    // Unfold 10: its three files under it.
    dynamic_cast<QPushButton *>(sendings(window)->cellWidget(rowOf(window, 10), 2))->click();
    QCOMPARE(rowIds(window), QStringLiteral("100,12,10,10,10,10,9"));
    QCOMPARE(buttonText(window, 3, 4), QStringLiteral("plans-v2.pdf"));
    QCOMPARE(buttonText(window, 3, 5), QStringLiteral("1.50 Mo"));
    QCOMPARE(buttonText(window, 5, 5), QStringLiteral("1.00 Go"));

    // "Détails" on 10: the dialog filled; a recipient and both filters; then "Renvoyer".
    QStringList seen;
    // Records, in order: the file count label, the options count, the first download line before
    // and after choosing recipient 2, the download count under each download filter, and the email
    // rows. It then clicks resend.
    whenModal<DetailsDialog>([&seen](DetailsDialog *dialog) {
        seen << dialog->findChild<QLabel *>("label_nbF")->text();
        auto *options = dialog->findChild<QListWidget *>("listWidgetOption");
        seen << QString::number(options->count());
        auto *downloads = dialog->findChild<QListWidget *>("listWidgetDownlFichiers");
        seen << downloads->item(0)->text();
        dialog->findChild<QComboBox *>("comboBoxDestinataires")->setCurrentIndex(2);
        seen << downloads->item(0)->text();
        dialog->findChild<QComboBox *>("comboBoxFTelecharge")->setCurrentIndex(1);
        seen << QString::number(downloads->count());
        dialog->findChild<QComboBox *>("comboBoxFTelecharge")->setCurrentIndex(0);
        seen << QString::number(downloads->count());
        seen << QString::number(dialog->findChild<QTableWidget *>("tableWidgetEmails")->rowCount());
        dialog->findChild<QPushButton *>("pBRenvoyer")->click();
    });
    actions(window, 10)->m_detailsButton->click();
    QCOMPARE(page.requests("/detailsEnvoi"), 1);
    QCOMPARE(page.service.last("/detailsEnvoi").rawQuery, QByteArray("idUser=1234&idEnvoi=10"));
    QCOMPARE(seen,
             QStringList({"3", "2", "Le fichier plans-v2.pdf a été téléchargé 2 fois",
                          "plans-v2.pdf a été téléchargé le 22/11/2026 à 18:40", "2", "1", "5"}));
    QVERIFY(window.getDetailsLoaderLabel()->isHidden());
    // Polled with QTRY because the window drops its dialog only after the resend has been handled.
    QTRY_VERIFY(!window.getDetailsDialog());

    // The send page holds the files of status 1 and every recipient.
    QCOMPARE(window.findChild<QStackedWidget *>("stackedWidget")->currentIndex(), 5);
    QCOMPARE(sendListIds(window), QStringList({"105", "106"}));
    QCOMPARE(window.destinataires(),
             QStringList({"louis.durand@example.org", "anne.peeters@example.org",
                          "claire.vidal@example.org"}));
    QCOMPARE(recipientRows(window), window.destinataires());
    QVERIFY(window.getRenvoiFichiers());

    // "Supprimer" on 9, "Oui": one deletion, row and record gone.
    pageButton(window, "MES ENVOIS")->click();
    // Clicks "Oui" on the confirmation box, so the deletion goes ahead.
    ModalBoxCloser closer(ModalBoxCloser::Action::ClickButton);
    closer.setButtonText(QStringLiteral("Oui"));
    actions(window, 9)->m_deleteButton->click();
    QCOMPARE(closer.seen().size(), 1);
    QCOMPARE(closer.seen().first().className, QStringLiteral("confirmersuppressionDialog"));
    QCOMPARE(closer.seen().first().text, QStringLiteral("Souhaitez vous supprimer cet envoi ?"));
    QCOMPARE(page.requests("/deleteUnEnvoi"), 1);
    QCOMPARE(page.service.last("/deleteUnEnvoi").method, QByteArray("DELETE"));
    QCOMPARE(rowIds(window), QStringLiteral("100,12,10"));
    QCOMPARE(listedIds(page.daoUser), QStringLiteral("100,12,10"));
}

void SendingsPageTest::recipientsCell_data()
{
    QTest::addColumn<QStringList>("recipients");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("toolTip");

    // No recipients leave both text and tooltip empty. One recipient shows the address with no
    // tooltip. Several recipients show a fixed label, with a tooltip listing one address per line,
    // each followed by a newline.
    QTest::newRow("none") << QStringList{} << ""
                          << "";
    QTest::newRow("one") << QStringList{"a@x"} << "a@x"
                         << "";
    QTest::newRow("three") << QStringList{"a@x", "b@x", "c@x"} << "plusieurs destinataires"
                           << "a@x\nb@x\nc@x\n";
}

void SendingsPageTest::recipientsCell()
{
    QFETCH(QStringList, recipients);
    QFETCH(QString, text);
    QFETCH(QString, toolTip);

    LocalPage page;
    page.daoUser.getListeEnvois()->append(sending(10, 0, kNow, recipients));
    // Set to black first, so a white window colour afterwards proves the cell set it; this is
    // expected only when there is more than one recipient.
    QToolTip::setPalette(QPalette(Qt::black));
    page.fill();
    auto *cell = dynamic_cast<TableWidgetBItem *>(sendings(*page.window)->cellWidget(0, 3));
    QVERIFY(cell);
    QCOMPARE(cell->text(), text);
    // Reads the tooltip stored on the QPushButton base.
    QCOMPARE(cell->QPushButton::toolTip(), toolTip);
    QCOMPARE(cell->styleSheet(), QStringLiteral("text-align:left;"));
    QCOMPARE(QToolTip::palette().color(QPalette::Window) == QColor(255, 255, 255),
             recipients.size() > 1);
    QCOMPARE(sendings(*page.window)->item(0, 0)->text(), QStringLiteral("05/03/2021 14:07:09"));
    // Column 6 shows the sending's expiry at the kNow clock, as a date only.
    QCOMPARE(buttonText(*page.window, 0, 6), kNow.toString("dd/MM/yyyy"));
}

void SendingsPageTest::fileRows()
{
    LocalPage page;
    MyEnvoi *envoi = sending(10, 0, kNow, {"a@x"});
    // Sizes are in Ko: 512 stays "512.00 Ko", 2048 gives "2.00 Mo", 1048576 gives "1.00 Go", and
    // 1023.999 stays in Ko but rounds to "1024.00 Ko". Statuses 1 and 2 offer the resend button;
    // statuses 3 and 7 show "Fichier supprimé".
    envoi->getListeFichiers()->append({file(1, "a.pdf", 512, 1), file(2, "b.pdf", 2048, 3),
                                       file(3, "c.zip", 1048576, 7), file(4, "d", 1023.999, 2)});
    envoi->getListeFichiers()->at(0)->setDateExpiration(
        QDateTime(QDate(2027, 1, 2), QTime(3, 4, 5)));
    envoi->getListeFichiers()->at(0)->setNbTelechargement(4);
    page.daoUser.getListeEnvois()->append(envoi);
    page.fill();
    MainWindow &window = *page.window;
    dynamic_cast<QPushButton *>(sendings(window)->cellWidget(0, 2))->click();

    QCOMPARE(rowIds(window), QStringLiteral("10,10,10,10,10"));
    QCOMPARE(buttonText(window, 1, 4), QStringLiteral("a.pdf"));
    // A file row shows its own full expiry timestamp in column 6 and its download count in column
    // 7.
    QCOMPARE(buttonText(window, 1, 6), QStringLiteral("02/01/2027 03:04:05"));
    QCOMPARE(buttonText(window, 1, 7), QStringLiteral("4"));
    QStringList sizes;
    QStringList last;
    for (int r = 1; r <= 4; ++r) {
        sizes << buttonText(window, r, 5);
        QWidget *cell = sendings(window)->cellWidget(r, 8);
        if (auto *deleted = dynamic_cast<TableWidgetFLItem *>(cell))
            last << deleted->findChild<QLabel *>()->text();
        else if (auto *resend = dynamic_cast<TableWidgetFPbItem *>(cell))
            last << resend->getResendButton()->text();
    }
    QCOMPARE(sizes, QStringList({"512.00 Ko", "2.00 Mo", "1.00 Go", "1024.00 Ko"}));
    QCOMPARE(last,
             QStringList({"Renvoyer le fichier", "Fichier supprimé", "Fichier supprimé",
                          "Renvoyer le fichier"}));
    // File rows have no unfold button, and the two id columns stay hidden.
    QCOMPARE(sendings(window)->cellWidget(1, 2), nullptr);
    QVERIFY(sendings(window)->isColumnHidden(0) && sendings(window)->isColumnHidden(1));
}

void SendingsPageTest::unfoldingColumns_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("unfolds");
    // Columns 2 and 4 to 7 of a sending row unfold it; the recipients cell in column 3 does not.
    for (int column : {2, 4, 5, 6, 7})
        QTest::newRow(qPrintable(QString::number(column))) << column << true;
    QTest::newRow("3") << 3 << false;
}

void SendingsPageTest::unfoldingColumns()
{
    QFETCH(int, column);
    QFETCH(bool, unfolds);

    LocalPage page;
    MyEnvoi *envoi = sending(10, 0, kNow, {"a@x"});
    envoi->getListeFichiers()->append({file(1, "a", 1, 1), file(2, "b", 1, 1)});
    page.daoUser.getListeEnvois()->append({sending(12, 0, kNow), envoi});
    page.fill();
    MainWindow &window = *page.window;
    auto click = [&] {
        dynamic_cast<QPushButton *>(sendings(window)->cellWidget(1, column))->click();
    };
    // Row 1 is sending 10, which has two files. A second click folds them away again.
    click();
    QCOMPARE(rowIds(window), unfolds ? QStringLiteral("12,10,10,10") : QStringLiteral("12,10"));
    click();
    QCOMPARE(rowIds(window), QStringLiteral("12,10"));
}

void SendingsPageTest::filtersWithTheClock()
{
    LocalPage page;
    // 100 expires later but has status 1; 12 has no expiry; 10 expires one second after kNow; 9
    // expires exactly at kNow. Nothing is filled: the filter click builds the rows.
    page.daoUser.getListeEnvois()->append({sending(100, 1, kNow.addDays(9)),
                                           sending(12, 0, QDateTime()),
                                           sending(10, 0, kNow.addSecs(1)), sending(9, 0, kNow)});
    MainWindow &window = *page.window;
    // pushButton_7 gives the same result as OnFiltreActifEnvois, pushButton_8 the inactive filter
    // and pushButton_6 all sendings.
    auto *actif = window.findChild<QPushButton *>("pushButton_7");

    actif->click();
    QCOMPARE(rowIds(window), QStringLiteral("10,9,-,-"));
    QCOMPARE(actif->styleSheet(), QStringLiteral("font-weight: bold"));
    QCOMPARE(window.findChild<QPushButton *>("pushButton_6")->styleSheet(),
             QStringLiteral("font-weight: normal"));
    QWidget *before = sendings(window)->cellWidget(0, 8);
    // The cell widget keeps the same pointer, so repeating the current filter does not rebuild the
    // rows.
    actif->click(); // the same filter again changes nothing
    QCOMPARE(sendings(window)->cellWidget(0, 8), before);

    window.findChild<QPushButton *>("pushButton_8")->click();
    // 9 expires exactly at kNow and is listed by both the active and the inactive filter.
    QCOMPARE(rowIds(window), QStringLiteral("100,12,9,-")); // 9 expires exactly now: in both
    QCOMPARE(actionIds(window), QStringLiteral("100,12,9,-"));
    window.findChild<QPushButton *>("pushButton_6")->click();
    QCOMPARE(rowIds(window), QStringLiteral("100,12,10,9"));
    QCOMPARE(actionIds(window), QStringLiteral("100,12,10,9"));
}

void SendingsPageTest::newSendingAndTheFilter()
{
    LocalPage page;
    page.daoUser.getListeEnvois()->append(sending(9, 0, kNow.addDays(1)));
    MainWindow &window = *page.window;
    // Under the inactive filter, the new active sending 13 is not shown: the table holds one blank
    // row.
    window.OnFiltreInactifEnvois();
    MyEnvoi *nouveau = sending(13, 0, kNow.addDays(3));
    page.daoUser.getListeEnvois()->prepend(nouveau);
    window.OnRefreshEnvois(nouveau);
    QCOMPARE(rowIds(window), QStringLiteral("-"));

    // Under the active filter, the refresh shows the new sending 14 at the top, followed by 13 and
    // 9.
    window.OnFiltreActifEnvois();
    MyEnvoi *autre = sending(14, 0, kNow.addDays(3));
    page.daoUser.getListeEnvois()->prepend(autre);
    window.OnRefreshEnvois(autre);
    QCOMPARE(rowIds(window), QStringLiteral("14,13,9"));
    QCOMPARE(actionIds(window), QStringLiteral("14,13,9"));
}

void SendingsPageTest::deletionAnswers()
{
    LocalPage page;
    MyEnvoi *envoi = sending(10, 0, kNow, {"a@x"});
    envoi->getListeFichiers()->append({file(1, "a", 1, 1), file(2, "b", 1, 1)});
    page.daoUser.getListeEnvois()->append({sending(12, 0, kNow), envoi, sending(9, 0, kNow)});
    page.fill();
    MainWindow &window = *page.window;
    dynamic_cast<QPushButton *>(sendings(window)->cellWidget(1, 2))->click();
    QCOMPARE(rowIds(window), QStringLiteral("12,10,10,10,9"));

    ModalBoxCloser closer;
    // A failed deletion shows a box and leaves every row in place, including 10's unfolded files.
    window.OnReponseSuppressionEnvoi(false, 10);
    QCOMPARE(closer.seen().size(), 1);
    QCOMPARE(closer.seen().first().title, QStringLiteral("Suppression envoi"));
    QCOMPARE(closer.seen().first().text, QStringLiteral("Echec à la suppression de l'envoi"));
    QCOMPARE(rowIds(window), QStringLiteral("12,10,10,10,9"));

    // A success for an id not listed changes nothing.
    window.OnReponseSuppressionEnvoi(true, 77);
    QCOMPARE(rowIds(window), QStringLiteral("12,10,10,10,9"));

    const QPointer<MyEnvoi> record = envoi;
    // Success for 10 removes its row and its two file rows, deletes the record (the QPointer
    // becomes null) and drops it from the DAO's list.
    window.OnReponseSuppressionEnvoi(true, 10);
    QCOMPARE(rowIds(window), QStringLiteral("12,9"));
    QVERIFY(!record);
    QCOMPARE(listedIds(page.daoUser), QStringLiteral("12,9"));
    window.OnReponseSuppressionEnvoi(true, 10); // a second answer finds nothing
    QCOMPARE(rowIds(window), QStringLiteral("12,9"));
    QCOMPARE(closer.seen().size(), 1);
}

void SendingsPageTest::resends_data()
{
    // "file N" clicks the resend button of file row N after unfolding.
    QTest::addColumn<QString>("how");       // "button", "details", "file 1", "file 2"
    QTest::addColumn<QStringList>("files"); // statuses of the sending's files 1, 2, 3
    QTest::addColumn<bool>("uploading");
    QTest::addColumn<QStringList>("sent");  // ids on the send page after
    // The two styles differ only in a space after the first semicolon: the resend button sets one
    // and the other paths set the other.
    QTest::addColumn<QString>("mesEnvois"); // style of "MES ENVOIS" after ("" unchanged)

    const QString button = "background-color:#f2f2f2; color:rgb(130,135,142);border-radius:4px";
    const QString other = "background-color:#f2f2f2;color:rgb(130,135,142);border-radius:4px";
    QTest::newRow("Renvoyer") << "button" << QStringList{"1", "2", "1"} << false
                              << QStringList{"1", "3"} << button;
    QTest::newRow("from the details")
        << "details" << QStringList{"1", "2", "1"} << false << QStringList{"1", "3"} << other;
    QTest::newRow("one file of status 1")
        << "file 1" << QStringList{"1", "2", "1"} << false << QStringList{"1"} << other;
    // The sent list {"0"} means nothing changed: only the composed temporary file, with id 0,
    // stays on the send page.
    QTest::newRow("one file of status 2")
        << "file 2" << QStringList{"1", "2", "1"} << false << QStringList{"0"} << "";
    QTest::newRow("nothing resendable")
        << "button" << QStringList{"2", "3", "7"} << false << QStringList{"0"} << "";
    // With an upload held, a box asks the user to wait and the send page stays as it was.
    QTest::newRow("during an upload")
        << "button" << QStringList{"1", "2", "1"} << true << QStringList{"0"} << "";
}

void SendingsPageTest::resends()
{
    QFETCH(QString, how);
    QFETCH(QStringList, files);
    QFETCH(bool, uploading);
    QFETCH(QStringList, sent);
    QFETCH(QString, mesEnvois);

    LocalPage page;
    MyEnvoi *envoi = sending(10, 0, kNow, {"a@x", "b@x", "c@x"});
    // Files get ids 1 to n, names f1 to fn and the statuses of the data row.
    for (int i = 0; i < files.size(); ++i)
        envoi->getListeFichiers()->append(
            file(i + 1, QStringLiteral("f%1").arg(i + 1), 10, files.at(i).toInt()));
    page.daoUser.getListeEnvois()->append(envoi);
    page.fill();
    MainWindow &window = *page.window;

    // The send page as the user left it: a file being composed, four recipients.
    window.setDestinataires({"p@x", "q@x", "r@x", "s@x"});
    auto *recipients = window.findChild<QTableWidget *>("tableWidgetDestinataires");
    recipients->setRowCount(4);
    for (int i = 0; i < 4; ++i)
        recipients->setCellWidget(
            i, 0, new TableWidgetListItem(window.destinataires().at(i), recipients, {}, 1260));
    QTemporaryFile composed;
    QVERIFY(composed.open());
    // The temporary file joins the send list with id 0, standing for work already on the send
    // page.
    window.OnMessage({composed.fileName()});
    if (uploading) // after the file joined the list: an upload holds new paths back
        page.window->occuperUpload(&page.client);
    // Saved so the unchanged cases can check that the style and current page stay the same.
    const QString mesEnvoisBefore = pageButton(window, "MES ENVOIS")->styleSheet();
    const int pageBefore = window.findChild<QStackedWidget *>("stackedWidget")->currentIndex();

    ModalBoxCloser closer;
    if (how == QLatin1String("button")) {
        actions(window, 10)->m_resendButton->click();
    } else if (how == QLatin1String("details")) {
        window.renvoyerEnvoi(envoi);
    } else {
        dynamic_cast<QPushButton *>(sendings(window)->cellWidget(0, 2))->click();
        // "file 1" gives row 1: row 0 is the sending itself and its files follow from row 1.
        const int row = how.mid(5).toInt();
        auto *cell = dynamic_cast<TableWidgetFPbItem *>(sendings(window)->cellWidget(row, 8));
        QVERIFY(cell);
        cell->getResendButton()->click();
    }

    const bool changed = sent != QStringList{"0"};
    QCOMPARE(closer.seen().size(), uploading ? 1 : 0);
    if (uploading)
        QCOMPARE(closer.seen().first().text,
                 QStringLiteral("Veillez attendre la fin de l'envoi en cours"));
    if (!changed) {
        QCOMPARE(sendListIds(window), QStringList{"0"});
        QCOMPARE(window.destinataires(), QStringList({"p@x", "q@x", "r@x", "s@x"}));
        QCOMPARE(recipientRows(window), window.destinataires());
        QVERIFY(!window.getRenvoiFichiers());
        QCOMPARE(pageButton(window, "MES ENVOIS")->styleSheet(), mesEnvoisBefore);
        QCOMPARE(window.findChild<QStackedWidget *>("stackedWidget")->currentIndex(), pageBefore);
        return;
    }
    QCOMPARE(sendListIds(window), sent);
    // The send page holds copies, not the sending's own records, with the upload name and password
    // cleared.
    for (const MyFichier *copy : window.fichiersEnvoi()) {
        QVERIFY(!envoi->getListeFichiers()->contains(const_cast<MyFichier *>(copy)));
        QVERIFY(copy->getNomUpload().isEmpty() && copy->getPassword().isEmpty());
    }
    // The drop area lists each copy, in the same order as the send list.
    auto *drop = window.findChild<DropArea *>();
    for (int k = 0; k < sent.size(); ++k) {
        auto *row = dynamic_cast<TableWidgetFListItem *>(drop->cellWidget(k, 0));
        QVERIFY(row);
        QCOMPARE(row->getFichier(), window.fichiersEnvoi().at(k));
    }
    QVERIFY(window.getRenvoiFichiers());
    QCOMPARE(window.findChild<QStackedWidget *>("stackedWidget")->currentIndex(), 5);
    // The sending's three recipients replace the four that were there.
    QCOMPARE(window.destinataires(), QStringList({"a@x", "b@x", "c@x"}));
    QCOMPARE(pageButton(window, "MES ENVOIS")->styleSheet(), mesEnvois);
    QCOMPARE(
        pageButton(window, "ENVOYER")->styleSheet(),
        how == QLatin1String("button")
            ? QStringLiteral("background-color:rgb(130, 135, 142); color:#FFF;border-radius:4px")
            : QStringLiteral("background-color:rgb(130, 135, 142);color:#FFF;border-radius:4px"));
    // From the details the rows go; otherwise only their contents (blank rows stay).
    QStringList rows{"a@x", "b@x", "c@x"};
    if (how != QLatin1String("details"))
        rows << "-"
             << "-"
             << "-"
             << "-";
    QCOMPARE(recipientRows(window), rows);
}

void SendingsPageTest::waitsHoldThePageOff()
{
    DemoPage page;
    MainWindow &window = *page.window;
    pageButton(window, "MES ENVOIS")->click();
    const QString before = rowIds(window);
    QCOMPARE(before, QStringLiteral("100,12,10,9"));
    // The demo's details of 10, slowly.
    QJsonObject details
        = page.service.fake.state().value("detailsEnvois").toArray().at(0).toObject();
    details["idEnvoi"] = 10;
    page.service.fake.scriptReply(page.service.path("/detailsEnvoi"),
                                  FakeReply::json(details).inChunks(512, 150));

    // Meanwhile: a second "Détails", "Supprimer", a filter, "MES ENVOIS", a resend. A box
    // asking to confirm would be refused; the details dialog is read, then closed.
    ModalBoxCloser closer(ModalBoxCloser::Action::Reject);
    // Fires while the details request is pending; none of these actions may send a request, change
    // the rows or fill the send page.
    QTimer::singleShot(100, &window, [&] {
        actions(window, 12)->m_detailsButton->click();
        actions(window, 9)->m_deleteButton->click();
        window.findChild<QPushButton *>("pushButton_7")->click();
        pageButton(window, "MES ENVOIS")->click();
        actions(window, 10)->m_resendButton->click();
    });
    actions(window, 10)->m_detailsButton->click();

    // The only box seen is the details dialog, so the deletion confirmation never appeared.
    QCOMPARE(closer.seen().size(), 1);
    QCOMPARE(closer.seen().first().className, QStringLiteral("DetailsDialog"));
    QVERIFY(closer.seen().first().text.contains(
        QStringLiteral("anne.peeters@example.org a ouvert cet email le 2026-11-22 18:38:30 ")));
    // One request each for the details and the listing, and none for the deletion: the clicks
    // during the wait were ignored.
    QCOMPARE(page.requests("/detailsEnvoi"), 1);
    QCOMPARE(page.requests("/deleteUnEnvoi"), 0);
    QCOMPARE(page.requests("/getListeEnvois"), 1);
    QCOMPARE(rowIds(window), before);
    QCOMPARE(window.findChild<QPushButton *>("pushButton_7")->styleSheet(),
             QStringLiteral("font-weight: normal"));
    QVERIFY(window.fichiersEnvoi().empty());
    // Once the wait is over the page answers again.
    window.OnFiltreActifEnvois();
    QCOMPARE(rowIds(window), QStringLiteral("10,-,-,-"));
}

PARVOX_TEST_CLASS(SendingsPageTest)
#include "tst_sendingspage.moc"
