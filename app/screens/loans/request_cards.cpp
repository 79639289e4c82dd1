/*
 * Shows loan requests and connection requests as painted cards in a list. The model holds rows of
 * content and callbacks, the delegate lays out and paints a row, and the view turns mouse and
 * keyboard input into calls on the model, which run the row's callbacks. One layout function
 * serves the size hint, the painting and the hit tests, so what is drawn and what can be clicked
 * agree. The view keeps the swipe offset, the focused part and the spinner angle in a paint state
 * that the delegate reads, and repaints when they change. A swiped card stays aside until
 * springBack() is called.
 */
#include "screens/loans/request_cards.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>

#include "utils/keyed_rows.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/controls/material_icon.h"

namespace request_cards_paint {

constexpr int kCoverWidth = 40;
constexpr int kCoverHeight = 56;
constexpr int kAvatar = 40;
// Comes to 76: the cover's 56 with 10 above and 10 under it.
constexpr int kMinCardHeight = kCoverHeight + 20;
// Around the cards: the list's side margins, half the gap between two cards, and what the first
// and the last card add to reach the list's own top and bottom margins.
constexpr int kSide = 16;
// Two neighbouring cards are 4 + 4 = 8 apart, the first card starts 4 + 4 = 8 below the list's
// top, and the last one leaves 4 + 12 = 16 under it.
constexpr int kHalfGap = 4;
constexpr int kFirstExtra = 4;
constexpr int kLastExtra = 12;
constexpr int kColumnGap = 12;
constexpr int kCloud = 16;
constexpr int kSpinner = 20;
constexpr int kToolButton = 32;
const QColor kSwipeRed(0xD3, 0x2F, 0x2F);
const QColor kHubCloud(0x60, 0x7D, 0x8B);
const QColor kAcceptGreen(0x4C, 0xAF, 0x50);
const QColor kRejectRed(0xF4, 0x43, 0x36);

// The cards' texts read as the labels of the page around them do.
QFont labelFont() { return QApplication::font("QLabel"); }

QFont demiBold(const QFont& base) {
    QFont f = base;
    f.setWeight(QFont::DemiBold);
    return f;
}

// The pixel size replaces whatever size the base font has, so the chip does not grow with the
// label font.
QFont chipFont(const QFont& base) {
    QFont f = demiBold(base);
    f.setPixelSize(12);
    return f;
}

// Text that fits takes one line without the costlier wrapping, and so does an empty text, which
// keeps its line in the layout. The 100000 is just a box tall enough not to limit the result, and
// the width is kept at 1 or more.
int wrappedHeight(const QFont& font, int width, const QString& text) {
    const QFontMetrics fm(font);
    if (fm.horizontalAdvance(text) <= width) return fm.height();
    return fm.boundingRect(QRect(0, 0, std::max(1, width), 100000), Qt::TextWordWrap, text).height();
}

// The second line of a request: the prefix, then the name (underlined in the link colour when it
// links), wrapped at `width`.
struct Subtitle {
    QString text;
    int nameStart = 0;
    int height = 0;
};

// Breaks the text into lines and stacks them from y = 0. A line's height is known only after its
// width is set, hence the order in the loop. Breaking anywhere lets a long name without spaces
// wrap too, where word wrap alone would run past the width.
void layOut(QTextLayout& layout, int width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
}

// Leaves 10 pixels at each side of the label and 2 above and under it, as the label is drawn
// centred in the box.
QSize chipSize(const QFont& base, const QString& label) {
    const QFontMetrics fm(chipFont(base));
    return {fm.horizontalAdvance(label) + 20, fm.height() + 4};
}

// The places of one card's parts, in the coordinates of the item rectangle given to layout(). A
// part the card does not have keeps its null rectangle, which contains no point, so hit tests need
// no check of the card's kind.
struct Geometry {
    QRect card;   // the card at rest
    QRect face;   // where it is drawn, swiped aside or not
    QRect leading;
    QRect title;
    QRect cloud;
    QRect subtitle;
    QRect trailing;
    QRect accept;
    QRect reject;
    int height = 0;
};

// These gaps belong to the row's own height, so a row that becomes or stops being the first or
// last one changes its height. setRows() and hide() report such rows as changed for that reason.
int firstGap(const QModelIndex& index) { return kHalfGap + (index.row() == 0 ? kFirstExtra : 0); }
int lastGap(const QModelIndex& index) {
    return kHalfGap + (index.model() && index.row() == index.model()->rowCount() - 1 ? kLastExtra : 0);
}

// Derives all places from the item's left, top and width, the content and the row's position; the
// item's height is not used, so sizeHint() can pass zero. `offset` moves the parts of a request's
// card sideways while g.card stays at rest. A connection's card ignores it, as it cannot be
// swiped.
Geometry layout(const QRect& item, const QFont& base, const RequestCardContent& c, const QModelIndex& index, int offset) {
    Geometry g;
    const int top = item.top() + firstGap(index);
    const int left = item.left() + kSide;
    const int width = std::max(0, item.width() - 2 * kSide);
    const QFontMetrics plain(base);
    const QFont bold = demiBold(base);
    if (c.kind == RequestCardContent::Kind::Connection) {
        // Border and margins: 12 at the start, 8 at the end, 10 above and under.
        const int innerLeft = left + 13;
        const int innerRight = left + width - 9;
        const int textsLeft = innerLeft + kAvatar + kColumnGap;
        // Keeps room for two buttons and the gaps before them. In an item 360 wide at x = 0, the
        // texts go from 81 to 247, which is 166 wide, accept starts at 260 and reject at 304.
        const int textsRight = innerRight - 2 * kToolButton - 2 * kColumnGap;
        // The floor keeps a usable wrapping width when the list is too narrow for the avatar, the
        // texts and both buttons.
        const int textsWidth = std::max(20, textsRight - textsLeft);
        const int nameH = wrappedHeight(bold, textsWidth, c.title);
        const int urlH = wrappedHeight(base, textsWidth, c.url);
        const int texts = nameH + 2 + urlH;
        // This kind of card grows with its texts: with 36 pixels of text the avatar's 40 decides
        // and the card is 62 high, with 60 it becomes 82.
        const int inner = std::max({kAvatar, texts, kToolButton});
        g.card = QRect(left, top, width, inner + 22);
        g.face = g.card;
        const int innerTop = top + 11;
        g.leading = QRect(innerLeft, innerTop + (inner - kAvatar) / 2, kAvatar, kAvatar);
        const int textsTop = innerTop + (inner - texts) / 2;
        g.title = QRect(textsLeft, textsTop, textsWidth, nameH);
        g.subtitle = QRect(textsLeft, textsTop + nameH + 2, textsWidth, urlH);
        g.reject = QRect(innerRight - kToolButton + 1, innerTop + (inner - kToolButton) / 2, kToolButton, kToolButton);
        g.accept = g.reject.translated(-kToolButton - kColumnGap, 0);
        g.height = g.card.height() + firstGap(index) + lastGap(index);
        return g;
    }
    // Only the height differs between the avatar and the cover; the column is 40 wide for both, so
    // the texts of all request cards start at the same x.
    const int leadingH = c.viaHub ? kAvatar : kCoverHeight;
    // The spinner and the chip differ in width, so the texts can wrap differently once a card
    // becomes busy. Its height stays the same.
    const QSize trailing = c.busy ? QSize(kSpinner, kSpinner) : chipSize(base, c.statusLabel);
    const int innerLeft = left + 13;
    const int innerRight = left + width - 13;
    const int textsLeft = innerLeft + kCoverWidth + kColumnGap;
    const int textsWidth = std::max(20, innerRight - trailing.width() - kColumnGap - textsLeft);
    // The cloud's 16 pixels and a gap of 6 are taken from the title alone; the subtitle runs under
    // the cloud at full width.
    const int titleWidth = std::max(10, textsWidth - (c.viaHub ? kCloud + 6 : 0));
    const int titleH = wrappedHeight(bold, titleWidth, c.title);
    const int subH = wrappedHeight(base, textsWidth, c.subtitlePrefix + c.subtitleName);
    const int texts = titleH + 4 + subH;
    // A request's card keeps its height whatever its texts need, as it always had.
    const int inner = kMinCardHeight - 22;
    g.card = QRect(left, top, width, kMinCardHeight);
    g.face = g.card.translated(offset, 0);
    const int innerTop = top + 11;
    const int dx = offset;
    // The cover is 2 higher than the inner 54, so (54 - 56) / 2 = -1 puts it 10 under the card's
    // top. The avatar gets (54 - 40) / 2 = 7 and starts 18 under it.
    g.leading = QRect(innerLeft + dx, innerTop + (inner - leadingH) / 2, kCoverWidth, leadingH);
    // The texts share the height left over, as the labels of a column do.
    const int spare = std::max(0, (inner - texts) / 2);
    // With a title and a subtitle of 17 each, the texts need 38 of the 54 and `spare` is 8. The
    // title's box is then 25 high and the subtitle's box, 4 below it, is 25 too.
    g.title = QRect(textsLeft + dx, innerTop, titleWidth, titleH + spare);
    if (c.viaHub) g.cloud = QRect(textsLeft + dx + textsWidth - kCloud, innerTop, kCloud, kCloud);
    g.subtitle = QRect(textsLeft + dx, innerTop + titleH + spare + 4, textsWidth, inner - titleH - spare - 4);
    g.trailing = QRect(QPoint(innerRight - trailing.width() + 1 + dx, innerTop + (inner - trailing.height()) / 2), trailing);
    g.height = g.card.height() + firstGap(index) + lastGap(index);
    return g;
}

QPixmap icon(const QString& name, const QColor& color, int size, qreal dpr) {
    // Everything that changes the picture is in the key, alpha and device pixel ratio included, so
    // a move to a screen with another scale does not reuse the wrong pixmap. QPixmapCache may drop
    // entries at will; they are then rendered again.
    const QString key = QStringLiteral("requestCard:%1:%2:%3:%4").arg(name, color.name(QColor::HexArgb)).arg(size).arg(dpr);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    pixmap = material_icon::pixmap(name, color, size, dpr);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

void drawCentred(QPainter& p, const QRect& box, const QPixmap& pixmap) {
    // A pixmap's size counts device pixels while the painter works in logical ones. At a ratio of
    // 2, a pixmap of 48 is 24 wide here and gets an offset of 4 in a box of 32.
    const QSizeF logical = QSizeF(pixmap.size()) / pixmap.devicePixelRatio();
    p.drawPixmap(QPointF(box.left() + (box.width() - logical.width()) / 2, box.top() + (box.height() - logical.height()) / 2), pixmap);
}

// The status box: tinted with the status colour, a book icon in that colour.
void paintStatusBox(QPainter& p, const QRect& box, const QColor& color, qreal dpr) {
    QColor tint = color;
    tint.setAlphaF(0.15f);
    QPainterPath path;
    path.addRoundedRect(QRectF(box), 6, 6);
    p.fillPath(path, tint);
    drawCentred(p, box, icon(QStringLiteral("menu_book"), color, 22, dpr));
}

// The subtitle's layout, its formats set: the name underlined in the link colour when it links.
void subtitleLayout(QTextLayout& text, const RequestCardContent& c, const QFont& font, const QPalette& pal, int width) {
    // Both paint() and parts() come through here with the same width, so the clickable name wraps
    // exactly as the drawn one.
    text.setText(c.subtitlePrefix + c.subtitleName);
    text.setFont(font);
    if (c.subtitleLinks) {
        QTextLayout::FormatRange name;
        // Positions count from the start of the joined text: a prefix of 5 characters and a name
        // of 7 give the range from 5 up to 12.
        name.start = int(c.subtitlePrefix.size());
        name.length = int(c.subtitleName.size());
        name.format.setFontUnderline(true);
        name.format.setForeground(pal.color(QPalette::Highlight));
        text.setFormats({name});
    }
    layOut(text, width);
}

// The name's place in a laid-out subtitle, its lines joined.
QRect nameRect(const QTextLayout& text, int start, int end) {
    // One rectangle for the whole name: when it wraps, the union can also cover neighbouring
    // prefix text. It is relative to the layout's origin, so callers move it into place. Ordering
    // x0 and x1 covers right-to-left text, where the end lies left of the start. An empty name
    // gives an empty rectangle.
    QRectF out;
    for (int i = 0; i < text.lineCount(); ++i) {
        const QTextLine line = text.lineAt(i);
        const int from = std::max(start, line.textStart());
        const int to = std::min(end, line.textStart() + line.textLength());
        if (from >= to) continue;
        const qreal x0 = line.cursorToX(from);
        const qreal x1 = line.cursorToX(to);
        out = out.united(QRectF(std::min(x0, x1), line.y(), std::abs(x1 - x0), line.height()));
    }
    return out.toAlignedRect();
}

}  // namespace request_cards_paint

// ---- Model

RequestCardModel::RequestCardModel(QObject* parent) : QAbstractListModel(parent) {}

int RequestCardModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_rows.size()); }

