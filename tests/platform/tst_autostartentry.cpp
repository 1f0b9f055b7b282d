/*
 * Tests AutostartEntry, which writes, reads and removes a desktop-entry autostart file under the
 * user's generic config folder. Round trips write a program or a raw Exec line and read it back
 * through pointsAt or execLine; other tests plant hand-written files, or a folder, where the entry
 * should be. cleanup removes the entry after every test function, so each test starts without a
 * file.
 */
#include "platform/os/autostartentry.h"

#include "testrunner.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

class AutostartEntryTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void programRoundTrips_data();
    void programRoundTrips();
    void quotingFollowsDesktopEntryRules();
    void pointsAt_data();
    void pointsAt();
    void removeLeavesNoEntry();
    void unwritableFolderFails();
    void execLineRoundTrips_data();
    void execLineRoundTrips();
};

void AutostartEntryTest::cleanup()
{
    AutostartEntry("parvox-desktop").remove();
}

void AutostartEntryTest::execLineRoundTrips_data()
{
    QTest::addColumn<QString>("exec");

    QTest::newRow("plain") << "/opt/p -auto";
    QTest::newRow("quoted, escapes") << "\"/opt/a b/\\$p\" --x=\\y %f";
    QTest::newRow("line ends") << "/opt/p\n-a\r-b";
    QTest::newRow("empty") << "";
}

void AutostartEntryTest::execLineRoundTrips()
{
    QFETCH(QString, exec);

    const AutostartEntry entry("parvox-desktop");
    // The name contains a backslash, so its escaping is exercised along with the Exec line.
    QVERIFY(entry.writeExecLine("Name \\ x", exec));
    // execLine must undo whatever escaping writeExecLine applied, including for line ends and an
    // empty line.
    QCOMPARE(entry.execLine(), exec);
    QFile file(entry.fileName());
    QVERIFY(file.open(QIODevice::Append));
    file.write("Hidden=true\n");
    file.close();
    // An entry marked Hidden counts as having no Exec line.
    QCOMPARE(entry.execLine(), QString());
}

void AutostartEntryTest::programRoundTrips_data()
{
    QTest::addColumn<QString>("program");

    QTest::newRow("plain") << "/opt/parvox/parvox-desktop";
    QTest::newRow("blank") << "/home/bob/Mes programmes/parvox-desktop";
    QTest::newRow("double quote") << "/home/bob/a\"b/parvox-desktop";
    QTest::newRow("dollar") << "/home/bob/$HOME/parvox-desktop";
    QTest::newRow("percent") << "/home/bob/100%/parvox-desktop";
    QTest::newRow("backslash") << "/home/bob/a\\b/parvox-desktop";
    QTest::newRow("backtick") << "/home/bob/`id`/parvox-desktop";
    QTest::newRow("accent") << "/home/bob/Éléments/parvox-desktop";
}

void AutostartEntryTest::programRoundTrips()
{
    QFETCH(QString, program);

    const AutostartEntry entry("parvox-desktop");
    QVERIFY(entry.write("Parvox Desktop", program));
    QVERIFY(entry.pointsAt(program));
    // The match is exact: a longer path with the same prefix does not count.
    QVERIFY(!entry.pointsAt(program + "x"));
}

void AutostartEntryTest::quotingFollowsDesktopEntryRules()
{
    const AutostartEntry entry("parvox-desktop");
    QCOMPARE(entry.fileName(),
             QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                 + "/autostart/parvox-desktop.desktop");
    QVERIFY(entry.write("Parvox Desktop", "/a b/\"$`\\%/p"));

    QFile file(entry.fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()),
             QStringLiteral("[Desktop Entry]\nType=Application\nName=Parvox Desktop\n"
                            "Exec=\"/a b/\\\\\"\\\\$\\\\`\\\\\\\\%%/p\" -auto\n"));
}

void AutostartEntryTest::pointsAt_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file
    QTest::addColumn<bool>("expected");

    QTest::newRow("missing") << QByteArray() << false;
    // A file with only Type and Exec, and no Name, still counts when Exec is the program followed
    // by -auto.
    QTest::newRow("ours") << QByteArray("[Desktop Entry]\nType=Application\nExec=/opt/p -auto\n")
                          << true;
    QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nExec=/opt/p -auto\nHidden=true\n")
                            << false;
    QTest::newRow("other program")
        << QByteArray("[Desktop Entry]\nExec=/usr/bin/other -auto\n") << false;
    // Only an Exec key inside [Desktop Entry] counts.
    QTest::newRow("other group") << QByteArray("[Other]\nExec=/opt/p -auto\n") << false;
    // Garbled bytes and an unclosed quote must make pointsAt return false.
    QTest::newRow("damaged") << QByteArray("\xff\xfe garbage\nExec=\"/opt/p\n") << false;
}

void AutostartEntryTest::pointsAt()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, expected);

    const AutostartEntry entry("parvox-desktop");
    if (!content.isEmpty()) {
        QVERIFY(entry.write("x", "/placeholder")); // makes the folder
        QFile file(entry.fileName());
        // Truncate replaces the placeholder entry entirely with the row's content.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    QCOMPARE(entry.pointsAt("/opt/p"), expected);
}

void AutostartEntryTest::removeLeavesNoEntry()
{
    const AutostartEntry entry("parvox-desktop");
    QVERIFY(entry.write("Parvox Desktop", "/opt/p"));
    QVERIFY(entry.remove());
    QVERIFY(!QFile::exists(entry.fileName()));
    QVERIFY(!entry.pointsAt("/opt/p"));
    // Removing an entry that no longer exists still reports success.
    QVERIFY(entry.remove());
}

void AutostartEntryTest::unwritableFolderFails()
{
    // A folder where the entry should be: no write can replace it, even as root.
    const AutostartEntry entry("parvox-desktop");
    QVERIFY(QDir().mkpath(entry.fileName()));
    QVERIFY(!entry.write("Parvox Desktop", "/opt/p"));
    QVERIFY(!entry.pointsAt("/opt/p"));
    // The folder is removed here, so that cleanup and later tests find the path free.
    QVERIFY(QDir(entry.fileName()).removeRecursively());
}

PARVOX_TEST_CLASS(AutostartEntryTest)
#include "tst_autostartentry.moc"
