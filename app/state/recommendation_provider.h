#pragma once

// Everything the application suggests: the core's personal suggestions, the books the directory
// hub finds for the user's series and authors, and the curated lists that fit the library, with
// the user's dismissals. RecommendationProvider is what the book's page and the author page
// read; NeutralRecommendationProvider has nothing to suggest (tests, screens shown alone);
// LibraryRecommendationProvider is the application's one provider, created once per run.
//
// Each kind loads single-flight: a request during a run only asks for one more run, a book
// change marks everything stale and loads the personal and external suggestions again. Loads
// never throw: a failure is logged and handed back as its text.

#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "models/curated_affinity.h"
#include "models/curated_list.h"
#include "models/discovery_lookup_inputs.h"
#include "models/recommendation.h"

class BookRefreshNotifier;
class CatalogueBackend;
class DiscoveryHubService;
class Book;

// A failure's text, none on success.
using RecommendationError = std::optional<QString>;

class RecommendationProvider : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecommendationProvider)

public:
    explicit RecommendationProvider(QObject* parent = nullptr) : QObject(parent) {}

    // Match keys of the library's authors (AuthorIdentity::vocabularyOf).
    virtual QCoro::Task<QSet<QString>> authorVocabulary() = 0;
    // Other works of `authorName` from up to 3 anchor ISBN-13.
    virtual QCoro::Task<QList<Recommendation>> authorPageDiscovery(QStringList anchorIsbns, QStringList readerLanguages,
                                                                   QString authorName) = 0;
    virtual QSet<QString> dismissedExternalKeys() const = 0;
    virtual void dismissExternalSuggestion(const QString& key) = 0;
    virtual void restoreExternalSuggestion(const QString& key) = 0;
    // Once per run, a while after the first frame.
    virtual QCoro::Task<> warmUpAtStartup(QStringList externalLanguages, QStringList curatedLanguages) {
        Q_UNUSED(externalLanguages);
        Q_UNUSED(curatedLanguages);
        co_return;
    }

signals:
    void dismissedChanged();
};

class NeutralRecommendationProvider final : public RecommendationProvider {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NeutralRecommendationProvider)

public:
    explicit NeutralRecommendationProvider(QObject* parent = nullptr) : RecommendationProvider(parent) {}

    QCoro::Task<QSet<QString>> authorVocabulary() override;
    QCoro::Task<QList<Recommendation>> authorPageDiscovery(QStringList anchorIsbns, QStringList readerLanguages,
                                                           QString authorName) override;
    QSet<QString> dismissedExternalKeys() const override { return _dismissed; }
    void dismissExternalSuggestion(const QString& key) override;
    void restoreExternalSuggestion(const QString& key) override;

private:
    QSet<QString> _dismissed;
};

namespace recommendation_provider_detail {
struct RunGate;
}

class LibraryRecommendationProvider final : public RecommendationProvider {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LibraryRecommendationProvider)

