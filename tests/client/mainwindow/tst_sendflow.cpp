/*
 * Drives the main window's send flow end to end against the loopback SFTP server from SshdTest and
 * a fake web service, then checks which service requests were made and which files reached the
 * server. init() builds a fresh service, user DAO and window for each case. openssl is replaced by
 * a shell wrapper in a temporary directory, so encryption can be made to run, fail or hang.
 * cleanup() stops any upload still held by the window, then destroys the window, the DAO and the
 * service in that order. Helpers fill the send page, wait until no upload is held, list files
 * under the client's server directory and read the requests recorded for each endpoint.
 */
#include "client/core/daouserv2.h"
#include "client/core/myfichier.h"
#include "client/core/myuser.h"
#include "client/core/sftpsettings.h"
#include "client/dialogs/fichierenvoyedialog.h"
#include "client/forms/tablewidget3pbitem.h"
#include "client/mainwindow/mainwindow.h"
#include "client/transfer/daofichierv2.h"
#include "client/transfer/opensslcmdline.h"
#include "client/transfer/uploadthread.h"

#include "../core/daotestkit.h"
#include "../sftpsettingskit.h"
#include "fakereply.h"
#include "modalboxcloser.h"
#include "sshdtest.h"
#include "testfiles.h"
#include "testrunner.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>
#include <QTreeView>

/** The send flow against the loopback SFTP front-end and the fake service. */
class SendFlowTest : public SshdTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void failedUploadMakesNoSending_data();
    void failedUploadMakesNoSending();
    void cancelThenSendAgain();
    void resendUploadsOnlyTheNewFile();
    void resendFromTheSendingsPage();
    void personalSpaceUploadListsTheAnnounced();

private:
    // Real forwards to the system openssl. Fails exits with status 1 before forwarding. Hangs
    // replaces the shell with a 60-second sleep, so the forward line is never reached.
    enum class Openssl { Real, Fails, Hangs };
    void writeOpenssl(Openssl mode);
    SftpSettings settings() const;
    QString makeFile(const QString &name, const QByteArray &data);
    /** A recipient, the files and, with a key, encryption. */
    void compose(const QStringList &paths, const QString &key = QString());
    QPushButton *sendButton() const
    {
        return m_window->findChild<QPushButton *>("qPushBtnEnvoyer");
    }
    // Polls for up to 60 s until uploadEnCours() returns null and returns false on timeout, so
    // callers wrap it in QVERIFY.
    bool waitIdle() const
    {
        return QTest::qWaitFor([&] { return !m_window->uploadEnCours(); }, 60000);
    }
    QStringList serverEntries() const;
    QList<FakeRequest> requests(const QString &endpoint) const
    {
        return m_service->fake.requestsTo(m_service->path(endpoint));
    }

    // Holds the openssl wrapper for the whole test object, so the directory given to
    // opensslCmdLine stays valid across cases.
    QTemporaryDir m_programs;
    // Incremented in each init(), so cases get client ids 5701, 5702, and so on, and therefore
    // separate server directories; serverEntries() then sees only the current case's files.
    int m_serial = 0;
    std::unique_ptr<daotest::Service> m_service;
    std::unique_ptr<DaoUserV2> m_daoUser;
    // Members are destroyed in reverse order (window, DAO, service), the same order cleanup()
    // resets them explicitly.
    std::unique_ptr<MainWindow> m_window;
};

void SendFlowTest::initTestCase()
{
    SshdTest::initTestCase();
    // Set once, before init() builds any MainWindow.
    MainWindow::setArgumentsProcessus({QStringLiteral("parvox-desktop")});
}

