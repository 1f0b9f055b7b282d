/*
 * Checks that, after start-up, Qt's file dialogs show French texts and the reception page formats
 * dates and sizes as expected, whatever locale the machine has. File dialogs are read by a polling
 * timer while the code that opens them blocks, and the dialog is then cancelled. Qt reads the
 * machine's locale only once per process, so a reception row first checks that the process runs
 * under exactly that row's LANG with every other locale variable empty. If it does not, the row
 * reruns itself in a child process under that LANG and passes only if the child reports a pass.
 */
#include "startupfixture.h"

#include "client/dialogs/dossierdepart.h"
#include "client/dialogs/selecteursfichiers.h"
#include "client/dialogs/typeconnexiondialog.h"
#include "client/forms/pagebutton.h"
#include "client/mainwindow/mainwindow.h"

#include "modalboxcloser.h"
#include "testrunner.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QProcess>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <functional>

using namespace startup;

namespace {

/** What a file dialog showed: its accept and cancel buttons, its two labels. */
struct TextesDialogue
{
    QString accepter;
    QString annuler;
    QString regarderDans;
    QString nomFichier;
};

/**
 * Runs `ouvrir`, which opens a modal file dialog, and reads the dialog's texts
 * once its accept button has its text (the dialog sets it after it shows); the
 * dialog is then cancelled.
 */
TextesDialogue textesDuDialogue(const std::function<void()> &ouvrir)
{
    TextesDialogue textes;
    // Counts ticks on which the visible dialog's accept button was missing or had no text. The
    // hundredth such tick reads the texts anyway, which is about one second at a 10 ms interval.
    // On that tick the accept text is empty if the button is missing.
    int attentes = 0;
    QTimer guet;
    // The lambda runs inside the modal event loop that `ouvrir` enters, because timer events are
    // still delivered there. It captures by reference, which is valid because `ouvrir` returns
    // before `guet` and `textes` go out of scope.
    QObject::connect(&guet, &QTimer::timeout, [&] {
        auto *dialogue = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        // Ticks before the dialog is visible return without counting, so the hundred-tick wait
        // starts only once the dialog shows.
        if (!dialogue || !dialogue->isVisible())
            return;
        const auto *boutons = dialogue->findChild<QDialogButtonBox *>();
        const QAbstractButton *accepter
            = boutons ? boutons->button(QDialogButtonBox::Open) : nullptr;
        if ((!accepter || accepter->text().isEmpty()) && ++attentes < 100)
            return;
        guet.stop();
        textes.accepter = accepter ? accepter->text() : QString();
        if (const QAbstractButton *annuler
            = boutons ? boutons->button(QDialogButtonBox::Cancel) : nullptr)
            textes.annuler = annuler->text();
        // The labels are looked up by their object names, and a label that is not found leaves its
        // field empty.
        if (const auto *label = dialogue->findChild<QLabel *>(QStringLiteral("lookInLabel")))
            textes.regarderDans = label->text();
        if (const auto *label = dialogue->findChild<QLabel *>(QStringLiteral("fileNameLabel")))
            textes.nomFichier = label->text();
        // Rejecting the dialog ends its modal loop so that `ouvrir` returns. Without this call the
        // function would block.
        dialogue->reject();
    });
    // The timer must start before `ouvrir`, because `ouvrir` does not return until the dialog
    // closes.
    guet.start(10);
    ouvrir();
    return textes;
}

/** Qt reads the machine's locale from these, LC_ALL first and LANG last. */
const char *const kVariablesLocale[]
    = {"LC_ALL", "LC_TIME", "LC_NUMERIC", "LC_MESSAGES", "LC_MONETARY", "LANGUAGE"};

// Returns true only when every listed variable is unset or empty and LANG equals `lang` exactly.
// For example, with LANG=en_US.UTF-8 and LC_TIME set, it returns false.
bool processusSousLang(const QString &lang)
{
    for (const char *variable : kVariablesLocale)
        if (!qEnvironmentVariableIsEmpty(variable))
            return false;
    return qEnvironmentVariable("LANG") == lang;
}

} // namespace

/**
 * The start-up's language: Qt's own dialogs and the dates Qt formats read in
 * French whatever the machine's locale, and sizes keep their point.
 */
class StartupLanguageTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fileDialogsInFrench_data();
    void fileDialogsInFrench();
    void receptionPageInFrench_data();
    void receptionPageInFrench();
};

void StartupLanguageTest::init()
{
    // Stores an empty token before every row, so each start begins from the same stored token.
    storeToken(QString());
}

void StartupLanguageTest::cleanup()
{
    TypeConnexionDialog::release();
}

void StartupLanguageTest::fileDialogsInFrench_data()
{
    QTest::addColumn<QString>("chooser");
    QTest::addColumn<QString>("accept");
    QTest::addColumn<QString>("fileName"); // the label of the name field

    // The "&" in the expected texts is the mnemonic marker, which QAbstractButton::text keeps.
    QTest::newRow("files") << "fichiers"
                           << "&Ouvrir"
                           << "&Nom de fichier :";
    QTest::newRow("folder") << "dossier"
                            << "&Choisir"
                            << "Dossier :";
}

