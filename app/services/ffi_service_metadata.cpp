/*
 * Turns the core's answers about book metadata, covers, recommendations and discovery into the
 * app's Qt models, and hands search settings and metadata-fill calls on to the core. Failures take
 * one of two routes. Lookups, covers and recommendations answer with a fallback value, through
 * orDefault or a local catch, so their callers can't tell some failures from an empty answer.
 * Settings and fill calls catch nothing here, so an exception reaches whoever awaits them. The
 * small converters at the top and the static ones of the class are shared by several of these
 * methods.
 */
#include <QStringList>

#include "core_bridge/api/metadata_api.h"
#include "core_bridge/api/metadata_fill_api.h"
#include "ffi_failure_rules.h"
#include "ffi_service.h"
#include "core_session.h"
#include "models/book.h"
#include "models/cover_search_result.h"
#include "models/discovery_lookup_inputs.h"
#include "models/recommendation.h"
#include "utils/core_text.h"
#include "utils/errors.h"

namespace {

// Keeps the order and any repeats of the core's list; a caller that wants a set wraps the result
// in toOrderedSet.
QStringList texts(const std::vector<std::string>& list) {
    QStringList out;
    out.reserve(static_cast<qsizetype>(list.size()));
    for (const auto& s : list) out.append(QString::fromStdString(s));
    return out;
}

// Writes the same seven keys for each book, so a key being present says nothing about its value:
// test the optional. The page count becomes decimal text, so 320 gives "320". The test is on the
// optional and not on the number, so a stored 0 gives "0" while a missing count gives nullopt.
FfiService::BookMetadataMap toMetadataMap(const corewire::CoreBookMetadata& m) {
    return {{QStringLiteral("title"), coreText(m.title)},
            {QStringLiteral("author"), coreText(m.author)},
            {QStringLiteral("publisher"), coreText(m.publisher)},
            {QStringLiteral("publication_year"), coreText(m.publicationYear)},
            {QStringLiteral("cover_url"), coreText(m.coverUrl)},
            {QStringLiteral("summary"), coreText(m.summary)},
            {QStringLiteral("page_count"),
             m.pageCount ? std::optional<QString>(QString::number(*m.pageCount)) : std::nullopt}};
}

}  // namespace

// Converts candidates and source statuses separately and in the core's order, so a search that
// found no cover can still tell how each source answered.
CoverSearchResult FfiService::_toSearchResult(const corewire::CoreCoverSearchResult& result) {
    QList<CoverCandidate> candidates;
    for (const auto& c : result.candidates) {
        // The candidate's sameEdition is set to false for each one, whatever the core found;
        // nothing read from the core's record here could raise it.
        candidates.append(CoverCandidate({.coverUrl = QString::fromStdString(c.url),
                                          .source = QString::fromStdString(c.source),
                                          .language = coreText(c.language),
                                          .sameEdition = false}));
    }
    QList<CoverSourceStatus> sources;
    for (const auto& s : result.sources) {
        sources.append(CoverSourceStatus({.source = QString::fromStdString(s.source),
                                          .state = QString::fromStdString(s.state),
                                          .detail = coreText(s.detail)}));
    }
    return CoverSearchResult(std::move(candidates), std::move(sources));
}

// Dresses an error as an ordinary result: no candidates and a single source in state "unavailable"
// with the error text as its detail. Code that shows source states can then show the failure
// without a second path.
CoverSearchResult FfiService::_bridgeFailure(const QString& error) {
    return CoverSearchResult({}, {CoverSourceStatus({.source = QStringLiteral("Shelvio"),
                                                      .state = QStringLiteral("unavailable"),
                                                      .detail = error})});
}

// Shared by the per-book and the personal recommendations, so a change here shows in both. The
// source is fixed to "library", and key and seriesKey stay empty because these books come from the
// core's own records.
Recommendation FfiService::_coreRecommendationToModel(const corewire::CoreRecommendation& r) {
    QList<RecommendationReason> reasons;
    for (const auto& reason : r.reasons) {
        reasons.append({QString::fromStdString(reason.kind), QString::fromStdString(reason.detail), std::nullopt});
    }
    return Recommendation({.book = _coreBookToBook(r.book),
                           .reasons = std::move(reasons),
                           .source = QStringLiteral("library"),
                           .key = std::nullopt,
                           .seriesKey = std::nullopt});
}

// A book that isn't found and a failed call both give nullopt; the difference is visible only in
// the log.
QCoro::Task<std::optional<FfiService::BookMetadataMap>> FfiService::lookupBookMetadata(QString isbn,
                                                                                       std::optional<QString> language) {
    co_return co_await ffi_rules::orDefault(
        "lookupBookMetadata",
        [&]() -> QCoro::Task<std::optional<BookMetadataMap>> {
            // The lambda holds isbn and language by reference. That works because they are
            // parameters of the outer coroutine, whose frame stays alive while it awaits the inner
            // task.
            const auto found = co_await core_api::lookupBookMetadata(isbn, language);
            if (!found) co_return std::nullopt;
            co_return toMetadataMap(*found);
        },
        std::nullopt);
}

