/*
 * Checks uploads that go through, against the SSH server, the fake service and a test window. The
 * main road sends an empty file, an accented name and a 20 MiB file, either in clear or encrypted,
 * through a relay with a round trip. It then checks the stored names and bytes, the order and
 * fields of each announcement, the id list, the progress the window received and what became of
 * the encrypted copies. Smaller tests cover an empty list, two files of one name put in the same
 * second, and a receiver that lacks the DAO's slots. The last test also checks the sizes and
 * expiry dates the sendings list reports afterwards.
 */
#include "uploadtestbase.h"

#include "client/core/myenvoi.h"
#include "client/transfer/daoenvoiv2.h"
#include "cuttingrelay.h"
#include "testrunner.h"

#include <QElapsedTimer>
#include <QRegularExpression>

namespace {

// The key holds spaces, a plus and an accented letter; it must decrypt the stored files and must
// never appear among the encryption program's arguments.
const QString kKey = QStringLiteral("clé + secrète");

// Lists a request's form field names in the order they were sent, so the service's field order can
// be compared.
QStringList fieldNames(const FakeRequest &request)
{
    QStringList names;
    for (const auto &field : request.form)
        names << field.first;
    return names;
}

} // namespace

/** Uploads that go through: what lands on the server, what the service hears, what the window sees.
 */
class UploadRoadTest : public UploadTestBase
{
    Q_OBJECT

private slots:
    void mainRoad_data();
    void mainRoad();
    void emptyListConnectsAndSignals();
    void sameNameInTheSameSecond();
    void receiverWithoutProgressSlots();
    void sendingListTellsStoredSizesAndExpiry_data();
    void sendingListTellsStoredSizesAndExpiry();
};

void UploadRoadTest::mainRoad_data()
{
    QTest::addColumn<bool>("crypt");
    QTest::addColumn<bool>("useUploaded2");

    QTest::newRow("clear, send flow") << false << false;
    // The second row also takes the personal-space flow, which must end with uploaded2 instead of
    // uploaded.
    QTest::newRow("encrypted, personal space") << true << true;
}

