/*
 * Turns book recommendations into what the user sees: tiles with reason chips, compact cover
 * cards, "see all" controls, a home section and an app bar button. Free helpers turn a reason into
 * a label and an icon, scale fonts, wrap text and open pages, and the widgets build on them. The
 * section and the app bar button read their data through the callbacks of a SuggestionFeed: they
 * subscribe, then look at its state again on each notice. The section also starts the load itself
 * and throws away and recreates its whole body when it rebuilds. Colours come from the current
 * theme at the time of painting or building, and cover images from one shared store.
 */
#include "widgets/suggestions/suggestion_views.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "theme/accessible_colors.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/controls/elided_label.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/reorderable_sections.h"
#include "widgets/shell/action_card.h"
#include "widgets/shell/shell_navigator.h"

namespace suggestion_views {

namespace {

// Pairs a reason's kind, as it arrives in RecommendationReason, with the icon its chip shows. A
// kind listed here must also have a translation under "reason_" plus its code, since fullLabel()
// builds that key without checking for it.
struct KnownReason {
    const char* code;
    const char* icon;
};

constexpr KnownReason kKnownReasons[] = {
    {"same_author", "person_outline"},
    {"shared_subject", "local_offer_outlined"},
    {"same_publisher", "apartment_outlined"},
    {"close_period", "schedule_outlined"},
    {"highly_rated", "star_outline"},
    {"in_reading_pile", "bookmark_border"},
    {"series_missing_volume", "collections_bookmark_outlined"},
    {"author_completion", "person_search_outlined"},
};

// Scans the table linearly and returns a pointer into it, which stays valid because the table is
// static. Null means the kind is unknown, and the callers then use the reason's own detail text or
// a neutral icon.
const KnownReason* knownReason(const QString& code) {
    for (const KnownReason& known : kKnownReasons) {
        if (code == QLatin1String(known.code)) return &known;
    }
    return nullptr;
}

// An unknown kind returns its detail untranslated. For a known kind the translated template is
// filled by replacing each "{key}" with that parameter's value.
QString fullLabel(const TranslateFn& translate, const RecommendationReason& reason) {
    if (!knownReason(reason.kind)) return reason.detail;
    const QString key = QStringLiteral("reason_") + reason.kind;
    QString text = translate(key);
    const QMap<QString, QString> params = reason.params.value_or(QMap<QString, QString>{{QStringLiteral("value"), reason.detail}});
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        text.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), it.value());
    }
    return text;
}

}  // namespace

bool isKnownReason(const RecommendationReason& reason) { return knownReason(reason.kind) != nullptr; }

// The order of the checks matters. The full text is settled first, so the short form for the same
// author reaches every other variant, the spoken one included. After that, a compact chip shows
// just the detail for any reason, while a normal chip does so for a shared subject only. For
// example, a shared subject "History" gives "History" on both chips but the whole sentence when
// spoken.
QString reasonLabel(const TranslateFn& translate, const RecommendationReason& reason, ReasonText which) {
    const bool sameAuthor = reason.kind == QLatin1String("same_author");
    if (which == ReasonText::full) return fullLabel(translate, reason);
    if (sameAuthor) return translate(QStringLiteral("reason_same_author_short"));
    if (which == ReasonText::spoken) return fullLabel(translate, reason);
    if (which == ReasonText::compactChip || reason.kind == QLatin1String("shared_subject")) return reason.detail;
    return fullLabel(translate, reason);
}

QString reasonIcon(const RecommendationReason& reason) {
    const KnownReason* known = knownReason(reason.kind);
    return known ? QString::fromLatin1(known->icon) : QStringLiteral("label_outline");
}

// Only the source "external" has a badge. Callers use the empty result to leave out the badge
// widget, the mark on the cover and the extra words in the accessible name.
std::optional<QString> sourceBadgeLabel(const TranslateFn& translate, const QString& source) {
    if (source != QLatin1String("external")) return std::nullopt;
    return translate(QStringLiteral("suggestion_badge_external"));
}

// Judges by the shorter side, so turning a device does not change the answer. A side exactly equal
// to kCompactBelow is not compact.
bool isCompact(const QSize& windowSize) { return std::min(windowSize.width(), windowSize.height()) < kCompactBelow; }

// Falls back from the widget's window to the free area of the primary screen, and to a fixed size
// when there is no screen, so callers get a usable size even for a null context.
QSize windowSizeOf(const QWidget* context) {
    if (context && context->window()) return context->window()->size();
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableSize() : QSize(1024, 768);
}

// The ratio of the application font to the theme's base font; 20 px over 16 px gives 1.25. Qt
// reports a size of -1 in the unit a font was not set in, so pixels are compared with pixels and
// points with points. If the two fonts use different units the scale is 1.
qreal textScale() {
    const QFont base = ThemeData::current().baseFont();
    const QFont app = QApplication::font();
    // The cast keeps this from being an integer division, which would turn 20 / 16 into 1.
    if (base.pixelSize() > 0 && app.pixelSize() > 0) return qreal(app.pixelSize()) / base.pixelSize();
    if (base.pointSizeF() > 0 && app.pointSizeF() > 0) return app.pointSizeF() / base.pointSizeF();
    return 1.0;
}

