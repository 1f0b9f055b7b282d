#include "client/dialogs/dossierdepart.h"
#include "client/dialogs/selecteursfichiers.h"

#include "testrunner.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

/**
 * Runs `ouvrir`, which opens a modal file dialog; once the dialog shows, notes
 * the folder it opened in and lets `repondre` answer it.
 */
QString dossierOuvert(const std::function<void()> &ouvrir,
                      const std::function<void(QFileDialog *)> &repondre)
{
    QString dossier = QStringLiteral("<no dialog>");
    QTimer guet;
    QObject::connect(&guet, &QTimer::timeout, [&] {
        auto *dialogue = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialogue)
            return;
        guet.stop();
        dossier = dialogue->directory().absolutePath();
        repondre(dialogue);
    });
    guet.start(10);
    ouvrir();
    return dossier;
}

void annuler(QFileDialog *dialogue)
{
    dialogue->reject();
}

} // namespace

/**
 * Where the file choosers open: the user's home folder, then the folder of the
 * last choice; never the working folder the program was started from.
 */
class SelecteursFichiersTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startFolder_data();
    void startFolder();
    void choosersOpenAtHomeThenAtTheLastChoice();

private:
    std::unique_ptr<QTemporaryDir> m_dossiers;
    QString m_dossierTravail;
    QString m_ancienDossierTravail;
};

void SelecteursFichiersTest::init()
{
    m_dossiers = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dossiers->isValid());
    QVERIFY(QDir(m_dossiers->path()).mkpath(QStringLiteral("a")));
    QVERIFY(QDir(m_dossiers->path()).mkpath(QStringLiteral("b")));
    QVERIFY(QDir(m_dossiers->path()).mkpath(QStringLiteral("travail")));
    QFile fichier(m_dossiers->filePath(QStringLiteral("b/f.txt")));
    QVERIFY(fichier.open(QIODevice::WriteOnly));
    // The program runs from a folder of its own, not the home folder.
    m_ancienDossierTravail = QDir::currentPath();
    m_dossierTravail = m_dossiers->filePath(QStringLiteral("travail"));
    QVERIFY(QDir::setCurrent(m_dossierTravail));
    QVERIFY(QDir::homePath() != QDir::currentPath());
}

void SelecteursFichiersTest::cleanup()
{
    QDir::setCurrent(m_ancienDossierTravail);
    m_dossiers.reset();
}

void SelecteursFichiersTest::startFolder_data()
{
    // Relative to the test's folders; "~" is the home folder. An empty choice is a cancel.
    QTest::addColumn<QString>("folderChosen");
    QTest::addColumn<QString>("fileChosenThen");
    QTest::addColumn<bool>("folderRemoved");
    QTest::addColumn<QString>("start");

    QTest::newRow("nothing chosen") << ""
                                    << "" << false << "~";
    QTest::newRow("a folder") << "a"
                              << "" << false << "a";
    QTest::newRow("a file") << ""
                            << "b/f.txt" << false << "b";
    QTest::newRow("a folder, then a file") << "a"
                                           << "b/f.txt" << false << "b";
    QTest::newRow("a folder since removed") << "a"
                                            << "" << true << "~";
}

void SelecteursFichiersTest::startFolder()
{
    QFETCH(QString, folderChosen);
    QFETCH(QString, fileChosenThen);
    QFETCH(bool, folderRemoved);
    QFETCH(QString, start);

    const auto chemin = [this](const QString &relatif) {
        return relatif.isEmpty() ? QString() : m_dossiers->filePath(relatif);
    };
    DossierDepart depart;
    depart.retenirDossier(chemin(folderChosen));
    depart.retenirFichier(chemin(fileChosenThen));
    if (folderRemoved)
        QVERIFY(QDir(chemin(folderChosen)).removeRecursively());
    QCOMPARE(depart.dossier(), start == QLatin1String("~") ? QDir::homePath() : chemin(start));
}

void SelecteursFichiersTest::choosersOpenAtHomeThenAtTheLastChoice()
{
    DossierDepart depart;
    const SelecteursFichiers selecteurs = SelecteursFichiers::dialoguesFichiers(depart);
    const QString choisi = m_dossiers->filePath(QStringLiteral("a"));

    QString resultat;
    QCOMPARE(dossierOuvert([&] { resultat = selecteurs.dossierTitre(nullptr, "Destination"); },
                           [&](QFileDialog *dialogue) {
                               dialogue->selectFile(choisi);
                               static_cast<QDialog *>(dialogue)->accept(); // as "Choisir" does
                           }),
             QDir::homePath());
    QCOMPARE(resultat, choisi);

    // The next choosers, whatever their kind, open in that folder; a cancel keeps it.
    QCOMPARE(dossierOuvert([&] { selecteurs.fichiers(nullptr); }, annuler), choisi);
    QCOMPARE(dossierOuvert([&] { selecteurs.fichier(nullptr, "CSV", "csv (*.csv)"); }, annuler),
             choisi);
    QCOMPARE(dossierOuvert([&] { selecteurs.dossier(nullptr); }, annuler), choisi);
}

PARVOX_TEST_CLASS(SelecteursFichiersTest)
#include "tst_selecteursfichiers.moc"
