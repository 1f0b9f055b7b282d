/*
 * Checks Connection and its cloud helper classes without any network. It covers what the
 * constructor wires between the zip object and its progress sink, and it compares the signal and
 * slot lists of five meta-objects against fixed signature lists. It also checks which fields
 * ResetState and ClearRemoteMaps restore, empty or leave alone. The remaining tests exercise
 * overloaded and reference-parameter signals, queued delivery from another thread, and an empty
 * directory listing. Each test builds its own Connection, and resetState changes the global config
 * workpath and puts it back at its end.
 */
#include "engine/cloud/abstractprogress.h"
#include "engine/cloud/cloudrecords.h"
#include "engine/cloud/connection.h"
#include "engine/cloud/mysftpprogress.h"
#include "engine/cloud/myzipprogress.h"
#include "engine/cloud/sftptool.h"
#include "engine/common/configxml.h"
#include "engine/common/systemglobal.h"

#include "platform/kit/ckzipw.h"

#include "testrunner.h"

#include <QMetaMethod>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>

// Qt test class whose private slots QTest runs in declaration order; the data functions feed the
// rows of the test of the same name.
class ConnectionModelTest : public QObject
{
    Q_OBJECT

private slots:
    void plainConnectionLivesAndDies();
    void interface_data();
    void interface();
    void resetState();
    void clearRemoteMapsKeepsTheRest();
    void progressOverloadsConnectApart();
    void fullProgressCrossesThreads();
    void emptyListing();

private:
    static QStringList methods(const QMetaObject &meta);
};

// The loop starts at methodOffset, so only the class's own methods are listed and inherited
// QObject ones are not. Each entry reads as kind, signature, then the comma-joined parameter names
// in brackets, so unnamed parameters leave empty slots. For example, "signal
// sigUpdateSpace(QString,QString) [,]". Any method that is not a signal is labelled "slot".
QStringList ConnectionModelTest::methods(const QMetaObject &meta)
{
    QStringList list;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        QString kind = method.methodType() == QMetaMethod::Signal ? "signal " : "slot ";
        QStringList names;
        for (const QByteArray &name : method.parameterNames())
            names << QString::fromLatin1(name);
        list << kind + QString::fromLatin1(method.methodSignature()) + " ["
                + names.join(QLatin1Char(',')) + "]";
    }
    return list;
}

// The constructor must give the connection its own zip and a progress object that points back at
// it as owner.
void ConnectionModelTest::plainConnectionLivesAndDies()
{
    auto connection = std::make_unique<Connection>();
    QVERIFY(connection->zip);
    QVERIFY(connection->zipProgress);
    QCOMPARE(connection->zipProgress->owner, connection.get());
    // The cast to the CkZipProgressW base makes the pointer comparison match the exact object the
    // zip calls back into.
    QCOMPARE(connection->zip->eventCallbackObject(),
             static_cast<CkZipProgressW *>(connection->zipProgress.get()));
    QCOMPARE(connection->zip->get_HeartbeatMs(), 1000);
    QVERIFY(!connection->parent());
    // SetProgress with a stack object must leave progress null: the connection does not keep that
    // pointer.
    AbstractProgress notKept;
    connection->SetProgress(&notKept);
    QVERIFY(!connection->progress);
    // An owned progress object is installed before the connection is destroyed, so the destructor
    // runs with one in place.
    connection->progress = std::make_unique<AbstractProgress>();
    connection.reset();
}

