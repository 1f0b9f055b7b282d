/*
 * Checks two small widget subclasses. myQTextEdit takes its parent's enabled state and is visible
 * right after creation under a shown parent; it emits editingFinished once per focus loss and
 * ignores key presses, while append() still adds text. myQLabel must carry its own meta-object.
 * Each test builds the widget under a plain QWidget and reads its state.
 */
#include "client/dialogs/myqlabel.h"
#include "client/dialogs/myqtextedit.h"

#include "testrunner.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

// Slots run in declaration order; the _data slot supplies the rows for its partner.
class TextWidgetsTest : public QObject
{
    Q_OBJECT

private slots:
    void textEditTakesItsParentsState_data();
    void textEditTakesItsParentsState();
    void textEditWithoutParent();
    void eachFocusLossEmitsOnce();
    void keysChangeNothing();
    void labelHasItsOwnMetaObject();
};

void TextWidgetsTest::textEditTakesItsParentsState_data()
{
    QTest::addColumn<bool>("parentEnabled");

    QTest::newRow("enabled parent") << true;
    QTest::newRow("disabled parent") << false;
}

void TextWidgetsTest::textEditTakesItsParentsState()
{
    QFETCH(bool, parentEnabled);

    QWidget parent;
    parent.setEnabled(parentEnabled);
    // Shown before the edit is made, so the edit's visibility must come from its constructor: in
    // Qt a child added to a shown parent stays hidden unless it is shown.
    parent.show();
    auto *edit = new myQTextEdit(&parent);
    QCOMPARE(edit->parentWidget(), &parent);
    QCOMPARE(edit->isEnabled(), parentEnabled);
    QVERIFY(edit->isVisible());

    // Enabled exactly as the parent was: enabling the parent later does not enable it.
    parent.setEnabled(true);
    // A child disabled only through its parent would follow it; staying disabled shows that the
    // edit set its own state.
    QCOMPARE(edit->isEnabled(), parentEnabled);
}

void TextWidgetsTest::textEditWithoutParent()
{
    myQTextEdit edit(nullptr);
    QVERIFY(!edit.parent());
    // With no parent the edit is not shown and stays enabled.
    QVERIFY(!edit.isVisible());
    QVERIFY(edit.isEnabled());
}

void TextWidgetsTest::eachFocusLossEmitsOnce()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *other = new QLineEdit(&window);
    layout->addWidget(other);
    auto *edit = new myQTextEdit(&window);
    layout->addWidget(edit);
    window.show();
    window.activateWindow();
    // Focus only moves between widgets of an active window, so the test waits for it.
    QVERIFY(QTest::qWaitForWindowActive(&window));

    QSignalSpy spy(edit, &myQTextEdit::editingFinished);
    for (int round = 1; round <= 2; ++round) {
        edit->setFocus();
        QVERIFY(edit->hasFocus());
        // A cursor set before focus is lost must be cleared by the focus loss, leaving
        // WA_SetCursor off.
        edit->setCursor(Qt::WaitCursor);
        other->setFocus();
        // One more signal each round: round 1 expects 1, round 2 expects 2.
        QCOMPARE(spy.count(), round);
        QVERIFY(!edit->testAttribute(Qt::WA_SetCursor));
    }
    other->setFocus(); // no focus to lose: nothing more
    QCOMPARE(spy.count(), 2);
}

void TextWidgetsTest::keysChangeNothing()
{
    QWidget window;
    auto *edit = new myQTextEdit(&window);
    edit->setPlainText("abc");
    QCOMPARE(edit->toPlainText(), QStringLiteral("abc"));
    edit->moveCursor(QTextCursor::End);
    const int position = edit->textCursor().position();

    // Typing, Backspace, arrow keys, Enter, and select-all followed by Delete must all leave the
    // text and cursor untouched.
    QTest::keyClicks(edit, "xyz");
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Left);
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);

    QCOMPARE(edit->toPlainText(), QStringLiteral("abc"));
    QCOMPARE(edit->textCursor().position(), position);
    // append() still works from code and starts a new paragraph, hence the newline.
    edit->append("def");
    QCOMPARE(edit->toPlainText(), QStringLiteral("abc\ndef"));
}

void TextWidgetsTest::labelHasItsOwnMetaObject()
{
    QWidget parent;
    auto *label = new myQLabel(&parent);
    // Compared as C strings; the name is "myQLabel" only if the class has its own Q_OBJECT
    // meta-object.
    QCOMPARE(label->metaObject()->className(), "myQLabel");
    QCOMPARE(label->parentWidget(), &parent);
    QCOMPARE(label->windowType(), Qt::Widget);
    // qobject_cast from QObject succeeds only when the class has its own meta-object.
    QVERIFY(qobject_cast<myQLabel *>(static_cast<QObject *>(label)));
}

PARVOX_TEST_CLASS(TextWidgetsTest)
#include "tst_textwidgets.moc"
