/*
 * Qt Test cases for widgets placed in table and list cells. Each is a widget that is also a table
 * or list item, carrying a record pointer, labels and buttons. The tests check the item type each
 * constructor receives, the texts and buttons it builds, and who frees what: the email row frees
 * its date list and the list frees its rows. They also check how TableWidgetBItem keeps its full
 * text apart from the elided text it shows, and that a button's slot can find its row's record
 * through sender()->parent(). Most objects are built on the stack or in unique_ptr, so each test
 * owns everything it creates.
 */
#include "client/core/mycontact.h"
#include "client/core/myenvoi.h"
#include "client/core/myfichier.h"
#include "client/core/mygroupe.h"
#include "client/forms/listwidgetwitem.h"
#include "client/forms/listwidgetwpblitem.h"
#include "client/forms/tablewidget2pbcitem.h"
#include "client/forms/tablewidget2pbitem.h"
#include "client/forms/tablewidget3pbitem.h"
#include "client/forms/tablewidgetemailitem.h"
#include "client/forms/tablewidgetflistitem.h"
#include "client/forms/tablewidgetflitem.h"
#include "client/forms/tablewidgetfpbitem.h"
#include "client/forms/tablewidgetlistitem.h"
#include "client/forms/tablewidgetpbdateitem.h"

#include "testrunner.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <memory>

class CellWidgetsTest : public QObject
{
    Q_OBJECT

public slots:
    /** A slot as the window writes them: the row from the sender's parent. */
    void onRowButton()
    {
        // The button's parent is the row widget. For any other parent, dynamic_cast yields null
        // and so does m_reached.
        auto *row = dynamic_cast<TableWidgetFListItem *>(sender()->parent());
        m_reached = row ? row->getFichier() : nullptr;
    }

private slots:
    void sizeTextOfAFileRow_data();
    void sizeTextOfAFileRow();
    void typeOfEachClass();
    void emailRowOwnsItsDates();
    void buttonItemTextIsTheButtons();
    void buttonItemElidesWhatItCannotShow_data();
    void buttonItemElidesWhatItCannotShow();
    void listItemIsInItsListOnceBuilt();
    void dateButtonWithAnEmptyDate();
    void buttonFindsTheRecordOfItsRow();

private:
    // Set only by onRowButton, and null until a button is clicked.
    MyFichier *m_reached = nullptr;
};

void CellWidgetsTest::sizeTextOfAFileRow_data()
{
    QTest::addColumn<double>("ko");
    QTest::addColumn<QString>("text");
    // The size is given in Ko and shown with two decimals, in the largest unit it reaches in steps
    // of 1024.
    QTest::newRow("zero") << 0.0 << "0.00 Ko";
    QTest::newRow("below a Mo") << 1023.5 << "1023.50 Ko";
    // 1023.999 is below 1024, so it stays in Ko. Only the formatting to two decimals rounds it up
    // to 1024.00.
    QTest::newRow("rounds up, stays Ko") << 1023.999 << "1024.00 Ko";
    QTest::newRow("one Mo") << 1024.0 << "1.00 Mo";
    // 1536 / 1024 = 1.5, shown as 1.50 Mo. The next rows are 1024 squared for Go and 1024 cubed
    // for To.
    QTest::newRow("a Mo and a half") << 1536.0 << "1.50 Mo";
    QTest::newRow("one Go") << 1048576.0 << "1.00 Go";
    QTest::newRow("one To") << 1073741824.0 << "1.00 To";
}

void CellWidgetsTest::sizeTextOfAFileRow()
{
    QFETCH(double, ko);
    QFETCH(QString, text);
    MyFichier fichier;
    // The third argument is the size in Ko, and the last one becomes the item type.
    TableWidgetFListItem row(&fichier, QStringLiteral("a.bin"), ko, nullptr, {}, 1270);
    // Children are listed in creation order: the name label comes first, then the size label.
    const QList<QLabel *> labels = row.findChildren<QLabel *>();
    QCOMPARE(labels.size(), 2);
    QCOMPARE(labels.at(0)->text(), QStringLiteral("a.bin"));
    QCOMPARE(labels.at(1)->text(), text);
    QCOMPARE(row.getDeleteButton()->parentWidget(), &row);
    // A file row has a fixed height of 22.
    QCOMPARE(row.height(), 22);
}