void openBookDetails(ShellNavigator* navigator, const Book& book) {
    if (!navigator || !book.id() || book.id()->isEmpty()) return;
    // The navigator, location and book go in as arguments and not as captures. Arguments are
    // copied into the coroutine's frame, whereas the lambda object is a temporary that is gone
    // once this statement ends, possibly while push() is still suspended.
    zone::spawn([](ShellNavigator* nav, QString location, QVariant extra) -> QCoro::Task<> {
        co_await nav->push(location, extra);
    }(navigator, QStringLiteral("/books/") + *book.id(), QVariant::fromValue(book)));
}

void openRecommendations(ShellNavigator* navigator) {
    if (!navigator) return;
    zone::spawn([](ShellNavigator* nav, QString location) -> QCoro::Task<> { co_await nav->push(location); }(
        navigator, QStringLiteral("/recommendations")));
}

// Lets QTextLayout break the text at the given width and returns the lines as strings. The limit
// holds for a maxLines of 1 or more.
QStringList wrapLines(const QString& text, const QFont& font, qreal width, int maxLines) {
    const QFontMetricsF fm(font);
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignLeft);
    // Breaks between words where possible and inside a word that is wider than the line, so a long
    // single-word title still fits the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The width must be set before the line's start and length are read, since setting it is
        // what decides how much text the line takes.
        line.setLineWidth(width);
        // The last permitted line receives all the remaining text, not just its own part, so the
        // ellipsis appears exactly when something does not fit. With maxLines 2, the second line
        // is elided from its start to the end of the text. simplified() turns line breaks in that
        // rest into spaces, as it is measured and drawn as a single line.
        if (lines.size() == maxLines - 1) {
            lines.append(fm.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

// Measures with the painter's current font, so the caller must set the font first. Lines are
// centred horizontally. Any alignment but Qt::AlignTop centres the block vertically: three lines
// of 14 in a box from 0 to 100 are 42 high and start at 50 - 21 = 29. Nothing is clipped here.
void drawWrapped(QPainter& painter, const QRectF& box, const QString& text, int maxLines, Qt::Alignment vertical) {
    const QStringList lines = wrapLines(text, painter.font(), box.width(), maxLines);
    const qreal lineHeight = QFontMetricsF(painter.font()).height();
    const qreal total = lines.size() * lineHeight;
    qreal y = vertical == Qt::AlignTop ? box.top() : box.center().y() - total / 2;
    for (const QString& line : lines) {
        painter.drawText(QRectF(box.left(), y, box.width(), lineHeight), Qt::AlignHCenter | Qt::AlignVCenter, line);
        y += lineHeight;
    }
}

// The pre style keeps line breaks, which the cover tooltip relies on to put title, author and
// badge on separate lines.
QString plainTooltip(const QString& text) {
    // Wrapping an empty text would give a non-empty string and so an empty tooltip box; an empty
    // string tells Qt to show none.
    if (text.isEmpty()) return {};
    // A rich-text tooltip of escaped text: Qt never reads the words as markup.
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

}  // namespace suggestion_views

namespace suggestion_views_parts {

// The cover a suggestion shows: the display cover, and for a suggestion from outside only an
// http(s) address with a host (never a local file or resource).
QString coverFor(const Book& book, const QString& source) {
    const QString cover = book.displayCoverUrl().value_or(QString());
    if (source != QLatin1String("external")) return cover;
    const QUrl url(cover);
    const QString scheme = url.scheme().toLower();
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty()) return cover;
    return {};
}

// Yields the theme's secondary colour, used as the accent of the source badge and of the mark on a
// cover.
QColor tertiary() { return ThemeData::current().colors.secondary; }

// Blends the translucent colour over the theme's surface. The widgets fill with the result and
// hand the same colour to readable(), so the ink is chosen against the ground that is really
// painted.
QColor tint(const QColor& color, qreal alpha) {
    return accessible_colors::composite(withAlpha(color, alpha), ThemeData::current().colors.surface);
}

// Takes the ink first and the ground second, the reverse of readableOn(). Text uses the default
// ratio; MarkedCover passes 3.0 for its icon.
QColor readable(const QColor& color, const QColor& on, qreal ratio = 4.5) {
    return accessible_colors::readableOn(on, color, ratio);
}

// Rounded box with a light shadow and an outline; returns the inner path for clipping.
QPainterPath paintCoverFrame(QPainter& p, const QRectF& box, qreal radius) {
    const ThemeData& theme = ThemeData::current();
    p.setPen(Qt::NoPen);
    // Three faint rounded boxes overlap, so the shadow is darkest close to the cover and fades
    // outwards. Each grows by i / 2 on every side and moves down by 1.5: for i = 3 the top edge
    // stays level with the box while the bottom reaches 3 px below it, so the shadow falls
    // downwards.
    for (int i = 3; i >= 1; --i) {
        p.setBrush(withAlpha(QColor(Qt::black), 0.05));
        p.drawRoundedRect(box.adjusted(-i * 0.5, -i * 0.5 + 1.5, i * 0.5, i * 0.5 + 1.5), radius + i, radius + i);
    }
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    // This fill is the ground on which the covers then draw their image, or the icon or title that
    // replaces it.
    p.fillPath(path, theme.colors.dark ? theme.colors.surface.lighter(140) : QColor(theme.colors.outlineVariant).lighter(115));
    return path;
}

void paintCoverOutline(QPainter& p, const QRectF& box, qreal radius) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withAlpha(ThemeData::current().colors.outline, 0.35), 1));
    // The half pixel inset puts the 1 px pen on whole pixels inside the box, which keeps the line
    // sharp.
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

