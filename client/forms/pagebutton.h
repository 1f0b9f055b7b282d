#pragma once

#include <QPushButton>

class QEvent;
class QMouseEvent;

/**
 * A navigation button of the main window, with a normal and a highlighted
 * look. A move with a mouse button held highlights it; leaving it brings the
 * normal look back unless it is the selected one. The window sets the looks
 * and the selection on every page switch.
 */
class PageButton : public QPushButton
{
    Q_OBJECT

public:
    PageButton(const QString &text, QWidget *parent);
    ~PageButton() override;

    static const QString styleNormal;
    static const QString styleSurligne;

    /** Stores the flag; the look stays as it is. */
    void setSelected(bool selected) { m_selected = selected; }
    bool isSelected() const { return m_selected; }

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_selected = false;
};
