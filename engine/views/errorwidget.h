#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

/**
 * A small inline error banner (light blue, an icon, a red centred text and a
 * close button) that a parent window lays over its content. Its children are
 * placed from the parent's width at construction; the parent chooses the
 * banner's geometry with SetRect.
 */
class ErrorWidget : public QWidget
{
    Q_OBJECT

public slots:
    /** Hides the banner; true. */
    bool closeWidget();

public:
    /** The banner needs a parent. */
    explicit ErrorWidget(QWidget *parent);
    ~ErrorWidget() override;

    void SetText(const QString &text);
    void SetPixmap(const QPixmap &pixmap);
    void SetRect(const QRect &rect);

    QToolButton *m_closeButton = nullptr;
    QLabel *m_iconLabel = nullptr;
    QLabel *m_textLabel = nullptr;
};