void connectCoverLoads(QWidget* widget) {
    // The store is shared, so a load of any cover repaints the widget, not just a load of its own.
    // With the widget as receiver, Qt drops the connection when the widget is destroyed. The empty
    // qOverload picks the update() without arguments.
    QObject::connect(&CoverImageStore::instance(), &CoverImageStore::coverLoaded, widget, qOverload<>(&QWidget::update));
}

// Makes the button reachable by Tab as well as by click. The reaction to keys is QAbstractButton's
// own and works only once the button can hold the focus.
void activateOnKeys(QAbstractButton* button) {
    button->setFocusPolicy(Qt::StrongFocus);
    button->setCursor(Qt::PointingHandCursor);
}

void paintFocus(QPainter& p, const QWidget& w, qreal radius) {
    if (!w.hasFocus()) return;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ThemeData::current().colors.primary, 2));
    // Inset by 1 px so that the 2 px pen lies wholly inside the widget and its outer half is not
    // cut off.
    p.drawRoundedRect(QRectF(w.rect()).adjusted(1, 1, -1, -1), radius, radius);
}

}  // namespace suggestion_views_parts

using namespace suggestion_views_parts;

// --- SuggestionCover ---

SuggestionCover::SuggestionCover(const Book& book, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("suggestionCover"));
    setFixedSize(kWidth, kHeight);
    const QString cover = coverFor(book, QString());
    // paintEvent() reads the address back from this property, while _hasCover is fixed here.
    // Setting the property later would not switch between icon and image.
    setProperty("coverUrl", cover);
    _hasCover = !cover.isEmpty();
    // Lets clicks and hovering pass through to the tile underneath, which is the actual button.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connectCoverLoads(this);
}

void SuggestionCover::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Leaves 1 px at the sides and 2 px at the bottom for the shadow that paintCoverFrame() draws
    // outside the box.
    const QRectF box = QRectF(rect()).adjusted(1, 0, -1, -2);
    const QPainterPath clip = paintCoverFrame(p, box, 6);
    if (_hasCover) {
        p.save();
        p.setClipPath(clip);
        CoverImageStore::instance().paint(p, box, CoverSpec{.coverUrl = property("coverUrl").toString(), .size = box.size(),
                                                            .borderRadius = 6},
                                          devicePixelRatioF());
        // The clip must be lifted before the outline is drawn, or the rounded path would cut into
        // its edge.
        p.restore();
    } else {
        material_icon::paint(p, box, QStringLiteral("menu_book"), ThemeData::current().colors.onSurfaceVariant, 20);
    }
    paintCoverOutline(p, box, 6);
}

// --- SuggestionSourceBadge ---

namespace suggestion_views_parts {
QFont badgeFont() {
    QFont font = QApplication::font();
    // Scales with the user's text size but never goes below 9 px; a scale of 1.25 gives 13.75,
    // rounded to 14.
    font.setPixelSize(std::max(9, qRound(11 * suggestion_views::textScale())));
    font.setWeight(QFont::DemiBold);
    return font;
}
}  // namespace suggestion_views_parts

SuggestionSourceBadge::SuggestionSourceBadge(const QString& label, QWidget* parent) : QWidget(parent), _label(label) {
    setObjectName(QStringLiteral("suggestionSourceBadge"));
    setAccessibleName(label);
    setFixedSize(sizeHint());
}

QSize SuggestionSourceBadge::sizeHint() const {
    const QFontMetrics fm(badgeFont());
    // Padding 8, icon 12, gap 4, the text, padding 8. A 60 px label makes the badge 92 wide.
    // paintEvent() uses the same numbers: its text starts at 24 and has 92 - 30 = 62 px, slightly
    // more than measured. Change both together.
    return {8 + 12 + 4 + fm.horizontalAdvance(_label) + 8, std::max(20, fm.height() + 6)};
}

void SuggestionSourceBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = tertiary();
    const QColor ground = tint(accent, 0.14);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(ground);
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    const QColor ink = readable(accent, ground);
    material_icon::paint(p, QRectF(8, 0, 12, height()), QStringLiteral("explore_outlined"), ink, 12);
    p.setPen(ink);
    p.setFont(badgeFont());
    p.drawText(QRectF(24, 0, width() - 30, height()), Qt::AlignVCenter | Qt::AlignLeft, _label);
}

// --- ReasonChip ---

