/*
 * Draws the badges, the track rings, the streak chip and the dialog that lists a track's levels.
 * Helpers measure and paint short paragraphs, pick readable ink and render badge art; the badge
 * and track widgets use the text helpers for both their size hints and their painting, so the two
 * must add up the same heights. The badge and track containers choose between one row of four and
 * two rows of two when their width changes. Sizes also depend on isWide(), that is on the window
 * and not on the widget, so the containers refresh their children's geometry on each resize. A
 * click on a track opens the dialog, which deletes itself when closed.
 */
#include "widgets/gamification/gamification_views.h"

#include <algorithm>
#include <cmath>

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QTextLayout>
#include <QVBoxLayout>

#include "theme/accessible_colors.h"
#include "theme/gamification_colors.h"
#include "theme/material_palette.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"
#include "widgets/messages/celebration_overlays.h"

namespace gamification_views {

namespace {

// The glyph that stands for each badge until its artwork is drawn.
const char* badgeGlyph(int index) {
    switch (index) {
        case 0: return "explore";
        case 1: return "school";
        case 2: return "menu_book";
        default: return "workspace_premium";
    }
}

}  // namespace

// Paints a white disc, a smaller one in `fill` and the icon on top. With an icon of 10 and a
// padding of 4 the radius is 5 + 4 + 2 = 11, the last 2 being the white rim. BadgeItemView works
// out the same radius to place the marker, so a change here has to be made there too. The painter
// is left with no pen and the fill as its brush.
void markerDisc(QPainter& p, const QPointF& centre, qreal iconSize, qreal padding, const QColor& fill,
                const QString& icon, const QColor& ink) {
    const qreal r = iconSize / 2 + padding + 2;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(centre, r, r);
    p.setBrush(fill);
    p.drawEllipse(centre, r - 2, r - 2);
    material_icon::paint(p, QRectF(centre.x() - iconSize / 2, centre.y() - iconSize / 2, iconSize, iconSize), icon, ink,
                         int(std::lround(iconSize)));
}

namespace {

// A laid-out paragraph of at most maxLines lines; the last line is elided when text remains.
struct Lines {
    QStringList texts;
    qreal lineHeight = 0;
};

// Breaks the text with QTextLayout. Empty text or a width of 0 or less gives no lines, though the
// line height is still filled in. Both linesHeight() and paintLines() go through here, so the
// height measured for a widget is the height painted, given the same font and width.
Lines layOut(const QString& text, const QFont& font, qreal width, int maxLines) {
    Lines out;
    const QFontMetricsF metrics(font);
    out.lineHeight = metrics.height();
    if (text.isEmpty() || width <= 0) return out;
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (out.texts.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The width has to be set before textLength() is asked, as that is what breaks the line.
        line.setLineWidth(width);
        const bool last = out.texts.size() == maxLines - 1;
        if (last && line.textStart() + line.textLength() < text.size()) {
            // The last allowed line takes all the text that is left, not just its own share, so
            // that the ellipsis falls where the width runs out. simplified() turns line breaks in
            // the rest into spaces.
            out.texts << metrics.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
        } else {
            // Trimming drops the space at the break, which would push centred lines off the
            // middle.
            out.texts << text.mid(line.textStart(), line.textLength()).trimmed();
        }
    }
    layout.endLayout();
    return out;
}

}  // namespace

QColor readableInkOn(const QColor& background, const QColor& ink, double minimum) {
    return accessible_colors::readableOn(background, ink, minimum);
}

// Meant for text on the summary card, as the contrast is measured against one end of that card's
// gradient. Text on another surface needs readableInkOn() with its own background, as in
// StreakWidget.
QColor readableInk(const QColor& ink, double minimum) {
    const bool dark = ThemeData::current().colors.dark;
    // The darker end of the card's gradient is the harder one on a light card, and the other way round.
    return readableInkOn(dark ? gamification_colors::kCardDarkTo : gamification_colors::kCardLightTo, ink, minimum);
}

// Asks for the width of the whole window, so widgets in one window agree on their sizes. A width
// of exactly 600 is still narrow, and so is a null widget. A widget without a parent is its own
// window, so the answer can change once it is placed.
bool isWide(const QWidget* widget) { return widget && widget->window() && widget->window()->width() > 600; }

void badgeEmblem(QPainter& painter, const QRectF& box, int badgeIndex, bool locked) {
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels(int(std::ceil(box.width() * dpr)), int(std::ceil(box.height() * dpr)));
    if (pixels.isEmpty()) return;
    QImage art(pixels, QImage::Format_ARGB32_Premultiplied);
    art.setDevicePixelRatio(dpr);
    art.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the pixels are read and changed below.
        QPainter p(&art);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF local(0, 0, box.width(), box.height());
        const QColor color = celebrations::getBadgeInfo(badgeIndex).color;
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(local.adjusted(1, 1, -1, -1));
        material_icon::paint(p, local, QLatin1String(badgeGlyph(badgeIndex)), Qt::white,
                             int(std::lround(box.height() * 0.6)));
    }
    if (locked) {
        for (int y = 0; y < art.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(art.scanLine(y));
            for (int x = 0; x < art.width(); ++x) {
                const QRgb c = row[x];
                // The weights add up to 1, so the grey never exceeds the largest channel and the
                // pixel stays valid with premultiplied alpha. Opaque pure red becomes 54, as
                // 0.2126 × 255 is about 54.2.
                const int grey = int(std::lround(0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c)));
                row[x] = qRgba(grey, grey, grey, qAlpha(c));
            }
        }
    }
    painter.save();
    painter.setOpacity(painter.opacity() * (locked ? 0.4 : 1.0));
    painter.drawImage(box, art);
    painter.restore();
}

