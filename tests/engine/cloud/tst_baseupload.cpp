/*
 * Tests two things about the base Connection. Its upload creates any missing remote folders
 * through CreateDirPath but reports failure. IsSafeRemotePath rejects malformed remote paths.
 * ScriptedConnection stands in for the network, recording every CreateDirPath call.
 */
#include "engine/cloud/connection.h"
#include "engine/tools/logtool.h"

#include "tests/engine/tools/sqlitecli.h"

#include "scriptedconnection.h"
#include "testrunner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

/** The base back-end's upload: folders through CreateDirPath, never a transfer. */
class BaseUploadTest : public QObject
{
    Q_OBJECT

private slots:
    void createsFoldersButFails();
    void refusesBeforeAnyStep_data();
    void refusesBeforeAnyStep();
};

void BaseUploadTest::createsFoldersButFails()
{
    QTemporaryDir dir;
    QFile file(dir.filePath("f"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    ScriptedConnection connection;
    // A single scripted true answer makes the one Connect attempt succeed.
    connection.answers = {true};
    QVERIFY(connection.Connect());
    connection.workPath = dir.filePath("work");
    connection.rootPath = "votrecompte/t";
    // "votrecompte" is already known, so only the folders below it may be asked for.
    connection.remoteFolders.insert("votrecompte");
    connection.tempName = "left over";

    QVERIFY(!connection.UploadAndDelete("votrecompte/t/A/f.zip", dir.filePath("f"), true, "/home/a",
                                        false, false, 1, nullptr));
    // The requested folder "A" is asked for as lowercase "a". In each entry, "|0||0" is
    // writeRecords false, an empty local path and deeper false.
    QCOMPARE(connection.createDirPathCalls,
             (QStringList{"votrecompte/t|0||0", "votrecompte/t/a|0||0"}));
    QVERIFY(connection.remoteFolders.contains("votrecompte/t/a"));
    // Whatever temporary name was set beforehand is cleared by the upload.
    QCOMPARE(connection.tempName, QString());
    // The records were written for the upload and are gone again.
    QCOMPARE(QDir(dir.filePath("work")).entryList(QDir::Files), QStringList());

    // Folders already known are not asked for again.
    connection.createDirPathCalls.clear();
    // "votrecompte/t/a" was recorded by the first upload, so this one makes no CreateDirPath call.
    QVERIFY(!connection.UploadAndDelete("votrecompte/t/a/g.zip", dir.filePath("f"), false, "",
                                        false, false, 1, nullptr));
    QVERIFY(connection.createDirPathCalls.isEmpty());
}

void BaseUploadTest::refusesBeforeAnyStep_data()
{
    QTest::addColumn<QString>("remote");
    QTest::addColumn<bool>("refused");

    QTest::newRow("absolute") << "/data/1/f" << false;
    QTest::newRow("relative") << "votrecompte/f" << false;
    // Empty, "." and ".." path segments are refused, while dots inside a name ("..f", "f..") are
    // accepted.
    QTest::newRow("dot-dot") << "/data/../f" << true;
    QTest::newRow("dot") << "data/./f" << true;
    QTest::newRow("double slash") << "data//f" << true;
    QTest::newRow("trailing slash") << "data/f/" << true;
    QTest::newRow("only a slash") << "/" << true;
    QTest::newRow("dots in a name") << "data/..f/f.." << false;
}

void BaseUploadTest::refusesBeforeAnyStep()
{
    QFETCH(QString, remote);
    QFETCH(bool, refused);
    // A path counts as safe exactly when its row does not expect a refusal.
    QCOMPARE(Connection::IsSafeRemotePath(remote), !refused);
}

PARVOX_TEST_CLASS(BaseUploadTest)
#include "tst_baseupload.moc"
