/*
 * Exercises the details dialog of a sending against a DetailsWindow whose address book holds
 * contacts 1 (a@x) and 2 (b@x) and which records each resend. Helpers build a sending with three
 * recipients and two files, add downloads and mail events, and read back the texts of the dialog's
 * list widgets and its email table. Most tests construct the dialog, call DetailsDisplay and
 * compare the shown lines. The dialog deletes itself when closed, so every stack-owned dialog
 * clears WA_DeleteOnClose first.
 */
#include "client/core/daouser.h"
#include "client/core/daowindow.h"
#include "client/core/myclient.h"
#include "client/core/mycontact.h"
#include "client/core/myenvoi.h"
#include "client/core/myuser.h"
#include "client/dialogs/detailsdialog.h"
#include "client/forms/tablewidgetemailitem.h"

#include "testrunner.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {

/** The window as the dialog reaches it: an address book and the resend it asks for. */
class DetailsWindow : public QWidget, public DaoWindow
{
    Q_OBJECT
    Q_INTERFACES(DaoWindow)

public:
    DetailsWindow()
    {
        // Ids 1 and 2 are the contact ids passed to download() below, so a@x and b@x can be
        // matched to their downloads while c@x cannot.
        m_daoUser.getListeContacts()->append({contact(1, "a@x"), contact(2, "b@x")});
    }

    MyUser *getUser() const override { return m_user.get(); }
    // The getter is const but must hand out a mutable DAO, hence the cast.
    DaoUser *getDaoUser() const override { return const_cast<DaoUser *>(&m_daoUser); }
    QObject *getGestionGroupesDialog() const override { return nullptr; }
    void transmettreTokenAuxDaos() override { }
    void renvoyerEnvoi(MyEnvoi *envoi) override
    {
        // Along with the sending, it notes whether a visible DetailsDialog child still exists,
        // which tells whether the resend ran before the dialog closed.
        resent << envoi;
        dialogOpenWhenResent
            = findChild<DetailsDialog *>() && findChild<DetailsDialog *>()->isVisible();
    }

    QList<MyEnvoi *> resent;
    bool dialogOpenWhenResent = false;

private:
    static MyContact *contact(int id, const QString &email)
    {
        auto *c = new MyContact;
        c->setId(id);
        c->setEmail(email);
        return c;
    }

    std::unique_ptr<MyUser> m_user = std::make_unique<MyUser>();
    std::unique_ptr<MyClient> m_client = std::make_unique<MyClient>();
    // Declared after m_user and m_client, so both already exist when their pointers are passed in.
    DaoUser m_daoUser{m_user.get(), m_client.get(), nullptr};
};

MyFichier *file(int id, const QString &name, double ko)
{
    auto *f = new MyFichier;
    f->setId(id);
    f->setNom(name);
    // Sizes are in Ko; for example, 3145728 Ko is 3 × 1024 × 1024, shown as 3 Go.
    f->setTaille(ko);
    return f;
}

QDateTime at(int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2021, 3, day), QTime(hour, minute, second));
}

// Recipients a@x, b@x (both in the address book) and c@x (not in it); files
// 11 "a.pdf" (500 Ko) and 12 "b.pdf" (3 Go).
std::unique_ptr<MyEnvoi> sending()
{
    auto envoi = std::make_unique<MyEnvoi>();
    envoi->setIdEnvoi(10);
    envoi->setDate(at(5, 14, 7, 9));
    envoi->setListeDestinataires({"a@x", "b@x", "c@x"});
    envoi->getListeFichiers()->append({file(11, "a.pdf", 500), file(12, "b.pdf", 3145728)});
    return envoi;
}

void download(MyEnvoi &envoi, int fichier, int contact, const QDateTime &date)
{
    // 10 matches the sending's id set in sending().
    envoi.getListeTelechargements()->append(MyTelechargement(0, 10, fichier, contact, date));
}

void mailEvent(MyEnvoi &envoi, const QString &name, const QString &email, const QDateTime &date)
{
    envoi.getListeEvenements().append(MyEvenement(0, 10, 0, name, email, date, QString()));
}

QStringList lines(const DetailsDialog &dialog, const char *list)
{
    QStringList texts;
    const auto *widget = dialog.findChild<QListWidget *>(list);
    for (int i = 0; i < widget->count(); ++i)
        texts << widget->item(i)->text();
    return texts;
}

