/*
 * Builds and paints the views of a book's page from the values handed to their constructors, with
 * colours taken from the current theme. The status chip, the summary and the cover paint
 * themselves, while the taxonomy row and the metadata grid are put together from child widgets.
 * The row and the summary have a height that depends on their width, and both use the same
 * measuring code for size hints and for placement, so the height they ask for is the height they
 * fill. Taps, toggles, translation and remote cover loading go through callables supplied by the
 * caller.
 */
#include "screens/book_details/book_details_sections.h"

#include <algorithm>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QUrl>
#include <QTextLayout>
#include <QVBoxLayout>

#include "theme/accessible_colors.h"
#include "theme/app_design.h"
#include "theme/status_colors.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"

namespace {

// Read from the theme on each call. StatusChip asks while painting and so picks up a changed theme
// at its next repaint; the taxonomy pills keep the colours they were built with.
QColor pageBackground() { return ThemeData::current().scaffoldBackground; }

// A value on one line, cut with an ellipsis at the width it is given.
class ElidedValueLabel final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // The cut is made at paint time against the current width, so text() keeps the whole value and
    // a resize shows more or less of it.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(text(), Qt::ElideRight, width()));
    }
};

}  // namespace

// ---- HeadingLabel

namespace {

class HeadingAccessible final : public QAccessibleWidget {
public:
    explicit HeadingAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::Heading) {}
    QString text(QAccessible::Text t) const override {
        // QAccessibleWidget does not take a label's text as its name, so it is supplied here. The
        // cast holds because the constructor accepts nothing but a QLabel.
        if (t == QAccessible::Name) return static_cast<QLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

// Qt offers the class name and the object to its installed factories. Null for other classes lets
// Qt go on looking, so their usual interfaces stay in place.
QAccessibleInterface* headingFactory(const QString& className, QObject* object) {
    if (className != QLatin1String("HeadingLabel")) return nullptr;
    auto* label = qobject_cast<QLabel*>(object);
    return label ? new HeadingAccessible(label) : nullptr;
}

}  // namespace

HeadingLabel::HeadingLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // The static initializer runs once per process, when the first heading is built, so later
    // headings do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(headingFactory);
        return true;
    }();
    (void)installed;
    // Without this QLabel guesses the format, and a title that contains markup would be rendered
    // as rich text instead of shown literally.
    setTextFormat(Qt::PlainText);
}

// ---- StatusChip

StatusChip::StatusChip(const QString& icon, const QString& label, const QColor& color, QWidget* parent)
    : QPushButton(label, parent), _icon(icon), _color(color) {
    setObjectName(QStringLiteral("statusChip"));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
}

QSize StatusChip::sizeHint() const {
    // Measured in the same DemiBold weight that paintEvent draws with; the regular weight could
    // give too narrow a hint and an ellipsis on a label that should fit.
    QFont bold = font();
    bold.setWeight(QFont::DemiBold);
    // Icon box, gap, label, gap, arrow box, end padding: as painted.
    return {std::min(38 + QFontMetrics(bold).horizontalAdvance(text()) + 8 + 30, 420), 36};
}

void StatusChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const status_colors::Pill pill = status_colors::pill(_color, pageBackground());
    // Inset by one pixel so that the 2 px focus outline, centred on this edge, is not cut off by
    // the widget's bounds.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor border = pill.icon;
    border.setAlphaF(0.6);
    p.setPen(QPen(hasFocus() ? ThemeData::current().colors.primary : border, hasFocus() ? 2 : 1));
    p.setBrush(underMouse() ? pill.fill.darker(104) : pill.fill);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    const int h = height();
    material_icon::paint(p, QRectF(12, (h - 20) / 2.0, 20, 20), _icon, pill.icon, 18);
    const QRectF arrow(width() - 30, (h - 20) / 2.0, 20, 20);
    material_icon::paint(p, arrow, QStringLiteral("arrow_drop_down"), pill.icon, 20);
    p.setPen(pill.ink);
    QFont f = font();
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    // The text runs from 38 to 2 px before the arrow, which is width - 70. A 100 px label gives a
    // hint of 176 and a box of 106, so it fits; at the 420 cap the box is 350 and longer labels
    // are elided.
    const QRectF textBox(38, 0, arrow.left() - 38 - 2, h);
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(f).elidedText(text(), Qt::ElideRight, int(textBox.width())));
}

