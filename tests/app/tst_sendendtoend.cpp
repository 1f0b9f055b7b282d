/*
 * Drives one encrypted sending from sign-in to the final dialog against the loopback SFTP server
 * and the fake service, then checks three sides: the files the server holds (names, salted
 * headers, clear content after decryption), the requests the service received and their order, and
 * what is left locally and shown to the user. The SFTP settings go into the environment once in
 * initTestCase, and every test starts without a stored token. The file and folder pickers of the
 * window are replaced by lambdas, so no file dialog opens during the run.
 */
#include "startupfixture.h"

#include "client/core/daouser.h"
#include "client/core/myenvoi.h"
#include "client/core/myfichier.h"
#include "client/dialogs/connexion.h"
#include "client/dialogs/fichierenvoyedialog.h"
#include "client/dialogs/typeconnexiondialog.h"
#include "client/forms/droparea.h"
#include "client/forms/tablewidgetflistitem.h"
#include "client/forms/tablewidgetlistitem.h"
#include "client/mainwindow/mainwindow.h"

#include "modalboxcloser.h"
#include "sshdtest.h"
#include "testfiles.h"
#include "testrunner.h"

#include <QApplication>
#include <QCheckBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

using namespace startup;

namespace {

// The key is typed into both key fields, expected back in the service's encryptPassword field, and
// written to openssl's stdin as UTF-8 followed by a newline, so it is only ever compared as text,
// never parsed.
const QString kKey = QStringLiteral("k+é 1");

// Runs the sha1sum program and keeps the text before the first space, since its output line is the
// hash followed by the path.
QString sha1sum(const QString &path)
{
    QByteArray output;
    testfiles::runProgram(QStringLiteral("sha1sum"), {path}, &output);
    return QString::fromLatin1(output).section(QLatin1Char(' '), 0, 0);
}

/** The clear bytes of a file encrypted with the key, through the openssl program. */
QByteArray decrypt(const QString &path)
{
    // openssl enc with -pass stdin reads the key from the first line of standard input, which is
    // why the newline is written and the write channel closed before waiting; the output read
    // after at most 30 s is the decrypted content.
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"enc", "-d", "-aes-256-cbc", "-md", "md5", "-pass", "stdin", "-in", path});
    openssl.write(kKey.toUtf8() + '\n');
    openssl.closeWriteChannel();
    openssl.waitForFinished(30000);
    return openssl.readAllStandardOutput();
}

// Counts rows that hold a widget in column 0 rather than rowCount, so a table that still has rows
// but no filled cells counts as empty; the drop area is passed here too, being a QTableWidget
// itself.
int filledRows(QTableWidget *table)
{
    int filled = 0;
    for (int row = 0; row < table->rowCount(); ++row)
        filled += table->cellWidget(row, 0) != nullptr;
    return filled;
}

} // namespace

/**
 * A subscriber signs in, composes an encrypted sending of two files and a
 * folder and sends it to the loopback SFTP front-end and the fake service.
 */
class SendEndToEndTest : public SshdTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void encryptedSendingOfFilesAndAFolder();
};

void SendEndToEndTest::initTestCase()
{
    SshdTest::initTestCase();
    // Without a server from the base class, no SFTP setting is exported.
    if (!m_sshd)
        return;
    // Read once per run: set before anything reads them.
    qputenv("PARVOX_SFTP_HOST", m_sshd->host().toUtf8());
    qputenv("PARVOX_SFTP_PORT", QByteArray::number(m_sshd->port()));
    qputenv("PARVOX_SFTP_USER", m_sshd->user().toUtf8());
    qputenv("PARVOX_SFTP_PASSWORD", m_sshd->password().toUtf8());
    qputenv("PARVOX_SFTP_KNOWN_HOSTS", m_sshd->knownHostsFile().toUtf8());
    // No token, so the start goes through the welcome dialog where the test signs in.
    storeToken(QString());
}

void SendEndToEndTest::cleanup()
{
    // The welcome dialog is reached through instance(); releasing it here means the next test
    // starts with a new one.
    TypeConnexionDialog::release();
    SshdTest::cleanup();
}

