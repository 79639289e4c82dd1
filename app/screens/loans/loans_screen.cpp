/*
 * Runs the loans page: a tab header over a stack that shows either a spinner or the tab views. A
 * request to load raises a generation counter, and one loop, runLoads, fetches through loadOnce
 * and starts over when a newer request has come in meanwhile. The fetched lists stay in members,
 * and showLent and showBorrowed turn them into cards with the current filters, so a changed filter
 * redraws without fetching. Returning or cleaning goes to the lending backend and then asks for a
 * new load instead of editing the lists. The screen can be destroyed while a coroutine is
 * suspended, so coroutines that go on using members hold a QPointer and test it after waiting.
 */
#include "screens/loans/loans_confirm_dialog.h"
#include "screens/loans/loans_screen.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "backends/catalogue_backend.h"
#include "models/book.h"
#include "state/theme_provider.h"
#include "screens/loans/borrowed_copy_display.h"
#include "screens/loans/loan_cards.h"
#include "screens/loans/loan_list_tab.h"
#include "screens/loans/loan_statistics_row.h"
#include "screens/loans/loan_return_feedback.h"
#include "theme/app_design.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/page_background.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/controls/dialog_outcome.h"
#include "widgets/controls/material_icon.h"
#include "widgets/messages/premium_empty_state.h"
#include "widgets/shell/scaffold_with_nav.h"
#include "widgets/shell/shell_navigator.h"
#include "widgets/controls/sticky_tabs_header.h"
#include "widgets/shell/tomekin_app_bar.h"

using loans_rules::MainTab;

namespace {

// The filter bar's changes written into `filters`, each followed by `show`.
LoanFilterBar::Handlers filterHandlers(loans_rules::ListFilters& filters, std::function<void()> show) {
    // The handlers keep a reference to `filters`, not a copy, so the object passed in must outlive
    // the filter bar. The callers here pass members of the screen, whose tabs are its children.
    LoanFilterBar::Handlers handlers;
    handlers.searchChanged = [&filters, show](const QString& text) {
        filters.search = text;
        show();
    };
    handlers.statusChosen = [&filters, show](const QString& value) {
        filters.status = value;
        show();
    };
    handlers.monthChosen = [&filters, show](const std::optional<QString>& month) {
        filters.month = month;
        show();
    };
    return handlers;
}

QWidget* loansSpinnerPage(QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("loansProgress"));
    auto* layout = new QVBoxLayout(page);
    layout->addStretch(1);
    auto* spinner = new ProgressSpinner(page->palette().color(QPalette::Highlight), 36, 3.5, page);
    layout->addWidget(spinner, 0, Qt::AlignCenter);
    layout->addStretch(1);
    return page;
}

// `to` is taken by value because the coroutine's frame must own the text: the caller's string is
// often a temporary that is gone by the time the push completes.
QCoro::Task<> pushLoansRouteTask(ShellNavigator* navigator, QString to) {
    const QVariant none;
    co_await navigator->push(to, none);
}

// Opens the route on top of the loans screen; nobody waits for it to close.
void pushLoansRoute(ShellNavigator* navigator, const QString& to) {
    // Without a navigator the tap does nothing.
    if (navigator) zone::spawn(pushLoansRouteTask(navigator, to));
}

// The shown text of each date of a list, formatted once however many cards share the day.
class DayTexts {
public:
    // The locale is fixed for the object's life, so the show methods make a new one per redraw and
    // a changed language is picked up there.
    explicit DayTexts(QLocale locale) : _locale(std::move(locale)) {}
    QString operator()(const QString& text) {
        auto it = _days.constFind(text);
        // The key is the raw text, not the day: "2024-06-05" and "2024-06-05T10:00:00" are
        // formatted separately and take two entries.
        if (it == _days.constEnd()) it = _days.insert(text, loans_rules::formatDate(text, _locale));
        return *it;
    }

private:
    QLocale _locale;
    QHash<QString, QString> _days;
};

}  // namespace

