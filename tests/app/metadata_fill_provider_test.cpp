// MetadataFillProvider's rules over a scripted backend: the derived values, the statistics
// retries, the scope filter and its guards, starting a run. The runs themselves against the real
// core are in ffi_metadata_fill_test.cpp.

#include <gtest/gtest.h>

#include <stdexcept>

#include "backends/backup_backend.h"
#include "corewire/records/core_metadata_fill.h"
#include "state/metadata_fill_provider.h"
#include "support/async_test.h"
#include "support/log_capture.h"

namespace {

using corewire::CoreCompletenessStats;
using corewire::CoreFilledBook;
using corewire::CoreFilledField;
using corewire::CoreFillProgress;

// What the core answers, set by the test; every call is counted by name.
class ScriptedFillBackend final : public BackupBackend {
public:
    std::optional<CoreCompletenessStats> stats;  // none: the call fails
    // None stands for a core that has no run to report.
    std::optional<CoreFillProgress> progress;
    std::vector<CoreFilledBook> recent;
    std::optional<corewire::CoreNoIsbnCluster> cluster;
    bool startFails = false;
    // A name gets an entry with its first call, so an empty map proves that no counted call was
    // made, and value() gives 0 for a name not called.
    QMap<QString, int> calls;
    std::optional<QString> lastStartScope;