// Catches by itself instead of using orDefault because the fallback is built from the error: its
// text travels to the caller inside the result of _bridgeFailure.
QCoro::Task<CoverSearchResult> FfiService::searchAllCoversForBook(QString isbn) {
    try {
        co_return _toSearchResult(co_await core_api::searchAllCoversForBook(isbn));
    } catch (...) {
        ffi_rules::logFailure("searchAllCoversForBook", std::current_exception());
        co_return _bridgeFailure(errorText(std::current_exception()));
    }
}

// Has the same failure path as the ISBN search: the exception is logged under this method's name,
// then returned as an "unavailable" source.
QCoro::Task<CoverSearchResult> FfiService::searchAllCoversByTitle(QString title, std::optional<QString> author,
                                                                  std::optional<bool> useGoogleBooks) {
    try {
        co_return _toSearchResult(co_await core_api::searchAllCoversByTitle(title, author, useGoogleBooks));
    } catch (...) {
        ffi_rules::logFailure("searchAllCoversByTitle", std::current_exception());
        co_return _bridgeFailure(errorText(std::current_exception()));
    }
}

// The inner coroutine narrows the core's count to int so that it has the same type as the default.
// A result of 0 can therefore mean no cover was added or that the call failed.
QCoro::Task<int> FfiService::enrichMissingCovers() {
    co_return co_await ffi_rules::orDefault(
        "enrichMissingCovers",
        []() -> QCoro::Task<int> { co_return static_cast<int>(co_await core_api::enrichMissingCovers()); }, 0);
}

// The core's task already has the type of the default, so the lambda can return it directly and
// needs no coroutine of its own.
QCoro::Task<std::vector<corewire::CoreWishlistProvider>> FfiService::getIsbnProviders(QStringList isbns) {
    co_return co_await ffi_rules::orDefault(
        "getIsbnProviders", [&] { return core_api::getIsbnProviders(isbns); },
        std::vector<corewire::CoreWishlistProvider>{});
}

// Has no default on purpose of the caller's knowledge: a failed read throws, so it can't be
// mistaken for settings that are really empty.
QCoro::Task<corewire::CoreSearchSettings> FfiService::getSearchSettings() {
    co_return co_await core_api::installationProfileGetSearchSettings();
}

// Writes through core_session, while the getter above reads from core_api directly. Both lists are
// moved on, so they must not be used after this call.
QCoro::Task<> FfiService::setSearchSettings(QList<QPair<QString, QString>> apiKeys,
                                            QList<QPair<QString, bool>> fallbackPreferences) {
    co_await core_session::setSearchSettings(std::move(apiKeys), std::move(fallbackPreferences));
}

QCoro::Task<QList<Recommendation>> FfiService::getBookRecommendations(QString bookId) {
    co_return co_await ffi_rules::orDefault(
        "getBookRecommendations",
        [&]() -> QCoro::Task<QList<Recommendation>> {
            QList<Recommendation> out;
            for (const auto& r : co_await core_api::getBookRecommendations(bookId)) out.append(_coreRecommendationToModel(r));
            co_return out;
        },
        QList<Recommendation>{});
}

// An empty optional means the call failed. A core that answers with no recommendations gives a
// filled optional with an empty list, together with the subjects, authors and book count the
// answer was based on.
QCoro::Task<std::optional<PersonalRecommendations>> FfiService::getPersonalRecommendations() {
    co_return co_await ffi_rules::orDefault(
        "getPersonalRecommendations",
        []() -> QCoro::Task<std::optional<PersonalRecommendations>> {
            const auto response = co_await core_api::getPersonalRecommendations();
            PersonalRecommendations out;
            for (const auto& r : response.recommendations) out.recommendations.append(_coreRecommendationToModel(r));
            out.basisSubjects = texts(response.topSubjects);
            out.basisAuthors = texts(response.topAuthors);
            out.basisBookCount = static_cast<int>(response.basisBookCount);
            co_return out;
        },
        std::nullopt);
}

