/*
 * Qt Test cases for the personal files table and the buttons around it: the file-type icon chosen
 * from a name, rows for files and folders, double-click signals, the table's context menu and left
 * press, and the hover and press looks of the navigation buttons. MenuWindow plays the window's
 * part by implementing MenuFichiers and recording each menu action as a string in calls. sendMouse
 * delivers synthetic mouse events straight to a widget through QApplication::sendEvent, so the
 * handlers run synchronously without real input.
 */
#include "client/core/mydossier.h"
#include "client/core/myfichier.h"
#include "client/forms/dossierpb.h"
#include "client/forms/menufichiers.h"
#include "client/forms/menujaunebutton.h"
#include "client/forms/pagebutton.h"
#include "client/forms/tablewidgetfichiers.h"
#include "client/forms/tablewidgetfileitem.h"

#include "testrunner.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

/** A window that records what the table's menu runs. */
class MenuWindow : public QWidget, public MenuFichiers
{
public:
    // Each overridden menu action appends one entry here, with the row number where there is one.
    QStringList calls;
    void menuEnvoyerFichiers() override { calls << "envoyer"; }
    void menuTelechargerFichier(int row) override
    {
        calls << QStringLiteral("telecharger %1").arg(row);
    }
    void menuRenommerFichier(int row) override { calls << QStringLiteral("renommer %1").arg(row); }
    void menuDeplacerFichier(int row) override { calls << QStringLiteral("deplacer %1").arg(row); }
    void menuSupprimerFichier(int row) override
    {
        calls << QStringLiteral("supprimer %1").arg(row);
    }
};

void sendMouse(QWidget *widget, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held,
               QPoint at = QPoint(5, 5))
{
    // The global position is derived from the local one, so handlers that use either get matching
    // points. The default position is (5, 5).
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace

/** The personal files table, its rows and folder button, and the navigation buttons. */
class PersonalFilesWidgetsTest : public QObject
{
    Q_OBJECT

private slots:
    void fileTypeIcons_data();
    void fileTypeIcons();
    void rowsOfFilesAndFolders();
    void doubleClicks_data();
    void doubleClicks();
    void rightClickShowsOneEntry();
    void leftPressSelectsNothing();
    void pageButtonStates();
    void yellowButtonBoldWhilePressed();
};

void PersonalFilesWidgetsTest::fileTypeIcons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("icon");
    // The icon is chosen from the text after the last point, compared case-sensitively. The cases
    // below trace that rule.
    QTest::newRow("pdf") << "rapport.pdf"
                         << "pdf.png";
    // "PDF" in capitals does not match "pdf", so it falls back to txt.png, as unknown extensions
    // do.
    QTest::newRow("case counts") << "rapport.PDF"
                                 << "txt.png";
    // Only "gz" after the last point counts, and it maps to zip.png.
    QTest::newRow("last extension") << "archive.tar.gz"
                                    << "zip.png";
    // A name with no point gets application.png. A final point gives an empty extension, which
    // falls back to txt.png.
    QTest::newRow("no point") << "Makefile"
                              << "application.png";
    QTest::newRow("final point") << "a."
                                 << "txt.png";
    QTest::newRow("unknown") << "notes.md"
                             << "txt.png";
    QTest::newRow("exe") << "setup.exe"
                         << "application.png";
    QTest::newRow("film") << "clip.mp4"
                          << "film.png";
    QTest::newRow("sheet") << "budget.csv"
                           << "xls.png";
}

void PersonalFilesWidgetsTest::fileTypeIcons()
{
    QFETCH(QString, name);
    QFETCH(QString, icon);
    const QString path = TableWidgetFileItem::cheminIcone(name);
    QCOMPARE(path, QStringLiteral(":/icones/icones/filetype/") + icon);
    // The chosen path must also exist in the resources as a loadable picture.
    QVERIFY2(!QPixmap(path).isNull(), qPrintable(path));
}