// The order matters: the translate fallback comes before the first text, the route's filters
// before buildTabs, which already draws the lists with them, and the first load after buildTabs,
// since the spinner needs the body stack to exist.
LoansScreen::LoansScreen(loans_rules::LoansRoute route, LoansScreenDeps deps, QWidget* parent)
    : QWidget(parent), _route(std::move(route)), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("loansScreen"));
    // tr_ calls this function without a test, and calling an empty std::function throws. With the
    // fallback the keys themselves appear as texts.
    if (!_deps.translate) _deps.translate = [](const QString& key) { return key; };
    setWindowTitle(tr_("loans_menu"));
    _lentFilters.status = loans_rules::initialLentFilter(_route.status);
    _borrowedFilters.status = loans_rules::initialBorrowedFilter(_route.status);
    const loans_rules::LoanSwitches& s = _deps.switches;
    _tabs = loans_rules::shownTabs(s);
    // Filled by position, so the values must follow the field order of RequestsSubTabs: lending,
    // borrowing, validation, pending.
    _subTabSet = {s.canLendBooks, s.canBorrowBooks, s.connectionValidationEnabled, s.pendingConnections};

    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    // With every tab switched off the constructor ends here: no shortcut, timer or nudge
    // subscription is set up, and requestLoad refuses too.
    if (_tabs.isEmpty()) {
        buildDisabled();
        return;
    }
    buildTabs();

    auto* refreshKey = new QShortcut(QKeySequence::Refresh, this);
    connect(refreshKey, &QShortcut::activated, this, &LoansScreen::refresh);

    requestLoad(false);
    _refreshTimer = new QTimer(this);
    _refreshTimer->setObjectName(QStringLiteral("loansRefreshTimer"));
    // The period comes from the caller. Ticks load silently, so the lists are replaced without the
    // spinner.
    _refreshTimer->setInterval(_deps.refreshPeriod);
    connect(_refreshTimer, &QTimer::timeout, this, &LoansScreen::refreshSilently);
    _refreshTimer->start();

    if (_deps.lending) {
        // The nudge callback can outlive the screen, so it goes through a QPointer and does
        // nothing once the screen is gone.
        QPointer<LoansScreen> self(this);
        try {
            _nudges = _deps.lending->subscribeRelayNudges(
                [self] {
                    if (self) self->refreshSilently();
                },
                [](const QString& error) { qWarning().noquote() << QStringLiteral("LoansScreen: nudge stream error: ") + error; });
        } catch (...) {
            // Without the core in this process the timer alone keeps the lists fresh.
            qWarning().noquote() << QStringLiteral("LoansScreen: failed to subscribe to nudge stream: ") +
                                        errorText(std::current_exception());
        }
    }
}

LoansScreen::~LoansScreen() = default;

QString LoansScreen::tr_(const char* key) const { return _deps.translate(QLatin1String(key)); }

QLocale LoansScreen::locale() const { return _deps.locale ? _deps.locale() : QLocale(); }

// Two calls can give two different moments, which is why a redraw reads the clock once and passes
// that value on.
QDateTime LoansScreen::now() const { return _deps.now ? _deps.now() : QDateTime::currentDateTime(); }

// ---- Frame

void LoansScreen::buildDisabled() {
    // Takes the place of header and body, which are not built in this case; methods that could run
    // anyway test their pointers or `_tabs` first. The stretches of 1 above and 2 below put the
    // block a third of the way down the free height.
    _disabled = new QWidget(this);
    _disabled->setObjectName(QStringLiteral("loanModulesDisabled"));
    auto* column = new QVBoxLayout(_disabled);
    column->setContentsMargins(32, 24, 32, 24);
    column->setSpacing(12);
    auto* title = new QLabel(tr_("loans_menu"), _disabled);
    title->setObjectName(QStringLiteral("loansDisabledAppBarTitle"));
    QFont big = title->font();
    big.setPixelSize(20);
    big.setBold(true);
    title->setFont(big);
    column->addWidget(title);
    column->addStretch(1);
    auto* icon = new QLabel(_disabled);
    icon->setPixmap(material_icon::pixmap(QStringLiteral("swap_horiz"), palette().color(QPalette::PlaceholderText), 64,
                                          devicePixelRatioF()));
    column->addWidget(icon, 0, Qt::AlignCenter);
    auto* heading = new QLabel(tr_("loans_disabled_title"), _disabled);
    heading->setObjectName(QStringLiteral("loansDisabledTitle"));
    QFont bold = heading->font();
    bold.setPixelSize(18);
    bold.setBold(true);
    heading->setFont(bold);
    heading->setAlignment(Qt::AlignCenter);
    heading->setWordWrap(true);
    column->addWidget(heading);
    auto* body = new QLabel(tr_("loans_disabled_body"), _disabled);
    body->setObjectName(QStringLiteral("loansDisabledBody"));
    body->setAlignment(Qt::AlignCenter);
    body->setWordWrap(true);
    column->addWidget(body);
    auto* open = new QPushButton(material_icon::icon(QStringLiteral("settings"), Qt::white, 18), tr_("loans_disabled_open_settings"),
                                 _disabled);
    open->setObjectName(QStringLiteral("loansDisabledOpenSettings"));
    open->setDefault(true);
    connect(open, &QPushButton::clicked, this, [this] {
        if (_deps.navigator) _deps.navigator->go(QStringLiteral("/settings"));
    });
    column->addWidget(open, 0, Qt::AlignCenter);
    column->addStretch(2);
    _layout->addWidget(_disabled);
}

