#include "client/transfer/opensslcmdline.h"

#include "testrunner.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

/** A folder holding an executable "openssl" made of this shell script. */
bool writeScript(const QTemporaryDir &folder, const QByteArray &script)
{
    QFile program(folder.filePath(OpensslCmdLine::nomProgramme()));
    if (!program.open(QIODevice::WriteOnly))
        return false;
    program.write("#!/bin/sh\n" + script);
    program.close();
    return program.setPermissions(program.permissions() | QFile::ExeOwner);
}

} // namespace

class OpensslCmdLineTest : public QObject
{
    Q_OBJECT

private slots:
    void setRepertoireKeepsOnlyAFolderWithTheProgram();
    void versionOfTheRealProgram();
    void versionOutput_data();
    void versionOutput();
};

void OpensslCmdLineTest::setRepertoireKeepsOnlyAFolderWithTheProgram()
{
    OpensslCmdLine runner;
    QTemporaryDir empty;
    QTemporaryDir withProgram;
    QTemporaryDir withFolder;
    QVERIFY(writeScript(withProgram, "exit 0\n"));
    QVERIFY(QDir(withFolder.path()).mkdir(OpensslCmdLine::nomProgramme()));

    QVERIFY(!runner.setRepertoire(empty.path()));
    QVERIFY(runner.getRepertoire().isEmpty());
    QVERIFY(runner.setRepertoire(withProgram.path()));
    QCOMPARE(runner.getRepertoire(), withProgram.path());
    QVERIFY(!runner.setRepertoire(empty.path()));
    QVERIFY(!runner.setRepertoire(withFolder.path()));
    QVERIFY(!runner.setRepertoire(QString()));
    QCOMPARE(runner.getRepertoire(), withProgram.path());
}

void OpensslCmdLineTest::versionOfTheRealProgram()
{
    const QString openssl = QStandardPaths::findExecutable("openssl");
    QVERIFY2(!openssl.isEmpty(), "the openssl program is not installed");
    QTemporaryDir folder;
    QVERIFY(QFile::link(openssl, folder.filePath(OpensslCmdLine::nomProgramme())));

    OpensslCmdLine runner;
    QVERIFY(runner.setRepertoire(folder.path()));
    QVERIFY(runner.version().startsWith("OpenSSL"));
}

void OpensslCmdLineTest::versionOutput_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("expected");

    QTest::newRow("silent") << QByteArray("exit 0\n") << QString();
    QTest::newRow("stderr only") << QByteArray("echo broken >&2; exit 1\n") << QString();
    QTest::newRow("nul inside") << QByteArray("printf 'OpenSSL 3.0\\000tail'\n")
                                << QStringLiteral("OpenSSL 3.0");
    QTest::newRow("argument") << QByteArray("echo \"$1\"\n") << QStringLiteral("version\n");
}

void OpensslCmdLineTest::versionOutput()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, expected);

    QTemporaryDir folder;
    QVERIFY(writeScript(folder, script));
    OpensslCmdLine runner;
    QVERIFY(runner.setRepertoire(folder.path()));
    QCOMPARE(runner.version(), expected);
}

PARVOX_TEST_CLASS(OpensslCmdLineTest)
#include "tst_opensslcmdline.moc"