void SendFlowTest::writeOpenssl(Openssl mode)
{
    const QString real = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    QByteArray script = "#!/bin/sh\n";
    // The failing and hanging lines come before the forward line, so in those modes the real
    // program never runs.
    if (mode == Openssl::Fails)
        script += "exit 1\n";
    if (mode == Openssl::Hangs)
        script += "exec sleep 60\n";
    // The real path is single-quoted so spaces in it survive, and "$@" passes the client's
    // arguments through unchanged.
    script += "exec '" + real.toUtf8() + "' \"$@\"\n";
    // The wrapper takes the program name OpensslCmdLine looks for, so the client runs it instead
    // of the system binary.
    const QString program = m_programs.filePath(OpensslCmdLine::nomProgramme());
    QVERIFY(testfiles::writeFile(program, script));
    // The owner-execute bit is needed for the script to be runnable.
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(opensslCmdLine.setRepertoire(m_programs.path()));
}

SftpSettings SendFlowTest::settings() const
{
    return sftpSettingsFor(*m_sshd);
}

void SendFlowTest::init()
{
    SshdTest::init();
    // Each case starts with working encryption; cases that need a fault rewrite the script
    // afterwards.
    writeOpenssl(Openssl::Real);
    m_service = std::make_unique<daotest::Service>();
    QVERIFY(m_service->started);
    // User id 1234 appears in uploaded file names, as resendUploadsOnlyTheNewFile checks with the
    // "_1234_" suffix.
    m_service->user.setId(1234);
    m_service->client.setId(5700 + ++m_serial);
    m_daoUser = std::make_unique<DaoUserV2>(&m_service->user, &m_service->client,
                                            m_service->network.get());
    m_daoUser->token = QString::fromLatin1(daotest::kDemoToken);
    m_window = std::make_unique<MainWindow>(nullptr, &m_service->user, m_daoUser.get(),
                                            m_service->network.get());
    m_window->token = m_daoUser->token;
    m_window->transmettreTokenAuxDaos();
    // Quota and maximum file size of 1e6 are far above the few bytes each test file holds.
    m_daoUser->setQuotaTotal(1e6);
    m_daoUser->tailleMaxFichier = 1e6;
    m_window->getDaoFichier()->setSftpSettings(settings());
    m_window->getDaoFichier()->setConnectAttempts(1, 1);
}

void SendFlowTest::cleanup()
{
    // An upload still running, such as the hanging encryption, is stopped and waited for before
    // the window, DAO and service it uses are destroyed.
    if (m_window && m_window->uploadEnCours())
        m_window->uploadEnCours()->arreterEtAttendre();
    m_window.reset();
    m_daoUser.reset();
    m_service.reset();
    SshdTest::cleanup();
}

QString SendFlowTest::makeFile(const QString &name, const QByteArray &data)
{
    const QString path = m_dir->filePath(name);
    testfiles::writeFile(path, data);
    return path;
}

void SendFlowTest::compose(const QStringList &paths, const QString &key)
{
    // Adds one recipient through the field and the add button, hands the paths over through
    // OnMessage, ticks encryption only when a key is given and types the key into both key fields.
    m_window->findChild<QLineEdit *>("txtBoxDestinaires")->setText("louis.durand@example.org");
    m_window->findChild<QPushButton *>("pbAjouter")->click();
    m_window->OnMessage(paths);
    m_window->findChild<QCheckBox *>("optCryptageFichier")->setChecked(!key.isEmpty());
    m_window->findChild<QLineEdit *>("mdpCrypt")->setText(key);
    m_window->findChild<QLineEdit *>("mdpCryptBis")->setText(key);
}

QStringList SendFlowTest::serverEntries() const
{
    QStringList entries;
    // The root is the client's /data/<id> directory, mapped to its real path by the SSH server
    // helper. Hidden files are included so leftover temporaries are counted too.
    const QString root
        = m_sshd->serverPath(QStringLiteral("/data/%1").arg(m_service->client.getId()));
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << it.next();
    return entries;
}

void SendFlowTest::failedUploadMakesNoSending_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("missing file") << "missing file";
    QTest::newRow("wrong port") << "wrong port";
    QTest::newRow("changed host key") << "changed host key";
    QTest::newRow("encryption fails") << "encryption fails";
    QTest::newRow("no file id") << "no file id";
}

