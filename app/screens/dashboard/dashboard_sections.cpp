/*
 * Builds and paints the dashboard tab and its two cards. DashboardTab::show() stores a snapshot
 * and picks one of three stacked pages; for the content page, rebuildContent() makes the whole
 * column anew from the snapshot and settings, then swaps it into the scroll area. Counters are
 * created in one step and placed in the grid in another, since their arrangement depends on the
 * width. Taps go out either as navigator routes or as signals to the owner. The cards keep no
 * changing state of their own, so a change shows after the next rebuild.
 */
#include "screens/dashboard/dashboard_sections.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextLayout>
#include <QUrl>
#include <QVBoxLayout>

#include "screens/dashboard/dashboard_completeness_card.h"
#include "screens/dashboard/dashboard_later_sections.h"
#include "state/app_context.h"
#include "state/metadata_fill_provider.h"
#include "state/theme_provider.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/book_filters.h"
#include "utils/guarded_zone.h"
#include "widgets/book_views/book_list_model.h"
#include "widgets/book_views/book_view_support.h"
#include "widgets/book_views/premium_book_card.h"
#include "widgets/controls/busy_page.h"
#include "widgets/controls/centred_column.h"
#include "widgets/controls/elided_label.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/reorderable_sections.h"
#include "widgets/shell/action_card.h"
#include "widgets/shell/shell_navigator.h"

namespace dashboard_sections {

namespace {

// Caps the column in a wide window; a narrow one passes QWIDGETSIZE_MAX instead, which in Qt means
// no limit.
constexpr int kMaxContentWidth = 900;
constexpr int kQuoteFoldedLines = 3;

// Moves each channel linearly from a towards b: t = 0 gives a, t = 1 gives b, and red 0.2 mixed
// with 0.6 at t = 0.25 gives 0.3. Alpha is not carried over, so the result is opaque whatever the
// inputs were.
QColor mixed(const QColor& a, const QColor& b, qreal t) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// The first `maxLines` lines of `text` at `width`, the last one ending in an ellipsis when
// text remains.
QString foldedText(const QString& text, const QFont& font, int width, int maxLines) {
    // Without a usable width no line can be broken, so the text comes back whole.
    if (width <= 0) return text;
    QTextLayout layout(text, font);
    layout.beginLayout();
    QString out;
    int lines = 0;
    // createLine() returns an invalid line once the text is used up, which ends the loop for texts
    // shorter than maxLines.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before textLength() is read, because it decides where the line
        // breaks.
        line.setLineWidth(width);
        ++lines;
        const QString part = text.mid(line.textStart(), line.textLength());
        if (lines == maxLines) {
            // True when characters remain after this line. A text that ends exactly on the last
            // permitted line is kept as it is, without an ellipsis.
            const bool more = line.textStart() + line.textLength() < text.size();
            if (!more) {
                out += part;
                break;
            }
            const QFontMetrics metrics(font);
            // Elides the whole remainder, not just this line, so that the cut falls where the
            // width runs out. simplified() turns line breaks in the remainder into spaces;
            // otherwise one could split the last line. With maxLines = 3, lines one and two are
            // copied unchanged and everything from the start of line three is squeezed into one
            // elided line.
            out += metrics.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
            break;
        }
        // Pieces are joined without an added break; the label that shows the result has to wrap
        // them again at the same width.
        out += part;
    }
    // Reached from both breaks as well as from the normal end, so beginLayout() is always paired.
    layout.endLayout();
    return out;
}

// QLabel guesses the format by default and would render markup found in a title or quote;
// PlainText shows such characters literally.
QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* iconLabel(const QString& icon, const QColor& color, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Rendered for the parent's pixel ratio to stay sharp on dense screens, so parent must not be
    // null here, although a QLabel itself would accept that.
    label->setPixmap(material_icon::pixmap(icon, color, size, parent->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}

}  // namespace

}  // namespace dashboard_sections


// ---- Counter card.

DashboardStatCard::DashboardStatCard(const QString& label, int value, const QString& icon, const QString& subtitle,
                                     bool accent, bool wide, std::function<void()> onTap, QWidget* parent)
    : QFrame(parent), _onTap(std::move(onTap)), _accent(accent) {
    const ThemeData& look = ThemeData::current();
    // An accent card is filled with the primary colour, hence its text, muted text and icon all
    // switch to onPrimary to stay readable on it.
    const QColor ink = accent ? look.colors.onPrimary : look.colors.onSurface;
    const QColor muted = accent ? withAlpha(look.colors.onPrimary, 0.85) : look.colors.onSurfaceVariant;
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setMinimumWidth(0);
    // The card reads as one phrase: a label "Loans" with value 3 and subtitle "active" becomes
    // "Loans : 3, active". Without a subtitle the comma is left out too.
    QString name = label + QStringLiteral(" : ") + QString::number(value);
    if (!subtitle.isEmpty()) name += QStringLiteral(", ") + subtitle;
    setAccessibleName(name);

    auto* box = new QVBoxLayout(this);
    // Measured from the widget's edge, not the painted one. paintEvent() insets the card by 4 at
    // the sides, 2 on top and 6 below, so 14 leaves 10, 12 and 8 pixels inside the visible card.
    box->setContentsMargins(14, 14, 14, 14);
    box->setSpacing(6);
    auto* chip = new QLabel(this);
    chip->setObjectName(QStringLiteral("dashboardStatIcon"));
    chip->setFixedSize(36, 36);
    chip->setAlignment(Qt::AlignCenter);
    const QColor iconInk = accent ? look.colors.onPrimary : look.colors.primary;
    chip->setPixmap(material_icon::pixmap(icon, iconInk, 20, devicePixelRatioF()));
    chip->setStyleSheet(QStringLiteral("QLabel#dashboardStatIcon { background: %1; border-radius: 10px; }")
                            .arg(cssColor(withAlpha(iconInk, accent ? 0.2 : 0.12))));
    box->addWidget(chip);
    auto* number = dashboard_sections::plainLabel(QString::number(value), this);
    number->setObjectName(QStringLiteral("dashboardStatValue"));
    // The wide flag affects nothing but this font size and is fixed at construction, which is one
    // reason the tab rebuilds its content when the window crosses the wide limit.
    number->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: 800;").arg(cssColor(ink)).arg(wide ? 28 : 22));
    box->addWidget(number);
    auto* caption = new ElidedLabel(label, this);
    caption->setObjectName(QStringLiteral("dashboardStatLabel"));
    caption->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(cssColor(ink)));
    box->addWidget(caption);
    if (!subtitle.isEmpty()) {
        auto* sub = new ElidedLabel(subtitle, this);
        sub->setObjectName(QStringLiteral("dashboardStatSubtitle"));
        sub->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(cssColor(muted)));
        box->addWidget(sub);
    }
    box->addStretch(1);
    // Has to come after all the labels are created, since findChildren() sees just the children
    // that exist at the time of the call.
    for (QLabel* l : findChildren<QLabel*>()) l->setAccessibleName(QString());
}