QString rowText(const QTableWidget *table, int row)
{
    const auto *line = dynamic_cast<TableWidgetEmailItem *>(table->cellWidget(row, 0));
    if (!line)
        return QStringLiteral("<none>");
    // The row's text is taken from the first label that has any text.
    for (const QLabel *label : line->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            return label->text();
    return QString();
}

QStringList tableRows(const DetailsDialog &dialog)
{
    QStringList rows;
    const auto *table = dialog.findChild<QTableWidget *>("tableWidgetEmails");
    for (int r = 0; r < table->rowCount(); ++r)
        rows << rowText(table, r);
    return rows;
}

QComboBox *combo(const DetailsDialog &dialog, const char *name)
{
    return dialog.findChild<QComboBox *>(name);
}

} // namespace

/** The details dialog of a sending and its tracking views. */
class DetailsDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void header_data();
    void header();
    void form();
    void buttonsCloseAndDelete_data();
    void buttonsCloseAndDelete();
    void options();
    void downloads_data();
    void downloads();
    void emailRows_data();
    void emailRows();
    void repeatedOpensUnfold();
};

void DetailsDialogTest::header_data()
{
    QTest::addColumn<QList<double>>("sizes");
    QTest::addColumn<QString>("total");
    QTest::addColumn<QStringList>("files");

    // Totals show in Ko below 1024, in Mo from 1024 Ko and in Go from 1048576 Ko. For example, 500
    // + 3145728 = 3146228 Ko, which is 3.000477 Go, printed to six significant digits as 3.00048.
    // Likewise 1536 + 512 = 2048 Ko, shown as 2 Mo.
    QTest::newRow("no file") << QList<double>{} << "0 Ko" << QStringList{};
    QTest::newRow("1024") << QList<double>{1024} << "1 Mo" << QStringList{"- f0 (1 Mo)"};
    QTest::newRow("1048576") << QList<double>{1048576} << "1 Go" << QStringList{"- f0 (1 Go)"};
    QTest::newRow("1023.5") << QList<double>{1023.5} << "1023.5 Ko"
                            << QStringList{"- f0 (1023.5 Ko)"};
    QTest::newRow("500 and 3 Go") << QList<double>{500, 3145728} << "3.00048 Go"
                                  << QStringList{"- f0 (500 Ko)", "- f1 (3 Go)"};
    QTest::newRow("1536 and 512") << QList<double>{1536, 512} << "2 Mo"
                                  << QStringList{"- f0 (1.5 Mo)", "- f1 (512 Ko)"};
}

void DetailsDialogTest::header()
{
    QFETCH(QList<double>, sizes);
    QFETCH(QString, total);
    QFETCH(QStringList, files);

    MyEnvoi envoi;
    envoi.setDate(at(5, 14, 7, 9));
    envoi.setListeDestinataires({"a@x", "b@x", "c@x"});
    for (int i = 0; i < sizes.size(); ++i)
        envoi.getListeFichiers()->append(file(i, QStringLiteral("f%1").arg(i), sizes.at(i)));
    DetailsWindow window;
    DetailsDialog dialog(&envoi, &window);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);

    // The date is shown as day.month.year hours:minutes:seconds.
    QCOMPARE(dialog.findChild<QLabel *>("label_Date")->text(),
             QStringLiteral("05.03.2021 14:07:09"));
    QCOMPARE(dialog.findChild<QLabel *>("label_nbF")->text(), QString::number(sizes.size()));
    QCOMPARE(dialog.findChild<QLabel *>("label_Taille")->text(), total);
    QCOMPARE(lines(dialog, "listWidgetFichiers"), files);
    QCOMPARE(lines(dialog, "listWidgetDest"), QStringList({"a@x", "b@x", "c@x"}));
    QComboBox *destinataires = combo(dialog, "comboBoxDestinataires");
    // "Tous" plus one entry per recipient: 1 + 3 = 4.
    QCOMPARE(destinataires->count(), 4);
    QCOMPARE(destinataires->itemText(0), QStringLiteral("Tous"));
    QCOMPARE(destinataires->currentIndex(), 0);
    // The download filter and its label stay hidden until a single recipient is chosen.
    QVERIFY(combo(dialog, "comboBoxFTelecharge")->isHidden());
    QVERIFY(dialog.findChild<QLabel *>("labelFiltre")->isHidden());
    QCOMPARE(combo(dialog, "comboBoxFTelecharge")->itemText(0),
             QStringLiteral("Fichier(s) téléchargés(s)"));
    QCOMPARE(combo(dialog, "comboBoxFTelecharge")->itemText(1),
             QStringLiteral("Fichier(s) non téléchargé(s)"));
}

