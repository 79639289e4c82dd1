// The upper half of the completeness screen: the completeness card, the action strip (running,
// no-ISBN, resume, finished, all done, or the start button under the batch selector), the notes
// and the filter pills.

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "corewire/records/core_metadata_fill.h"
#include "state/metadata_fill_provider.h"
#include "screens/catalogue_tools/completeness_parts.h"
#include "screens/catalogue_tools/metadata_fill_screen.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/elided_label.h"
#include "widgets/controls/material_icon.h"
#include "widgets/messages/app_snack_bar.h"

namespace fill_rules = completeness_rules;
using completeness_parts::plainLabel;

namespace {

// Takes long long so that the provider's int counts and the 64-bit run numbers share one format.
// QString::number ignores the locale, so 12000 is shown without a group separator.
QString fillCount(long long n) { return QString::number(n); }

// A selected pill is filled and its border takes the fill colour; an unselected one is transparent
// with an outline. The warning flag swaps the primary colours for the error colours in both
// states. The focus border is 2px instead of 1px, and on a filled pill it uses onSurface, because
// a primary border would not stand out from a primary fill.
QString fillPillStyle(const ThemeData& theme, bool selected, bool warning) {
    const QColor fill = warning ? theme.colors.error : theme.colors.primary;
    const QColor ink = warning ? theme.colors.onError : theme.colors.onPrimary;
    if (selected)
        return QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %1; border-radius: 18px;"
                              " padding: 6px 14px; font-weight: 700; } QPushButton:focus { border: 2px solid %3; }")
            .arg(cssColor(fill), cssColor(ink), cssColor(theme.colors.onSurface));
    const QColor text = warning ? theme.colors.error : theme.colors.onSurface;
    return QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2; border-radius: 18px;"
                          " padding: 6px 14px; font-weight: 500; } QPushButton:focus { border: 2px solid %3; }")
        .arg(cssColor(text), cssColor(warning ? theme.colors.error : theme.colors.outline), cssColor(theme.colors.primary));
}

// The stroke is fixed at 2 and the colour is read from the current theme when the spinner is
// built.
QWidget* fillSpinner(QWidget* parent, int size) {
    return new ProgressSpinner(ThemeData::current().colors.primary, size, 2, parent);
}

}  // namespace

// Leaves the click unconnected: each caller connects its own action and sets the enabled state.
// The object name is passed in so that the button can be found by it.
QPushButton* MetadataFillScreen::actionButton(const QString& icon, const QString& text, const QString& name, QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    auto* button = new QPushButton(material_icon::icon(icon, theme.colors.primary, 18), text, parent);
    button->setObjectName(name);
    button->setMinimumHeight(40);
    return button;
}

