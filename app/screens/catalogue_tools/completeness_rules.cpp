/*
 * Pure decisions behind the library completeness screen: each function takes plain values and
 * returns a value, with no widget and no state kept between calls. Batches flow from
 * offeredBatches through effectiveBatch into startLabel, so the count passed to the first must be
 * the same `remaining` given to the label. Progress goes through runNumbers before runPercent,
 * which expects numbers already cut to the run. The filter bar's visibility rests on the same
 * field list that names its pills.
 */
#include "screens/catalogue_tools/completeness_rules.h"

#include <algorithm>
#include <cmath>

#include "corewire/records/core_metadata_fill.h"

namespace completeness_rules {

std::optional<QString> fieldLabelKey(const QString& field) {
    static const QMap<QString, QString> keys{
        {QStringLiteral("title"), QStringLiteral("field_title")},
        {QStringLiteral("summary"), QStringLiteral("field_summary")},
        {QStringLiteral("publisher"), QStringLiteral("field_publisher")},
        {QStringLiteral("page_count"), QStringLiteral("field_page_count")},
        {QStringLiteral("publication_year"), QStringLiteral("field_publication_year")},
        {QStringLiteral("cover_url"), QStringLiteral("field_cover_url")},
        {QStringLiteral("isbn"), QStringLiteral("field_isbn")},
    };
    const auto it = keys.constFind(field);
    if (it == keys.cend()) return std::nullopt;
    return *it;
}

QString fieldLabel(const TranslateFn& translate, const QString& field) {
    const std::optional<QString> key = fieldLabelKey(field);
    return key ? translate(*key) : field;
}

QString withValues(QString text, const QList<std::pair<QString, QString>>& values) {
    for (const auto& [name, value] : values) text.replace(QLatin1Char('{') + name + QLatin1Char('}'), value);
    return text;
}

QList<Batch> offeredBatches(int count) {
    QList<Batch> out;
    for (int size : {10, 20, 30})
        if (size < count) out << size;
    out << Batch();
    return out;
}

// An empty chosen batch matches the closing "every book" entry, so it does not fall back to 20.
// For 25 books a chosen 30 is not offered and gives 20; for 15 books it gives 10.
Batch effectiveBatch(const Batch& chosen, const QList<Batch>& offered) {
    if (offered.contains(chosen)) return chosen;
    if (offered.contains(Batch(20))) return 20;
    std::optional<int> largest;
    for (const Batch& b : offered)
        if (b && (!largest || *b > *largest)) largest = b;
    return largest;
}

QString startLabel(const TranslateFn& translate, const StartLabelInputs& in) {
    const int n = in.effective ? *in.effective : in.remaining;
    if (!in.scopeField) {
        if (n < 1) return translate(QStringLiteral("completeness_start_button"));
        return withValues(translate(QStringLiteral("completeness_start_n")), {{QStringLiteral("n"), QString::number(n)}});
    }
    const QString field = fieldLabel(translate, *in.scopeField);
    // Without a loaded count the label names the field but no number, since `n` would not be known
    // to fit the scope.
    if (!in.scoped) return withValues(translate(QStringLiteral("completeness_start_filtered")), {{QStringLiteral("field"), field}});
    return withValues(translate(QStringLiteral("completeness_start_n_filtered")),
                      {{QStringLiteral("n"), QString::number(n)}, {QStringLiteral("field"), field}});
}

RunNumbers runNumbers(const corewire::CoreFillProgress& progress, int resumeOffset, std::optional<int> runBatchSize) {
    if (!runBatchSize) return {progress.done, progress.total};
    const long long done = std::max<long long>(0, progress.done - resumeOffset);
    const long long rest = progress.total - resumeOffset;
    // Done 25 of 100, resumed at 20 with a batch of 10, gives 5 of 10. With a total of 24 only 4
    // are left, so it gives 5 cut short: the smaller rest wins over the batch.
    const long long total = rest > 0 ? std::min<long long>(rest, *runBatchSize) : *runBatchSize;
    return {done, total};
}

QString runPercent(const RunNumbers& numbers) {
    if (numbers.total < 1) return QStringLiteral("—");
    const double ratio = double(numbers.done) / double(numbers.total);
    return QString::number(std::lround(ratio * 100)) + QLatin1Char('%');
}

Strip stripFor(const StripInputs& in) {
    // The order is the priority. The three states that read progress also require it, so their
    // builders may dereference it.
    if (in.running && in.hasProgress) return Strip::running;
    if (in.noIsbnFilter) return Strip::noIsbn;
    if (in.resumable && in.hasProgress) return Strip::resume;
    if (in.completed && in.hasProgress) return Strip::finished;
    if (in.nothingLeft) return Strip::allDone;
    return Strip::start;
}

QList<QString> filterFields(const QMap<QString, int>& gaps) {
    QList<QString> out;
    for (const char* f : {"title", "summary", "publisher", "page_count", "publication_year", "cover_url"}) {
        const QString field = QLatin1String(f);
        if (gaps.value(field) > 0) out << field;
    }
    return out;
}

bool showsFilterBar(const QMap<QString, int>& gaps, long long noIsbn) {
    // One gap field alone gives 1 and no bar; with books lacking an ISBN it gives 2.
    return filterFields(gaps).size() + (noIsbn > 0 ? 1 : 0) > 1;
}

Grid gridFor(int areaWidth) {
    const int w = std::max(0, areaWidth - 32);
    const int columns = w >= 660 ? 3 : w >= 330 ? 2 : 1;
    // Gaps of 16 lie between cards: an area of 692 leaves 660, so three columns of (660 - 32) / 3,
    // about 209.3.
    return {columns, double(w - (columns - 1) * 16) / columns};
}

}  // namespace completeness_rules
