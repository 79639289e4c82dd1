/*
 * Lays out, paints and operates a list of loan cards. The model holds the contents and callbacks,
 * the delegate turns one content into rectangles through layout(), and the view turns clicks and
 * keys into the model's open() and giveBack(). Sizing, painting and finding the return button
 * under the mouse all go through that same layout(), so a change of measure there reaches all
 * three. The view keeps which part of the current card has the keyboard focus and passes it to the
 * delegate as a row number, because the delegate does the painting.
 */
#include "screens/loans/loan_cards.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QTextLayout>

#include "utils/keyed_rows.h"
#include "theme/fixed_colors.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/controls/material_icon.h"
#include "theme/accessible_colors.h"

namespace loan_cards_paint {

// These measures feed layout(); the side margin and half gap are also used by mouseReleaseEvent to
// tell a card from the space around it.
constexpr int kCoverWidth = 48;
constexpr int kCoverHeight = 72;
// Around each card: the list's side margins, half the gap between two cards.
constexpr int kSideMargin = 16;
constexpr int kHalfGap = 4;
// The card's border and its inner margins.
constexpr int kPadX = 1 + 12;
constexpr int kPadY = 1 + 10;
constexpr int kColumnGap = 12;
constexpr int kRowGap = 8;
constexpr int kTextGap = 4;
constexpr int kButtonIcon = 18;
constexpr int kButtonIconGap = 2;

// Judged by the Base colour because the cards are filled with it, so the late date and the badge
// are lightened to suit what lies behind them.
bool darkPage(const QPalette& palette) { return accessible_colors::isDark(palette.color(QPalette::Base)); }

// The size is fixed in pixels, so the title does not grow with the list's font as the other texts
// do. Measure the title with this font wherever it is painted with it.
QFont titleFont(const QFont& base) {
    QFont f = base;
    f.setBold(true);
    f.setPixelSize(15);
    return f;
}

// Used for the badge and the button label, both when layout() measures them and when paint() draws
// them. A different weight in one place would make the text miss its box.
QFont strongFont(const QFont& base) {
    QFont f = base;
    f.setWeight(QFont::DemiBold);
    return f;
}

QFont boldFont(const QFont& base) {
    QFont f = base;
    f.setBold(true);
    return f;
}

// One word of the dates line, in its colour and weight.
struct Word {
    QString text;
    QColor color;
    bool bold = false;
};

// Splits the dates at spaces so that they can wrap between words while a late due date keeps its
// own colour and weight. The dash appears only between two dates; a single date stands alone.
QList<Word> dateWords(const LoanCardContent& c, const QPalette& palette) {
    const QColor grey = fixed_colors::kQuietGrey;
    const QColor late = darkPage(palette) ? loan_cards::kOverdueRed.lighter(150) : loan_cards::kOverdueRed;
    QList<Word> words;
    const auto add = [&words](const QString& text, const QColor& color, bool bold) {
        // Skipping empty parts means repeated spaces give no empty words, and a text of spaces
        // alone gives no word at all.
        for (const QString& w : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) words.append({w, color, bold});
    };
    add(c.startDate, grey, false);
    if (!c.startDate.isEmpty() && !c.dueDate.isEmpty()) add(QStringLiteral("-"), grey, false);
    if (c.dueLate) add(c.dueDate, late, true);
    else add(c.dueDate, grey, false);
    return words;
}

// Where each word of the dates goes when they wrap at `width`: its line for each word.
QList<int> dateLines(const QList<Word>& words, const QFont& base, int width) {
    const QFontMetrics plain(base);
    const QFontMetrics bold(boldFont(base));
    QList<int> lines;
    int line = 0;
    int x = 0;
    for (const Word& w : words) {
        const int advance = (w.bold ? bold : plain).horizontalAdvance(w.text);
        const int space = x > 0 ? plain.horizontalAdvance(QLatin1Char(' ')) : 0;
        // The test on x keeps a word at the start of a line where it is, even if it is wider than
        // the line; otherwise a long first word would leave an empty line above it.
        if (x > 0 && x + space + advance > width) {
            ++line;
            x = advance;
        } else {
            x += space + advance;
        }
        lines.append(line);
    }
    return lines;
}

// The title in at most two lines, the second ending in an ellipsis when the text runs on.
QStringList titleLines(const QString& text, const QFont& font, int width) {
    if (width <= 0) return {text};
    const QFontMetrics fm(font);
    // The same comparison as in layout(), which reserves one line or two by it. Both must change
    // together, or the title and the space kept for it disagree.
    if (fm.horizontalAdvance(text) <= width) return {text};
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // One line is already stored, so this is the second and last. It takes all the remaining
        // text, not just what fits, so that the elision sees the overflow and adds the ellipsis;
        // simplified() turns line breaks into spaces first.
        if (lines.size() == 1) {
            lines << fm.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    if (lines.isEmpty()) lines << QString();
    return lines;
}

// Where everything of one card goes.
struct Geometry {
    // Rectangles of parts the card lacks (person, dates, button) stay null, and paint() skips a
    // part by testing isEmpty().
    QRect card;
    QRect cover;
    QRect texts;
    int titleLines = 1;
    QRect person;
    QRect dates;
    QRect badge;
    QRect button;
    int height = 0;  // the item's, gaps included
};

// Places everything from the item's left, top and width alone. The item's height must not be used
// here: sizeHint() passes a rectangle of height 0 to learn it.
Geometry layout(const QRect& item, const QFont& base, const LoanCardContent& c) {
    Geometry g;
    const QFontMetrics plain(base);
    const QFontMetrics strong(strongFont(base));
    const QFontMetrics title(titleFont(base));
    const int cardLeft = item.left() + kSideMargin;
    const int cardWidth = std::max(0, item.width() - 2 * kSideMargin);
    const int innerLeft = cardLeft + kPadX;
    const int innerRight = cardLeft + cardWidth - kPadX;
    const int top = item.top() + kHalfGap + kPadY;

    const QSize badge(strong.horizontalAdvance(c.badge.label) + 16, strong.height() + 6);
    const int textsLeft = innerLeft + kCoverWidth + kColumnGap;
    // For an item 400 wide at left 0 the inner edges are 29 and 371 and the texts start at 89; a
    // badge 80 wide leaves 371 - 80 - 12 - 89 = 190 for them. The floor of 40 keeps a positive
    // wrapping width in a very narrow view, where the texts may then reach under the badge.
    const int textsWidth = std::max(40, innerRight - badge.width() - kColumnGap - textsLeft);

    int y = top;
    g.titleLines = title.horizontalAdvance(c.title) <= textsWidth ? 1 : 2;
    y += g.titleLines * title.lineSpacing();
    if (!c.personLine.isEmpty()) {
        y += kTextGap;
        // The height of 10000 only gives the wrapped text room to be measured; the height actually
        // needed comes back. paint() draws with the same word wrap flag and width, so the lines
        // agree.
        const int h = plain.horizontalAdvance(c.personLine) <= textsWidth
                          ? plain.height()
                          : plain.boundingRect(QRect(0, 0, textsWidth, 10000), Qt::TextWordWrap, c.personLine).height();
        g.person = QRect(textsLeft, y, textsWidth, h);
        y += h;
    }
    if (!c.startDate.isEmpty() || !c.dueDate.isEmpty()) {
        y += kTextGap;
        // Any palette will do, since only the words and their weight affect the wrapping, not
        // their colours.
        const QList<Word> words = dateWords(c, QPalette());
        const QList<int> lines = dateLines(words, base, textsWidth);
        // Dates made only of spaces are not empty but yield no words; one line is then kept and
        // last() is not called on an empty list.
        const int h = (lines.isEmpty() ? 1 : lines.last() + 1) * plain.height();
        g.dates = QRect(textsLeft, y, textsWidth, h);
        y += h;
    }
    const int row0 = std::max(y - top, badge.height());
    g.texts = QRect(textsLeft, top, textsWidth, row0);
    g.badge = QRect(QPoint(innerRight - badge.width() + 1, top), badge);
    int inner = std::max(kCoverHeight, row0);
    if (!c.returnLabel.isEmpty()) {
        const QSize button(12 + kButtonIcon + kButtonIconGap + strong.horizontalAdvance(c.returnLabel) + 12,
                           std::max(kButtonIcon, strong.height()) + 12);
        // The button sits at the bottom right, below the texts and badge, and the card grows only
        // when the cover is not tall enough. With a button 30 high, a text row of 20 needs 20 + 8
        // + 30 = 58, so the cover's 72 decides; a row of 40 needs 78, which becomes the inner
        // height.
        inner = std::max(kCoverHeight, row0 + kRowGap + button.height());
        g.button = QRect(QPoint(innerRight - button.width() + 1, top + inner - button.height()), button);
    }
    g.cover = QRect(innerLeft, top, kCoverWidth, kCoverHeight);
    g.card = QRect(cardLeft, item.top() + kHalfGap, cardWidth, inner + 2 * kPadY);
    // An inner height of 72 gives a card of 72 + 22 = 94 and an item of 94 + 8 = 102.
    g.height = g.card.height() + 2 * kHalfGap;
    return g;
}

QPixmap iconPixmap(const QString& name, const QColor& color, int size, qreal dpr) {
    // The pixel ratio is part of the key so that screens of different density do not share a
    // pixmap. The colour's name leaves out its alpha, so colours differing only in alpha would
    // share one; both callers pass opaque colours.
    const QString key = QStringLiteral("loanCard:%1:%2:%3:%4").arg(name, color.name()).arg(size).arg(dpr);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    pixmap = material_icon::pixmap(name, color, size, dpr);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

void paintCoverFallback(QPainter& p, const QRect& box, qreal dpr) {
    QPainterPath path;
    path.addRoundedRect(QRectF(box), 6, 6);
    p.fillPath(path, QColor(128, 128, 128, int(0.18 * 255)));
    const QPixmap icon = iconPixmap(QStringLiteral("menu_book"), QColor(0x9E, 0x9E, 0x9E), 22, dpr);
    // The pixmap's size counts device pixels, so it is divided by the ratio before centring: 44
    // pixels at ratio 2 take 22 units.
    const QSizeF logical = QSizeF(icon.size()) / icon.devicePixelRatio();
    // QRect::center() rounds down from the last pixel inside: for a box 48 wide it is left + 23,
    // and adding 1 gives the true middle, left + 24.
    p.drawPixmap(QPointF(box.center().x() + 1 - logical.width() / 2, box.center().y() + 1 - logical.height() / 2), icon);
}

}  // namespace loan_cards_paint

// ---- Content and model

bool LoanCardContent::operator==(const LoanCardContent& o) const {
    // setCards() finds changed rows by this comparison. A new field must be added here, or a card
    // differing only in that field does not count as changed.
    return title == o.title && coverUrl == o.coverUrl && personLine == o.personLine && startDate == o.startDate &&
           dueDate == o.dueDate && dueLate == o.dueLate && badge.label == o.badge.label && badge.color == o.badge.color &&
           returnLabel == o.returnLabel && announceAsButton == o.announceAsButton;
}

LoanCardModel::LoanCardModel(QObject* parent) : QAbstractListModel(parent) {}

int LoanCardModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_cards.size()); }

