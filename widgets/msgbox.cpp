/*
 * Builds and runs the message box. Both constructors set the size and then call BuildUi, which
 * creates the children, lays them out and wires the buttons and timers. RetranslateTexts only
 * stores the button texts; SetMessage and SetYesNoMode put them on the buttons. The count-down
 * uses two timers: a repeating one-second timer updates the label through ShowTimer, and a
 * single-shot timer calls AutoClose, whose hide ends a modal run with Rejected unless a button has
 * already accepted.
 */
#include "msgbox.h"

#include "pushbutton.h"

#include "engine/common/util.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

MsgBox::MsgBox(QWidget *parent)
    : DropShadowWidget(parent)
    , yesNoMode(false)
    , okLeft(false)
{
    resize(280, 160);
    BuildUi();
}

MsgBox::MsgBox(const QStringList &lines, int width, bool yesNo, bool okLeft, QWidget *parent)
    : DropShadowWidget(parent)
    , yesNoMode(yesNo)
    , okLeft(okLeft)
{
    // With no lines the resize is skipped. Otherwise, e.g. three lines with the longest 40 long: 9
    // x 40 = 360 wide, 18 x 3 + 120 = 174 high.
    if (!lines.isEmpty()) {
        int longueur = 30;
        for (const QString &ligne : lines)
            longueur = std::max(longueur, int(ligne.size()));
        const int largeur = width > 0 ? width : std::max(280, 9 * longueur);
        resize(largeur, 18 * int(lines.size()) + 120);
    }
    BuildUi();
}

MsgBox::~MsgBox() = default;

void MsgBox::BuildUi()
{
    countDownSeconds = 30;
    countDownTicks = 0;

    // The children start without a parent; setLayout at the end makes them children of the box.
    titleLabel = new QLabel;
    logoLabel = new QLabel;
    closeButton = new PushButton;
    okButton = new QPushButton;
    cancelButton = new QPushButton;

    logoLabel->setPixmap(QPixmap(QStringLiteral(":/img/product")));
    logoLabel->setFixedSize(16, 16);
    Util::SetScaledContents(logoLabel, true);

    titleLabel->setFixedHeight(22);
    titleLabel->setStyleSheet(QStringLiteral("color:white;"));

    closeButton->SetPicName(QStringLiteral(":/sysButton/close"));

    auto *titleLayout = new QHBoxLayout;
    titleLayout->addWidget(logoLabel, 0, Qt::AlignVCenter);
    titleLayout->addWidget(titleLabel, 0, Qt::AlignVCenter);
    titleLayout->addStretch();
    titleLayout->addWidget(closeButton, 0, Qt::AlignTop);
    titleLayout->setSpacing(5);
    titleLayout->setContentsMargins(5, 0, 0, 20);

    iconLabel = new QLabel;
    iconLabel->setFixedSize(45, 45);
    Util::SetScaledContents(iconLabel, true);
    messageLabel = new QLabel;
    messageLabel->setWordWrap(true);

    auto *bodyLayout = new QHBoxLayout;
    bodyLayout->addWidget(iconLabel);
    bodyLayout->addWidget(messageLabel);
    bodyLayout->setSpacing(10);
    bodyLayout->setContentsMargins(15, 0, 15, 0);

    countDownLabel = new QLabel;
    countDownLabel->hide();

    okButton->setFixedSize(60, 25);
    cancelButton->setFixedSize(60, 25);
    // Both action buttons share this object name, and that is how the tests tell them from the
    // close button.
    okButton->setObjectName(QStringLiteral("loginGreenButton"));
    cancelButton->setObjectName(QStringLiteral("loginGreenButton"));

    auto *buttonLayout = new QHBoxLayout;
    // okLeft puts OK at the left end with the count-down label beside it and Cancel at the right.
    // Otherwise the label sits at the left and both buttons sit together on the right, with 10
    // pixels of spacing between them.
    if (okLeft) {
        buttonLayout->addWidget(okButton);
        buttonLayout->addWidget(countDownLabel);
        buttonLayout->addStretch();
        buttonLayout->addWidget(cancelButton);
    } else {
        buttonLayout->addWidget(countDownLabel);
        buttonLayout->addStretch();
        buttonLayout->addWidget(okButton);
        buttonLayout->addWidget(cancelButton);
    }
    buttonLayout->setSpacing(10);
    buttonLayout->setContentsMargins(15, 0, 15, 15);

    auto *mainLayout = new QVBoxLayout;
    mainLayout->addLayout(titleLayout);
    mainLayout->addLayout(bodyLayout);
    mainLayout->addStretch();
    mainLayout->addLayout(buttonLayout);
    mainLayout->setSpacing(0);
    // The 5-pixel margins keep the children inside the area PaintSkinBand paints.
    mainLayout->setContentsMargins(5, 5, 5, 5);
    setLayout(mainLayout);

    RetranslateTexts();

    connect(okButton, &QPushButton::clicked, this, &MsgBox::okOperate);
    connect(closeButton, &QPushButton::clicked, this, &MsgBox::cancelOperate);
    connect(cancelButton, &QPushButton::clicked, this, &MsgBox::cancelOperate);

    countDownTimer.setInterval(1000);
    // ShowTimer runs on every second tick until AutoClose stops the timer.
    connect(&countDownTimer, &QTimer::timeout, this, &MsgBox::ShowTimer);
    m_closeTimer.setSingleShot(true);
    connect(&m_closeTimer, &QTimer::timeout, this, &MsgBox::AutoClose);
}