// Reads the provider once and builds the card from that snapshot, so a change in the provider
// shows only in a newly built card. With a scope field, the subtitle, percentage and bar all speak
// of that field alone; without one they cover the whole library.
QWidget* MetadataFillScreen::buildCard(QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    const MetadataFillProvider& fill = *_deps.lists.fill;
    const std::optional<QString> scope = fill.scopeField();
    QBoxLayout* row = nullptr;
    QFrame* card = completeness_parts::noteBox(parent, completeness_parts::highestSurface(theme), &row, QStringLiteral("completenessCard"));
    // noteBox installs a row layout, but this card stacks its parts vertically. A widget holds one
    // layout at a time, and Qt refuses a second while the first is there, so the row has to be
    // deleted before the QVBoxLayout is created on the card.
    delete row;
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(16, 16, 16, 16);
    v->setSpacing(10);
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(completeness_parts::iconLabel(QStringLiteral("auto_fix_high"), theme.colors.primary, 28, card), 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    QLabel* title = plainLabel(tr_(QStringLiteral("completeness_card_title")), card, 16, true);
    title->setAccessibleName(tr_(QStringLiteral("completeness_card_title")));
    title->setAccessibleDescription(QStringLiteral("heading"));
    names->addWidget(title);
    // Until the stats are loaded the subtitle is left out altogether, so no count of empty fields
    // is shown that has not been worked out.
    if (fill.stats()) {
        const QString text = scope ? fill_rules::withValues(tr_(QStringLiteral("completeness_empty_fields_field")),
                                                       {{QStringLiteral("n"), fillCount(fill.fieldGap(*scope))},
                                                        {QStringLiteral("field"), fill_rules::fieldLabel(_deps.lists.translate, *scope)}})
                                   : fill_rules::withValues(tr_(QStringLiteral("completeness_empty_fields")),
                                                       {{QStringLiteral("n"), fillCount(fill.emptyFields())}});
        QLabel* subtitle = plainLabel(text, card, 13);
        subtitle->setObjectName(QStringLiteral("completenessSubtitle"));
        subtitle->setStyleSheet(style_sheets::ink(theme.colors.onSurfaceVariant));
        names->addWidget(subtitle);
    }
    top->addLayout(names, 1);
    auto* percentBox = new QVBoxLayout;
    percentBox->setSpacing(0);
    const int percent = scope ? fill.fieldCompletionPercent(*scope) : fill.completionPercent();
    QLabel* percentLabel = plainLabel(QString::number(percent) + QLatin1Char('%'), card, 26, true);
    percentLabel->setObjectName(QStringLiteral("completenessPercent"));
    percentLabel->setWordWrap(false);
    percentLabel->setAlignment(Qt::AlignRight);
    percentLabel->setStyleSheet(style_sheets::ink(theme.colors.primary));
    percentBox->addWidget(percentLabel);
    QLabel* caption = plainLabel(tr_(QStringLiteral("completeness_complete")), card, 12);
    caption->setWordWrap(false);
    caption->setAlignment(Qt::AlignRight);
    percentBox->addWidget(caption);
    top->addLayout(percentBox);
    v->addLayout(top);
    QProgressBar* bar = completeness_parts::roundedBar(10, theme.colors.primary, card);
    bar->setObjectName(QStringLiteral("completenessBar"));
    // Stays at 1.0, a full bar, when there is no scope and the stats are not loaded or no book is
    // owned; the ownedTotal check below also keeps the division from running on zero.
    double ratio = 1.0;
    if (scope) {
        ratio = fill.fieldCompletionRatio(*scope);
    } else if (fill.stats() && fill.stats()->ownedTotal > 0) {
        ratio = double(fill.stats()->complete) / double(fill.stats()->ownedTotal);
    }
    // The value is in thousandths, finer than the whole percent in the label: 45 complete of 60
    // owned is 0.75 and sets 750. The cast drops the fraction, so the bar reaches 1000 only at a
    // ratio of 1.
    bar->setValue(int(ratio * 1000));
    v->addWidget(bar);
    // The chip follows the filter, not the scope field, because the no-ISBN filter has no field
    // label and needs its own text.
    if (const std::optional<QString>& filter = fill.filter()) {
        auto* chipRow = new QHBoxLayout;
        const QString label = fill.isNoIsbnFilter() ? tr_(QStringLiteral("completeness_no_isbn_chip"))
                                                    : fill_rules::fieldLabel(_deps.lists.translate, *filter);
        auto* chip = new QFrame(card);
        chip->setObjectName(QStringLiteral("completenessFilterChip"));
        // The rule names the object because QLabel derives from QFrame: a plain QFrame selector
        // would also draw the border around the icon and the text inside the chip.
        chip->setStyleSheet(QStringLiteral("QFrame#completenessFilterChip { border: 1px solid %1; border-radius: 8px; }")
                                .arg(cssColor(theme.colors.outline)));
        auto* h = new QHBoxLayout(chip);
        h->setContentsMargins(8, 2, 2, 2);
        h->setSpacing(6);
        h->addWidget(completeness_parts::iconLabel(QStringLiteral("filter_alt"), theme.colors.onSurfaceVariant, 16, chip));
        h->addWidget(plainLabel(label, chip, 13));
        auto* clear = new QToolButton(chip);
        clear->setObjectName(QStringLiteral("completenessFilterClear"));
        clear->setIcon(material_icon::icon(QStringLiteral("close"), theme.colors.onSurfaceVariant, 16));
        clear->setToolTip(tr_(QStringLiteral("completeness_filter_clear")));
        clear->setAccessibleName(tr_(QStringLiteral("completeness_filter_clear")));
        clear->setAutoRaise(true);
        h->addWidget(clear);
        // setFilter is asynchronous and a click handler cannot await it, so the task is handed to
        // zone::spawn. An empty filter means every book.
        connect(clear, &QToolButton::clicked, this, [this] { zone::spawn(_deps.lists.fill->setFilter(std::nullopt)); });
        chipRow->addWidget(chip);
        chipRow->addStretch(1);
        v->addLayout(chipRow);
    }
    return card;
}

// Gathers the provider's state into plain inputs, lets stripFor choose one strip and builds it.
// The batch selector is put above the strip only where a run can be started from it, so the
// returned widget is either the strip itself or a box holding both.
QWidget* MetadataFillScreen::buildStrip(QWidget* parent) {
    const MetadataFillProvider& fill = *_deps.lists.fill;
    const std::optional<int> scoped = fill.scopedProcessableCount();
    const int left = remaining();
    // A count that is not loaded yet is not the same as zero: only a known zero means there is
    // nothing left, otherwise the screen would report completion while still loading.
    const bool nothingLeft = scoped && *scoped == 0;
    fill_rules::StripInputs in;
    in.running = fill.isRunning();
    in.resumable = fill.isResumable();
    in.completed = fill.isCompleted();
    // This flag is what allows the running, resume and finished builders to dereference
    // progress(). stripFor chooses none of those three without it, so a run that is marked as
    // running but has no progress yet falls through to a later case.
    in.hasProgress = fill.progress().has_value();
    in.noIsbnFilter = fill.isNoIsbnFilter();
    in.nothingLeft = nothingLeft;
    const fill_rules::Strip kind = fill_rules::stripFor(in);
    QWidget* strip = nullptr;
    switch (kind) {
    case fill_rules::Strip::running: strip = buildRunningStrip(parent); break;
    case fill_rules::Strip::noIsbn: strip = buildNoIsbnStrip(parent); break;
    case fill_rules::Strip::resume: strip = buildResumeStrip(parent); break;
    case fill_rules::Strip::finished: strip = buildFinishedStrip(parent, nothingLeft); break;
    case fill_rules::Strip::allDone: strip = buildAllDoneStrip(parent); break;
    case fill_rules::Strip::start: strip = buildStartButton(parent, left); break;
    }
    // The selector has no use during a run, under the no-ISBN filter or when no book is left. That
    // leaves the resume, finished and start strips; the all-done strip is covered by nothingLeft.
    if (kind == fill_rules::Strip::running || kind == fill_rules::Strip::noIsbn || nothingLeft) return strip;
    const QList<fill_rules::Batch> offered = fill_rules::offeredBatches(left);
    // With 10 books or fewer, "every book" is the only batch offered, and a selector with one
    // choice is left out. With 11 there are two: 10 and every book.
    if (offered.size() < 2) return strip;
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    v->addWidget(buildBatchSelector(box, offered));
    // The strip was built under `parent` before it was known whether a selector would join it. It
    // now belongs to the box, so both are laid out and destroyed together.
    strip->setParent(box);
    v->addWidget(strip);
    return box;
}

// Expects the list from offeredBatches, with an empty entry standing for every book. Exactly the
// chip equal to the effective batch is marked, whether the user picked it or it is the fallback.
QWidget* MetadataFillScreen::buildBatchSelector(QWidget* parent, const QList<fill_rules::Batch>& offered) {
    const ThemeData& theme = ThemeData::current();
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("completenessBatchSelector"));
    auto* h = new QHBoxLayout(box);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    h->addWidget(plainLabel(tr_(QStringLiteral("completeness_batch_label")), box, 13));
    // The stored choice may no longer be offered: with 30 chosen and 25 books left the chips are
    // 10, 20 and every book, and 20 is marked. _selectedBatch itself is not changed, so 30 counts
    // again if the number of books grows past it.
    const fill_rules::Batch effective = fill_rules::effectiveBatch(_selectedBatch, offered);
    for (const fill_rules::Batch& batch : offered) {
        auto* chip = new QPushButton(batch ? QString::number(*batch) : tr_(QStringLiteral("completeness_batch_all")), box);
        chip->setObjectName(batch ? QStringLiteral("batchChip_%1").arg(*batch) : QStringLiteral("batchChip_all"));
        chip->setCheckable(true);
        chip->setChecked(batch == effective);
        chip->setAccessibleName(chip->text());
        chip->setStyleSheet(fillPillStyle(theme, batch == effective, false));
        chip->setMinimumHeight(36);
        // The batch is captured by value because the handler outlives the loop. A click on a
        // checkable button toggles it, so a click on the marked chip would unmark it; the rebuild
        // works out the marks afresh from the stored choice and renews the start label too.
        connect(chip, &QPushButton::clicked, this, [this, batch] {
            _selectedBatch = batch;
            scheduleRebuild();
        });
        h->addWidget(chip);
    }
    h->addStretch(1);
    return box;
}