QVariant LoanCardModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const LoanCard& card = _cards.at(index.row());
    const LoanCardContent& c = card.content;
    switch (role) {
    case Qt::DisplayRole: return c.title;
    // Joins what the card shows into one spoken line and leaves out the empty parts, for example
    // "Dune, Lent to: Ada, 01/05 - 12/05, Late, Return".
    case Qt::AccessibleTextRole: {
        QStringList parts{c.title};
        if (!c.personLine.isEmpty()) parts << c.personLine;
        QString dates = c.startDate;
        if (!c.startDate.isEmpty() && !c.dueDate.isEmpty()) dates += QStringLiteral(" - ");
        dates += c.dueDate;
        if (!dates.isEmpty()) parts << dates;
        if (!c.badge.label.isEmpty()) parts << c.badge.label;
        if (!c.returnLabel.isEmpty()) parts << c.returnLabel;
        return parts.join(QStringLiteral(", "));
    }
    case Qt::AccessibleDescriptionRole: return c.announceAsButton ? QStringLiteral("button") : QString();
    case ContentRole: return QVariant::fromValue(c);
    case KeyRole: return card.key;
    case BadgeRole: return c.badge.label;
    case ReturnLabelRole: return c.returnLabel;
    default: return {};
    }
}

void LoanCardModel::setCards(QList<LoanCard> cards) {
    // The key decides whether a card is the same one, the content whether it looks different. The
    // callbacks take no part in either test, as two std::function objects cannot be compared.
    const keyed_rows::Span span = keyed_rows::spanOf(
        _cards, cards, [](const LoanCard& a, const LoanCard& b) { return a.key == b.key; },
        [](const LoanCard& a, const LoanCard& b) { return a.content == b.content; });
    KEYED_ROWS_SPLICE(_cards, cards, span);
    // Announced after the splice, when the row numbers refer to the new list.
    for (int row : span.changed) emit dataChanged(index(row), index(row));
}