void MsgBox::RetranslateTexts()
{
    closeButton->setToolTip(tr("close"));
    if (yesNoMode) {
        okText = tr("yes");
        cancelText = tr("no");
    } else {
        okText = tr("OK");
        cancelText = tr("Cancel");
    }
}

void MsgBox::SetMessage(const QString &title, const QString &text, const QPixmap &picture,
                        bool okHidden)
{
    titleLabel->setText(title);
    messageLabel->setText(text);
    iconLabel->setPixmap(picture);
    // Replaces the 45 x 45 size set in BuildUi.
    iconLabel->setFixedSize(36, 36);

    okButton->setHidden(okHidden);
    // With okHidden, Cancel shows the accepting text yet stays connected to cancelOperate, so
    // pressing it rejects.
    if (okHidden) {
        cancelButton->setText(okText);
    } else {
        okButton->setText(okText);
        cancelButton->setText(cancelText);
    }
}

void MsgBox::SetContent(const QString &title, const QStringList &lines, const QPixmap &picture,
                        bool okHidden)
{
    SetMessage(title, lines.join(QLatin1Char('\n')), picture, okHidden);
}

void MsgBox::SetYesNoMode(bool yesNo)
{
    yesNoMode = yesNo;
    RetranslateTexts();
    // Writes both texts at once; a later SetMessage with okHidden puts the accepting text on
    // Cancel.
    okButton->setText(okText);
    cancelButton->setText(cancelText);
}

void MsgBox::StartCountDown(int seconds)
{
    countDownSeconds = seconds;
    countDownTicks = 0;
    countDownTimer.start();
    // Restarting running timers resets them. A negative count is clamped to 0 for the close timer
    // only, so the box closes at once, but countDownSeconds keeps the negative value. E.g. 5
    // seconds: the labels read (4), (3) and so on, and the box closes at 5000 ms.
    m_closeTimer.start(std::max(seconds, 0) * 1000);
}

void MsgBox::okOperate()
{
    accept();
}

void MsgBox::cancelOperate()
{
    reject();
}

void MsgBox::AutoClose()
{
    countDownTimer.stop();
    m_closeTimer.stop();
    hide();
}

void MsgBox::ShowTimer()
{
    // The tick count starts from 0 in StartCountDown, so the first tick shows seconds - 1.
    ++countDownTicks;
    countDownLabel->show();
    countDownLabel->setText(QStringLiteral("(%1)").arg(countDownSeconds - countDownTicks));
}

void MsgBox::paintEvent(QPaintEvent *event)
{
    // The base panel and shadow come first so the skin band lands on top; the children are painted
    // after this.
    DropShadowWidget::paintEvent(event);
    PaintSkinBand();
}
