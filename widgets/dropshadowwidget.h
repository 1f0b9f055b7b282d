#pragma once

#include <QDialog>
#include <QPoint>

/**
 * A frameless, see-through dialog that paints a white panel inside a
 * ten-pixel soft shadow and is dragged with the left button from any point
 * of its surface. Subclasses paint over what paintEvent leaves.
 */
class DropShadowWidget : public QDialog
{
    Q_OBJECT

public:
    explicit DropShadowWidget(QWidget *parent = nullptr);
    ~DropShadowWidget() override;

    /** Shows the widget while its opacity goes from 0 to 1 in one second. */
    void FadeIn();
    /** The same fade, then a modal run; its result. */
    int FadeInExec();
    /** Hides the widget at once; an opacity animation from 1 to 0 is started. */
    void FadeOut();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    /**
     * The engine dialogs' face inside the shadow: the skin picture as a
     * header band from y 5 to 27 and a white body below it.
     */
    void PaintSkinBand();

    /** The parent given to the constructor, for the boxes subclasses open; not owned. */
    QWidget *ownerWidget;
    /** Global mouse position minus window position at the last press. */
    QPoint dragOffset;
    /** From a left press to the next release. */
    bool dragging;

private:
    void animerOpacite(qreal debut, qreal fin, int courbe);
};
