/*
 * Builds the result sheet of a re-import in one pass, inside its constructor, from a report the
 * sheet keeps for its lifetime. The report decides which parts exist: skipped rows bring a
 * collapsed list behind a toggle, and a completed count above zero brings an undo button. Widgets
 * left out stay null, so later code checks for them. Pressing undo disables the button and emits
 * the batch id; the sheet does not undo anything itself and waits for its owner to call
 * setUndoBusy(false) if the button should work again.
 */
#include "widgets/import/import_summary_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "theme/accessible_colors.h"
#include "theme/app_design.h"
#include "theme/font_scale.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/import/import_actions.h"

namespace {

// Takes the text by value because replace() edits it in place. With 12, "{count} more" becomes "12
// more"; a translation without the placeholder comes back unchanged.
QString summaryWithCount(QString text, int count) {
    return text.replace(QStringLiteral("{count}"), QString::number(count));
}

}  // namespace

// Maps the core's reason code to a translated text. A code other than the two ambiguous ones, an
// empty one included, reads as "no match", so a new code needs its own line here.
QString ImportSummarySheet::reasonText(const TranslateFn& translate, const std::string& reason) {
    if (reason == "ambiguous_in_file") return translate(QStringLiteral("reimport_reason_ambiguous_in_file"));
    if (reason == "ambiguous_in_library") return translate(QStringLiteral("reimport_reason_ambiguous_in_library"));
    return translate(QStringLiteral("reimport_reason_no_match"));
}