// Used when no other strip applies. The label, the number in it and the hint below come from the
// same inputs, so the button tells what it is about to work on: a batch, every remaining book, or
// the books missing one field.
QWidget* MetadataFillScreen::buildStartButton(QWidget* parent, int remainingCount) {
    const ThemeData& theme = ThemeData::current();
    const MetadataFillProvider& fill = *_deps.lists.fill;
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    fill_rules::StartLabelInputs in;
    in.scopeField = fill.scopeField();
    in.scoped = fill.scopedProcessableCount();
    in.remaining = remainingCount;
    // Worked out again from the remaining count instead of being passed in, because the selector
    // may not have been built. buildStrip gives both the same count, so the marked chip and the
    // number on the button agree. For 8 books the result is empty and the label falls back to the
    // remaining 8.
    in.effective = fill_rules::effectiveBatch(_selectedBatch, fill_rules::offeredBatches(remainingCount));
    auto* button = new QPushButton(fill_rules::startLabel(_deps.lists.translate, in), box);
    button->setObjectName(QStringLiteral("completenessStartButton"));
    button->setMinimumHeight(48);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The sheets are joined into one string because each call of setStyleSheet replaces the sheet
    // set before it.
    button->setStyleSheet(style_sheets::filledButton(theme.colors.primary, theme.colors.onPrimary, {.radius = 24, .paddingV = 10, .paddingH = 18, .weight = 600})
                        + style_sheets::disabledFill(withAlpha(theme.colors.primary, 0.4))
                        + style_sheets::focusRing(theme.colors.onSurface));
    // While a start is under way the button is disabled, so a second click cannot ask for another
    // run. The spinner takes the place of the icon and sits at the left inside the button, held
    // there by the stretch after it.
    if (fill.isStarting()) {
        button->setEnabled(false);
        auto* h = new QHBoxLayout(button);
        h->setContentsMargins(16, 0, 0, 0);
        h->addWidget(new ProgressSpinner(theme.colors.onPrimary, 16, 2, button));
        h->addStretch(1);
    } else {
        button->setIcon(material_icon::icon(QStringLiteral("auto_fix_high"), theme.colors.onPrimary, 20));
    }
    // The start, resume and rerun buttons all call startRun; what differs is the state of the
    // provider when it is called.
    connect(button, &QPushButton::clicked, this, [this] { zone::spawn(startRun()); });
    v->addWidget(button);
    // The hint appears only when the run would be limited to one field.
    if (in.scopeField) {
        QLabel* hint = plainLabel(tr_(QStringLiteral("completeness_scope_hint")), box, 12);
        hint->setObjectName(QStringLiteral("completenessScopeHint"));
        hint->setStyleSheet(style_sheets::ink(theme.colors.onSurfaceVariant));
        v->addWidget(hint);
    }
    return box;
}

