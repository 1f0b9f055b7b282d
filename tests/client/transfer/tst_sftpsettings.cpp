/*
 * Checks how SftpSettings::fromSources combines an environment and a settings file, and that
 * SftpSettings::current reads the application's settings without creating or rewriting the file.
 * The precedence rows show, key by key, that environment values beat the file and that the file
 * beats the built-in defaults.
 */
#include "client/core/constapplication.h"
#include "client/core/sftpsettings.h"

#include "testrunner.h"

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

/** Where the upload's SFTP account comes from: environment, settings file, defaults. */
class SftpSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void precedence_data();
    void precedence();
    void currentReadsTheSettingsFileWithoutWritingIt();
};

void SftpSettingsTest::precedence_data()
{
    QTest::addColumn<bool>("inEnvironment");
    QTest::addColumn<bool>("inFile");
    QTest::addColumn<QStringList>("expected"); // host, port, user, password, known hosts, pin

    // With neither source every value is a built-in default, and the known-hosts file and pin are
    // empty.
    QTest::newRow("defaults") << false << false
                              << QStringList{"sftp.parvox.example", "22", "ohny_ofgo_yjsomr",
                                             "Rq7#vLm2tZ9k",        "",   ""};
    QTest::newRow("settings file")
        << false << true
        << QStringList{"file.example", "2022", "file-user", "file pass", "/k/known", "SHA256:f"};
    // The environment sets only the host, port, user and password, so the known-hosts file and pin
    // still come from the file.
    QTest::newRow("environment first")
        << true << true
        << QStringList{"env.example", "2200", "env-user", "env pass", "/k/known", "SHA256:f"};
}

void SftpSettingsTest::precedence()
{
    QFETCH(bool, inEnvironment);
    QFETCH(bool, inFile);
    QFETCH(QStringList, expected);

    // A new, empty environment, so the real process environment plays no part.
    QProcessEnvironment environment;
    if (inEnvironment) {
        environment.insert("PARVOX_SFTP_HOST", "env.example");
        environment.insert("PARVOX_SFTP_PORT", "2200");
        environment.insert("PARVOX_SFTP_USER", "env-user");
        environment.insert("PARVOX_SFTP_PASSWORD", "env pass");
    }
    QTemporaryDir dir;
    // Values are set on this object and not synced; fromSources is given the same object, which
    // serves them from its own cache.
    QSettings file(dir.filePath("settings.ini"), QSettings::IniFormat);
    if (inFile) {
        file.setValue("sftp/host", "file.example");
        file.setValue("sftp/port", "2022");
        file.setValue("sftp/user", "file-user");
        file.setValue("sftp/password", "file pass");
        file.setValue("sftp/knownHostsFile", "/k/known");
        file.setValue("sftp/hostKeySha256", "SHA256:f");
    }
    const SftpSettings s = SftpSettings::fromSources(environment, &file);
    QCOMPARE(QStringList({s.host, s.port, s.user, s.password, s.knownHostsFile, s.hostKeyPin}),
             expected);
}

void SftpSettingsTest::currentReadsTheSettingsFileWithoutWritingIt()
{
    // The test runner gives this process a fresh configuration folder.
    QSettings settings(NOM_EDITEUR, NOM_APPLICATION);
    // Reading with no file must not create one: after a sync the file still does not exist.
    QCOMPARE(SftpSettings::current().host, QStringLiteral("sftp.parvox.example"));
    settings.sync();
    QVERIFY(!QFile::exists(settings.fileName()));

    settings.setValue("sftp/host", "front.example");
    settings.setValue("sftp/hostKeySha256", "SHA256:abc");
    settings.sync();
    // Captures the file's bytes before current() is called, so the test can show afterwards that
    // reading left them unchanged.
    const QByteArray before = [&] {
        QFile f(settings.fileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const SftpSettings s = SftpSettings::current();
    QCOMPARE(s.host, QStringLiteral("front.example"));
    QCOMPARE(s.hostKeyPin, QStringLiteral("SHA256:abc"));
    // The port, missing from the file, falls back to its default of 22.
    QCOMPARE(s.port, QStringLiteral("22"));
    QFile after(settings.fileName());
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), before);
}

PARVOX_TEST_CLASS(SftpSettingsTest)
#include "tst_sftpsettings.moc"