ReasonChip::ReasonChip(const RecommendationReason& reason, bool compact, const TranslateFn& translate, QWidget* parent)
    : QWidget(parent),
      _text(suggestion_views::reasonLabel(translate, reason,
                                          compact ? suggestion_views::ReasonText::compactChip : suggestion_views::ReasonText::chip)),
      _icon(suggestion_views::reasonIcon(reason)) {
    setObjectName(QStringLiteral("reasonChip"));
    setAccessibleName(_text);
    const QString full = suggestion_views::reasonLabel(translate, reason);
    // The tooltip is only there when the chip shows less than the full sentence. Same-author chips
    // are left without one, although their short text differs from the full one.
    if (full != _text && reason.kind != QLatin1String("same_author")) setToolTip(suggestion_views::plainTooltip(full));
    setProperty("fullLabel", full);
    // ReasonChip::height() hides QWidget::height(), so this is the height computed from the text
    // scale and not the current one. paintEvent() has to write QWidget::height() to get the
    // latter.
    setFixedHeight(height());
    // The size hint is the upper limit: a chip can be squeezed, and its text is then elided, but
    // it does not stretch.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

int ReasonChip::height(qreal textScale) {
    // Line height 1.3 times the 11 px text, at least the 13 px of the icon, plus 10 for padding.
    // At scale 1 that is 14.3, rounded up to 15, so 25. The tiny subtraction stops a
    // floating-point error just above a whole number from adding a pixel.
    return std::max(13, int(std::ceil(11 * textScale * 1.3 - 1e-9))) + 10;
}

QFont ReasonChip::chipFont() const {
    QFont font = QApplication::font();
    font.setPixelSize(std::max(8, qRound(11 * suggestion_views::textScale())));
    font.setWeight(QFont::DemiBold);
    return font;
}

QSize ReasonChip::sizeHint() const {
    const QFontMetrics fm(chipFont());
    // The last 1 is slack against rounding: a 50 px text gives 84, and paintEvent() leaves 84 - 25
    // - 8 = 51 for it, so a chip at its full width is not elided.
    return {8 + 13 + 4 + fm.horizontalAdvance(_text) + 8 + 1, height()};
}

// Keeps 24 px for the text, enough for a few letters and an ellipsis.
QSize ReasonChip::minimumSizeHint() const { return {8 + 13 + 4 + 24 + 8, height()}; }

void ReasonChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor primary = ThemeData::current().colors.primary;
    const QColor ground = tint(primary, 0.10);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(withAlpha(primary, 0.45), 1));
    p.setBrush(ground);
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    const QColor ink = readable(primary, ground);
    material_icon::paint(p, QRectF(8, 0, 13, QWidget::height()), _icon, ink, 13);
    p.setPen(ink);
    p.setFont(chipFont());
    const QRectF textBox(8 + 13 + 4, 0, width() - (8 + 13 + 4) - 8, QWidget::height());
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(chipFont()).elidedText(_text, Qt::ElideRight, int(textBox.width())));
}

// --- SuggestionReasonChips ---

SuggestionReasonChips::SuggestionReasonChips(const QList<RecommendationReason>& reasons,
                                             const std::optional<QString>& sourceLabel, const TranslateFn& translate,
                                             QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("suggestionReasonChips"));
    // The order of this list is the order on screen, so the source badge comes before the reasons.
    if (sourceLabel) _items.append(new SuggestionSourceBadge(*sourceLabel, this));
    for (int i = 0; i < std::min<qsizetype>(2, reasons.size()); ++i) _items.append(new ReasonChip(reasons[i], false, translate, this));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // There is no layout object here; without this flag a parent layout would not ask
    // heightForWidth() and would not know that the chips wrap.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Arranges the items in rows and returns the height needed. The same pass serves for measuring
// and, with apply set, for moving the children, so the two cannot disagree. With width 200 and
// items 90, 80 and 70 wide, all 25 high, the first two end at 176. The third would end at 252, so
// it starts a row at y = 31 and the result is 56.
int SuggestionReasonChips::place(int width, bool apply) const {
    constexpr int kSpacing = 6;
    int x = 0, y = 0, rowHeight = 0;
    for (QWidget* item : _items) {
        const QSize hint = item->sizeHint();
        // An item wider than the whole row is cut to the row's width; chips then elide their text.
        int w = std::min(hint.width(), std::max(1, width));
        // The test for x > 0 keeps the first item of a row where it is, so an oversized item
        // cannot leave an empty row above it.
        if (x > 0 && x + w > width) {
            x = 0;
            y += rowHeight + kSpacing;
            rowHeight = 0;
        }
        w = std::min(w, std::max(1, width - x));
        if (apply) item->setGeometry(x, y, w, hint.height());
        x += w + kSpacing;
        rowHeight = std::max(rowHeight, hint.height());
    }
    return _items.isEmpty() ? 0 : y + rowHeight;
}

int SuggestionReasonChips::heightForWidth(int width) const { return place(width, false); }

QSize SuggestionReasonChips::sizeHint() const {
    int w = 0;
    for (QWidget* item : _items) w += item->sizeHint().width() + 6;
    // Prefers a single row. w still contains the spacing after the last item, which is taken off
    // the width but does no harm when measuring the height. Items of 90 and 80 give w = 182 and a
    // hint 176 wide.
    return {std::max(0, w - 6), place(std::max(1, w), false)};
}

QSize SuggestionReasonChips::minimumSizeHint() const { return {40, _items.isEmpty() ? 0 : ReasonChip::height()}; }

void SuggestionReasonChips::resizeEvent(QResizeEvent*) {
    // Layouts above may not ask for the height at this width, so the wrapped rows claim it.
    const int needed = place(width(), true);
    // Changing the minimum height makes the parent lay out again, which can resize this widget
    // again; the comparison ends that cycle once the height is settled. The minimum also drops
    // back when a wider widget needs fewer rows.
    if (minimumHeight() != needed) setMinimumHeight(needed);
}