// Needs progress to be present, which stripFor ensures by choosing this strip only when
// hasProgress is set. The count, the bar and the percentage are all taken from one RunNumbers
// value, so they cannot disagree.
QWidget* MetadataFillScreen::buildRunningStrip(QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    const MetadataFillProvider& fill = *_deps.lists.fill;
    const corewire::CoreFillProgress& p = *fill.progress();
    QBoxLayout* row = nullptr;
    QFrame* strip = completeness_parts::noteBox(parent, completeness_parts::highestSurface(theme), &row, QStringLiteral("runningStrip"));
    row->addWidget(fillSpinner(strip, 20), 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    // The field comes from the run's own progress and not from the screen's filter, which may have
    // been changed since the run began.
    if (p.missingField) {
        column->addWidget(plainLabel(fill_rules::withValues(tr_(QStringLiteral("completeness_scope_running")),
                                                       {{QStringLiteral("field"), fill_rules::fieldLabel(_deps.lists.translate, QString::fromStdString(*p.missingField))}}),
                                     strip, 12));
    }
    // With a batch size, the numbers count from the resume offset: done 25 with an offset of 20
    // and a batch of 10 reads 5 of 10. Without one they are the plain totals of the run.
    const fill_rules::RunNumbers numbers = fill_rules::runNumbers(p, fill.resumeOffset(), fill.runBatchSize());
    QString line = fill_rules::withValues(tr_(QStringLiteral("completeness_progress_count")),
                                     {{QStringLiteral("done"), fillCount(numbers.done)}, {QStringLiteral("total"), fillCount(numbers.total)}});
    // The title is optional and may also be empty; testing both keeps a dangling separator out of
    // the line.
    if (p.currentTitle && !p.currentTitle->empty()) line += QStringLiteral("  ·  ") + QString::fromStdString(*p.currentTitle);
    auto* text = new ElidedLabel(line, strip);
    text->setObjectName(QStringLiteral("runningCount"));
    QFont countFont = text->font();
    countFont.setPixelSize(13);
    text->setFont(countFont);
    text->setToolTip(line);
    // With the Ignored policy the label's wish for width does not count, so a long book title is
    // cut short instead of widening the strip. The tooltip above holds the whole line.
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(text);
    auto* barRow = new QHBoxLayout;
    QProgressBar* bar = completeness_parts::roundedBar(6, theme.colors.primary, strip);
    bar->setObjectName(QStringLiteral("runningBar"));
    // In thousandths, so 5 of 10 sets 500. Without a total there is nothing to divide by: a range
    // of 0 to 0 makes Qt show a busy bar, and runPercent gives a dash next to it.
    if (numbers.total >= 1) bar->setValue(int(double(numbers.done) / double(numbers.total) * 1000));
    else bar->setRange(0, 0);
    barRow->addWidget(bar, 1);
    QLabel* percent = plainLabel(fill_rules::runPercent(numbers), strip, 13, true);
    percent->setObjectName(QStringLiteral("runningPercent"));
    percent->setWordWrap(false);
    barRow->addWidget(percent);
    column->addLayout(barRow);
    row->addLayout(column, 1);
    auto* stop = new QToolButton(strip);
    stop->setObjectName(QStringLiteral("completenessCancelButton"));
    stop->setIcon(material_icon::icon(QStringLiteral("stop_circle"), theme.colors.error, 24));
    stop->setIconSize(QSize(24, 24));
    stop->setToolTip(tr_(QStringLiteral("completeness_cancel_button")));
    stop->setAccessibleName(tr_(QStringLiteral("completeness_cancel_button")));
    stop->setAutoRaise(true);
    connect(stop, &QToolButton::clicked, this, [this] { zone::spawn(_deps.lists.fill->cancel()); });
    row->addWidget(stop);
    return strip;
}

// Shows a paused run with the choice to drop it or carry on. Like the running strip it needs
// progress to be present. The field of the run and the filter of the screen are kept apart here,
// since the two can differ.
QWidget* MetadataFillScreen::buildResumeStrip(QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    const MetadataFillProvider& fill = *_deps.lists.fill;
    const corewire::CoreFillProgress& p = *fill.progress();
    QBoxLayout* row = nullptr;
    QFrame* strip = completeness_parts::noteBox(parent, completeness_parts::highestSurface(theme), &row, QStringLiteral("resumeStrip"));
    auto* outer = new QVBoxLayout;
    outer->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(completeness_parts::iconLabel(QStringLiteral("pause_circle"), theme.colors.primary, 22, strip), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    // Turned into an optional QString so that it can be compared with the screen's scope field
    // below; an absent field stays absent and does not become an empty name.
    const std::optional<QString> runField =
        p.missingField ? std::optional<QString>(QString::fromStdString(*p.missingField)) : std::nullopt;
    if (runField) {
        column->addWidget(plainLabel(fill_rules::withValues(tr_(QStringLiteral("completeness_scope_running")),
                                                       {{QStringLiteral("field"), fill_rules::fieldLabel(_deps.lists.translate, *runField)}}),
                                     strip, 12));
    }
    // Below a total of one a count would say nothing, so a hint stands in for it. Otherwise these
    // are the figures of the whole run, not cut to a batch as in the running strip: 25 of 100 is
    // shown as such.
    column->addWidget(plainLabel(p.total < 1 ? tr_(QStringLiteral("completeness_resume_hint"))
                                             : fill_rules::withValues(tr_(QStringLiteral("completeness_progress_count")),
                                                                 {{QStringLiteral("done"), fillCount(p.done)}, {QStringLiteral("total"), fillCount(p.total)}}),
                                 strip, 13));
    // Two absent values compare equal, so a run over every book under no field filter gets no
    // note. When they differ, the note names the run's field, or says that the run covers every
    // book, so that the filter on screen is not taken for the scope of the paused run.
    if (fill.scopeField() != runField) {
        QLabel* locked = plainLabel(runField ? fill_rules::withValues(tr_(QStringLiteral("completeness_scope_locked")),
                                                                 {{QStringLiteral("field"), fill_rules::fieldLabel(_deps.lists.translate, *runField)}})
                                             : tr_(QStringLiteral("completeness_scope_locked_all")),
                                    strip, 12);
        locked->setObjectName(QStringLiteral("completenessScopeLocked"));
        locked->setStyleSheet(style_sheets::ink(theme.colors.onSurfaceVariant));
        column->addWidget(locked);
    }
    top->addLayout(column, 1);
    outer->addLayout(top);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* discard = actionButton(QStringLiteral("delete_outline"), tr_(QStringLiteral("completeness_discard_button")),
                                        QStringLiteral("completenessDiscardButton"), strip);
    // Discarding a paused run and stopping a running one both go through the provider's cancel().
    connect(discard, &QPushButton::clicked, this, [this] { zone::spawn(_deps.lists.fill->cancel()); });
    buttons->addWidget(discard);
    QPushButton* resume = actionButton(QStringLiteral("play_arrow"), tr_(QStringLiteral("completeness_resume_button")),
                                       QStringLiteral("completenessResumeButton"), strip);
    // Disabled while a start is under way, so that one click cannot be followed by a second start.
    resume->setEnabled(!fill.isStarting());
    connect(resume, &QPushButton::clicked, this, [this] { zone::spawn(startRun()); });
    buttons->addWidget(resume);
    outer->addLayout(buttons);
    row->addLayout(outer, 1);
    return strip;
}

// Sums up the last run from its progress, which must be present. stripFor puts this case ahead of
// the all-done one, so the summary still shows when the run has finished the last book;
// nothingLeft then only takes away the rerun button.
QWidget* MetadataFillScreen::buildFinishedStrip(QWidget* parent, bool nothingLeft) {
    const ThemeData& theme = ThemeData::current();
    const MetadataFillProvider& fill = *_deps.lists.fill;
    const corewire::CoreFillProgress& p = *fill.progress();
    QBoxLayout* row = nullptr;
    QFrame* strip = completeness_parts::noteBox(parent, completeness_parts::highestSurface(theme), &row, QStringLiteral("finishedStrip"));
    row->addWidget(completeness_parts::iconLabel(QStringLiteral("history"), theme.colors.onSurfaceVariant, 22, strip), 0, Qt::AlignTop);
    QLabel* text = plainLabel(fill_rules::withValues(tr_(QStringLiteral("completeness_last_run_done")),
                                                {{QStringLiteral("filled"), fillCount(p.filled)},
                                                 {QStringLiteral("skipped"), fillCount(p.skipped)},
                                                 {QStringLiteral("errored"), fillCount(p.errored)}}),
                              strip, 13);
    text->setObjectName(QStringLiteral("finishedText"));
    row->addWidget(text, 1);
    // With a known count of zero a rerun would find no book to process. A count still unknown
    // keeps the button.
    if (!nothingLeft) {
        QPushButton* rerun = actionButton(QStringLiteral("refresh"), tr_(QStringLiteral("completeness_rerun_button")),
                                          QStringLiteral("completenessRerunButton"), strip);
        rerun->setEnabled(!fill.isStarting());
        connect(rerun, &QPushButton::clicked, this, [this] { zone::spawn(startRun()); });
        row->addWidget(rerun, 0, Qt::AlignVCenter);
    }
    return strip;
}

// Reached when the processable count is known to be zero and no earlier state applies. It needs no
// progress, so it also shows when no run has taken place.
QWidget* MetadataFillScreen::buildAllDoneStrip(QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    const std::optional<QString> scope = _deps.lists.fill->scopeField();
    QBoxLayout* row = nullptr;
    QFrame* strip = completeness_parts::noteBox(parent, completeness_parts::highestSurface(theme), &row, QStringLiteral("allDoneStrip"));
    // With a scope, only that one field is done and other gaps may remain, so the icon is a muted
    // filter sign. The green check mark is kept for the unscoped case.
    row->addWidget(scope ? completeness_parts::iconLabel(QStringLiteral("filter_alt_off"), theme.colors.onSurfaceVariant, 22, strip)
                         : completeness_parts::iconLabel(QStringLiteral("check_circle"), QColor(0x2e, 0x7d, 0x32), 22, strip));
    QLabel* text = plainLabel(scope ? fill_rules::withValues(tr_(QStringLiteral("completeness_scope_all_done")),
                                                        {{QStringLiteral("field"), fill_rules::fieldLabel(_deps.lists.translate, *scope)}})
                                    : tr_(QStringLiteral("completeness_all_done")),
                              strip, 13);
    text->setObjectName(QStringLiteral("allDoneText"));
    row->addWidget(text, 1);
    return strip;
}

// Takes the place of the start button under the no-ISBN filter and offers completion from a file
// instead of a run. Only a running run with progress comes before it in stripFor.
QWidget* MetadataFillScreen::buildNoIsbnStrip(QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    QBoxLayout* row = nullptr;
    QFrame* strip = completeness_parts::noteBox(parent, completeness_parts::highestSurface(theme), &row, QStringLiteral("noIsbnStrip"));
    row->addWidget(completeness_parts::iconLabel(QStringLiteral("edit_note"), theme.colors.error, 22, strip), 0, Qt::AlignTop);
    row->addWidget(plainLabel(tr_(QStringLiteral("completeness_no_isbn_scope")), strip, 13), 1);
    QPushButton* reimport = actionButton(QStringLiteral("upload_file"), tr_(QStringLiteral("reimport_action")),
                                         QStringLiteral("completenessReimportButton"), strip);
    connect(reimport, &QPushButton::clicked, this, [this] {
        // The callback is optional; when it is not set, the click does nothing.
        if (_deps.completeFromFile) _deps.completeFromFile(this);
    });
    row->addWidget(reimport, 0, Qt::AlignVCenter);
    return strip;
}

// Returns one note at most, or null when there is nothing to say, so the caller has to check the
// result. The two cases exclude each other: the first needs the cover filter, the second needs no
// filter at all.
QWidget* MetadataFillScreen::buildNotes(QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    const MetadataFillProvider& fill = *_deps.lists.fill;
    QBoxLayout* row = nullptr;
    // An empty filter compares unequal to any string, so no separate check for its presence is
    // needed.
    if (fill.filter() == QStringLiteral("cover_url")) {
        QFrame* note = completeness_parts::noteBox(parent, completeness_parts::highestSurface(theme), &row, QStringLiteral("coversNote"));
        row->addWidget(completeness_parts::iconLabel(QStringLiteral("info_outline"), theme.colors.onSurfaceVariant, 20, note), 0, Qt::AlignTop);
        const std::optional<int> n = fill.coversSourcesHaveNot();
        // A count that is unknown or below one gives the general hint; from one upwards the note
        // states the number.
        row->addWidget(plainLabel(!n || *n < 1 ? tr_(QStringLiteral("completeness_covers_hint"))
                                               : fill_rules::withValues(tr_(QStringLiteral("completeness_covers_unavailable")),
                                                                   {{QStringLiteral("n"), fillCount(*n)}}),
                                  note, 13),
                       1);
        return note;
    }
    // An unknown count is read as zero and shows no note. Passing the test means the count is
    // present, which is why it can be dereferenced below.
    if (!fill.filter() && fill.booksWithoutAuthor().value_or(0) > 0) {
        QFrame* note = completeness_parts::noteBox(parent, completeness_parts::highestSurface(theme), &row, QStringLiteral("authorsNote"));
        row->addWidget(completeness_parts::iconLabel(QStringLiteral("person_off"), theme.colors.onSurfaceVariant, 20, note), 0, Qt::AlignTop);
        row->addWidget(plainLabel(fill_rules::withValues(tr_(QStringLiteral("completeness_books_without_author")),
                                                    {{QStringLiteral("n"), fillCount(*fill.booksWithoutAuthor())}}),
                                  note, 13),
                       1);
        return note;
    }
    return nullptr;
}

// Reads nothing from the fill provider, so the note does not depend on any stats or progress
// having been loaded.
QWidget* MetadataFillScreen::buildUnavailableNote(QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    QBoxLayout* row = nullptr;
    QFrame* note = completeness_parts::noteBox(parent, completeness_parts::highestSurface(theme), &row,
                                               QStringLiteral("completenessUnavailableNote"));
    row->addWidget(completeness_parts::iconLabel(QStringLiteral("info_outline"), theme.colors.onSurfaceVariant, 20, note), 0, Qt::AlignTop);
    QLabel* text = plainLabel(tr_(QStringLiteral("completeness_needs_local_library")), note, 13);
    text->setObjectName(QStringLiteral("completenessUnavailableText"));
    row->addWidget(text, 1);
    return note;
}

// Builds a row of pills that scrolls sideways: "all" first, then the fields with gaps in their
// fixed order, then the no-ISBN pill. Returns null when there would be at most one pill besides
// "all", so the caller has to check the result.
QWidget* MetadataFillScreen::buildFilterBar(QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    MetadataFillProvider& fill = *_deps.lists.fill;
    const QMap<QString, int> gaps = fill.fieldGaps();
    // Without stats the no-ISBN count is taken as zero, which leaves out that pill and may keep
    // the whole bar hidden until they are loaded.
    const long long noIsbn = fill.stats() ? fill.stats()->noIsbn : 0;
    if (!fill_rules::showsFilterBar(gaps, noIsbn)) return nullptr;
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("completenessFilterBar"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Keeps the keyboard from stopping on the scroll area itself; the pills inside still take the
    // focus one by one.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setAutoFillBackground(false);
    auto* strip = new QWidget(scroll);
    auto* h = new QHBoxLayout(strip);
    h->setContentsMargins(0, 0, 0, 6);
    h->setSpacing(8);
    // Captures by reference, which holds because the lambda is called only within this method. An
    // empty `value` stands for no filter.
    auto pill = [&](const QString& name, const QString& text, bool selected, bool warning, std::optional<QString> value) {
        auto* b = new QPushButton(text, strip);
        b->setObjectName(name);
        b->setCheckable(true);
        b->setChecked(selected);
        b->setMinimumHeight(44);
        b->setAccessibleName(text);
        b->setStyleSheet(fillPillStyle(theme, selected, warning));
        // The handler runs long after this method has returned, so it copies the value and the
        // selected state. Both are those of the moment the bar was built.
        connect(b, &QPushButton::clicked, this, [this, value, selected] {
            // A selected pill clears the filter again.
            const std::optional<QString> next = selected ? std::nullopt : value;
            zone::spawn(_deps.lists.fill->setFilter(next));
        });
        h->addWidget(b);
    };
    // The stats give the exact number of incomplete books; until they are there, the size of the
    // provider's incomplete list stands in. The "all" pill is selected when no filter is set, and
    // its click leads to an empty filter either way.
    const long long all = fill.stats() ? fill.stats()->incomplete : (long long)fill.incomplete().size();
    pill(QStringLiteral("filterPill_all"),
         fill_rules::withValues(tr_(QStringLiteral("completeness_filter_all")), {{QStringLiteral("n"), fillCount(all)}}), !fill.filter(),
         false, std::nullopt);
    // filterFields returns only fields with a gap above zero, so a pill never reads "(0)". The raw
    // field name goes into the object name and the filter, the translated label only into the
    // text.
    for (const QString& field : fill_rules::filterFields(gaps)) {
        pill(QStringLiteral("filterPill_") + field,
             fill_rules::fieldLabel(_deps.lists.translate, field) + QStringLiteral(" (") + fillCount(gaps.value(field)) + QLatin1Char(')'),
             fill.filter() == field, false, field);
    }
    // Uses the provider's own filter constant as its value, since a missing ISBN is a separate
    // filter and not one of the gap fields. It is the one pill drawn in the warning colours.
    if (noIsbn > 0) {
        pill(QStringLiteral("filterPill_no_isbn"),
             tr_(QStringLiteral("completeness_no_isbn_chip")) + QStringLiteral(" (") + fillCount(noIsbn) + QLatin1Char(')'),
             fill.isNoIsbnFilter(), true, QString::fromLatin1(MetadataFillProvider::kNoIsbnFilter));
    }
    h->addStretch(1);
    // Comes after the layout and the pills are in place, as QScrollArea expects its widget to have
    // its layout by then. The scroll area takes ownership of the strip.
    scroll->setWidget(strip);
    // The height is fixed because a scroll area would otherwise take spare vertical space. The
    // extra 14 leaves room for the horizontal scroll bar: pills at their minimum of 44 plus the
    // bottom margin of 6 make 50, and so 64 in all.
    scroll->setFixedHeight(strip->sizeHint().height() + 14);
    return scroll;
}