void DashboardStatCard::mouseReleaseEvent(QMouseEvent* event) {
    QFrame::mouseReleaseEvent(event);
    // The release must still be inside the card, so a user can cancel a press by dragging out
    // before letting go. A card built with an empty callback ignores the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap) _onTap();
}

void DashboardStatCard::keyPressEvent(QKeyEvent* event) {
    // Return is the main key and Enter the one on the keypad; both count, as does Space. Other
    // keys go on to QFrame, so Tab and shortcuts keep working.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && _onTap) {
        _onTap();
        return;
    }
    QFrame::keyPressEvent(event);
}

void DashboardStatCard::paintEvent(QPaintEvent*) {
    const ThemeData& look = ThemeData::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset keeps a free border for the shadow, which would otherwise be clipped at the
    // widget's edge. It is deeper at the bottom to leave more room there.
    const QRectF box = QRectF(rect()).adjusted(4, 2, -4, -6);
    const qreal radius = 18;
    // Shadows go first because the card's fill is painted over them.
    AppDesign::paintShadows(p, box, radius, _accent ? AppDesign::glowShadow(look.colors.primary) : AppDesign::cardShadow());
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    if (_accent) {
        QLinearGradient g(box.topLeft(), box.bottomRight());
        g.setColorAt(0, look.colors.primary);
        g.setColorAt(1, dashboard_sections::mixed(look.colors.primary, look.colors.onSurface, 0.25));
        p.fillPath(path, g);
    } else {
        p.fillPath(path, look.colors.surface);
        // A theme may leave outlineVariant unset; an invalid colour would not give the intended
        // border, so outline takes its place.
        p.setPen(QPen(withAlpha(look.colors.outlineVariant.isValid() ? look.colors.outlineVariant : look.colors.outline, 0.6), 1));
        p.drawPath(path);
    }
    if (hasFocus()) {
        // The focus ring is drawn one pixel inside the card, so it stays within the painted shape
        // instead of running into the shadow.
        p.setPen(QPen(look.colors.onSurface, 2));
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius, radius);
    }
}

// ---- Quote header.