// The parameter `report` is moved from before the body runs, so everything below must read
// `_report`.
ImportSummarySheet::ImportSummarySheet(corewire::CoreImportCompletionReport report, const TranslateFn& translate,
                                       QWidget* parent)
    : WindowSheet(parent), _report(std::move(report)) {
    setObjectName(QStringLiteral("importSummarySheet"));
    const QString title = translate(QStringLiteral("reimport_summary_title"));
    setWindowTitle(title);
    setAccessibleName(title);
    const ThemeData& theme = ThemeData::current();
    namespace ac = accessible_colors;
    // Both text colours are adjusted against this composited colour, the one the style sheet
    // paints, so it has to be computed before them.
    const QColor background = ac::composite(theme.bottomSheet.background, theme.scaffoldBackground);
    const QColor text = ac::readableOn(background, theme.colors.onSurface, 4.5);
    const QColor subtle = ac::readableOn(background, theme.colors.onSurfaceVariant, 4.5);
    // The selector names the object set above: without the same name the background is lost, and
    // without a selector it would spread to the child widgets.
    setStyleSheet(QStringLiteral("QDialog#importSummarySheet { background: %1; border: none; }").arg(cssColor(background)));
    setAutoFillBackground(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 8, 16, 16);
    outer->setSpacing(0);
    addDragHandle(outer);
    outer->addSpacing(12);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("importSummaryTitle"));
    heading->setTextFormat(Qt::PlainText);
    heading->setAccessibleName(title);
    heading->setAccessibleDescription(QStringLiteral("heading"));
    QFont hf = heading->font();
    hf.setPixelSize(int(theme.text.titleMedium.size));
    hf.setWeight(QFont::Bold);
    heading->setFont(hf);
    heading->setStyleSheet(style_sheets::inkOnClear(text));
    outer->addWidget(heading);
    outer->addSpacing(8);
    auto* counts = new QLabel(ImportActions::completionSummaryText(translate, _report), this);
    counts->setObjectName(QStringLiteral("importSummaryCounts"));
    counts->setTextFormat(Qt::PlainText);
    counts->setWordWrap(true);
    counts->setStyleSheet(style_sheets::inkOnClear(text));
    outer->addWidget(counts);

    // The note about rows left out of the list is built in here too, so it appears only together
    // with a list.
    if (!_report.skipped.empty()) {
        outer->addSpacing(8);
        _toggle = new QToolButton(this);
        _toggle->setObjectName(QStringLiteral("importSummarySkippedToggle"));
        _toggle->setText(translate(QStringLiteral("reimport_summary_skipped_list")));
        _toggle->setCheckable(true);
        _toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        _toggle->setArrowType(Qt::RightArrow);
        _toggle->setAutoRaise(true);
        _toggle->setStyleSheet(style_sheets::ink(text));
        outer->addWidget(_toggle);
        _list = new QListWidget(this);
        _list->setObjectName(QStringLiteral("importSummarySkippedList"));
        _list->setMaximumHeight(kSkippedListHeight);
        // Lets the view measure one item and reuse its size. This relies on the rows being built
        // alike: title, line break, reason.
        _list->setUniformItemSizes(true);
        for (const corewire::CoreSkippedImportRow& row : _report.skipped) {
            // Titles come from the file: items show plain text only.
            auto* item = new QListWidgetItem(QString::fromStdString(row.title) + QLatin1Char('\n') +
                                             reasonText(translate, row.reason));
            _list->addItem(item);
        }
        // toggled() fires only on a change, so the collapsed state that matches the unchecked
        // button and its right arrow is set by hand, here and for the note below.
        _list->setVisible(false);
        outer->addWidget(_list);
        const int hidden = ImportActions::hiddenSkippedRows(_report);
        if (hidden > 0) {
            auto* truncated = new QLabel(summaryWithCount(translate(QStringLiteral("reimport_summary_skipped_truncated")), hidden), this);
            truncated->setObjectName(QStringLiteral("importSummaryTruncated"));
            truncated->setTextFormat(Qt::PlainText);
            truncated->setWordWrap(true);
            QFont sf = truncated->font();
            scaleFont(sf, 0.9);
            truncated->setFont(sf);
            truncated->setStyleSheet(style_sheets::inkOnClear(subtle));
            truncated->setVisible(false);
            outer->addWidget(truncated);
            _truncated = truncated;
        }
        // The sheet's height follows its layout, so it is resized after the list and the note
        // change visibility, and placed again last, with the new size.
        connect(_toggle, &QToolButton::toggled, this, [this](bool open) {
            _toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            _list->setVisible(open);
            if (_truncated) _truncated->setVisible(open);
            adjustSize();
            place();
        });
    }

    outer->addSpacing(12);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    if (_report.completed > 0) {
        _undo = new QPushButton(translate(QStringLiteral("reimport_undo")), this);
        _undo->setObjectName(QStringLiteral("importSummaryUndo"));
        _undo->setProperty("variant", QStringLiteral("text"));
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then
        // trigger the undo.
        _undo->setAutoDefault(false);
        buttons->addWidget(_undo);
        connect(_undo, &QPushButton::clicked, this, [this] {
            // Disabled before the signal goes out: a second click cannot ask twice, and a slot
            // that fails at once can enable the button again without being overruled here.
            setUndoBusy(true);
            emit undoRequested(QString::fromStdString(_report.batchId));
        });
    }
    _close = new QPushButton(translate(QStringLiteral("close")), this);
    _close->setObjectName(QStringLiteral("importSummaryClose"));
    _close->setAutoDefault(false);
    buttons->addWidget(_close);
    outer->addLayout(buttons);
    connect(_close, &QPushButton::clicked, this, &QDialog::accept);
}

// The width is fixed at 560 and the height comes from the layout, so opening the skipped list
// changes the hint that adjustSize() works with.
QSize ImportSummarySheet::sizeHint() const { return {560, layout()->sizeHint().height()}; }

// The close button is built for every report, while the undo button may be null.
QWidget* ImportSummarySheet::initialFocus() const { return _close; }

// Does nothing when the run completed no rows, as there is no undo button then.
void ImportSummarySheet::setUndoBusy(bool busy) {
    if (_undo) _undo->setEnabled(!busy);
}