public:
    using CandidateMap = QList<QPair<QString, QList<Recommendation>>>;

    struct Dependencies {
        // Personal suggestions, lookup inputs and the books of the cover index.
        CatalogueBackend* catalogue = nullptr;
        // Null: no revalidation after book changes.
        BookRefreshNotifier* bookRefresh = nullptr;
        // Null: the provider makes its own (the hub of the settings).
        DiscoveryHubService* discovery = nullptr;
        // Unset: every shipped curated list.
        std::function<QList<CuratedList>()> loadCuratedLists;
    };

    explicit LibraryRecommendationProvider(Dependencies deps, QObject* parent = nullptr);
    ~LibraryRecommendationProvider() override;

    // State read by views.
    const std::optional<PersonalRecommendations>& personal() const { return _personal; }
    bool loadingPersonal() const { return _loadingPersonal; }
    const QSet<QString>& dismissedBookIds() const { return _dismissedBookIds; }
    QSet<QString> dismissedExternalKeys() const override { return _dismissedExternalKeys; }
    int generation() const { return _generation; }

    // Filters recomputed on every call.
    QList<Recommendation> visiblePersonal() const;
    QList<Recommendation> visibleExternal() const;
    QList<CuratedAffinity> visibleCuratedAffinities() const;
    QList<CuratedAffinity> curatedAffinitiesFor(int n) const;
    bool hasVisibleSuggestions() const;
    // Visible personal suggestions first, then at most two external ones; `limit` (at least 2)
    // caps the whole.
    QList<Recommendation> blendedDigest(std::optional<int> limit = std::nullopt) const;
    // Whether the digest of 5 leaves something out.
    bool digestIsTruncated() const;
    bool isDismissed(const std::optional<QString>& bookId) const;
    bool isExternalDismissed(const std::optional<QString>& key) const;

    // Loads; each hands back a failure's text instead of throwing.
    QCoro::Task<RecommendationError> loadPersonal(bool force = false);
    QCoro::Task<RecommendationError> loadExternal(QStringList languages, bool force = false);
    QCoro::Task<RecommendationError> loadCuratedAffinity(QStringList readerLanguages, bool force = false);
    QCoro::Task<> warmUpAtStartup(QStringList externalLanguages, QStringList curatedLanguages) override;
    bool warmedUp() const { return _warmedUp; }
    bool loadingCurated() const { return _loadingCurated; }

    // Discovery queries. The lookup inputs are fetched once and shared until the next book change.
    QCoro::Task<std::optional<DiscoveryLookupInputs>> ensureLookupInputs();
    QCoro::Task<QList<Recommendation>> seriesCardsForCollections(QStringList collectionIds, QStringList languages);
    QCoro::Task<QList<Recommendation>> authorPageDiscovery(QStringList anchorIsbns, QStringList languages,
                                                           QString authorName) override;
    QCoro::Task<QSet<QString>> authorVocabulary() override;

    // Dismissals: the views update at once, the store is written after; false when it failed.
    QCoro::Task<bool> dismiss(QString bookId);
    QCoro::Task<bool> restoreDismissed(QString bookId);
    QCoro::Task<bool> dismissExternal(QString key);
    QCoro::Task<bool> restoreDismissedExternal(QString key);
    void dismissExternalSuggestion(const QString& key) override;
    void restoreExternalSuggestion(const QString& key) override;

    // Import hooks.
    void hideExternalAfterImport(const QString& key);
    void hideCuratedAfterImport(const QString& listId);

    // The cover index handed to the curated ranking: cleaned ISBN or identity key → cover.
    static QHash<QString, QString> coverIndexOf(const QList<Book>& books);

    // No notification after this; runs in flight finish silently.
    void dispose();

signals:
    void changed();

private:
    void notify();
    void markStale();
    QCoro::Task<> revalidate();
    QCoro::Task<> personalRun(std::shared_ptr<recommendation_provider_detail::RunGate> gate);
    QCoro::Task<> externalRun(QStringList languages);
    QCoro::Task<> lookupInputsFetch(std::shared_ptr<recommendation_provider_detail::RunGate> gate);
    void clearCandidates();
    void setDismissedBooks(QSet<QString> ids);
    void setDismissedExternal(QSet<QString> keys);

    Dependencies _deps;
    DiscoveryHubService* _discovery = nullptr;

    std::optional<PersonalRecommendations> _personal;
    bool _personalStale = true;
    bool _loadingPersonal = false;
    bool _personalRerun = false;
    std::shared_ptr<recommendation_provider_detail::RunGate> _personalRun;
    QSet<QString> _dismissedBookIds;

    CandidateMap _seriesCandidates;
    CandidateMap _authorCandidates;
    QSet<QString> _dismissedExternalKeys;
    bool _externalStale = true;
    bool _loadingExternal = false;
    bool _externalRerun = false;
    std::optional<QStringList> _externalLanguages;

    std::optional<DiscoveryLookupInputs> _lookupInputs;
    bool _lookupInputsStale = true;
    std::shared_ptr<recommendation_provider_detail::RunGate> _lookupInputsRun;
    std::optional<QSet<QString>> _authorVocabulary;
    int _generation = 0;
    bool _warmedUp = false;

    QList<CuratedAffinity> _curatedAffinities;
    bool _curatedStale = true;
    bool _loadingCurated = false;
    std::optional<QList<CuratedList>> _curatedLists;
    bool _disposed = false;
};
