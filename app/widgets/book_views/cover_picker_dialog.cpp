/*
 * Shows cover candidates one per page and hands the chosen URL to an awaiting coroutine. The
 * constructor builds a page for each candidate in list order, so one index drives the pager, the
 * dots, the counter and the final choice, and setCurrentIndex keeps them in step. Keys and wheel
 * turn pages through that same method. CoverPickerDialog::show opens the dialog without blocking
 * and waits on a CoverChoiceOutcome, which outlives the dialog and passes on the first answer it
 * gets.
 */
#include "widgets/book_views/cover_picker_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <qcoro/qcorosignal.h>

#include "theme/app_design.h"
#include "theme/material_palette.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/language_constants.h"
#include "widgets/book_views/cached_book_cover.h"

namespace {

constexpr int kPagerHeight = 320;
constexpr int kContentWidth = 280;
constexpr int kDotAnimationMs = 200;

// Carries the choice to the awaiting coroutine through a queued call, so it never resumes inside
// the dialog's destruction; a dialog that goes away unanswered counts as cancelled.
class CoverChoiceOutcome final : public QObject {
    Q_OBJECT

public:
    // The first call wins. An accepted dialog reports its choice through finished and is destroyed
    // later, and that second call must not turn the choice into a cancel. The queued call is bound
    // to this object, so it is dropped if the object goes first.
    void finish(std::optional<QString> chosen) {
        if (_done) return;
        _done = true;
        QMetaObject::invokeMethod(this, [this, chosen] { emit ready(chosen); }, Qt::QueuedConnection);
    }

signals:
    void ready(std::optional<QString> chosen);

private:
    bool _done = false;
};

// A flowing row: badges wrap onto a new line when the page is too narrow.
QWidget* chip(const QString& text, const QString& accessible, const QColor& background, const QColor& foreground,
              bool bold, int pixelSize, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Candidate data is shown literally, even if it looks like markup.
    label->setTextFormat(Qt::PlainText);
    // Lets a screen reader say more than the short text, such as a language's name for its code.
    label->setAccessibleName(accessible);
    // The two-argument arg() fills %1 and %2 in one pass; the size and the weight then take %3 and
    // %4 in that order.
    label->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 6px; padding: 2px 8px; "
                                        "font-size: %3px; font-weight: %4; }")
                             .arg(cssColor(background), cssColor(foreground))
                             .arg(pixelSize)
                             .arg(bold ? 700 : 500));
    return label;
}

// Mixes 88% surface with 12% ink per channel: a white surface with black ink gives 0.88 in each, a
// light grey.
QColor highestContainer(const ThemeData& theme) {
    // Schemes without container tones: the surface tinted by its ink.
    QColor c = theme.colors.surface;
    const QColor ink = theme.colors.onSurface;
    return QColor::fromRgbF(c.redF() * 0.88 + ink.redF() * 0.12, c.greenF() * 0.88 + ink.greenF() * 0.12,
                            c.blueF() * 0.88 + ink.blueF() * 0.12);
}

}  // namespace

namespace cover_picker {

// The match is case-sensitive and the first hit wins, so a source naming both BNF and Google gets
// the BNF badge. Anything unrecognised falls through to OL.
SourceBadge sourceBadge(const QString& source) {
    if (source.contains(QLatin1String("Inventaire"))) return {QStringLiteral("INV"), material_palette::kGreen};
    if (source.contains(QLatin1String("BNF"))) return {QStringLiteral("BNF"), material_palette::kOrange};
    if (source.contains(QLatin1String("Google"))) return {QStringLiteral("GB"), material_palette::kRed};
    return {QStringLiteral("OL"), material_palette::kBlue};
}

// The lookup ignores the case of `code`, and an unknown code comes back exactly as given.
QString languageLabel(const QString& code) {
    const QString key = code.toLower();
    for (const auto& [tag, name] : language_constants::languageNames())
        if (tag == key) return name;
    return code;
}

}  // namespace cover_picker

// The animation only moves _progress from 0 to 1 and asks for a repaint; paintEvent works out the
// widths from it.
PageDots::PageDots(int count, QWidget* parent) : QWidget(parent), _count(count), _animation(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("coverPageDots"));
    _animation->setDuration(kDotAnimationMs);
    _animation->setStartValue(0.0);
    _animation->setEndValue(1.0);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _progress = v.toReal();
        update();
    });
}

// Long lists draw no more than kMaxDots dots, so a page index can lie beyond the last one.
int PageDots::dotCount() const { return std::min(_count, cover_picker::kMaxDots); }

// Setting the same page again returns early; otherwise _previous would equal _current and the old
// dot would have nothing to shrink from.
void PageDots::setCurrent(int index) {
    if (index == _current) return;
    _previous = _current;
    _current = index;
    _progress = 0;
    _animation->start();
}

