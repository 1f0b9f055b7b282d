/*
 * Checks AddPlatformSuffix with a data-driven table: with the flag true the platform tag is
 * appended after an underscore, with it false the tag goes in front followed by one, and an empty
 * name still gets the underscore.
 */
#include "engine/common/platformsuffix.h"

#include "testrunner.h"

#include <QTest>

class PlatformSuffixTest : public QObject
{
    Q_OBJECT

private slots:
    void names_data();
    void names();
};

void PlatformSuffixTest::names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("suffix");
    QTest::addColumn<QString>("expected");

    // The tag stays "windows" on every system: it names stored objects.
    QTest::newRow("weekly log") << "log2026-07" << true << "log2026-07_windows";
    QTest::newRow("prefix form") << "soft" << false << "windows_soft";
    QTest::newRow("empty, suffix") << "" << true << "_windows";
    QTest::newRow("empty, prefix") << "" << false << "windows_";
}

void PlatformSuffixTest::names()
{
    QFETCH(QString, name);
    QFETCH(bool, suffix);
    QFETCH(QString, expected);
    QCOMPARE(AddPlatformSuffix(name, suffix), expected);
}

PARVOX_TEST_CLASS(PlatformSuffixTest)
#include "tst_platformsuffix.moc"
