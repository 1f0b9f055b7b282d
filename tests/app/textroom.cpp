/*
 * Checks whether each text a window shows fits in the room its widget gives it, and collects the
 * shortfalls into a Report. walk polishes the window, then hands the window and every descendant
 * visible to it to a Walker. The Walker picks a check by widget class. Each check asks the
 * widget's style where the text goes, measures the text with the widget's font metrics and passes
 * both to checkLine or checkHeight; these append an Overflow. checkLine also keeps the largest
 * ratio of needed to shown width seen so far. Texts on push buttons and item cells that already
 * end in an ellipsis are listed as elided instead of measured.
 */
#include "textroom.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTextDocument>
#include <QTreeView>
#include <QtMath>

#include <algorithm>
#include <functional>

namespace textroom {

// Produces, for example, `QDialog form/title (QLabel): "Save" needs 80 px of width, has 60 (Sans
// 13 px)`; height only switches the wording between width and height.
QString Overflow::describe() const
{
    return QStringLiteral("%1: \"%2\" needs %3 px %4, has %5 (%6)")
        .arg(where, text)
        .arg(needed)
        .arg(height ? QStringLiteral("of height") : QStringLiteral("of width"))
        .arg(room)
        .arg(font);
}

namespace {

// The single-character ellipsis, U+2026, that a shortened text ends with.
const QChar kEllipsis(0x2026);

/** The widget's class and name, with its nearest named ancestors: where a failure points. */
QString whereIs(const QWidget *widget, const QWidget *window)
{
    QStringList names;
    // Climbs from the widget toward the window, collecting at most three names. Names beginning
    // "qt_" are passed over. The window's class leads the result and the widget's own class closes
    // it.
    for (const QWidget *w = widget; w && w != window && names.size() < 3; w = w->parentWidget())
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            names.prepend(w->objectName());
    return QStringLiteral("%1 %2 (%3)")
        .arg(QString::fromLatin1(window->metaObject()->className()),
             names.join(QLatin1Char('/')),
             QString::fromLatin1(widget->metaObject()->className()));
}

/** The text as drawn: mnemonic ampersands of buttons go, "&&" shows one. */
QString withoutMnemonic(const QString &text)
{
    QString shown;
    for (int i = 0; i < text.size(); ++i) {
        // An ampersand is dropped and the character after it kept, so "&Save" gives "Save" and
        // "&&" gives "&". A lone ampersand at the very end is kept.
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        shown += text.at(i);
    }
    return shown;
}

QStringList linesOf(QString text)
{
    // Qt's line separator breaks a line just as a newline does, so both are split on.
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text.split(QLatin1Char('\n'));
}

// Width of the widest line in the given metrics; for example, lines of 40 and 90 px give 90.
int widestLine(const QFontMetrics &metrics, const QStringList &lines)
{
    int widest = 0;
    for (const QString &line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

/**
 * What of the widget its ancestors let be seen, in its own coordinates. A scrolled
 * viewport is left out across the direction it scrolls: the user reaches the rest.
 */
QRect visiblePart(const QWidget *widget, const QWidget *window)
{
    QRect part = widget->rect();
    QPoint offset;
    const QWidget *child = widget;
    // offset gathers the widget's position within each ancestor, so each ancestor's rectangle is
    // moved into the widget's coordinates before it clips the part.
    for (const QWidget *w = widget->parentWidget(); w; w = w->parentWidget()) {
        offset += child->pos();
        QRect clip = w->rect().translated(-offset);
        // When w is the viewport of a scroll area that can scroll in a direction, the clip takes
        // the part's own edges in that direction, so scrolling alone never counts as cutting the
        // text.
        if (auto *area = qobject_cast<const QAbstractScrollArea *>(w->parentWidget())) {
            if (area->viewport() == w) {
                if (area->horizontalScrollBar()->maximum() > 0)
                    clip.setLeft(part.left()), clip.setRight(part.right());
                if (area->verticalScrollBar()->maximum() > 0)
                    clip.setTop(part.top()), clip.setBottom(part.bottom());
            }
        }
        part &= clip;
        // The climb stops at the window; ancestors above it do not clip.
        if (w == window)
            break;
        child = w;
    }
    return part;
}

QString fontOf(const QWidget *widget)
{
    const QFontInfo info(widget->font());
    // Describes the font actually resolved, for example "Sans 13 px bold", so a report shows what
    // was measured.
    return QStringLiteral("%1 %2 px%3")
        .arg(info.family())
        .arg(info.pixelSize())
        .arg(info.bold() ? QStringLiteral(" bold") : QString());
}

class Walker
{
public:
    Walker(QWidget *window, Report &report) : m_window(window), m_report(report) {}

    // Only one check of the first chain runs, chosen by class. Headers are tested before other
    // item views because QHeaderView is itself an item view and needs its own check.
    void visit(QWidget *widget)
    {
        if (auto *label = qobject_cast<QLabel *>(widget))
            checkLabel(label);
        else if (auto *box = qobject_cast<QCheckBox *>(widget))
            checkToggle(box, QStyle::SE_CheckBoxContents);
        else if (auto *radio = qobject_cast<QRadioButton *>(widget))
            checkToggle(radio, QStyle::SE_RadioButtonContents);
        else if (auto *button = qobject_cast<QPushButton *>(widget))
            checkPushButton(button);
        else if (auto *group = qobject_cast<QGroupBox *>(widget))
            checkGroupTitle(group);
        else if (auto *tabs = qobject_cast<QTabBar *>(widget))
            checkTabs(tabs);
        else if (auto *combo = qobject_cast<QComboBox *>(widget))
            checkCombo(combo);
        else if (auto *edit = qobject_cast<QLineEdit *>(widget))
            checkPlaceholder(edit);
        if (auto *header = qobject_cast<QHeaderView *>(widget))
            checkHeader(header);
        else if (auto *view = qobject_cast<QAbstractItemView *>(widget))
            checkCells(view);
    }

private:
    /**
     * One line of text placed in `room` by `alignment`: fails when it is wider than the
     * room, or when what the ancestors clip away cuts it.
     */
    void checkLine(QWidget *widget, const QString &text, int needed, const QRect &room,
                   Qt::Alignment alignment, const QRect &visible)
    {
        // Blank text, or a room with no width, is not judged.
        if (text.trimmed().isEmpty() || room.width() <= 0)
            return;
        // placed is where the text lands within the room by its alignment. For example, 80 px
        // centred in a room starting at 10 that is 60 wide starts at 10 + (60 - 80) / 2 = 0 and
        // reaches 79.
        QRect placed(room.left(), room.top(), needed, room.height());
        if (alignment & Qt::AlignHCenter)
            placed.moveLeft(room.left() + (room.width() - needed) / 2);
        else if (alignment & Qt::AlignRight)
            placed.moveRight(room.right());
        // shown is the width of the room left visible by the ancestors. The ratio divides by at
        // least 1, so a fully hidden room gives the needed width itself.
        const QRect seen = room & visible;
        const int shown = std::max(0, seen.width());
        const double ratio = double(needed) / std::max(1, shown);
        if (ratio > m_report.widestRatio) {
            m_report.widestRatio = ratio;
            m_report.widest = whereIs(widget, m_window) + QStringLiteral(" \"") + text
                + QLatin1Char('"');
        }
        // Fails when the text is wider than the room, or when its placed span passes the visible
        // part on either side even though the room would hold it. The width reported is the
        // visible one.
        if (needed > room.width() || placed.left() < seen.left() || placed.right() > seen.right())
            m_report.overflows << Overflow{whereIs(widget, m_window), text, needed, shown, false,
                                           fontOf(widget)};
    }

    // Reported with the height flag set, so describe speaks of height.
    void checkHeight(QWidget *widget, const QString &text, int needed, int room)
    {
        if (needed > room)
            m_report.overflows << Overflow{whereIs(widget, m_window), text, needed, room, true,
                                           fontOf(widget)};
    }

    void checkLabel(QLabel *label)
    {
        // A label showing a picture or a movie has no text drawn to measure.
        if (label->text().isEmpty() || !label->pixmap(Qt::ReturnByValue).isNull() || label->movie())
            return;
        const int margin = label->margin();
        // The margin on every side, and the indent on the aligned side, narrow the room just as
        // they narrow the label's drawn text.
        QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
        if (label->indent() > 0) {
            if (label->alignment() & Qt::AlignLeft)
                room.setLeft(room.left() + label->indent());
            else if (label->alignment() & Qt::AlignRight)
                room.setRight(room.right() - label->indent());
        }
        const QRect visible = visiblePart(label, m_window);
        // AutoText counts as rich whenever Qt::mightBeRichText guesses markup, the same test
        // QLabel applies.
        const bool rich = label->textFormat() == Qt::RichText
            || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        if (rich) {
            QTextDocument document;
            document.setDefaultFont(label->font());
            // With a zero margin the document measures the text alone, without its default margin
            // around it.
            document.setDocumentMargin(0);
            document.setHtml(label->text());
            const QString plain = document.toPlainText();
            if (label->wordWrap()) {
                // Wrapped rich text can always be made narrow enough, so only its height at the
                // room's width is judged.
                document.setTextWidth(room.width());
                checkHeight(label, plain, qCeil(document.size().height()), room.height());
            } else {
                checkLine(label, plain, qCeil(document.idealWidth()), room, label->alignment(),
                          visible);
                // Several blocks, or a line separator, mean more than one line; only then is the
                // height judged.
                if (document.blockCount() > 1 || plain.contains(QChar::LineSeparator))
                    checkHeight(label, plain, qCeil(document.size().height()), room.height());
            }
            return;
        }
        const QFontMetrics metrics = label->fontMetrics();
        const QString text = label->text();
        // Measured from the top as the label lays its lines out; centring adds nothing.
        const int horizontal = int(label->alignment() & Qt::AlignHorizontal_Mask);
        if (label->wordWrap()) {
            // A box 2^20 px tall leaves the height free, so boundingRect reports the height the
            // wrapped text needs at the room's width; its width is that of the widest wrapped
            // line.
            const QRect bounds = metrics.boundingRect(QRect(0, 0, room.width(), 1 << 20),
                                                      horizontal | Qt::TextWordWrap, text);
            checkLine(label, text, bounds.width(), room, label->alignment(), visible);
            checkHeight(label, text, bounds.height(), room.height());
            return;
        }
        // One line shows whole in any height its glyphs fit: only several lines are
        // measured on their height, as a word-wrapped text is.
        const QStringList lines = linesOf(text);
        checkLine(label, text, widestLine(metrics, lines), room, label->alignment(), visible);
        if (lines.size() > 1)
            checkHeight(label, text,
                        metrics.boundingRect(QRect(0, 0, room.width(), 1 << 20), horizontal, text)
                            .height(),
                        room.height());
    }

    void checkPushButton(QPushButton *button)
    {
        const QString text = withoutMnemonic(button->text());
        if (text.isEmpty())
            return;
        if (text.endsWith(kEllipsis)) { // the cell shortened its own text
            m_report.elidedCells << whereIs(button, m_window) + QStringLiteral(": ") + text;
            return;
        }
        QStyleOptionButton option = buttonOption(button);
        // Flat and menu features can change the style's contents rectangle, so they are set before
        // asking for it.
        if (button->isFlat())
            option.features |= QStyleOptionButton::Flat;
        if (button->menu())
            option.features |= QStyleOptionButton::HasMenu;
        checkButtonText(button, option, QStyle::SE_PushButtonContents, Qt::AlignHCenter);
    }

    void checkToggle(QAbstractButton *button, QStyle::SubElement contents)
    {
        if (!withoutMnemonic(button->text()).isEmpty())
            checkButtonText(button, buttonOption(button), contents, Qt::AlignLeft);
    }

    // Fills only what the style needs to place the label: state, palette and font from the widget,
    // then text, icon and icon size.
    static QStyleOptionButton buttonOption(QAbstractButton *button)
    {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        return option;
    }

    /** The button's lines in the style's room for its label, right of any icon. */
    void checkButtonText(QAbstractButton *button, const QStyleOptionButton &option,
                         QStyle::SubElement contents, Qt::Alignment alignment)
    {
        QRect room = button->style()->subElementRect(contents, &option, button);
        // An icon takes its own width plus a 4 px gap from the left of the room.
        if (!option.icon.isNull())
            room.setLeft(room.left() + option.iconSize.width() + 4);
        const QString text = withoutMnemonic(option.text);
        const QStringList lines = linesOf(text);
        checkLine(button, text, widestLine(button->fontMetrics(), lines), room, alignment,
                  visiblePart(button, m_window));
        if (lines.size() > 1)
            checkHeight(button, text, lines.size() * button->fontMetrics().height(),
                        room.height());
    }

    void checkGroupTitle(QGroupBox *group)
    {
        const QString title = withoutMnemonic(group->title());
        if (title.isEmpty())
            return;
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.textAlignment = group->alignment();
        // The label's place depends on which sub-controls are present, so the frame and label are
        // asked for, plus the check box when the group is checkable.
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        if (group->isCheckable())
            option.subControls |= QStyle::SC_GroupBoxCheckBox;
        option.features = group->isFlat() ? QStyleOptionFrame::Flat : QStyleOptionFrame::None;
        const QRect label = group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                           QStyle::SC_GroupBoxLabel, group);
        const int needed = group->fontMetrics().horizontalAdvance(title);
        // The label's own rectangle is sized to the title; what cuts it is the box's edge.
        const QRect room = QRect(label.left(), label.top(), group->width() - label.left(),
                                 label.height());
        checkLine(group, title, needed, room, Qt::AlignLeft, visiblePart(group, m_window));
    }

    void checkTabs(QTabBar *tabs)
    {
        for (int i = 0; i < tabs->count(); ++i) {
            // A hidden tab has no place in the bar to measure.
            if (!tabs->isTabVisible(i))
                continue;
            QStyleOptionTab option;
            option.initFrom(tabs);
            option.rect = tabs->tabRect(i);
            option.text = tabs->tabText(i);
            option.icon = tabs->tabIcon(i);
            option.iconSize = tabs->iconSize();
            option.shape = tabs->shape();
            option.documentMode = tabs->documentMode();
            const QRect room
                = tabs->style()->subElementRect(QStyle::SE_TabBarTabText, &option, tabs);
            const QString text = withoutMnemonic(option.text);
            checkLine(tabs, text, tabs->fontMetrics().horizontalAdvance(text), room,
                      Qt::AlignHCenter, visiblePart(tabs, m_window));
        }
    }

    void checkCombo(QComboBox *combo)
    {
        // An editable combo's text lives in its line edit rather than being drawn by the combo,
        // and an empty text has nothing to fit.
        if (combo->isEditable() || combo->currentText().isEmpty())
            return;
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.currentText = combo->currentText();
        option.currentIcon = combo->itemIcon(combo->currentIndex());
        option.iconSize = combo->iconSize();
        option.frame = combo->hasFrame();
        option.subControls = QStyle::SC_All;
        QRect room = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                    QStyle::SC_ComboBoxEditField, combo);
        // As for buttons, a current icon takes its width plus 4 px from the edit field's left.
        if (!option.currentIcon.isNull())
            room.setLeft(room.left() + option.iconSize.width() + 4);
        checkLine(combo, option.currentText,
                  combo->fontMetrics().horizontalAdvance(option.currentText), room,
                  Qt::AlignLeft, visiblePart(combo, m_window));
    }

    void checkPlaceholder(QLineEdit *edit)
    {
        // Only an empty edit shows its placeholder, so only then is the placeholder measured.
        if (!edit->text().isEmpty() || edit->placeholderText().isEmpty())
            return;
        QStyleOptionFrame option;
        option.initFrom(edit);
        // A framed edit gives the style's default frame width and an unframed one 0, before the
        // contents rectangle is asked for.
        option.lineWidth = edit->hasFrame()
            ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit)
            : 0;
        QRect room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
        room = room.marginsRemoved(edit->textMargins());
        room.adjust(2, 0, -2, 0); // the line edit's own horizontal margin
        const QString text = edit->placeholderText();
        checkLine(edit, text, edit->fontMetrics().horizontalAdvance(text), room, Qt::AlignLeft,
                  visiblePart(edit, m_window));
    }

