/*
 * Builds the date cell of a sending row: the plus image, then the date in 8-point Tahoma. The date
 * is also set as the item's DisplayRole data, so the item carries it as well as the label. The
 * destructor deletes both labels and then the layout.
 */
#include "tablewidgetpbdateitem.h"

#include "cellstyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>

TableWidgetPbDateItem::TableWidgetPbDateItem(const QString &date, MyEnvoi *envoi, QWidget *parent,
                                             int type)
    : TableWidgetBItem(envoi, parent, type)
{
    const QPixmap plus(QStringLiteral(":/images/images/plus.png"));
    setData(Qt::DisplayRole, date);
    const QFont font = CellStyle::tahoma(8);
    m_iconLabel = new QLabel(this);
    m_iconLabel->setPixmap(plus);
    m_dateLabel = new QLabel(date, this);
    m_dateLabel->setFont(font);
    m_layout = CellStyle::rowLayout(this, 2, 1, 2, 1);
    m_layout->addWidget(m_iconLabel);
    m_layout->addWidget(m_dateLabel);
}

TableWidgetPbDateItem::~TableWidgetPbDateItem()
{
    delete m_iconLabel;
    delete m_dateLabel;
    delete m_layout;
}
