#pragma once

#include "tablewidgetwitem.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QHBoxLayout;
class QLabel;
class QPushButton;

/**
 * A recipient line of the e-mail tracking table: an optional icon, the text
 * and, when asked, a "[Détails]" button. The row owns the dates it was given.
 */
class TableWidgetEmailItem : public TableWidgetWItem
{
    Q_OBJECT

public:
    TableWidgetEmailItem(const QString &text, const QString &iconPath, bool withDetails,
                         QList<QDateTime> *dates, QWidget *parent, Qt::WindowFlags flags, int type);
    ~TableWidgetEmailItem() override;

    /** Null for a row built without details. */
    QPushButton *getDetailsButton() const { return m_detailsButton; }
    void setDetailsButton(QPushButton *button) { m_detailsButton = button; }
    QList<QDateTime> *getDates() const { return m_dates.get(); }
    /** Takes `dates` over; the previous list is freed. */
    void setDates(QList<QDateTime> *dates) { m_dates.reset(dates); }

private:
    QString m_text;
    QString m_iconPath;
    QLabel *m_iconLabel = nullptr;
    QLabel *m_textLabel = nullptr;
    bool m_withDetails;
    std::unique_ptr<QList<QDateTime>> m_dates;
    QPushButton *m_detailsButton = nullptr;
    QHBoxLayout *m_layout = nullptr;
};