DashboardQuoteCard::DashboardQuoteCard(const Quote& quote, bool expanded, bool dark,
                                       const std::optional<dashboard_rules::Attribution>& attribution, QWidget* parent)
    : QFrame(parent), _text(quote.text()), _long(dashboard_rules::isLongQuote(quote.text())), _expanded(expanded), _dark(dark) {
    setObjectName(QStringLiteral("dashboardQuote"));
    const ThemeData& look = ThemeData::current();
    // A short quote has nothing to unfold, so it takes no focus, shows no hand cursor or arrow,
    // and its mouse and key handlers do nothing.
    if (_long) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    // Holds the full text even while the label shows a folded one, so assistive tools get the
    // whole quote.
    setAccessibleName(quote.text());
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(22, 20, 22, 16);
    box->setSpacing(12);
    // Starts empty; layOutText() at the end of the constructor fills it, once the italic font that
    // the fold is measured with has been set.
    _label = dashboard_sections::plainLabel(QString(), this);
    _label->setObjectName(QStringLiteral("dashboardQuoteText"));
    _label->setWordWrap(true);
    QFont italic = _label->font();
    italic.setItalic(true);
    italic.setPixelSize(16);
    _label->setFont(italic);
    _label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(look.colors.onSurface)));
    box->addWidget(_label);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    if (_long) {
        QLabel* arrow = dashboard_sections::iconLabel(_expanded ? QStringLiteral("expand_less") : QStringLiteral("expand_more"),
                                  look.colors.onSurfaceVariant, 22, this);
        arrow->setObjectName(QStringLiteral("dashboardQuoteArrow"));
        row->addWidget(arrow);
    }
    row->addStretch(1);
    if (attribution) {
        auto* line = new QFrame(this);
        line->setFixedSize(16, 1);
        line->setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(look.colors.onSurfaceVariant)));
        row->addWidget(line, 0, Qt::AlignVCenter);
        auto* who = new QPushButton(this);
        who->setObjectName(QStringLiteral("dashboardQuoteAttribution"));
        who->setFlat(true);
        who->setCursor(Qt::PointingHandCursor);
        // Reversing the direction puts the icon to the right of the text, where the arrow points
        // onwards.
        who->setLayoutDirection(Qt::RightToLeft);
        // The arrow announces that the tap opens a book of the library, the magnifier that it
        // starts a search; openAttribution() makes the same distinction on attribution->book.
        who->setIcon(material_icon::icon(attribution->book ? QStringLiteral("arrow_forward") : QStringLiteral("search"),
                                         look.colors.primary, 16));
        const QFontMetrics metrics(who->font());
        // Long labels are cut at 320 pixels so that they can't stretch the card; the tooltip and
        // the accessible name keep the complete label.
        who->setText(metrics.elidedText(attribution->label, Qt::ElideRight, 320));
        // Tooltips may be interpreted as rich text, so markup characters are escaped rather than
        // read as tags.
        who->setToolTip(attribution->label.toHtmlEscaped());
        who->setAccessibleName(attribution->label);
        who->setStyleSheet(QStringLiteral("QPushButton#dashboardQuoteAttribution { color: %1; text-decoration: underline;"
                                          " font-weight: 600; border: none; padding: 2px 4px; background: transparent; }"
                                          "QPushButton#dashboardQuoteAttribution:focus { border: 2px solid %2; border-radius: 6px; }")
                               .arg(cssColor(look.colors.primary), cssColor(look.colors.onSurface)));
        connect(who, &QPushButton::clicked, this, &DashboardQuoteCard::attributionTapped);
        row->addWidget(who);
    }
    box->addLayout(row);
    layOutText();
}

// Chooses what the label shows: the full text for short or unfolded quotes, otherwise a fold for
// the current width. It starts from _text each time, never from the label, so a text cut for a
// narrow card regains its words when the card grows.
void DashboardQuoteCard::layOutText() {
    if (!_long || _expanded) {
        _label->setText(_text);
        return;
    }
    // A label of 50 pixels or less is not taken as laid out. The card's width less its two side
    // margins of 22 stands in, with a floor of 200: a 400 pixel card gives 356, a 100 pixel one
    // gives 200.
    const int lineWidth = _label->width() > 50 ? _label->width() : qMax(200, width() - 44);
    _label->setText(dashboard_sections::foldedText(_text, _label->font(), lineWidth, dashboard_sections::kQuoteFoldedLines));
}

void DashboardQuoteCard::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // The fold was computed for the old width, so its breaks and ellipsis have to be found again.
    layOutText();
}

void DashboardQuoteCard::mouseReleaseEvent(QMouseEvent* event) {
    QFrame::mouseReleaseEvent(event);
    // The card does not flip _expanded itself. It asks, and the unfolded form arrives as a new
    // card built from the next DashboardView. The attribution is a button of its own, so clicking
    // it does not toggle the quote.
    if (_long && rect().contains(event->position().toPoint())) emit toggleRequested();
}

void DashboardQuoteCard::keyPressEvent(QKeyEvent* event) {
    if (_long && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        emit toggleRequested();
        return;
    }
    QFrame::keyPressEvent(event);
}