void SendEndToEndTest::encryptedSendingOfFilesAndAFolder()
{
    // A 300 KiB file whose name has an accent and a space, a short text, and a folder with a
    // subfolder, an empty file and a hidden file. The user's own Dossier.zip sits next to the
    // folder, with the same name the folder's archive has on the server, and is checked unchanged
    // at the end.
    const QByteArray rapport = testfiles::randomBytes(300 * 1024, 7);
    const QString rapportPath = m_dir->filePath("docs/rapport été.pdf");
    QVERIFY(testfiles::writeFile(rapportPath, rapport));
    const QString notePath = m_dir->filePath("docs/note.txt");
    QVERIFY(testfiles::writeFile(notePath, "une note\n"));
    const QString dossier = m_dir->filePath("docs/Dossier");
    QVERIFY(testfiles::writeFile(dossier + "/sous/x.txt", "dans le sous-dossier\n"));
    QVERIFY(testfiles::writeFile(dossier + "/vide.txt", QByteArray()));
    QVERIFY(testfiles::writeFile(dossier + "/.cache", "c"));
    const QByteArray userZip("an archive of the user's own");
    QVERIFY(testfiles::writeFile(m_dir->filePath("docs/Dossier.zip"), userZip));

    Startup start;
    QVERIFY(start.module->initApplication());
    TypeConnexionDialog *welcome = TypeConnexionDialog::instance();
    QVERIFY(welcome->isVisible());
    // The sign-in dialog is typed into from a timer that polls every 50 ms for a visible Connexion
    // as the active modal widget and stops itself before typing, so it types once, from inside the
    // dialog's own event loop.
    QTimer signInTyper;
    connect(&signInTyper, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<Connexion *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        signInTyper.stop();
        dialog->findChild<QLineEdit *>("txtEmail")->setText(QStringLiteral("demo@parvox.example"));
        dialog->findChild<QLineEdit *>("txtPassword")->setText(QStringLiteral("demo-parvox"));
        dialog->findChild<QPushButton *>("btnCnx")->click();
    });
    signInTyper.start(50);
    welcome->findChild<QPushButton *>("registered_user_button")->click();
    QVERIFY(QTest::qWaitFor([&] { return start.module->fenetreCourante(); }, 20000));
    MainWindow *window = start.module->fenetreCourante();
    QVERIFY(QTest::qWaitFor([&] { return window->isVisible(); }, 20000));
    // Created after sign-in, so it only records boxes raised by the sending; none are expected.
    ModalBoxCloser closer;

    // Adding files or a folder returns these paths instead of opening a picker; the lambdas
    // capture by reference, so the paths must outlive the window's use of them.
    window->selecteurs().fichiers = [&](QWidget *) {
        return QStringList{rapportPath, notePath};
    };
    window->selecteurs().dossier = [&](QWidget *) {
        return dossier;
    };
    window->findChild<QPushButton *>("toolBtnAjoutFichier")->click();
    window->findChild<QPushButton *>("btnAjoutDossier")->click();
    window->findChild<QLineEdit *>("txtBoxDestinaires")->setText("louis.durand@example.org");
    window->findChild<QPushButton *>("pbAjouter")->click();
    window->findChild<QTextEdit *>("txtBoxObjet")->setPlainText("Envoi chiffré");
    auto *crypt = window->findChild<QCheckBox *>("optCryptageFichier");
    QVERIFY(crypt->isEnabled());
    // A real mouse click, 5 px from the left edge and at half height, rather than setChecked, and
    // the box must then read as checked.
    QTest::mouseClick(crypt, Qt::LeftButton, {}, QPoint(5, crypt->height() / 2));
    QVERIFY(crypt->isChecked());
    window->findChild<QLineEdit *>("mdpCrypt")->setText(kKey);
    window->findChild<QLineEdit *>("mdpCryptBis")->setText(kKey);
    // Two files plus the folder as one archive make three entries; the archive is the third, and
    // its internal path is kept to check it is deleted after the send.
    QCOMPARE(int(window->fichiersEnvoi().size()), 3);
    const QString archivePath = window->fichiersEnvoi().at(2)->getNomInterne();

    window->findChild<QPushButton *>("qPushBtnEnvoyer")->click();
    // The sent-files dialog appearing, within 120 s, marks the end of the sending.
    QVERIFY(QTest::qWaitFor([&] { return window->findChild<fichierenvoyeDialog *>(); }, 120000));
    // Reports the first box's text on failure; value(0) gives an empty box when there is none.
    QVERIFY2(closer.seen().isEmpty(), qPrintable(closer.seen().value(0).text));

    // What the server holds.
    const QString remote = m_sshd->serverPath("/data/56/");
    // Hidden files are listed too, so a leftover hidden file on the server would make the count
    // differ from 3.
    QStringList stored = QDir(remote).entryList(QDir::Files | QDir::Hidden);
    stored.sort();
    QCOMPARE(stored.size(), 3);
    // Each stored name is DATET-, 14 digits, _1234_ and then the original name; the captured
    // original name maps back to the stored one, and every file starts with openssl's Salted__
    // header.
    const QRegularExpression storedName(QStringLiteral("^DATET-\\d{14}_1234_(.+)$"));
    QMap<QString, QString> storedByName;
    for (const QString &name : stored) {
        const QRegularExpressionMatch match = storedName.match(name);
        QVERIFY2(match.hasMatch(), qPrintable(name));
        storedByName.insert(match.captured(1), name);
        QCOMPARE(testfiles::readFile(remote + name).left(8), QByteArray("Salted__"));
    }
    // QMap keys come out sorted, and an uppercase D sorts before lowercase letters, hence
    // Dossier.zip first.
    QCOMPARE(storedByName.keys(), (QStringList{"Dossier.zip", "note.txt", "rapport été.pdf"}));
    QCOMPARE(decrypt(remote + storedByName["rapport été.pdf"]), rapport);
    QCOMPARE(decrypt(remote + storedByName["note.txt"]), QByteArray("une note\n"));
    // The folder's archive is decrypted to clear.zip and listed with zipinfo -1, one name per
    // line; the subfolder's file and the empty file must both be inside.
    const QString clearArchive = m_dir->filePath("clear.zip");
    QVERIFY(testfiles::writeFile(clearArchive, decrypt(remote + storedByName["Dossier.zip"])));
    QByteArray listing;
    QCOMPARE(testfiles::runProgram("zipinfo", {"-1", clearArchive}, &listing), 0);
    QVERIFY(listing.contains("sous/x.txt"));
    QVERIFY(listing.contains("vide.txt"));

    // What the service heard, in order.
    const QStringList paths = start.paths();
    const QList<FakeRequest> announced
        = start.fake.requestsTo(fakeApiPath(QStringLiteral("/uploadFileSftp")));
    // One upload announcement per stored file, each flagged crypted, naming the stored file, with
    // the SHA-1 of the clear content; for the folder that is the decrypted archive.
    QCOMPARE(announced.size(), 3);
    const QMap<QString, QString> clearFiles{
        {"rapport été.pdf", rapportPath}, {"note.txt", notePath}, {"Dossier.zip", clearArchive}};
    for (const FakeRequest &request : announced) {
        QCOMPARE(request.formValue("crypted"), QStringLiteral("1"));
        const QString name = request.formValue("uploaded_file");
        const QString plain = storedName.match(name).captured(1);
        QVERIFY2(storedByName.value(plain) == name, qPrintable(name));
        QCOMPARE(request.formValue("checksum"), sha1sum(clearFiles.value(plain)));
    }
    const QList<FakeRequest> created
        = start.fake.requestsTo(fakeApiPath(QStringLiteral("/envoiDesktop")));
    QCOMPARE(created.size(), 1);
    // listeIdNewFile holds exactly three ids, each followed by a semicolon, as in 12;13;14;.
    QVERIFY(QRegularExpression("^(\\d+;){3}$")
                .match(created.first().formValue("listeIdNewFile"))
                .hasMatch());
    QCOMPARE(created.first().formValue("optionCryptage"), QStringLiteral("1"));
    QCOMPARE(created.first().formValue("encryptPassword"), kKey);
    // The key travels as encryptPassword; the separate password field stays empty.
    QCOMPARE(created.first().formValue("password"), QString());
    // The sending is created only after the last announcement, and the sendings list and the used
    // space are refreshed afterwards; a missing request gives -1 from indexOf and fails these
    // checks.
    const int lastAnnounce = paths.lastIndexOf("/uploadFileSftp");
    const int creation = paths.indexOf("/envoiDesktop");
    QVERIFY(lastAnnounce < creation);
    QVERIFY(paths.indexOf("/majEnvois", creation) > creation);
    QVERIFY(paths.indexOf("/getEspaceUtilise", creation) > creation);

    // Nothing left behind; the user's own archive untouched.
    QVERIFY(!QFile::exists(archivePath));
    QCOMPARE(testfiles::readFile(m_dir->filePath("docs/Dossier.zip")), userZip);
    // No .aes file is left anywhere under the test folder, hidden ones and subfolders included.
    QDirIterator local(m_dir->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (local.hasNext())
        QVERIFY(!local.next().endsWith(".aes"));
    // No .tmp file remains on the server side after the transfer.
    QDirIterator server(m_sshd->serverPath("/data"), QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
    while (server.hasNext())
        QVERIFY(!server.next().endsWith(".tmp"));

    // What the user sees.
    QListWidget *names = window->findChild<fichierenvoyeDialog *>()->listWidgetFichiers();
    // The dialog lists the names in the order they were added, not sorted.
    QStringList shown;
    for (int i = 0; i < names->count(); ++i)
        shown << names->item(i)->text();
    QCOMPARE(shown, (QStringList{"rapport été.pdf", "note.txt", "Dossier.zip"}));
    // After sending, the recipients table, the drop area and the window's file list are all empty.
    QCOMPARE(filledRows(window->findChild<QTableWidget *>("tableWidgetDestinataires")), 0);
    QCOMPARE(filledRows(window->findChild<DropArea *>()), 0);
    QVERIFY(window->fichiersEnvoi().empty());
    // The newest sending, first in the user's list, carries the subject typed.
    const QList<MyEnvoi *> *envois = window->getDaoUser()->getListeEnvois();
    QVERIFY(envois && !envois->isEmpty());
    QCOMPARE(envois->first()->getSujet(), QStringLiteral("Envoi chiffré"));
}

PARVOX_TEST_CLASS(SendEndToEndTest)
#include "tst_sendendtoend.moc"