// --- SuggestionSeparator ---

SuggestionSeparator::SuggestionSeparator(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("suggestionSeparator"));
    setFixedHeight(1);
}

void SuggestionSeparator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Runs from 66 px to 10 px before the right edge. In a widget narrower than 76 px the width is
    // held at 0 instead of turning negative.
    p.fillRect(QRect(66, 0, std::max(0, width() - 66 - 10), 1), ThemeData::current().dividerColor);
}

// --- SuggestionTile ---

QString SuggestionTile::semanticsLabel(const TranslateFn& translate, const Recommendation& recommendation) {
    QStringList parts{recommendation.book().title()};
    const QString author = recommendation.book().author().value_or(QString());
    if (!author.isEmpty()) parts.append(author);
    if (const auto badge = suggestion_views::sourceBadgeLabel(translate, recommendation.source())) parts.append(*badge);
    QStringList reasons;
    for (int i = 0; i < std::min<qsizetype>(2, recommendation.reasons().size()); ++i) {
        reasons.append(suggestion_views::reasonLabel(translate, recommendation.reasons()[i], suggestion_views::ReasonText::spoken));
    }
    if (!reasons.isEmpty()) parts.append(reasons.join(QStringLiteral(" · ")));
    return parts.join(QStringLiteral(". "));
}

SuggestionTile::SuggestionTile(Recommendation recommendation, const TranslateFn& translate, ShellNavigator* navigator,
                               std::function<void()> onTap, std::function<void()> onDismiss,
                               std::optional<QString> dismissTooltip, QWidget* parent)
    : QAbstractButton(parent), _recommendation(std::move(recommendation)) {
    setObjectName(QStringLiteral("suggestionTile"));
    activateOnKeys(this);
    setAccessibleName(semanticsLabel(translate, _recommendation));
    const ThemeData& theme = ThemeData::current();
    auto* row = new QHBoxLayout(this);
    // The extra 28 keeps the text clear of the dismiss button, which is not in the layout. The
    // button covers the strip from 34 to 2 px before the right edge, and the content ends 38 px
    // before it, which leaves a gap of 4.
    row->setContentsMargins(10, 8, onDismiss ? 10 + 28 : 10, 8);
    row->setSpacing(12);
    auto* cover = new SuggestionCover(_recommendation.book(), this);
    row->addWidget(cover, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    auto* title = new ElidedLabel(_recommendation.book().title(), this);
    title->setObjectName(QStringLiteral("suggestionTitle"));
    // Titles are data and may contain "<" or "&"; plain text keeps the label from reading them as
    // markup. The author below is treated the same way.
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(style_sheets::boldInk(theme.colors.onSurface));
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A low minimum lets the layout narrow the label, which then elides, instead of a long title
    // widening the tile.
    title->setMinimumWidth(40);
    column->addWidget(title);
    const QString authorText = _recommendation.book().author().value_or(QString());
    if (!authorText.isEmpty()) {
        auto* author = new ElidedLabel(authorText, this);
        author->setObjectName(QStringLiteral("suggestionAuthor"));
        author->setTextFormat(Qt::PlainText);
        author->setStyleSheet(style_sheets::smallInk(theme.colors.onSurfaceVariant));
        author->setAttribute(Qt::WA_TransparentForMouseEvents);
        author->setMinimumWidth(40);
        column->addWidget(author);
    }
    _chips = new SuggestionReasonChips(_recommendation.reasons(),
                                       suggestion_views::sourceBadgeLabel(translate, _recommendation.source()), translate, this);
    // The chips have tooltips and so must receive the mouse themselves. They do not handle
    // presses, so Qt passes those on to the tile and a click on a chip still opens the suggestion.
    _chips->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    column->addSpacing(3);
    column->addWidget(_chips);
    column->addStretch(1);
    row->addLayout(column, 1);
    // Without a handler there is no button, and _dismiss is then tested for null before it is
    // moved.
    if (onDismiss) {
        _dismiss = new QToolButton(this);
        _dismiss->setObjectName(QStringLiteral("suggestionDismiss"));
        _dismiss->setIcon(material_icon::icon(QStringLiteral("close"), theme.colors.onSurfaceVariant, 16));
        _dismiss->setIconSize(QSize(16, 16));
        _dismiss->setFixedSize(32, 32);
        _dismiss->setAutoRaise(true);
        _dismiss->setCursor(Qt::PointingHandCursor);
        if (dismissTooltip) {
            _dismiss->setToolTip(suggestion_views::plainTooltip(*dismissTooltip));
            _dismiss->setAccessibleName(*dismissTooltip);
        }
        connect(_dismiss, &QToolButton::clicked, this, [onDismiss] { onDismiss(); });
    }
    // An empty onTap means the default, the page of the book. The navigator is held as a plain
    // pointer and must live as long as the tile.
    connect(this, &QAbstractButton::clicked, this, [this, onTap = std::move(onTap), navigator] {
        if (onTap) onTap();
        else suggestion_views::openBookDetails(navigator, _recommendation.book());
    });
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

bool SuggestionTile::hasHeightForWidth() const { return true; }

// The chips need more rows in a narrow tile, so the height depends on the width and is asked of
// the layout, which reaches the chips through their own heightForWidth().
int SuggestionTile::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

QSize SuggestionTile::sizeHint() const { return layout()->totalSizeHint(); }

void SuggestionTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown() || underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(ThemeData::current().colors.onSurface, isDown() ? 0.08 : 0.04));
        p.drawRoundedRect(rect(), 10, 10);
    }
    paintFocus(p, *this, 10);
}

