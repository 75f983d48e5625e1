#include "Widgets.h"

#include <QHash>
#include <QStaticText>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QChildEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QSet>
#include <QStringList>
#include <QStyleOptionFocusRect>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cmath>
#include <utility>

namespace platform {

namespace {

// Qt's widget factory knows nothing of our classes and would report them as plain
// clients; automation looks for lamps as panes and for the status bar by its role.
QAccessibleInterface* accessibleFactory(const QString& key, QObject* object)
{
    auto* w = qobject_cast<QWidget*>(object);
    if (!w)
        return nullptr;
    if (key == QLatin1String(LampPanel::staticMetaObject.className()) ||
        key == QLatin1String(Panel::staticMetaObject.className()))
        return new QAccessibleWidget(w, QAccessible::Pane);
    if (key == QLatin1String(StatusBar::staticMetaObject.className()))
        return new QAccessibleWidget(w, QAccessible::StatusBar);
    return nullptr;
}

void ensureAccessibleFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    (void)installed;
}

} // namespace

// ---------------------------------------------------------------------------------
// ToggleSwitch

namespace {
constexpr int kTrackW = 34;
constexpr int kTrackH = 14;
constexpr int kCaptionGap = 6;
} // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent)
    : QAbstractButton(parent), on_(QStringLiteral("On")), off_(QStringLiteral("Off"))
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(stateCaption());
    // toggled is raised for every real change, from the mouse, the keyboard or the
    // program alike, and only then; that is exactly when the windows want click().
    connect(this, &QAbstractButton::toggled, this, [this] {
        setAccessibleName(stateCaption());
        update();
        emit click();
    });
    resize(sizeHint());
}

void ToggleSwitch::setStateCaptions(const QString& on, const QString& off)
{
    on_ = on;
    off_ = off;
    setAccessibleName(stateCaption());
    updateGeometry();
    update();
}

QString ToggleSwitch::stateCaption() const { return isChecked() ? on_ : off_; }

QSize ToggleSwitch::sizeHint() const
{
    const QFontMetrics fm(font());
    // The wider caption, so the switch keeps its size when it changes state.
    const int text = std::max(fm.horizontalAdvance(on_), fm.horizontalAdvance(off_));
    return {kTrackW + kCaptionGap + text, std::max(kTrackH, fm.height() + 2)};
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const bool on = isChecked();

    const QRectF track(0.5, (height() - kTrackH) / 2 + 0.5, kTrackW - 1, kTrackH - 1);
    p.setPen(QPen(pal.color(QPalette::WindowText), 1));
    p.setBrush(pal.color(QPalette::Base));
    p.drawRoundedRect(track, kTrackH / 2.0, kTrackH / 2.0);

    const qreal knobD = kTrackH - 4;
    const qreal knobX = on ? track.right() - 2 - knobD : track.left() + 2;
    QColor knob = on ? pal.color(QPalette::Highlight) : QColor(150, 150, 150);
    if (!isEnabled())
        knob = pal.color(QPalette::Disabled, QPalette::WindowText);
    p.setPen(Qt::NoPen);
    p.setBrush(knob);
    p.drawEllipse(QRectF(knobX, track.top() + 2, knobD, knobD));
    p.setRenderHint(QPainter::Antialiasing, false);

    const QRect textRect(kTrackW + kCaptionGap, 0, width() - kTrackW - kCaptionGap, height());
    p.setPen(pal.color(isEnabled() ? QPalette::Normal : QPalette::Disabled, QPalette::WindowText));
    p.setFont(font());
    // drawText never interprets markup; the caption is shown as it is.
    const QString caption = stateCaption();
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption);

    if (hasFocus()) {
        QStyleOptionFocusRect opt;
        opt.initFrom(this);
        const int w =
            std::min(QFontMetrics(font()).horizontalAdvance(caption) + 4, textRect.width());
        opt.rect = QRect(textRect.left() - 2, 0, w, height());
        opt.backgroundColor = pal.color(QPalette::Window);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &p, this);
    }
}