// At rest, n dots with one widened take 12n + 4 pixels, so the hint leaves 12 to spare: three dots
// need 40 and get 52.
QSize PageDots::sizeHint() const { return {dotCount() * 12 + 16, 10}; }

void PageDots::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const ThemeData& theme = ThemeData::current();
    // Blends each dot from its old width to its new one. At _progress 0.25 the dot being left is
    // 13.5 wide and the one being entered 8.5; together they stay at 22, so the row keeps its
    // length while it moves. A page beyond the drawn dots widens none.
    auto widthOf = [this](int i) {
        auto w = [](bool on) { return on ? 16.0 : 6.0; };
        const bool now = i == _current && _current < cover_picker::kMaxDots;
        const bool before = i == _previous && _previous < cover_picker::kMaxDots;
        return w(before) + (w(now) - w(before)) * _progress;
    };
    qreal total = 0;
    // The gap of 6 counts for every dot but the first, so the row is centred on what is really
    // drawn.
    for (int i = 0; i < dotCount(); ++i) total += widthOf(i) + (i ? 6 : 0);
    qreal x = (width() - total) / 2;
    const qreal y = (height() - 6) / 2.0;
    for (int i = 0; i < dotCount(); ++i) {
        const qreal w = widthOf(i);
        // The colour follows highlighted(), separately from the width, which follows _current and
        // _previous.
        const bool on = i == highlighted();
        painter.setBrush(on ? theme.colors.primary : highestContainer(theme));
        painter.drawRoundedRect(QRectF(x, y, w, 6), 3, 3);
        x += w + 6;
    }
}

CoverPickerDialog::CoverPickerDialog(QList<CoverCandidate> candidates, const TranslateFn& translate, QWidget* parent)
    : QDialog(parent), _candidates(std::move(candidates)) {
    setObjectName(QStringLiteral("coverPickerDialog"));
    setWindowTitle(translate(QStringLiteral("cover_pick_title")));
    const ThemeData& theme = ThemeData::current();
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(translate(QStringLiteral("cover_pick_title")), this);
    title->setObjectName(QStringLiteral("coverPickTitle"));
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = title->font();
    titleFont.setPixelSize(20);
    title->setFont(titleFont);
    layout->addWidget(title);

    _pager = new QStackedWidget(this);
    _pager->setFixedSize(kContentWidth, kPagerHeight);
    // Pages are added in list order, so page i of the pager is _candidates[i]; the use button
    // relies on this.
    for (const CoverCandidate& c : _candidates) _pager->addWidget(page(c, translate));
    layout->addWidget(_pager, 0, Qt::AlignHCenter);

    // A single candidate needs no paging aids, which is why setCurrentIndex tests both pointers
    // before using them.
    if (_candidates.size() >= 2) {
        _dots = new PageDots(int(_candidates.size()), this);
        layout->addWidget(_dots, 0, Qt::AlignHCenter);
        _counter = new QLabel(this);
        _counter->setObjectName(QStringLiteral("coverPageCounter"));
        _counter->setAlignment(Qt::AlignHCenter);
        _counter->setStyleSheet(style_sheets::sizedInk(theme.colors.secondary, 11));
        layout->addWidget(_counter);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // The platform's own cancel label; the use button is the filled one, last.
    auto* cancel = new QPushButton(QDialogButtonBox(QDialogButtonBox::Cancel).button(QDialogButtonBox::Cancel)->text(), this);
    cancel->setObjectName(QStringLiteral("coverPickCancel"));
    cancel->setProperty("variant", QStringLiteral("text"));
    // An auto-default button becomes the default one when focused, and Enter would then cancel
    // instead of using the cover.
    cancel->setAutoDefault(false);
    auto* use = new QPushButton(translate(QStringLiteral("cover_use_button")), this);
    use->setObjectName(QStringLiteral("coverUseButton"));
    use->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(use, &QPushButton::clicked, this, [this] {
        // The choice must be stored before accept(), which emits finished; the handler connected
        // in show() reads chosen() at that moment.
        _chosen = _candidates.at(_index).coverUrl();
        accept();
    });
    buttons->addWidget(cancel);
    buttons->addWidget(use);
    layout->addLayout(buttons);
    // Comes last because it needs the pager, and the dots and counter where they exist. It also
    // fills in the counter's first text.
    setCurrentIndex(0);
}

QWidget* CoverPickerDialog::page(const CoverCandidate& candidate, const TranslateFn& translate) {
    const ThemeData& theme = ThemeData::current();
    auto* page = new QWidget(_pager);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(8);
    auto* cover = new CachedBookCover(page);
    cover->setObjectName(QStringLiteral("candidateCover"));
    cover->setCoverSize(160, 240);
    cover->setFit(Qt::KeepAspectRatio);
    cover->setBorderRadius(8);
    cover->setCoverUrl(candidate.coverUrl());
    column->addWidget(cover, 0, Qt::AlignHCenter);

    auto* badges = new QWidget(page);
    auto* row = new QHBoxLayout(badges);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // This stretch and its twin after the last chip centre the row.
    row->addStretch(1);
    const cover_picker::SourceBadge source = cover_picker::sourceBadge(candidate.source());
    QWidget* sourceChip = chip(source.text, source.text, source.color, Qt::white, true, 11, badges);
    sourceChip->setObjectName(QStringLiteral("sourceBadge"));
    row->addWidget(sourceChip);
    const QColor chipBackground = highestContainer(theme);
    // A missing language and an empty one are treated alike: no chip, rather than a blank one.
    if (candidate.language() && !candidate.language()->isEmpty()) {
        const QString code = *candidate.language();
        // The chip shows the short code, such as "FR", while its accessible name is the language's
        // name where one is known.
        QWidget* language = chip(code.toUpper(), cover_picker::languageLabel(code), chipBackground,
                                 theme.colors.onSurface, false, 11, badges);
        language->setObjectName(QStringLiteral("languageChip"));
        row->addWidget(language);
    }
    const QString editionText = translate(candidate.sameEdition() ? QStringLiteral("cover_this_edition")
                                                                  : QStringLiteral("cover_other_edition"));
    QWidget* edition = chip(editionText, editionText, chipBackground, theme.colors.onSurface, false, 11, badges);
    edition->setObjectName(QStringLiteral("editionChip"));
    row->addWidget(edition);
    row->addStretch(1);
    column->addWidget(badges);
    // Takes up the spare height, so cover and badges stay at the top of the fixed-size page.
    column->addStretch(1);
    return page;
}

// Out-of-range values stop at the ends instead of wrapping, so callers may pass _index + 1 or
// _index - 1 unchecked: with three candidates 3 becomes 2 and -1 becomes 0. The list must not be
// empty, since the clamp would then have an upper bound of -1. The counter is one-based, so index
// 2 of three reads "3 / 3".
void CoverPickerDialog::setCurrentIndex(int index) {
    _index = std::clamp(index, 0, int(_candidates.size()) - 1);
    _pager->setCurrentIndex(_index);
    if (_dots) _dots->setCurrent(_index);
    if (_counter) _counter->setText(QString::number(_index + 1) + QStringLiteral(" / ") + QString::number(_candidates.size()));
}

// Paging keys end here; the rest, Enter and Escape among them, keep their QDialog behaviour.
void CoverPickerDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Right || event->key() == Qt::Key_PageDown) return setCurrentIndex(_index + 1);
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_PageUp) return setCurrentIndex(_index - 1);
    QDialog::keyPressEvent(event);
}