void DashboardQuoteCard::paintEvent(QPaintEvent*) {
    const ThemeData& look = ThemeData::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(4, 2, -4, -8);
    const qreal radius = 20;
    AppDesign::paintShadows(p, box, radius, AppDesign::cardShadow());
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    QLinearGradient g(box.topLeft(), box.bottomRight());
    const QColor base = look.colors.surface;
    // The dark flag changes just the strength of the tint: dark themes take more of the primary at
    // the top left and less of the secondary at the bottom right, light themes the reverse.
    g.setColorAt(0, dashboard_sections::mixed(base, look.colors.primary, _dark ? 0.18 : 0.08));
    g.setColorAt(1, dashboard_sections::mixed(base, look.colors.secondary, _dark ? 0.10 : 0.16));
    p.fillPath(path, g);
    p.setPen(QPen(withAlpha(look.colors.primary, 0.25), 1));
    p.drawPath(path);
    // A faint ornament, 56 pixels square, ending 8 pixels before the card's right edge. The card
    // paints before its child widgets, so the quote's text lies on top of it.
    material_icon::paint(p, QRectF(box.right() - 64, box.top() + 4, 56, 56), QStringLiteral("format_quote"),
                         withAlpha(look.colors.primary, 0.12), 56);
    if (hasFocus()) {
        p.setPen(QPen(look.colors.onSurface, 2));
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius, radius);
    }
}

// ---- The tab.