// ---- TaxonomyRow

namespace {

// The last "+N" pill: icon and text in the same capsule, no action.
QWidget* morePill(const book_details_rules::TaxonomyPill& pill, QWidget* parent) {
    const status_colors::Pill colors = status_colors::pill(pill.color, pageBackground());
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("taxonomyMore"));
    frame->setAccessibleName(pill.text);
    frame->setFixedHeight(30);
    // The object name in the selector keeps the border and fill off the child labels, which are
    // QFrames too and would otherwise get a capsule of their own.
    frame->setStyleSheet(QStringLiteral("QFrame#taxonomyMore { background: %1; border: 1px solid %2; border-radius: 14px; }")
                             .arg(cssColor(colors.fill), cssColor(colors.fill.darker(112))));
    auto* h = new QHBoxLayout(frame);
    h->setContentsMargins(12, 5, 12, 5);
    h->setSpacing(4);
    auto* icon = new QLabel(frame);
    // Rendered for the device pixel ratio of the frame at build time, so the icon is sharp on
    // high-density screens.
    icon->setPixmap(material_icon::pixmap(pill.icon, colors.icon, 16, frame->devicePixelRatioF()));
    h->addWidget(icon);
    QLabel* text = text_labels::plain(pill.text, frame);
    text->setStyleSheet(QStringLiteral("color: %1; font-weight: 600; background: transparent;").arg(cssColor(colors.ink)));
    h->addWidget(text);
    return frame;
}

QPushButton* taxonomyPill(const book_details_rules::TaxonomyPill& pill, QWidget* parent) {
    auto* button = new QPushButton(pill.text, parent);
    button->setObjectName(QStringLiteral("taxonomyPill"));
    const status_colors::Pill colors = status_colors::pill(pill.color, pageBackground());
    button->setIcon(material_icon::icon(pill.icon, colors.icon, 16));
    button->setIconSize(QSize(16, 16));
    // The content height of 20, the padding of 4 + 4 and the border of 1 + 1 add up to 30, the
    // fixed height of the "+N" pill, so both kinds line up in a row.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 14px;"
                                         " padding: 4px 12px; min-height: 20px; font-weight: 600; }"
                                         "QPushButton:hover { background: %4; }"
                                         "QPushButton:focus { border: 2px solid %5; }")
                              .arg(cssColor(colors.fill), cssColor(colors.ink), cssColor(colors.fill.darker(112)),
                                   cssColor(colors.fill.darker(106)), cssColor(ThemeData::current().colors.primary)));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

TaxonomyRow::TaxonomyRow(const QList<book_details_rules::TaxonomyPill>& pills, OnTap onTap, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("taxonomyRow"));
    for (const auto& pill : pills) {
        if (pill.kind == book_details_rules::TaxonomyPill::Kind::more) {
            _pills.append(morePill(pill, this));
            continue;
        }
        QPushButton* button = taxonomyPill(pill, this);
        // The lambda holds its own copies of the callback and the pill, since the constructor's
        // arguments are gone by the time of a click. Without a callback the buttons are still
        // shown but do nothing.
        if (onTap) connect(button, &QPushButton::clicked, this, [onTap, pill] { onTap(pill); });
        _pills.append(button);
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QList<QPushButton*> TaxonomyRow::pills() const {
    QList<QPushButton*> buttons;
    for (QWidget* pill : _pills) {
        // The "+N" pill is a plain QFrame, so the cast drops it and leaves the tappable ones in
        // display order.
        if (auto* button = qobject_cast<QPushButton*>(pill)) buttons.append(button);
    }
    return buttons;
}

// Lays the pills out left to right, wrapping when the next one does not fit, and returns the total
// height. With apply false it only measures. For width 200 and pills of 90, 90 and 50 by 30, the
// first two end at 188, the third would start at 196 and wraps to y = 38, and the result is 68.
int TaxonomyRow::place(int width, bool apply) const {
    const int gap = 8;
    int x = 0, y = 0, line = 0;
    for (QWidget* pill : _pills) {
        // A pill wider than the row is narrowed to the row's width, and the floor of 1 keeps the
        // bound positive for a width of zero.
        const QSize s = pill->sizeHint().boundedTo(QSize(std::max(width, 1), 1000));
        // The x > 0 test keeps the first pill of a line where it is; otherwise a pill too wide for
        // the row could open an empty line above itself.
        if (x > 0 && x + s.width() > width) {
            x = 0;
            y += line + gap;
            line = 0;
        }
        if (apply) pill->setGeometry(x, y, s.width(), s.height());
        x += s.width() + gap;
        line = std::max(line, s.height());
    }
    return _pills.isEmpty() ? 0 : y + line;
}

int TaxonomyRow::heightForWidth(int width) const { return place(width, false); }

QSize TaxonomyRow::sizeHint() const { return {400, heightForWidth(400)}; }

// The floor of 120 keeps a row that is still very narrow from asking for the height of a tall
// one-pill-per-line stack.
QSize TaxonomyRow::minimumSizeHint() const { return {0, heightForWidth(std::max(width(), 120))}; }

void TaxonomyRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No layout manages the pills, so they get their geometry here, at the width the row really
    // has.
    place(width(), true);
}

