#pragma once

#include <functional>

// The curated lists the collections tab suggests, read from the run's recommendation provider:
// ranked in the reader's languages when the tab opens and again after a book change, less the
// lists the user dismissed (with an undo).

#include <QPointer>
#include <qcoro/qcorotask.h>

#include "utils/translation_lookup.h"
#include "widgets/book_views/books_top_slot.h"

class BookRefreshNotifier;
class LibraryRecommendationProvider;
class ThemeProvider;

class RecommendationTeaserSource final : public RecommendationSource {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecommendationTeaserSource)

public:
    struct Dependencies {
        LibraryRecommendationProvider* provider = nullptr;
        BookRefreshNotifier* bookRefresh = nullptr;
        // The reader's languages; null: English.
        ThemeProvider* settings = nullptr;
        TranslateFn translate;
    };

    explicit RecommendationTeaserSource(Dependencies deps, QObject* parent = nullptr);

    QList<Recommendation> visiblePersonal() const override;
    QList<Recommendation> blendedDigest() const override;
    QList<CuratedAffinity> curatedAffinitiesFor(int n) const override;
    void dismissCuratedList(QWidget* context, const QString& key) override;
    // A tapped list opens the import dialog through the curated lists' screens.
    void importCuratedList(QWidget* context, const CuratedAffinity& list) override;
    void setImportList(std::function<void(QWidget* context, const CuratedList& list)> importList) {
        _importList = std::move(importList);
    }

    // Ranks the lists when they are stale.
    QCoro::Task<> reload();

private:
    QStringList readerLanguages() const;

    Dependencies _deps;
    QPointer<LibraryRecommendationProvider> _provider;
    std::function<void(QWidget*, const CuratedList&)> _importList;
};