QVariant RequestCardModel::data(const QModelIndex& index, int role) const {
    // Turns away an invalid index, one of another model, one out of range and one with a parent
    // before _rows is read.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const RequestCardContent& c = _rows.at(index.row()).content;
    const bool connection = c.kind == RequestCardContent::Kind::Connection;
    switch (role) {
    case Qt::DisplayRole: return c.title;
    case Qt::AccessibleTextRole:
        // The url and the two buttons are only painted and are no widgets of their own, so a
        // screen reader learns of them through the row's text.
        return connection ? QStringList{c.title, c.url, c.acceptTip, c.rejectTip}.join(QStringLiteral(", ")) : c.title;
    case Qt::AccessibleDescriptionRole: return connection ? QString() : c.statusLabel;
    case ContentRole: return QVariant::fromValue(c);
    case KeyRole: return c.key;
    case StatusRole: return c.status;
    case BusyRole: return c.busy;
    default: return {};
    }
}

// A plain search from the top, with -1 for an unknown key. Keys are expected to be unique; with
// duplicates the first row would answer.
int RequestCardModel::rowOf(const QString& key) const {
    for (int i = 0; i < int(_rows.size()); ++i)
        if (_rows[i].content.key == key) return i;
    return -1;
}

// Replaces the rows while reporting only the stretch that differs, so the view keeps its place and
// its current card when a reload brings little news. A row is the same one if its key matches, and
// is changed if its content differs.
void RequestCardModel::setRows(QList<RequestCardRow> rows) {
    // Taken before the splice, which is handed `rows` and may leave it emptied.
    const qsizetype newCount = rows.size();
    const keyed_rows::Span span = keyed_rows::spanOf(
        _rows, rows, [](const RequestCardRow& a, const RequestCardRow& b) { return a.content.key == b.content.key; },
        [](const RequestCardRow& a, const RequestCardRow& b) { return a.content == b.content; });
    KEYED_ROWS_SPLICE(_rows, rows, span);
    // The last row's height holds the list's bottom margin.
    QList<int> changed = span.changed;
    if (span.inserted > 0 || span.removed > 0) {
        // When nothing kept follows the inserted or removed stretch, the row before it has become
        // or stopped being the last. Adding a fourth row to three gives prefix 3, inserted 1 and
        // newCount 4, so row 2 is reported and gives up its larger bottom gap.
        if (span.prefix > 0 && span.prefix + span.inserted == newCount) changed << int(span.prefix - 1);
        if (newCount > 0) changed << 0;
    }
    for (int row : std::as_const(changed)) emit dataChanged(index(row), index(row));
}