// As with the personal recommendations, nullopt stands for a failure and a filled value with empty
// lists for a library that offers nothing to look up.
QCoro::Task<std::optional<DiscoveryLookupInputs>> FfiService::getDiscoveryLookupInputs() {
    co_return co_await ffi_rules::orDefault(
        "getDiscoveryLookupInputs",
        []() -> QCoro::Task<std::optional<DiscoveryLookupInputs>> {
            const auto in = co_await core_api::getDiscoveryLookupInputs();
            DiscoveryLookupInputs out;
            // The ISBNs to look up stay a list in the core's order, while the member ISBNs and
            // title-author keys become sets. The values are appended by position, so their order
            // here must follow the field order of the model.
            for (const auto& s : in.seriesLookups) {
                out.seriesLookups.append({QString::fromStdString(s.key), QString::fromStdString(s.name), texts(s.isbns),
                                          toOrderedSet(texts(s.memberIsbns)),
                                          toOrderedSet(texts(s.memberTitleAuthorKeys))});
            }
            for (const auto& a : in.authorLookups) {
                out.authorLookups.append({QString::fromStdString(a.name), texts(a.anchorIsbns)});
            }
            out.ownedIsbns = toOrderedSet(texts(in.ownedIsbns));
            out.ownedTitleAuthorKeys = toOrderedSet(texts(in.ownedTitleAuthorKeys));
            out.readIsbns = toOrderedSet(texts(in.readIsbns));
            out.readTitleAuthorKeys = toOrderedSet(texts(in.readTitleAuthorKeys));
            co_return out;
        },
        std::nullopt);
}

// Translates the app's scope into the core's. kNoIsbnScope is a marker of the app and no field the
// core is asked about, so it becomes nullopt, just like a missing scope; any other value passes
// unchanged. Methods here that take a scopeField go through this, which keeps a count and the run
// it announces on the same scope.
std::optional<QString> FfiService::_coreScope(const std::optional<QString>& scopeField) {
    if (!scopeField || *scopeField == QLatin1String(kNoIsbnScope)) return std::nullopt;
    return scopeField;
}

QCoro::Task<QString> FfiService::metadataFillStart(QStringList languages, std::optional<int> limit,
                                                   std::optional<QString> scopeField) {
    // No languages means no argument at all rather than an empty string; "fr" and "en" are sent as
    // "fr,en".
    const std::optional<QString> joined =
        languages.isEmpty() ? std::nullopt : std::optional<QString>(languages.join(QLatin1Char(',')));
    // A negative limit counts as no limit given. Cast directly, -1 would turn into 4294967295. A
    // limit of 0 is kept and sent as 0.
    const std::optional<uint32_t> batch =
        limit && *limit >= 0 ? std::optional<uint32_t>(static_cast<uint32_t>(*limit)) : std::nullopt;
    const std::optional<QString> scope = _coreScope(scopeField);
    co_return co_await core_api::metadataFillStart(joined, batch, scope);
}

QCoro::Task<int64_t> FfiService::metadataFillProcessable(std::optional<QString> scopeField) {
    const std::optional<QString> scope = _coreScope(scopeField);
    co_return co_await core_api::metadataFillProcessable(scope);
}

QCoro::Task<int64_t> FfiService::metadataFillBooksWithoutAuthor() {
    co_return co_await core_api::metadataFillBooksWithoutAuthor();
}

QCoro::Task<int64_t> FfiService::metadataFillCoversSourcesHaveNot() {
    co_return co_await core_api::metadataFillCoversSourcesHaveNot();
}

QCoro::Task<corewire::CoreCompletenessStats> FfiService::metadataFillStats() { co_return co_await core_api::metadataFillStats(); }

QCoro::Task<std::optional<corewire::CoreFillProgress>> FfiService::metadataFillProgress() {
    co_return co_await core_api::metadataFillProgress();
}

QCoro::Task<std::vector<corewire::CoreFilledBook>> FfiService::metadataFillRecent(uint32_t limit) {
    co_return co_await core_api::metadataFillRecent(limit);
}

// The no-ISBN marker is dropped by _coreScope and doesn't reach the core, so withoutIsbn has to be
// passed as its own argument; it isn't derived from the scope.
QCoro::Task<std::vector<corewire::CoreIncompleteBookDetail>> FfiService::metadataFillIncomplete(std::optional<QString> scopeField,
                                                                                                bool withoutIsbn) {
    const std::optional<QString> scope = _coreScope(scopeField);
    co_return co_await core_api::metadataFillIncomplete(scope, withoutIsbn);
}

QCoro::Task<> FfiService::metadataFillCancel() { co_await core_api::metadataFillCancel(); }

QCoro::Task<uint32_t> FfiService::metadataFillUndoRun(QString batchId) { co_return co_await core_api::metadataFillUndoRun(batchId); }

// Needs both ids: the batch picks the run and the book narrows it, whereas metadataFillUndoField
// takes a single journal id and no batch.
QCoro::Task<uint32_t> FfiService::metadataFillUndoBook(QString batchId, QString bookId) {
    co_return co_await core_api::metadataFillUndoBook(batchId, bookId);
}

QCoro::Task<QString> FfiService::metadataFillUndoField(int64_t journalId) {
    co_return co_await core_api::metadataFillUndoField(journalId);
}
