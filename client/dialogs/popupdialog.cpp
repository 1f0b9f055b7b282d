/*
 * Builds a frame dialog with the logo above a single embedded content dialog. setWidget swaps the
 * content, forwards its accept and reject to the frame, and fixes the frame's size to its layout's
 * hint.
 */
#include "popupdialog.h"

#include "cardstyle.h"

#include "client/core/constapplication.h"

#include <QLabel>
#include <QVBoxLayout>

PopUpDialog::PopUpDialog(QWidget *parent)
    : QDialog(parent)
{
    m_header = new QLabel(this);
    m_header->setPixmap(QPixmap(QStringLiteral(":/icones/icones/logo2.png")));
    m_header->setAlignment(Qt::AlignCenter);
    m_layout = new QVBoxLayout(this);
    m_layout->addWidget(m_header);
    m_layout->setContentsMargins(20, 10, 20, 10);
    setLayout(m_layout);
    setWindowTitle(tr("Message %1").arg(NOM_APPLICATION));
    setStyleSheet(cardStyleSheet());
}

PopUpDialog::~PopUpDialog() = default;

void PopUpDialog::setWidget(QDialog *content)
{
    if (!content || content == m_content)
        return;
    if (m_content) {
        m_layout->removeWidget(m_content);
        delete m_content.data();
    }
    m_content = content;
    // The Qt::Widget flag turns the dialog into an embedded child instead of a separate window.
    content->setParent(this, Qt::Widget);
    connect(content, &QDialog::accepted, this, &QDialog::accept);
    connect(content, &QDialog::rejected, this, &QDialog::reject);
    m_layout->addWidget(content);
    fitToContents();
}

void PopUpDialog::fitToContents()
{
    const QSize hint = sizeHint();
    // A negative hint means there is no preferred size, and the frame's size is then left
    // unchanged.
    if (hint.width() >= 0 && hint.height() >= 0)
        setFixedSize(hint);
}