void SuggestionTile::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    // Has to follow each change of width, as no layout positions the button.
    if (_dismiss) _dismiss->move(width() - 32 - 2, 2);
}

// --- MarkedCover ---

MarkedCover::MarkedCover(const Recommendation& recommendation, const TranslateFn& translate, QSize size, QWidget* parent)
    : QWidget(parent), _title(recommendation.book().title()) {
    setObjectName(QStringLiteral("markedCover"));
    setFixedSize(size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const QString cover = coverFor(recommendation.book(), recommendation.source());
    setProperty("coverUrl", cover);
    _hasCover = !cover.isEmpty();
    const auto badge = suggestion_views::sourceBadgeLabel(translate, recommendation.source());
    _badge = badge.has_value();
    QStringList lines{_title};
    const QString author = recommendation.book().author().value_or(QString());
    if (!author.isEmpty()) lines.append(author);
    if (badge) lines.append(*badge);
    // This widget lets the mouse through and would never show a tooltip itself, so it only stores
    // the text and CompactSuggestionCard turns it into its own tooltip.
    setProperty("tooltipText", lines.join(QLatin1Char('\n')));
    connectCoverLoads(this);
}

void MarkedCover::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeData& theme = ThemeData::current();
    const QRectF box = QRectF(rect()).adjusted(1, 0, -1, -2);
    const QPainterPath clip = paintCoverFrame(p, box, 8);
    if (_hasCover) {
        p.save();
        p.setClipPath(clip);
        CoverImageStore::instance().paint(p, box, CoverSpec{.coverUrl = property("coverUrl").toString(), .size = box.size(),
                                                            .borderRadius = 8},
                                          devicePixelRatioF());
        p.restore();
    } else {
        QFont font = QApplication::font();
        font.setPixelSize(std::max(9, qRound(10 * suggestion_views::textScale())));
        font.setWeight(QFont::DemiBold);
        // Must come before drawWrapped(), which both measures and draws with the painter's font.
        p.setFont(font);
        p.setPen(theme.colors.onSurfaceVariant);
        suggestion_views::drawWrapped(p, box.adjusted(5, 5, -5, -5), _title, 5);
    }
    paintCoverOutline(p, box, 8);
    if (_badge) {
        const QColor accent = tertiary();
        // An 18 px disc placed 4 px inside the top right corner of the cover; on a 64 px wide card
        // the box ends at 63 and the disc spans 41 to 59. Its surface-coloured fill makes the
        // icon's contrast independent of the cover image, and readable() is asked for that same
        // colour.
        const QRectF badge(box.right() - 4 - 18, box.top() + 4, 18, 18);
        p.setPen(Qt::NoPen);
        p.setBrush(theme.colors.surface);
        p.drawEllipse(badge);
        material_icon::paint(p, badge, QStringLiteral("explore_outlined"), readable(accent, theme.colors.surface, 3.0), 11);
    }
}

// --- CompactSuggestionCard ---

bool CompactSuggestionCard::isCompact(const QWidget* context) {
    return suggestion_views::isCompact(suggestion_views::windowSizeOf(context));
}
// The strip is as high as the cards in it, since the card constructor uses this value for its own
// height. Together with cardWidthFor() it gives 64 x 96 or 80 x 120, both in the ratio 2:3, so
// change the two in step.
int CompactSuggestionCard::stripHeightFor(const QSize& windowSize) { return suggestion_views::isCompact(windowSize) ? 96 : 120; }
int CompactSuggestionCard::cardWidthFor(const QSize& windowSize) { return suggestion_views::isCompact(windowSize) ? 64 : 80; }
int CompactSuggestionCard::stripHeight(const QWidget* context) { return stripHeightFor(suggestion_views::windowSizeOf(context)); }
int CompactSuggestionCard::cardWidth(const QWidget* context) { return cardWidthFor(suggestion_views::windowSizeOf(context)); }

CompactSuggestionCard::CompactSuggestionCard(Recommendation recommendation, const TranslateFn& translate,
                                             ShellNavigator* navigator, std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent) {
    setObjectName(QStringLiteral("compactSuggestionCard"));
    activateOnKeys(this);
    // Measured once, from the window the parent belongs to at this moment; the card does not
    // follow later changes of the window size.
    const QSize size(cardWidth(parent), stripHeight(parent));
    setFixedSize(size);
    _cover = new MarkedCover(recommendation, translate, size, this);
    setAccessibleName(SuggestionTile::semanticsLabel(translate, recommendation));
    // Reads a property that the MarkedCover constructor sets, so the cover has to be created
    // first.
    setToolTip(suggestion_views::plainTooltip(_cover->property("tooltipText").toString()));
    // A copy for the click handler, because the constructor's parameter is gone by the time of the
    // click.
    const Book book = recommendation.book();
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap), navigator, book] {
        if (onTap) onTap();
        else suggestion_views::openBookDetails(navigator, book);
    });
}

void CompactSuggestionCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintFocus(p, *this, 8);
}