    void checkHeader(QHeaderView *header)
    {
        const QAbstractItemModel *model = header->model();
        if (!model)
            return;
        for (int section = 0; section < header->count(); ++section) {
            // Hidden or zero-sized sections show no text.
            if (header->isSectionHidden(section) || header->sectionSize(section) <= 0)
                continue;
            const QString text = model->headerData(section, header->orientation()).toString();
            if (text.isEmpty())
                continue;
            const QVariant fontData
                = model->headerData(section, header->orientation(), Qt::FontRole);
            const QFont font = fontData.isValid() ? fontData.value<QFont>() : header->font();
            QStyleOptionHeader option;
            option.initFrom(header);
            option.section = section;
            option.orientation = header->orientation();
            option.text = text;
            option.textAlignment = header->defaultAlignment();
            option.fontMetrics = QFontMetrics(font);
            const int position = header->sectionViewportPosition(section);
            option.rect = header->orientation() == Qt::Horizontal
                ? QRect(position, 0, header->sectionSize(section), header->height())
                : QRect(0, position, header->width(), header->sectionSize(section));
            // The sort indicator takes room from the label. Ascending order is given as SortDown
            // and descending as SortUp.
            if (header->isSortIndicatorShown() && header->sortIndicatorSection() == section)
                option.sortIndicator = header->sortIndicatorOrder() == Qt::AscendingOrder
                    ? QStyleOptionHeader::SortDown
                    : QStyleOptionHeader::SortUp;
            const QRect room
                = header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header);
            const QStringList lines = linesOf(text);
            checkLine(header, text, widestLine(option.fontMetrics, lines), room,
                      option.textAlignment, visiblePart(header, m_window));
            if (lines.size() > 1)
                checkHeight(header, text, lines.size() * option.fontMetrics.height(),
                            room.height());
        }
    }