// ---------------------------------------------------------------------------------
// LampPanel

LampPanel::LampPanel(const QString& caption, QWidget* parent)
    : QFrame(parent), caption_(caption), color_(clr::Silver)
{
    ensureAccessibleFactory();
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    setAccessibleName(caption_);
    setAttribute(Qt::WA_OpaquePaintEvent); // it fills itself: the group box behind stays unpainted
    resize(21, 21);
}

void LampPanel::setColor(const QColor& c)
{
    if (c == color_)
        return;
    color_ = c;
    update();
}

void LampPanel::drawLamp(QPainter& p)
{
    p.fillRect(rect(), color_);
    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    p.setPen(clr::Cream);
    p.drawText(contentsRect(), Qt::AlignCenter | Qt::TextSingleLine, caption_);
    drawFrame(&p); // the bevel on top
}

void LampPanel::paintEvent(QPaintEvent*)
{
    const qreal dpr = devicePixelRatioF();
    if (dpr != std::floor(dpr)) {
        // Between device pixels the lamp's edges and caption fall as its place in the
        // window has them: a copy would not look the same.
        QPainter p(this);
        drawLamp(p);
        return;
    }
    // The bevel's shades come from the palette's current group, as the style takes them.
    const int group = !isEnabled()       ? QPalette::Disabled
                      : isActiveWindow() ? QPalette::Active
                                         : QPalette::Inactive;
    const Face* face = nullptr;
    for (const Face& f : faces_) {
        if (!f.pixmap.isNull() && f.color == color_ && f.colorGroup == group &&
            f.pixmap.devicePixelRatio() == dpr && f.pixmap.deviceIndependentSize() == size())
            face = &f;
    }
    if (!face) {
        Face& f = faces_[nextFace_];
        nextFace_ ^= 1;
        f.color = color_;
        f.colorGroup = group;
        f.pixmap = QPixmap(size() * dpr);
        f.pixmap.setDevicePixelRatio(dpr);
        f.pixmap.fill(color_);
        QPainter pp(&f.pixmap);
        drawLamp(pp);
        face = &f;
    }
    QPainter p(this);
    p.drawPixmap(0, 0, face->pixmap);
}

void LampPanel::changeEvent(QEvent* e)
{
    // Font, palette, style and the like: draw the lamp afresh.
    for (Face& f : faces_)
        f.pixmap = QPixmap();
    QFrame::changeEvent(e);
}

// ---------------------------------------------------------------------------------
// StatusBar

namespace {
constexpr int kStatusHeight = 19;
constexpr int kPanelPad = 3;
} // namespace

StatusBar::StatusBar(QWidget* parent) : QWidget(parent)
{
    ensureAccessibleFactory();
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    resize(200, kStatusHeight);
}

void StatusBar::setPanels(std::vector<Panel> panels)
{
    panels_ = std::move(panels);
    QStringList texts;
    for (const Panel& p : panels_)
        texts << p.text;
    setAccessibleName(texts.join(QStringLiteral(" | ")));
    updateGeometry();
    update();
}

QString StatusBar::panelText(int i) const
{
    if (i < 0 || i >= panelCount())
        return {};
    return panels_[size_t(i)].text;
}

void StatusBar::setPanelText(int i, const QString& text)
{
    if (i < 0 || i >= panelCount() || panels_[size_t(i)].text == text)
        return;
    panels_[size_t(i)].text = text;
    QStringList texts;
    for (const Panel& p : panels_)
        texts << p.text;
    setAccessibleName(texts.join(QStringLiteral(" | ")));
    update();
}

QSize StatusBar::sizeHint() const
{
    int w = 0;
    for (const Panel& p : panels_)
        w += p.width;
    return {std::max(w, 50), kStatusHeight};
}

void StatusBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette& pal = palette();
    p.setPen(pal.color(QPalette::Dark));
    p.drawLine(0, 0, width() - 1, 0);
    p.setPen(pal.color(QPalette::Light));
    p.drawLine(0, 1, width() - 1, 1);

    const QFontMetrics fm(font());
    int x = 0;
    for (size_t i = 0; i < panels_.size(); ++i) {
        const bool last = i + 1 == panels_.size();
        const int w = last ? std::max(0, width() - x) : panels_[i].width;
        if (!last) {
            p.setPen(pal.color(QPalette::Dark));
            p.drawLine(x + w - 2, 3, x + w - 2, height() - 2);
            p.setPen(pal.color(QPalette::Light));
            p.drawLine(x + w - 1, 3, x + w - 1, height() - 2);
        }
        const QRect r(x + kPanelPad, 2, std::max(0, w - 2 * kPanelPad - 2), height() - 2);
        const QString shown =
            fm.elidedText(panels_[i].text, Qt::ElideRight, r.width(), Qt::TextSingleLine);
        p.setPen(pal.color(QPalette::WindowText));
        p.drawText(r, int(panels_[i].alignment) | Qt::TextSingleLine, shown);
        x += w;
    }
}

void StatusBar::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        emit doubleClicked();
    QWidget::mouseDoubleClickEvent(e);
}

// ---------------------------------------------------------------------------------
// StringGrid

// Fixed cells look like the heading row, so column 0 reads as a second header. The
// cells also draw the grid's lines (see StringGrid::paintEvent).
//
// Board reports repaint the grid many times a second with the same few texts: the current
// row follows every output report. A laid-out text is kept per string, so a repaint draws
// glyphs without shaping again.
class StringGridCells : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QColor grid; // invalid: no lines

protected:
    void paint(QPainter* p, const QStyleOptionViewItem& opt,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem o(opt);
        initStyleOption(&o, index);
        const bool fixed = index.column() == 0;
        const QPalette::ColorGroup cg =
            o.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        const bool selected = o.state & QStyle::State_Selected;
        const QBrush bg = selected ? o.palette.brush(cg, QPalette::Highlight)
                          : fixed  ? o.palette.brush(QPalette::Button)
                                   : o.backgroundBrush;
        if (bg.style() == Qt::SolidPattern)
            p->fillRect(o.rect, bg.color()); // the painter's quicker path, the same pixels
        else if (bg.style() != Qt::NoBrush)
            p->fillRect(o.rect, bg);
        if (!o.text.isEmpty())
            drawText(p, o,
                     selected ? o.palette.color(cg, QPalette::HighlightedText)
                     : fixed  ? o.palette.color(QPalette::ButtonText)
                              : o.palette.color(cg, QPalette::Text));
        if (grid.isValid()) {
            // The line below the cell and the one on its trailing side, where the view
            // would stroke them: the cell's rectangle leaves them out.
            const QRect& c = o.rect;
            const int x = o.direction == Qt::RightToLeft ? c.left() - 1 : c.right() + 1;
            p->fillRect(QRect(std::min(x, c.left()), c.bottom() + 1, c.width() + 1, 1), grid);
            p->fillRect(QRect(x, c.top(), 1, c.height()), grid);
        }
    }

private:
    struct Text {
        QStaticText text;
        QFont font;
        bool prepared = false;
    };
    static constexpr qsizetype kMaxTexts = 512;

    void drawText(QPainter* p, const QStyleOptionViewItem& o, const QColor& pen) const
    {
        if (texts_.size() > kMaxTexts)
            texts_.clear();
        Text& t = texts_[o.text];
        if (t.text.text().isEmpty()) {
            t.text.setTextFormat(Qt::PlainText);
            t.text.setText(o.text);
            t.text.setPerformanceHint(QStaticText::AggressiveCaching);
        }
        if (!t.prepared || t.font != o.font) {
            // Laid out once for its font; the painter lays it out again by itself should
            // its transformation ever differ.
            t.text.prepare(p->transform(), o.font);
            t.font = o.font;
            t.prepared = true;
        }
        p->save();
        p->setClipRect(o.rect);
        p->setFont(o.font);
        p->setPen(pen);
        const QSizeF size = t.text.size();
        const QRectF r = QRectF(o.rect).adjusted(3, 0, -3, 0);
        const qreal x = o.displayAlignment & Qt::AlignRight ? r.right() - size.width() : r.left();
        p->drawStaticText(QPointF(x, r.top() + (r.height() - size.height()) / 2), t.text);
        p->restore();
    }

    mutable QHash<QString, Text> texts_;
};

