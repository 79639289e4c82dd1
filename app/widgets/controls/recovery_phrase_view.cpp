/*
 * Shows a phrase as numbered word cells in a grid whose column count follows the width. The
 * constructor splits the phrase and builds the cells once; each resize computes how many columns
 * fit, and placeCells() moves the same cells into the new arrangement. The copy button works from
 * the stored phrase, not from the cells.
 */
#include "widgets/controls/recovery_phrase_view.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"
#include "widgets/messages/app_snack_bar.h"

namespace {

constexpr int kPhraseCellGap = 8;
constexpr int kPhraseBoxPadding = 14;

// One fixed-width cell: the number right-aligned in 24 pixels, then the word. Equal widths let
// resizeEvent() work out the columns by division.
QWidget* phraseCell(int number, const QString& word, QWidget* parent) {
    const auto& colors = ThemeData::current().colors;
    auto* cell = new QWidget(parent);
    cell->setFixedWidth(RecoveryPhraseView::kCellWidth);
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(4);
    auto* index = new QLabel(QString::number(number), cell);
    index->setFixedWidth(24);
    index->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Figures of one width, so the numbers line up: a fixed-pitch face.
    QFont figures = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFont base = index->font();
    // A font sized in points reports a pixel size of -1, so the size is carried over in whichever
    // unit the label uses.
    if (base.pixelSize() > 0) figures.setPixelSize(base.pixelSize());
    else figures.setPointSizeF(base.pointSizeF());
    index->setFont(figures);
    index->setStyleSheet(style_sheets::inkOnClear(colors.onSurfaceVariant.name()));
    row->addWidget(index);
    auto* text = new QLabel(word, cell);
    text->setTextFormat(Qt::PlainText);
    text->setObjectName(QStringLiteral("phraseWord"));
    QFont mono = figures;
    mono.setWeight(QFont::DemiBold);
    text->setFont(mono);
    text->setStyleSheet(style_sheets::inkOnClear(colors.onSurface.name()));
    row->addWidget(text, 1);
    cell->setAccessibleName(QString::number(number) + QStringLiteral(". ") + word);
    return cell;
}

}  // namespace

RecoveryPhraseView::RecoveryPhraseView(QString phrase, TranslateFn translate, QWidget* parent)
    : QWidget(parent), _phrase(std::move(phrase)), _words(wordsOf(_phrase)), _translate(std::move(translate)) {
    setObjectName(QStringLiteral("recoveryPhraseView"));
    const ThemeData theme = ThemeData::current();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    _box = new QWidget(this);
    _box->setObjectName(QStringLiteral("recoveryPhraseBox"));
    _box->setAttribute(Qt::WA_StyledBackground);
    QColor fill = theme.colors.dark ? theme.colors.surface.lighter(130) : QColor(Qt::white);
    _box->setStyleSheet(QStringLiteral("#recoveryPhraseBox { background: %1; border: 1px solid %2; border-radius: 12px; }")
                            .arg(fill.name(), theme.colors.outlineVariant.name()));
    // One label for the whole phrase: the cells themselves are not read one by one.
    _box->setAccessibleName(accessibleLabelOf(_words));
    _grid = new QGridLayout(_box);
    _grid->setContentsMargins(kPhraseBoxPadding, kPhraseBoxPadding, kPhraseBoxPadding, kPhraseBoxPadding);
    _grid->setHorizontalSpacing(kPhraseCellGap);
    _grid->setVerticalSpacing(2);
    // The columns follow the width the view is given, not the other way round.
    _grid->setSizeConstraint(QLayout::SetNoConstraint);
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    // Room for one column and the padding on both sides, the narrowest arrangement placeCells()
    // makes.
    setMinimumWidth(kCellWidth + 2 * kPhraseBoxPadding);
    // The width hint is ignored, so a wide arrangement does not keep the view from being made
    // narrower.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    for (int i = 0; i < _words.size(); ++i) _cells.append(phraseCell(i + 1, _words[i], _box));
    // A first arrangement, kept until a resize event brings the real width.
    placeCells(3);
    layout->addWidget(_box);

    const QString copyText = _translate ? _translate(QStringLiteral("account_sync_recovery_copy")) : QString();
    _copy = new QPushButton(copyText, this);
    _copy->setObjectName(QStringLiteral("recoveryPhraseCopy"));
    _copy->setFlat(true);
    _copy->setCursor(Qt::PointingHandCursor);
    _copy->setIcon(material_icon::icon(QStringLiteral("content_copy"), theme.colors.primary, 18));
    _copy->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 6px 8px; }"
                                        "QPushButton:focus { border: 1px solid %1; border-radius: 6px; }")
                             .arg(theme.colors.primary.name()));
    connect(_copy, &QPushButton::clicked, this, &RecoveryPhraseView::copyPhrase);
    auto* copyRow = new QHBoxLayout;
    copyRow->addStretch();
    copyRow->addWidget(_copy);
    layout->addLayout(copyRow);
}

RecoveryPhraseView::~RecoveryPhraseView() = default;

// Any run of blanks or line breaks separates words, and blanks at the ends add none: "  alpha \n
// beta " gives two words.
QStringList RecoveryPhraseView::wordsOf(const QString& phrase) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return phrase.split(blanks, Qt::SkipEmptyParts);
}

// Numbers the words from 1, as the cells do: "1. alpha, 2. beta".
QString RecoveryPhraseView::accessibleLabelOf(const QStringList& words) {
    QStringList parts;
    for (int i = 0; i < words.size(); ++i) parts.append(QString::number(i + 1) + QStringLiteral(". ") + words[i]);
    return parts.join(QStringLiteral(", "));
}

// At least one column is used, however narrow the view. An unchanged count returns early, so most
// resize steps leave the grid alone.
void RecoveryPhraseView::placeCells(int columns) {
    columns = std::max(1, columns);
    if (columns == _columns) return;
    _columns = columns;
    // Taking a cell out of the grid does not delete it; it stays a child of the box and is placed
    // again below.
    for (QWidget* cell : _cells) _grid->removeWidget(cell);
    // Fills row by row: with 3 columns the seventh cell, i = 6, goes to row 2, column 0.
    for (int i = 0; i < _cells.size(); ++i) _grid->addWidget(_cells[i], i / columns, i % columns, Qt::AlignLeft);
    // More rows make the view taller: its parent lays it out again.
    _box->updateGeometry();
    updateGeometry();
}

void RecoveryPhraseView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int inner = event->size().width() - 2 * kPhraseBoxPadding;
    // n columns need n cells but only n - 1 gaps, so one gap is added before dividing. With cells
    // of 100, an inner width of 316 gives 324 / 108 = 3 columns, and 315 gives 2.
    placeCells((inner + kPhraseCellGap) / (kCellWidth + kPhraseCellGap));
}

// Copies the phrase exactly as it was given, including its original spacing.
void RecoveryPhraseView::copyPhrase() {
    QApplication::clipboard()->setText(_phrase);
    QPointer<RecoveryPhraseView> self(this);
    // Slots on the clipboard's change signal may run during setText(), so the view is checked
    // before use. The message needs a visible view and a translator; the copy itself does not.
    if (self && isVisible() && _translate) AppSnackBar::success(this, _translate(QStringLiteral("account_sync_recovery_copied")));
}
