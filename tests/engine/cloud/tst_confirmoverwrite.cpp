/*
 * Exercises Connection::ConfirmOverwrite and FinishOverwrite through ScriptedConnection. Before a
 * restore writes over an existing local file, the connection emits sigConfirm and reads the answer
 * back through the slot's int reference. On a yes answer it moves the file aside under a hidden
 * ".name.overwrite-" file in the same folder and records it in overwriteAside. FinishOverwrite
 * then keeps the new file on success, or moves the aside copy back on failure. The last answer
 * stays in overwriteAnswer, so a "to all" answer stops further questions.
 */
#include "engine/cloud/connection.h"

#include "scriptedconnection.h"
#include "testfiles.h"
#include "testrunner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using testfiles::readFile;
using testfiles::writeFile;

/** Asking before a restore replaces a local file, and putting it back when it fails. */
class ConfirmOverwriteTest : public QObject
{
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void failedRestorePutsTheFileBack();
    void missingFileIsNotAsked();
};

void ConfirmOverwriteTest::answers_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QList<bool>>("results");
    QTest::addColumn<int>("asked");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<int>("answerAfter");
    // The row names give the answer codes. With "yes to all" or "no to all" only the first file is
    // asked. Cancel raises stopFlag and resets the stored answer to 0. Leaving select at 0 lets
    // the restore go ahead (true) but sets no file aside.
    QTest::newRow("yes") << 1 << QList<bool>{true, true} << 2 << false << 1;
    QTest::newRow("yes to all") << 2 << QList<bool>{true, true} << 1 << false << 2;
    QTest::newRow("no") << 3 << QList<bool>{false, false} << 2 << false << 3;
    QTest::newRow("no to all") << 4 << QList<bool>{false, false} << 1 << false << 4;
    QTest::newRow("cancel") << 5 << QList<bool>{false, false} << 2 << true << 0;
    QTest::newRow("no answer") << 0 << QList<bool>{true, true} << 2 << false << 0;
}

void ConfirmOverwriteTest::answers()
{
    QFETCH(int, answer);
    QFETCH(QList<bool>, results);
    QFETCH(int, asked);
    QFETCH(bool, stopped);
    QFETCH(int, answerAfter);
    QTemporaryDir dir;
    ScriptedConnection connection;
    int calls = 0;
    connect(
        &connection, &Connection::sigConfirm, this,
        [&](QString, int &select) {
            ++calls;
            select = answer;
        },
        Qt::DirectConnection);
    for (int i = 0; i < results.size(); ++i) {
        const QString path = dir.filePath(QString("f%1").arg(i));
        QVERIFY(writeFile(path, "old"));
        QCOMPARE(connection.ConfirmOverwrite(path), results.at(i));
        // Only a yes answer moves the file aside, so the path is missing until the new content is
        // written.
        const bool setAside = connection.overwriteAside.contains(path);
        QCOMPARE(setAside, answer == 1 || answer == 2);
        QCOMPARE(QFile::exists(path), !setAside);
        if (setAside) {
            QVERIFY(writeFile(path, "new"));
            // A successful finish keeps "new" and removes the aside copy. The final directory
            // check confirms that no ".overwrite-" file is left behind.
            QVERIFY(connection.FinishOverwrite(path, true));
            QCOMPARE(readFile(path), QByteArray("new"));
        }
    }
    QCOMPARE(calls, asked);
    QCOMPARE(connection.stopFlag.load(), stopped);
    QCOMPARE(connection.overwriteAnswer, answerAfter);
    // QDir::Hidden is needed because the aside names start with a dot.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files).filter(".overwrite-"),
             QStringList());
}

void ConfirmOverwriteTest::failedRestorePutsTheFileBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("report.doc");
    QVERIFY(writeFile(path, "precious bytes"));
    ScriptedConnection connection;
    // Presetting the "yes to all" answer means no question is asked; nothing is connected to
    // sigConfirm here.
    connection.overwriteAnswer = 2;
    QVERIFY(connection.ConfirmOverwrite(path));
    const QString aside = connection.overwriteAside.value(path);
    QVERIFY(QFileInfo(aside).fileName().startsWith(".report.doc.overwrite-"));
    QCOMPARE(QFileInfo(aside).absolutePath(), dir.path());
    QVERIFY(writeFile(path, "partial"));
    // A failed restore replaces the partial bytes with the aside copy and removes that copy. A
    // second call, with nothing left aside, still returns true.
    QVERIFY(connection.FinishOverwrite(path, false));
    QCOMPARE(readFile(path), QByteArray("precious bytes"));
    QVERIFY(!QFile::exists(aside));
    QVERIFY(connection.FinishOverwrite(path, false));
}

void ConfirmOverwriteTest::missingFileIsNotAsked()
{
    QTemporaryDir dir;
    ScriptedConnection connection;
    int calls = 0;
    connect(
        &connection, &Connection::sigConfirm, this, [&](QString, int &) { ++calls; },
        Qt::DirectConnection);
    // A path that does not exist and a directory path both return true without emitting
    // sigConfirm.
    QVERIFY(connection.ConfirmOverwrite(dir.filePath("absent")));
    QVERIFY(connection.ConfirmOverwrite(dir.path()));
    QCOMPARE(calls, 0);
}

PARVOX_TEST_CLASS(ConfirmOverwriteTest)
#include "tst_confirmoverwrite.moc"
