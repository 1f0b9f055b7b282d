/*
 * Lays out a recipient cell from left to right: a 16-pixel-wide icon label if an icon path was
 * given, the 8-point text label, and a flat "[Détails]" button if withDetails is set. The cell's
 * width is then fixed to the layout's minimum, so it does not follow the column's width.
 */
#include "tablewidgetemailitem.h"

#include "cellstyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

TableWidgetEmailItem::TableWidgetEmailItem(const QString &text, const QString &iconPath,
                                           bool withDetails, QList<QDateTime> *dates,
                                           QWidget *parent, Qt::WindowFlags flags, int type)
    : TableWidgetWItem(parent, flags, type)
    , m_text(text)
    , m_iconPath(iconPath)
    , m_withDetails(withDetails)
    , m_dates(dates)
{
    const QFont font = CellStyle::tahoma(8);
    m_layout = new QHBoxLayout(this);
    // An empty path gives no icon label at all.
    if (!m_iconPath.isEmpty()) {
        m_iconLabel = new QLabel(this);
        m_iconLabel->setPixmap(QPixmap(m_iconPath));
        m_iconLabel->setFixedWidth(16);
        m_layout->addWidget(m_iconLabel);
    }
    m_textLabel = new QLabel(m_text, this);
    m_textLabel->setFont(font);
    m_layout->addWidget(m_textLabel);
    if (m_withDetails) {
        m_detailsButton = new QPushButton(tr("[Détails]"), this);
        m_detailsButton->setFlat(true);
        m_detailsButton->setFont(font);
        m_layout->addWidget(m_detailsButton);
    }
    m_layout->setContentsMargins(2, 1, 2, 1);
    // Margins are set before this line so that the minimum width includes them.
    setFixedWidth(m_layout->minimumSize().width());
}

TableWidgetEmailItem::~TableWidgetEmailItem() = default;
