/*
 * Drives the input, popup, download-end, sent-files and delete-confirmation dialogs the way a user
 * would, and checks what each returns. Modal prompts are answered through ModalBoxCloser: the test
 * queues a typed text and a button label with queueAnswer before the dialog opens, then reads back
 * through seen() the title and text of each box. Other tests queue a zero-delay timer that clicks
 * or accepts once exec() runs. FolderOpener takes the place of the desktop's handling of file
 * URLs, so opening a folder is recorded instead of performed.
 */
#include "client/core/myfichier.h"
#include "client/dialogs/confirmersuppressiondialog.h"
#include "client/dialogs/downendwidget.h"
#include "client/dialogs/fichierenvoyedialog.h"
#include "client/dialogs/inputdialog.h"
#include "client/dialogs/popupdialog.h"

#include "modalboxcloser.h"
#include "testrunner.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

/** Records the URLs the desktop would open. */
class FolderOpener : public QObject
{
    Q_OBJECT

public slots:
    // Named by its name "open" in setUrlHandler; QDesktopServices calls it with the URL instead of
    // opening it.
    void open(const QUrl &url) { urls << url; }

public:
    // Filled in call order; an empty list means nothing was opened.
    QList<QUrl> urls;
};

/** The prompt, popup and confirmation dialogs, as a user answers them. */
class PromptDialogsTest : public QObject
{
    Q_OBJECT

private slots:
    void getTextAnswers_data();
    void getTextAnswers();
    void informationHasOneCloseButton();
    void popupReplacesItsContent();
    void downEndOpensTheFolderOnlyWhenTicked_data();
    void downEndOpensTheFolderOnlyWhenTicked();
    void sentFilesSkipNullEntries();
    void deleteQuestion_data();
    void deleteQuestion();
};

void PromptDialogsTest::getTextAnswers_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("answer");

    // Accents, spaces and symbols must come back exactly as typed.
    QTest::newRow("Valider with a key") << "k+é 1"
                                        << "Valider"
                                        << "k+é 1";
    QTest::newRow("Valider on an empty field") << ""
                                               << "Valider"
                                               << "";
    // Cancelling discards what was typed: the answer is an empty string.
    QTest::newRow("Annuler") << "typed"
                             << "Annuler"
                             << "";
    // The row named Escape gives no button label; the answer must be empty whatever was typed.
    QTest::newRow("Escape") << "typed"
                            << ""
                            << "";
}

void PromptDialogsTest::getTextAnswers()
{
    QFETCH(QString, typed);
    QFETCH(QString, button);
    QFETCH(QString, answer);
    ModalBoxCloser closer;
    closer.queueAnswer(typed, button);

    // Blocks until the queued answer closes the prompt, then yields the answer the rows expect.
    const QString got = InputDialog::getText(QString(), QString(), QStringLiteral("Mot de passe"),
                                             QLineEdit::Password, QString(), nullptr);

    QCOMPARE(got, answer);
    // Exactly one box appears: the prompt opens no second dialog.
    QCOMPARE(closer.seen().size(), 1);
    QCOMPARE(closer.seen().first().title, QStringLiteral("Message Parvox Desktop"));
    // Empty title and text keep the password prompt's own; no subtitle line.
    QVERIFY(closer.seen().first().text.startsWith(QStringLiteral("Envoi protégé\npar un mot de "
                                                                 "passe\nCet envoi est protégé")));
}