// Header labels, tab data and stacked pages are all made by walking `_tabs` in order, so one index
// means the same tab in all three. With requests hidden, for example, index 0 is the lent tab and
// 1 the borrowed one. A new tab kind needs its page added in the switch, or the later indexes
// shift.
void LoansScreen::buildTabs() {
    QStringList labels;
    for (MainTab t : _tabs) labels << tr_(loans_rules::mainTabLabelKey(t).toLatin1().constData());
    _header = new StickyTabsHeader(labels, _deps.translate, this);
    _header->setObjectName(QStringLiteral("loansHeader"));
    _header->setThemeStyle(_deps.theme ? _deps.theme->themeStyle() : QString());
    for (int i = 0; i < _tabs.size(); ++i) {
        // The name stored as tab data identifies a tab independently of its translated label and
        // of which other tabs are shown.
        _header->tabBar()->setTabData(i, loans_rules::mainTabObjectName(_tabs[i]));
        _header->tabBar()->setTabToolTip(i, labels[i]);
    }
    _layout->addWidget(_header);
    if (_deps.theme) {
        _deps.theme->onChange(ThemeProvider::Setting::Appearance, this,
                              [this] { _header->setThemeStyle(_deps.theme->themeStyle()); });
    }

    _body = new QStackedWidget(this);
    _body->setObjectName(QStringLiteral("loansBody"));
    _spinner = loansSpinnerPage(_body);
    _body->addWidget(_spinner);
    _views = new QStackedWidget(_body);
    _views->setObjectName(QStringLiteral("loansTabViews"));
    _body->addWidget(_views);
    _layout->addWidget(_body, 1);

    // The locale is asked for at each call, so month names follow a language change at the next
    // redraw without rebuilding the tabs.
    const auto formatMonth = [this](const QString& month) { return loans_rules::formatMonth(month, locale()); };
    for (MainTab t : _tabs) {
        switch (t) {
        case MainTab::Requests: _views->addWidget(buildRequestsFrame()); break;
        case MainTab::Lent: {
            LoanListTab::Options o;
            o.objectName = QStringLiteral("lentTab");
            o.statuses = {QStringLiteral("all"), QStringLiteral("active"), QStringLiteral("overdue"), QStringLiteral("returned")};
            o.empty = {.title = tr_("empty_no_loans"),
                       .message = tr_("empty_no_loans_hint"),
                       .icon = QStringLiteral("arrow_upward"),
                       .actionLabel = tr_("go_to_library"),
                       .onAction = [this] {
                           if (_deps.navigator) _deps.navigator->go(QStringLiteral("/books"));
                       }};
            o.cleanLabel = tr_("clean_returned_loans");
            o.onClean = [this] { zone::spawn(cleanReturnedLoans()); };
            o.noResultsText = tr_("no_results");
            o.translate = _deps.translate;
            o.formatMonth = formatMonth;
            o.filters = filterHandlers(_lentFilters, [this] { showLent(); });
            // Also kept in a member because showLent feeds it, and with all loans: the statistics
            // do not move when the user filters the list.
            _lentStatistics = new LoanStatisticsRow(_deps.translate);
            o.header = _lentStatistics;
            _lentTab = new LoanListTab(std::move(o), _views);
            _views->addWidget(_lentTab);
            break;
        }
        case MainTab::Borrowed: {
            LoanListTab::Options o;
            o.objectName = QStringLiteral("borrowedTab");
            // Fewer choices than on the lent tab, as borrowedView narrows by status for "overdue"
            // alone.
            o.statuses = {QStringLiteral("all"), QStringLiteral("overdue")};
            o.empty = {.title = tr_("empty_no_borrowed"), .message = tr_("empty_no_borrowed_hint"), .icon = QStringLiteral("arrow_downward")};
            o.noResultsText = tr_("no_results");
            o.translate = _deps.translate;
            o.formatMonth = formatMonth;
            o.filters = filterHandlers(_borrowedFilters, [this] { showBorrowed(); });
            _borrowedTab = new LoanListTab(std::move(o), _views);
            _views->addWidget(_borrowedTab);
            break;
        }
        }
    }
    connect(_header, &StickyTabsHeader::tabTapped, this, &LoansScreen::selectMainTab);
    selectMainTab(loans_rules::firstMainTab(_deps.switches, _route.tab));
    // Draws both tabs from the still empty lists, so that they carry the route's preselected
    // filters before the first load ends. A tab that was not built is skipped by its own method.
    showLent();
    showBorrowed();
}