// --- SeeAllSuggestionsCard ---

SeeAllSuggestionsCard::SeeAllSuggestionsCard(const QString& label, ShellNavigator* navigator, QWidget* parent)
    : QAbstractButton(parent) {
    setObjectName(QStringLiteral("seeAllSuggestionsCard"));
    activateOnKeys(this);
    setText(label);
    setAccessibleName(label);
    // Takes the same measures as CompactSuggestionCard, so the card lines up with the covers in a
    // strip.
    setFixedSize(CompactSuggestionCard::cardWidth(parent), CompactSuggestionCard::stripHeight(parent));
    connect(this, &QAbstractButton::clicked, this, [navigator] { suggestion_views::openRecommendations(navigator); });
}

void SeeAllSuggestionsCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor primary = ThemeData::current().colors.primary;
    const QColor ground = tint(primary, isDown() ? 0.16 : 0.08);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(withAlpha(primary, 0.4), 1));
    p.setBrush(ground);
    p.drawRoundedRect(box, 8, 8);
    const QColor ink = readable(primary, ground);
    QFont font = QApplication::font();
    font.setPixelSize(std::max(9, qRound(10 * suggestion_views::textScale())));
    font.setWeight(QFont::DemiBold);
    const QFontMetrics fm(font);
    const QRectF textBox(3, 0, width() - 6, 2 * fm.height());
    // Centres the icon (20), the gap (6) and room for two text lines as one block. In a card 96
    // high with 14 px lines, top is (96 - 20 - 6 - 28) / 2 = 21 and the label starts at 47. Two
    // lines are reserved even for a one-line label, and Qt::AlignTop keeps that line close under
    // the icon.
    const qreal top = (height() - 20 - 6 - textBox.height()) / 2;
    material_icon::paint(p, QRectF(0, top, width(), 20), QStringLiteral("arrow_forward_rounded"), ink, 20);
    p.setPen(ink);
    p.setFont(font);
    suggestion_views::drawWrapped(p, textBox.translated(0, top + 26), text(), 2, Qt::AlignTop);
    paintFocus(p, *this, 8);
}

// --- SeeAllLink ---

namespace suggestion_views_parts {
QFont linkFont() {
    QFont font = QApplication::font();
    font.setPixelSize(std::max(10, qRound(13 * suggestion_views::textScale())));
    font.setBold(true);
    return font;
}
}  // namespace suggestion_views_parts

SeeAllLink::SeeAllLink(const QString& label, std::function<void()> onTap, QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("seeAllLink"));
    activateOnKeys(this);
    setText(label);
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The press effect gives the feedback; the click itself comes from the button.
    new ScaleOnTap(this, {}, 0.95);
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap) onTap();
    });
}

QSize SeeAllLink::sizeHint() const {
    const QFontMetrics fm(linkFont());
    // Left padding 14, text, gap 6, arrow 16, right padding 12; paintEvent() repeats these
    // offsets. For a 100 px label the link is 148 wide and the arrow spans 120 to 136. The fixed
    // size policy holds the link to this size.
    return {14 + fm.horizontalAdvance(text()) + 6 + 16 + 12, std::max(32, fm.height() + 14)};
}