// Each row lists the expected methods in declaration order, because the comparison is of whole
// ordered lists.
void ConnectionModelTest::interface_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QStringList>("expected");

    // The two sigUpdateProgress overloads appear as separate entries, and parameter names are part
    // of the expected text.
    QTest::newRow("Connection")
        << "Connection"
        << QStringList{
               "signal sigUpdateUI(int,QString,QString) [nRow,strType,strTask]",
               "signal sigUpdateSpace(QString,QString) [,]",
               "signal sigConfirm(QString,int&) [strFile,nOverrite]",
               "signal sigInputPassword(QString,QString&,int&) [strFile,strPassword,nSelect]",
               "signal sigInitProgress(qlonglong,qlonglong) [,]",
               "signal sigUpdateProgress(qlonglong,QString) [,]",
               "signal sigFullUpdateProgress(qlonglong,qlonglong,ulong) [curr,total,bytesPerSec]",
               "signal sigUpdateProgress(qlonglong,qlonglong) [,]",
               "signal restoreProgress(qlonglong,qlonglong,QString) [,,]",
               "signal sigDownloadFile(QString,QString,int,int) "
               "[strRemoteFile,strLocalFile,curr,total]",
               "signal sigDownloadingFile(QString) [strRemoteFile]",
               "signal sigDownloadInfo(QString) [strInfo]",
               "signal sigUploadingFile(QString) [strRemoteFile]",
               "slot SendRequestCopy(QString,QString) [strParam1,strParam2]",
               "slot ReadXMLCopy(QNetworkReply*) [reply]",
               "slot SendRequestSync() []",
               "slot ReadXMLSync(QNetworkReply*) [reply]",
               "slot SendRequestQuota() []",
               "slot ReadXMLQuota(QNetworkReply*) [reply]",
           };
    QTest::newRow("AbstractProgress")
        << "AbstractProgress"
        << QStringList{
               "signal sigUpdateUI(int,QString,QString) [nRow,strType,strTask]",
               "signal sigDownloadingFile(QString) [strRemoteFile]",
               "signal sigUpdateProgress(qlonglong,qlonglong) [curr,total]",
               "signal sigFullUpdateProgress(qlonglong,qlonglong,ulong) [curr,total,bytesPerSec]",
           };
    QTest::newRow("SFTPTool")
        << "SFTPTool"
        << QStringList{
               "slot OpenShell(int,int) [bUpdate,nTimeout]",
               "slot OpenShell(int) [bUpdate]",
               "slot OpenShell() []",
               "slot ExecShell(QString,QString&,int) [strCommand,strResult,channel]",
               "slot ExecShell(QString,QString&) [strCommand,strResult]",
               "slot ForceShell(QString,QString&) [strCommand,strResult]",
           };
    QTest::newRow("MySFtpProgress")
        << "MySFtpProgress"
        << QStringList{
               "signal log_emitted(QString,QString,QString) [__category,__subject,__description]"};
    // MetaCloud is expected to declare no signals or slots of its own.
    QTest::newRow("MetaCloud") << "MetaCloud" << QStringList();
}

// Looks up the meta-object by row name; a name missing from the map yields nullptr and fails the
// QVERIFY.
void ConnectionModelTest::interface()
{
    QFETCH(QString, className);
    QFETCH(QStringList, expected);

    const QMap<QString, const QMetaObject *> metas{
        {"Connection", &Connection::staticMetaObject},
        {"AbstractProgress", &AbstractProgress::staticMetaObject},
        {"SFTPTool", &SFTPTool::staticMetaObject},
        {"MySFtpProgress", &MySFtpProgress::staticMetaObject},
        {"MetaCloud", &MetaCloud::staticMetaObject}};
    const QMetaObject *meta = metas.value(className);
    QVERIFY(meta);
    QCOMPARE(methods(*meta), expected);
}

// Connection copies the configured workpath when it is built, so the config is changed before the
// object is created.
void ConnectionModelTest::resetState()
{
    ConfigXML *config = GetConfig();
    const QString workBefore = config->workpath;
    config->workpath = QStringLiteral("/tmp/work");
    Connection connection;
    QCOMPARE(connection.workPath, QStringLiteral("/tmp/work"));
    QCOMPARE(connection.logRef, -1);
    QCOMPARE(connection.statusRow, -1);
    QCOMPARE(connection.restoreTotal, 1);
    QCOMPARE(connection.checkAfterZip, 1);
    QCOMPARE(connection.knownZipPasswords, ZIP_PASSWORDS);

    // Every field set here differs from its default, so each check after ResetState proves that
    // field was restored.
    connection.stopFlag = true;
    connection.logRef = 9;
    connection.uploadFailures = 4;
    connection.restoreBytesDone = 77;
    connection.logEnabled = true;
    connection.knownZipPasswords << "typed";
    connection.ResetState();
    QVERIFY(!connection.stopFlag);
    QCOMPARE(connection.logRef, -1);
    QCOMPARE(connection.uploadFailures, 0);
    QCOMPARE(connection.restoreBytesDone, 0);
    QVERIFY(!connection.logEnabled);
    // ResetState drops the typed password and brings the list back to exactly ZIP_PASSWORDS.
    QCOMPARE(connection.knownZipPasswords, ZIP_PASSWORDS);
    config->workpath = workBefore;
}