// Works on a copy of the caller's dependencies. The translation and the clock are always replaced
// by the screen's, so that all tabs judge dates by the same clock; navigator and backend are
// filled in where the caller left them empty.
QWidget* LoansScreen::buildRequestsFrame() {
    RequestsTabDeps requests = _deps.requests;
    requests.translate = _deps.translate;
    requests.now = [this] { return now(); };
    if (!requests.navigator) requests.navigator = _deps.navigator;
    if (!requests.lending) requests.lending = _deps.lending;
    _requestsTab = new RequestsTab(_subTabSet, _route.sub, std::move(requests), *this, _views);
    return _requestsTab;
}

QTabBar* LoansScreen::requestsSubTabs() const { return _requestsTab ? _requestsTab->subTabs() : nullptr; }

void LoansScreen::selectMainTab(int index) {
    // Without tabs there is no view stack, and an index outside it is ignored. Header and stack
    // are always moved together, since currentMainTab reads the stack alone.
    if (!_views || index < 0 || index >= _views->count()) return;
    _header->tabBar()->setCurrentIndex(index);
    _views->setCurrentIndex(index);
}

int LoansScreen::currentMainTab() const { return _views ? _views->currentIndex() : 0; }

bool LoansScreen::event(QEvent* event) {
    // The base class goes first, then the shell is looked up from the new place in the widget
    // tree. Show is watched as well because ParentChange reaches just the widget that was moved:
    // when an ancestor is put into the shell, this screen hears nothing of it.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) ensureAppBar();
    return handled;
}

void LoansScreen::paintEvent(QPaintEvent* event) {
    paintPageBackground(this, _deps.theme);
    QWidget::paintEvent(event);
}

// May be called any number of times: with the same shell it returns at once. The page without tabs
// draws its own title and gets no bar.
void LoansScreen::ensureAppBar() {
    if (_tabs.isEmpty()) return;
    ScaffoldWithNav* shell = ScaffoldWithNav::of(this);
    if (!shell || shell == _shell) return;
    // After a move to another shell, the former one must no longer trigger rebuilds of this
    // screen's bar.
    if (_shell) disconnect(_shell, nullptr, this, nullptr);
    _shell = shell;
    // The menu button follows the shell's navigation: there with the drawer only.
    connect(shell, &ScaffoldWithNav::layoutChanged, this, &LoansScreen::buildAppBar);
    buildAppBar();
}

// Builds the bar anew each time, as its menu button and services depend on the shell's present
// layout.
void LoansScreen::buildAppBar() {
    if (!_shell) return;
    const AppBarServices services = _shell->appBarServices();
    if (_appBar) {
        // deleteLater takes effect back in the event loop, so the old bar is hidden now; otherwise
        // both would be visible in the layout until then. The deferred deletion also lets a bar
        // that is still handling an event finish it.
        _appBar->hide();
        _appBar->deleteLater();
        _appBar = nullptr;
    }
    QAbstractButton* refresh = buildHeaderIconButton(QStringLiteral("refresh"), tr_("action_refresh"));
    refresh->setObjectName(QStringLiteral("loansRefresh"));
    connect(refresh, &QAbstractButton::clicked, this, &LoansScreen::refresh);
    TomekinAppBarOptions options;
    options.title = tr_("loans_menu");
    options.leading = services.settings ? buildDrawerLeading(this, *services.settings, _deps.translate) : nullptr;
    options.automaticallyImplyLeading = false;
    options.showScanAndSearch = false;
    options.actions = {refresh};
    _appBar = new TomekinAppBar(services, std::move(options), this);
    // Index 0 puts the bar above the tab header, which was added to the layout long before.
    _layout->insertWidget(0, _appBar);
    _appBar->placeFocusFirstIn(this);
}

// ---- Loading

void LoansScreen::refresh() { requestLoad(false); }

// For the timer and the nudges: the present lists stay visible during the load, and a failure
// raises no message.
void LoansScreen::refreshSilently() { requestLoad(true); }