void SeeAllLink::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor primary = ThemeData::current().colors.primary;
    const QColor ground = tint(primary, isDown() ? 0.16 : 0.09);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(ground);
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    const QColor ink = readable(primary, ground);
    p.setPen(ink);
    p.setFont(linkFont());
    const int textWidth = QFontMetrics(linkFont()).horizontalAdvance(text());
    p.drawText(QRectF(14, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    material_icon::paint(p, QRectF(14 + textWidth + 6, 0, 16, height()), QStringLiteral("arrow_forward_rounded"), ink, 16);
    paintFocus(p, *this, box.height() / 2);
}

// --- PersonalSuggestionsSection ---

PersonalSuggestionsSection::PersonalSuggestionsSection(SuggestionFeed feed, TranslateFn translate, ShellNavigator* navigator,
                                                       QWidget* parent)
    : QWidget(parent), _feed(std::move(feed)), _translate(std::move(translate)), _navigator(navigator) {
    setObjectName(QStringLiteral("personalSuggestionsSection"));
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(10);
    // Subscribes before the load is started below, so that the notice of its result finds the
    // section listening.
    if (_feed.subscribe) _feed.subscribe(this, [this] { rebuild(); });
    // After the first frame, and only while the section still exists.
    QTimer::singleShot(0, this, [this] {
        if (_feed.load) _feed.load();
    });
    // Shows what the feed already holds. This runs before the delayed load, so a feed with earlier
    // results appears at once and an empty one leaves the section without a body.
    rebuild();
}

// Looks only in the current body. One that rebuild() has replaced may still exist until the event
// loop deletes it, but its tiles are no longer found.
QList<SuggestionTile*> PersonalSuggestionsSection::tiles() const {
    return _body ? _body->findChildren<SuggestionTile*>() : QList<SuggestionTile*>{};
}

void PersonalSuggestionsSection::rebuild() {
    if (_body) {
        // Hidden first, because deleteLater() keeps the old body until control returns to the
        // event loop and it would otherwise show beside the new one. Deleting it at once could
        // destroy a tile whose click handler is still running, as a dismissal can lead to a
        // rebuild.
        _body->hide();
        _body->deleteLater();
        _body = nullptr;
    }
    // The link was a child of the old body, so the pointer is cleared before the early return can
    // leave it dangling.
    _seeAll = nullptr;
    // An unset callback counts as "no", here and in the checks that follow, so a partly filled
    // feed leaves the section hidden instead of failing.
    const bool arrived = _feed.personalArrived && _feed.personalArrived();
    _shown = arrived && _feed.hasVisibleSuggestions && _feed.hasVisibleSuggestions();
    if (!_shown) {
        updateGeometry();
        return;
    }
    const QList<Recommendation> digest = _feed.blendedDigest ? _feed.blendedDigest(5) : QList<Recommendation>{};
    const bool truncated = _feed.digestIsTruncated && _feed.digestIsTruncated();
    _body = new QWidget(this);
    auto* column = new QVBoxLayout(_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new SectionHeader(QStringLiteral("auto_awesome"), _translate(QStringLiteral("recommendations_personal")), _body));
    auto* inner = new QWidget;
    auto* list = new QVBoxLayout(inner);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    // The tiles' handlers hold this guarded pointer, which turns null when the section is
    // destroyed, and they test it before they touch the feed.
    QPointer<PersonalSuggestionsSection> self(this);
    for (int i = 0; i < digest.size(); ++i) {
        const Recommendation& suggestion = digest[i];
        if (i > 0) list->addWidget(new SuggestionSeparator(inner));
        // Left empty for a suggestion that is not external; the tile then opens the book's page by
        // itself.
        std::function<void()> onTap;
        if (suggestion.source() == QLatin1String("external")) {
            onTap = [self, suggestion] {
                if (self && self->_feed.openExternal) self->_feed.openExternal(self, suggestion);
            };
        }
        std::function<void()> onDismiss;
        // A suggestion with a key is dismissed by that key, otherwise by the id of its book. With
        // neither, onDismiss stays empty and the tile gets no close button. Key and id are copied
        // into the handlers, since the digest lives only until this method returns.
        if (suggestion.key()) {
            onDismiss = [self, key = *suggestion.key()] {
                if (self && self->_feed.dismissExternal) self->_feed.dismissExternal(self, key);
            };
        } else if (suggestion.book().id()) {
            onDismiss = [self, id = *suggestion.book().id()] {
                if (self && self->_feed.dismissPersonal) self->_feed.dismissPersonal(self, id);
            };
        }
        list->addWidget(new SuggestionTile(suggestion, _translate, _navigator, std::move(onTap), std::move(onDismiss),
                                           _translate(QStringLiteral("recommendation_not_interested")), inner));
    }
    if (truncated) {
        _seeAll = new SeeAllLink(_translate(QStringLiteral("see_all_recommendations")),
                                 [nav = _navigator] { suggestion_views::openRecommendations(nav); }, inner);
        list->addSpacing(8);
        list->addWidget(_seeAll, 0, Qt::AlignHCenter);
    }
    column->addWidget(new SectionCard(inner, QMargins(6, 10, 6, 10), _body));
    _layout->addWidget(_body);
    updateGeometry();
}

// --- SuggestionsAppBarAction ---

SuggestionsAppBarAction::SuggestionsAppBarAction(SuggestionFeed feed, const TranslateFn& translate, ShellNavigator* navigator,
                                                 QColor color, QString buttonStyle, QWidget* parent)
    : QWidget(parent), _feed(std::move(feed)) {
    setObjectName(QStringLiteral("suggestionsAppBarAction"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _button = new QToolButton(this);
    _button->setObjectName(QStringLiteral("openRecommendationsButton"));
    _button->setIcon(material_icon::icon(QStringLiteral("auto_awesome"), color, 24));
    _button->setIconSize(QSize(24, 24));
    _button->setAutoRaise(true);
    _button->setCursor(Qt::PointingHandCursor);
    const QString tooltip = translate(QStringLiteral("tooltip_open_recommendations"));
    _button->setToolTip(suggestion_views::plainTooltip(tooltip));
    _button->setAccessibleName(tooltip);
    // An empty style is not applied, so the button keeps the look it inherits.
    if (!buttonStyle.isEmpty()) _button->setStyleSheet(buttonStyle);
    layout->addWidget(_button);
    connect(_button, &QToolButton::clicked, this, [navigator] { suggestion_views::openRecommendations(navigator); });
    if (_feed.subscribe) _feed.subscribe(this, [this] { refreshShown(); });
    _shown = true;  // so that the first refresh applies
    refreshShown();
}

// A hidden action reports a size of zero, so that the app bar keeps no gap for it.
QSize SuggestionsAppBarAction::sizeHint() const { return _shown ? _button->sizeHint() : QSize(0, 0); }

void SuggestionsAppBarAction::refreshShown() {
    // Depends only on whether the personal suggestions have arrived, not on whether any are
    // visible. The button can therefore be shown while PersonalSuggestionsSection is empty.
    const bool shown = _feed.personalArrived && _feed.personalArrived();
    // Avoids a new layout when nothing changed. If the suggestions are there from the start, the
    // constructor's call ends here and the button stays visible, which is its default.
    if (shown == _shown) return;
    _shown = shown;
    _button->setVisible(shown);
    updateGeometry();
}