void LoanCardModel::open(int row) const {
    if (row >= 0 && row < _cards.size() && _cards[row].onOpen) _cards[row].onOpen();
}

void LoanCardModel::giveBack(int row) const {
    // Without a label no button is drawn, so the action is refused even if the card has one.
    if (row < 0 || row >= _cards.size() || _cards[row].content.returnLabel.isEmpty()) return;
    // A copy: the action may reload the list, which replaces the card.
    const std::function<void()> action = _cards[row].onReturn;
    if (action) action();
}

// ---- Delegate

LoanCardDelegate::LoanCardDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QSize LoanCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const LoanCardContent c = index.data(LoanCardModel::ContentRole).value<LoanCardContent>();
    // The width and font must be those later used for painting, since the wrapping, and with it
    // the height, depends on both.
    const loan_cards_paint::Geometry g = loan_cards_paint::layout(QRect(0, 0, option.rect.width(), 0), option.font, c);
    return {option.rect.width(), g.height};
}

QRect LoanCardDelegate::returnButtonRect(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const LoanCardContent c = index.data(LoanCardModel::ContentRole).value<LoanCardContent>();
    return loan_cards_paint::layout(option.rect, option.font, c).button;
}

void LoanCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    using namespace loan_cards_paint;
    const LoanCardContent c = index.data(LoanCardModel::ContentRole).value<LoanCardContent>();
    const Geometry g = layout(option.rect, option.font, c);
    const QPalette& pal = option.palette;
    const bool dark = darkPage(pal);
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const bool focused = option.state.testFlag(QStyle::State_HasFocus);
    // The view sets the row, but the button counts as focused only while the item itself has the
    // focus, so the ring goes when the list loses it.
    const bool buttonFocused = focused && index.row() == _buttonFocusRow && !g.button.isEmpty();
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);

    // The card.
    const bool cardFocused = focused && !buttonFocused;
    // The outline is drawn half inside and half outside its path, so the path is inset by half the
    // border to stay within the card. The thicker focus border grows inwards and moves nothing
    // else.
    const qreal border = cardFocused ? 2 : 1;
    QPainterPath card;
    card.addRoundedRect(QRectF(g.card).adjusted(border / 2, border / 2, -border / 2, -border / 2), 12, 12);
    p.fillPath(card, pal.color(QPalette::Base));
    p.setPen(QPen(pal.color(cardFocused ? QPalette::Highlight : QPalette::Mid), border));
    p.drawPath(card);

    // The cover.
    bool coverShown = false;
    if (!c.coverUrl.isEmpty()) {
        const CoverSpec spec{.coverUrl = c.coverUrl, .size = QSizeF(kCoverWidth, kCoverHeight), .borderRadius = 6};
        CoverImageStore& store = CoverImageStore::instance();
        // Until the cover is ready the fallback fills the same box, so its arrival changes no
        // geometry; the view repaints on coverLoaded.
        if (store.lookup(spec, dpr).state == CoverImageStore::State::Ready) {
            store.paint(p, QRectF(g.cover), spec, dpr);
            coverShown = true;
        }
    }
    if (!coverShown) paintCoverFallback(p, g.cover, dpr);

    // The texts.
    const QFont tf = loan_cards_paint::titleFont(option.font);
    const QFontMetrics tfm(tf);
    p.setFont(tf);
    p.setPen(pal.color(QPalette::WindowText));
    const QStringList lines = titleLines(c.title, tf, g.texts.width());
    for (int i = 0; i < lines.size(); ++i) {
        p.drawText(QRect(g.texts.left(), g.texts.top() + i * tfm.lineSpacing(), g.texts.width(), tfm.lineSpacing()),
                   Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
    }
    p.setFont(option.font);
    if (!g.person.isEmpty()) {
        p.setPen(pal.color(QPalette::PlaceholderText));
        p.drawText(g.person, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, c.personLine);
    }
    if (!g.dates.isEmpty()) {
        const QList<Word> words = dateWords(c, pal);
        // Wraps again with the font and width layout() used, so the words fill exactly the lines
        // it made room for.
        const QList<int> wordLines = dateLines(words, option.font, g.dates.width());
        const QFontMetrics plain(option.font);
        const QFont bold = boldFont(option.font);
        const QFontMetrics boldMetrics(bold);
        int x = 0;
        int line = 0;
        for (int i = 0; i < words.size(); ++i) {
            // A new line starts at x 0 without a space. The steps here must mirror dateLines(),
            // down to the space being measured in the plain font, or words would drift past the
            // width they were wrapped to.
            if (wordLines[i] != line) {
                line = wordLines[i];
                x = 0;
            } else if (x > 0) {
                x += plain.horizontalAdvance(QLatin1Char(' '));
            }
            p.setFont(words[i].bold ? bold : option.font);
            p.setPen(words[i].color);
            // Drawing text at a point places its baseline there, hence the ascent added to the top
            // of the line.
            p.drawText(QPoint(g.dates.left() + x, g.dates.top() + line * plain.height() + plain.ascent()), words[i].text);
            x += (words[i].bold ? boldMetrics : plain).horizontalAdvance(words[i].text);
        }
    }

    // The state.
    const QColor badge = dark ? c.badge.color.lighter(170) : c.badge.color;
    QPainterPath pill;
    pill.addRoundedRect(QRectF(g.badge), 8, 8);
    // The pill is a faint tint of the label's own colour, so one badge colour serves both.
    QColor fill = badge;
    fill.setAlphaF(0.15f);
    p.fillPath(pill, fill);
    p.setFont(strongFont(option.font));
    p.setPen(badge);
    p.drawText(g.badge, Qt::AlignCenter, c.badge.label);

    // The return button.
    if (!g.button.isEmpty()) {
        QPainterPath button;
        const qreal edge = buttonFocused ? 2 : 0;
        button.addRoundedRect(QRectF(g.button), 8, 8);
        p.fillPath(button, loan_cards::kActiveGreen);
        if (buttonFocused) {
            QPainterPath ring;
            ring.addRoundedRect(QRectF(g.button).adjusted(edge / 2, edge / 2, -edge / 2, -edge / 2), 8, 8);
            p.setPen(QPen(pal.color(QPalette::Highlight), edge));
            p.drawPath(ring);
        }
        const QFontMetrics sfm(strongFont(option.font));
        const int contentWidth = kButtonIcon + kButtonIconGap + sfm.horizontalAdvance(c.returnLabel);
        // Centres the icon and label as one group. The button was made 24 wider than this group,
        // so the group starts 12 in from the left.
        const int left = g.button.left() + (g.button.width() - contentWidth) / 2;
        const QPixmap icon = iconPixmap(QStringLiteral("check"), Qt::white, kButtonIcon, dpr);
        p.drawPixmap(QPoint(left, g.button.top() + (g.button.height() - kButtonIcon) / 2), icon);
        p.setPen(Qt::white);
        p.drawText(QRect(left + kButtonIcon + kButtonIconGap, g.button.top(), g.button.right() - left, g.button.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, c.returnLabel);
    }
    p.restore();
}

// ---- View

LoanCardListView::LoanCardListView(QWidget* parent) : QListView(parent) {
    _delegate = new LoanCardDelegate(this);
    // The view does not take ownership of a delegate set this way; the parent given above is what
    // deletes it.
    setItemDelegate(_delegate);
    setObjectName(QStringLiteral("loanCardList"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Long lists are laid out a batch at a time, so the first cards show at once.
    setLayoutMode(QListView::Batched);
    setBatchSize(64);
    // Card heights depend on the width, so a resize has to lay the items out again.
    setResizeMode(QListView::Adjust);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    viewport()->setCursor(Qt::PointingHandCursor);
    // The page shows between the cards.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // The signal is not matched to a card: any loaded cover repaints the viewport. With the
    // viewport as receiver, the connection ends when it is destroyed.
    connect(&CoverImageStore::instance(), &CoverImageStore::coverLoaded, viewport(), qOverload<>(&QWidget::update));
}

// Keeps the typed pointer beside the base view's model, because the card actions are not part of
// the general model interface. Set the model through here; with setModel() alone, _model would
// stay behind and clicks and keys would not reach the new cards.
void LoanCardListView::setCardModel(LoanCardModel* model) {
    _model = model;
    setModel(model);
}

bool LoanCardListView::hasButton(const QModelIndex& index) const {
    return index.isValid() && !index.data(LoanCardModel::ReturnLabelRole).toString().isEmpty();
}

void LoanCardListView::setPart(Part part) {
    _part = part;
    // The row is read at this moment, so the current index must be set before the button is
    // chosen. No row is -1, so that value means no focused button.
    _delegate->setButtonFocusRow(part == Part::ReturnButton ? currentIndex().row() : -1);
    viewport()->update();
}

QRect LoanCardListView::returnButtonRect(int row) const {
    if (!_model || row < 0 || row >= _model->rowCount()) return {};
    const QModelIndex index = _model->index(row);
    QStyleOptionViewItem option;
    // Takes the font from the view, as painting does, so the rectangle found matches the button
    // drawn.
    initViewItemOption(&option);
    option.rect = visualRect(index);
    if (!option.rect.isValid()) return {};
    return _delegate->returnButtonRect(option, index);
}

void LoanCardListView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    if (_model && current.isValid() &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        if (_part == Part::ReturnButton) _model->giveBack(current.row());
        else _model->open(current.row());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void LoanCardListView::mousePressEvent(QMouseEvent* event) {
    // A persistent index follows its card if rows move between press and release, and turns
    // invalid if the card is removed, so the release cannot act on another card that took its
    // place.
    _pressed = event->button() == Qt::LeftButton ? QPersistentModelIndex(indexAt(event->position().toPoint())) : QPersistentModelIndex();
    QListView::mousePressEvent(event);
}

void LoanCardListView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    const bool samePress = index.isValid() && QModelIndex(_pressed) == index;
    // Cleared before any action runs, so one press acts at most once.
    _pressed = QPersistentModelIndex();
    QListView::mouseReleaseEvent(event);
    // A press and its release on the same card act, as a button does.
    if (event->button() != Qt::LeftButton || !samePress || !_model) return;
    const QRect button = returnButtonRect(index.row());
    // The button lies inside the card, so it is tested first; otherwise returning a copy would
    // also open its book.
    if (!button.isEmpty() && button.contains(at)) {
        _model->giveBack(index.row());
        return;
    }
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    // The gaps between the cards belong to no card.
    const QRect card = option.rect.adjusted(loan_cards_paint::kSideMargin, loan_cards_paint::kHalfGap, -loan_cards_paint::kSideMargin,
                                            -loan_cards_paint::kHalfGap);
    if (card.contains(at)) _model->open(index.row());
}

void LoanCardListView::focusInEvent(QFocusEvent* event) {
    // A current card is needed before the lines below can ask whether it has a button.
    if (_model && !currentIndex().isValid() && _model->rowCount() > 0) {
        setCurrentIndex(_model->index(0));
    }
    // Back from what follows the list: onto the button of the card left last.
    if (event->reason() == Qt::BacktabFocusReason && hasButton(currentIndex())) setPart(Part::ReturnButton);
    else if (event->reason() == Qt::TabFocusReason) setPart(Part::Card);
    QListView::focusInEvent(event);
}

// Makes the card and its button two stops within one widget. Tab goes card, button, then out of
// the list; Shift+Tab goes button, card, then out. Returning true keeps the focus here, and a card
// without a button is a single stop.
bool LoanCardListView::focusNextPrevChild(bool next) {
    if (hasFocus()) {
        if (next && _part == Part::Card && hasButton(currentIndex())) {
            setPart(Part::ReturnButton);
            return true;
        }
        if (!next && _part == Part::ReturnButton) {
            setPart(Part::Card);
            return true;
        }
    }
    return QListView::focusNextPrevChild(next);
}

void LoanCardListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
    // Moving to another card always starts on the card itself, so Enter opens it rather than
    // giving back a copy the user has just arrived at.
    if (_part != Part::Card) setPart(Part::Card);
}