// Any number of requests share one running loop. Say generation 4 is loading and the user presses
// refresh: the counter becomes 5, the load of 4 gives up after its current wait, and the loop goes
// round again for 5.
void LoansScreen::requestLoad(bool silent) {
    if (_tabs.isEmpty()) return;
    if (!silent) {
        // Stays set until the whole loop ends, so a silent request that supersedes a full one does
        // not swallow the full one's error message.
        _fullLoadWanted = true;
        showLoading(true);
    }
    ++_generation;
    // The running load sees the new generation at its next step and hands over.
    if (_loadRunning) return;
    // QCoro tasks run at once up to their first suspension, so runLoads has already set
    // `_loadRunning` when this call returns and a second request cannot start a second loop.
    zone::spawn(runLoads());
}

QCoro::Task<> LoansScreen::runLoads() {
    QPointer<LoansScreen> self(this);
    _loadRunning = true;
    for (;;) {
        const quint64 generation = _generation;
        // Read again in every round: a refresh by the user during a silent load makes the next
        // round a full one.
        const bool silent = !_fullLoadWanted;
        const bool finished = co_await loadOnce(generation, silent);
        if (!self) co_return;
        // The second comparison catches a request made during loadOnce's last steps, after its own
        // final check, for example while the requests tab is rebuilt.
        if (finished && generation == _generation) break;
    }
    // The flags are cleared before the signal goes out. If a listener asked for a load while
    // `_loadRunning` was still set, the request would raise the generation and nobody would serve
    // it.
    _loadRunning = false;
    _fullLoadWanted = false;
    showLoading(false);
    // Counted once per loop, not per request: three requests folded into one loop raise it by 1
    // and emit one signal.
    ++_loadsFinished;
    emit loadFinished();
}

