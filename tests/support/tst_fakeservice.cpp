/*
 * Exercises the in-process HTTP service used by other tests, its standalone program, and
 * ModalBoxCloser. Before every FakeServiceTest function, init builds a new FakeService with the
 * service endpoints and the demo fixture and starts it. Requests go through one
 * QNetworkAccessManager kept for the whole class, and post blocks on a local event loop until each
 * reply finishes. The tests check fixture-backed answers, scripted replies falling back to the
 * default, handler state, chunked bodies, file sizes and expiry dates recorded in the service
 * state, and the program's port line, request log and exit code. The ModalBoxCloser tests run real
 * modal dialogs and expect them to be closed and recorded.
 */
#include "fakeendpoints.h"
#include "fakeservice.h"
#include "modalboxcloser.h"
#include "testrunner.h"

#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// status stays 0 when the reply carries no HTTP status, and object stays empty when the body is
// not a JSON object.
struct Answer
{
    int status = 0;
    QJsonObject object;
};

// Every request is a form-encoded POST. The token goes out as the raw Authorization header only
// when it is non-empty, so the "no token" row sends no header at all.
Answer post(QNetworkAccessManager &network, const QString &url, const QByteArray &token,
            const QByteArray &body = QByteArray())
{
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    if (!token.isEmpty())
        request.setRawHeader("Authorization", token);
    QNetworkReply *reply = network.post(request, body);
    // The local loop makes the call synchronous: the test continues only after the reply has
    // finished.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                  QJsonDocument::fromJson(reply->readAll()).object()};
    // The status and body are already copied into answer; the reply itself is freed on a later
    // event-loop turn.
    reply->deleteLater();
    return answer;
}

const QString kDemoFixture = QStringLiteral(PARVOX_TEST_FIXTURES "/demo.json");

} // namespace

class FakeServiceTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void statefulEndpointAnswersFromFixture_data();
    void statefulEndpointAnswersFromFixture();
    void chunkedEncoding_data();
    void chunkedEncoding();
    void scriptedReplyComesFirstThenTheDefault();
    void handlerKeepsState();
    void unknownEndpointIs404();
    void announcementMeasuresStoredFile_data();
    void announcementMeasuresStoredFile();
    void sendingExpiresAfterItsLifetime_data();
    void sendingExpiresAfterItsLifetime();
    void programServesAndLogs();
    void programRefusesBadFixture();

private:
    // The service is rebuilt in every init, so scripts, handlers and state set by one function or
    // data row do not reach the next.
    std::unique_ptr<FakeService> m_fake;
    // One manager serves the whole class, so it may reuse a connection between requests; this is
    // why chunkedEncoding scripts its reply twice.
    QNetworkAccessManager m_network;
};

void FakeServiceTest::init()
{
    m_fake = std::make_unique<FakeService>();
    m_fake->installServiceEndpoints();
    QVERIFY(m_fake->loadFixture(kDemoFixture));
    QVERIFY(m_fake->start());
}

void FakeServiceTest::statefulEndpointAnswersFromFixture_data()
{
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<QString>("idUser");
    QTest::addColumn<int>("status");

    // Only the token the fixture knows, paired with its own user id, gets 200; the same token with
    // another id is refused like an unknown token.
    QTest::newRow("own token") << QByteArray("demo-session-token-1234") << "1234" << 200;
    QTest::newRow("unknown token") << QByteArray("nope") << "1234" << 401;
    QTest::newRow("no token") << QByteArray() << "1234" << 401;
    QTest::newRow("other user") << QByteArray("demo-session-token-1234") << "99" << 401;
}

void FakeServiceTest::statefulEndpointAnswersFromFixture()
{
    QFETCH(QByteArray, token);
    QFETCH(QString, idUser);
    QFETCH(int, status);

    const Answer answer = post(
        m_network, m_fake->origin() + fakeApiPath("/getEspaceUtilise?idUser=") + idUser, token);
    QCOMPARE(answer.status, status);
    // A refused request must still explain itself through a non-empty error.message.
    if (status == 200) {
        QCOMPARE(answer.object.value("espaceUtilise").toDouble(), 1048576.0);
        QCOMPARE(answer.object.value("espaceTotal").toDouble(), 10737418240.0);
        QCOMPARE(answer.object.value("limiteMensuelle").toInt(), 100);
    } else {
        QVERIFY(!answer.object.value("error").toObject().value("message").toString().isEmpty());
    }
}