void UploadRoadTest::mainRoad()
{
    QFETCH(bool, crypt);
    QFETCH(bool, useUploaded2);
    QElapsedTimer clock;
    clock.start();

    // The third file is 20 << 20 = 20,971,520 random bytes, long enough to span several progress
    // heartbeats through the delayed relay.
    const QList<QPair<QString, QByteArray>> sources{
        {QStringLiteral("vide.txt"), QByteArray()},
        {QStringLiteral("été à l'œil #2.txt"), QByteArray("des octets accentués\n")},
        {QStringLiteral("gros.bin"), testfiles::randomBytes(20 << 20, 16)},
    };
    for (const auto &source : sources)
        addFile(source.first, source.second);
    const QString sourceFolder = m_dir->filePath("source");
    QStringList seenInSource;
    QList<QFile::Permissions> copyFolderModes;
    // At each progress report, the test samples the source folder's files and the mode of the
    // folder holding the latest encrypted copy, so it sees the state while the upload runs and not
    // only after.
    m_window->onReport = [&](qlonglong, qlonglong) {
        seenInSource << QDir(sourceFolder).entryList(QDir::Files | QDir::Hidden);
        const auto calls = callLog();
        if (!calls.isEmpty())
            copyFolderModes << QFileInfo(QFileInfo(calls.last().output).path()).permissions();
    };
    // Ids of an earlier sending do not leak into this one.
    MyFichier stale;
    // This id of 999 must be gone once the run sets its own ids, since the list is later compared
    // equal to the ids announced.
    stale.setId(999);
    m_dao->setListeIdNewFile({&stale});

    // Progress is reported at each heartbeat (1 s). A link with a round trip keeps the
    // large put running over several of them however fast this machine uploads.
    CuttingRelay relay(m_sshd->port());
    relay.setDelay(100);
    QVERIFY(relay.start());
    // The known_hosts entry must name the relay's port, the one the client connects to.
    QVERIFY(m_sshd->writeKnownHosts(m_dir->filePath("known_hosts"), {relay.port()}));
    SftpSettings viaRelay = settings(relay.port());
    viaRelay.knownHostsFile = m_dir->filePath("known_hosts");
    m_dao->setSftpSettings(viaRelay);

    UpLoadThread &thread = makeThread(crypt, kKey, useUploaded2);
    QSignalSpy uploaded(&thread, &UpLoadThread::uploaded);
    QSignalSpy uploaded2(&thread, &UpLoadThread::uploaded2);
    QSignalSpy aborted(&thread, &UpLoadThread::aborted);
    QVERIFY(runToEnd(thread));
    QCoreApplication::processEvents();
    qInfo("end to end (%s): %lld ms", QTest::currentDataTag(), clock.elapsed());

    // Exactly one of the two end signals fires, chosen by useUploaded2, and there is no abort.
    QCOMPARE(uploaded.size(), useUploaded2 ? 0 : 1);
    QCOMPARE(uploaded2.size(), useUploaded2 ? 1 : 0);
    QCOMPARE(aborted.size(), 0);

    // The server holds exactly the three stored names, nothing partial.
    const QRegularExpression stored(QStringLiteral("^DATET-\\d{14}_1234_(.+)$"));
    const QStringList entries = serverEntries();
    QCOMPARE(entries.size(), 3);
    const QList<FakeRequest> announcements = m_fake.requestsTo(kAnnounce);
    QCOMPARE(announcements.size(), 3);
    const UploadResult result = thread.resultat();
    QVERIFY(result.complete());
    QCOMPARE(result.announced.size(), 3);

    QList<int> ids;
    for (int i = 0; i < sources.size(); ++i) {
        const QString original = m_dir->filePath("source/" + sources[i].first);
        const MyFichier *f = m_files[i];
        const QString remoteName = f->getNomUpload();
        QVERIFY2(entries.contains(remoteName), qPrintable(remoteName));
        QCOMPARE(stored.match(remoteName).captured(1), sources[i].first);
        const QString onServer = serverFile(remoteName);
        if (crypt) {
            // Encrypted files start with the "Salted__" header and, with AES-256-CBC, an MD5 key
            // digest and the test key, decrypt back to the source bytes; clear files must match by
            // SHA-1.
            QVERIFY(testfiles::readFile(onServer).startsWith("Salted__"));
            QCOMPARE(testfiles::filterThroughProgram(m_realOpenssl,
                                                     {"enc", "-d", "-aes-256-cbc", "-md", "md5",
                                                      "-pass", "pass:" + kKey, "-in", onServer},
                                                     QByteArray()),
                     sources[i].second);
        } else {
            QCOMPARE(sha1sum(onServer), sha1sum(original));
        }

        // Announced in list order, fields in the service's order.
        const FakeRequest &request = announcements[i];
        QCOMPARE(fieldNames(request),
                 QStringList({"id_client", "id_user", "uploaded_file", "crypted", "nb_jour",
                              "folderId", "filename", "checksum"}));
        QCOMPARE(request.formValue("id_client"), QString::number(m_client.getId()));
        QCOMPARE(request.formValue("id_user"), QStringLiteral("1234"));
        QCOMPARE(request.formValue("uploaded_file"), remoteName);
        QCOMPARE(request.formValue("crypted"), crypt ? QStringLiteral("1") : QStringLiteral("0"));
        QCOMPARE(request.formValue("nb_jour"), QStringLiteral("30"));
        QCOMPARE(request.formValue("folderId"), QStringLiteral("7"));
        QCOMPARE(request.formValue("filename"), sources[i].first);
        // The checksum announced is the SHA-1 of the original file, even when an encrypted copy is
        // what was stored.
        QCOMPARE(request.formValue("checksum"), sha1sum(original));
        // Every announcement carries the token as its Authorization header.
        QCOMPARE(request.header("Authorization"), kToken.toUtf8());

        QCOMPARE(f->getChecksum(), sha1sum(original));
        QCOMPARE(f->getPassword(), kKey);
        QCOMPARE(result.announced[i].fichier, f);
        ids << result.announced[i].id;
        // The DAO maps each new id back to the file's original name.
        QCOMPARE(m_dao->getNomsFichiers().value(ids.last()), sources[i].first);
    }
    QCOMPARE(*m_dao->getListeIdNewFile(), ids);
    QVERIFY(ids.first() > 102); // above the ids already in the service's state

    // Progress reached the window on its thread, from a back-end of the upload thread.
    QVERIFY(!m_window->reports.isEmpty());
    QVERIFY(!m_window->offGuiThread);
    QVERIFY(!m_window->senderOnGuiThread);
    // The total is the size of the file sent: the encrypted copy when there is one.
    QCOMPARE(m_window->reports.last().second,
             QFileInfo(serverFile(m_files[2]->getNomUpload())).size());
    QCOMPARE(m_window->plainReports, 0);
    QCOMPARE(m_percent.getCurrentIndex(), 2);

    // Encrypted copies lived only in a private folder that is gone now.
    QVERIFY(!seenInSource.join(' ').contains(".aes"));
    // The source folder still holds only the three originals, hidden files included, so no copy
    // was written beside them.
    QCOMPARE(QDir(sourceFolder).entryList(QDir::Files | QDir::Hidden).size(), 3);
    const auto calls = callLog();
    QCOMPARE(calls.size(), crypt ? 3 : 0);
    for (const auto &call : calls) {
        const QFileInfo copy(call.output);
        // Each encrypted copy lived outside the test's folder, and its folder no longer exists
        // after the run.
        QVERIFY2(!copy.absolutePath().startsWith(m_dir->path()), qPrintable(call.output));
        QVERIFY(!QFileInfo::exists(copy.absolutePath()));
        QVERIFY2(!call.arguments.contains(kKey), qPrintable(call.arguments));
    }
    // Folder modes were sampled only when encryption ran; each must grant nothing to group or
    // others and must let the owner enter it.
    QCOMPARE(copyFolderModes.isEmpty(), !crypt);
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
        | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    for (QFile::Permissions mode : copyFolderModes)
        QVERIFY((mode & others) == 0 && (mode & QFile::ExeOwner));

    // A stop after the end tells the window and empties the ids; no back-end is left to touch.
    thread.stopUpload();
    QCOMPARE(aborted.size(), 1);
    QVERIFY(m_dao->getListeIdNewFile()->isEmpty());
    QVERIFY(!m_dao->hasBackEnd());
}

