/*
 * Tests registerRecordMetaTypes: MyDossier, MyGroupe and MyEnvoi, by value and by pointer, must be
 * findable by name in QMetaType, and queued signals must carry them across threads. RecordEmitter
 * fires the signals from a worker thread, and RecordReceiver, on the test thread, records each
 * delivery and counts it. The connections use the SIGNAL/SLOT macros, so the queued arguments
 * depend on the registrations done in initTestCase.
 */
#include "client/core/mydossier.h"
#include "client/core/myenvoi.h"
#include "client/core/mygroupe.h"
#include "client/core/recordmetatypes.h"

#include "testrunner.h"

#include <QTest>
#include <QThread>

#include <memory>

namespace {

const QDateTime kDate(QDate(2021, 3, 1), QTime(10, 0, 0));

class RecordEmitter : public QObject
{
    Q_OBJECT

signals:
    void sigDossier(MyDossier *dossier);
    void sigGroupe(MyGroupe groupe);
    void sigEnvoi(MyEnvoi envoi);
};

// The slot stores what each call receives and counts it, so the test can wait for all deliveries.
class RecordReceiver : public QObject
{
    Q_OBJECT

public:
    MyDossier *dossier = nullptr;
    MyGroupe groupe;
    std::unique_ptr<MyEnvoi> envoi;
    int deliveries = 0;

public slots:
    void OnDossier(MyDossier *received)
    {
        dossier = received;
        ++deliveries;
    }
    void OnGroupe(MyGroupe received)
    {
        groupe = received;
        ++deliveries;
    }
    void OnEnvoi(MyEnvoi received)
    {
        // The argument lives only for the call, so a heap copy is kept for the checks.
        envoi = std::make_unique<MyEnvoi>(received);
        ++deliveries;
    }
};

} // namespace

class RecordMetaTypesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void registeredNames_data();
    void registeredNames();
    void queuedFromAnotherThread();
};

void RecordMetaTypesTest::initTestCase()
{
    registerRecordMetaTypes();
    registerRecordMetaTypes(); // a second call is harmless
}

void RecordMetaTypesTest::registeredNames_data()
{
    // Looked up by name only: nothing before this test has used the types.
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("typeName");

    QTest::newRow("MyDossier") << QByteArray("MyDossier") << QByteArray("MyDossier");
    // A name written with a space resolves to the normalized name without one.
    QTest::newRow("MyDossier *") << QByteArray("MyDossier *") << QByteArray("MyDossier*");
    QTest::newRow("MyGroupe") << QByteArray("MyGroupe") << QByteArray("MyGroupe");
    QTest::newRow("MyGroupe *") << QByteArray("MyGroupe *") << QByteArray("MyGroupe*");
    QTest::newRow("MyEnvoi") << QByteArray("MyEnvoi") << QByteArray("MyEnvoi");
    QTest::newRow("MyEnvoi *") << QByteArray("MyEnvoi *") << QByteArray("MyEnvoi*");
}

void RecordMetaTypesTest::registeredNames()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, typeName);

    // The type is looked up by its name string, with nothing else from the type.
    const int id = QMetaType::type(name.constData());
    QVERIFY(id != QMetaType::UnknownType);
    QCOMPARE(QByteArray(QMetaType::typeName(id)), typeName);
}

void RecordMetaTypesTest::queuedFromAnotherThread()
{
    RecordEmitter emitter;
    RecordReceiver receiver; // lives on this thread: every delivery is queued

    // Connected by name, so each delivery looks the type up by its registered name.
    QVERIFY(connect(&emitter, SIGNAL(sigDossier(MyDossier *)), &receiver,
                    SLOT(OnDossier(MyDossier *))));
    QVERIFY(connect(&emitter, SIGNAL(sigGroupe(MyGroupe)), &receiver, SLOT(OnGroupe(MyGroupe))));
    QVERIFY(connect(&emitter, SIGNAL(sigEnvoi(MyEnvoi)), &receiver, SLOT(OnEnvoi(MyEnvoi))));

    MyDossier dossier;
    dossier.setIdDossier(7);
    dossier.setNom("Factures");

    // The emitter's signals fire on the worker thread while the receiver lives here; dossier
    // travels as a pointer and outlives the thread.
    std::unique_ptr<QThread> thread(QThread::create([&] {
        emit emitter.sigDossier(&dossier);

        MyGroupe groupe;
        groupe.setIdGroupe(17);
        groupe.setLibelle("Amis");
        groupe.setDateAjout(kDate);
        groupe.setNbCredit(3);
        // groupe and envoi are destroyed when the worker returns, so each queued call must carry
        // its own copy.
        emit emitter.sigGroupe(groupe);

        MyEnvoi envoi;
        envoi.setIdEnvoi(40);
        envoi.setSujet("Photos");
        envoi.setListeDestinataires({"a@x.fr"});
        auto *fichier = new MyFichier;
        fichier->setId(1);
        fichier->setNom("a.jpg");
        envoi.getListeFichiers()->append(fichier);
        emit emitter.sigEnvoi(envoi);
    }));
    thread->start();
    // The worker must finish within 60 seconds; all three emits have happened once it returns.
    QVERIFY(thread->wait(60000));

    // QTRY_COMPARE runs the event loop until the three queued calls have been delivered.
    QTRY_COMPARE(receiver.deliveries, 3);
    MyDossier *receivedDossier = receiver.dossier;
    const MyGroupe &receivedGroupe = receiver.groupe;
    const std::unique_ptr<MyEnvoi> &receivedEnvoi = receiver.envoi;
    // The pointer arrives unchanged, pointing at the test's own dossier.
    QCOMPARE(receivedDossier, &dossier);
    QCOMPARE(receivedDossier->getNom(), QString("Factures"));
    QCOMPARE(receivedGroupe.getIdGroupe(), 17);
    QCOMPARE(receivedGroupe.getLibelle(), QString("Amis"));
    QCOMPARE(receivedGroupe.getDateAjout(), kDate);
    QCOMPARE(receivedGroupe.getNbCredit(), 3);
    QVERIFY(receivedEnvoi);
    QCOMPARE(receivedEnvoi->getIdEnvoi(), 40);
    QCOMPARE(receivedEnvoi->getSujet(), QString("Photos"));
    QCOMPARE(receivedEnvoi->getListeDestinataires(), QStringList{"a@x.fr"});
    QCOMPARE(receivedEnvoi->getListeFichiers()->size(), 1);
    QCOMPARE(receivedEnvoi->getListeFichiers()->first()->getNom(), QString("a.jpg"));
}

PARVOX_TEST_CLASS(RecordMetaTypesTest)
#include "tst_recordmetatypes.moc"