void CellWidgetsTest::typeOfEachClass()
{
    MyEnvoi envoi;
    MyFichier fichier;
    MyGroupe groupe;
    MyContact contact;
    // The items have no parent widget, so these unique_ptrs free them at the end of the test.
    std::vector<std::unique_ptr<QTableWidgetItem>> items;
    items.emplace_back(new TableWidgetFLItem(QStringLiteral("x"), nullptr, {}, 1210));
    items.emplace_back(new TableWidgetFPbItem(&envoi, &fichier, nullptr, {}, 1220));
    items.emplace_back(new tablewidget3pbitem(&envoi, nullptr, {}, 1250));
    items.emplace_back(new TableWidgetListItem(QStringLiteral("a@b.fr"), nullptr, {}, 1260));
    items.emplace_back(
        new TableWidgetFListItem(&fichier, QStringLiteral("f"), 1, nullptr, {}, 1270));
    items.emplace_back(new TableWidget2pbItem(&groupe, nullptr, {}, 1280));
    items.emplace_back(new TableWidgetEmailItem(QStringLiteral("a@b.fr"), QString(), false, nullptr,
                                                nullptr, {}, 1285));
    items.emplace_back(new TableWidget2pbcItem(&contact, nullptr, {}, 1295));
    items.emplace_back(new TableWidgetBItem(&envoi, nullptr, 1300));
    items.emplace_back(new TableWidgetPbDateItem(QStringLiteral("d"), &envoi, nullptr, 1350));
    // Each item's type() is the last number passed to its constructor.
    const QList<int> expected{1210, 1220, 1250, 1260, 1270, 1280, 1285, 1295, 1300, 1350};
    QList<int> types;
    for (const auto &item : items)
        types << item->type();
    QCOMPARE(types, expected);

    // The creators' buttons and their records.
    auto *actions = static_cast<tablewidget3pbitem *>(items.at(2).get());
    QCOMPARE(actions->m_detailsButton->text(), QStringLiteral("Détails"));
    QCOMPARE(actions->m_resendButton->text(), QStringLiteral("Renvoyer"));
    QCOMPARE(actions->m_deleteButton->text(), QStringLiteral("Supprimer"));
    QCOMPARE(actions->getEnvoi(), &envoi);
    auto *resend = static_cast<TableWidgetFPbItem *>(items.at(1).get());
    QCOMPARE(resend->getResendButton()->text(), QStringLiteral("Renvoyer le fichier"));
    QCOMPARE(resend->getFichier(), &fichier);
    auto *contactRow = static_cast<TableWidget2pbcItem *>(items.at(7).get());
    QCOMPARE(contactRow->getModifyButton()->text(), QStringLiteral("Modifier"));
    QCOMPARE(contactRow->getContact(), &contact);
    QCOMPARE(static_cast<TableWidget2pbItem *>(items.at(5).get())->getGroupe(), &groupe);
}

void CellWidgetsTest::emailRowOwnsItsDates()
{
    // Freed once by the row (the sanitizers see a leak or a double free).
    auto *dates = new QList<QDateTime>{QDateTime::currentDateTime()};
    // The row takes ownership of dates, and the test never deletes that list itself.
    auto plain = std::make_unique<TableWidgetEmailItem>(QStringLiteral("a@b.fr"), QString(), false,
                                                        dates, nullptr, Qt::WindowFlags(), 1285);
    QCOMPARE(plain->getDates(), dates);
    // Without the details flag there is no details button, and the row has a single child widget.
    QCOMPARE(plain->getDetailsButton(), nullptr);
    QCOMPARE(plain->findChildren<QWidget *>().size(), 1);
    const int narrow = plain->width();

    TableWidgetEmailItem detailed(QStringLiteral("a.much.longer.address@example.fr"),
                                  QStringLiteral(":/icones/icones/delete.png"), true,
                                  new QList<QDateTime>, nullptr, {}, 1285);
    QVERIFY(detailed.getDetailsButton());
    QCOMPARE(detailed.getDetailsButton()->text(), QStringLiteral("[Détails]"));
    // The longer address together with the details button makes the row wider than the plain one.
    QVERIFY(detailed.width() > narrow);
    // Reset explicitly so that the row and its dates are freed within the test.
    plain.reset();
}

void CellWidgetsTest::buttonItemTextIsTheButtons()
{
    // Three texts are involved. text() returns the full text, QPushButton::text() returns what is
    // displayed, and QTableWidgetItem::text() stays empty.
    TableWidgetBItem cell(nullptr, nullptr, 1300);
    QCOMPARE(cell.getExpanded(), 0);
    QCOMPARE(cell.getEnvoi(), nullptr);
    QVERIFY(cell.text().isEmpty());
    cell.setText(QStringLiteral("12/05/2026"));
    QCOMPARE(cell.QPushButton::text(), QStringLiteral("12/05/2026"));
    QCOMPARE(cell.text(), QStringLiteral("12/05/2026"));
    QVERIFY(cell.QTableWidgetItem::text().isEmpty());
    // The button font is Tahoma at 8 points.
    QCOMPARE(cell.QPushButton::font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(cell.QPushButton::font().pointSize(), 8);
}

void CellWidgetsTest::buttonItemElidesWhatItCannotShow_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("ownTip");
    QTest::addColumn<bool>("elided");
    QTest::addColumn<QString>("tip");
    const QString address = QStringLiteral("hugo.lambert@example.org");
    // At 300 pixels the address fits, so nothing is elided and no tooltip is set. At 60 pixels it
    // is elided and the tooltip shows the whole address.
    QTest::newRow("wide enough") << 300 << QString() << false << QString();
    QTest::newRow("too narrow") << 60 << QString() << true << address;
    // A tooltip already set on the cell is kept instead of being replaced by the address.
    QTest::newRow("too narrow, tip of the row") << 60 << "a@x\nb@x\n" << true << "a@x\nb@x\n";
}