// With no files, the thread still makes one connection that the server answers, then ends with
// uploaded, a complete result and no announcement.
void UploadRoadTest::emptyListConnectsAndSignals()
{
    CuttingRelay relay(m_sshd->port());
    QVERIFY(relay.start());
    QVERIFY(m_sshd->writeKnownHosts(m_dir->filePath("known_hosts"), {relay.port()}));
    SftpSettings viaRelay = settings(relay.port());
    viaRelay.knownHostsFile = m_dir->filePath("known_hosts");
    m_dao->setSftpSettings(viaRelay);

    UpLoadThread &thread = makeThread();
    QSignalSpy uploaded(&thread, &UpLoadThread::uploaded);
    QVERIFY(runToEnd(thread));
    QCOMPARE(uploaded.size(), 1);
    QCOMPARE(relay.connectionCount(), 1);
    QVERIFY(relay.connections().first().serverToClient > 0);
    QVERIFY(thread.resultat().complete());
    QVERIFY(m_fake.requestsTo(kAnnounce).isEmpty());
    QVERIFY(!m_dao->hasBackEnd());
}

// Two files both named rapport.pdf, from folders a and b, go up close together, so their stored
// names must differ while each keeps the original name at its end.
void UploadRoadTest::sameNameInTheSameSecond()
{
    const QByteArray first = testfiles::randomBytes(4096, 1);
    const QByteArray second = testfiles::randomBytes(5000, 2);
    addFile("rapport.pdf", first, "a");
    addFile("rapport.pdf", second, "b");

    UpLoadThread &thread = makeThread();
    QVERIFY(runToEnd(thread));
    QVERIFY(thread.resultat().complete());
    const QString name1 = m_files[0]->getNomUpload();
    const QString name2 = m_files[1]->getNomUpload();
    QVERIFY(name1 != name2);
    QVERIFY(name2.endsWith("_1234_rapport.pdf"));
    // Both are stored with their own bytes and announced in list order.
    QCOMPARE(serverEntries(), QStringList({name1, name2}));
    QCOMPARE(testfiles::readFile(serverFile(name1)), first);
    QCOMPARE(testfiles::readFile(serverFile(name2)), second);
    QCOMPARE(sha1sum(serverFile(name1)), sha1sum(m_dir->filePath("a/rapport.pdf")));
    const QList<FakeRequest> announcements = m_fake.requestsTo(kAnnounce);
    QCOMPARE(announcements.size(), 2);
    QCOMPARE(announcements[0].formValue("uploaded_file"), name1);
    QCOMPARE(announcements[1].formValue("uploaded_file"), name2);
}

