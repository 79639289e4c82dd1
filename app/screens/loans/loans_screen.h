#pragma once

// The loans screen of "/requests": the requests, lent and borrowed tabs, as the module switches
// allow. It loads everything it shows in one load, again every 30 seconds and on each relay
// nudge of the core without a word, and on the refresh button or an action with the progress
// indicator and an error message. Loads run one at a time: a load asked for while another runs
// makes the running one stop at its next step, and the newest one applies its lists.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QLocale>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "backends/lending_backend.h"
#include "models/loan.h"
#include "screens/loans/loans_rules.h"
#include "screens/loans/requests_tab.h"
#include "utils/translation_lookup.h"

class CatalogueBackend;
class LoanListTab;
class LoanStatisticsRow;
class QStackedWidget;
class QTabBar;
class QTimer;
class QVBoxLayout;
class ScaffoldWithNav;
class ShellNavigator;
class StickyTabsHeader;
class TomekinAppBar;
class ThemeProvider;

struct LoansScreenDeps {
    LendingBackend* lending = nullptr;
    // The own books: opening a lent book by its title, and the hub requests' ISBNs.
    CatalogueBackend* catalogue = nullptr;
    // The look (theme style); may be null.
    ThemeProvider* theme = nullptr;
    loans_rules::LoanSwitches switches;
    ShellNavigator* navigator = nullptr;
    TranslateFn translate;
    std::function<QLocale()> locale;
    std::function<QDateTime()> now;
    // `silent`: a background load, which first asks the peers for news of the requests sent.
    std::function<QCoro::Task<PeerRequestLists>(bool silent)> loadPeerRequests;
    // The ISBNs of the hub borrow requests received, then sent.
    std::function<QCoro::Task<QStringList>()> loadHubRequestIsbns;
    std::chrono::milliseconds refreshPeriod{std::chrono::seconds(30)};
    // The requests tab's services; its translation and clock are the screen's.
    RequestsTabDeps requests;
};

class LoansScreen final : public QWidget, private RequestsTabHost {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoansScreen)

public:
    LoansScreen(loans_rules::LoansRoute route, LoansScreenDeps deps, QWidget* parent = nullptr);
    ~LoansScreen() override;

    // A load with the progress indicator and an error message, as the refresh button starts it.
    void refresh();
    // A background load, as the timer and the nudges start it.
    void refreshSilently();

    bool isLoading() const { return _fullLoadWanted || _loadingShown; }
    // Loads that ran to their end (applied or failed), superseded ones not counted.
    int loadsFinished() const { return _loadsFinished; }
    const QList<Loan>& loans() const { return _loans; }
    const QList<BorrowedCopy>& borrowedCopies() const { return _borrowedCopies; }
    const PeerRequestLists& peerRequests() const { return _requests; }
    const QHash<QString, QString>& hubIsbnToBookId() const { return _hubIsbnToBookId; }
    const QString& lentStatusFilter() const { return _lentFilters.status; }
    const QString& borrowedStatusFilter() const { return _borrowedFilters.status; }

    // Null on the screen shown when every loan module is off.
    StickyTabsHeader* header() const { return _header; }
    QTabBar* requestsSubTabs() const;
    RequestsTab* requestsTab() const { return _requestsTab; }
    LoanListTab* lentTab() const { return _lentTab; }
    LoanStatisticsRow* lentStatistics() const { return _lentStatistics; }
    LoanListTab* borrowedTab() const { return _borrowedTab; }
    QWidget* disabledView() const { return _disabled; }
    QTimer* refreshTimer() const { return _refreshTimer; }
    bool subscribedToNudges() const { return _nudges != nullptr; }
    int currentMainTab() const;
    QList<loans_rules::MainTab> mainTabs() const { return _tabs; }

signals:
    void loadFinished();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString tr_(const char* key) const;
    QLocale locale() const;
    QDateTime now() const;

    void buildDisabled();
    void buildTabs();
    QWidget* buildRequestsFrame();
    PeerRequestLists& requestLists() override { return _requests; }
    const QHash<QString, QString>& hubBookIds() const override { return _hubIsbnToBookId; }
    void fullLoad() override { refresh(); }
    void silentLoad() override { refreshSilently(); }
    void ensureAppBar();
    void buildAppBar();
    void selectMainTab(int index);

    void requestLoad(bool silent);
    QCoro::Task<> runLoads();
    // False when superseded or the screen went away.
    QCoro::Task<bool> loadOnce(quint64 generation, bool silent);
    void showLoading(bool loading);

    void showLent();
    void showBorrowed();
    QCoro::Task<> returnLoan(std::optional<QString> id);
    QCoro::Task<> openLoanBook(Loan loan);
    QCoro::Task<> cleanReturnedLoans();
    QCoro::Task<> returnBorrowed(BorrowedCopy copy);
    QCoro::Task<bool> confirm(QString title, QString text, bool destructive);

    loans_rules::LoansRoute _route;
    LoansScreenDeps _deps;
    QList<loans_rules::MainTab> _tabs;
    loans_rules::RequestsSubTabs _subTabSet;

    QVBoxLayout* _layout = nullptr;
    QPointer<ScaffoldWithNav> _shell;
    TomekinAppBar* _appBar = nullptr;
    StickyTabsHeader* _header = nullptr;
    QStackedWidget* _body = nullptr;
    QStackedWidget* _views = nullptr;
    QWidget* _spinner = nullptr;
    RequestsTab* _requestsTab = nullptr;
    LoanListTab* _lentTab = nullptr;
    LoanStatisticsRow* _lentStatistics = nullptr;
    LoanListTab* _borrowedTab = nullptr;
    QWidget* _disabled = nullptr;
    QTimer* _refreshTimer = nullptr;
    std::unique_ptr<RelayNudgeSubscription> _nudges;

    PeerRequestLists _requests;
    QList<Loan> _loans;
    QList<BorrowedCopy> _borrowedCopies;
    QHash<QString, QString> _hubIsbnToBookId;
    loans_rules::ListFilters _lentFilters;
    loans_rules::ListFilters _borrowedFilters;

    quint64 _generation = 0;
    bool _loadRunning = false;
    bool _fullLoadWanted = false;
    bool _loadingShown = false;
    // Opening a lent book by its title shows the progress indicator too.
    int _busyActions = 0;
    int _loadsFinished = 0;
};
