#pragma once

// The Discover tab: the directory hub's libraries, with the banners that invite this library to
// publish itself and explain the directory, the same-city banner, a search field (400 ms after
// the last key), a country and city filter with its chip, and the results: a paged list of
// directory cards fetched as the user nears its end, or a loading, error (with a retry) or
// empty state. The directory itself lives in HubDirectoryProvider; this view reads it and asks
// it for pages.

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "utils/translation_lookup.h"

class AppContext;
class DirectoryOnboardingBanner;
class DiscoverCard;
class HubDirectoryProvider;
class HubLocationLabel;
class PublishToDirectoryBanner;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class SameCityBanner;

class DiscoverView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DiscoverView)

public:
    static constexpr int kSearchDebounceMs = 400;
    static constexpr int kLoadMoreDistance = 200;

    DiscoverView(AppContext& context, QWidget* parent = nullptr);
    ~DiscoverView() override;

    enum class Body { Loading, Error, List, Empty };
    Body body() const;
    QLineEdit* searchField() const { return _search; }
    QToolButton* filterButton() const { return _filter; }
    QToolButton* previewButton() const { return _preview; }
    // The active filter's chip (hidden without a location filter) and its delete button.
    QWidget* filterChip() const { return _chip; }
    QToolButton* filterChipClear() const { return _chipClear; }
    HubLocationLabel* filterChipLabel() const { return _chipLabel; }
    QPushButton* retryButton() const { return _retry; }
    QPushButton* shareCityButton() const { return _shareCity; }
    QLabel* errorLabel() const { return _errorText; }
    QLabel* emptyLabel() const { return _emptyText; }
    QScrollArea* list() const { return _scroll; }
    // The cards shown, in the list's order.
    QList<DiscoverCard*> cards() const { return _cards; }
    PublishToDirectoryBanner* publishBanner() const { return _publish; }
    DirectoryOnboardingBanner* onboardingBanner() const { return _onboarding; }
    // The pull-to-refresh of a touch screen: the list again from its first page (F5 here).
    QCoro::Task<> refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString tr_(const char* key) const;
    void rebuild();
    void scheduleFirstLoad();
    void syncCards();
    void onSearchChanged(const QString& text);
    void onScrolled();
    QCoro::Task<> openFilterPicker();
    void pickCity(const QString& country);
    void loadDirectory(std::optional<QString> search, std::optional<QString> country, std::optional<int64_t> cityId, bool clearLocation);

    AppContext& _context;
    HubDirectoryProvider& _hub;
    TranslateFn _translate;
    QTimer _debounce;
    bool _firstLoadScheduled = false;

    QVBoxLayout* _bannerSlot = nullptr;
    PublishToDirectoryBanner* _publish = nullptr;
    DirectoryOnboardingBanner* _onboarding = nullptr;
    SameCityBanner* _sameCity = nullptr;
    QLineEdit* _search = nullptr;
    QToolButton* _filter = nullptr;
    QToolButton* _preview = nullptr;
    QWidget* _chip = nullptr;
    HubLocationLabel* _chipLabel = nullptr;
    QToolButton* _chipClear = nullptr;
    QStackedWidget* _results = nullptr;
    QWidget* _loadingPage = nullptr;
    QWidget* _errorPage = nullptr;
    QLabel* _errorText = nullptr;
    QPushButton* _retry = nullptr;
    QScrollArea* _scroll = nullptr;
    QVBoxLayout* _cardsLayout = nullptr;
    QWidget* _moreRow = nullptr;
    QList<DiscoverCard*> _cards;
    QWidget* _emptyPage = nullptr;
    QLabel* _emptyIcon = nullptr;
    QLabel* _emptyText = nullptr;
    QPushButton* _shareCity = nullptr;
};
