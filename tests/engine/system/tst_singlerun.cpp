/*
 * Tests the single-run lock between real processes by starting the share probe with "lock" and
 * reading whether it saw another holder. LockHolder wraps one probe. answer() reads its single
 * reply line, and the destructor closes its input to release the lock, then waits or kills. init
 * gives each test function a fresh TMPDIR and an owner-only runtime folder, and environment()
 * decides whether XDG_RUNTIME_DIR points there. The tests cover later starts, cleanup after a kill
 * or SIGTERM, hand-over on release, eight simultaneous starts and isolation from another account.
 */
#include "testrunner.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#include <unistd.h>

namespace {

/** One probe taking the lock; it holds it until its input closes. */
class LockHolder
{
public:
    // When prefix is given, its first element is the program started and the rest go before the
    // probe path and "lock". otherAccount uses this to start the probe through setpriv.
    LockHolder(const QProcessEnvironment &environment,
               const QString &program = ENGINE_SYSTEM_SHAREPROBE, const QStringList &prefix = {})
    {
        m_process.setProcessEnvironment(environment);
        if (prefix.isEmpty())
            m_process.start(program, {"lock"});
        else
            m_process.start(prefix.first(), prefix.mid(1) + QStringList{program, "lock"});
    }
    // Closing the input asks the probe to release and exit. After 5 s it is killed, and the second
    // wait reaps it.
    ~LockHolder()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    /** "running=0" or "running=1"; empty when the probe said nothing. */
    QString answer()
    {
        // Waits in 15 s steps for a whole line, stopping when a wait times out or the process
        // ends. readLine then returns whatever is left, possibly nothing.
        while (!m_process.canReadLine() && m_process.waitForReadyRead(15000)) { }
        return QString::fromLatin1(m_process.readLine()).trimmed();
    }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
};

} // namespace

/**
 * The single-run lock between real processes, each with a private temporary
 * folder, with and without a session runtime folder.
 */
class SingleRunTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void holderAndLaterStarts_data();
    void holderAndLaterStarts();
    void simultaneousStarts();
    void otherAccount();

private:
    QProcessEnvironment environment(bool withRuntime) const;

    // Both folders are replaced in init for each test function, so no lock state carries over.
    std::unique_ptr<QTemporaryDir> m_temp;
    std::unique_ptr<QTemporaryDir> m_runtime;
};