// Composes two files and injects one fault into the second file or into the whole upload. The flow
// must end in an error box naming the failed files, with no /envoiDesktop request and the send
// page left as it was.
void SendFlowTest::failedUploadMakesNoSending()
{
    QFETCH(QString, fault);
    const QString good = makeFile("bon.txt", "arrive\n");
    const QString bad = makeFile("mauvais.txt", "n'arrive pas\n");
    // A key is given only for the encryption fault, so that openssl actually runs and fails.
    compose({good, bad}, fault == "encryption fails" ? QStringLiteral("clé") : QString());
    SftpSettings s = settings();
    // Removed after compose(), so the file is listed on the page but absent when the upload reads
    // it.
    if (fault == "missing file")
        QFile::remove(bad);
    if (fault == "wrong port")
        s.port = QString::number(daotest::closedPort());
    if (fault == "changed host key")
        s.knownHostsFile = m_sshd->otherKnownHostsFile();
    if (fault == "encryption fails")
        writeOpenssl(Openssl::Fails);
    if (fault == "no file id")
        m_service->fake.scriptReply(m_service->path("/uploadFileSftp"),
                                    FakeReply::json({{"result", QJsonObject{{"fileId", 0}}}}), 2);
    m_window->getDaoFichier()->setSftpSettings(s);
    // Records each modal box and closes it, so the error box cannot block the event loop.
    ModalBoxCloser closer;

    sendButton()->click();
    QVERIFY(waitIdle());
    // The box can appear after the upload thread has ended, hence a second wait of up to 10 s for
    // the last box seen.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return !closer.seen().isEmpty()
                && closer.seen().last().text.contains("Ces fichiers n'ont pas pu");
        },
        10000));

    QCOMPARE(requests("/envoiDesktop").size(), 0);
    const ModalBoxCloser::Box box = closer.seen().last();
    QCOMPARE(box.title, QStringLiteral("Erreur"));
    QVERIFY2(box.text.contains("Ces fichiers n'ont pas pu être envoyés"), qPrintable(box.text));
    QVERIFY(box.text.contains("mauvais.txt"));
    // Only the missing-file fault leaves the good file uploaded. For example, with "missing file"
    // the box names mauvais.txt but not bon.txt; every other fault names both.
    QCOMPARE(box.text.contains("bon.txt"), fault != "missing file");
    QCOMPARE(int(m_window->fichiersEnvoi().size()), 2); // the page is kept
    QCOMPARE(m_window->destinataires(), QStringList{"louis.durand@example.org"});
    QVERIFY(m_window->getDaoFichier()->getListeIdNewFile()->isEmpty());
    QVERIFY(sendButton()->isEnabled());
    QVERIFY(!sendButton()->isHidden());
}