// ---- ClampedSummary

ClampedSummary::ClampedSummary(QString text, bool expanded, TranslateFn translate, QWidget* parent)
    : QWidget(parent), _text(std::move(text)), _expanded(expanded), _translate(std::move(translate)) {
    setObjectName(QStringLiteral("bookSummary"));
    QFont f = font();
    // Has to be set before the first refreshToggle at the end of the constructor, because line
    // wrapping and line height are both derived from this font.
    f.setPixelSize(int(ThemeData::current().text.bodyLarge.size));
    setFont(f);
    setAccessibleName(_text);
    _toggle = new QPushButton(this);
    _toggle->setObjectName(QStringLiteral("summaryToggleButton"));
    _toggle->setCursor(Qt::PointingHandCursor);
    QColor pressed = ThemeData::current().colors.primary;
    pressed.setAlphaF(0.12);
    _toggle->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; color: %1; font-weight: 600;"
                                          " padding: 6px 8px; border-radius: 6px; }"
                                          "QPushButton:pressed, QPushButton:focus { background: %2; }")
                               .arg(cssColor(ThemeData::current().colors.primary), cssColor(pressed)));
    // The state changes first, so the callback receives the new value. A direct call of
    // setExpanded does not invoke the callback, so a caller can set the state without hearing its
    // own change back.
    connect(_toggle, &QPushButton::clicked, this, [this] {
        setExpanded(!_expanded);
        if (_onToggle) _onToggle(_expanded);
    });
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    refreshToggle();
}

void ClampedSummary::setExpanded(bool expanded) {
    _expanded = expanded;
    refreshToggle();
    // Tells the parent layout to ask for the height again; without it the expanded text would be
    // clipped to the old height.
    updateGeometry();
    update();
}

// The distance between lines in whole pixels: a 16 px font gives 25.6, rounded to 26. Measuring
// and painting both use it, so the heights add up without drift.
int ClampedSummary::lineStep() const { return qRound(QFontInfo(font()).pixelSize() * kLineHeight); }

// Runs a full text layout without drawing. The wrap mode and direction must stay the same as in
// paintEvent, or the measured number of lines would differ from the painted one.
int ClampedSummary::linesAt(int width) const {
    QTextLayout layout(_text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(layoutDirection());
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(std::max(width, 1));
        ++lines;
    }
    layout.endLayout();
    return lines;
}

// Compares the full need of the text, whatever the expanded state, so it stays true after
// expanding. A widget without a width yet is measured at the hint's 480.
bool ClampedSummary::clamps() const { return linesAt(width() > 0 ? width() : sizeHint().width()) > kMaxLines; }

int ClampedSummary::shownLines() const {
    const int lines = linesAt(width() > 0 ? width() : sizeHint().width());
    return _expanded ? lines : std::min(lines, int(kMaxLines));
}

// The limit in lines counts only while collapsed. With a step of 26, a text of 7 lines is 104 high
// when clamped to 4 and 182 when expanded.
int ClampedSummary::textHeight(int width, int lines) const {
    const int all = linesAt(width);
    const int shown = _expanded ? all : std::min(all, lines);
    return shown * lineStep();
}

int ClampedSummary::heightForWidth(int width) const {
    int h = textHeight(width, kMaxLines);
    // Room for the button is added in the expanded state too, since it then offers "read_less".
    // The gap of 4 must match the one in refreshToggle.
    if (linesAt(width) > kMaxLines) h += 4 + _toggle->sizeHint().height();
    return h;
}