void CoverPickerDialog::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    // The axis with the larger movement decides, the vertical one on a tie. A negative value means
    // forward: x 30 with y -120 moves to the next page.
    const int step = (std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y()) < 0 ? 1 : -1;
    // An event without movement would otherwise count as a step back, because 0 is not negative.
    if (!delta.isNull()) setCurrentIndex(_index + step);
    event->accept();
}

QCoro::Task<std::optional<QString>> CoverPickerDialog::show(QList<CoverCandidate> candidates, QWidget* context,
                                                            TranslateFn translate) {
    // With nothing to choose from no dialog appears, and the result is the same as a cancel. This
    // also upholds the constructor's need for at least one candidate.
    if (candidates.isEmpty()) co_return std::nullopt;
    // The dialog deletes itself on close and can also go with its parent window, so it is held
    // through a QPointer that turns null. Without a context it has no parent.
    QPointer<CoverPickerDialog> dialog =
        new CoverPickerDialog(std::move(candidates), translate, context ? context->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // Owned by the coroutine and not by the dialog, because it must still deliver the answer after
    // the dialog is gone.
    auto outcome = std::make_unique<CoverChoiceOutcome>();
    CoverChoiceOutcome* out = outcome.get();
    QObject::connect(dialog, &QDialog::finished, out, [out, dialog] { out->finish(dialog ? dialog->chosen() : std::nullopt); });
    // Covers a dialog destroyed without finishing, for example along with its parent; without it
    // the coroutine would wait forever.
    QObject::connect(dialog, &QObject::destroyed, out, [out] { out->finish(std::nullopt); });
    // Returns at once. Even an immediate finish is not lost, since its signal is queued and the
    // await below connects before the event loop runs again.
    dialog->open();
    const std::optional<QString> chosen = co_await qCoro(out, &CoverChoiceOutcome::ready);
    // The answer comes with the signal, so the dialog, which may no longer exist, is not touched
    // after this point.
    co_return chosen;
}

#include "cover_picker_dialog.moc"