void PersonalFilesWidgetsTest::rowsOfFilesAndFolders()
{
    // A plain widget serves as the rows' parent.
    QWidget table;
    MyFichier clair, chiffre;
    // An encrypted file is the only case that gets a padlock.
    chiffre.setCrypted(1);
    MyDossier dossier;
    // The arguments are the file, the name, the folder, the folder flag, the parent, the window
    // flags and the item type.
    TableWidgetFileItem fileRow(&clair, "a.txt", nullptr, false, &table, Qt::WindowFlags(), 1230);
    TableWidgetFileItem lockedRow(&chiffre, "b.txt", nullptr, false, &table, Qt::WindowFlags(),
                                  1230);
    TableWidgetFileItem folderRow(nullptr, "Projets", &dossier, true, &table, Qt::WindowFlags(),
                                  1230);

    QCOMPARE(fileRow.type(), 1230);
    QVERIFY(!fileRow.getCadenas());
    QVERIFY(!fileRow.getDossierPB());
    QVERIFY(!fileRow.getIconLabel()->pixmap(Qt::ReturnByValue).isNull());
    // The padlock is the last widget, before the stretch.
    auto *layout = qobject_cast<QHBoxLayout *>(lockedRow.layout());
    QVERIFY(lockedRow.getCadenas());
    QCOMPARE(lockedRow.getCadenas()->pixmap(Qt::ReturnByValue).height(), 20);
    // In the row's layout the padlock is second to last, just before the trailing stretch.
    QCOMPARE(layout->itemAt(layout->count() - 2)->widget(), lockedRow.getCadenas());
    QVERIFY(layout->itemAt(layout->count() - 1)->spacerItem());
    QVERIFY(!folderRow.getCadenas());
    // A folder row has no icon label. It shows its name on a flat DossierPB button instead.
    QVERIFY(!folderRow.getIconLabel());
    QCOMPARE(folderRow.getDossierPB()->text(), QStringLiteral("Projets"));
    QVERIFY(folderRow.getDossierPB()->isFlat());
    QCOMPARE(folderRow.getDossier(), &dossier);
    QVERIFY(folderRow.getCheckBox()->text().isEmpty());
}

void PersonalFilesWidgetsTest::doubleClicks_data()
{
    QTest::addColumn<bool>("folder");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("rowSignals");
    QTest::addColumn<int>("buttonSignals");
    // A left double click on a folder fires both the row signal and the button signal. A right
    // double click fires neither, and a file row fires nothing.
    QTest::newRow("folder, left") << true << int(Qt::LeftButton) << 1 << 1;
    QTest::newRow("folder, right") << true << int(Qt::RightButton) << 0 << 0;
    QTest::newRow("file, left") << false << int(Qt::LeftButton) << 0 << 0;
}

void PersonalFilesWidgetsTest::doubleClicks()
{
    QFETCH(bool, folder);
    QFETCH(int, button);
    QFETCH(int, rowSignals);
    QFETCH(int, buttonSignals);
    QWidget table;
    MyFichier fichier;
    MyDossier dossier;
    TableWidgetFileItem row(folder ? nullptr : &fichier, "x", folder ? &dossier : nullptr, folder,
                            &table, Qt::WindowFlags(), 1230);
    QSignalSpy rowSpy(&row, &TableWidgetFileItem::sigDoubleClick);
    // The button was stored as an int in the data table and is converted back here.
    const auto b = Qt::MouseButton(button);
    sendMouse(&row, QEvent::MouseButtonDblClick, b, b);
    QCOMPARE(rowSpy.size(), rowSignals);
    if (folder) {
        QSignalSpy buttonSpy(row.getDossierPB(), &DossierPB::sigDoubleClickPB);
        sendMouse(row.getDossierPB(), QEvent::MouseButtonDblClick, b, b);
        QCOMPARE(buttonSpy.size(), buttonSignals);
        QCOMPARE(rowSpy.size(), rowSignals); // the button's own double click stays its own
    }
}

