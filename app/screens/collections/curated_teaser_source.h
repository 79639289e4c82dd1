#pragma once

// The curated lists the collections tab suggests: the lists that ship, ranked by their fit with
// the library (CuratedAffinityService over the core's lookup inputs, in the reader's languages),
// less those the user dismissed (ExternalSuggestionDismissalService, which keeps the dismissal).
// Ranked again after every change of the library's books. Without lookup inputs (a core server)
// it suggests nothing.

#include <functional>

#include <QList>
#include <QSet>
#include <qcoro/qcorotask.h>

#include "models/curated_affinity.h"
#include "widgets/book_views/books_top_slot.h"

class BookRefreshNotifier;
class CatalogueBackend;
class ThemeProvider;

class CuratedTeaserSource final : public RecommendationSource {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CuratedTeaserSource)

public:
    struct Dependencies {
        CatalogueBackend* catalogue = nullptr;
        // Null: ranked once.
        BookRefreshNotifier* bookRefresh = nullptr;
        // The reader's languages; null: English.
        ThemeProvider* settings = nullptr;
        // Unset: CuratedListsService::instance().loadAllLists().
        std::function<QList<CuratedList>()> lists;
    };

    explicit CuratedTeaserSource(Dependencies deps, QObject* parent = nullptr);

    QList<CuratedAffinity> curatedAffinitiesFor(int n) const override;
    void dismissCuratedList(QWidget* context, const QString& key) override;
    // Hands the card's list to `importList` (unset: nothing happens).
    void importCuratedList(QWidget* context, const CuratedAffinity& list) override;
    void setImportList(std::function<void(QWidget* context, const CuratedList& list)> importList) { _importList = std::move(importList); }

    // Ranks again; a failure of the core or of the lists leaves no suggestion, with a log line.
    QCoro::Task<> reload();
    const QList<CuratedAffinity>& ranked() const { return _ranked; }
    int reloads() const { return _reloads; }

private:
    QStringList readerLanguages() const;

    Dependencies _deps;
    std::function<void(QWidget*, const CuratedList&)> _importList;
    QList<CuratedAffinity> _ranked;
    QSet<QString> _dismissed;
    int _reloads = 0;
    quint64 _generation = 0;
};