// Gives false when a newer request or the end of the screen made this load pointless, and true
// when it ran to its end, which includes ending in a failure. Results are stored step by step:
// peer requests, then the hub matches, then loans and borrowed copies.
QCoro::Task<bool> LoansScreen::loadOnce(quint64 generation, bool silent) {
    QPointer<LoansScreen> self(this);
    // The order of the two tests is essential: `_generation` is a member and may be read only once
    // the screen is known to exist.
    const auto superseded = [&] { return !self || generation != _generation; };
    std::optional<QString> failure;
    try {
        const loans_rules::LoanSwitches& s = _deps.switches;
        if (loans_rules::loadsPeerRequests(s) && _deps.loadPeerRequests) {
            // Awaited into a local and moved into the member after the check. Assigning directly
            // would write into a destroyed screen or overwrite with outdated data.
            PeerRequestLists lists = co_await _deps.loadPeerRequests(silent);
            if (superseded()) co_return false;
            _requests = std::move(lists);
        }
        if (s.hubRegistered && _deps.loadHubRequestIsbns) {
            const QStringList isbns = loans_rules::distinctIsbns(co_await _deps.loadHubRequestIsbns());
            if (superseded()) co_return false;
            // Starts empty and replaces the former map in any case, so without ISBNs, without a
            // catalogue or after a failed lookup no old match remains.
            QHash<QString, QString> map;
            // One read of the own books serves every ISBN; a failed read finds no book.
            if (!isbns.isEmpty() && _deps.catalogue) {
                // Has its own catch so that a failed lookup costs the matches alone and the loans
                // are still fetched.
                try {
                    const std::optional<QString> anyTitle, anyTag;
                    const QList<Book> books = co_await _deps.catalogue->getBooks(anyTitle, anyTag);
                    map = loans_rules::isbnToBookId(isbns, books);
                } catch (...) {
                    qWarning().noquote() << QStringLiteral("LoansScreen: hub ISBN lookup failed: ") + errorText(std::current_exception());
                }
                // Stands after the catch because the wait may have ended either way, with books or
                // with an exception.
                if (superseded()) co_return false;
            }
            _hubIsbnToBookId = std::move(map);
        }
        // Asked for whichever tabs are shown. If this or the peer request step throws, the outer
        // catch takes over before the members below are assigned, so the lent and borrowed lists
        // of the previous load stay on screen.
        QList<Loan> loans;
        const std::optional<QString> anyStatus;
        if (_deps.lending) loans = co_await _deps.lending->getLoans(anyStatus);
        if (superseded()) co_return false;
        QList<BorrowedCopy> borrowed;
        if (s.canBorrowBooks && _deps.lending) {
            // A failure here is logged and leaves the borrowed list empty, while the loans already
            // fetched are still shown.
            try {
                borrowed = co_await _deps.lending->getBorrowedCopyEntries();
            } catch (...) {
                qWarning().noquote() << QStringLiteral("Could not fetch borrowed books: ") + errorText(std::current_exception());
                borrowed.clear();
            }
            if (superseded()) co_return false;
        }
        // Both lists change without a wait in between, so the two tabs come from the same load.
        _loans = std::move(loans);
        _borrowedCopies = std::move(borrowed);
        showLent();
        showBorrowed();
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // Needed once more after the catch: an exception can also arrive when the screen is gone, and
    // everything below uses members.
    if (superseded()) co_return false;
    // What the load got this far: the request lists come before the loans.
    if (_requestsTab) _requestsTab->rebuild();
    // Reported for a full load alone; otherwise a lasting failure would raise a message at every
    // timer tick.
    if (failure && !silent) AppSnackBar::error(this, tr_("snack_error_fetching") + QStringLiteral(": ") + *failure);
    co_return true;
}

// The spinner has two causes, a load and busy actions, and stays until both are over. If a load
// ends while `_busyActions` is 1, showLoading(false) keeps the spinner up; the action later calls
// again with the remembered `_loadingShown` to switch back.
void LoansScreen::showLoading(bool loading) {
    _loadingShown = loading;
    if (!_body) return;
    _body->setCurrentWidget(loading || _busyActions > 0 ? _spinner : static_cast<QWidget*>(_views));
}

// ---- Lent tab

void LoansScreen::showLent() {
    if (!_lentTab) return;
    // One moment for the whole redraw, so a loan falling due meanwhile cannot be filtered as
    // active and shown as overdue.
    const QDateTime at = now();
    const QLocale loc = locale();
    QStringList dates;
    // Taken from all loans, not from the filtered ones, so choosing a month or a status does not
    // remove the other months from what the tab is given.
    for (const Loan& loan : std::as_const(_loans)) dates << loan.loanDate();
    if (_lentStatistics) _lentStatistics->setLoans(_loans);
    // Loans share their days and texts: each is formatted or looked up once per list.
    DayTexts day(loc);
    const QString unknown = tr_("Unknown");
    const QString lentTo = tr_("lent_to") + QStringLiteral(": ");
    const LoanBadge returned{tr_("mark_returned"), loan_cards::kReturnedGrey};
    const LoanBadge overdue{tr_("filter_overdue"), loan_cards::kOverdueRed};
    const LoanBadge active{tr_("filter_active"), loan_cards::kActiveGreen};
    const QString giveBack = tr_("btn_mark_returned");
    const QList<Loan> shown = loans_rules::lentView(_loans, _lentFilters, at);
    QList<LoanCard> cards;
    cards.reserve(shown.size());
    for (const Loan& loan : shown) {
        const loans_rules::LoanState state = loans_rules::loanState(loan, at);
        LoanCardContent c;
        c.title = loan.bookTitle().isEmpty() ? unknown : loan.bookTitle();
        c.coverUrl = loan.resolvedCoverUrl().value_or(QString());
        c.personLine = lentTo + (loan.contactName().isEmpty() ? unknown : loan.contactName());
        c.startDate = loan.loanDate().isEmpty() ? QString() : day(loan.loanDate());
        // A loan that came back ends on the day it came back, not on the day it was due.
        const QString endDate = state == loans_rules::LoanState::Returned && loan.returnDate() && !loan.returnDate()->isEmpty()
                                    ? *loan.returnDate()
                                    : loan.dueDate();
        // A returned loan without a return date falls back to its due date; with neither the text
        // stays empty.
        c.dueDate = endDate.isEmpty() ? QString() : day(endDate);
        c.dueLate = state == loans_rules::LoanState::Overdue;
        switch (state) {
        case loans_rules::LoanState::Returned: c.badge = returned; break;
        case loans_rules::LoanState::Overdue: c.badge = overdue; break;
        case loans_rules::LoanState::Active: c.badge = active; break;
        }
        // A loan that is already back gets no return label.
        if (state != loans_rules::LoanState::Returned) c.returnLabel = giveBack;
        const std::optional<QString> id = loan.id();
        // The callbacks capture copies of the loan and its id, because a later load replaces
        // `_loans` while the card may still exist. A loan with a book id opens that book directly;
        // one without is looked up by title.
        cards.append(LoanCard{
            .key = id.value_or(QString()),
            .content = std::move(c),
            .onOpen = [this, loan] {
                if (loan.bookId() && !loan.bookId()->isEmpty()) {
                    pushLoansRoute(_deps.navigator, QStringLiteral("/books/") + *loan.bookId());
                    return;
                }
                zone::spawn(openLoanBook(loan));
            },
            .onReturn = [this, id] { zone::spawn(returnLoan(id)); }});
    }
    // The first argument is about the unfiltered list. With 3 loans and a search that matches none
    // it is true while the cards are empty, which tells "no results" from "no loans at all".
    _lentTab->setContent(!_loans.isEmpty(), _lentFilters.status, dates, _lentFilters.month, std::move(cards));
}

QCoro::Task<> LoansScreen::returnLoan(std::optional<QString> id) {
    if (!id || !_deps.lending) co_return;
    QPointer<LoansScreen> self(this);
    std::optional<QString> failure;
    try {
        co_await _deps.lending->returnLoan(*id);
    } catch (...) {
        // The translation function belongs to the screen, so the text is made only while the
        // screen exists.
        if (self) failure = loans_rules::friendlyErrorMessage(std::current_exception(), _deps.translate);
    }
    if (!self) co_return;
    if (failure) {
        AppSnackBar::error(this, *failure);
        co_return;
    }
    // The backend holds the new state; the card changes when this load brings it in.
    refresh();
    AppSnackBar::success(this, tr_("snack_loan_returned"));
}

// The way to a book for a loan that carries no book id: searches the catalogue by title and opens
// the match only if it is unambiguous.
QCoro::Task<> LoansScreen::openLoanBook(Loan loan) {
    QPointer<LoansScreen> self(this);
    if (loan.bookTitle().isEmpty()) {
        AppSnackBar::error(this, tr_("book_not_found"));
        co_return;
    }
    // A counter, not a flag, so that two overlapping lookups keep the spinner until the second
    // ends. After this line the method leaves early only when the screen is gone; any new exit
    // must lower the counter first.
    ++_busyActions;
    showLoading(_loadingShown);
    std::optional<QString> open;
    std::optional<QString> message;
    try {
        // Caught a few lines below, so a missing catalogue ends in the same message as a failed
        // search.
        if (!_deps.catalogue) throw StateError("the loans screen has no catalogue");
        const std::optional<QString> title = loan.bookTitle();
        const std::optional<QString> anyTag;
        const QList<Book> books = co_await _deps.catalogue->getBooks(title, anyTag);
        if (!self) co_return;
        QList<Book> owned;
        for (const Book& b : books)
            if (b.owned()) owned.append(b);
        // Books not owned do not count: of three titles found with one owned, that one opens. With
        // two owned the user gets a message with the number 2 instead of a guess.
        if (owned.size() == 1 && owned.first().id()) {
            open = *owned.first().id();
        } else {
            message = tr_("book_not_found") + QStringLiteral(": ") + QString::number(owned.size()) +
                      QStringLiteral(" books found with this title.");
        }
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Error navigating to loan book by title: ") + errorText(std::current_exception());
        if (self) message = tr_("book_not_found");
    }
    if (!self) co_return;
    --_busyActions;
    showLoading(_loadingShown);
    if (message) AppSnackBar::error(this, *message);
    // At most one of `message` and `open` is set, and the route is pushed after the spinner has
    // been lifted.
    if (open) pushLoansRoute(_deps.navigator, QStringLiteral("/books/") + *open);
}

QCoro::Task<> LoansScreen::cleanReturnedLoans() {
    if (!_deps.lending) co_return;
    QPointer<LoansScreen> self(this);
    int64_t count = 0;
    try {
        count = co_await _deps.lending->countReturnedLoans();
    } catch (...) {
        // Treated like zero returned loans, so no deletion is offered on an unknown number.
        count = 0;
    }
    if (!self) co_return;
    if (count <= 0) {
        AppSnackBar::info(this, tr_("clean_returned_loans_empty"));
        co_return;
    }
    const QString title = tr_("clean_returned_loans");
    // This is the number at the time of asking. The success text uses the number the deletion
    // itself reports, which can differ if loans were returned while the dialog was open.
    const QString text = tr_("clean_returned_loans_confirm").replace(QStringLiteral("%d"), QString::number(count));
    const bool yes = co_await confirm(title, text, true);
    if (!self || !yes) co_return;
    std::optional<int64_t> deleted;
    std::optional<QString> failure;
    try {
        deleted = co_await _deps.lending->deleteReturnedLoans();
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    if (failure) {
        AppSnackBar::error(this, *failure);
        co_return;
    }
    // `deleted` has a value here, since the failure path has already left.
    AppSnackBar::success(this, tr_("clean_returned_loans_success").replace(QStringLiteral("%d"), QString::number(*deleted)));
    refresh();
}

// ---- Borrowed tab

void LoansScreen::showBorrowed() {
    if (!_borrowedTab) return;
    const QDateTime at = now();
    const QLocale loc = locale();
    QStringList dates;
    // A copy without an acquisition date adds an empty text, which is too short to yield a month.
    for (const BorrowedCopy& copy : std::as_const(_borrowedCopies)) dates << copy.acquisitionDate.value_or(QString());
    DayTexts day(loc);
    const QString unknown = tr_("Unknown");
    const QString borrowedFrom = tr_("borrowed_from") + QStringLiteral(": ");
    const LoanBadge overdue{tr_("filter_overdue"), loan_cards::kOverdueRed};
    const LoanBadge active{tr_("filter_active"), loan_cards::kBorrowedBlue};
    const QString giveBack = tr_("btn_mark_returned");
    const QList<BorrowedCopy> shown = loans_rules::borrowedView(_borrowedCopies, _borrowedFilters, at);
    QList<LoanCard> cards;
    cards.reserve(shown.size());
    for (const BorrowedCopy& copy : shown) {
        const auto display = borrowed_copy_display::BorrowedCopyDisplay::fromCopy(copy);
        const bool late = loans_rules::borrowedOverdue(copy, at);
        LoanCardContent c;
        c.title = copy.title.value_or(QString());
        if (c.title.isEmpty()) c.title = unknown;
        c.coverUrl = copy.cover.value_or(QString());
        if (!display.lenderDisplayName.isEmpty()) c.personLine = borrowedFrom + display.lenderDisplayName;
        const QString acquired = copy.acquisitionDate.value_or(QString());
        c.startDate = acquired.isEmpty() ? QString() : day(acquired);
        c.dueDate = display.borrowDueDate.isEmpty() ? QString() : day(display.borrowDueDate);
        c.dueLate = late;
        c.badge = late ? overdue : active;
        c.returnLabel = giveBack;
        c.announceAsButton = false;
        // Empty when the copy has neither a book id nor an id of its own; a tap on the card then
        // does nothing.
        const std::optional<QString> book = loans_rules::borrowedBookToOpen(copy);
        cards.append(LoanCard{.key = copy.id.value_or(QString()),
                              .content = std::move(c),
                              .onOpen =
                                  [this, book] {
                                      if (book) pushLoansRoute(_deps.navigator, QStringLiteral("/books/") + *book);
                                  },
                              .onReturn = [this, copy] { zone::spawn(returnBorrowed(copy)); }});
    }
    _borrowedTab->setContent(!_borrowedCopies.isEmpty(), _borrowedFilters.status, dates, _borrowedFilters.month, std::move(cards));
}

QCoro::Task<> LoansScreen::returnBorrowed(BorrowedCopy copy) {
    // Checked before the dialog, so the user is not asked to confirm something that cannot be
    // carried out.
    if (!copy.id || !_deps.lending) co_return;
    QPointer<LoansScreen> self(this);
    const QString title = tr_("confirm_return_title");
    const QString text = tr_("confirm_return_borrowed");
    const bool yes = co_await confirm(title, text, false);
    if (!self || !yes) co_return;
    std::optional<bool> notified;
    std::optional<QString> failure;
    try {
        const QString id = *copy.id;
        notified = co_await _deps.lending->returnBorrowedCopy(id);
    } catch (...) {
        // As in returnLoan, the message needs the screen's translation function and is made only
        // while the screen lives.
        if (self) failure = loans_rules::friendlyErrorMessage(std::current_exception(), _deps.translate);
    }
    if (!self) co_return;
    if (failure) {
        AppSnackBar::error(this, *failure);
        co_return;
    }
    refresh();
    // Dereferencing `notified` relies on the failure exit above. The helper may give no snack bar,
    // in which case nothing is shown.
    if (SnackBar* bar = loan_return_feedback::returnOutcomeSnackBar(this, _deps.translate, *notified)) {
        SnackBarMessenger::of(this)->show(bar);
    }
}

// ---- Questions

QCoro::Task<bool> LoansScreen::confirm(QString title, QString text, bool destructive) {
    // All members are read before the wait and none after it, so no QPointer is needed here. The
    // callers must still test their own, because the screen can go away while the dialog is open.
    loans_confirm::Question question{title, text, tr_("cancel"), tr_("confirm"), destructive};
    co_return co_await loans_confirm::ask(window(), std::move(question));
}