// Takes the row out of this model alone; the lists it was filled from are untouched, so a later
// setRows() that still has the key shows the card again. An unknown key does nothing.
void RequestCardModel::hide(const QString& key) {
    const int row = rowOf(key);
    if (row < 0) return;
    beginRemoveRows({}, row, row);
    _rows.removeAt(row);
    endRemoveRows();
    // Hiding row 2 of three leaves two rows, so row 1 is now the last and needs its new height.
    // The next line does the same for a new first row.
    if (row > 0 && row == int(_rows.size())) emit dataChanged(index(row - 1), index(row - 1));
    if (row == 0 && !_rows.isEmpty()) emit dataChanged(index(0), index(0));
}

namespace request_cards_model {

// A copy: the action may fill the list again, which replaces the row.
void run(const QList<RequestCardRow>& rows, int row, std::function<void()> RequestCardRow::*action) {
    // Ends quietly for a row out of range, and likewise below for a row that has no callback for
    // this action.
    if (row < 0 || row >= rows.size()) return;
    const std::function<void()> f = rows[row].*action;
    if (f) f();
}

}  // namespace request_cards_model

void RequestCardModel::tap(int row) const {
    // The range is tested here as well as in run(), because the busy mark is read first.
    if (row < 0 || row >= _rows.size() || _rows[row].content.busy) return;
    request_cards_model::run(_rows, row, &RequestCardRow::onTap);
}