namespace {

// The heading row shows no selection (its sections are never highlighted), yet Qt
// repaints the whole row at every change of the grid's selection; the grid's current
// row follows every output report.
class GridHeader : public QHeaderView {
public:
    using QHeaderView::QHeaderView;

protected:
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override
    {
        if (highlightSections())
            QHeaderView::selectionChanged(selected, deselected);
    }
};

constexpr Qt::ItemFlags kFixedFlags = Qt::ItemIsEnabled;
constexpr Qt::ItemFlags kDataFlags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;

} // namespace

void markBarsOpaque(QAbstractScrollArea* area)
{
    area->verticalScrollBar()->setAttribute(Qt::WA_OpaquePaintEvent);
    area->horizontalScrollBar()->setAttribute(Qt::WA_OpaquePaintEvent);
}

StringGrid::StringGrid(QWidget* parent) : QTableWidget(parent)
{
    cells_ = new StringGridCells(this);
    setItemDelegate(cells_);
    setHorizontalHeader(new GridHeader(Qt::Horizontal, this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setGridStyle(Qt::NoPen); // the cells draw the lines
    setWordWrap(false);
    setTabKeyNavigation(false);
    markBarsOpaque(this); // the current row follows every output report and scrolls a short grid
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Cells show whole board messages; eliding them costs a text layout per cell per paint.
    setTextElideMode(Qt::ElideNone);
    // Qt's own scroll to each new current cell is replaced by the one below, which keeps
    // the fixed column in view and does nothing when the row is visible already.
    setAutoScroll(false);

    connect(this, &QTableWidget::currentCellChanged, this,
            [this](int curRow, int curCol, int prevRow, int) {
                if (curRow < 0)
                    return;
                // Qt would scroll to the current cell, which pushes the start of a wide
                // data column out of view; rows are what is selected, so show the row
                // with its fixed cell instead. With that cell in full view already,
                // scrollTo would move nothing and only repaint it.
                const QRect fixedCell(columnViewportPosition(0), rowViewportPosition(curRow),
                                      columnWidth(0), rowHeight(curRow));
                if (!isLeftToRight() || !viewport()->rect().contains(fixedCell))
                    scrollTo(model()->index(curRow, 0));
                if (moving_)
                    return;
                int col = curCol;
                if (col == 0 && columnCount() > 1) {
                    // The fixed column is never current; keep the user in the data.
                    moving_ = true;
                    setCurrentCell(curRow, 1);
                    moving_ = false;
                    col = 1;
                }
                // With no current cell the grid already reports row 1 as current.
                if (curRow != std::max(prevRow, 0))
                    emit selectCell(col, curRow + 1);
            });
}

void StringGrid::setGridSize(int cols, int rows)
{
    const bool wasMoving = std::exchange(moving_, true); // shrinking moves the current cell
    setColumnCount(std::max(cols, 0));
    setRowCount(std::max(rows - 1, 0));
    for (int c = 0; c < columnCount(); ++c) {
        if (!horizontalHeaderItem(c))
            setHorizontalHeaderItem(c, new QTableWidgetItem());
        for (int r = 0; r < rowCount(); ++r) {
            if (!item(r, c)) {
                auto* it = new QTableWidgetItem();
                it->setFlags(c == 0 ? kFixedFlags : kDataFlags);
                setItem(r, c, it);
            }
        }
    }
    moving_ = wasMoving;
}

QString StringGrid::cell(int col, int row) const
{
    if (col < 0 || col >= columnCount() || row < 0 || row > rowCount())
        return {};
    const QTableWidgetItem* it = row == 0 ? horizontalHeaderItem(col) : item(row - 1, col);
    return it ? it->text() : QString();
}

void StringGrid::setCell(int col, int row, const QString& text)
{
    if (col < 0 || col >= columnCount() || row < 0 || row > rowCount())
        return;
    if (row == 0) {
        if (QTableWidgetItem* h = horizontalHeaderItem(col))
            h->setText(text);
        else
            setHorizontalHeaderItem(col, new QTableWidgetItem(text));
        return;
    }
    if (QTableWidgetItem* it = item(row - 1, col)) {
        it->setText(text);
        return;
    }
    auto* it = new QTableWidgetItem(text);
    it->setFlags(col == 0 ? kFixedFlags : kDataFlags);
    setItem(row - 1, col, it);
}

void StringGrid::setColWidth(int col, int width) { setColumnWidth(col, std::max(width, 0)); }

void StringGrid::setDefaultRowHeight(int h)
{
    verticalHeader()->setMinimumSectionSize(h);
    verticalHeader()->setDefaultSectionSize(h);
    // The heading row is as high as the others, as in the class library's grid.
    horizontalHeader()->setFixedHeight(h);
}

int StringGrid::row() const
{
    const int r = currentRow();
    return r < 0 ? 1 : r + 1;
}

void StringGrid::setRow(int r)
{
    if (r < 1 || r > rowCount())
        return;
    const int col = currentColumn() >= 1 ? currentColumn() : 1;
    const int target = std::min(col, std::max(columnCount() - 1, 0));
    if (r != row())
        emit selectCell(col, r);
    else if (currentColumn() == target)
        return; // nothing moves, nothing to repaint
    const bool wasMoving = std::exchange(moving_, true);
    setCurrentCell(r - 1, target);
    moving_ = wasMoving;
}

// Qt strokes every grid line across each repainted rectangle, which costs more than the
// cells in them; the cells fill in their own lines instead, in the colour Qt takes.
void StringGrid::paintEvent(QPaintEvent* e)
{
    QColor grid;
    if (showGrid()) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        grid = QColor::fromRgba(
            static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
    }
    cells_->grid = grid;
    QTableWidget::paintEvent(e);
}

// What a change of selection repaints. Qt takes whole rows, grid lines and a pixel of
// the neighbouring cells included, though the fixed column's cells are never selectable
// and nothing else changes: the selected data cells alone, which with the current row
// following every output report halves the grid's repaint.
QRegion StringGrid::visualRegionForSelection(const QItemSelection& selection) const
{
    if (verticalHeader()->sectionsHidden() || horizontalHeader()->sectionsHidden())
        return QTableWidget::visualRegionForSelection(selection);
    QRegion region;
    const QRect view = viewport()->rect();
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid() || range.parent() != rootIndex())
            continue;
        const int left = std::max(range.left(), 1);
        if (left > range.right())
            continue;
        QRect cells = visualRect(model()->index(range.top(), left)) |
                      visualRect(model()->index(range.bottom(), range.right()));
        if (isRightToLeft())
            cells.adjust(0, 0, 1, 0); // the cells lie a pixel right of their visual rects
        region += cells & view;
    }
    return region;
}