// Keeps the last word only: "Curious Reader" gives "Reader". A name without a space stays whole.
QString badgeShortName(const QString& translatedName) {
    const QStringList words = translatedName.split(QLatin1Char(' '));
    return words.isEmpty() ? translatedName : words.last();
}

// Below level 3 the count stands against the next threshold, as in "30/50", with a tick once it is
// reached, as in "50/50 ✓". From level 3 on only the count and the tick are shown.
QString trackCounter(const TrackProgress& progress) {
    const QString tick = QStringLiteral(" \u2713");
    if (progress.level >= 3) return QString::number(progress.current) + tick;
    QString text = QString::number(progress.current) + QLatin1Char('/') + QString::number(progress.nextThreshold);
    if (progress.current >= progress.nextThreshold) text += tick;
    return text;
}

// The table is indexed by the enum's value, so its rows must stay in the order of
// GamificationTrack and a new track needs a row. The entries are static, which makes the returned
// reference good for the whole run.
const TrackLook& trackLook(GamificationTrack track) {
    static const TrackLook looks[] = {
        {"track_collector", "gamification_collector_desc", material_palette::kBlue, "collections_bookmark", "library_books"},
        {"track_reader", "gamification_reader_desc", material_palette::kGreen, "menu_book", "menu_book"},
        {"track_lender", "gamification_lender_desc", material_palette::kOrange, "volunteer_activism", "handshake"},
        {"track_cataloguer", "gamification_cataloguer_desc", material_palette::kPurple, "list_alt", "sort"},
    };
    return looks[int(track)];
}

const QList<int>& levelThresholds() {
    static const QList<int> thresholds{25, 50, 100, 250, 500, 1000};
    return thresholds;
}

// Returns the height used, so the caller can put the next text below it. Only the box's left, top
// and width count: its height does not clip. Two lines of 15 px return 30, and empty text returns
// 0.
qreal paintLines(QPainter& painter, const QRectF& box, const QString& text, const QFont& font, const QColor& color,
                 int maxLines, Qt::Alignment align) {
    const Lines lines = layOut(text, font, box.width(), maxLines);
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    qreal y = box.top();
    for (const QString& line : lines.texts) {
        painter.drawText(QRectF(box.left(), y, box.width(), lines.lineHeight), int(align | Qt::AlignVCenter), line);
        y += lines.lineHeight;
    }
    painter.restore();
    return y - box.top();
}

qreal linesHeight(const QString& text, const QFont& font, qreal width, int maxLines) {
    const Lines lines = layOut(text, font, width, maxLines);
    return lines.lineHeight * qreal(lines.texts.size());
}

}  // namespace gamification_views

using gamification_views::isWide;