void RequestCardModel::openSubtitle(int row) const { request_cards_model::run(_rows, row, &RequestCardRow::onSubtitle); }

// True for requests only. The view also uses it to decide whether a click on the card itself is a
// tap, so a connection's card reacts just on its buttons.
bool RequestCardModel::canSwipe(int row) const {
    return row >= 0 && row < _rows.size() && _rows[row].content.kind == RequestCardContent::Kind::Request;
}

void RequestCardModel::swiped(int row) const { request_cards_model::run(_rows, row, &RequestCardRow::onSwiped); }
void RequestCardModel::accept(int row) const { request_cards_model::run(_rows, row, &RequestCardRow::onAccept); }
void RequestCardModel::reject(int row) const { request_cards_model::run(_rows, row, &RequestCardRow::onReject); }

// ---- Delegate

RequestCardDelegate::RequestCardDelegate(const RequestCardPaintState& state, QObject* parent)
    : QStyledItemDelegate(parent), _state(state) {}

QSize RequestCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const RequestCardContent c = index.data(RequestCardModel::ContentRole).value<RequestCardContent>();
    // The height can depend on the width, since a connection's texts wrap. The offset is 0 because
    // a swipe moves a card without changing its height.
    const auto g = request_cards_paint::layout(QRect(0, 0, option.rect.width(), 0), request_cards_paint::labelFont(), c, index, 0);
    return {option.rect.width(), g.height};
}

