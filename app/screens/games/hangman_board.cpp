/*
 * Draws the state of a hangman round and reports clicks on letters; the rules themselves come from
 * game_rules and from the owner. The keyboard keeps copies of the guessed letters and the word's
 * characters, derives each key's state from them and passes an open key's letter to the callback.
 * The word display uses one layout function for both measuring and painting, so its height and its
 * drawing agree. The drawing turns an error count into gallows strokes or fallen books. Owners
 * push state in through the setters, which then restyle or repaint.
 */
#include "screens/games/hangman_board.h"

#include <random>

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "screens/games/games_look.h"
#include "state/game_rules.h"
#include "theme/game_colors.h"
#include "theme/style_sheets.h"

// Four rows, a count that layoutKeys() repeats in its height sum and the header in the array size.
// The constructor reads each string up to its terminating zero, so rows may differ in length.
const char* const HangmanKeyboard::kRows[4] = {"1234567890", "AZERTYUIOP", "QSDFGHJKLM", "WXCVBN"};

HangmanKeyboard::HangmanKeyboard(std::function<void(const QString&)> onGuess, QWidget* parent)
    : QWidget(parent), _onGuess(std::move(onGuess)) {
    setObjectName(QStringLiteral("hangmanKeyboard"));
    _rows = new QVBoxLayout(this);
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(4);
    for (const char* row : kRows) {
        auto* line = new QHBoxLayout();
        line->setSpacing(4);
        // The stretches on both ends centre a row, which matters for the last one with 6 keys
        // under rows of 10.
        line->addStretch(1);
        for (const char* c = row; *c; ++c) {
            const QString label = QString(QChar::fromLatin1(*c));
            auto* key = new QPushButton(label, this);
            key->setObjectName(QStringLiteral("key_") + label.toLower());
            // Reached by Tab but not by mouse: a click on a key leaves the focus where it was, so
            // typed letters still go to the same widget.
            key->setFocusPolicy(Qt::TabFocus);
            key->setCursor(Qt::PointingHandCursor);
            const QString lower = label.toLower();
            connect(key, &QPushButton::clicked, this, [this, lower] {
                // The state is worked out at the moment of the click from the current members, so
                // a letter already guessed isn't reported again. An empty callback is allowed.
                if (_onGuess && game_rules::keyState(lower, _guessed, _chars) == game_rules::KeyState::open) _onGuess(lower);
            });
            _keys.push_back(key);
            line->addWidget(key);
        }
        line->addStretch(1);
        _rows->addLayout(line);
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layoutKeys();
}

QPushButton* HangmanKeyboard::key(const QString& character) const {
    // Both sides are lowered because the labels are upper case: "a" and "A" find the same key. A
    // character on no row gives null, which callers must expect.
    for (QPushButton* k : _keys)
        if (k->text().toLower() == character.toLower()) return k;
    return nullptr;
}

void HangmanKeyboard::setState(const QSet<QString>& guessedLetters, const std::vector<HangmanChar>& chars) {
    _guessed = guessedLetters;
    _chars = chars;
    layoutKeys();
}

void HangmanKeyboard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The height follows from the width alone, so the resize that setFixedHeight() triggers
    // computes the same height again and the sizes settle.
    layoutKeys();
}

void HangmanKeyboard::layoutKeys() {
    using namespace games_look;
    const double w = game_rules::keyWidth(width());
    const double h = game_rules::keyHeight(w);
    const int fontPx = w > 36 ? 16 : 14;
    for (QPushButton* k : _keys) {
        const game_rules::KeyState s = game_rules::keyState(k->text(), _guessed, _chars);
        QColor bg = surfaceContainerHighest(), ink = onSurface();
        if (s == game_rules::KeyState::correct) bg = primaryContainer(), ink = onPrimaryContainer();
        if (s == game_rules::KeyState::wrong) bg = errorContainer(), ink = onErrorContainer();
        k->setFixedSize(int(w), int(h));
        k->setEnabled(s == game_rules::KeyState::open);
        // Qt replaces the lowest numbered places first, so the arg() calls must stay in this
        // order. The disabled rule repeats the colours because guessed keys are disabled and must
        // still show right or wrong.
        k->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 6px; font-size: %3px; padding: 0px;"
                                        " font-weight: 600; } QPushButton:disabled { background: %1; color: %2; }"
                                        " QPushButton:focus { border: 2px solid %4; }")
                             .arg(style_sheets::Color(bg).text(), style_sheets::Color(ink).text())
                             .arg(fontPx)
                             .arg(style_sheets::Color(primary()).text()));
    }
    // Four rows and the three gaps of 4 between them. The sum is cut to whole pixels only at the
    // end: h = 40.6 gives 174, while the keys, cut one by one, take 4 * 40 + 12 = 172.
    setFixedHeight(int(4 * h + 3 * 4));
}