    /** Fills a view item's option as the styled delegate does, without reaching into it. */
    class OptionReader : public QStyledItemDelegate
    {
    public:
        using QStyledItemDelegate::initStyleOption;
    };

    void checkCells(QAbstractItemView *view)
    {
        const QAbstractItemModel *model = view->model();
        if (!model)
            return;
        OptionReader reader;
        // Only cells meeting the viewport rectangle are measured; cells covered by an index widget
        // are skipped as well.
        const QRect viewport = view->viewport()->rect();
        // The style's focus-frame margin plus 1 is taken off each side of the text room; for
        // example, a margin of 2 narrows the room by 3 px on each side.
        const int textMargin
            = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        const int iconExtent = view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
        auto *tree = qobject_cast<QTreeView *>(view);
        std::function<void(const QModelIndex &)> rows = [&](const QModelIndex &parent) {
            for (int row = 0; row < model->rowCount(parent); ++row) {
                for (int column = 0; column < model->columnCount(parent); ++column) {
                    const QModelIndex index = model->index(row, column, parent);
                    const QRect rect = view->visualRect(index);
                    if (!rect.isValid() || !rect.intersects(viewport) || view->indexWidget(index))
                        continue;
                    QStyleOptionViewItem option;
                    option.initFrom(view);
                    option.font = view->font();
                    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
                    // A view without a valid icon size gets the style's small icon size as a
                    // square decoration.
                    option.decorationSize = view->iconSize().isValid()
                        ? view->iconSize()
                        : QSize(iconExtent, iconExtent);
                    option.rect = rect;
                    option.widget = view;
                    // The styled delegate fills the text, font, icon and alignment from the
                    // model's roles for this index.
                    reader.initStyleOption(&option, index);
                    if (option.text.isEmpty())
                        continue;
                    // A cell whose text already ends in an ellipsis, or in three dots, is listed
                    // as elided rather than measured.
                    if (option.text.endsWith(kEllipsis) || option.text.endsWith(QLatin1String("..."))) {
                        m_report.elidedCells << whereIs(view, m_window) + QStringLiteral(": ")
                                + option.text;
                        continue;
                    }
                    QRect room = view->style()->subElementRect(QStyle::SE_ItemViewItemText,
                                                               &option, view);
                    room.adjust(textMargin, 0, -textMargin, 0);
                    const QStringList lines = linesOf(option.text);
                    const QFontMetrics metrics(option.font);
                    // The room is passed as its own visible part, so only the text's width against
                    // the room decides; clipping is covered by the viewport test above.
                    checkLine(view, option.text, widestLine(metrics, lines), room,
                              option.displayAlignment, room);
                    if (lines.size() > 1)
                        checkHeight(view, option.text, lines.size() * metrics.height(),
                                room.height());
                }
                // Children hang off column 0, and a tree's row is descended into, recursively,
                // only while it is expanded.
                const QModelIndex first = model->index(row, 0, parent);
                if (tree && tree->isExpanded(first))
                    rows(first);
            }
        };
        // Starts at the view's root index, so a view rooted in a subtree checks only that subtree.
        rows(view->rootIndex());
    }

    QWidget *m_window;
    // A reference to walk's Report, which outlives the Walker.
    Report &m_report;
};

} // namespace

Report walk(QWidget *window)
{
    Report report;
    // Polishing first applies the style and fonts, so the measures match what is shown.
    window->ensurePolished();
    Walker walker(window, report);
    QList<QWidget *> widgets{window};
    // findChildren returns every descendant, not only the direct children.
    widgets += window->findChildren<QWidget *>();
    for (QWidget *widget : qAsConst(widgets)) {
        // Widgets hidden relative to the window, by themselves or through an ancestor, are
        // skipped; the window itself is always visited.
        if (widget != window && !widget->isVisibleTo(window))
            continue;
        widget->ensurePolished();
        walker.visit(widget);
    }
    return report;
}

} // namespace textroom