// Gives the view the places that react to the pointer, using the same offset as paint(), so a part
// is found where it is currently drawn. The card's own rectangle stays the one at rest, which the
// view needs as the measure of a swipe.
RequestCardDelegate::Parts RequestCardDelegate::parts(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    using namespace request_cards_paint;
    const RequestCardContent c = index.data(RequestCardModel::ContentRole).value<RequestCardContent>();
    const int offset = c.key == _state.swipedKey ? _state.swipeOffset : 0;
    const QFont font = labelFont();
    const Geometry g = layout(option.rect, font, c, index, offset);
    Parts out;
    out.card = g.card;
    out.cloud = g.cloud;
    out.accept = g.accept;
    out.reject = g.reject;
    if (c.kind == RequestCardContent::Kind::Request && c.subtitleLinks) {
        QTextLayout text;
        subtitleLayout(text, c, font, option.palette, g.subtitle.width());
        const qreal h = text.boundingRect().height();
        const QRect name = nameRect(text, int(c.subtitlePrefix.size()), int(c.subtitlePrefix.size() + c.subtitleName.size()));
        // The subtitle is centred in its box when painted, so the name's rectangle gets the same
        // shift: a text of 17 in a box of 25 moves down by 4.
        out.link = name.translated(g.subtitle.left(), g.subtitle.top() + int((g.subtitle.height() - h) / 2));
    }
    return out;
}

bool RequestCardDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
    if (event && view && index.isValid()) {
        const RequestCardContent c = index.data(RequestCardModel::ContentRole).value<RequestCardContent>();
        const Parts p = parts(option, index);
        QString tip;
        if (p.cloud.contains(event->pos())) tip = c.viaHubTooltip;
        else if (p.accept.contains(event->pos())) tip = c.acceptTip;
        else if (p.reject.contains(event->pos())) tip = c.rejectTip;
        if (!tip.isEmpty()) {
            // Tooltips can interpret markup, so the text is escaped to keep tags in it from being
            // treated as such.
            QToolTip::showText(event->globalPos(), tip.toHtmlEscaped(), view);
            return true;
        }
        // Outside the painted parts an old tip is taken down, and the event counts as handled so
        // that the base class does not show one.
        QToolTip::hideText();
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

void RequestCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    using namespace request_cards_paint;
    const RequestCardContent c = index.data(RequestCardModel::ContentRole).value<RequestCardContent>();
    const int offset = c.key == _state.swipedKey ? _state.swipeOffset : 0;
    const QFont font = labelFont();
    const Geometry g = layout(option.rect, font, c, index, offset);
    const QPalette& pal = option.palette;
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const bool focused = option.state.testFlag(QStyle::State_HasFocus);
    // The view remembers one part with its row. It counts here only for that row and while the
    // item has focus; -1 matches no part, so nothing is marked elsewhere.
    const int part = focused && index.row() == _state.partRow ? _state.part : -1;
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Keeps a card that is being swiped, and the frame around it, from painting over the
    // neighbouring rows.
    p.setClipRect(option.rect);

    if (offset != 0) {
        // Behind the card: the red delete box.
        QPainterPath behind;
        behind.addRoundedRect(QRectF(g.card), 12, 12);
        p.fillPath(behind, kSwipeRed);
        const QPixmap bin = icon(QStringLiteral("delete"), Qt::white, 24, dpr);
        // right() is the last pixel inside, hence the + 1. For a card from x = 16 and 328 wide the
        // bin starts at 300 and leaves 20 pixels to the edge, on the side a card moving left
        // uncovers first.
        p.drawPixmap(g.card.right() + 1 - 24 - 20, g.card.top() + (g.card.height() - 24) / 2, bin);
    }

    // The card; the whole card's frame shows the focus of a request.
    const bool cardFocused = c.kind == RequestCardContent::Kind::Request && part == int(RequestCardListView::Part::Card);
    const qreal border = cardFocused ? 2 : 1;
    QPainterPath face;
    // A pen draws half its width to each side of the path, so the path is moved in by half the
    // border and the frame stays within the card, whether it is 1 or 2 wide.
    face.addRoundedRect(QRectF(g.face).adjusted(border / 2, border / 2, -border / 2, -border / 2), 12, 12);
    p.fillPath(face, pal.color(QPalette::Base));
    p.setPen(QPen(pal.color(cardFocused ? QPalette::Highlight : QPalette::Mid), border));
    p.drawPath(face);

    const QFont bold = demiBold(font);
    if (c.kind == RequestCardContent::Kind::Connection) {
        const QColor accent = pal.color(QPalette::Highlight);
        QColor tint = accent;
        tint.setAlphaF(0.15f);
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawEllipse(QRectF(g.leading));
        drawCentred(p, g.leading, icon(QStringLiteral("person_add"), accent, 20, dpr));
        p.setFont(bold);
        p.setPen(pal.color(QPalette::WindowText));
        p.drawText(g.title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, c.title);
        p.setFont(font);
        p.setPen(pal.color(QPalette::WindowText));
        p.drawText(g.subtitle, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, c.url);
        const auto button = [&](const QRect& box, const QString& name, const QColor& color, bool hasFocus) {
            drawCentred(p, box, icon(name, color, 24, dpr));
            if (!hasFocus) return;
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(accent, 2));
            p.drawRoundedRect(QRectF(box).adjusted(1, 1, -1, -1), 4, 4);
        };
        button(g.accept, QStringLiteral("check_circle"), kAcceptGreen, part == int(RequestCardListView::Part::Accept));
        button(g.reject, QStringLiteral("cancel"), kRejectRed, part == int(RequestCardListView::Part::Reject));
        p.restore();
        return;
    }

    // The cover, the status box or the hub's avatar.
    if (c.viaHub) {
        p.setPen(Qt::NoPen);
        p.setBrush(c.statusColor);
        p.drawEllipse(QRectF(g.leading));
        drawCentred(p, g.leading, icon(QStringLiteral("menu_book"), Qt::white, 20, dpr));
    } else {
        bool coverShown = false;
        if (c.cover) {
            const CoverSpec spec{.coverUrl = *c.cover, .size = QSizeF(kCoverWidth, kCoverHeight), .borderRadius = 6};
            CoverImageStore& store = CoverImageStore::instance();
            // Until the cover is ready the status box takes its place. The view repaints on the
            // store's coverLoaded signal, and the cover is then found here.
            if (store.lookup(spec, dpr).state == CoverImageStore::State::Ready) {
                store.paint(p, QRectF(g.leading), spec, dpr);
                coverShown = true;
            }
        }
        if (!coverShown) paintStatusBox(p, g.leading, c.statusColor, dpr);
    }

    // The texts, inside the card.
    p.setClipRect(g.face.adjusted(1, 1, -1, -1), Qt::IntersectClip);
    p.setFont(bold);
    p.setPen(pal.color(QPalette::WindowText));
    p.drawText(g.title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, c.title);
    if (!g.cloud.isEmpty()) p.drawPixmap(g.cloud.topLeft(), icon(QStringLiteral("cloud_queue"), kHubCloud, kCloud, dpr));
    QTextLayout subtitle;
    subtitleLayout(subtitle, c, font, pal, g.subtitle.width());
    const qreal h = subtitle.boundingRect().height();
    p.setPen(pal.color(QPalette::WindowText));
    // QTextLayout has no vertical alignment, so the centring is done by hand. A subtitle higher
    // than its box starts above it, and the clip set before the texts cuts what leaves the card.
    subtitle.draw(&p, QPointF(g.subtitle.left(), g.subtitle.top() + (g.subtitle.height() - h) / 2));
    if (part == int(RequestCardListView::Part::Link)) {
        const QRect name = nameRect(subtitle, int(c.subtitlePrefix.size()), int(c.subtitlePrefix.size() + c.subtitleName.size()))
                               .translated(g.subtitle.left(), g.subtitle.top() + int((g.subtitle.height() - h) / 2));
        p.setPen(QPen(pal.color(QPalette::Highlight), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(name).adjusted(-1.5, -0.5, 1.5, 0.5));
    }

    // The status chip, or the spinner while busy.
    if (c.busy) {
        QPen pen(pal.color(QPalette::Highlight), 2.5);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Half the pen's width plus 1, so 2.25: the round stroke then stays inside the spinner's
        // 20 pixels.
        const qreal inset = 2.5 / 2 + 1;
        // Qt counts arc angles in sixteenths of a degree and anticlockwise. The minus sign makes
        // the growing angle turn clockwise, and 270 degrees leave a quarter of the ring open.
        p.drawArc(QRectF(g.trailing).adjusted(inset, inset, -inset, -inset), -_state.spinnerAngle * 16, 270 * 16);
    } else {
        p.fillRect(g.trailing, c.statusColor);
        p.setFont(chipFont(font));
        p.setPen(Qt::white);
        p.drawText(g.trailing, Qt::AlignCenter, c.statusLabel);
    }
    p.restore();
}