void SingleRunTest::init()
{
    m_temp = std::make_unique<QTemporaryDir>();
    m_runtime = std::make_unique<QTemporaryDir>();
    QVERIFY(m_temp->isValid() && m_runtime->isValid());
    // Owner-only access, as a session runtime folder normally has.
    QFile::setPermissions(m_runtime->path(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Starts from the system environment. XDG_RUNTIME_DIR is removed, not just left unset, so the
// temporary-folder row cannot pick up the real session's folder.
QProcessEnvironment SingleRunTest::environment(bool withRuntime) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", m_temp->path());
    if (withRuntime)
        environment.insert("XDG_RUNTIME_DIR", m_runtime->path());
    else
        environment.remove("XDG_RUNTIME_DIR");
    return environment;
}

void SingleRunTest::holderAndLaterStarts_data()
{
    QTest::addColumn<bool>("withRuntime");
    QTest::newRow("runtime folder") << true;
    QTest::newRow("temporary folder") << false;
}

void SingleRunTest::holderAndLaterStarts()
{
    QFETCH(bool, withRuntime);
    const QProcessEnvironment env = environment(withRuntime);

    auto first = std::make_unique<LockHolder>(env);
    QCOMPARE(first->answer(), QStringLiteral("running=0"));
    // The temporary holder is destroyed at the end of the statement. It never held the lock, so
    // nothing is released.
    QCOMPARE(LockHolder(env).answer(), QStringLiteral("running=1"));
    // The probes of the later starts never displaced the live holder.
    QCOMPARE(LockHolder(env).answer(), QStringLiteral("running=1"));

    // A holder killed outright, then one ended by SIGTERM, leaves nothing that blocks.
    first->process().kill();
    // A kill gives the probe no chance to clean up, yet the next start must still win.
    QVERIFY(first->process().waitForFinished(5000));
    auto second = std::make_unique<LockHolder>(env);
    QCOMPARE(second->answer(), QStringLiteral("running=0"));
    second->process().terminate();
    QVERIFY(second->process().waitForFinished(5000));
    // CrashExit shows the probe died from the signal rather than exiting normally.
    QCOMPARE(second->process().exitStatus(), QProcess::CrashExit);

    // A release hands the lock on.
    auto third = std::make_unique<LockHolder>(env);
    QCOMPARE(third->answer(), QStringLiteral("running=0"));
    // Closing the input is the release; the probe answers "released" before exiting.
    third->process().closeWriteChannel();
    QCOMPARE(third->answer(), QStringLiteral("released"));
    QVERIFY(third->process().waitForFinished(5000));
    QCOMPARE(LockHolder(env).answer(), QStringLiteral("running=0"));

    // The lock lives in the runtime folder, or else in TMPDIR under korbu-<effective uid>.
    const QString keyFolder = withRuntime
        ? m_runtime->path()
        : m_temp->path() + "/korbu-" + QString::number(::geteuid());
    QVERIFY(QFileInfo(keyFolder).isDir());
}

// Eight probes start at once, and exactly one of them must get the lock.
void SingleRunTest::simultaneousStarts()
{
    const QProcessEnvironment env = environment(false);
    std::vector<std::unique_ptr<LockHolder>> starts;
    for (int i = 0; i < 8; ++i)
        starts.push_back(std::make_unique<LockHolder>(env));
    QStringList answers;
    for (auto &start : starts)
        answers << start->answer();
    QCOMPARE(answers.count("running=0"), 1);
    QCOMPARE(answers.count("running=1"), 7);
}

void SingleRunTest::otherAccount()
{
    // Switching to another account needs root.
    if (::geteuid() != 0)
        QSKIP("another account needs root to switch to it");
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    if (setpriv.isEmpty())
        QSKIP("setpriv (util-linux) is not installed");

    // A copy of the probe and a temporary folder that "nobody" can use.
    QTemporaryDir shared("/tmp/korbu-other-XXXXXX");
    QVERIFY(shared.isValid());
    const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
        | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(shared.path(), open));
    const QString probe = shared.filePath("shareprobe");
    QVERIFY(QFile::copy(ENGINE_SYSTEM_SHAREPROBE, probe));
    QVERIFY(QFile::setPermissions(probe, open));
    const QString otherTemp = shared.filePath("tmp");
    QVERIFY(QDir().mkpath(otherTemp));
    QVERIFY(QFile::setPermissions(otherTemp, open | QFile::WriteGroup | QFile::WriteOther));

    LockHolder ours(environment(false));
    QCOMPARE(ours.answer(), QStringLiteral("running=0"));

    QProcessEnvironment otherEnv = environment(false);
    otherEnv.insert("TMPDIR", otherTemp);
    otherEnv.insert("HOME", otherTemp);
    // Turns off leak detection for the probe run as "nobody".
    otherEnv.insert("ASAN_OPTIONS", "detect_leaks=0");
    // Runs as uid and gid 65534 with no supplementary groups.
    const QStringList asNobody{setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
    LockHolder theirs(otherEnv, probe, asNobody);
    // The other account's lock is separate, so it also gets running=0 while ours is held.
    QCOMPARE(theirs.answer(), QStringLiteral("running=0"));

    QProcess attach;
    attach.setProcessEnvironment(otherEnv);
    // Our segment file. "attached=0" means the other account could not attach to it.
    const QString ourKey
        = m_temp->path() + "/korbu-" + QString::number(::geteuid()) + "/korbu.segment";
    attach.start(setpriv, asNobody + QStringList{probe, "attach", ourKey});
    QVERIFY(attach.waitForFinished(15000));
    QCOMPARE(QString::fromLatin1(attach.readAllStandardOutput()).trimmed(),
             QStringLiteral("attached=0"));
}

PARVOX_TEST_CLASS(SingleRunTest)
#include "tst_singlerun.moc"