// A plain QWidget as receiver lacks the DAO's slots; each missing slot must give only its expected
// warning, and the upload must still complete.
void UploadRoadTest::receiverWithoutProgressSlots()
{
    QWidget plain;
    QTest::ignoreMessage(QtWarningMsg, "the receiver has no slot OnNouveauDossier(MyDossier*)");
    // The warning for OnNouveauDossier is registered before the DAO is built with the plain
    // widget.
    m_dao = std::make_unique<DaoFichierV2>(&plain, m_network.get());
    m_dao->setToken(kToken);
    m_dao->setSftpSettings(settings());
    addFile("un.txt", "1");
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("the receiver has no slot .*OnUploadProgress.*"));
    UpLoadThread &thread = makeThread();
    QVERIFY(runToEnd(thread));
    QVERIFY(thread.resultat().complete());
    // The DAO is reset here, while the widget it was given still exists.
    m_dao.reset();
}

void UploadRoadTest::sendingListTellsStoredSizesAndExpiry_data()
{
    QTest::addColumn<bool>("crypt");

    QTest::newRow("clear") << false;
    QTest::newRow("encrypted") << true;
}

// The files go up and a sending of them is created through the client's DAOs; the
// sendings list then tells each file's size as stored on the front-end and the
// expiry dates that follow from the lifetimes chosen.
void UploadRoadTest::sendingListTellsStoredSizesAndExpiry()
{
    QFETCH(bool, crypt);
    // The fake service is given the server's storage root, so the sizes it lists are those of the
    // stored copies.
    m_fake.state()[fakeSftpStorageKey()] = m_sshd->serverPath(QStringLiteral("/"));
    addFile("rapport été.pdf", testfiles::randomBytes(300000, 3));
    addFile("plans-v3.zip", testfiles::randomBytes(70000, 4));
    addFile("vide.txt", QByteArray());
    QVERIFY(runToEnd(makeThread(crypt, kKey)));
    QVERIFY(m_thread->resultat().complete());
    // The sending gets "15 Jours" and its files get "30 Jours"; the checks below expect expiry 15
    // days and 30 days after the sending's date.
    QVERIFY(m_dao->envoiDesktop({"louis.durand@example.org"}, {}, "15 Jours", "30 Jours", "", "",
                                "", "", "Objet", "Message"));

    QList<MyEnvoi *> envois;
    DaoEnvoiV2 daoEnvoi(m_network.get(), nullptr);
    daoEnvoi.setListeEnvois(&envois);
    // getListeEnvois fills envois, and the test deletes the MyEnvoi objects at the end.
    daoEnvoi.getListeEnvois(kToken, 0);
    QVERIFY(!envois.isEmpty());
    const MyEnvoi *envoi = envois.first(); // the highest id: the sending just made
    QCOMPARE(envoi->getListeDestinataires(), QStringList({"louis.durand@example.org"}));
    QVERIFY(envoi->getDate().isValid());
    QCOMPARE(envoi->getDateExpiration(), envoi->getDate().addDays(15));

    const QList<MyFichier *> fichiers = *envoi->getListeFichiers();
    QCOMPARE(fichiers.size(), m_files.size());
    for (int i = 0; i < fichiers.size(); ++i) {
        const MyFichier *sent = m_files[i];
        const MyFichier *listed = fichiers[i];
        QCOMPARE(listed->getNom(), sent->getNom());
        const qint64 stored = QFileInfo(serverFile(sent->getNomUpload())).size();
        // Only clear files keep the source size; encrypted copies differ, so for both rows the
        // listed size is checked against the stored one.
        if (!crypt)
            QCOMPARE(stored, QFileInfo(sent->getNomInterne()).size());
        // The listed size is in KiB: the stored size divided by 1024.
        QCOMPARE(listed->getTaille(), stored / 1024.0);
        QCOMPARE(listed->getDateExpiration(), envoi->getDate().addDays(30));
    }
    // A 300,000-byte file in clear is 300000 / 1024 ≈ 292.97 KiB, so a value above 290 shows the
    // whole file was counted.
    QVERIFY(fichiers[0]->getTaille() > 290);
    qDeleteAll(envois);
}

PARVOX_TEST_CLASS(UploadRoadTest)
#include "tst_uploadroad.moc"