// ---- View

RequestCardListView::RequestCardListView(QWidget* parent) : QListView(parent) {
    // The delegate is built on the view's own paint state; no other call hands it the swipe, the
    // focused part or the spinner's angle.
    _delegate = new RequestCardDelegate(_state, this);
    setItemDelegate(_delegate);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Long lists are laid out a batch at a time, so the first cards show at once.
    setLayoutMode(QListView::Batched);
    setBatchSize(64);
    // Lays the cards out again when the list's width changes, which wrapped texts need for their
    // height. For the same reason, and because of the gaps of the first and last row, the sizes
    // are not uniform.
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    setFocusPolicy(Qt::StrongFocus);
    // Move events must come without a button held too, as the cursor changes over a busy card.
    setMouseTracking(true);
    viewport()->setCursor(Qt::PointingHandCursor);
    // The page shows between the cards.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    _spin = new QTimer(this);
    _spin->setInterval(16);
    connect(_spin, &QTimer::timeout, this, [this] {
        // At 6 degrees every 16 ms a full turn takes 60 ticks, a little under a second. Only the
        // busy rows are repainted on a tick.
        _state.spinnerAngle = (_state.spinnerAngle + 6) % 360;
        if (!_model) return;
        for (int i = 0; i < _model->rowCount(); ++i)
            if (_model->row(i).content.busy) viewport()->update(visualRect(_model->index(i)));
    });
    connect(&CoverImageStore::instance(), &CoverImageStore::coverLoaded, viewport(), qOverload<>(&QWidget::update));
}