void SendFlowTest::cancelThenSendAgain()
{
    // The hanging encryption keeps the upload busy long enough to cancel it mid-way.
    writeOpenssl(Openssl::Hangs);
    const QString first = makeFile("un.txt", "un\n");
    compose({first}, QStringLiteral("clé"));
    ModalBoxCloser closer;
    sendButton()->click();
    QVERIFY(m_window->uploadEnCours());
    QTest::qWait(500); // the encryption is running

    // A second instance hands over a file meanwhile: it waits for the upload's end.
    const QString later = makeFile("plus tard.txt", "plus tard\n");
    // Paths handed over during an upload are held back: the list stays at one file until the
    // upload ends, then reaches two.
    m_window->OnMessage({later});
    QCOMPARE(int(m_window->fichiersEnvoi().size()), 1);

    m_window->findChild<QPushButton *>("qPushBtnAnnuler")->click();
    // The stopped thread may still read the records: no new send before its end.
    const bool enabledBeforeTheEnd = sendButton()->isEnabled() && m_window->uploadEnCours();
    QCOMPARE(closer.seen().size(), 1);
    QCOMPARE(closer.seen().first().title, QStringLiteral("Annulation"));
    QVERIFY(closer.seen().first().text.contains("L'envoi a été annulé."));
    QVERIFY(!enabledBeforeTheEnd);
    QVERIFY(waitIdle());
    QVERIFY(sendButton()->isEnabled());
    QCOMPARE(int(m_window->fichiersEnvoi().size()), 2); // the waiting file joined
    // Cancelling must leave no partial .tmp file on the server.
    for (const QString &entry : serverEntries())
        QVERIFY2(!entry.endsWith(".tmp"), qPrintable(entry));
    QCOMPARE(requests("/envoiDesktop").size(), 0);

    writeOpenssl(Openssl::Real);
    // The key fields are filled again before the second send.
    m_window->findChild<QLineEdit *>("mdpCrypt")->setText("clé");
    m_window->findChild<QLineEdit *>("mdpCryptBis")->setText("clé");
    sendButton()->click();
    // A successful send is detected by the sent-files dialog appearing.
    QVERIFY(QTest::qWaitFor([&] { return m_window->findChild<fichierenvoyeDialog *>(); }, 60000));
    // Still only the cancel box: the second send raised no new box.
    QCOMPARE(closer.seen().size(), 1);
    QCOMPARE(requests("/uploadFileSftp").size(), 2);
    const QList<FakeRequest> created = requests("/envoiDesktop");
    QCOMPARE(created.size(), 1);
    // Two semicolons mean two ids, one per file, so no id from the cancelled attempt is reused.
    QCOMPARE(created.first().formValue("listeIdNewFile").count(';'), 2); // no old id
    QCOMPARE(serverEntries().size(), 2);
}

void SendFlowTest::resendUploadsOnlyTheNewFile()
{
    const QString kept = makeFile("rapport-annuel.pdf", "déjà sur le service\n");
    const QString added = makeFile("ajout.txt", "ajouté\n");
    compose({kept});
    // Id 101 marks the kept file as already on the service. Resend mode is then turned on before
    // the new file is added.
    m_window->fichiersEnvoi().at(0)->setId(101);
    m_window->setRenvoiFichiers(true);
    m_window->OnMessage({added});
    ModalBoxCloser closer;

    sendButton()->click();
    QVERIFY(QTest::qWaitFor([&] { return m_window->findChild<fichierenvoyeDialog *>(); }, 60000));

    const QList<FakeRequest> announced = requests("/uploadFileSftp");
    QCOMPARE(announced.size(), 1);
    // Only the new file is announced; its upload name ends with "_<user id>_<name>".
    QVERIFY(announced.first().formValue("uploaded_file").endsWith("_1234_ajout.txt"));
    const QList<FakeRequest> created = requests("/envoiDesktop");
    QCOMPARE(created.size(), 1);
    // Splitting "101;<new id>;" gives three parts, the last one empty.
    const QStringList ids = created.first().formValue("listeIdNewFile").split(';');
    QCOMPARE(ids.size(), 3);
    QCOMPARE(ids.first(), QStringLiteral("101"));
    QVERIFY(ids.at(1).toInt() > 0);
    QVERIFY(closer.seen().isEmpty());
}