void DetailsDialogTest::form()
{
    MyEnvoi envoi;
    DetailsWindow window;
    DetailsDialog dialog(&envoi, &window);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);

    QCOMPARE(dialog.windowTitle(), QStringLiteral("Détails"));
    QCOMPARE(dialog.maximumSize(), QSize(780, 800));
    QCOMPARE(dialog.styleSheet(), QStringLiteral("background-color:rgb(242,242,242);"));
    QCOMPARE(dialog.font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(dialog.findChild<QFrame *>("line")->styleSheet(),
             QStringLiteral("color: rgb(0,0,0);background-color:rgb(0,0,0);"));
    QCOMPARE(dialog.findChild<QPushButton *>("pBRetour")->styleSheet(),
             QStringLiteral("color:#727981;background-color:#ffd648;\nborder-radius:4px;\n\n"));
    QCOMPARE(dialog.findChild<QWidget *>("listWidgetDownlFichiers")->geometry(),
             QRect(10, 40, 661, 61));
    QCOMPARE(dialog.findChild<QWidget *>("comboBoxFTelecharge")->geometry(),
             QRect(330, 10, 191, 22));
    QCOMPARE(dialog.findChild<QLabel *>("label_7")->text(), QStringLiteral("Options de l'envoi"));
    QCOMPARE(dialog.findChild<QLabel *>("label_11")->font().pointSize(), 11);
    QVERIFY(dialog.findChild<QLabel *>("label_11")->font().bold());
    QCOMPARE(dialog.findChild<QLabel *>("label")->font().pointSize(), 14);
    QVERIFY(!dialog.findChild<QTableWidget *>("tableWidgetEmails")->showGrid());
}

void DetailsDialogTest::buttonsCloseAndDelete_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("resends");

    QTest::newRow("Retour") << "pBRetour" << 0;
    QTest::newRow("Renvoyer") << "pBRenvoyer" << 1;
}

void DetailsDialogTest::buttonsCloseAndDelete()
{
    QFETCH(QString, button);
    QFETCH(int, resends);

    std::unique_ptr<MyEnvoi> envoi = sending();
    DetailsWindow window;
    // QPointer turns null once the dialog is deleted, and QTRY_VERIFY runs the event loop until
    // that happens.
    QPointer<DetailsDialog> dialog = new DetailsDialog(envoi.get(), &window);
    dialog->show();
    dialog->findChild<QPushButton *>(button)->click();
    QVERIFY(dialog->isHidden());
    QTRY_VERIFY(!dialog); // deleted once closed
    QCOMPARE(window.resent.size(), resends);
    if (resends) {
        QCOMPARE(window.resent.first(), envoi.get());
        QVERIFY(window.dialogOpenWhenResent); // the resend runs before the dialog closes
    }
}

void DetailsDialogTest::options()
{
    std::unique_ptr<MyEnvoi> envoi = sending();
    DetailsWindow window;
    {
        DetailsDialog dialog(envoi.get(), &window);
        dialog.setAttribute(Qt::WA_DeleteOnClose, false);
        dialog.DetailsDisplay();
        QVERIFY(dialog.findChild<QLabel *>("label_7")->isHidden());
        QVERIFY(dialog.findChild<QListWidget *>("listWidgetOption")->isHidden());
    }
    // The empty second entry is kept as an empty line; the list must equal the options exactly.
    envoi->options = QStringList{"Accusé de téléchargement", ""};
    DetailsDialog dialog(envoi.get(), &window);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    dialog.DetailsDisplay();
    QVERIFY(!dialog.findChild<QLabel *>("label_7")->isHidden());
    QCOMPARE(lines(dialog, "listWidgetOption"), envoi->options);
}

