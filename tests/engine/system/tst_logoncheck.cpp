/*
 * Tests the split of the configured login user into user and domain, and the account check of
 * SystemInfo::CheckWindowsLogin against a real local account. The check rows need the sshd
 * fixture. That fixture is started once, on the first check row that is not skipped, and it is
 * stopped in cleanupTestCase.
 */
#include "engine/common/configxml.h"
#include "engine/common/systemglobal.h"
#include "engine/system/systeminfo.h"

#include "configguard.h"
#include "sshdfixture.h"
#include "testrunner.h"

#include <QTest>

#include <memory>

// The configured account's check through PAM's "login" stack, with the sshd
// fixture's account as the real account.
class LogonCheckTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void loginUserSplit_data();
    void loginUserSplit();
    void check_data();
    void check();

private:
    std::unique_ptr<SshdFixture> m_sshd;
};

void LogonCheckTest::initTestCase()
{
    // The check rows write fields of the object GetConfig returns, so that object must exist
    // before any row runs.
    QVERIFY(GetConfig());
}

void LogonCheckTest::cleanupTestCase()
{
    // Stops the fixture once, after all rows have shared it.
    m_sshd.reset();
}

void LogonCheckTest::loginUserSplit_data()
{
    QTest::addColumn<QString>("loginUser");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("domain");

    QTest::newRow("domain and user") << "DOM\\u"
                                     << "u"
                                     << "DOM";
    QTest::newRow("user alone") << "u"
                                << "u"
                                << "";
    QTest::newRow("dot domain") << ".\\u"
                                << "u"
                                << ".";
    // In the source, four backslashes are two in the string. The expected user is empty rather
    // than the text after the first backslash.
    QTest::newRow("two backslashes") << "DOM\\\\u"
                                     << ""
                                     << "DOM";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
}

void LogonCheckTest::loginUserSplit()
{
    QFETCH(QString, loginUser);
    QFETCH(QString, user);
    QFETCH(QString, domain);

    // Presetting both outputs to "x" shows that the split overwrites them, also for empty input.
    QString splitUser = "x";
    QString splitDomain = "x";
    SystemInfo::m_splitLoginUser(loginUser, splitUser, splitDomain);
    QCOMPARE(splitUser, user);
    QCOMPARE(splitDomain, domain);
}

void LogonCheckTest::check_data()
{
    QTest::addColumn<QString>("loginUser"); // "@" stands for the fixture's account
    QTest::addColumn<bool>("rightPassword");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("right password") << "@" << true << true;
    QTest::newRow("domain ignored") << "SOMEDOMAIN\\@" << true << true;
    QTest::newRow("wrong password") << "@" << false << false;
    QTest::newRow("unknown user") << "parvoxnobody" << true << false;
    // This splits as in the "two backslashes" row, so the account name is empty and the check must
    // refuse it.
    QTest::newRow("empty user") << "DOM\\\\@" << true << false;
}

void LogonCheckTest::check()
{
    QFETCH(QString, loginUser);
    QFETCH(bool, rightPassword);
    QFETCH(bool, accepted);

    SKIP_WITHOUT_SSHD();
    // The fixture is created lazily, after the skip check, so machines without sshd never start
    // it.
    if (!m_sshd) {
        m_sshd = std::make_unique<SshdFixture>();
        QVERIFY2(m_sshd->start(), qPrintable(m_sshd->errorString()));
    }
    ConfigGuard guard;
    GetConfig()->loginuser = loginUser.replace("@", m_sshd->user());
    // A wrong password differs from the right one only by an appended "x".
    GetConfig()->loginpass = rightPassword ? m_sshd->password() : m_sshd->password() + "x";
    QCOMPARE(SystemInfo::CheckWindowsLogin(), accepted);
}

PARVOX_TEST_CLASS(LogonCheckTest)
#include "tst_logoncheck.moc"
