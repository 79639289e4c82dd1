#pragma once

// The home screen: two tabs, the dashboard and the library's statistics. The dashboard loads
// its data when it opens, on refresh (F5) and after an online search from its quote changed the
// library, in a fixed order where each step's failure is logged and leaves what it would have
// set as it was. It listens to no book change.

#include <functional>
#include <optional>

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "screens/dashboard/dashboard_sections.h"
#include "utils/translation_lookup.h"

class AppContext;
class QStackedWidget;
class ShellAppBarSlot;
class StatisticsContent;
class StickyTabsHeader;

// The statistics tab's body.
StatisticsContent* buildStatisticsTab(AppContext& context, QWidget* parent);

class DashboardScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DashboardScreen)

public:
    // Where the daily quote comes from; unset: the quote service with its default options.
    using QuoteSource = std::function<QCoro::Task<std::optional<Quote>>(QString language)>;
    static void setQuoteSource(QuoteSource source);

    // `initialTab` is clamped to 0 (dashboard) … 1 (statistics).
    DashboardScreen(AppContext& context, int initialTab, QWidget* parent = nullptr);
    ~DashboardScreen() override;

    int currentTab() const;
    void setCurrentTab(int index);
    // Raised by one each time the statistics tab is arrived at.
    int statisticsRefreshCount() const { return _statsRefresh; }
    const DashboardView& view() const { return _view; }
    DashboardTab* dashboardTab() const { return _dashboard; }
    int loadsFinished() const { return _loadsFinished; }

    // Never fails; each step's failure is logged.
    QCoro::Task<> fetchDashboardData();

signals:
    void statisticsRefreshRaised(int count);
    void loadFinished();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString tr_(const char* key) const;
    void onTabChanged(int index);
    // Shows the state as it is now, once per turn of the event loop however often asked.
    void scheduleRebuild();
    QCoro::Task<> fetchQuote();
    void checkBackupReminder();
    void toggleQuote();

    AppContext& _context;
    TranslateFn _translate;
    ShellAppBarSlot* _appBar = nullptr;
    StickyTabsHeader* _tabs = nullptr;
    QStackedWidget* _pages = nullptr;
    DashboardTab* _dashboard = nullptr;
    DashboardView _view;
    int _statsRefresh = 0;
    int _loadsFinished = 0;
    bool _rebuildQueued = false;
};