// Fills one entry into every map, set and list. ClearRemoteMaps must empty the fourteen checked in
// the first five QVERIFYs, and keep localSizes, the two counters and both line lists.
void ConnectionModelTest::clearRemoteMapsKeepsTheRest()
{
    Connection c;
    c.versionPaths.insert("a", "b");
    c.versionStamps.insert("a", "b");
    c.remoteFolders.insert("a");
    c.objectStamps.insert("a", "b");
    c.objectDates.insert("a", "b");
    c.objectSizes.insert("a", 1);
    c.signFiles.insert("a", "b");
    c.versionSigns.insert("a", "b");
    c.deltaFiles.insert("a", "b");
    c.deltaTargets.insert("a", "b");
    c.deltaBases.insert("a", "b");
    c.localMap.insert("a", "b");
    c.localFolderKeys << "a";
    c.localFolders << "a";
    c.localSizes.insert("a", 5);
    c.transferredBytes = 10;
    c.indexedCount = 3;
    c.restoredLines << "r";
    c.failedLines << "f";

    c.ClearRemoteMaps();
    QVERIFY(c.versionPaths.isEmpty() && c.versionStamps.isEmpty() && c.remoteFolders.isEmpty());
    QVERIFY(c.objectStamps.isEmpty() && c.objectDates.isEmpty() && c.objectSizes.isEmpty());
    QVERIFY(c.signFiles.isEmpty() && c.versionSigns.isEmpty() && c.deltaFiles.isEmpty());
    QVERIFY(c.deltaTargets.isEmpty() && c.deltaBases.isEmpty() && c.localMap.isEmpty());
    QVERIFY(c.localFolderKeys.isEmpty() && c.localFolders.isEmpty());
    QCOMPARE(c.localSizes.value("a"), 5);
    QCOMPARE(c.transferredBytes, 10);
    QCOMPARE(c.indexedCount, 3);
    QCOMPARE(c.restoredLines, QStringList{"r"});
    QCOMPARE(c.failedLines, QStringList{"f"});
}

// qOverload picks each sigUpdateProgress overload, so each lambda is tied to one signature.
void ConnectionModelTest::progressOverloadsConnectApart()
{
    Connection connection;
    QList<qlonglong> totals;
    QStringList texts;
    connect(&connection, qOverload<qlonglong, qlonglong>(&Connection::sigUpdateProgress),
            [&totals](qlonglong, qlonglong total) { totals << total; });
    connect(&connection, qOverload<qlonglong, QString>(&Connection::sigUpdateProgress),
            [&texts](qlonglong, const QString &text) { texts << text; });
    // The qlonglong cast selects the two-number overload; each lambda then records only its own
    // emission.
    emit connection.sigUpdateProgress(1, qlonglong(2));
    emit connection.sigUpdateProgress(3, QStringLiteral("file"));
    QCOMPARE(totals, QList<qlonglong>{2});
    QCOMPARE(texts, QStringList{"file"});

    // A receiver answers through the reference.
    connect(&connection, &Connection::sigConfirm, [](const QString &, int &answer) { answer = 2; });
    // A default direct connection runs the lambda inside emit, so the reference write lands before
    // the QCOMPARE.
    connection.overwriteAnswer = 0;
    emit connection.sigConfirm(QStringLiteral("f"), connection.overwriteAnswer);
    QCOMPARE(connection.overwriteAnswer, 2);
}

// Emits from a separate thread into a receiver living in the test thread, over a queued
// connection.
void ConnectionModelTest::fullProgressCrossesThreads()
{
    Connection connection;
    QObject receiver;
    QList<QList<qlonglong>> received;
    connect(
        &connection, &Connection::sigFullUpdateProgress, &receiver,
        [&received](qlonglong curr, qlonglong total, ulong rate) {
            received << QList<qlonglong>{curr, total, qlonglong(rate)};
        },
        Qt::QueuedConnection);
    // 4000000000 does not fit a 32-bit signed int, so this checks that the ulong survives the copy
    // queued delivery makes.
    QThread *emitter = QThread::create(
        [&connection] { emit connection.sigFullUpdateProgress(5, 10, 4000000000ul); });
    emitter->start();
    // Waits up to ten seconds for the thread to finish before deleting it.
    QVERIFY(emitter->wait(10000));
    delete emitter;
    // Queued calls only run when the event loop turns, which QTRY_COMPARE does while it retries.
    QTRY_COMPARE(received.size(), 1);
    QCOMPARE(received.first(), (QList<qlonglong>{5, 10, 4000000000ll}));
}

// ListDir on a plain Connection returns a non-null but empty listing, which the caller owns here
// through unique_ptr.
void ConnectionModelTest::emptyListing()
{
    Connection connection;
    std::unique_ptr<RemoteDirListing> listing(connection.ListDir("/data"));
    QVERIFY(listing);
    QVERIFY(listing->path.isEmpty() && listing->subFolders.isEmpty() && listing->files.isEmpty());
    // A fresh file entry has size 0, is not a folder and has an invalid time.
    listing->files << connection.NewFileEntry();
    QCOMPARE(listing->files.first()->size, 0);
    QVERIFY(!listing->files.first()->isFolder);
    QVERIFY(!listing->files.first()->time.isValid());
}

PARVOX_TEST_CLASS(ConnectionModelTest)
#include "tst_connectionmodel.moc"
