#pragma once

// The rules of the library completeness screen that need no widget: field labels, the batch
// sizes offered for a run, the start button's label, the progress numbers of a run (a resumed
// run counts from where it resumed), which action strip shows, the filter pills and the card grid.

#include <optional>
#include <utility>

#include <QList>
#include <QMap>
#include <QString>

#include "utils/translation_lookup.h"

namespace corewire {
struct CoreFillProgress;
}

namespace completeness_rules {

// A key of the field's label, none for a field without one (shown as its own name).
std::optional<QString> fieldLabelKey(const QString& field);
QString fieldLabel(const TranslateFn& translate, const QString& field);

// The text with each "{name}" replaced by its value.
QString withValues(QString text, const QList<std::pair<QString, QString>>& values);

// None: every book, no batch size.
using Batch = std::optional<int>;
// 10, 20 and 30 where strictly below the count, then every book.
QList<Batch> offeredBatches(int count);
// The chosen batch when offered, else 20, else the largest number, else every book.
Batch effectiveBatch(const Batch& chosen, const QList<Batch>& offered);

struct StartLabelInputs {
    std::optional<QString> scopeField;
    // The scoped processable count; none until loaded.
    std::optional<int> scoped;
    Batch effective;
    int remaining = 0;
};
QString startLabel(const TranslateFn& translate, const StartLabelInputs& in);

// What a running run shows: the resumed part when a batch size was given.
struct RunNumbers {
    long long done = 0;
    long long total = 0;
    bool operator==(const RunNumbers&) const = default;
};
RunNumbers runNumbers(const corewire::CoreFillProgress& progress, int resumeOffset, std::optional<int> runBatchSize);
// done / total as whole percents followed by "%", "—" below one book.
QString runPercent(const RunNumbers& numbers);

enum class Strip { running, noIsbn, resume, finished, allDone, start };
struct StripInputs {
    bool running = false;
    bool resumable = false;
    bool completed = false;
    bool hasProgress = false;
    bool noIsbnFilter = false;
    bool nothingLeft = false;
};
Strip stripFor(const StripInputs& in);

// The fields of the filter bar, in their order: those with a gap.
QList<QString> filterFields(const QMap<QString, int>& gaps);
// Whether the bar shows: more than one pill besides "all".
bool showsFilterBar(const QMap<QString, int>& gaps, long long noIsbn);

// The card grid of a list area of `areaWidth`: its columns and the width of a card.
struct Grid {
    int columns = 1;
    double cardWidth = 0;
};
Grid gridFor(int areaWidth);

}  // namespace completeness_rules