    // Calls these tests do not look at answer with empty values and are not counted.
    QCoro::Task<SpreadsheetImportResult> importSpreadsheet(SpreadsheetImport) override { co_return {}; }
    QCoro::Task<SpreadsheetRows> readSpreadsheetRows(SpreadsheetImport) override { co_return {}; }
    QCoro::Task<corewire::CoreImportCompletionReport> importCompleteFromRows(std::vector<corewire::CoreImportRow>) override {
        co_return {};
    }
    QCoro::Task<std::optional<corewire::CoreNoIsbnCluster>> importNoIsbnCluster() override {
        ++calls["cluster"];
        co_return cluster;
    }
    QCoro::Task<CoreCompletenessStats> metadataFillStats() override {
        // Counted before the failure, so failed attempts show up in the tests of the retries.
        ++calls["stats"];
        if (!stats) throw std::runtime_error("no statistics");
        co_return *stats;
    }
    QCoro::Task<std::optional<CoreFillProgress>> metadataFillProgress() override {
        ++calls["progress"];
        co_return progress;
    }
    QCoro::Task<std::vector<CoreFilledBook>> metadataFillRecent(uint32_t) override {
        ++calls["recent"];
        co_return recent;
    }
    QCoro::Task<std::vector<corewire::CoreIncompleteBookDetail>> metadataFillIncomplete(std::optional<QString>, bool) override {
        ++calls["incomplete"];
        co_return {};
    }
    QCoro::Task<QString> metadataFillStart(QStringList, std::optional<int>, std::optional<QString> scope) override {
        ++calls["start"];
        // Recorded before the refusal too, so the scope of a failed start can be read.
        lastStartScope = scope;
        if (startFails) throw std::runtime_error("refused");
        co_return QStringLiteral("run-1");
    }
    QCoro::Task<> metadataFillCancel() override {
        ++calls["cancel"];
        co_return;
    }
    QCoro::Task<uint32_t> metadataFillUndoRun(QString) override { co_return 0u; }
    QCoro::Task<uint32_t> metadataFillUndoBook(QString, QString) override { co_return 0u; }
    QCoro::Task<QString> metadataFillUndoField(int64_t) override {
        throw std::runtime_error("journal gone");
        // Never reached, but it makes the function a coroutine: the exception is then kept in the
        // task and appears when it is awaited, as with a real failing call, instead of leaving the
        // call itself.
        co_return QString();
    }
    QCoro::Task<int64_t> metadataFillProcessable(std::optional<QString>) override {
        ++calls["processable"];
        // Seven, three and two here and below are fixed and differ from one another, so a test can
        // tell which answer a figure came from.
        co_return 7;
    }
    QCoro::Task<int64_t> metadataFillBooksWithoutAuthor() override {
        ++calls["authors"];
        co_return 3;
    }
    QCoro::Task<int64_t> metadataFillCoversSourcesHaveNot() override {
        ++calls["covers"];
        co_return 2;
    }
    QCoro::Task<corewire::CoreBackupSummary> writeBackup(QString, QByteArray&, QString, QString, bool, QString, QString) override {
        co_return {};
    }
    bool localToolsAvailable() const override { return true; }
    QCoro::Task<corewire::CoreBackupManifestPreview> readManifest(QString) override { co_return {}; }
    QCoro::Task<bool> verifyBackupSecret(QString, QByteArray&) override { co_return false; }
    QCoro::Task<corewire::CoreRestoreSummary> restoreBackup(QString, QByteArray&, QString, bool, std::optional<QString>, QString,
                                                            QString) override {
        co_return {};
    }
    QCoro::Task<std::vector<corewire::CoreRollbackInfo>> listAvailableRollbacks(QString) override { co_return {}; }
    QCoro::Task<> restoreFromRollback(QString, QString) override { co_return; }
    QCoro::Task<std::optional<QString>> latestUserDataChangeAt() override { co_return std::nullopt; }
    QCoro::Task<QByteArray> exportCatalogueCsv() override { co_return {}; }
    QCoro::Task<QByteArray> exportCatalogueJson() override { co_return {}; }
    QCoro::Task<CatalogueImportReply> importCatalogueJson(QByteArray) override { co_return {}; }
    QCoro::Task<QString> resetLibrary() override { co_return {}; }
    QCoro::Task<corewire::CoreDuplicateScan> scanDuplicateBooks() override { co_return {}; }
    QCoro::Task<corewire::CoreMergeReport> mergeDuplicateGroup(QString) override { co_return {}; }
    QCoro::Task<corewire::CoreMergeReport> mergeDuplicateBooks() override { co_return {}; }
    QCoro::Task<int> countDuplicateSurplus() override { co_return 0; }
};

// The totals are taken as given and need not add up, which lets a case have more books without an
// ISBN than incomplete ones.
CoreCompletenessStats statsOf(int64_t owned, int64_t complete, int64_t incomplete, int64_t noIsbn,
                              std::vector<corewire::CoreFieldGap> gaps = {}) {
    CoreCompletenessStats s;
    s.ownedTotal = owned;
    s.complete = complete;
    s.incomplete = incomplete;
    s.noIsbn = noIsbn;
    s.gaps = std::move(gaps);
    return s;
}

// Makes one changed field for each batch named, so a book with an empty list has no changes.
// Journal numbers start at 1 in each book.
CoreFilledBook filledBook(const char* id, std::initializer_list<const char*> batches) {
    CoreFilledBook b;
    b.bookId = id;
    int64_t journal = 0;
    for (const char* batch : batches) b.fields.push_back(CoreFilledField{++journal, batch, "publisher", "P"});
    return b;
}

class MetadataFillProviderTest : public ::testing::Test {
protected:
    // Short intervals, so that retries and polling happen within milliseconds; the 20 ms pauses in
    // the tests leave room for many 1 ms retries.
    MetadataFillProvider::Timing fast() {
        MetadataFillProvider::Timing t;
        t.poll = std::chrono::milliseconds(5);
        t.statsRetry = std::chrono::milliseconds(1);
        return t;
    }
    // A member of the fixture, so it outlives the providers that the tests create as locals and
    // that call it.
    ScriptedFillBackend _core;
    test_support::LogCapture _log;
};

// Nothing is loaded here. Before the first statistics arrive the percentages read 100, so no gaps
// are shown that may not exist.
TEST_F(MetadataFillProviderTest, WithoutStatisticsEverythingReadsComplete) {
    MetadataFillProvider fill(_core, fast());
    EXPECT_EQ(fill.completionPercent(), 100);
    EXPECT_EQ(fill.fieldCompletionPercent(QStringLiteral("publisher")), 100);
    EXPECT_EQ(fill.emptyFields(), 0);
    EXPECT_EQ(fill.scopedProcessableCount(), 0);
    EXPECT_FALSE(fill.suggestsFailedImport());
    EXPECT_FALSE(fill.lastBatch().has_value());
}

// The percentage is complete over owned, rounded: 1 of 3 gives 33, 2 of 3 gives 67, 10 of 22 gives
// 45. For a field it is the share without a gap, so one gap in three books gives 67. Processable
// is incomplete less those without an ISBN, never below zero: 10 less 12 gives 0.
TEST_F(MetadataFillProviderTest, PercentsProcessableCountsAndTheFailedImportSuggestion) {
    const struct {
        const char* name;
        CoreCompletenessStats stats;
        std::optional<int64_t> cluster;
        int percent;
        int publisherPercent;
        int processable;
        // The cases sit on both sides of each limit: 50 owned, a cluster of 50 and 40 books
        // without an ISBN suggest a failed import, while 49 owned, a cluster of 49 or 39 without
        // an ISBN do not.
        bool suggests;
    } cases[] = {
        {"no books", statsOf(0, 0, 0, 0), std::nullopt, 100, 100, 0, false},
        {"one of three", statsOf(3, 1, 2, 0, {{"publisher", 1}}), std::nullopt, 33, 67, 2, false},
        {"two of three", statsOf(3, 2, 1, 0), std::nullopt, 67, 100, 1, false},
        {"more without isbn than incomplete", statsOf(22, 10, 10, 12), std::nullopt, 45, 100, 0, false},
        {"a failed import", statsOf(50, 0, 50, 40), 50, 0, 100, 10, true},
        {"49 owned", statsOf(49, 0, 49, 49), 50, 0, 100, 0, false},
        {"cluster of 49", statsOf(50, 0, 50, 40), 49, 0, 100, 10, false},
        {"39 without isbn", statsOf(50, 0, 50, 39), 50, 0, 100, 11, false},
        {"no cluster", statsOf(50, 0, 50, 50), std::nullopt, 0, 100, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        _core.stats = c.stats;
        // The backend is shared by all cases, so a cluster from the previous one would otherwise
        // stay.
        _core.cluster.reset();
        if (c.cluster) _core.cluster = corewire::CoreNoIsbnCluster{"2024-01-02", *c.cluster};
        MetadataFillProvider fill(_core, fast());
        // This one call fetches the statistics as well as the cluster, so the percentages can be
        // checked without a separate load.
        test_support::waitFor(fill.loadImportSignals());
        EXPECT_EQ(fill.completionPercent(), c.percent);
        EXPECT_EQ(fill.fieldCompletionPercent(QStringLiteral("publisher")), c.publisherPercent);
        EXPECT_EQ(fill.scopedProcessableCount(), c.processable);
        EXPECT_EQ(fill.suggestsFailedImport(), c.suggests);
    }
}

// The run is taken from the first book in the list that has changes, and the number counts books,
// not changes. X appears in A and B, which gives 2; an unchanged first book is passed over.
TEST_F(MetadataFillProviderTest, TheLastBatchIsTheFirstChangedBooksRun) {
    const struct {
        const char* name;
        std::vector<CoreFilledBook> recent;
        std::optional<MetadataFillProvider::LastBatch> expected;
    } cases[] = {
        {"empty", {}, std::nullopt},
        {"no changes", {filledBook("A", {})}, std::nullopt},
        {"runs X and Y", {filledBook("A", {"X"}), filledBook("B", {"X", "Y"}), filledBook("C", {"Y"})},
         MetadataFillProvider::LastBatch{QStringLiteral("X"), 2}},
        {"first book unchanged", {filledBook("A", {}), filledBook("B", {"Y"})}, MetadataFillProvider::LastBatch{QStringLiteral("Y"), 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        _core.recent = c.recent;
        MetadataFillProvider fill(_core, fast());
        test_support::waitFor(fill.loadRecent());
        EXPECT_EQ(fill.lastBatch(), c.expected);
    }
}

// No statistics are set, so each attempt fails. The five attempts include the first one, and each
// of them logs its error.
TEST_F(MetadataFillProviderTest, AFailingStatisticsLoadIsTriedFiveTimesAndTheImportSignalsOnce) {
    MetadataFillProvider fill(_core, fast());
    // Returns after the first failure; the further attempts run later from the event loop, which
    // is why the test has to spin for them.
    test_support::waitFor(fill.loadStats());
    EXPECT_TRUE(test_support::spinUntil([&] { return _core.calls.value("stats") == 5; }));
    // Long enough for a sixth attempt to show itself, were there one.
    test_support::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(_core.calls.value("stats"), 5);
    EXPECT_EQ(test_support::LogCapture::lines().count(QStringLiteral("MetadataFillProvider.loadStats error: no statistics")), 5);

    _core.calls.clear();
    test_support::waitFor(fill.loadImportSignals());
    test_support::spinFor(std::chrono::milliseconds(20));
    // This load does not retry, and failing statistics do not keep it from asking for the cluster.
    EXPECT_EQ(_core.calls.value("stats"), 1);
    EXPECT_EQ(_core.calls.value("cluster"), 1);

    // Disposed, a pending retry does nothing.
    _core.calls.clear();
    test_support::waitFor(fill.loadStats());
    // Comes after the first failure but before its retry is due, so the count has to stay at one.
    fill.dispose();
    test_support::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(_core.calls.value("stats"), 1);
}

TEST_F(MetadataFillProviderTest, TheFilterScopesTheLoadsAndClearsItselfOnceItsGapIsGone) {
    _core.stats = statsOf(10, 5, 5, 2, {{"publisher", 3}, {"cover_url", 1}});
    MetadataFillProvider fill(_core, fast());
    test_support::waitFor(fill.loadAll());
    // Forgets the calls of the first full load, so that only those made by setting the filter
    // count.
    _core.calls.clear();

    test_support::waitFor(fill.setFilter(QStringLiteral("cover_url")));
    EXPECT_EQ(fill.scopeField(), QStringLiteral("cover_url"));
    // With a field as the scope the number comes from the core, which answers 7; without one it is
    // worked out from the statistics.
    EXPECT_EQ(fill.scopedProcessableCount(), 7);
    EXPECT_EQ(fill.coversSourcesHaveNot(), 2);
    EXPECT_EQ(_core.calls.value("incomplete"), 1);

    _core.calls.clear();
    test_support::waitFor(fill.setFilter(QStringLiteral("cover_url")));
    // Setting the filter that is already active loads nothing.
    EXPECT_TRUE(_core.calls.isEmpty());

    test_support::waitFor(fill.setFilter(QString::fromLatin1(MetadataFillProvider::kNoIsbnFilter)));
    EXPECT_TRUE(fill.isNoIsbnFilter());
    // The filter for books without an ISBN is not a field, so no scope is given and the covers
    // figure, which belongs to the cover filter, is dropped.
    EXPECT_FALSE(fill.scopeField().has_value());
    EXPECT_FALSE(fill.coversSourcesHaveNot().has_value());
    EXPECT_EQ(fill.scopedProcessableCount(), 3);  // incomplete - without ISBN

    // Nothing left without an ISBN: the filter goes back to every book.
    _core.stats = statsOf(10, 5, 5, 0, {{"publisher", 3}});
    test_support::waitFor(fill.loadStats());
    // The filter is not necessarily cleared when loadStats() finishes, so the test runs the event
    // loop until it is.
    EXPECT_TRUE(test_support::spinUntil([&] { return !fill.filter().has_value(); }));

    test_support::waitFor(fill.setFilter(QStringLiteral("publisher")));
    // A field whose gap has closed is simply absent from the list, and that absence is enough to
    // clear its filter.
    _core.stats = statsOf(10, 5, 5, 0, {});
    test_support::waitFor(fill.loadStats());
    EXPECT_TRUE(test_support::spinUntil([&] { return !fill.filter().has_value(); }));
}

// The three starts follow one another on one provider: one that is refused after an interrupted
// run, one that runs to its end, and one after that.
TEST_F(MetadataFillProviderTest, AStartRecordsTheResumeOffsetAndAFailedOneLeavesNoPolling) {
    _core.stats = statsOf(10, 5, 5, 0);
    CoreFillProgress interrupted;
    interrupted.status = "interrupted";
    // The number of books already done becomes the offset of the next start.
    interrupted.done = 120;
    _core.progress = interrupted;
    MetadataFillProvider fill(_core, fast());
    test_support::waitFor(fill.refreshProgress());
    EXPECT_TRUE(fill.isResumable());

    _core.startFails = true;
    test_support::waitFor(fill.start({QStringLiteral("fr")}, 20));
    // Offset and batch size are recorded even though the core refuses the start; only the starting
    // and polling states are taken back.
    EXPECT_EQ(fill.resumeOffset(), 120);
    EXPECT_EQ(fill.runBatchSize(), 20);
    EXPECT_FALSE(fill.isStarting());
    EXPECT_FALSE(fill.isPolling());
    EXPECT_EQ(test_support::LogCapture::lines().count(QStringLiteral("MetadataFillProvider.start error: refused")), 1);

    // A run that starts is followed until the core reports it finished, then reloaded.
    _core.startFails = false;
    CoreFillProgress running;
    running.status = "running";
    _core.progress = running;
    // Waits for the start, not for the run. The core goes on answering "running", so polling
    // continues until the answer is changed below.
    test_support::waitFor(fill.start({}, std::nullopt));
    EXPECT_TRUE(fill.isPolling());
    EXPECT_FALSE(fill.isStarting());
    CoreFillProgress done;
    done.status = "done";
    _core.progress = done;
    // No event loop runs between the new answer and this line, so the recent changes counted next
    // can only come from the reload after the finish.
    _core.calls.clear();
    EXPECT_TRUE(test_support::spinUntil([&] { return !fill.isPolling() && _core.calls.value("recent") == 1; }));
    EXPECT_TRUE(fill.isCompleted());

    // After a finished run a start begins afresh.
    _core.progress = running;
    test_support::waitFor(fill.start({}, std::nullopt));
    // Offset 120 belonged to the interrupted run and must not carry over once a run has completed.
    EXPECT_EQ(fill.resumeOffset(), 0);
    // The core still reports the run as running, so it is disposing the provider that ends the
    // polling.
    fill.dispose();
    EXPECT_FALSE(fill.isPolling());
}

// The scripted undo throws for any number. The error is logged and turned into an answer, and the
// lists are loaded again just once each, so the view matches the core even after a failure.
TEST_F(MetadataFillProviderTest, AFailedFieldUndoAnswersNotFoundAndStillReloads) {
    _core.stats = statsOf(10, 5, 5, 0);
    MetadataFillProvider fill(_core, fast());
    EXPECT_EQ(test_support::waitFor(fill.undoField(42)), QStringLiteral("not_found"));
    EXPECT_EQ(_core.calls.value("recent"), 1);
    EXPECT_EQ(_core.calls.value("stats"), 1);
    EXPECT_EQ(_core.calls.value("incomplete"), 1);
    EXPECT_EQ(test_support::LogCapture::lines().count(QStringLiteral("MetadataFillProvider.undoField error: journal gone")), 1);
}

}  // namespace
