/*
 * Tests SystemApp's sudo runs, its password prompt and its launcher, using a stub sudo that
 * records its arguments and input. init opens the trace in a fresh temporary folder, and traceText
 * joins the soft*.txt files found there. The checks cover the exact sudo argument list ("-S",
 * "--", program, arguments), the password plus newline on standard input, the trace contents, how
 * long RunBash waits, the prompt dialog, and the application quitting about 5 s after a launch.
 */
#include "engine/common/systemglobal.h"
#include "engine/common/tracefile.h"
#include "engine/common/util.h"
#include "engine/system/systemapp.h"

#include "modalboxcloser.h"
#include "stubprograms.h"
#include "testrunner.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Joins every readable soft*.txt file in the folder in the order listed. Gives empty bytes when
// none exist.
QByteArray traceText(const QString &folder)
{
    QByteArray text;
    for (const QFileInfo &file : QDir(folder).entryInfoList({"soft*.txt"}, QDir::Files)) {
        QFile trace(file.filePath());
        if (trace.open(QIODevice::ReadOnly))
            text += trace.readAll();
    }
    return text;
}

} // namespace

// The sudo runner and launcher against a sudo stub, and the password prompt.
class SudoRunnerTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void argumentListReachesSudoExactly_data();
    void argumentListReachesSudoExactly();
    void commandOutlivesTheWait();
    void passwordPrompt_data();
    void passwordPrompt();
    void launcherQuitsFiveSecondsLater();

private:
    std::unique_ptr<QTemporaryDir> m_traceDir;
};

void SudoRunnerTest::init()
{
    m_traceDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_traceDir->isValid());
    // Writes the trace into the temporary folder so each test reads only its own text.
    OpenTraceFile(true, m_traceDir->path());
}

void SudoRunnerTest::cleanup()
{
    CloseTraceFile();
    m_traceDir.reset();
}

// oneText picks the single-string overload. arguments is exactly what sudo must receive, with the
// program at index 2.
void SudoRunnerTest::argumentListReachesSudoExactly_data()
{
    QTest::addColumn<bool>("oneText");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QStringList>("arguments");

    // A path with a space, quotes and a dollar must arrive as one argument, unexpanded.
    const QString odd = "/opt/my tool/it's \"$HOME\"";
    QTest::newRow("list, odd path") << false << QString::fromUtf8("sésame s3cr3t")
                                    << QStringList{"-S", "--", odd, "a b", "$PATH;rm"};
    QTest::newRow("list, empty password") << false << QString() << QStringList{"-S", "--", odd};
    QTest::newRow("one text") << true << QString("pw-one-text")
                              << QStringList{"-S", "--",  "/bin/chown",
                                             "-R", "bob", "/srv/a folder"};
}

void SudoRunnerTest::argumentListReachesSudoExactly()
{
    QFETCH(bool, oneText);
    QFETCH(QString, password);
    QFETCH(QStringList, arguments);

    StubPrograms stubs;
    QVERIFY(stubs.add("sudo"));
    QVERIFY(stubs.resolvesInto({"sudo"}));
    // The quoted "/srv/a folder" must stay a single argument, as in the third row.
    if (oneText)
        SystemApp::RunBash("/bin/chown -R bob \"/srv/a folder\"", password);
    else
        SystemApp::RunBash(arguments.at(2), arguments.mid(3), password, 0);
    QVERIFY(stubs.waitForEnd("sudo", 5000));
    QCOMPARE(stubs.arguments("sudo"), arguments);
    // The password and a newline go to standard input. With an empty password that is just "\n".
    QCOMPARE(stubs.input("sudo"), password.toLocal8Bit() + '\n');

    // The exit code is traced once sudo ends. The trace is closed before reading so the text is
    // complete.
    QTRY_VERIFY(traceText(m_traceDir->path()).contains("exit code 0"));
    CloseTraceFile();
    const QByteArray trace = traceText(m_traceDir->path());
    QVERIFY(trace.contains(arguments.at(2).toUtf8()));
    if (!password.isEmpty())
        QVERIFY(!trace.contains(password.toUtf8()));
}

