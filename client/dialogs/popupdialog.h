#pragma once

#include <QDialog>
#include <QPointer>

class QLabel;
class QVBoxLayout;

/**
 * A frame with the logo on top and one content dialog below it; the frame
 * closes with the result of its content.
 */
class PopUpDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PopUpDialog(QWidget *parent);
    ~PopUpDialog() override;

    /**
     * Installs `content` below the logo, as a child of the frame; the content
     * installed before is deleted. Null or the same content changes nothing.
     */
    void setWidget(QDialog *content);
    QDialog *widget() const { return m_content; }
    void fitToContents();

private:
    QVBoxLayout *m_layout; // the frame's layout, its child
    QLabel *m_header;      // the logo, a child
    QPointer<QDialog> m_content;
};