namespace {

QColor gvAlpha(QColor color, qreal a) {
    color.setAlphaF(a);
    return color;
}

QFont gvFont(int pixels, bool bold = false) {
    QFont font = ThemeData::current().baseFont();
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QString gvTranslated(const TranslateFn& translate, const QString& key) { return translate ? translate(key) : key; }

}  // namespace

// --- Badges ---------------------------------------------------------------------------------

BadgeItemView::BadgeItemView(int index, bool unlocked, TranslateFn translate, QWidget* parent)
    : QWidget(parent), _index(index), _unlocked(unlocked) {
    const celebrations::BadgeInfo info = celebrations::getBadgeInfo(index);
    const QString name = gvTranslated(translate, info.nameKey);
    _shortName = gamification_views::badgeShortName(name);
    _description = gvTranslated(translate, info.descriptionKey);
    setObjectName(QStringLiteral("badgeItem"));
    setAccessibleName(name);
    setAccessibleDescription(_description);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// Adds up what paintEvent() draws from top to bottom: the square, 8 px, the name on one line, 4 px
// and up to two lines of description 8 px narrower than the widget. With a name line of 15 and
// description lines of 13, a narrow window gives 70 + 8 + 15 + 4 + 26 = 123. A change to either
// function has to be matched in the other.
int BadgeItemView::heightForWidth(int width) const {
    const bool wide = isWide(this);
    const int s = wide ? 80 : 70;
    const QFont nameFont = gvFont(wide ? 16 : 12, _unlocked);
    const QFont descFont = gvFont(wide ? 12 : 10);
    // At least 1, because a width of 0 or less would make layOut() return no lines.
    const qreal inner = std::max(1, width - 8);
    return int(std::ceil(s + 8 + QFontMetricsF(nameFont).height() + 4 +
                         gamification_views::linesHeight(_description, descFont, inner, 2)));
}

QSize BadgeItemView::sizeHint() const {
    const int s = isWide(this) ? 80 : 70;
    return {s + 24, heightForWidth(s + 24)};
}

QSize BadgeItemView::minimumSizeHint() const {
    const int s = isWide(this) ? 80 : 70;
    return {s, heightForWidth(s)};
}

void BadgeItemView::paintEvent(QPaintEvent*) {
    const bool wide = isWide(this);
    const qreal s = wide ? 80 : 70;
    const celebrations::BadgeInfo info = celebrations::getBadgeInfo(_index);
    const QColor grey = material_palette::kGrey;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF square((width() - s) / 2, 0, s, s);
    // The 4 px pen is centred on its path, so the inset of 2 keeps the ring within the square. The
    // disc below starts 6 px in and leaves a gap of 2 px.
    p.setPen(QPen(_unlocked ? gvAlpha(info.color, 0.3) : gvAlpha(grey, 0.2), 4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(square.adjusted(2, 2, -2, -2));
    p.setPen(Qt::NoPen);
    p.setBrush(_unlocked ? gvAlpha(info.color, 0.1) : gvAlpha(grey, 0.1));
    p.drawEllipse(square.adjusted(6, 6, -6, -6));
    const QRectF art(square.center().x() - s / 4, square.center().y() - s / 4, s / 2, s / 2);
    gamification_views::badgeEmblem(p, art, _index, !_unlocked);
    if (_unlocked) {
        // The same radius markerDisc() uses, 11 here and 13 for the lock below. Taking it off the
        // square's edges makes the marker touch them, at the top right when unlocked and at the
        // bottom right when locked.
        const qreal r = 10.0 / 2 + 4 + 2;
        gamification_views::markerDisc(p, QPointF(square.right() - r, square.top() + r), 10, 4, info.color,
                                       QStringLiteral("check"), accessible_colors::foregroundOn(info.color));
    } else {
        const qreal r = 12.0 / 2 + 5 + 2;
        gamification_views::markerDisc(p, QPointF(square.right() - r, square.bottom() - r), 12, 5,
                                       material_palette::kGrey300, QStringLiteral("lock"), material_palette::kGrey600);
    }
    const ThemeData& look = ThemeData::current();
    const QFont nameFont = gvFont(wide ? 16 : 12, _unlocked);
    const QRectF text(4, s + 8, width() - 8, height() - s - 8);
    const qreal used = gamification_views::paintLines(p, text, _shortName, nameFont,
                                                      gamification_views::readableInk(_unlocked ? info.color : grey), 1,
                                                      Qt::AlignHCenter);
    gamification_views::paintLines(p, QRectF(4, s + 8 + used + 4, width() - 8, height()), _description,
                                   gvFont(wide ? 12 : 10),
                                   gamification_views::readableInk(_unlocked ? look.text.bodySmall.color : grey), 2,
                                   Qt::AlignHCenter);
}

BadgeCollectionWidget::BadgeCollectionWidget(int statusLevel, TranslateFn translate, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("badgeCollection"));
    const int current = gamification_levels::badgeIndexOf(statusLevel);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 0);
    column->setSpacing(0);
    _title = new QLabel(gvTranslated(translate, QStringLiteral("badge_collection")).toUpper(), this);
    _title->setObjectName(QStringLiteral("badgeCollectionTitle"));
    _title->setAlignment(Qt::AlignHCenter);
    _title->setTextFormat(Qt::PlainText);
    column->addWidget(_title);
    column->addSpacing(12);
    _grid = new QGridLayout;
    _grid->setContentsMargins(0, 0, 0, 0);
    _grid->setHorizontalSpacing(0);
    _grid->setVerticalSpacing(16);
    column->addLayout(_grid);
    // Badges up to and including the current index are unlocked: an index of 1 unlocks 0 and 1.
    for (int i = 0; i < 4; ++i) _badges << new BadgeItemView(i, i <= current, translate, this);
    // A first layout for an assumed width: 400 less the 32 px of margins is 368, so two rows.
    // resizeEvent() arranges again once the real width is known.
    arrange(400);
}

// Title font, colour and size hints are refreshed on every call, because isWide() can flip while
// the number of rows stays the same. The grid is touched only when the number of rows changes.
void BadgeCollectionWidget::arrange(int width) {
    const int allowed = width - 32;
    // One row needs a widget at least 432 px wide, 400 without the margins.
    const int rows = allowed >= 400 ? 1 : 2;
    const bool wide = isWide(this);
    QFont font = gvFont(wide ? 16 : 12, true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    _title->setFont(font);
    QPalette palette = _title->palette();
    palette.setColor(QPalette::WindowText, ThemeData::current().text.bodySmall.color);
    _title->setPalette(palette);
    for (BadgeItemView* b : _badges) b->updateGeometry();
    if (rows == _rows) return;
    _rows = rows;
    // Removing a badge from the grid does not delete it; the same widgets are placed again.
    for (BadgeItemView* b : _badges) _grid->removeWidget(b);
    // The stretch of all four columns is cleared first, or columns 2 and 3 would keep their share
    // of the width when going from one row to two.
    for (int c = 0; c < 4; ++c) _grid->setColumnStretch(c, 0);
    for (int i = 0; i < 4; ++i) {
        if (rows == 1) _grid->addWidget(_badges[i], 0, i);
        else _grid->addWidget(_badges[i], i / 2, i % 2);
    }
    for (int c = 0; c < (rows == 1 ? 4 : 2); ++c) _grid->setColumnStretch(c, 1);
}

void BadgeCollectionWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange(event->size().width());
}

// --- Tracks ---------------------------------------------------------------------------------

namespace {

QFont trackBase(const QWidget* widget, bool bold) {
    const ThemeData& look = ThemeData::current();
    QFont font = (isWide(widget) ? look.text.bodyMedium : look.text.bodySmall).font(look.fontFamily);
    font.setBold(bold);
    return font;
}

}  // namespace

TrackProgressWidget::TrackProgressWidget(Values values, TranslateFn translate, QWidget* parent)
    : QAbstractButton(parent), _values(std::move(values)), _translate(std::move(translate)) {
    setObjectName(QStringLiteral("trackProgress"));
    _description = gvTranslated(_translate, _values.descriptionKey);
    setText(_values.label);
    setAccessibleName(_values.label + QStringLiteral(", ") + counterText());
    setAccessibleDescription(_description);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    connect(this, &QAbstractButton::clicked, this, [this] {
        gamification_views::showTrackLevelInfo(this, _values.color, _values.icon, _values.progress, _values.label,
                                               _translate);
    });
}

// Mirrors paintEvent(): the ring, 8 px, two lines in the bold font's height for label and counter,
// 2 px, then the description. A size of 70 with lines of 16 and 26 px of description gives 70 + 8
// + 32 + 2 + 26 = 138.
int TrackProgressWidget::heightForWidth(int width) const {
    const qreal line = QFontMetricsF(trackBase(this, true)).height();
    const QFont desc = gvFont(isWide(this) ? 12 : 10);
    return int(std::ceil(_values.size + 8 + line * 2 + 2 +
                         gamification_views::linesHeight(_description, desc, std::max(1, width - 8), 2)));
}

QSize TrackProgressWidget::sizeHint() const { return {_values.size + 30, heightForWidth(_values.size + 30)}; }

QSize TrackProgressWidget::minimumSizeHint() const { return {_values.size, heightForWidth(_values.size)}; }

// Space already clicks through QAbstractButton; Return and Enter are added here. animateClick()
// shows the button pressed for a moment and then emits clicked, so the dialog opens through the
// same connection as for the mouse.
void TrackProgressWidget::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void TrackProgressWidget::paintEvent(QPaintEvent*) {
    const qreal s = _values.size;
    const QColor color = _values.color;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF square((width() - s) / 2, 0, s, s);
    const QRectF ring = square.adjusted(3, 3, -3, -3);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(gvAlpha(color, 0.2), 6));
    p.drawEllipse(ring);
    const double share = std::clamp(_values.progress.progress, 0.0, 1.0);
    if (share > 0) {
        p.setPen(QPen(color, 6, Qt::SolidLine, Qt::FlatCap));
        // Qt counts arcs in sixteenths of a degree, with 90 × 16 at the top and negative spans
        // going clockwise. A share of 0.25 gives a span of -1440, a quarter turn. The flat cap set
        // above keeps the end from reaching past the share.
        p.drawArc(ring, 90 * 16, -int(std::lround(share * 360 * 16)));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(gvAlpha(color, 0.1));
    const QPointF c = square.center();
    p.drawEllipse(c, 21, 21);
    material_icon::paint(p, QRectF(c.x() - 13, c.y() - 13, 26, 26), _values.icon, color, 24);
    if (_values.progress.level > 0) {
        const int textSize = isWide(this) ? 12 : 10;
        const QFont digits = gvFont(textSize, true);
        const QString level = QString::number(_values.progress.level);
        // Never narrower than the text size, so a narrow digit does not shrink the disc, while a
        // wider number makes it grow.
        const qreal inner = std::max<qreal>(textSize, QFontMetricsF(digits).horizontalAdvance(level));
        const qreal r = inner / 2 + 4 + 2;
        // The shift of 2 px puts the coloured disc, whose radius is 2 px smaller than the white
        // one's, flush with the square's top and right edges.
        const QPointF at(square.right() - r + 2, square.top() + r - 2);
        p.setBrush(Qt::white);
        p.drawEllipse(at, r, r);
        const QColor levelColor = QColor::fromRgba(gamification_levels::levelColor(_values.progress.level));
        p.setBrush(levelColor);
        p.drawEllipse(at, r - 2, r - 2);
        p.setFont(digits);
        p.setPen(accessible_colors::foregroundOn(levelColor));
        p.drawText(QRectF(at.x() - r, at.y() - r, 2 * r, 2 * r), Qt::AlignCenter, level);
    }
    if (hasFocus()) {
        p.setPen(QPen(ThemeData::current().colors.primary, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }
    const QFont labelFont = trackBase(this, true);
    const QFont counterFont = trackBase(this, false);
    const qreal line = QFontMetricsF(labelFont).height();
    qreal y = s + 8;
    gamification_views::paintLines(p, QRectF(0, y, width(), line), _values.label, labelFont,
                                   gamification_views::readableInk(color), 1, Qt::AlignHCenter);
    y += line;
    gamification_views::paintLines(p, QRectF(0, y, width(), line), counterText(), counterFont,
                                   gamification_views::readableInk(material_palette::kGrey), 1,
                                   Qt::AlignHCenter);
    y += line + 2;
    gamification_views::paintLines(p, QRectF(4, y, width() - 8, height() - y), _description,
                                   gvFont(isWide(this) ? 12 : 10),
                                   gamification_views::readableInk(ThemeData::current().text.bodySmall.color), 2,
                                   Qt::AlignHCenter);
}

TracksProgressRow::TracksProgressRow(GamificationStatus status, TranslateFn translate, QWidget* parent)
    : QWidget(parent), _status(std::move(status)), _translate(std::move(translate)) {
    setObjectName(QStringLiteral("tracksProgressRow"));
    _grid = new QGridLayout(this);
    _grid->setContentsMargins(0, 0, 0, 0);
    _grid->setHorizontalSpacing(0);
    _grid->setVerticalSpacing(16);
    // Just above the limit of 400, so the first layout has four rings in a row until resizeEvent()
    // brings the real width.
    arrange(401);
}

// Unlike the badges, the tracks are built anew when the number of rows changes, because one row
// and two rows take their icons from different fields of TrackLook. Otherwise only their size
// hints are refreshed, which depend on the window's width.
void TracksProgressRow::arrange(int width) {
    const int rows = width > 400 ? 1 : 2;
    for (TrackProgressWidget* t : _tracks) t->updateGeometry();
    if (rows == _rows) return;
    _rows = rows;
    for (TrackProgressWidget* t : _tracks) {
        _grid->removeWidget(t);
        t->hide();
        // Detached at once, so the old widgets no longer count as children of the row, and deleted
        // later from the event loop.
        t->setParent(nullptr);
        t->deleteLater();
    }
    _tracks.clear();
    for (int c = 0; c < 4; ++c) _grid->setColumnStretch(c, 0);
    int i = 0;
    for (GamificationTrack track : kGamificationTracks) {
        const gamification_views::TrackLook& look = gamification_views::trackLook(track);
        // The label is passed translated but the description as a key, which TrackProgressWidget
        // translates itself.
        TrackProgressWidget::Values values{_status.track(track), gvTranslated(_translate, QLatin1String(look.labelKey)),
                                           QLatin1String(look.descriptionKey),
                                           QLatin1String(rows == 1 ? look.icon : look.compactIcon), look.color, 70};
        auto* view = new TrackProgressWidget(std::move(values), _translate, this);
        view->setObjectName(QStringLiteral("track:") + gamificationTrackKey(track));
        if (rows == 1) _grid->addWidget(view, 0, i, Qt::AlignTop);
        else _grid->addWidget(view, i / 2, i % 2, Qt::AlignTop);
        _tracks << view;
        ++i;
    }
    for (int c = 0; c < (rows == 1 ? 4 : 2); ++c) _grid->setColumnStretch(c, 1);
}

void TracksProgressRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange(event->size().width());
}

// --- Streak chip ----------------------------------------------------------------------------

StreakWidget::StreakWidget(StreakInfo streak, TranslateFn translate, QWidget* parent)
    : QWidget(parent), _streak(streak), _days(gvTranslated(translate, QStringLiteral("days"))) {
    setObjectName(QStringLiteral("streakChip"));
    if (!isEmptyBox()) setAccessibleName(QString::number(_streak.current) + QLatin1Char(' ') + _days);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The widths follow the steps of x in paintEvent(): 12 margin, 20 icon, 4 gap, number, 4 gap,
// word, 12 margin. A number 18 px wide and a word of 30 make 100. The size policy is Fixed, so a
// layout gives the chip this size, and a step changed in one place must be changed in the other.
QSize StreakWidget::sizeHint() const {
    if (isEmptyBox()) return {0, 0};
    const qreal number = QFontMetricsF(gvFont(16, true)).horizontalAdvance(QString::number(_streak.current));
    const qreal days = QFontMetricsF(gvFont(12)).horizontalAdvance(_days);
    const qreal h = std::max<qreal>(20, QFontMetricsF(gvFont(16, true)).height());
    return {int(std::ceil(12 + 20 + 4 + number + 4 + days + 12)), int(std::ceil(h + 12))};
}

void StreakWidget::paintEvent(QPaintEvent*) {
    if (isEmptyBox()) return;
    const QColor orange = material_palette::kOrange;
    const bool dark = ThemeData::current().colors.dark;
    // The chip is painted with translucent orange, so contrast has to be measured against what
    // that looks like over the card. This colour serves only that measurement; it is not painted
    // itself.
    const QColor chipFill = accessible_colors::composite(gvAlpha(orange, 0.1), dark ? gamification_colors::kCardDarkTo
                                                                                      : gamification_colors::kCardLightTo);
    const QColor ink = gamification_views::readableInkOn(chipFill, orange);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(gvAlpha(orange, 0.5), 1));
    p.setBrush(gvAlpha(orange, 0.1));
    const qreal radius = std::min<qreal>(20, box.height() / 2);
    p.drawRoundedRect(box, radius, radius);
    qreal x = 12;
    const qreal mid = height() / 2.0;
    material_icon::paint(p, QRectF(x, mid - 10, 20, 20), QStringLiteral("local_fire_department"), orange, 20);
    x += 24;
    const QFont numberFont = gvFont(16, true);
    const QString number = QString::number(_streak.current);
    const qreal numberWidth = QFontMetricsF(numberFont).horizontalAdvance(number);
    p.setFont(numberFont);
    p.setPen(ink);
    p.drawText(QRectF(x, 0, numberWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, number);
    x += numberWidth + 4;
    p.setFont(gvFont(12));
    // The paler ink for the word goes through the contrast check again, since 80% alpha lowers the
    // contrast the number's ink had.
    p.setPen(gamification_views::readableInkOn(chipFill, gvAlpha(ink, 0.8)));
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, _days);
}

// --- Level dialog ---------------------------------------------------------------------------

namespace {

// Shows the count so far and the level thresholds for one track, each marked as reached or still
// locked. The progress is read in the constructor, so an open dialog does not follow later
// changes. The window has no frame and is translucent, so paintEvent() has to draw the rounded
// panel.
class TrackLevelDialog final : public QDialog {
public:
    TrackLevelDialog(QWidget* parent, const QColor& color, const QString& icon, const TrackProgress& progress,
                     const QString& label, const TranslateFn& translate)
        : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
        setObjectName(QStringLiteral("trackLevelDialog"));
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_DeleteOnClose);
        setAccessibleName(label);
        const ThemeData& look = ThemeData::current();
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 12);
        column->setSpacing(0);

        auto* title = new QHBoxLayout;
        title->setSpacing(12);
        auto* iconLabel = new QLabel(this);
        iconLabel->setPixmap(material_icon::pixmap(icon, color, 28, devicePixelRatioF()));
        title->addWidget(iconLabel);
        auto* name = new QLabel(label, this);
        name->setTextFormat(Qt::PlainText);
        name->setObjectName(QStringLiteral("trackLevelTitle"));
        QFont nameFont = look.text.titleLarge.font(look.fontFamily);
        nameFont.setBold(true);
        name->setFont(nameFont);
        name->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
        title->addWidget(name, 1);
        column->addLayout(title);
        column->addSpacing(16);

        const auto text = [this, &look](const QString& t, int weight) {
            auto* l = new QLabel(t, this);
            l->setTextFormat(Qt::PlainText);
            l->setWordWrap(true);
            QFont f = look.text.bodyMedium.font(look.fontFamily);
            f.setWeight(QFont::Weight(weight));
            l->setFont(f);
            return l;
        };
        column->addWidget(text(gvTranslated(translate, QStringLiteral("badge_progress_info")), 500));
        column->addSpacing(12);

        auto* current = new QFrame(this);
        current->setObjectName(QStringLiteral("trackLevelCurrent"));
        // The selector names this one frame, so the labels inside do not take on its background
        // and rounded corners.
        current->setStyleSheet(QStringLiteral("QFrame#trackLevelCurrent { background: %1; border-radius: 8px; }")
                                   .arg(gvAlpha(color, 0.1).name(QColor::HexArgb)));
        auto* currentRow = new QHBoxLayout(current);
        currentRow->setContentsMargins(12, 12, 12, 12);
        currentRow->setSpacing(8);
        auto* star = new QLabel(current);
        star->setPixmap(material_icon::pixmap(QStringLiteral("star"), color, 20, devicePixelRatioF()));
        currentRow->addWidget(star);
        auto* count = new QLabel(gvTranslated(translate, QStringLiteral("current")) + QStringLiteral(": ") +
                                     QString::number(progress.current),
                                 current);
        count->setObjectName(QStringLiteral("trackLevelCount"));
        count->setTextFormat(Qt::PlainText);
        count->setFont(gvFont(16, true));
        count->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
        currentRow->addWidget(count, 1);
        column->addWidget(current);
        column->addSpacing(16);
        column->addWidget(text(gvTranslated(translate, QStringLiteral("badge_levels_title")), 500));
        column->addSpacing(8);

        const QStringList tiers = celebrations::trackTierNames(translate);
        const QList<int>& thresholds = gamification_views::levelThresholds();
        QColor reachedInk = look.colors.onSurface;
        reachedInk.setAlphaF(0.87);
        for (int i = 0; i < thresholds.size(); ++i) {
            // The tick depends on the count, the bold type below on the level. With a count of 60
            // and level 2, the rows for 25 and 50 are ticked and the one for 50 is bold.
            const bool reached = progress.current >= thresholds[i];
            auto* row = new QHBoxLayout;
            row->setContentsMargins(0, 4, 0, 4);
            row->setSpacing(12);
            auto* disc = new QLabel(this);
            disc->setFixedSize(24, 24);
            disc->setAlignment(Qt::AlignCenter);
            disc->setPixmap(material_icon::pixmap(reached ? QStringLiteral("check") : QStringLiteral("lock_outline"),
                                                  reached ? QColor(Qt::white) : material_palette::kGrey600, 14,
                                                  devicePixelRatioF()));
            disc->setStyleSheet(QStringLiteral("background: %1; border-radius: 12px;")
                                    .arg((reached ? color : material_palette::kGrey300).name()));
            row->addWidget(disc);
            // value() gives an empty name if there are fewer tier names than thresholds, where an
            // index would run off the list.
            auto* tier = new QLabel(tiers.value(i) + QStringLiteral(" : ") + QString::number(thresholds[i]) +
                                        QLatin1Char('+'),
                                    this);
            tier->setObjectName(QStringLiteral("trackLevelRow"));
            tier->setTextFormat(Qt::PlainText);
            QFont f = look.text.bodyMedium.font(look.fontFamily);
            f.setBold(progress.level == i + 1);
            tier->setFont(f);
            tier->setProperty("reached", reached);
            tier->setStyleSheet(QStringLiteral("color: %1;")
                                    .arg((reached ? reachedInk : material_palette::kGrey).name(QColor::HexArgb)));
            row->addWidget(tier, 1);
            if (reached) {
                auto* trophy = new QLabel(this);
                trophy->setPixmap(material_icon::pixmap(QStringLiteral("emoji_events"), color, 18, devicePixelRatioF()));
                row->addWidget(trophy);
            }
            column->addLayout(row);
        }
        column->addSpacing(8);
        auto* close = new QPushButton(gvTranslated(translate, QStringLiteral("close")), this);
        close->setObjectName(QStringLiteral("trackLevelClose"));
        close->setFlat(true);
        close->setCursor(Qt::PointingHandCursor);
        close->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 8px 12px; "
                                            "font-weight: 600; } QPushButton:focus { border: 2px solid %1; border-radius: 8px; }")
                                 .arg(color.name()));
        connect(close, &QPushButton::clicked, this, &QDialog::accept);
        column->addWidget(close, 0, Qt::AlignRight);
        close->setDefault(true);
        setMinimumWidth(320);
        setMaximumWidth(440);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeData& look = ThemeData::current();
        p.setPen(QPen(look.colors.outlineVariant, 1));
        // Falls back to the surface colour when the theme sets no dialog background.
        p.setBrush(look.dialog.background.isValid() ? look.dialog.background : look.colors.surface);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    }
};

}  // namespace

namespace gamification_views {

// Opens the dialog over the window of `context` and returns at once, since open() does not wait.
// The dialog deletes itself on close, so a plain pointer kept by the caller dangles after that.
// With a null context it has no parent and is not centred here.
QDialog* showTrackLevelInfo(QWidget* context, const QColor& color, const QString& icon, const TrackProgress& progress,
                            const QString& label, const TranslateFn& translate) {
    QWidget* window = context ? context->window() : nullptr;
    auto* dialog = new TrackLevelDialog(window, color, icon, progress, label, translate);
    // The size must be settled before the move, as centring takes half of it off: a dialog of 360
    // by 480 goes 180 left and 240 up from the window's centre.
    dialog->adjustSize();
    if (window) {
        const QPoint centre = window->mapToGlobal(window->rect().center());
        dialog->move(centre - QPoint(dialog->width() / 2, dialog->height() / 2));
    }
    dialog->open();
    return dialog;
}

}  // namespace gamification_views