void FakeServiceTest::chunkedEncoding_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<bool>("whole");
    // The body is the numbers 0 to 2999, each followed by a comma: 20 + 270 + 3600 + 10000 = 13890
    // bytes. That is more than the 8000 of the cut row and more than one 5000 piece.
    QByteArray body;
    for (int i = 0; i < 3000; ++i)
        body += QByteArray::number(i) + ',';
    const FakeReply chunked = FakeReply::raw(200, body, "text/plain").withChunkedEncoding();
    QTest::newRow("one write") << chunked << true;
    // Each row changes its own copy of chunked, so the rows do not share settings.
    QTest::newRow("delayed pieces") << FakeReply(chunked).inChunks(5000, 30) << true;
    QTest::newRow("cut") << FakeReply(chunked).cutAfter(8000) << false;
}

void FakeServiceTest::chunkedEncoding()
{
    QFETCH(FakeReply, reply);
    QFETCH(bool, whole);
    const QString path = QStringLiteral("/chunked");
    m_fake->clearScripts();
    m_fake->scriptReply(path, reply, 2); // Qt sends once more when a reused link drops
    QNetworkReply *answer = m_network.get(QNetworkRequest(QUrl(m_fake->origin() + path)));
    QEventLoop loop;
    connect(answer, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray received = answer->readAll();
    // A chunked answer must carry no Content-Length, otherwise the framing would be ambiguous.
    QVERIFY(!answer->hasRawHeader("Content-Length"));
    QCOMPARE(answer->rawHeader("Transfer-Encoding"), QByteArray("chunked"));
    if (whole) {
        QCOMPARE(answer->error(), QNetworkReply::NoError);
        QVERIFY(received == reply.body);
    } else {
        // Qt 5.15 does not always flag a chunked body cut at the link's close:
        // only the shortfall is certain.
        QVERIFY(received.size() < reply.body.size());
    }
    answer->deleteLater();
}

void FakeServiceTest::scriptedReplyComesFirstThenTheDefault()
{
    const QString path = fakeApiPath("/getEspaceUtilise");
    // With no count given, the script is spent by the first request: it gets 503, and the second
    // falls through to the fixture-backed endpoint with 200. requestsTo records both.
    m_fake->scriptReply(path, FakeReply::json({{"scripted", true}}, 503));
    const QString url = m_fake->origin() + path + "?idUser=1234";

    const Answer first = post(m_network, url, "demo-session-token-1234");
    const Answer second = post(m_network, url, "demo-session-token-1234");
    QCOMPARE(first.status, 503);
    QVERIFY(first.object.value("scripted").toBool());
    QCOMPARE(second.status, 200);
    QCOMPARE(m_fake->requestsTo(path).size(), 2);
}

void FakeServiceTest::handlerKeepsState()
{
    // The handler gets the service's shared state by reference, so changes persist across
    // requests. Here by=2 and then by=3 give 0 + 2 = 2, then 2 + 3 = 5.
    m_fake->setHandler("POST", "/count", [](const FakeRequest &request, QJsonObject &state) {
        state["count"] = state.value("count").toInt() + request.formValue("by").toInt();
        return FakeReply::json({{"count", state.value("count")}});
    });
    post(m_network, m_fake->origin() + "/count", QByteArray(), "by=2");
    const Answer answer = post(m_network, m_fake->origin() + "/count", QByteArray(), "by=3");

    QCOMPARE(answer.object.value("count").toInt(), 5);
    QCOMPARE(m_fake->state().value("count").toInt(), 5);
    // The fixture's users are still there beside the new key.
    QCOMPARE(m_fake->state().value("users").toArray().size(), 1);
}

void FakeServiceTest::unknownEndpointIs404()
{
    // The token is non-empty, so the 404 comes from the unknown path and not from a missing
    // header.
    const Answer answer = post(m_network, m_fake->origin() + fakeApiPath("/nothingHere"), "t");
    QCOMPARE(answer.status, 404);
    QVERIFY(answer.object.contains("error"));
}

void FakeServiceTest::announcementMeasuresStoredFile_data()
{
    QTest::addColumn<bool>("withStorage");
    QTest::addColumn<QString>("uploadedFile");
    QTest::addColumn<int>("status");

    // Storage holds only data/56/…_a.bin. The "b" name is absent, and the last row reaches the
    // stored file through a parent-folder step yet still expects 404.
    QTest::newRow("stored file") << true << "DATET-20261215100000_1234_a.bin" << 200;
    QTest::newRow("no storage known") << false << "DATET-20261215100000_1234_a.bin" << 200;
    QTest::newRow("not stored") << true << "DATET-20261215100000_1234_b.bin" << 404;
    QTest::newRow("outside the folder") << true << "../56/DATET-20261215100000_1234_a.bin" << 404;
}

void FakeServiceTest::announcementMeasuresStoredFile()
{
    QFETCH(bool, withStorage);
    QFETCH(QString, uploadedFile);
    QFETCH(int, status);
    QTemporaryDir storage;
    // Files are laid out as data/<id_client>/<uploaded_file>, with id_client=56 in the form. The
    // service learns the storage root only when withStorage writes it into state under
    // fakeSftpStorageKey.
    QVERIFY(QDir().mkpath(storage.filePath("data/56")));
    QFile stored(storage.filePath("data/56/DATET-20261215100000_1234_a.bin"));
    QVERIFY(stored.open(QIODevice::WriteOnly) && stored.write(QByteArray(3000, 'x')) == 3000);
    stored.close();
    if (withStorage)
        m_fake->state()[fakeSftpStorageKey()] = storage.path();

    const Answer answer
        = post(m_network, m_fake->origin() + fakeApiPath("/uploadFileSftp"), QByteArray(),
               "id_client=56&id_user=1234&uploaded_file=" + QUrl::toPercentEncoding(uploadedFile)
                   + "&crypted=0&nb_jour=30&folderId=0&filename=a.bin&checksum=0");
    QCOMPARE(answer.status, status);
    const QJsonArray fichiers = m_fake->state().value("fichiers").toArray();
    const QJsonObject last = fichiers.last().toObject();
    if (status != 200) {
        QVERIFY(!answer.object.value("error").toObject().value("message").toString().isEmpty());
        // On refusal, no new "a.bin" row may be appended to fichiers.
        QVERIFY(last.value("nom") != "a.bin");
        return;
    }
    const int id = answer.object.value("result").toObject().value("fileId").toInt();
    QCOMPARE(last.value("id").toInt(), id);
    if (withStorage)
        QCOMPARE(last.value("tailleKo").toDouble(), 3000 / 1024.0);
    else
        QVERIFY(!last.contains("tailleKo"));
}

void FakeServiceTest::sendingExpiresAfterItsLifetime_data()
{
    QTest::addColumn<QString>("lifetime");
    QTest::addColumn<int>("days"); // -1: no expiry recorded

    // The day count is taken from the number in the text, so "15 Jours" gives 15 and "7" gives 7.
    // Empty text or text without a number records no expiry.
    QTest::newRow("as the send page words it") << "15 Jours" << 15;
    QTest::newRow("a bare number") << "7" << 7;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("no number") << "Jours" << -1;
}

void FakeServiceTest::sendingExpiresAfterItsLifetime()
{
    QFETCH(QString, lifetime);
    QFETCH(int, days);
    const QByteArray lifetimeText = QUrl::toPercentEncoding(lifetime);
    // The lifetime is sent both as sendingLifetime and as duree, percent-encoded so the space in
    // "15 Jours" survives the form body.
    post(m_network, m_fake->origin() + fakeApiPath("/envoiDesktop"), "demo-session-token-1234",
         "objet=O&message=M&sendingLifetime=" + lifetimeText + "&duree=" + lifetimeText
             + "&listeIdNewFile=101;&listeDestinataires=a@example.org;");

    const QJsonObject envoi = m_fake->state().value("envois").toArray().last().toObject();
    QJsonObject fichier;
    // The code picks the envoiFichiers row linked to the new sending by idEnvoi; if several match,
    // the last one wins.
    for (const QJsonValue &row : m_fake->state().value("envoiFichiers").toArray())
        if (row.toObject().value("idEnvoi") == envoi.value("id"))
            fichier = row.toObject();
    QCOMPARE(fichier.value("taille").toDouble(), 2048.5); // the size the file was stored with
    const QString format = fakeDateFormat();
    const QDateTime date = QDateTime::fromString(envoi.value("date").toString(), format);
    QVERIFY(date.isValid());
    if (days < 0) {
        QVERIFY(!envoi.contains("expired_at"));
        QVERIFY(!fichier.contains("dateExpiration"));
        return;
    }
    // Both expiry dates must equal the sending date plus the day count, compared as dates parsed
    // with fakeDateFormat; for example "15 Jours" gives date.addDays(15).
    QCOMPARE(QDateTime::fromString(envoi.value("expired_at").toString(), format),
             date.addDays(days));
    QCOMPARE(QDateTime::fromString(fichier.value("dateExpiration").toString(), format),
             date.addDays(days));
}

void FakeServiceTest::programServesAndLogs()
{
    QTemporaryDir folder;
    const QString log = folder.filePath("requests.jsonl");
    QProcess program;
    // With port 0 the program picks a free port and prints it as its first line on stdout, which
    // is read just below.
    program.start(PARVOX_FAKE_SERVICE_PROGRAM,
                  {"--port", "0", "--fixture", kDemoFixture, "--log", log});
    QVERIFY(program.waitForReadyRead(10000));
    const quint16 port = program.readLine().trimmed().toUShort();
    QVERIFY(port > 0);

    // The body "a=1&b=x+y" checks form decoding: the log must hold the pair ["b", "x y"], with +
    // turned into a space.
    const Answer answer = post(m_network,
                               QStringLiteral("http://127.0.0.1:%1%2")
                                   .arg(port)
                                   .arg(fakeApiPath("/getEspaceUtilise?idUser=1234")),
                               "demo-session-token-1234", "a=1&b=x+y");
    program.terminate();
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(answer.status, 200);

    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The log holds one JSON object per line and per request, so exactly one line is expected
    // here.
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 1);
    const QJsonObject entry = QJsonDocument::fromJson(lines.first()).object();
    QCOMPARE(entry.value("method").toString(), QStringLiteral("POST"));
    QCOMPARE(entry.value("path").toString(), fakeApiPath("/getEspaceUtilise"));
    // Query, form and headers are logged as arrays of [name, value] pairs, in the order received.
    QCOMPARE(entry.value("query").toArray().first().toArray(), QJsonArray({"idUser", "1234"}));
    QCOMPARE(entry.value("form").toArray().last().toArray(), QJsonArray({"b", "x y"}));
    bool authorization = false;
    for (const QJsonValue &header : entry.value("headers").toArray())
        authorization |= header.toArray().first().toString() == "Authorization";
    QVERIFY(authorization);
}

