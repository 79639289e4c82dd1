#pragma once

// The sheet an external suggestion opens instead of a book page: the book, whether libraries of
// the network hold it (with their borrow controls), and one action, adding it to the wishlist.
// Adding creates a wished, not owned book and, for a missing volume of a series, files it into
// the series collection at its volume number.

#include <functional>
#include <optional>

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "backends/lending_backend.h"
#include "models/recommendation.h"
#include "utils/translation_lookup.h"

class BorrowProviderServices;
class CatalogueBackend;
class CollectionsBackend;
class ModalBottomSheet;
class QLabel;
class QPushButton;
class QVBoxLayout;

struct ExternalSuggestionServices {
    CatalogueBackend* catalogue = nullptr;
    CollectionsBackend* collections = nullptr;
    // The holders of the ISBNs in the network; unset or the core not ready: no availability.
    std::function<QCoro::Task<QList<WishlistProvider>>(QStringList isbns)> isbnProviders;
    std::function<bool()> coreInitialized;
    std::function<bool()> canBorrowBooks;
    BorrowProviderServices* borrow = nullptr;
    // BookRefreshNotifier::refresh and the provider's hiding of an added candidate.
    std::function<void()> refreshBooks;
    std::function<void(const QString& externalKey)> hideExternalAfterImport;
    TranslateFn translate;
};

class ExternalSuggestionSheet final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ExternalSuggestionSheet)

public:
    ExternalSuggestionSheet(Recommendation recommendation, ExternalSuggestionServices services, QWidget* parent = nullptr);

    // Opens the sheet over the window of `context`; it closes itself after an addition.
    static ModalBottomSheet* open(QWidget* context, const Recommendation& recommendation, ExternalSuggestionServices services);

    // The volume number of the first "series_missing_volume" reason: its "ordinal" parameter,
    // else its value; none when it does not parse.
    static std::optional<int> seriesOrdinal(const Recommendation& recommendation);
    // The cover shown and stored: http(s) addresses with a host only, since it comes from outside.
    static std::optional<QString> coverFor(const Book& book);

    QCoro::Task<> addToWishlist();
    QCoro::Task<> loadAvailability();

    bool busy() const { return _busy; }
    QPushButton* addButton() const { return _add; }
    const QList<WishlistProvider>& providers() const { return _providers; }
    QWidget* availability() const { return _availability; }

signals:
    // After an addition (created or found): the sheet asks its host to close.
    void finished();

private:
    void _rebuildAvailability();
    void _setBusy(bool busy);

    Recommendation _recommendation;
    ExternalSuggestionServices _services;
    QList<WishlistProvider> _providers;
    bool _busy = false;
    QVBoxLayout* _column = nullptr;
    QPointer<QWidget> _availability;
    QPushButton* _add = nullptr;
};
