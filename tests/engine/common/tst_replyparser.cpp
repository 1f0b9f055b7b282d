/*
 * Checks how ReplyParser reads XML replies and checks XML files. Each of the three getters takes
 * the text of the first element with an exact, case-sensitive name that is a direct child of the
 * root; anything else, including malformed input, gives an empty string. CheckXmlFile reports
 * failures in a message box, which ModalBoxCloser closes and records so the test can inspect its
 * title and text.
 */
#include "engine/common/replyparser.h"

#include "modalboxcloser.h"
#include "testfiles.h"
#include "testrunner.h"

#include <QTemporaryDir>
#include <QTest>

class ReplyParserTest : public QObject
{
    Q_OBJECT

private slots:
    void values_data();
    void values();
    void checkXmlFile_data();
    void checkXmlFile();
};

void ReplyParserTest::values_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("beneficiary");

    QTest::newRow("all three") << "<r><serveur>s1</serveur><etat>ok</etat>"
                                  "<beneficiaire>Ann</beneficiaire></r>"
                               << "s1"
                               << "ok"
                               << "Ann";
    QTest::newRow("server only, any root name")
        << "<?xml version=\"1.0\"?><x a=\"1\"><serveur>s1</serveur></x>"
        << "s1"
        << ""
        << "";
    QTest::newRow("first one wins") << "<r><serveur>s1</serveur><serveur>s2</serveur></r>"
                                    << "s1"
                                    << ""
                                    << "";
    // Deeper elements are not searched, and the root element itself never counts, as the last row
    // shows.
    QTest::newRow("nested one level deeper") << "<r><d><serveur>s1</serveur></d></r>"
                                             << ""
                                             << ""
                                             << "";
    QTest::newRow("capital S") << "<r><Serveur>s1</Serveur></r>"
                               << ""
                               << ""
                               << "";
    // The text of all nested elements is joined, so a<b>b</b>c reads as "abc".
    QTest::newRow("text of everything inside") << "<r><serveur>a<b>b</b>c</serveur></r>"
                                               << "abc"
                                               << ""
                                               << "";
    // A missing closing root tag makes the whole reply unreadable, even though serveur itself is
    // complete.
    QTest::newRow("not well-formed") << "<r><serveur>s1</serveur>"
                                     << ""
                                     << ""
                                     << "";
    QTest::newRow("not XML") << "serveur=s1"
                             << ""
                             << ""
                             << "";
    QTest::newRow("empty") << ""
                           << ""
                           << ""
                           << "";
    QTest::newRow("root without children") << "<serveur>s1</serveur>"
                                           << ""
                                           << ""
                                           << "";
}

void ReplyParserTest::values()
{
    QFETCH(QString, reply);
    QFETCH(QString, server);
    QFETCH(QString, state);
    QFETCH(QString, beneficiary);

    const ReplyParser parser;
    QCOMPARE(parser.GetServer(reply), server);
    QCOMPARE(parser.GetState(reply), state);
    QCOMPARE(parser.GetBeneficiary(reply), beneficiary);
}

void ReplyParserTest::checkXmlFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("shown");

    QTest::newRow("empty path") << "" << QByteArray() << "";
    QTest::newRow("well-formed") << "good.xml" << QByteArray("<a><b/></a>\n") << "";
    QTest::newRow("missing") << "missing.xml" << QByteArray() << "open error!";
    QTest::newRow("a folder") << "folder" << QByteArray() << "open error!";
    QTest::newRow("unclosed") << "bad.xml" << QByteArray("<a>\n<b>\n   </a>\n")
                              << "parse file failed at line row and column3,7";
}

void ReplyParserTest::checkXmlFile()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, shown);

    QTemporaryDir dir;
    QString path = name.isEmpty() ? QString() : dir.filePath(name);
    // Rows with no content write no file, so "missing.xml" stays absent.
    if (!content.isEmpty())
        QVERIFY(testfiles::writeFile(path, content));
    if (name == "folder")
        QVERIFY(QDir().mkpath(path));

    ModalBoxCloser closer;
    ReplyParser().CheckXmlFile(path);
    // Success is shown by silence: no message box at all.
    if (shown.isEmpty()) {
        QVERIFY(closer.seen().isEmpty());
        return;
    }
    QCOMPARE(closer.seen().size(), 1);
    QCOMPARE(closer.seen().first().title, QString("title"));
    QCOMPARE(closer.seen().first().text, shown);
}

PARVOX_TEST_CLASS(ReplyParserTest)
#include "tst_replyparser.moc"
