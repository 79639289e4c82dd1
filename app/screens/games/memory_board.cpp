/*
 * Draws the memory cards and lays them out in a scrolling grid. MemoryGameBoard::setCards hands
 * each MemoryCard to the widget at the same index, and MemoryCardWidget::setCard turns a change of
 * side into a running animation whose value paintEvent reads as an angle. A click goes the other
 * way: the board passes the card's index to its callback and changes nothing itself, so a card
 * turns only when setCards brings new data. Cover loads and animation steps just trigger repaints.
 */
#include "screens/games/memory_board.h"

#include <cmath>

#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "screens/games/games_look.h"
#include "state/game_rules.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/controls/material_icon.h"

MemoryCardWidget::MemoryCardWidget(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("memoryCard"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    _flip = new QVariantAnimation(this);
    _flip->setDuration(300);
    _flip->setEasingCurve(QEasingCurve::InOutCubic);
    _flip->setStartValue(0.0);
    _flip->setEndValue(1.0);
    connect(_flip, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    // The signal's arguments are dropped, so a loaded cover repaints every card, whichever book it
    // belongs to.
    connect(&CoverImageStore::instance(), &CoverImageStore::coverLoaded, this, qOverload<>(&QWidget::update));
}

void MemoryCardWidget::setCard(const MemoryCard& card) {
    _card = card;
    const bool up = card.flipped || card.matched;
    setAccessibleName(up ? card.title : QStringLiteral("?"));
    // The first data a widget gets is shown without a turn: jumping to 0 or 300 ms sets the
    // animation's value while it stays stopped.
    if (_first) {
        _first = false;
        _faceUp = up;
        _flip->setCurrentTime(up ? _flip->duration() : 0);
    } else if (up != _faceUp) {
        _faceUp = up;
        // Reversing the direction of a running turn makes it go back from its present angle. Only
        // a stopped animation needs start(), which begins at the end that suits the direction.
        _flip->setDirection(up ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
        if (_flip->state() != QAbstractAnimation::Running) _flip->start();
    }
    update();
}

void MemoryCardWidget::paintEvent(QPaintEvent*) {
    using namespace games_look;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double progress = _flip->currentValue().toDouble();
    const double angle = progress * M_PI;
    // The side changes at the half turn, when the card is at its narrowest: progress 0.25 is 45
    // degrees and still the back, drawn at about 0.71 of the width, while 0.75 is the front at the
    // same width.
    const bool front = angle > M_PI / 2;
    // The turn about the vertical axis, seen as the card narrowing and widening again.
    const double squeeze = std::max(0.02, std::abs(std::cos(angle)));
    // The larger bottom margin leaves room for the shadow, which is the same shape moved down by
    // 2.
    const QRectF full = QRectF(rect()).adjusted(2, 2, -2, -4);
    p.translate(full.center());
    p.scale(squeeze, 1.0);
    p.translate(-full.center());
    QPainterPath shape;
    shape.addRoundedRect(full, 8, 8);
    p.fillPath(shape.translated(0, 2), faded(front && _card.matched ? primary() : QColor(Qt::black), front && _card.matched ? 0.4 : 0.26));
    if (!front) {
        QLinearGradient g(full.topLeft(), full.bottomRight());
        g.setColorAt(0, primary());
        g.setColorAt(1, ThemeData::current().colors.secondary);
        p.fillPath(shape, g);
        material_icon::paint(p, full, QStringLiteral("auto_stories"), faded(ThemeData::current().colors.onPrimary, 0.7), 32);
    } else {
        p.save();
        p.setClipPath(shape);
        p.fillRect(full, surfaceContainerHighest());
        const CoverSpec spec{.coverUrl = _card.coverUrl, .size = full.size(), .borderRadius = 8};
        // Without a cover address the icon is centred in the upper two thirds, clear of the title
        // in the lower half.
        if (_card.coverUrl.isEmpty()) {
            material_icon::paint(p, full.adjusted(0, 0, 0, -full.height() / 3), QStringLiteral("book"), onSurfaceVariant(), 32);
        } else {
            CoverImageStore::instance().paint(p, full, spec, devicePixelRatioF());
        }
        // The title stands in for the cover until the store reports it Ready; the repaint on
        // coverLoaded then drops it.
        if (_card.coverUrl.isEmpty() || CoverImageStore::instance().lookup(spec, devicePixelRatioF()).state != CoverImageStore::State::Ready) {
            QFont f = font();
            f.setPixelSize(12);
            f.setWeight(QFont::DemiBold);
            p.setFont(f);
            p.setPen(onSurface());
            p.drawText(full.adjusted(6, full.height() / 2, -6, -6), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, _card.title);
        }
        if (_card.matched) {
            p.fillRect(full, faded(primary(), 0.3));
            material_icon::paint(p, full, QStringLiteral("check_circle"), Qt::white, 32);
        }
        p.restore();
    }
    // The focus ring is drawn without the squeeze, so it keeps the widget's full width during a
    // turn.
    p.resetTransform();
    if (hasFocus()) {
        p.setPen(QPen(onSurface(), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 9, 9);
    }
}

MemoryGameBoard::MemoryGameBoard(std::function<void(int)> onCardTap, QWidget* parent)
    : QWidget(parent), _onCardTap(std::move(onCardTap)) {
    setObjectName(QStringLiteral("memoryBoard"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(false);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setStyleSheet(style_sheets::clearScrollArea());
    _grid = new QWidget();
    _scroll->setWidget(_grid);
    col->addWidget(_scroll);
}

// Widgets are rebuilt only when the number of cards changes. Otherwise they are kept, since a new
// widget would show its side at once instead of turning to it.
void MemoryGameBoard::setCards(const std::vector<MemoryCard>& cards) {
    if (cards.size() != _cards.size()) {
        // Deferred deletion keeps a card alive should this run from inside its own clicked signal.
        for (MemoryCardWidget* c : _cards) c->deleteLater();
        _cards.clear();
        for (size_t i = 0; i < cards.size(); ++i) {
            auto* w = new MemoryCardWidget(_grid);
            const int index = static_cast<int>(i);
            connect(w, &QAbstractButton::clicked, this, [this, w, index] {
                if (!w->matched() && _onCardTap) _onCardTap(index);
            });
            w->show();
            _cards.push_back(w);
        }
        relayout();
    }
    for (size_t i = 0; i < cards.size(); ++i) _cards[i]->setCard(cards[i]);
}

void MemoryGameBoard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

// Sizes the cells to fill the viewport's width with 8 px around and between them. With 10 cards, a
// width of 408 and 4 columns, a cell is (408 - 40) / 4 = 92 wide and 128.8 high, in 3 rows, and
// the grid becomes 418 high. The column count must be at least 1, as it is a divisor here.
void MemoryGameBoard::relayout() {
    const int n = static_cast<int>(_cards.size());
    const double width = _scroll->viewport()->width();
    if (n == 0 || width <= 0) return;
    _columns = game_rules::memoryColumns(n, width);
    const double cell = (width - 8.0 * (_columns + 1)) / _columns;
    const double h = cell * 1.4;
    const int rows = (n + _columns - 1) / _columns;
    for (int i = 0; i < n; ++i) {
        const int r = i / _columns, c = i % _columns;
        _cards[static_cast<size_t>(i)]->setGeometry(int(8 + c * (cell + 8)), int(8 + r * (h + 8)), int(cell), int(h));
    }
    // The scroll area does not resize its content, so the grid needs its size set here for the
    // rows below the viewport to be reachable.
    _grid->resize(int(width), int(8 + rows * (h + 8)));
    // Tab follows the board's order.
    for (int i = 0; i + 1 < n; ++i) QWidget::setTabOrder(_cards[static_cast<size_t>(i)], _cards[static_cast<size_t>(i + 1)]);
}