QSize ClampedSummary::sizeHint() const { return {480, heightForWidth(480)}; }

QSize ClampedSummary::minimumSizeHint() const { return {0, heightForWidth(std::max(width(), 120))}; }

// Brings the button's caption, visibility and position in line with the current state and width.
// It must run after either changes, as the button is placed by hand below the text.
void ClampedSummary::refreshToggle() {
    _toggle->setText(_translate(_expanded ? QStringLiteral("read_less") : QStringLiteral("read_more")));
    const bool needed = width() > 0 && linesAt(width()) > kMaxLines;
    _toggle->setVisible(needed);
    if (needed) {
        const QSize s = _toggle->sizeHint();
        _toggle->setGeometry(0, textHeight(width(), kMaxLines) + 4, s.width(), s.height());
    }
}

void ClampedSummary::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refreshToggle();
    // minimumSizeHint depends on the current width, so the parent layout has to drop the hint it
    // cached for the old one.
    updateGeometry();
}

void ClampedSummary::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font());
    QTextLayout layout(_text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(layoutDirection());
    layout.setTextOption(option);
    const int step = lineStep();
    const int limit = _expanded ? INT_MAX : kMaxLines;
    layout.beginLayout();
    int index = 0;
    QList<QTextLine> lines;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width());
        // Centres the line's natural height within its step, which spreads the extra line spacing
        // evenly above and below.
        line.setPosition(QPointF(0, index * step + (step - line.height()) / 2.0));
        lines.append(line);
        ++index;
    }
    layout.endLayout();
    const bool cut = int(lines.size()) > limit;
    for (int i = 0; i < std::min(int(lines.size()), limit); ++i) {
        if (cut && i == limit - 1) {
            // The last line shown carries the rest of the text, cut with an ellipsis.
            const QString rest = _text.mid(lines[i].textStart()).simplified();
            const QString elided = QFontMetrics(font()).elidedText(rest, Qt::ElideRight, width());
            // drawText takes a baseline, not a top edge, hence the added ascent; it puts the
            // elided line at the height the layout would have used.
            p.drawText(QPointF(0, lines[i].position().y() + lines[i].ascent()), elided);
        } else {
            lines[i].draw(&p, QPointF());
        }
    }
}

// ---- MetadataGrid

MetadataGrid::MetadataGrid(const MetadataGridInput& input, TranslateFn translate, QString localeTag, QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("metadataGrid"));
    const ThemeData& theme = ThemeData::current();
    // A theme may leave the card colour unset, which shows as an invalid QColor; the surface
    // colour then stands in.
    const QColor card = theme.card.color.isValid() ? theme.card.color : theme.colors.surface;
    setStyleSheet(QStringLiteral("QFrame#metadataGrid { background: %1; border: 1px solid %2; border-radius: %3px; }")
                      .arg(cssColor(card), cssColor(theme.colors.outlineVariant), QString::number(theme.card.radius)));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);
    const QString dash = QStringLiteral("-");
    // The year and publisher row and the ISBN row are always present, with a dash for a missing
    // value. An empty publisher or ISBN counts as missing.
    addRow(layout, {{translate(QStringLiteral("year_label")), input.year ? QString::number(*input.year) : dash},
                    {translate(QStringLiteral("publisher_label")),
                     input.publisher && !input.publisher->isEmpty() ? *input.publisher : dash}});
    addDivider(layout);
    addRow(layout, {{QStringLiteral("ISBN"), input.isbn && !input.isbn->isEmpty() ? *input.isbn : dash}});
    addDivider(layout);
    // translate is handed over without a move because the price and date captions below still need
    // it; localeTag has no later use and is moved.
    _rating = new BookRatingRow(translate, std::move(localeTag), this);
    _rating->setValues(input.rating, input.pageCount);
    layout->addWidget(_rating);
    // Price and dates, unlike the rows above, disappear together with their divider when there is
    // nothing to show.
    if (input.price) {
        addDivider(layout);
        addRow(layout, {{translate(QStringLiteral("price")), *input.price}});
    }
    if (!input.dates.isEmpty()) {
        addDivider(layout);
        QList<std::pair<QString, QString>> cells;
        for (const auto& cell : input.dates) cells.append({translate(cell.captionKey), cell.value});
        addRow(layout, cells);
    }
}

