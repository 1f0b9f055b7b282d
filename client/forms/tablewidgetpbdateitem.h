#pragma once

#include "tablewidgetbitem.h"

class QHBoxLayout;
class QLabel;

/** The button that opens and closes a sending row: a plus or minus icon, then the date. */
class TableWidgetPbDateItem : public TableWidgetBItem
{
    Q_OBJECT

public:
    TableWidgetPbDateItem(const QString &date, MyEnvoi *envoi, QWidget *parent, int type);
    ~TableWidgetPbDateItem() override;

    QLabel *getIconLabel() const { return m_iconLabel; }
    void setIconLabel(QLabel *label) { m_iconLabel = label; }
    QLabel *getDateLabel() const { return m_dateLabel; }
    void setDateLabel(QLabel *label) { m_dateLabel = label; }

private:
    QLabel *m_iconLabel = nullptr;
    QLabel *m_dateLabel = nullptr;
    QHBoxLayout *m_layout = nullptr;
};