void SendFlowTest::resendFromTheSendingsPage()
{
    // Fills the sendings page from the fake service's data.
    m_window->init_data_page_mes_envois();
    auto *table = m_window->findChild<QTableWidget *>("tableWidgetEnvois");
    tablewidget3pbitem *dix = nullptr;
    // Finds the row whose column 1 reads "10" and takes its actions widget from column 8.
    for (int r = 0; r < table->rowCount(); ++r)
        if (table->item(r, 1) && table->item(r, 1)->text() == QLatin1String("10"))
            dix = qobject_cast<tablewidget3pbitem *>(table->cellWidget(r, 8));
    QVERIFY(dix);
    ModalBoxCloser closer;

    // "Renvoyer" on sending 10: its two files of status 1 and its recipients on the send page.
    dix->m_resendButton->click();
    QVERIFY(m_window->getRenvoiFichiers());
    QStringList listed;
    for (const MyFichier *f : m_window->fichiersEnvoi())
        listed << QString::number(f->getId());
    // Only sending 10's files 105 and 106 are taken onto the send page.
    QCOMPARE(listed, QStringList({"105", "106"}));
    QCOMPARE(m_window->destinataires().size(), 3);
    QVERIFY(!sendButton()->isHidden());

    sendButton()->click();
    QVERIFY(QTest::qWaitFor([&] { return m_window->findChild<fichierenvoyeDialog *>(); }, 60000));
    const QList<FakeRequest> created = requests("/envoiDesktop");
    QCOMPARE(created.size(), 1);
    QCOMPARE(created.first().formValue("listeIdNewFile"), QStringLiteral("105;106;"));
    // Three semicolons mean three recipients.
    QCOMPARE(created.first().formValue("listeDestinataires").count(';'), 3);
    // The files are on the service already: nothing announced, nothing put on the server.
    QVERIFY(requests("/uploadFileSftp").isEmpty());
    QVERIFY(serverEntries().isEmpty());
    // The resend mode is cleared once the send is done.
    QVERIFY(!m_window->getRenvoiFichiers());
    QVERIFY(closer.seen().isEmpty());
}

void SendFlowTest::personalSpaceUploadListsTheAnnounced()
{
    auto *model = qobject_cast<QStandardItemModel *>(
        m_window->findChild<QTreeView *>("treeView_2")->model());
    auto *button = m_window->findChild<QPushButton *>("btnAjoutFichiers");
    // The add button stays disabled while the folder model has no root.
    QVERIFY(!button->isEnabled()); // no folder tree yet
    auto *root = new QStandardItem(QStringLiteral("Mes fichiers"));
    // The data under Qt::UserRole + 1 is the folder id that the uploaded files must carry, checked
    // as getIdDossier() == 7 below.
    root->setData(7, Qt::UserRole + 1);
    model->appendRow(root);
    QVERIFY(button->isEnabled());
    // Two files with the same name in different directories must still become two distinct
    // records.
    const QString a = makeFile("a/meme nom.txt", "premier\n");
    const QString b = makeFile("b/meme nom.txt", "second\n");
    const QString missing = m_dir->filePath("absent.txt");
    // Replaces the file picker, so the click gets these three paths without a dialog.
    m_window->selecteurs().fichiers = [&](QWidget *) {
        return QStringList{a, missing, b};
    };
    const int before = m_daoUser->getListeFichiers().size();
    ModalBoxCloser closer;

    button->click();
    // During the upload the recipient field and the send button are disabled.
    QVERIFY(m_window->uploadEnCours());
    QVERIFY(!m_window->findChild<QLineEdit *>("txtBoxDestinaires")->isEnabled());
    QVERIFY(!sendButton()->isEnabled());
    QVERIFY(waitIdle());

    const QList<FakeRequest> announced = requests("/uploadFileSftp");
    // The path that was never created is skipped, so only two files are announced.
    QCOMPARE(announced.size(), 2);
    QList<MyFichier *> &listed = m_daoUser->getListeFichiers();
    QCOMPARE(listed.size(), before + 2);
    QSet<int> ids;
    for (int i = before; i < listed.size(); ++i) {
        QCOMPARE(listed.at(i)->getNom(), QStringLiteral("meme nom.txt"));
        QCOMPARE(listed.at(i)->getIdDossier(), 7);
        ids << listed.at(i)->getId();
    }
    QCOMPARE(ids.size(), 2); // each with its own id
    QVERIFY(!ids.contains(0));
    // An upload to the personal space leaves the send list untouched and sends nothing.
    QVERIFY(m_window->fichiersEnvoi().empty());
    QVERIFY(m_window->findChild<QLineEdit *>("txtBoxDestinaires")->isEnabled());
    QVERIFY(sendButton()->isEnabled());
    QCOMPARE(requests("/envoiDesktop").size(), 0);
}

PARVOX_TEST_CLASS(SendFlowTest)
#include "tst_sendflow.moc"