void StringGrid::setCol(int col)
{
    if (col < 0 || col >= columnCount() || rowCount() == 0)
        return;
    const bool wasMoving = std::exchange(moving_, true);
    setCurrentCell(row() - 1, col);
    moving_ = wasMoving;
}

// ---------------------------------------------------------------------------------
// Alignment

void realignFor(QWidget* parent, const QWidget* trigger);

namespace {

const char* const kAlignProperty = "platformAlign";
const char* const kAlignerProperty = "platformAligner";

// Parents being laid out right now: moving their children raises the very events that
// ask for another layout.
QSet<const QWidget*>& aligning()
{
    static QSet<const QWidget*> set;
    return set;
}

class Aligner : public QObject {
public:
    explicit Aligner(QWidget* parent) : QObject(parent), parent_(parent)
    {
        parent->installEventFilter(this);
        for (QObject* c : parent->children())
            watch(c);
    }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == parent_) {
            switch (e->type()) {
            case QEvent::Resize:
            case QEvent::LayoutRequest:
            case QEvent::Show: realign(parent_); break;
            case QEvent::ChildAdded: watch(static_cast<QChildEvent*>(e)->child()); break;
            case QEvent::ChildRemoved:
                // Later: the child may be half destroyed, or the parent itself going.
                if (static_cast<QChildEvent*>(e)->child()->isWidgetType())
                    QCoreApplication::postEvent(parent_, new QEvent(QEvent::LayoutRequest));
                break;
            default: break;
            }
            return false;
        }
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w || w->parentWidget() != parent_ || align(w) == Align::None)
            return false;
        switch (e->type()) {
        case QEvent::ShowToParent:
        case QEvent::Resize: realignFor(parent_, w); break;
        case QEvent::HideToParent: realign(parent_); break;
        default: break;
        }
        return false;
    }