DashboardTab::DashboardTab(AppContext& context, TranslateFn translate, QWidget* parent)
    : QWidget(parent), _context(context), _translate(std::move(translate)) {
    setObjectName(QStringLiteral("dashboardTab"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _states = new QStackedWidget(this);
    outer->addWidget(_states);
    // The order in which pages are added fixes their index: 0 spinner, 1 welcome, 2 content.
    // show() and state() use these numbers directly, so a new page must go at the end or all three
    // places must change. The first page added becomes current, so a new tab reports "loading"
    // before any show().
    _states->addWidget(makeBusyPage(QStringLiteral("dashboardSpinner"), _states));
    _states->addWidget(buildWelcome());
    _scroll = new QScrollArea(_states);
    _scroll->setObjectName(QStringLiteral("dashboardScroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setStyleSheet(style_sheets::clearScrollArea());
    _scroll->viewport()->setAutoFillBackground(false);
    _states->addWidget(_scroll);
}

QString DashboardTab::tr_(const char* key) const { return _translate(QLatin1String(key)); }

// Judges the whole window, not the tab, whose own width may be smaller. The limit is exclusive:
// 600 is still narrow, 601 is wide.
bool DashboardTab::isWide() const { return window() && window()->width() > 600; }

QString DashboardTab::state() const {
    switch (_states->currentIndex()) {
        case 0: return QStringLiteral("loading");
        case 1: return QStringLiteral("welcome");
        default: return QStringLiteral("content");
    }
}

// Hides QWidget::show() for calls made through a DashboardTab, so making the widget visible needs
// the qualified name or setVisible(true).
void DashboardTab::show(const DashboardView& view) {
    // Stored before anything else, because the builders and the tap handlers read _view and not
    // the argument.
    _view = view;
    // Loading wins over the empty check: lists that have not arrived yet are empty too and would
    // flash the welcome page.
    if (_view.isLoading) {
        _states->setCurrentIndex(0);
        return;
    }
    if (_view.lists.all.isEmpty()) {
        _states->setCurrentIndex(1);
        return;
    }
    // Rebuilding replaces the scrolled widget, so the position is read before and put back after.
    // The scroll bar clamps the value if the new column is shorter.
    const int scrolled = _scroll->verticalScrollBar()->value();
    rebuildContent();
    _states->setCurrentIndex(2);
    _scroll->verticalScrollBar()->setValue(scrolled);
}

void DashboardTab::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOutCounters();
    // Margins, column width and number size depend on the width class, so crossing the limit needs
    // a full rebuild: 590 to 610 rebuilds, 610 to 900 merely rearranges the counters when needed.
    // rebuildContent() updates _lastWide, which stops this from repeating.
    if (_content && isWide() != _lastWide) rebuildContent();
}

QWidget* DashboardTab::buildWelcome() {
    const ThemeData& look = ThemeData::current();
    auto* scroll = new QScrollArea(_states);
    scroll->setObjectName(QStringLiteral("dashboardWelcome"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(style_sheets::clearScrollArea());
    scroll->viewport()->setAutoFillBackground(false);
    auto* inner = new QWidget;
    inner->setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(24, 32, 24, 32);
    column->setSpacing(16);
    // This stretch and its twin at the end centre the page vertically; when the window is too low,
    // both shrink to nothing and the area scrolls.
    column->addStretch(1);
    auto* badge = new QLabel(inner);
    badge->setObjectName(QStringLiteral("dashboardWelcomeIcon"));
    badge->setFixedSize(112, 112);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(material_icon::pixmap(QStringLiteral("auto_stories"), look.colors.primary, 56, devicePixelRatioF()));
    // The radius is half of the 112 pixel side, which makes the badge a circle.
    badge->setStyleSheet(QStringLiteral("QLabel#dashboardWelcomeIcon { background: %1; border-radius: 56px; }")
                             .arg(cssColor(withAlpha(look.colors.primary, 0.12))));
    column->addWidget(badge, 0, Qt::AlignHCenter);
    auto* title = dashboard_sections::plainLabel(tr_("welcome_title"), inner);
    title->setObjectName(QStringLiteral("dashboardWelcomeTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("color: %1; font-size: 24px; font-weight: 800;").arg(cssColor(look.colors.onSurface)));
    column->addWidget(title);
    auto* text = dashboard_sections::plainLabel(tr_("empty_library_subtitle"), inner);
    text->setObjectName(QStringLiteral("dashboardWelcomeText"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: %1; font-size: 15px;").arg(cssColor(look.colors.onSurfaceVariant)));
    column->addWidget(text);
    column->addSpacing(8);
    ShellNavigator* navigator = &_context.shellNavigator();
    auto* scan = new QPushButton(material_icon::icon(QStringLiteral("qr_code_scanner"), look.colors.onPrimary, 20),
                                 tr_("scan_first_book"), inner);
    scan->setObjectName(QStringLiteral("dashboardScanFirstBook"));
    scan->setCursor(Qt::PointingHandCursor);
    scan->setMinimumHeight(48);
    scan->setStyleSheet(QStringLiteral("QPushButton#dashboardScanFirstBook { background: %1; color: %2; border: none;"
                                       " border-radius: 24px; padding: 0 24px; font-weight: 700; }"
                                       "QPushButton#dashboardScanFirstBook:focus { border: 3px solid %3; }")
                            .arg(cssColor(look.colors.primary), cssColor(look.colors.onPrimary), cssColor(look.colors.onSurface)));
    // The coroutine gets the navigator as a parameter, not a capture: parameters are copied into
    // the coroutine's frame, whereas captures live in the lambda object, which is gone by the time
    // a suspended push resumes. The route is a local for the same reason and lives until the push
    // ends. The navigator itself must outlive the push.
    connect(scan, &QPushButton::clicked, this, [navigator] { zone::spawn([](ShellNavigator* n) -> QCoro::Task<> {
        const QString route = QStringLiteral("/scan");
        co_await n->push(route);
    }(navigator)); });
    column->addWidget(scan, 0, Qt::AlignHCenter);
    auto* search = new QPushButton(material_icon::icon(QStringLiteral("travel_explore"), look.colors.primary, 20),
                                   tr_("btn_search_book_online"), inner);
    search->setObjectName(QStringLiteral("dashboardSearchOnline"));
    search->setCursor(Qt::PointingHandCursor);
    search->setMinimumHeight(48);
    search->setStyleSheet(QStringLiteral("QPushButton#dashboardSearchOnline { background: transparent; color: %1;"
                                         " border: 1px solid %1; border-radius: 24px; padding: 0 24px; font-weight: 700; }"
                                         "QPushButton#dashboardSearchOnline:focus { border: 3px solid %2; }")
                              .arg(cssColor(look.colors.primary), cssColor(look.colors.onSurface)));
    connect(search, &QPushButton::clicked, this, [navigator] { zone::spawn([](ShellNavigator* n) -> QCoro::Task<> {
        const QString route = QStringLiteral("/search/external");
        co_await n->push(route);
    }(navigator)); });
    column->addWidget(search, 0, Qt::AlignHCenter);
    column->addStretch(1);
    scroll->setWidget(inner);
    return scroll;
}

void DashboardTab::rebuildContent() {
    // Remembers which width class this content was built for; resizeEvent() compares against it.
    _lastWide = isWide();
    const bool wide = _lastWide;
    auto* outer = new QWidget;
    outer->setObjectName(QStringLiteral("dashboardContent"));
    outer->setAttribute(Qt::WA_TranslucentBackground);
    // layOutCounters() subtracts these side margins as 64 or 32, so both places must change
    // together.
    const QMargins margins(wide ? 32 : 16, 24, wide ? 32 : 16, 16);
    QWidget* inner = centredColumn(outer, margins, wide ? dashboard_sections::kMaxContentWidth : QWIDGETSIZE_MAX, 1);
    inner->setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const ThemeProvider& settings = _context.settings();

    if (settings.quotesEnabled()) {
        // A null header means the snapshot has no quote.
        if (QWidget* header = buildHeader(inner)) column->addWidget(header);
        column->addSpacing(24);
    }
    column->addWidget(buildCounters(inner));
    column->addSpacing(24);

    auto* completeness = new DashboardCompletenessCard(_context.metadataFill(), &_context.shellNavigator(), _translate, inner);
    completeness->setObjectName(QStringLiteral("dashboardCompleteness"));
    // The card hides itself while there is nothing to complete; its gap goes with it.
    auto* completenessBlock = new QWidget(inner);
    // Wrapping the card lets the 24 pixel gap belong to the block, so hiding the block removes
    // both at once.
    auto* completenessBox = new QVBoxLayout(completenessBlock);
    completenessBox->setContentsMargins(0, 0, 0, 24);
    completenessBox->addWidget(completeness);
    column->addWidget(completenessBlock);
    // isHidden() looks at the card's own flag. isVisible() would also be false whenever the block
    // is hidden, so a block hidden once would never come back.
    const auto followCard = [completenessBlock, completeness] { completenessBlock->setVisible(!completeness->isHidden()); };
    followCard();
    // The block is the context object, so the connection ends when an old column is deleted and
    // the captured pointers are not used afterwards. Qt calls slots in connection order, so a card
    // that connected to this signal in its constructor has updated itself first.
    connect(&_context.metadataFill(), &MetadataFillProvider::changed, completenessBlock, followCard);

    // The dashboard_later builders can return null, and then the column gets neither a section nor
    // a gap.
    if (QWidget* goals = dashboard_later::discoverGoalsSection(_context, _view.dismissedDiscoverIds, inner)) column->addWidget(goals);
    const dashboard_rules::DerivedLists& lists = _view.lists;
    if (!lists.reading.isEmpty())
        column->addWidget(buildStrip(inner, lists.reading, "currently_reading", "see_all_reading",
                                     QStringLiteral("/books?status=reading"), QString()));
    if (!lists.toRead.isEmpty())
        column->addWidget(buildStrip(inner, lists.toRead, "reading_status_to_read", "see_all_to_read",
                                     QStringLiteral("/books?status=to_read"), QString()));
    if (QWidget* suggestions = dashboard_later::personalSuggestionsSection(_context, inner)) column->addWidget(suggestions);
    if (!lists.recentlyFinished.isEmpty())
        column->addWidget(buildStrip(inner, lists.recentlyFinished, "recently_finished_books", "see_all_read",
                                     QStringLiteral("/books?status=read"), QStringLiteral("check_circle")));
    if (!lists.recent.isEmpty())
        column->addWidget(buildStrip(inner, lists.recent, "recent_books", "see_all_books", QStringLiteral("/books"), QString()));
    // The general games switch is not enough; at least one of the three games must be on as well.
    if (settings.gamesEnabled() &&
        (settings.memoryGameEnabled() || settings.slidingPuzzleEnabled() || settings.hangmanEnabled())) {
        if (QWidget* games = dashboard_later::gamesSection(_context, inner)) column->addWidget(games);
    }
    column->addSpacing(24);
    column->addWidget(buildInsightsLink(inner), 0, Qt::AlignHCenter);
    column->addSpacing(24);
    column->addStretch(1);

    // setWidget() deletes the widget it replaces at once. Taking the old column out first leaves
    // its end to deleteLater(), which matters because a rebuild can start inside a signal from a
    // card in that very column, such as the quote's toggle.
    QWidget* old = _scroll->takeWidget();
    _scroll->setWidget(outer);
    _content = outer;
    if (old) old->deleteLater();
    // Comes last, since it does nothing until _content is set and it measures the viewport.
    // buildCounters() left the new cards without a place in the grid, so skipping this call would
    // leave them unarranged.
    layOutCounters();
}

QWidget* DashboardTab::buildHeader(QWidget* parent) {
    if (!_view.quote) return nullptr;
    // Either sign is enough: the chosen style is named dark, or the current colours say they are.
    const bool dark = _context.settings().themeStyle() == QLatin1String("dark") || ThemeData::current().colors.dark;
    auto* card = new DashboardQuoteCard(*_view.quote, _view.isQuoteExpanded, dark,
                                        dashboard_rules::attributionFor(*_view.quote, _view.lists.all), parent);
    connect(card, &DashboardQuoteCard::toggleRequested, this, &DashboardTab::quoteToggled);
    connect(card, &DashboardQuoteCard::attributionTapped, this, &DashboardTab::openAttribution);
    return card;
}

void DashboardTab::openAttribution() {
    if (!_view.quote) return;
    // Worked out again from the snapshot because the card's signal carries no data; the same
    // inputs give the handler the attribution that the card was built with.
    const std::optional<dashboard_rules::Attribution> a = dashboard_rules::attributionFor(*_view.quote, _view.lists.all);
    if (!a) return;
    if (a->book) {
        openBook(*a->book);
        return;
    }
    // Encoding keeps the query in one parameter: "A & B" becomes "A%20%26%20B", while a bare
    // ampersand would end q early. The encoded bytes are plain ASCII, so fromLatin1 loses nothing.
    const QString route = QStringLiteral("/search/external?q=") + QString::fromLatin1(QUrl::toPercentEncoding(a->searchQuery));
    QPointer<DashboardTab> self(this);
    ShellNavigator* navigator = &_context.shellNavigator();
    zone::spawn([](QPointer<DashboardTab> tab, ShellNavigator* n, QString location) -> QCoro::Task<> {
        const QVariant changed = co_await n->push(location);
        // The push may finish long after the tap, when the tab could be gone, hence the QPointer.
        // The pushed page reports through its result whether something changed; an invalid
        // QVariant converts to false and asks for no refresh.
        if (tab && changed.toBool()) emit tab->refreshRequested();
    }(self, navigator, route));
}

void DashboardTab::openBook(const Book& book) {
    // A book without an id has no page to address, so the tap is dropped.
    if (!book.id()) return;
    ShellNavigator* navigator = &_context.shellNavigator();
    const QString location = QStringLiteral("/books/") + *book.id();
    zone::spawn([](ShellNavigator* n, QString route, QVariant extra) -> QCoro::Task<> {
        // The route names the book and extra carries a copy of it. The coroutine owns both, so the
        // caller's reference may die meanwhile, for instance when the strip's model is replaced.
        co_await n->push(route, extra);
    }(navigator, location, QVariant::fromValue(book)));
}

QWidget* DashboardTab::buildCounters(QWidget* parent) {
    const ThemeProvider& settings = _context.settings();
    // Fields follow Spec: label key, key into the stats, icon, route, subtitle key, accent. The
    // order here is the order on screen, and the loans card is the one drawn with the accent.
    const DashboardStatCard::Spec all[] = {
        {QStringLiteral("my_books"), QStringLiteral("total_books"), QStringLiteral("menu_book"), QStringLiteral("/books"), {}, false},
        {QStringLiteral("dashboard_lent"), QStringLiteral("active_loans"), QStringLiteral("arrow_upward"),
         QStringLiteral("/requests?tab=lent&status=active"), QStringLiteral("stat_in_progress"), true},
        {QStringLiteral("dashboard_borrowed"), QStringLiteral("borrowed_count"), QStringLiteral("arrow_downward"),
         QStringLiteral("/requests?tab=borrowed&status=active"), QStringLiteral("stat_in_progress"), false},
        {QStringLiteral("contacts"), QStringLiteral("contacts_count"), QStringLiteral("people"), QStringLiteral("/network"), {}, false},
    };
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("dashboard_stats"));
    _counterGrid = new QGridLayout(block);
    _counterGrid->setContentsMargins(0, 0, 0, 0);
    _counterGrid->setHorizontalSpacing(12);
    _counterGrid->setVerticalSpacing(12);
    _counterCards.clear();
    // Forgets the last arrangement. Otherwise layOutCounters() could find it unchanged and return
    // before placing the new cards.
    _countersInOneRow.reset();
    ShellNavigator* navigator = &_context.shellNavigator();
    const bool wide = isWide();
    for (const DashboardStatCard::Spec& spec : all) {
        // Loans and borrowings depend on their settings, so between two and four cards are made.
        // Their stat keys are compared here as text and must match the table.
        if (spec.statKey == QLatin1String("active_loans") && !settings.canLendBooks()) continue;
        if (spec.statKey == QLatin1String("borrowed_count") && !settings.canBorrowBooks()) continue;
        const QString route = spec.route;
        auto* card = new DashboardStatCard(_translate(spec.labelKey), _view.stats.value(spec.statKey, 0), spec.icon,
                                           spec.subtitleKey.isEmpty() ? QString() : _translate(spec.subtitleKey),
                                           spec.accent, wide, [navigator, route] {
                                               zone::spawn([](ShellNavigator* n, QString location) -> QCoro::Task<> {
                                                   co_await n->push(location);
                                               }(navigator, route));
                                           }, block);
        card->setObjectName(QStringLiteral("dashboardStat:") + spec.statKey);
        _counterCards.append(card);
    }
    return block;
}

void DashboardTab::layOutCounters() {
    if (!_counterGrid || !_content) return;
    // The viewport's width less the column's two side margins: 800 pixels in a wide window leave
    // 736.
    const int available = _scroll->viewport()->width() - (isWide() ? 64 : 32);
    const int count = int(_counterCards.size());
    const bool oneRow = dashboard_rules::countersInOneRow(available, count);
    // An empty optional equals neither true nor false, so the first call after buildCounters()
    // always goes on. Later calls stop here unless the arrangement flips, which keeps frequent
    // resizes cheap.
    if (oneRow == _countersInOneRow) return;
    _countersInOneRow = oneRow;
    for (int i = 0; i < count; ++i) {
        if (!_counterCards[i]) continue;
        _counterGrid->removeWidget(_counterCards[i]);
        // In two columns the index gives row i / 2 and column i % 2, so card 3 lands in row 1,
        // column 1, and with three cards the last one stands alone in the second row.
        _counterGrid->addWidget(_counterCards[i], oneRow ? 0 : i / 2, oneRow ? i : i % 2);
    }
    // Goes through all four possible columns, not just those in use: after a change from one row
    // to two columns, columns 2 and 3 would keep their stretch and claim space while empty.
    for (int c = 0; c < 4; ++c) _counterGrid->setColumnStretch(c, c < (oneRow ? count : 2) ? 1 : 0);
}

QWidget* DashboardTab::buildStrip(QWidget* parent, const QList<Book>& books, const char* titleKey, const char* seeAllKey,
                                  const QString& route, const QString& icon) {
    const ThemeData& look = ThemeData::current();
    const QString title = tr_(titleKey);
    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("dashboardStrip:") + QLatin1String(titleKey));
    auto* box = new QVBoxLayout(section);
    box->setContentsMargins(0, 0, 0, 24);
    box->setSpacing(0);
    // An explicit icon wins; otherwise the rule picks one from the translated title, not from the
    // key.
    box->addWidget(new SectionHeader(icon.isEmpty() ? dashboard_rules::stripIconForTitle(title) : icon, title, section));
    box->addSpacing(16);

    auto* list = new QListView;
    list->setObjectName(QStringLiteral("dashboardStripList"));
    list->setFlow(QListView::LeftToRight);
    list->setWrapping(false);
    // Lets the view measure one item and reuse the size, which holds as long as the delegate gives
    // each book the same size.
    list->setUniformItemSizes(true);
    list->setSpacing(0);
    // Scrolling by item would jump a whole card at a time.
    list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setFrameShape(QFrame::NoFrame);
    list->setFixedHeight(260);
    list->setMouseTracking(true);
    list->setAccessibleName(title);
    list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    auto* model = new BookListModel(_translate, list);
    // A strip shows at most ten books; mid() returns fewer when the list is shorter. The button
    // below leads to the rest.
    QList<Book> shown = books.mid(0, 10);
    std::vector<int> rows(size_t(shown.size()));
    // Row i shows book i, as the strip keeps the order it was given. The row count is taken from
    // shown before the next statement moves it away.
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = int(i);
    model->setRows(std::make_shared<const book_filters::BookListIndex>(std::move(shown)), std::move(rows));
    list->setModel(model);
    BookViewDeps deps{.translate = _translate, .theme = &_context.settings(), .favorites = &_context.favorites()};
    list->setItemDelegate(new PremiumBookCardDelegate(deps, false, list, 176, 240));
    const auto open = [this](const QModelIndex& index) {
        // An index that yields no book is ignored.
        if (const Book* book = book_view::bookOf(index)) openBook(*book);
    };
    connect(list, &QListView::clicked, this, open);
    connect(list, &QListView::activated, this, open);
    box->addWidget(new SectionCard(list, QMargins(16, 16, 16, 16), section));
    box->addSpacing(12);

    auto* seeAll = new QPushButton(tr_(seeAllKey), section);
    seeAll->setObjectName(QStringLiteral("dashboardSeeAll"));
    seeAll->setCursor(Qt::PointingHandCursor);
    seeAll->setLayoutDirection(Qt::RightToLeft);
    seeAll->setIcon(material_icon::icon(QStringLiteral("arrow_forward"), look.colors.primary, 16));
    seeAll->setStyleSheet(QStringLiteral("QPushButton#dashboardSeeAll { color: %1; background: %2; border: none;"
                                         " border-radius: 16px; padding: 6px 14px; font-weight: 700; }"
                                         "QPushButton#dashboardSeeAll:focus { border: 2px solid %3; }")
                              .arg(cssColor(look.colors.primary), cssColor(withAlpha(look.colors.primary, 0.1)),
                                   cssColor(look.colors.onSurface)));
    ShellNavigator* navigator = &_context.shellNavigator();
    new ScaleOnTap(seeAll);
    // Captures a copy of the route, because the parameter refers to a temporary of the caller that
    // is gone before the first click.
    connect(seeAll, &QPushButton::clicked, this, [navigator, route] { navigator->go(route); });
    box->addWidget(seeAll, 0, Qt::AlignRight);
    return section;
}

QWidget* DashboardTab::buildInsightsLink(QWidget* parent) {
    const ThemeData& look = ThemeData::current();
    auto* link = new QPushButton(material_icon::icon(QStringLiteral("insights"), look.colors.primary, 20), tr_("view_insights"), parent);
    link->setObjectName(QStringLiteral("dashboardInsights"));
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet(QStringLiteral("QPushButton#dashboardInsights { color: %1; font-weight: 700; padding: 8px 16px;"
                                       " border: none; background: transparent; }"
                                       "QPushButton#dashboardInsights:focus { border: 2px solid %2; border-radius: 8px; }")
                            .arg(cssColor(look.colors.primary), cssColor(look.colors.onSurface)));
    new ScaleOnTap(link);
    ShellNavigator* navigator = &_context.shellNavigator();
    // Same spawning pattern as the welcome buttons: the navigator goes in as a parameter and the
    // route stays in the coroutine's frame until the push ends.
    connect(link, &QPushButton::clicked, this, [navigator] {
        zone::spawn([](ShellNavigator* n) -> QCoro::Task<> {
            const QString route = QStringLiteral("/statistics");
            co_await n->push(route);
        }(navigator));
    });
    return link;
}
