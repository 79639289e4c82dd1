/*
 * Turns a strength result into a coloured bar, up to three text lines and one accessible name.
 * setStrength() stores the result first, because the getters that supply the bar, the lines and
 * the name all compute from that stored copy. Warnings and suggestions pass through shown(), which
 * drops untranslated keys.
 */
#include "widgets/controls/passphrase_strength_meter.h"

#include <algorithm>

#include <QAccessible>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "theme/style_sheets.h"
#include "theme/theme_data.h"

// Draws a half-transparent track and, over it, the filled part. It knows no scores: set() gives it
// the share to fill and the colour.
class PassphraseStrengthMeter::Bar final : public QWidget {
public:
    explicit Bar(QWidget* parent) : QWidget(parent) { setFixedHeight(8); }
    void set(double fill, QColor color) {
        _fill = fill;
        _color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Read on each paint, so the track follows the current theme; the fill colour stays as
        // last set.
        QColor track = ThemeData::current().colors.outlineVariant;
        track.setAlphaF(0.5);
        const QRectF all(rect());
        p.setBrush(track);
        p.drawRoundedRect(all, 4, 4);
        p.setBrush(_color);
        p.drawRoundedRect(QRectF(all.left(), all.top(), all.width() * _fill, all.height()), 4, 4);
    }

private:
    double _fill = 0;
    QColor _color;
};

namespace {

// Plain text keeps a translation from being read as markup. The ink is fixed here, at
// construction.
QLabel* meterLine(QWidget* parent, const QColor& color) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(style_sheets::inkOnClear(color.name()));
    return label;
}

}  // namespace

PassphraseStrengthMeter::PassphraseStrengthMeter(TranslateFn translate, QWidget* parent)
    : QWidget(parent), _translate(std::move(translate)) {
    setObjectName(QStringLiteral("passphraseStrengthMeter"));
    const auto& colors = ThemeData::current().colors;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(4);
    _bar = new Bar(this);
    layout->addWidget(_bar);
    _line = meterLine(this, colors.onSurface);
    _line->setObjectName(QStringLiteral("strengthLine"));
    layout->addWidget(_line);
    _warning = meterLine(this, colors.error);
    _warning->setObjectName(QStringLiteral("strengthWarning"));
    layout->addWidget(_warning);
    _suggestions = meterLine(this, colors.onSurfaceVariant);
    _suggestions->setObjectName(QStringLiteral("strengthSuggestions"));
    layout->addWidget(_suggestions);
    // Starts from the empty strength, so the members agree with each other before the first real
    // result.
    setStrength(PassphraseStrength::empty());
}

// Scores up to 1 take the error colour, 2 the secondary, and 3 or more the primary.
QColor PassphraseStrengthMeter::colorForScore(int score) {
    const auto& colors = ThemeData::current().colors;
    // The themes have no tertiary colour: the secondary stands in for it.
    return score <= 1 ? colors.error : score == 2 ? colors.secondary : colors.primary;
}

// A translation equal to its key counts as missing and gives an empty string, as does every key
// when there is no translator.
QString PassphraseStrengthMeter::shown(const QString& key) const {
    const QString text = _translate ? _translate(key) : key;
    return text == key ? QString() : text;
}

void PassphraseStrengthMeter::setStrength(const PassphraseStrength& strength) {
    _strength = strength;
    // Visibility hangs on the length, not the score: a passphrase with score 0 still shows the
    // meter.
    setVisible(strength.length != 0);
    _bar->set(fill(), barColor());
    _line->setText(strengthLine());
    const QString warning = shownWarning();
    _warning->setText(warning);
    _warning->setVisible(!warning.isEmpty());
    const QStringList suggestions = shownSuggestions();
    _suggestions->setText(suggestions.join(QLatin1Char('\n')));
    _suggestions->setVisible(!suggestions.isEmpty());
    const QString label = announcedLabel();
    // Assistive technology is told only when the wording changes, so typing that leaves the result
    // the same is not announced again.
    if (label != accessibleName()) {
        setAccessibleName(label);
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

QColor PassphraseStrengthMeter::barColor() const { return colorForScore(_strength.score); }

// Score 0 already fills a fifth, (0 + 1) / 5 = 0.2, and score 4 fills the bar. The clamp holds a
// score outside -1 to 4 within the bar.
double PassphraseStrengthMeter::fill() const { return std::clamp((_strength.score + 1) / 5.0, 0.0, 1.0); }

// Unlike shown(), this keeps an untranslated key, so the line is not blank. The score is clamped
// to choose one of five keys: 7 would use the one ending in 4.
QString PassphraseStrengthMeter::strengthLine() const {
    const auto tr = [this](const QString& key) { return _translate ? _translate(key) : key; };
    return tr(QStringLiteral("account_sync_strength_label")) + QStringLiteral(": ") +
           tr(QStringLiteral("account_sync_strength_%1").arg(std::clamp(_strength.score, 0, 4)));
}

QString PassphraseStrengthMeter::shownWarning() const { return _strength.warning ? shown(*_strength.warning) : QString(); }

QStringList PassphraseStrengthMeter::shownSuggestions() const {
    QStringList out;
    for (const QString& key : _strength.suggestions) {
        const QString text = shown(key);
        if (!text.isEmpty()) out.append(text);
    }
    return out;
}

// Joins only the lines that are shown, for example "Strength: Weak. Too short. Add a word". An
// empty passphrase has no name, matching the hidden meter.
QString PassphraseStrengthMeter::announcedLabel() const {
    if (_strength.length == 0) return {};
    QStringList parts{strengthLine()};
    const QString warning = shownWarning();
    if (!warning.isEmpty()) parts.append(warning);
    parts.append(shownSuggestions());
    return parts.join(QStringLiteral(". "));
}