void FakeServiceTest::programRefusesBadFixture()
{
    QTemporaryDir folder;
    QFile broken(folder.filePath("broken.json"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("{ not json");
    broken.close();

    QProcess program;
    // A fixture that is not JSON must make the program exit with code 2 and print "cannot read
    // fixture" on stderr.
    program.start(PARVOX_FAKE_SERVICE_PROGRAM, {"--fixture", broken.fileName()});
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 2);
    QVERIFY(program.readAllStandardError().contains("cannot read fixture"));
}

class ModalBoxCloserTest : public QObject
{
    Q_OBJECT

private slots:
    void acceptsMessageBox();
    void rejectsDialog();
    void clicksNamedButton();
};

void ModalBoxCloserTest::acceptsMessageBox()
{
    // The closer exists before the modal call starts. By default it accepts each box, so
    // information() returns Ok, and it records each box's title and text.
    ModalBoxCloser closer;
    const int answer
        = QMessageBox::information(nullptr, "Erreur", "Problème de connection internet");

    QCOMPARE(answer, int(QMessageBox::Ok));
    QCOMPARE(closer.seen().size(), 1);
    QCOMPARE(closer.seen().first().title, QStringLiteral("Erreur"));
    QCOMPARE(closer.seen().first().text, QStringLiteral("Problème de connection internet"));
}

void ModalBoxCloserTest::rejectsDialog()
{
    // With Reject, a plain QDialog ends as Rejected, and its recorded text comes from the QLabel
    // child.
    ModalBoxCloser closer(ModalBoxCloser::Action::Reject);
    QDialog dialog;
    dialog.setWindowTitle("Titre");
    new QLabel("Texte du dialogue", &dialog);

    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QCOMPARE(closer.seen().first().text, QStringLiteral("Texte du dialogue"));
}

void ModalBoxCloserTest::clicksNamedButton()
{
    ModalBoxCloser closer(ModalBoxCloser::Action::ClickButton);
    // With ClickButton, the button whose text matches is pressed, so "Non" is clicked rather than
    // "Oui".
    closer.setButtonText("Non");
    QMessageBox box(QMessageBox::Question, "Question", "Supprimer ?");
    box.addButton("Oui", QMessageBox::YesRole);
    QAbstractButton *no = box.addButton("Non", QMessageBox::NoRole);

    box.exec();
    QCOMPARE(box.clickedButton(), no);
}

PARVOX_TEST_CLASS(FakeServiceTest)
PARVOX_TEST_CLASS(ModalBoxCloserTest)
#include "tst_fakeservice.moc"