void PersonalFilesWidgetsTest::rightClickShowsOneEntry()
{
    MenuWindow window;
    // The window is both the table's parent and the MenuFichiers that receives the menu's actions.
    TableWidgetFichiers table(&window, &window);
    table.setColumnCount(1);
    table.setRowCount(3);
    window.resize(400, 300);
    table.resize(400, 300);
    window.show();
    QStringList shown;
    bool choose = true;
    // The menu runs its own event loop inside the press. A 20 ms timer is the way this test
    // inspects and answers it, through shown and choose captured by reference.
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, &table, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        shown.clear();
        for (QAction *action : menu->actions())
            shown << action->text();
        if (choose) {
            // Chooses the first action with Return, which runs it and closes the menu.
            menu->setActiveAction(menu->actions().first());
            QTest::keyClick(menu, Qt::Key_Return);
        } else {
            menu->close();
        }
    });
    poll.start();
    // A point inside the second row.
    const QPoint at(5, table.rowViewportPosition(1) + 2);
    sendMouse(table.viewport(), QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, at);
    // The menu has exactly one entry, choosing it calls menuEnvoyerFichiers once, and no QMenu
    // child remains under the table afterwards.
    QCOMPARE(shown, QStringList{"Envoyer les fichiers"});
    QCOMPARE(window.calls, QStringList{"envoyer"});
    QVERIFY(table.findChildren<QMenu *>().isEmpty());

    // No choice: nothing runs.
    choose = false;
    shown.clear();
    sendMouse(table.viewport(), QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, at);
    QCOMPARE(shown, QStringList{"Envoyer les fichiers"});
    QCOMPARE(window.calls, QStringList{"envoyer"});
}

void PersonalFilesWidgetsTest::leftPressSelectsNothing()
{
    MenuWindow window;
    TableWidgetFichiers table(&window, &window);
    table.setColumnCount(2);
    table.setRowCount(2);
    table.setItem(0, 0, new QTableWidgetItem("a"));
    table.setItem(0, 1, new QTableWidgetItem("b"));
    window.show();
    // The press lands on the centre of the first cell, sent once to the viewport and once to the
    // table itself.
    const QRect cell = table.visualItemRect(table.item(0, 0));
    sendMouse(table.viewport(), QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton,
              cell.center());
    sendMouse(&table, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, cell.center());
    // Neither press selects anything or runs a menu action.
    QVERIFY(table.selectedItems().isEmpty());
    QVERIFY(window.calls.isEmpty());
}

void PersonalFilesWidgetsTest::pageButtonStates()
{
    QWidget bar;
    PageButton button(QStringLiteral("MES FICHIERS"), &bar);
    QCOMPARE(button.styleSheet(), PageButton::styleNormal);
    QCOMPARE(button.styleSheet(),
             QStringLiteral("color:rgb(130,135,142);background-color:#f2f2f2;border-radius:4px;"));
    QVERIFY(!button.isSelected());
    // Without mouse tracking, move events only arrive while a button is held, which is why the
    // moves below pass a held left button.
    QVERIFY(!button.hasMouseTracking());
    QCOMPARE(button.font().family(), QStringLiteral("Tahoma"));
    // A weight of 75 is bold and 50 is normal.
    QCOMPARE(button.font().weight(), 75);
    QCOMPARE(button.minimumHeight(), 26);

    // A move with a button held highlights; leaving brings the normal look back.
    sendMouse(&button, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
    // A move with the button held switches to the highlighted style.
    QCOMPARE(button.styleSheet(),
             QStringLiteral("color:#FFF;background-color:rgb(130,135,142);border-radius:4px;"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    QCOMPARE(button.styleSheet(), PageButton::styleNormal);

    // The flag changes no look; the selected button stays highlighted when left.
    button.setSelected(true);
    QCOMPARE(button.styleSheet(), PageButton::styleNormal);
    sendMouse(&button, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
    QApplication::sendEvent(&button, &leave);
    // Once selected, the button keeps styleSurligne after the mouse leaves instead of going back
    // to normal.
    QCOMPARE(button.styleSheet(), PageButton::styleSurligne);
}

void PersonalFilesWidgetsTest::yellowButtonBoldWhilePressed()
{
    QWidget parent;
    MenujauneButton button(QStringLiteral("Menu"), &parent);
    QSignalSpy clicks(&button, &QPushButton::clicked);
    // Bold while pressed and normal again after release.
    sendMouse(&button, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    QCOMPARE(button.font().weight(), 75);
    sendMouse(&button, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    QCOMPARE(button.font().weight(), 50);
    // A move with the button held makes it bold again, and leaving brings the normal weight back.
    sendMouse(&button, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
    QCOMPARE(button.font().weight(), 75);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    QCOMPARE(button.font().weight(), 50);
    QTest::mouseClick(&button, Qt::LeftButton);
    // A full QTest click emits no clicked signal, as the test expects.
    QCOMPARE(clicks.size(), 0);
}

PARVOX_TEST_CLASS(PersonalFilesWidgetsTest)
#include "tst_personalfileswidgets.moc"
