/*
 * Checks the create-folder dialog through a minimal window whose file DAO records each
 * createNewFolder call, along with whether "Creer" was enabled at that moment. form pins the
 * layout and texts. buttons types a name and presses one button from a zero-delay timer inside
 * exec(). It does this for two fresh dialogs in turn, then compares the recorded calls.
 */
#include "client/core/creationdossiers.h"
#include "client/core/daowindow.h"
#include "client/dialogs/creerdossierdialog.h"

#include "testrunner.h"

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

/** The window's file DAO as the dialog meets it: records each request and the button's state. */
class FolderDao : public CreationDossiers
{
public:
    QStringList calls;
    QPushButton *creer = nullptr; // the dialog's, read during the request
    // Each call is recorded as "idUser|nom|idParent|state", where state reads the dialog's button
    // during the call; a null button reads as "disabled".
    void createNewFolder(int idUser, QString nom, int idParent) override
    {
        calls << QStringLiteral("%1|%2|%3|%4")
                     .arg(idUser)
                     .arg(nom)
                     .arg(idParent)
                     .arg(creer && creer->isEnabled() ? "enabled" : "disabled");
    }
};

// The dialog reaches the DAO through its parent window. Only getDaoFichier returns something;
// every other accessor returns null.
class FolderWindow : public QWidget, public DaoWindow
{
    Q_OBJECT
    Q_INTERFACES(DaoWindow)

public:
    MyUser *getUser() const override { return nullptr; }
    DaoUser *getDaoUser() const override { return nullptr; }
    QObject *getGestionGroupesDialog() const override { return nullptr; }
    void transmettreTokenAuxDaos() override { }
    CreationDossiers *getDaoFichier() const override { return dao; }
    FolderDao *dao = nullptr;
};

} // namespace

/** The create-folder dialog: its form, and what "Creer" and "Annuler" send. */
class CreerDossierDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void form();
    void buttons_data();
    void buttons();
};

void CreerDossierDialogTest::form()
{
    FolderWindow window;
    creerDossierDialog dialog(1234, 7, &window);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Creer un nouveau dossier"));
    QCOMPARE(dialog.size(), QSize(400, 300));
    QCOMPARE(dialog.findChild<QLabel *>("label")->text(), QStringLiteral("Nom du dossier"));
    QCOMPARE(dialog.findChild<QLabel *>("label")->geometry(), QRect(20, 40, 101, 16));
    QCOMPARE(dialog.findChild<QLineEdit *>("lineEdit")->geometry(), QRect(20, 60, 331, 31));
    auto *creer = dialog.findChild<QPushButton *>("btnCreer");
    QCOMPARE(creer->text(), QStringLiteral("Creer"));
    QCOMPARE(creer->geometry(), QRect(190, 250, 75, 23));
    QCOMPARE(creer->font().weight(), 75);
    QCOMPARE(creer->styleSheet(),
             QStringLiteral("color:#727981;background-color:#ffd648;\nborder-radius:4px;\n\n"));
    QCOMPARE(dialog.findChild<QPushButton *>("btnAnnuler")->text(), QStringLiteral("Annuler"));
    QCOMPARE(dialog.findChild<QPushButton *>("btnAnnuler")->geometry(), QRect(310, 250, 75, 23));
}

void CreerDossierDialogTest::buttons_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("calls");
    // "disabled" in the expected call shows that the button is switched off before the request is
    // made.
    QTest::newRow("a name") << "Projets"
                            << "btnCreer" << QStringList{"1234|Projets|7|disabled"};
    // Blanks are passed on untrimmed.
    QTest::newRow("blanks only, sent as typed") << "  "
                                                << "btnCreer" << QStringList{"1234|  |7|disabled"};
    // An empty name and "Annuler" both close the dialog without any call.
    QTest::newRow("empty") << ""
                           << "btnCreer" << QStringList();
    QTest::newRow("cancel") << "Projets"
                            << "btnAnnuler" << QStringList();
}

void CreerDossierDialogTest::buttons()
{
    QFETCH(QString, typed);
    QFETCH(QString, button);
    QFETCH(QStringList, calls);
    FolderDao dao;
    FolderWindow window;
    window.dao = &dao;
    // Each opening is a new dialog with an empty field and "Creer" enabled.
    for (int opening = 0; opening < 2; ++opening) {
        // The values 1234 and 7 reappear as the user id and parent id in the recorded call.
        creerDossierDialog dialog(1234, 7, &window);
        // Pointing the DAO at this opening's button lets the call report that dialog's state.
        dao.creer = dialog.findChild<QPushButton *>("btnCreer");
        QVERIFY(dao.creer->isEnabled());
        QVERIFY(dialog.findChild<QLineEdit *>("lineEdit")->text().isEmpty());
        dialog.findChild<QLineEdit *>("lineEdit")->setText(typed);
        bool closedByButton = false;
        // The timer fires once exec() has started its loop. Checking visibility right after the
        // click shows whether the button closed the dialog on its own.
        QTimer::singleShot(0, &dialog, [&] {
            dialog.findChild<QPushButton *>(button)->click();
            closedByButton = !dialog.isVisible();
        });
        dialog.exec();
        QVERIFY(closedByButton);
    }
    // Both openings must produce the same calls, so the expected list is repeated.
    QCOMPARE(dao.calls, calls + calls);
}

PARVOX_TEST_CLASS(CreerDossierDialogTest)
#include "tst_creerdossierdialog.moc"