void PromptDialogsTest::informationHasOneCloseButton()
{
    QStringList shownButtons;
    bool fieldShown = true;
    // The 50 ms delay lets information() show its box first; the lambda then reads the active
    // modal widget, records what is visible and presses Escape to end it.
    QTimer::singleShot(50, [&] {
        QWidget *box = QApplication::activeModalWidget();
        QVERIFY(box);
        for (QPushButton *b : box->findChildren<QPushButton *>())
            if (b->isVisible())
                shownButtons << b->text();
        // The box must hold a line edit, and that field must be hidden for an information box.
        fieldShown = box->findChild<QLineEdit *>()->isVisible();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    InputDialog::information(QStringLiteral("Titre"), QStringLiteral("Texte"), nullptr);
    // Only visible buttons are counted, so hidden buttons in the box do not matter.
    QCOMPARE(shownButtons, QStringList{QStringLiteral("Fermer")});
    QVERIFY(!fieldShown);
}

void PromptDialogsTest::popupReplacesItsContent()
{
    PopUpDialog popup(nullptr);
    // A QPointer turns null when its dialog is deleted, which shows the test which content the
    // popup destroyed.
    QPointer<QDialog> first = new QDialog;
    QPointer<QDialog> second = new QDialog;
    popup.setWidget(first);
    // setWidget reparents the content into the popup, so it is no longer a window of its own.
    QCOMPARE(first->parent(), &popup);
    QVERIFY(!first->isWindow());
    // Setting the same widget again and then nullptr both leave first in place and undeleted.
    popup.setWidget(first);
    popup.setWidget(nullptr);
    QVERIFY(first);
    QCOMPARE(popup.widget(), first.data());

    // A different widget replaces first, which is deleted.
    popup.setWidget(second);
    QVERIFY(!first); // the first content is deleted
    QCOMPARE(popup.widget(), second.data());

    QTimer::singleShot(0, second, &QDialog::accept);
    QCOMPARE(popup.exec(), int(QDialog::Accepted)); // the frame closes with its content
}

void PromptDialogsTest::downEndOpensTheFolderOnlyWhenTicked_data()
{
    QTest::addColumn<bool>("ticked");
    QTest::newRow("ticked") << true;
    QTest::newRow("cleared") << false;
}

void PromptDialogsTest::downEndOpensTheFolderOnlyWhenTicked()
{
    QFETCH(bool, ticked);
    FolderOpener opener;
    // From here every file URL passed to QDesktopServices goes to opener.open; it is unset after
    // exec() so later tests open URLs normally.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "open");
    PopUpDialog popup(nullptr);
    // Not deleted by the test: once set into the popup, the popup owns it.
    auto *fin = new DownEndWidget(QStringLiteral("/tmp/reçus"));
    popup.setWidget(fin);
    // findChild returns the first match, so the widget is taken to have one check box and one push
    // button.
    fin->findChild<QCheckBox *>()->setChecked(ticked);
    QPushButton *ok = fin->findChild<QPushButton *>();
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    QTimer::singleShot(0, ok, &QPushButton::click);
    QCOMPARE(popup.exec(), int(QDialog::Accepted));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

    // The folder path becomes a file URL; with the box cleared the list must stay empty.
    QCOMPARE(opener.urls,
             ticked ? QList<QUrl>{QUrl(QStringLiteral("file:///tmp/reçus"))} : QList<QUrl>{});
}

void PromptDialogsTest::sentFilesSkipNullEntries()
{
    MyFichier a;
    a.setNom(QStringLiteral("rapport été.pdf"));
    MyFichier b;
    b.setNom(QStringLiteral("<b>b</b>.txt"));
    // The null middle entry must be skipped rather than listed, leaving 2 items.
    QVector<MyFichier *> fichiers{&a, nullptr, &b};
    fichierenvoyeDialog dialog(&fichiers, nullptr);
    fichiers.clear(); // read only while it is built

    QListWidget *liste = dialog.listWidgetFichiers();
    QCOMPARE(liste->count(), 2);
    // Names come out as given: the accent and the HTML tags in the second name appear as plain
    // item text.
    QCOMPARE(liste->item(0)->text(), a.getNom());
    QCOMPARE(liste->item(1)->text(), b.getNom());
    dialog.show();
    dialog.findChild<QPushButton *>(QStringLiteral("pbRetour"))->click();
    // Clicking pbRetour must hide the shown dialog.
    QVERIFY(dialog.isHidden());
}

void PromptDialogsTest::deleteQuestion_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("result");
    QTest::newRow("Oui") << "Oui" << int(QDialog::Accepted);
    QTest::newRow("Non") << "Non" << int(QDialog::Rejected);
    // Escape rejects, just like Non.
    QTest::newRow("Escape") << "" << int(QDialog::Rejected);
}

void PromptDialogsTest::deleteQuestion()
{
    QFETCH(QString, button);
    QFETCH(int, result);
    ModalBoxCloser closer;
    // Nothing to type: only the button label is queued.
    closer.queueAnswer(QString(), button);
    confirmersuppressionDialog question(QStringLiteral("Souhaitez vous supprimer cet envoi ?"),
                                        nullptr);
    // exec() returns the answer: Oui accepts, while Non and Escape reject.
    QCOMPARE(question.exec(), result);
    QCOMPARE(closer.seen().first().title, QStringLiteral("Attention"));
    QCOMPARE(closer.seen().first().text, QStringLiteral("Souhaitez vous supprimer cet envoi ?"));
}

PARVOX_TEST_CLASS(PromptDialogsTest)
#include "tst_promptdialogs.moc"