void CellWidgetsTest::buttonItemElidesWhatItCannotShow()
{
    QFETCH(int, width);
    QFETCH(QString, ownTip);
    QFETCH(bool, elided);
    QFETCH(QString, tip);
    const QString address = QStringLiteral("hugo.lambert@example.org");
    TableWidgetBItem cell(nullptr, nullptr, 1300);
    cell.setStyleSheet(QStringLiteral("text-align:left;"));
    // Shown and resized before setText, so the elision is computed for the intended width.
    cell.show();
    cell.resize(width, 24);
    cell.setText(address);
    if (!ownTip.isEmpty())
        cell.QPushButton::setToolTip(ownTip);
    const QString shown = cell.QPushButton::text();
    QCOMPARE(cell.text(), address);
    // The displayed text ends with U+2026, the ellipsis character, only when the text was elided.
    QCOMPARE(shown.endsWith(QChar(0x2026)), elided);
    if (elided)
        QVERIFY(address.startsWith(shown.chopped(1)));
    QCOMPARE(cell.QPushButton::toolTip(), tip);

    // Made wide enough again, it shows the whole text and drops the tip it gave itself.
    cell.resize(400, 24);
    QCOMPARE(cell.QPushButton::text(), address);
    QCOMPARE(cell.QPushButton::toolTip(), ownTip);
}

void CellWidgetsTest::listItemIsInItsListOnceBuilt()
{
    // The list frees the rows with itself: the sanitizers see a double free.
    QListWidget list;
    // Passing the list to the constructor inserts the item, so it is counted at once.
    auto *plain = new ListWidgetWitem(&list, QListWidgetItem::UserType);
    QCOMPARE(list.count(), 1);
    QCOMPARE(list.item(0), plain);
    QCOMPARE(plain->parentWidget(), &list);
    auto *row
        = new ListWidgetWPbLItem(QStringLiteral("texte"), &list, QListWidgetItem::UserType + 1);
    QCOMPARE(list.count(), 2);
    QCOMPARE(row->getLabel()->text(), QStringLiteral("texte"));
    QCOMPARE(row->getLabel()->font().pointSize(), 8);
    row->setText(QStringLiteral("autre"));
    QCOMPARE(row->getText(), QStringLiteral("autre"));
    QCOMPARE(row->getLabel()->text(), QStringLiteral("autre"));
    // takeItem removes the row without freeing it, so the test deletes it here to avoid a leak.
    delete list.takeItem(0);
    QCOMPARE(list.count(), 1);
}

void CellWidgetsTest::dateButtonWithAnEmptyDate()
{
    // With an empty date the icon is still loaded, while the date label and the display role stay
    // empty.
    TableWidgetPbDateItem cell(QString(), nullptr, nullptr, 1350);
    QVERIFY(!cell.getIconLabel()->pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(cell.getDateLabel()->text().isEmpty());
    QCOMPARE(cell.QTableWidgetItem::data(Qt::DisplayRole).toString(), QString());
    QCOMPARE(cell.getExpanded(), 0);
}

void CellWidgetsTest::buttonFindsTheRecordOfItsRow()
{
    QTableWidget table(3, 1);
    MyFichier fichiers[3];
    for (int row = 0; row < 3; ++row) {
        auto *cell
            = new TableWidgetFListItem(&fichiers[row], QString::number(row), row, &table, {}, 1270);
        table.setCellWidget(row, 0, cell);
        connect(cell->getDeleteButton(), &QPushButton::clicked, this,
                &CellWidgetsTest::onRowButton);
    }
    auto *middle = dynamic_cast<TableWidgetFListItem *>(table.cellWidget(1, 0));
    QVERIFY(middle);
    // Clicking the middle row's button must reach the second record and no other.
    QTest::mouseClick(middle->getDeleteButton(), Qt::LeftButton);
    QCOMPARE(m_reached, &fichiers[1]);

    // Setting the text keeps the label in step.
    TableWidgetListItem recipient(QStringLiteral("a@b.fr"), nullptr, {}, 1260);
    // setText updates both the stored text and the label that shows it.
    recipient.setText(QStringLiteral("c@d.fr"));
    QCOMPARE(recipient.getText(), QStringLiteral("c@d.fr"));
    QCOMPARE(recipient.getLabel()->text(), QStringLiteral("c@d.fr"));
}

PARVOX_TEST_CLASS(CellWidgetsTest)

#include "tst_cellwidgets.moc"