// Must run before cards can react, as the input handlers work through _model. The pointer is
// stored before the signals are connected because updateSpinner() uses it without a check.
void RequestCardListView::setCardModel(RequestCardModel* model) {
    _model = model;
    setModel(model);
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
        connect(model, signal, this, &RequestCardListView::updateSpinner);
    }
    connect(model, &QAbstractItemModel::dataChanged, this, &RequestCardListView::updateSpinner);
    connect(model, &QAbstractItemModel::modelReset, this, &RequestCardListView::updateSpinner);
}

// Runs the timer only while some card is busy, so an idle list causes no wakeups. A running timer
// is not started again, since that would restart its interval and each row change would delay the
// next tick.
void RequestCardListView::updateSpinner() {
    bool busy = false;
    for (const RequestCardRow& row : _model->rows()) busy = busy || row.content.busy;
    if (busy && !_spin->isActive()) _spin->start();
    else if (!busy) _spin->stop();
}

// The order is the one the Tab key walks through. A valid card has at least one part; an invalid
// index has none.
QList<RequestCardListView::Part> RequestCardListView::partsFor(const QModelIndex& index) const {
    if (!index.isValid()) return {};
    const RequestCardContent c = index.data(RequestCardModel::ContentRole).value<RequestCardContent>();
    if (c.kind == RequestCardContent::Kind::Connection) return {Part::Accept, Part::Reject};
    if (c.subtitleLinks) return {Part::Card, Part::Link};
    return {Part::Card};
}

void RequestCardListView::setPart(Part part) {
    _state.part = int(part);
    // Stored with the part so that paint() does not mark the same part on another card. With no
    // current card the row is -1, which matches none.
    _state.partRow = currentIndex().row();
    viewport()->update();
}

RequestCardDelegate::Parts RequestCardListView::partsOf(int row) const {
    if (!_model || row < 0 || row >= _model->rowCount()) return {};
    const QModelIndex index = _model->index(row);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    // A row without a place in the view has an invalid rectangle; the empty parts returned then
    // contain no point, so a click hits nothing.
    if (!option.rect.isValid()) return {};
    return _delegate->parts(option, index);
}

// One card at most is aside at a time. It is remembered by its key and not its row, so the offset
// stays with the card when rows above it come or go. An offset of 0 also forgets the key, which
// makes swipedAway() false.
void RequestCardListView::setOffset(const QString& key, int offset) {
    _state.swipedKey = offset == 0 ? QString() : key;
    _state.swipeOffset = offset;
    viewport()->update();
}

void RequestCardListView::swipe(int row) {
    if (!_model || !_model->canSwipe(row)) return;
    // Moves the card a whole viewport width to the left, out of sight, where it waits for
    // springBack(). The minimum of 1 keeps the offset from being 0 in a view without width, as
    // that would forget the swiped card before its callback runs.
    setOffset(_model->row(row).content.key, -std::max(1, viewport()->width()));
    _model->swiped(row);
}

void RequestCardListView::springBack() { setOffset(QString(), 0); }

// Tells whether this card still has an offset, during a drag as well as after a full swipe. A row
// of -1, as rowOf() gives for a missing key, is answered with false.
bool RequestCardListView::swipedAway(int row) const {
    return _model && row >= 0 && row < _model->rowCount() && !_state.swipedKey.isEmpty() &&
           _model->row(row).content.key == _state.swipedKey;
}

void RequestCardListView::activate(int row, Part part) {
    switch (part) {
    case Part::Card: _model->tap(row); break;
    case Part::Link: _model->openSubtitle(row); break;
    case Part::Accept: _model->accept(row); break;
    case Part::Reject: _model->reject(row); break;
    }
}

void RequestCardListView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    if (_model && current.isValid()) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            // The remembered part may not exist on this card any more, for instance when its name
            // stopped being a link; the card's first part then acts instead.
            activate(current.row(), partsFor(current).contains(focusedPart()) ? focusedPart() : partsFor(current).value(0));
            event->accept();
            return;
        case Qt::Key_Delete:
            // The Delete key does what a full swipe does. For a connection's card the event goes
            // on to the base class.
            if (_model->canSwipe(current.row())) {
                swipe(current.row());
                event->accept();
                return;
            }
            break;
        default: break;
        }
    }
    QListView::keyPressEvent(event);
}