// Adds one line of cells that share the width equally, each a caption above its value, and records
// the value labels for valueOf.
void MetadataGrid::addRow(QVBoxLayout* layout, const QList<std::pair<QString, QString>>& cells) {
    auto* row = new QWidget(this);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    for (const auto& [caption, value] : cells) {
        auto* cell = new QWidget(row);
        auto* v = new QVBoxLayout(cell);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(2);
        v->addWidget(book_metadata_caption::make(caption, cell));
        auto* label = new ElidedValueLabel(cell);
        label->setObjectName(QStringLiteral("metadataValue"));
        label->setTextFormat(Qt::PlainText);
        label->setMinimumWidth(1);
        // Ignored, with the minimum width of 1, keeps a long value from widening the grid: the
        // cell gets its equal share and the label elides. The tooltip still gives the whole value.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        label->setToolTip(value);
        label->setProperty("fullText", value);
        label->setText(value);
        QFont f = label->font();
        f.setWeight(QFont::DemiBold);
        label->setFont(f);
        v->addWidget(label);
        h->addWidget(cell, 1);
        _values.append({caption, label});
    }
    layout->addWidget(row);
}

void MetadataGrid::addDivider(QVBoxLayout* layout) {
    auto* line = new QFrame(this);
    line->setFixedHeight(1);
    line->setStyleSheet(style_sheets::flatFill(ThemeData::current().dividerColor));
    layout->addWidget(line);
}

// Finds the first label recorded under the caption, in the order the rows were added, and returns
// its uncut value. An unknown caption gives an empty string.
QString MetadataGrid::valueOf(const QString& caption) const {
    for (const auto& [c, label] : _values) {
        if (c == caption) return label->property("fullText").toString();
    }
    return {};
}

// ---- BookCoverSlot

BookCoverSlot::BookCoverSlot(std::optional<QString> url, const QString& title, Loader loader, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("bookCoverSlot"));
    setAccessibleName(title);
    setFixedSize(160, 240);
    // With no image set, paintEvent draws the placeholder, so a missing address, a missing loader
    // or an absent file needs no further handling.
    if (!url || url->isEmpty()) return;
    const QString source = *url;
    if (source.startsWith(QLatin1String("http://")) || source.startsWith(QLatin1String("https://"))) {
        if (!loader) return;
        // The loader may finish after the page has closed. The guarded pointer turns null when the
        // slot is destroyed, and the callback then does nothing.
        QPointer<BookCoverSlot> self(this);
        loader(source, this, [self](const QPixmap& pixmap) {
            if (!self) return;
            self->_image = pixmap;
            self->update();
        });
        return;
    }
    // Anything that is not http or https is taken as a local file, given as a file URL or a bare
    // path, and is read at once in the constructor.
    const QString path = source.startsWith(QLatin1String("file://")) ? QUrl(source).toLocalFile() : source;
    if (QFile::exists(path)) _image = QPixmap(path);
}

void BookCoverSlot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    QPainterPath clip;
    clip.addRoundedRect(r, 10, 10);
    p.setClipPath(clip);
    if (_image.isNull()) {
        const ColorSchemeSpec& scheme = ThemeData::current().colors;
        QColor tint = scheme.onSurface;
        tint.setAlphaF(scheme.dark ? 0.14 : 0.10);
        p.fillPath(clip, accessible_colors::composite(tint, scheme.surface));
        material_icon::paint(p, r, QStringLiteral("menu_book"), scheme.onSurfaceVariant, 56);
    } else {
        // Scales the image to cover the frame and centres it, so the excess is cropped by the
        // clip. In the 156 x 236 frame a 300 x 400 image becomes 177 x 236 and loses 10.5 px on
        // the left and right.
        const QSize scaled = _image.size().scaled(r.size().toSize(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(r.center().x() - scaled.width() / 2.0, r.center().y() - scaled.height() / 2.0,
                            scaled.width(), scaled.height());
        p.drawPixmap(target, _image, QRectF(_image.rect()));
    }
    // The outline is centred on the clip's edge, so its outer half would be lost if clipping
    // stayed on.
    p.setClipping(false);
    p.setPen(QPen(ThemeData::current().colors.outlineVariant, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, 10, 10);
}