// The stub sleeps 3 s and exits with 7, while RunBash waits only 1000 ms. It must return within
// about that time with sudo still running.
void SudoRunnerTest::commandOutlivesTheWait()
{
    StubPrograms stubs;
    StubPrograms::Script slow;
    slow.sleepSeconds = 3;
    slow.exitCode = 7;
    QVERIFY(stubs.add("sudo", slow));
    QVERIFY(stubs.resolvesInto({"sudo"}));

    QElapsedTimer timer;
    timer.start();
    SystemApp::RunBash("/bin/chmod", {"600", "/srv/x"}, "pw", 1000);
    QVERIFY2(timer.elapsed() >= 1000 && timer.elapsed() < 2500,
             qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!stubs.ended("sudo"));
    // Runs to its end although the wait is over; its exit code is traced.
    QTRY_VERIFY_WITH_TIMEOUT(stubs.ended("sudo"), 6000);
    // The trace line is the command, its arguments, " : exit code " and the code.
    QTRY_VERIFY(traceText(m_traceDir->path()).contains("/bin/chmod 600 /srv/x : exit code 7"));
}

void SudoRunnerTest::passwordPrompt_data()
{
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("result");

    // Cancel gives an empty result whatever was typed, and OK with nothing typed gives an empty
    // result as well.
    QTest::newRow("Cancel") << false << "typed"
                            << "";
    QTest::newRow("OK empty") << true << ""
                              << "";
    QTest::newRow("OK") << true << "pw"
                        << "pw";
}

void SudoRunnerTest::passwordPrompt()
{
    QFETCH(bool, accept);
    QFETCH(QString, typed);
    QFETCH(QString, result);

    QString title;
    QString label;
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    QTimer timer;
    // GetPassword blocks in the dialog's own loop, so this 20 ms poll finds the modal dialog,
    // records its title, label and echo mode, types the text, and accepts or rejects.
    connect(&timer, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        timer.stop();
        title = dialog->windowTitle();
        label = dialog->labelText();
        echo = dialog->textEchoMode();
        dialog->setTextValue(typed);
        accept ? dialog->accept() : dialog->reject();
    });
    timer.start(20);
    QCOMPARE(SystemApp::GetPassword(), result);
    QCOMPARE(title, QString("Mot de passe"));
    QCOMPARE(label, QString("Veuillez renseigner le mot de passe de votre session utilisateur :"));
    QCOMPARE(echo, QLineEdit::Password);
}

// Last: quitting leaves the application's loop.
void SudoRunnerTest::launcherQuitsFiveSecondsLater()
{
    StubPrograms stubs;
    QVERIFY(stubs.add("sudo"));
    QVERIFY(stubs.resolvesInto({"sudo"}));
    SystemApp app;
    QElapsedTimer timer;
    timer.start();
    // The command text is split at spaces into the program and its arguments.
    app.RunApp("/usr/bin/some-app --flag", "pw");
    QVERIFY(stubs.waitForEnd("sudo", 5000));
    QCOMPARE(stubs.arguments("sudo"), QStringList({"-S", "--", "/usr/bin/some-app", "--flag"}));
    QCOMPARE(stubs.input("sudo"), QByteArray("pw\n"));
    // Quits after 15 s if the launcher never does. The expected quit comes from RunApp, hence the
    // window of 4500 to 8000 ms.
    QTimer::singleShot(15000, qApp, &QCoreApplication::quit); // never hang
    // The quit timer is coarse (5 %): about 5 s.
    QCoreApplication::exec();
    QVERIFY2(timer.elapsed() >= 4500 && timer.elapsed() < 8000,
             qPrintable(QString::number(timer.elapsed())));
}

PARVOX_TEST_CLASS(SudoRunnerTest)
#include "tst_sudorunner.moc"