void RequestCardListView::mousePressEvent(QMouseEvent* event) {
    const bool left = event->button() == Qt::LeftButton;
    // A persistent index follows its row when a reload moves it between press and release, and
    // turns invalid when the row goes. Another button than the left one clears an earlier press.
    _pressed = left ? QPersistentModelIndex(indexAt(event->position().toPoint())) : QPersistentModelIndex();
    _pressX = left ? std::optional<int>(int(event->position().x())) : std::nullopt;
    _dragging = false;
    QListView::mousePressEvent(event);
}

void RequestCardListView::mouseMoveEvent(QMouseEvent* event) {
    const QModelIndex hovered = indexAt(event->position().toPoint());
    viewport()->setCursor(hovered.isValid() && hovered.data(RequestCardModel::BusyRole).toBool() ? Qt::ArrowCursor
                                                                                                 : Qt::PointingHandCursor);
    if (!_pressX || !_pressed.isValid() || !_model || !_model->canSwipe(_pressed.row())) return;
    const int dx = int(event->position().x()) - *_pressX;
    // Up to 8 pixels to the left still count as a click. Pressed at 200, a move to 195 does
    // nothing and one to 185 gives an offset of -15. Going back to 210 gives 0, but the drag goes
    // on, so letting go there does not tap the card.
    if (!_dragging && dx < -8) _dragging = true;
    // Towards the start side only.
    if (_dragging) setOffset(_model->row(_pressed.row()).content.key, std::min(0, dx));
}

void RequestCardListView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    // The press is copied and cleared before the base handler and the actions run, so nothing they
    // trigger finds a press or drag still open.
    const QPersistentModelIndex pressed = _pressed;
    const bool wasDrag = _dragging;
    _pressed = QPersistentModelIndex();
    _pressX.reset();
    _dragging = false;
    QListView::mouseReleaseEvent(event);
    if (!_model) return;
    if (wasDrag) {
        const RequestCardDelegate::Parts parts = partsOf(pressed.row());
        // More than two fifths of the card's width completes the swipe: 328 * 2 / 5 is 131, so 132
        // pixels are enough and 131 let the card spring back. If the row vanished during the drag,
        // the offset is just cleared.
        if (pressed.isValid() && -_state.swipeOffset > parts.card.width() * 2 / 5) swipe(pressed.row());
        else springBack();
        return;
    }
    // A press and its release on the same card act, as a button does.
    if (event->button() != Qt::LeftButton || !index.isValid() || QModelIndex(pressed) != index) return;
    // The buttons and the link lie inside the card, so they are tested before the card as a whole;
    // otherwise a click on the name would count as a tap.
    const RequestCardDelegate::Parts parts = partsOf(index.row());
    if (parts.accept.contains(at)) _model->accept(index.row());
    else if (parts.reject.contains(at)) _model->reject(index.row());
    else if (!parts.link.isEmpty() && parts.link.contains(at)) _model->openSubtitle(index.row());
    else if (_model->canSwipe(index.row()) && parts.card.contains(at)) _model->tap(index.row());
}

void RequestCardListView::focusInEvent(QFocusEvent* event) {
    // Gives the keyboard a card to start from the first time the list gets the focus; an earlier
    // current card is kept.
    if (_model && !currentIndex().isValid() && _model->rowCount() > 0) setCurrentIndex(_model->index(0));
    // Tab enters at the card's first part and Shift+Tab at its last. With another reason, such as
    // a click or the window becoming active again, the remembered part is kept if this card has
    // it.
    const QList<Part> parts = partsFor(currentIndex());
    // Back from what follows the list: onto the last part of the card left last.
    if (event->reason() == Qt::BacktabFocusReason && !parts.isEmpty()) setPart(parts.last());
    else if (!parts.isEmpty() && (event->reason() == Qt::TabFocusReason || !parts.contains(focusedPart()))) setPart(parts.first());
    QListView::focusInEvent(event);
}

// Lets Tab visit the parts of the current card before it leaves the list. On a connection, Tab
// goes from accept to reject and then out, and Shift+Tab the other way round. A part the card does
// not have gives -1 and falls through to the base class.
bool RequestCardListView::focusNextPrevChild(bool next) {
    if (hasFocus()) {
        const QList<Part> parts = partsFor(currentIndex());
        const int at = int(parts.indexOf(focusedPart()));
        if (at >= 0 && next && at + 1 < parts.size()) {
            setPart(parts[at + 1]);
            return true;
        }
        if (at > 0 && !next) {
            setPart(parts[at - 1]);
            return true;
        }
    }
    return QListView::focusNextPrevChild(next);
}

void RequestCardListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
    // Another card starts at its first part, as the old part may not exist there: accept means
    // nothing on a request. The current index is already the new one at this point, so setPart()
    // stores the right row.
    const QList<Part> parts = partsFor(current);
    setPart(parts.isEmpty() ? Part::Card : parts.first());
}