void DetailsDialogTest::downloads_data()
{
    // Steps: "tous", "r<index>" chooses recipient <index> (1 = a@x), "t<index>" the filter.
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("shown");

    // With no downloads, "Tous" shows a single message. A recipient with the downloaded filter
    // shows nothing, and with the other filter shows every file.
    QTest::newRow("no download, all")
        << "none" << QStringList{"tous"} << QStringList{"Aucun fichier n'a été téléchargé"};
    QTest::newRow("no download, a downloaded") << "none" << QStringList{"r1"} << QStringList{};
    QTest::newRow("no download, a not downloaded")
        << "none" << QStringList{"r1", "t1"} << QStringList{"a.pdf", "b.pdf"};
    // In the "three" fixture, a@x downloads a.pdf twice and b.pdf once, and b@x downloads a.pdf
    // once, so the summary counts are 3 and 1.
    QTest::newRow("summary") << "three" << QStringList{"tous"}
                             << QStringList{"Le fichier a.pdf a été téléchargé 3 fois",
                                            "Le fichier b.pdf a été téléchargé 1 fois"};
    // The rows come out oldest first, although the downloads were added out of order.
    QTest::newRow("a downloaded") << "three" << QStringList{"r1"}
                                  << QStringList{"a.pdf a été téléchargé le 05/03/2021 à 15:00",
                                                 "a.pdf a été téléchargé le 06/03/2021 à 09:30",
                                                 "b.pdf a été téléchargé le 07/03/2021 à 08:05"};
    // A recipient who has every file gets one sentence instead of an empty not-downloaded list.
    QTest::newRow("a downloaded everything")
        << "three" << QStringList{"r1", "t1"} << QStringList{"a@x a téléchargé tous les fichiers"};
    QTest::newRow("b not downloaded") << "three" << QStringList{"r2", "t1"} << QStringList{"b.pdf"};
    // c@x is not in the address book, so none of its downloads can be matched.
    QTest::newRow("c not in the address book") << "three" << QStringList{"r3"} << QStringList{};
    QTest::newRow("c, not downloaded")
        << "three" << QStringList{"r3", "t1"} << QStringList{"a.pdf", "b.pdf"};
    QTest::newRow("c, back to downloaded")
        << "three" << QStringList{"r3", "t1", "t0"} << QStringList{};
    // Choosing another recipient sets the filter back to downloaded, so b@x's one download shows.
    QTest::newRow("new recipient resets the filter")
        << "three" << QStringList{"r1", "t1", "r2"}
        << QStringList{"a.pdf a été téléchargé le 06/03/2021 à 10:00"};
    QTest::newRow("back to all") << "three" << QStringList{"r2", "tous"}
                                 << QStringList{"Le fichier a.pdf a été téléchargé 3 fois",
                                                "Le fichier b.pdf a été téléchargé 1 fois"};
}

void DetailsDialogTest::downloads()
{
    QFETCH(QString, fixture);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, shown);

    std::unique_ptr<MyEnvoi> envoi = sending();
    // Four downloads of the two files by contacts 1 and 2.
    if (fixture == QLatin1String("three")) {
        download(*envoi, 11, 1, at(5, 15, 0));
        download(*envoi, 12, 1, at(7, 8, 5));
        download(*envoi, 11, 2, at(6, 10, 0));
        download(*envoi, 11, 1, at(6, 9, 30));
    }
    DetailsWindow window;
    DetailsDialog dialog(envoi.get(), &window);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    dialog.DetailsDisplay();

    // Steps run in order. Each setCurrentIndex that changes the index emits the combo's
    // index-changed signal.
    for (const QString &step : steps) {
        if (step == QLatin1String("tous"))
            combo(dialog, "comboBoxDestinataires")->setCurrentIndex(0);
        else if (step.startsWith('r'))
            combo(dialog, "comboBoxDestinataires")->setCurrentIndex(step.mid(1).toInt());
        else
            combo(dialog, "comboBoxFTelecharge")->setCurrentIndex(step.mid(1).toInt());
    }
    QCOMPARE(lines(dialog, "listWidgetDownlFichiers"), shown);
    // The filter combo and its label are visible exactly when a single recipient is selected.
    const bool recipient = combo(dialog, "comboBoxDestinataires")->currentIndex() != 0;
    QCOMPARE(combo(dialog, "comboBoxFTelecharge")->isHidden(), !recipient);
    QCOMPARE(dialog.findChild<QLabel *>("labelFiltre")->isHidden(), !recipient);
}