// ---- Word

HangmanWordDisplay::HangmanWordDisplay(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("hangmanWord"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void HangmanWordDisplay::setChars(const std::vector<HangmanChar>& chars) {
    _chars = chars;
    // Another word can wrap into another number of lines, so the parent layout has to ask for the
    // height again; update() covers the case where the size stays the same.
    updateGeometry();
    update();
}

QString HangmanWordDisplay::shownText() const {
    QString out;
    for (const HangmanChar& c : _chars) out += c.isLetter && !c.revealed ? QStringLiteral("_") : c.ch;
    return out;
}

// Places characters left to right and starts a new line when the next one doesn't fit, even inside
// a word. At width 100, letters sit at x 0, 32 and 64; a fourth would end at 124, so it moves to y
// 48. The first line ends at 92 and is then shifted by 4 to centre it.
std::vector<HangmanWordDisplay::Item> HangmanWordDisplay::layoutFor(int width) const {
    QFont f = font();
    // Size and weight must match what paintEvent() uses for punctuation, whose box is as wide as
    // the text measured here.
    f.setPixelSize(24);
    f.setWeight(QFont::Medium);
    const QFontMetricsF fm(f);
    std::vector<Item> items;
    qreal x = 0, y = 0;
    std::vector<size_t> lineStart{0};
    for (int i = 0; i < static_cast<int>(_chars.size()); ++i) {
        const HangmanChar& c = _chars[static_cast<size_t>(i)];
        const qreal w = c.isLetter ? 28 : c.ch == QLatin1String(" ") ? 16 : fm.horizontalAdvance(c.ch);
        // Without x > 0, a widget narrower than its first character would get an empty line on
        // top.
        if (x > 0 && x + w > width) {
            x = 0;
            y += 40 + 8;
            lineStart.push_back(items.size());
        }
        items.push_back({QRectF(x, y, w, 40), i});
        x += w + 4;
    }
    // Centre each line.
    lineStart.push_back(items.size());
    for (size_t l = 0; l + 1 < lineStart.size(); ++l) {
        // An empty word leaves lineStart as {0, 0}; reading the line's last item would then index
        // before the start.
        if (lineStart[l] == lineStart[l + 1]) continue;
        const qreal right = items[lineStart[l + 1] - 1].box.right();
        const qreal shift = (width - right) / 2;
        for (size_t k = lineStart[l]; k < lineStart[l + 1]; ++k) items[k].box.translate(shift, 0);
    }
    return items;
}

int HangmanWordDisplay::heightForWidth(int width) const {
    const auto items = layoutFor(width);
    // Lines only grow downwards, so the last item has the lowest bottom: two lines end at 88 and
    // give 90. An empty word keeps the height of one line.
    return items.empty() ? 40 : int(items.back().box.bottom()) + 2;
}

QSize HangmanWordDisplay::sizeHint() const { return {300, heightForWidth(300)}; }

void HangmanWordDisplay::paintEvent(QPaintEvent*) {
    using namespace games_look;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto items = layoutFor(width());
    // Centres the lines vertically; when the widget is too short they start at the top instead of
    // above it.
    const qreal top = std::max<qreal>(0, (height() - heightForWidth(width())) / 2.0);
    for (const Item& it : items) {
        const HangmanChar& c = _chars[static_cast<size_t>(it.index)];
        const QRectF box = it.box.translated(0, top);
        QFont f = font();
        f.setPixelSize(24);
        if (c.isLetter) {
            p.fillRect(QRectF(box.left(), box.bottom() - 2, box.width(), 2), c.revealed ? primary() : outline());
            if (c.revealed) {
                f.setWeight(QFont::Bold);
                p.setFont(f);
                p.setPen(onSurface());
                p.drawText(box, Qt::AlignCenter, c.ch);
            }
        } else if (c.ch != QLatin1String(" ")) {
            f.setWeight(QFont::Medium);
            p.setFont(f);
            p.setPen(onSurface());
            p.drawText(box, Qt::AlignCenter, c.ch);
        }
    }
}

// ---- Drawing

HangmanPainterWidget::HangmanPainterWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("hangmanDrawing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HangmanPainterWidget::setState(int errors, HangmanVisualMode mode) {
    // Owners may call this on every change of the game; only a new count or mode costs a repaint.
    if (errors == _errors && mode == _mode) return;
    _errors = errors;
    _mode = mode;
    update();
}

void HangmanPainterWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (_mode == HangmanVisualMode::classic) paintClassic(p);
    else paintBooks(p);
}

// The base and the post's foot follow the height, but the beam, rope and figure have fixed
// positions. The legs end at y 122, so the widget must be tall enough to keep the base, at height
// - 10, below them.
void HangmanPainterWidget::paintClassic(QPainter& p) const {
    using namespace games_look;
    const qreal cx = width() / 2.0, h = height();
    QPen pen(onSurface(), 3, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.drawLine(QPointF(cx - 50, h - 10), QPointF(cx + 20, h - 10));
    p.drawLine(QPointF(cx - 30, h - 10), QPointF(cx - 30, 20));
    p.drawLine(QPointF(cx - 30, 20), QPointF(cx + 30, 20));
    p.drawLine(QPointF(cx + 30, 20), QPointF(cx + 30, 40));
    pen.setColor(errorColor());
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The circle spans y 40 to 64, from the rope's end to the start of the body. Each count adds
    // one stroke to the earlier ones, and counts above 6 change nothing.
    if (_errors >= 1) p.drawEllipse(QPointF(cx + 30, 52), 12, 12);
    if (_errors >= 2) p.drawLine(QPointF(cx + 30, 64), QPointF(cx + 30, 100));
    if (_errors >= 3) p.drawLine(QPointF(cx + 30, 72), QPointF(cx + 10, 88));
    if (_errors >= 4) p.drawLine(QPointF(cx + 30, 72), QPointF(cx + 50, 88));
    if (_errors >= 5) p.drawLine(QPointF(cx + 30, 100), QPointF(cx + 14, 122));
    if (_errors >= 6) p.drawLine(QPointF(cx + 30, 100), QPointF(cx + 46, 122));
}

void HangmanPainterWidget::paintBooks(QPainter& p) const {
    using namespace games_look;
    const qreal cx = width() / 2.0, y0 = height() - 8;
    p.setPen(QPen(faded(onSurface(), 0.2), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(cx - 120, y0), QPointF(cx + 120, y0));
    for (int i = 0; i < 6; ++i) {
        const QColor colour = game_colors::kShelfBooks[i];
        // Books fall from the left: with 2 errors, books 0 and 1 lie on the shelf and the other
        // four stand.
        if (i < _errors) {
            // The same place on every repaint: a generator seeded by the book.
            std::mt19937 random(static_cast<unsigned>(42 * i));
            std::uniform_real_distribution<double> unit(0.0, 1.0);
            const double u1 = unit(random), u2 = unit(random);
            p.save();
            p.translate(cx - 80 + 28 * i + 10 * u1, y0 - 6);
            // u2 gives an angle within 0.25 radians either way, about 14 degrees; rotate() expects
            // degrees. The surrounding save() and restore() keep this tilt off the next books.
            p.rotate((u2 - 0.5) * 0.5 * 180.0 / M_PI);
            QPainterPath path;
            path.addRoundedRect(QRectF(-14, -4, 28, 8), 2, 2);
            p.fillPath(path, faded(colour, 0.35));
            p.restore();
            continue;
        }
        // Six books of 36 with gaps of 6 take 246, so starting 123 left of the middle centres the
        // row.
        const qreal x = cx - 123 + 42 * i, t = y0 - 100;
        QPainterPath body;
        body.addRoundedRect(QRectF(x, t, 36, 100), 4, 4);
        p.fillPath(body, colour);
        p.fillRect(QRectF(x + 2, y0 - 3, 32, 3), faded(Qt::white, 0.6));
        QPainterPath label;
        label.addRoundedRect(QRectF(x + 5, t + 22, 26, 30), 3, 3);
        p.fillPath(label, faded(Qt::white, 0.2));
        p.setPen(QPen(faded(Qt::white, 0.5), 1.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(x + 18 - 8, t + 32.5), QPointF(x + 18 + 8, t + 32.5));
        p.drawLine(QPointF(x + 18 - 5, t + 41.5), QPointF(x + 18 + 5, t + 41.5));
    }
}