void StartupLanguageTest::fileDialogsInFrench()
{
    QFETCH(QString, chooser);
    QFETCH(QString, accept);
    QFETCH(QString, fileName);

    Startup start;
    {
        ModalBoxCloser closer; // gone before the file dialog, which it would answer
        // initApplication runs while the closer lives, so the modal boxes it raises are answered.
        // The file dialog opens only after the closer is destroyed.
        QVERIFY(start.module->initApplication());
    }

    DossierDepart depart;
    const SelecteursFichiers selecteurs = SelecteursFichiers::dialoguesFichiers(depart);
    // Any chooser value other than "fichiers" opens the folder chooser.
    const TextesDialogue textes = textesDuDialogue([&] {
        if (chooser == QLatin1String("fichiers"))
            selecteurs.fichiers(nullptr);
        else
            selecteurs.dossier(nullptr);
    });
    QCOMPARE(textes.accepter, accept);
    // The cancel text and the look-in label are the same for both rows.
    QCOMPARE(textes.annuler, QStringLiteral("Annuler"));
    QCOMPARE(textes.regarderDans, QStringLiteral("Voir dans :"));
    QCOMPARE(textes.nomFichier, fileName);
}

void StartupLanguageTest::receptionPageInFrench_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("machineLocale"); // what Qt makes of it

    // Qt reports the system locale name without the codeset, so "en_US.UTF-8" becomes "en_US".
    QTest::newRow("C") << "C"
                       << "C";
    QTest::newRow("en_US") << "en_US.UTF-8"
                           << "en_US";
}

void StartupLanguageTest::receptionPageInFrench()
{
    QFETCH(QString, lang);
    QFETCH(QString, machineLocale);

    if (!processusSousLang(lang)) {
        // Qt reads the machine's locale once per process: the row runs again in
        // a process started under that LANG.
        QProcessEnvironment environnement = QProcessEnvironment::systemEnvironment();
        // Removes every variable Qt checks before LANG, so the child satisfies processusSousLang
        // and runs the checks instead of starting yet another process.
        for (const char *variable : kVariablesLocale)
            environnement.remove(QString::fromLatin1(variable));
        environnement.insert(QStringLiteral("LANG"), lang);
        QProcess enfant;
        enfant.setProcessEnvironment(environnement);
        enfant.setProcessChannelMode(QProcess::MergedChannels);
        // The second argument selects just this function and data tag, so the child runs one row.
        enfant.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("StartupLanguageTest"),
                      QStringLiteral("receptionPageInFrench:")
                          + QString::fromLatin1(QTest::currentDataTag())});
        QVERIFY(enfant.waitForFinished(120000));
        const QByteArray sortie = enfant.readAll();
        QVERIFY2(enfant.exitStatus() == QProcess::NormalExit && enfant.exitCode() == 0,
                 sortie.constData());
        // Requires a PASS line as well as a zero exit code, so a child that ran no test at all
        // still fails. The merged output is shown on failure.
        QVERIFY2(sortie.contains("PASS   : StartupLanguageTest::receptionPageInFrench("),
                 sortie.constData());
        // Returns so the parent, which runs under a different locale, skips the checks below.
        return;
    }

    // Confirms that Qt really took the row's locale, so the French texts below cannot come from a
    // machine that is already French.
    QCOMPARE(QLocale::system().name(), machineLocale);
    // The demo token makes start-up sign in, so a main window exists.
    storeToken(kDemoToken);
    Startup start;
    ModalBoxCloser closer;
    QVERIFY(start.module->initApplication());
    MainWindow *fenetre = start.module->fenetreCourante();
    QVERIFY(fenetre);
    // The page button at index 1 is the one clicked to show the reception view.
    fenetre->findChildren<PageButton *>().at(1)->click();

    const auto *vue = fenetre->findChild<QTreeView *>(QStringLiteral("recep_tableView"));
    QVERIFY(vue);
    const auto *delegue = qobject_cast<const QStyledItemDelegate *>(vue->itemDelegate());
    QVERIFY(delegue);
    const QAbstractItemModel *modele = vue->model();
    // What the view shows in a cell: the delegate's text in the view's locale.
    const auto affiche = [&](const QModelIndex &index) {
        return delegue->displayText(index.data(), vue->locale());
    };

    QStringList dates;
    QStringList tailles;
    // Walks three levels: top-level rows, their child sendings (date in column 0, size in column
    // 4), and each sending's own children (size in column 4).
    for (int p = 0; p < modele->rowCount(); ++p) {
        const QModelIndex page = modele->index(p, 0);
        for (int e = 0; e < modele->rowCount(page); ++e) {
            const QModelIndex envoi = modele->index(e, 0, page);
            dates << affiche(envoi);
            tailles << affiche(modele->index(e, 4, page));
            for (int f = 0; f < modele->rowCount(envoi); ++f)
                tailles << affiche(modele->index(f, 4, envoi));
        }
    }
    QVERIFY2(dates.contains(QStringLiteral("02/11/2026 09:15")), qPrintable(dates.join(" | ")));
    QVERIFY2(dates.contains(QStringLiteral("05/11/2026 17:40")), qPrintable(dates.join(" | ")));
    // Sizes are expected with two decimals and a point, not the comma French number formatting
    // would give. The loop below checks that no size contains a comma.
    QVERIFY2(tailles.contains(QStringLiteral("3.00 Mo")), qPrintable(tailles.join(" | ")));
    QVERIFY2(tailles.contains(QStringLiteral("0.07 Ko")), qPrintable(tailles.join(" | ")));
    for (const QString &taille : qAsConst(tailles))
        QVERIFY2(!taille.contains(QLatin1Char(',')), qPrintable(taille));
}

PARVOX_TEST_CLASS(StartupLanguageTest)
#include "tst_startuplanguage.moc"