void DetailsDialogTest::emailRows_data()
{
    QTest::addColumn<QStringList>("events"); // "<event> <address> <day>"
    QTest::addColumn<QStringList>("rows");

    // Row texts end with a space.
    QTest::newRow("one open") << QStringList{"open a@x 5"}
                              << QStringList{"a@x a ouvert cet email le 2021-03-05 14:07:09 "};
    // Here opens and deliveries come out newest first.
    QTest::newRow("opened and delivered")
        << QStringList{"delivered a@x 1", "delivered b@x 2", "delivered c@x 3", "open a@x 4",
                       "open c@x 5"}
        << QStringList{"c@x a ouvert cet email le 2021-03-05 14:07:09 ",
                       "a@x a ouvert cet email le 2021-03-04 14:07:09 ",
                       "c@x a reçu l'email le 2021-03-03 14:07:09 ",
                       "b@x a reçu l'email le 2021-03-02 14:07:09 ",
                       "a@x a reçu l'email le 2021-03-01 14:07:09 "};
    // Event names must match exactly: "Open" and "DELIVERED" are ignored, and so is any other name
    // such as "bounce".
    QTest::newRow("names compared exactly")
        << QStringList{"Open a@x 1", "DELIVERED b@x 2", "bounce c@x 3"} << QStringList{};
    // Events for an address outside the recipient list produce no row.
    QTest::newRow("address not a recipient") << QStringList{"open z@x 1"} << QStringList{};
}

void DetailsDialogTest::emailRows()
{
    QFETCH(QStringList, events);
    QFETCH(QStringList, rows);

    std::unique_ptr<MyEnvoi> envoi = sending();
    for (const QString &e : events) {
        // Each event line splits on single spaces into name, address and day; the time is fixed at
        // 14:07:09.
        const QStringList parts = e.split(' ');
        mailEvent(*envoi, parts.at(0), parts.at(1), at(parts.at(2).toInt(), 14, 7, 9));
    }
    DetailsWindow window;
    DetailsDialog dialog(envoi.get(), &window);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    dialog.DetailsDisplay();
    QCOMPARE(tableRows(dialog), rows);
}

void DetailsDialogTest::repeatedOpensUnfold()
{
    std::unique_ptr<MyEnvoi> envoi = sending();
    mailEvent(*envoi, "delivered", "b@x", at(1, 8, 0));
    // b@x gets one delivery and then three opens on three later days.
    for (int day : {2, 3, 4})
        mailEvent(*envoi, "open", "b@x", at(day, 9, 0));
    DetailsWindow window;
    DetailsDialog dialog(envoi.get(), &window);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    dialog.DetailsDisplay();

    const auto *table = dialog.findChild<QTableWidget *>("tableWidgetEmails");
    // The three opens collapse into one "plusieurs fois" row above the delivery row.
    QCOMPARE(tableRows(dialog),
             QStringList({"b@x a ouvert cet email plusieurs fois ",
                          "b@x a reçu l'email le 2021-03-01 08:00:00 "}));
    auto *opened = dynamic_cast<TableWidgetEmailItem *>(table->cellWidget(0, 0));
    QVERIFY(opened && opened->getDetailsButton());
    // The collapsed row keeps all three open dates.
    QCOMPARE(opened->getDates()->size(), 3);

    // The test pins that each click adds the three date rows again, newest first, so two clicks
    // leave them listed twice between the summary row and the delivery row.
    opened->getDetailsButton()->click();
    opened->getDetailsButton()->click();
    const QStringList dates{" - le 2021-03-04 09:00:00 ", " - le 2021-03-03 09:00:00 ",
                            " - le 2021-03-02 09:00:00 "};
    QCOMPARE(tableRows(dialog),
             QStringList{"b@x a ouvert cet email plusieurs fois "} + dates + dates
                 + QStringList{"b@x a reçu l'email le 2021-03-01 08:00:00 "});
}

PARVOX_TEST_CLASS(DetailsDialogTest)
#include "tst_detailsdialog.moc"