private:
    void watch(QObject* c)
    {
        if (c != this && c->isWidgetType())
            c->installEventFilter(this);
    }

    QWidget* parent_;
};

} // namespace

void setAlign(QWidget* w, Align a)
{
    w->setProperty(kAlignProperty, int(a));
    if (QWidget* p = w->parentWidget(); p && p->property(kAlignerProperty).toBool())
        realignFor(p, w);
}

Align align(const QWidget* w)
{
    const QVariant v = w->property(kAlignProperty);
    return v.isValid() ? Align(v.toInt()) : Align::None;
}

// trigger, the child whose show, resize or alignment asked for the layout, goes first
// among children at the same position, as the class library gives the control being
// aligned precedence.
void realignFor(QWidget* parent, const QWidget* trigger)
{
    if (!parent || aligning().contains(parent))
        return;
    aligning().insert(parent);

    std::vector<QPointer<QWidget>> top, bottom, left, right, client;
    for (QObject* o : parent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        // isVisibleTo rather than isVisible: windows lay out before they are shown.
        if (!w || w->isWindow() || !w->isVisibleTo(parent))
            continue;
        switch (align(w)) {
        case Align::Top: top.emplace_back(w); break;
        case Align::Bottom: bottom.emplace_back(w); break;
        case Align::Left: left.emplace_back(w); break;
        case Align::Right: right.emplace_back(w); break;
        case Align::Client: client.emplace_back(w); break;
        case Align::None: break;
        }
    }
    // Stable: at equal positions, after the trigger, the older child goes first.
    const auto order = [trigger](auto key, bool descending) {
        return [=](const QPointer<QWidget>& a, const QPointer<QWidget>& b) {
            const int ka = key(a.data()), kb = key(b.data());
            if (ka == kb)
                return a.data() == trigger && b.data() != trigger;
            return descending ? ka > kb : ka < kb;
        };
    };
    std::stable_sort(top.begin(), top.end(), order([](QWidget* w) { return w->y(); }, false));
    std::stable_sort(bottom.begin(), bottom.end(),
                     order([](QWidget* w) { return w->y() + w->height(); }, true));
    std::stable_sort(left.begin(), left.end(), order([](QWidget* w) { return w->x(); }, false));
    std::stable_sort(right.begin(), right.end(),
                     order([](QWidget* w) { return w->x() + w->width(); }, true));

    QRect r = parent->contentsRect();
    int l = r.left(), t = r.top(), rt = r.left() + r.width(), bt = r.top() + r.height();
    const auto place = [](const QPointer<QWidget>& w, int x, int y, int wd, int h) {
        if (w)
            w->setGeometry(x, y, std::max(wd, 0), std::max(h, 0));
    };
    for (auto& w : top) {
        if (!w)
            continue;
        const int h = w->height();
        place(w, l, t, rt - l, h);
        t += h;
    }
    for (auto& w : bottom) {
        if (!w)
            continue;
        const int h = w->height();
        bt -= h;
        place(w, l, bt, rt - l, h);
    }
    for (auto& w : left) {
        if (!w)
            continue;
        const int wd = w->width();
        place(w, l, t, wd, bt - t);
        l += wd;
    }
    for (auto& w : right) {
        if (!w)
            continue;
        const int wd = w->width();
        rt -= wd;
        place(w, rt, t, wd, bt - t);
    }
    for (auto& w : client)
        place(w, l, t, rt - l, bt - t);

    aligning().remove(parent);
}

