// The book list's work per keystroke and per sort change over a library of 50,000 books: one
// filter pass with a search text (the order is already known), one full sort, and the model
// update that follows a pass. Target: each well under a 16 ms frame.
// Run by hand: ./bin/book_list_bench

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include <QStringList>

#include "models/book.h"
#include "models/tag.h"
#include "widgets/book_views/book_list_model.h"
#include "utils/book_filters.h"
#include "utils/book_sort.h"

namespace {

// Size of the generated library. It also fixes how many random draws the generator makes, so
// another value changes the measured times and the "shown" counter.
constexpr int kBooks = 50000;

// Builds the library from short word lists. The seed is fixed, so repeated runs of one build
// measure the same books. The draws form one sequence: one more or one fewer rng() call shifts
// every value drawn after it, and results from before such a change no longer compare.
QList<Book> generatedLibrary() {
    static const QStringList first{"Anne",       "Jorge",   "Italo",   "Toni",       "Virginia", "Haruki",
                                   "Octavia",    "Ursula",  "Gabriel", "Chimamanda", "Fyodor",   "Jane",
                                   "Marguerite", "Leo",     "Elena",   "Kazuo",      "Zadie",    "Orhan",
                                   "Svetlana",   "Wisława", "José",    "Clarice",    "Naguib",   "Yōko"};
    static const QStringList last{"Ferrante",   "Borges",   "Calvino",        "Morrison", "Woolf",      "Murakami",
                                  "Butler",     "Le Guin",  "García Márquez", "Adichie",  "Dostoevsky", "Austen",
                                  "Yourcenar",  "Tolstoy",  "Ishiguro",       "Smith",    "Pamuk",      "Alexievich",
                                  "Szymborska", "Saramago", "Lispector",      "Mahfouz",  "Ogawa",      "Duras",
                                  "Mann",       "Eco",      "Kundera",        "Atwood",   "Rushdie",    "Sebald"};
    static const QStringList words{"night",   "garden", "river",  "stone",    "letters", "winter",   "house",
                                   "silence", "memory", "city",   "sea",      "mirror",  "daughter", "island",
                                   "fire",    "road",   "glass",  "museum",   "shadow",  "years",    "bread",
                                   "wind",    "song",   "empire", "labyrinth"};
    static const QStringList shelves{"Fiction", "Fiction > Classics", "Poetry", "History", "Travel", "Science"};
    static const char* statuses[] = {"to_read", "reading", "read", "abandoned", "wanting", ""};
    std::mt19937 rng(20261215);
    // Picks one entry by the remainder of a draw. The list must not be empty, since its size is
    // the divisor.
    auto pick = [&rng](const QStringList& list) { return list[int(rng() % uint32_t(list.size()))]; };
    QList<Book> books;
    books.reserve(kBooks);
    for (int i = 0; i < kBooks; ++i) {
        QString title = QStringLiteral("The ") + pick(words);
        // The count n is drawn once, when the loop starts, and lies between 1 and 4. With the word
        // before the loop a title has two to five words after "The": a draw with remainder 2 gives
        // n = 3 and a title such as "The garden river stone glass".
        for (uint32_t w = 0, n = 1 + rng() % 4; w < n; ++w) title += u' ' + pick(words);
        QString author = pick(first) + u' ' + pick(last);
        // About one book in ten gets a second author, joined with a comma in the same text field.
        if (rng() % 10 == 0) author += QStringLiteral(", ") + pick(first) + u' ' + pick(last);
        // Braced initializers are evaluated in the order written, so reordering these fields also
        // reorders the draws. The remainder 6 must equal the number of entries in statuses. About
        // one book in fifty loses its author here, although the names were already drawn, so the
        // number of draws does not depend on that outcome.
        books.append(Book({.id = QString::number(i),
                           .title = title,
                           .readingStatus = QString::fromLatin1(statuses[rng() % 6]),
                           .author = rng() % 50 == 0 ? std::optional<QString>() : std::optional(author),
                           .subjects = QStringList{pick(shelves)},
                           .owned = rng() % 7 != 0,
                           .isLent = rng() % 40 == 0}));
    }
    return books;
}

// The one index the benchmarks share, built on the first call and kept until the program ends.
// Each benchmark first calls this before its timed loop, so whichever runs first pays for the
// building outside its measurement.
const std::shared_ptr<const book_filters::BookListIndex>& library() {
    static const auto index = std::make_shared<const book_filters::BookListIndex>(generatedLibrary());
    return index;
}

void BM_FilterPassWithSearchText(benchmark::State& state) {
    const auto& index = library();
    // The result is dropped on purpose: asking here keeps the first request for this order out of
    // the timed loop.
    index->order(SortBy::author, SortDir::asc);  // known since the load
    size_t shown = 0;
    for (auto _ : state) {
        // The text ends inside a word, as it does while someone types: "The garden river" contains
        // "garden ri". The filter is built anew in each pass, so its small cost is part of the
        // time.
        book_filters::FilterState filter{.searchText = QStringLiteral("garden ri")};
        const book_filters::FilterResult result =
            book_filters::filterPass(*index, filter, {}, SortBy::author, SortDir::asc);
        shown = result.visible.size();
        benchmark::DoNotOptimize(result.visible.data());
    }
    state.counters["shown"] = double(shown);
}

// The counterpart without a search text: two conditions on other fields. With six equally likely
// statuses about 8,333 of the 50,000 books are "read", and about 1,389 of those were given exactly
// the shelf "Fiction".
void BM_FilterPassShelfAndStatus(benchmark::State& state) {
    const auto& index = library();
    index->order(SortBy::author, SortDir::asc);
    for (auto _ : state) {
        book_filters::FilterState filter{.statusFilter = QStringLiteral("read"),
                                         .tagFilter = QStringLiteral("Fiction")};
        const book_filters::FilterResult result =
            book_filters::filterPass(*index, filter, {}, SortBy::author, SortDir::asc);
        benchmark::DoNotOptimize(result.visible.data());
    }
}

// Makes one key per book in the order of books(), so position i in the result belongs to book i.
// The callers do this before their timed loops; making the keys is not part of any measured sort.
std::vector<book_sort::BookSortKey> libraryKeys() {
    std::vector<book_sort::BookSortKey> keys;
    for (const Book& book : library()->books()) keys.push_back(book_sort::sortKeyOf(book));
    return keys;
}

// A change of the sort order: the whole library sorted again (its ranks are known since the load).
void BM_SortOnOrderChange(benchmark::State& state) {
    const book_sort::SortRanks ranks = book_sort::ranksOf(libraryKeys());
    // The benchmark argument picks the field: 0 is the author, any other value the title. The
    // registrations below pass 0 and 1.
    const SortBy field = state.range(0) == 0 ? SortBy::author : SortBy::title;
    for (auto _ : state) {
        std::vector<int> order = book_sort::sortedOrder(ranks, field, SortDir::asc);
        benchmark::DoNotOptimize(order.data());
    }
}

// The same sort comparing the texts themselves (what sortWith does for a short list).
void BM_SortComparingTexts(benchmark::State& state) {
    const std::vector<book_sort::BookSortKey> keys = libraryKeys();
    const SortBy field = state.range(0) == 0 ? SortBy::author : SortBy::title;
    for (auto _ : state) {
        // Passing keys instead of ranks selects the other overload of sortedOrder. Field and
        // direction match BM_SortOnOrderChange, so the two can be compared argument by argument.
        std::vector<int> order = book_sort::sortedOrder(keys, field, SortDir::asc);
        benchmark::DoNotOptimize(order.data());
    }
}

// Part of every load: the ranks of the three texts.
void BM_RanksOnLoad(benchmark::State& state) {
    const std::vector<book_sort::BookSortKey> keys = libraryKeys();
    for (auto _ : state) {
        book_sort::SortRanks ranks = book_sort::ranksOf(keys);
        benchmark::DoNotOptimize(ranks.title.data());
    }
}

// Each pass starts from a new index and also asks for its first order, so the time covers both, as
// well as destroying the index at the end of the pass. The shared index only supplies the list of
// books.
void BM_BuildIndexOnLoad(benchmark::State& state) {
    const QList<Book> books = library()->books();
    for (auto _ : state) {
        book_filters::BookListIndex index(books);
        benchmark::DoNotOptimize(index.order(SortBy::author, SortDir::asc).data());
    }
}

// Typing one more letter: the model turns the narrower result into row removals (or a reset).
void BM_ModelUpdateAfterKeystroke(benchmark::State& state) {
    const auto& index = library();
    BookListModel model([](const QString& key) { return key; });
    book_filters::FilterState wide{.searchText = QStringLiteral("garden")};
    book_filters::FilterState narrow{.searchText = QStringLiteral("garden r")};
    // Both results are worked out before the loop, so the filter passes do not count towards the
    // model's time. No view is attached to the model either, which leaves only the model's own
    // update.
    const std::vector<int> before = book_filters::filterPass(*index, wide, {}, SortBy::author, SortDir::asc).visible;
    const std::vector<int> after = book_filters::filterPass(*index, narrow, {}, SortBy::author, SortDir::asc).visible;
    for (auto _ : state) {
        // Puts the wider rows back, untimed, before each step. Without this only the first pass
        // would narrow the list, and the later ones would set the same rows again.
        state.PauseTiming();
        model.setRows(index, before);
        state.ResumeTiming();
        model.setRows(index, after);
    }
}

}  // namespace

BENCHMARK(BM_FilterPassWithSearchText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterPassShelfAndStatus)->Unit(benchmark::kMillisecond);
// Each Arg adds a separate run with its own result: 0 sorts by author, 1 by title.
BENCHMARK(BM_SortOnOrderChange)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortComparingTexts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RanksOnLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildIndexOnLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelUpdateAfterKeystroke)->Unit(benchmark::kMillisecond);