void realign(QWidget* parent) { realignFor(parent, nullptr); }

void installAligner(QWidget* parent)
{
    if (!parent || parent->property(kAlignerProperty).toBool())
        return;
    parent->setProperty(kAlignerProperty, true);
    new Aligner(parent);
    realign(parent);
}

// ---------------------------------------------------------------------------------
// Splitter

Splitter::Splitter(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::SplitVCursor);
    resize(200, 4);
}

void Splitter::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !below_) {
        QWidget::mousePressEvent(e);
        return;
    }
    dragging_ = true;
    startY_ = int(e->globalPosition().y());
    startH_ = below_->height();
}

void Splitter::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragging_ || !below_)
        return;
    int h = std::max(minimum, startH_ + (startY_ - int(e->globalPosition().y())));
    if (QWidget* p = below_->parentWidget())
        h = std::max(minimum, std::min(h, p->contentsRect().height() - height()));
    if (h == below_->height())
        return;
    below_->resize(below_->width(), h);
    if (QWidget* p = below_->parentWidget())
        realign(p);
    emit moved();
}

void Splitter::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        dragging_ = false;
    QWidget::mouseReleaseEvent(e);
}

// ---------------------------------------------------------------------------------
// Panel

Panel::Panel(QWidget* parent) : QFrame(parent)
{
    ensureAccessibleFactory();
    setFrameStyle(QFrame::NoFrame);
    setBevels(inner_, outer_);
}

void Panel::setBevels(Bevel inner, Bevel outer)
{
    inner_ = inner;
    outer_ = outer;
    // Like the class library, the client area lies inside the bevels.
    const int m = (inner_ != None ? 1 : 0) + (outer_ != None ? 1 : 0);
    setContentsMargins(m, m, m, m);
    update();
}

void Panel::setCaption(const QString& c)
{
    if (c == caption_)
        return;
    caption_ = c;
    setAccessibleName(c);
    update();
}

void Panel::setColors(const QColor& background, const QColor& text)
{
    bg_ = background;
    fg_ = text;
    ownColors_ = true;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, bg_);
    pal.setColor(QPalette::WindowText, fg_);
    setPalette(pal);
    setAutoFillBackground(true);
    update();
}

void Panel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette& pal = palette();
    const QColor light = pal.color(QPalette::Light);
    const QColor dark = pal.color(QPalette::Dark);
    QRect r = rect();
    const auto bevel = [&](Bevel b) {
        if (b == None)
            return;
        const QColor& tl = b == Raised ? light : dark;
        const QColor& br = b == Raised ? dark : light;
        p.setPen(tl);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(br);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
        r.adjust(1, 1, -1, -1);
    };
    bevel(outer_);
    bevel(inner_);
    if (!caption_.isEmpty()) {
        p.setPen(ownColors_ ? fg_ : pal.color(QPalette::WindowText));
        p.setFont(font());
        p.drawText(contentsRect(), Qt::AlignCenter | Qt::TextSingleLine, caption_);
    }
}

} // namespace platform
