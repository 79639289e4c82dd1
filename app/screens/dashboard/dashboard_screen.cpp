/*
 * Builds the two-tab home page and loads its data into one view state, `_view`, which the
 * dashboard tab draws. The load is a coroutine: step by step it awaits a source, checks that the
 * screen still exists, writes the result into `_view` and asks for a rebuild, so the page fills as
 * answers come in. Rebuild requests made in the same turn merge into one redraw. The dashboard
 * tab's signals lead back here to reload or to fold the quote, and arriving at the statistics tab
 * emits a signal that refreshes its content.
 */
#include "screens/dashboard/dashboard_screen.h"

#include "screens/statistics/statistics_content.h"

#include <QJsonArray>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include "backends/backends.h"
#include "backends/games_backend.h"
#include "backends/peers_backend.h"
#include "backends/profile_backend.h"
#include "data/repositories/book_repository.h"
#include "data/repositories/contact_repository.h"
#include "data/repositories/loan_repository.h"
#include "models/contact.h"
#include "models/copy.h"
#include "models/loan.h"
#include "models/peer.h"
#include "platform/preferences_store.h"
#include "screens/backup/backup_actions.h"
#include "screens/backup/backup_reminder.h"
#include "screens/dashboard/dashboard_later_sections.h"
#include "screens/dashboard/dashboard_rules.h"
#include "screens/help/contextual_help.h"
#include "services/quote_service.h"
#include "services/translation_service.h"
#include "state/app_context.h"
#include "state/backup_scheduler_service.h"
#include "state/metadata_fill_provider.h"
#include "state/theme_provider.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "utils/log_line.h"
#include "utils/network_count.h"
#include "widgets/controls/page_background.h"
#include "widgets/controls/sticky_tabs_header.h"
#include "widgets/shell/scaffold_with_nav.h"
#include "widgets/shell/shell_app_bar_slot.h"
#include "widgets/shell/tomekin_app_bar.h"

namespace dashboard_screen {

namespace {

// One slot shared by all dashboard screens, created on first use. An empty function means the
// default source.
DashboardScreen::QuoteSource& quoteSourceSlot() {
    static DashboardScreen::QuoteSource source;
    return source;
}

QCoro::Task<std::optional<Quote>> defaultQuote(QString language) {
    // The service lives in the coroutine's frame, so it stays alive until the awaited fetch is
    // done.
    QuoteService service;
    std::optional<Quote> quote = co_await service.fetchRandomQuote(language);
    co_return quote;
}

// Call it only inside a catch block; elsewhere there is no current exception to describe.
QString failure() { return errorText(std::current_exception()); }

}  // namespace

}  // namespace dashboard_screen

StatisticsContent* buildStatisticsTab(AppContext& context, QWidget* parent) { return new StatisticsContent(context, parent); }

void DashboardScreen::setQuoteSource(QuoteSource source) { dashboard_screen::quoteSourceSlot() = std::move(source); }

DashboardScreen::DashboardScreen(AppContext& context, int initialTab, QWidget* parent) : QWidget(parent), _context(context) {
    setObjectName(QStringLiteral("dashboardScreen"));
    const ThemeProvider* theme = &context.settings();
    _translate = TranslationService::lookupFor([theme] { return theme->locale(); });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    _appBar = new ShellAppBarSlot(this, outer, [this](const AppBarServices& services) {
        TomekinAppBarOptions options;
        options.title = QStringLiteral("Shelvio");
        options.leading = services.settings ? buildDrawerLeading(this, *services.settings, _translate) : nullptr;
        options.automaticallyImplyLeading = false;
        options.showScanAndSearch = false;
        ContextualHelpIconButton* help = screen_help::buttonFor(screen_help::Screen::Dashboard, _translate);
        help->setObjectName(QStringLiteral("dashboardHelp"));
        options.actions = {help};
        return options;
    });

    _tabs = new StickyTabsHeader({tr_("dashboard"), tr_("nav_statistics")}, _translate, this);
    _tabs->setObjectName(QStringLiteral("dashboardTabs"));
    _tabs->setThemeStyle(context.settings().themeStyle());
    _tabs->tabBar()->setTabIcon(0, QIcon());
    outer->addWidget(_tabs);
    // The tabs have to be handed the new style, while update() repaints the background, which
    // paintEvent draws from the settings.
    context.settings().onChange(ThemeProvider::Setting::Appearance, this, [this] {
        _tabs->setThemeStyle(_context.settings().themeStyle());
        update();
    });

    _pages = new QStackedWidget(this);
    _pages->setObjectName(QStringLiteral("dashboardPages"));
    _dashboard = new DashboardTab(context, _translate, _pages);
    _pages->addWidget(_dashboard);
    StatisticsContent* statistics = buildStatisticsTab(context, _pages);
    _pages->addWidget(statistics);
    // With `statistics` as the receiver, the connection ends when that widget is destroyed.
    connect(this, &DashboardScreen::statisticsRefreshRaised, statistics, [statistics] { statistics->refresh(); });
    outer->addWidget(_pages, 1);
    connect(_dashboard, &DashboardTab::refreshRequested, this, [this] { zone::spawn(fetchDashboardData()); });
    connect(_dashboard, &DashboardTab::quoteToggled, this, &DashboardScreen::toggleQuote);

    // The desktop's stand-in for pulling the page down.
    auto* refreshKey = new QShortcut(QKeySequence::Refresh, this);
    // The key works only while the focus is in this page or one of its children.
    refreshKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(refreshKey, &QShortcut::activated, this, [this] {
        // Does nothing on the statistics tab or while the book list is empty, which includes the
        // time before the first books arrive.
        if (currentTab() == 0 && !_view.lists.all.isEmpty()) zone::spawn(fetchDashboardData());
    });

    // The first tab is set directly, not through setCurrentTab, so opening on the statistics
    // raises no refresh and the count stays 0.
    const int first = dashboard_rules::clampedTab(initialTab);
    _tabs->tabBar()->setCurrentIndex(first);
    _pages->setCurrentIndex(first);
    connect(_tabs, &StickyTabsHeader::tabTapped, this, &DashboardScreen::setCurrentTab);
    _dashboard->show(_view);

    zone::spawn(fetchDashboardData());
    checkBackupReminder();
    const QSet<QString> dismissed = dashboard_later::loadDiscoverDismissed();
    // The page has already been drawn once without these ids, so a redraw is needed only if there
    // are some.
    if (!dismissed.isEmpty()) {
        _view.dismissedDiscoverIds = dismissed;
        scheduleRebuild();
    }
}

DashboardScreen::~DashboardScreen() = default;

QString DashboardScreen::tr_(const char* key) const { return _translate(QLatin1String(key)); }

int DashboardScreen::currentTab() const { return _pages->currentIndex(); }

void DashboardScreen::setCurrentTab(int index) {
    index = dashboard_rules::clampedTab(index);
    // The stacked pages hold the current index, so this comparison must come before they are
    // switched. Choosing the tab already shown raises no statistics refresh.
    if (index == currentTab()) return;
    _tabs->tabBar()->setCurrentIndex(index);
    _pages->setCurrentIndex(index);
    onTabChanged(index);
}

void DashboardScreen::onTabChanged(int index) {
    if (index != 1) return;
    ++_statsRefresh;
    emit statisticsRefreshRaised(_statsRefresh);
}

void DashboardScreen::paintEvent(QPaintEvent*) { paintPageBackground(this, &_context.settings()); }

void DashboardScreen::scheduleRebuild() {
    if (_rebuildQueued) return;
    _rebuildQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before drawing, so that a request made during show() queues another turn instead
        // of being dropped.
        _rebuildQueued = false;
        _dashboard->show(_view);
    });
}

void DashboardScreen::toggleQuote() {
    _view.isQuoteExpanded = !_view.isQuoteExpanded;
    scheduleRebuild();
}

QCoro::Task<> DashboardScreen::fetchDashboardData() {
    // The screen can be deleted during any co_await. After resuming, `self` must be tested before
    // a member is touched; it turns null on deletion.
    QPointer<DashboardScreen> self(this);
    try {
        // Taken before the first await, because `_context` is itself a member. Some later steps
        // call these services right after resuming, ahead of the next `self` check, and so must
        // not go through the screen.
        BookRepository& books = _context.books();
        Backends& backends = _context.backends();
        ContactRepository& contactRepository = _context.contacts();
        LoanRepository& loans = _context.loans();
        ThemeProvider& settings = _context.settings();
        MetadataFillProvider* fill = &_context.metadataFill();
        // The completeness card's figures, as they are now, after the next frame.
        QTimer::singleShot(0, this, [fill] { zone::spawn(fill->loadStats()); });
        _view.isLoading = true;
        scheduleRebuild();

        // Books, without the borrowed ones unless the library shows them.
        try {
            logLine(QStringLiteral("Dashboard: Fetching books..."));
            QList<Book> all = co_await books.getBooks();
            logLine(QStringLiteral("Dashboard: Books fetched. Count: ") + QString::number(all.size()));
            bool showBorrowed = true;
            try {
                const LibraryConfig config = co_await backends.profile().getLibraryConfig();
                showBorrowed = config.showBorrowedBooks;
            } catch (...) {
                // The books are in: a configuration that cannot be read filters nothing, rather
                // than showing a full library as an empty one.
                logLine(QStringLiteral("Error fetching books: ") + dashboard_screen::failure());
            }
            // One check serves both awaits above, whether the configuration was read or failed.
            if (!self) co_return;
            const dashboard_rules::DerivedLists lists = dashboard_rules::derive(dashboard_rules::applyBorrowedFilter(std::move(all), showBorrowed));
            _view.lists = lists;
            // The number of owned books left after the filter, not the length of the list: 50
            // books of which 40 are owned give 40.
            _view.stats.insert(QStringLiteral("total_books"), lists.ownedCount);
            scheduleRebuild();
        } catch (...) {
            logLine(QStringLiteral("Error fetching books: ") + dashboard_screen::failure());
        }
        // Needed besides the check inside the try, since a failed await lands in the catch and may
        // also resume after the screen has gone.
        if (!self) co_return;

        // Contacts and connected libraries.
        try {
            const QList<Contact> contacts = co_await contactRepository.getContacts();
            // Stays empty when the peers cannot be fetched, and the count is then made from the
            // contacts and no peers. If the contacts fail, the peers are not asked for and the
            // earlier count stays.
            QJsonArray peers;
            try {
                const QList<Peer> list = co_await backends.peers().getPeers();
                for (const Peer& p : list) peers.append(p.toJson());
            } catch (...) {
                logLine(QStringLiteral("Error fetching peers for contact count: ") + dashboard_screen::failure());
            }
            if (!self) co_return;
            _view.stats.insert(QStringLiteral("contacts_count"), network_count::countNetworkContacts(contacts, peers));
            scheduleRebuild();
        } catch (...) {
            logLine(QStringLiteral("Error fetching contacts: ") + dashboard_screen::failure());
        }
        if (!self) co_return;

        // User status, then the loans.
        try {
            // The loans depend on this call: if it throws, control jumps to the outer catch, and
            // both `active_loans` and `borrowed_count` keep their earlier values.
            const corewire::CoreGamificationStatus status = co_await backends.games().getUserStatus();
            if (!self) co_return;
            if (settings.gamificationEnabled()) {
                const int current = int(status.streak.current);
                // Bound to `this`, so the timer is dropped if the screen is destroyed within the
                // 800 ms. The load goes on without waiting for it.
                QTimer::singleShot(800, this, [this, current] { dashboard_later::showStreakCelebration(this, current, _translate); });
            }
            const QString active = QStringLiteral("active");
            const QList<Loan> lent = co_await loans.getLoans(active);
            if (!self) co_return;
            _view.stats.insert(QStringLiteral("active_loans"), int(lent.size()));
            scheduleRebuild();
            // Without borrowing, `borrowed_count` is not touched here. The inner catch gives a
            // failure its own log line.
            if (settings.canBorrowBooks()) {
                try {
                    const QList<Copy> borrowed = co_await loans.getBorrowedCopies();
                    if (!self) co_return;
                    _view.stats.insert(QStringLiteral("borrowed_count"), int(borrowed.size()));
                    scheduleRebuild();
                } catch (...) {
                    logLine(QStringLiteral("Could not fetch borrowed copies: ") + dashboard_screen::failure());
                }
            }
        } catch (...) {
            logLine(QStringLiteral("Error fetching user status: ") + dashboard_screen::failure());
        }
        if (!self) co_return;

        // Awaited, so the loading state lasts until the quote has arrived or failed. fetchQuote
        // logs its own failures but may return after the screen is gone, hence the check that
        // follows.
        if (settings.quotesEnabled()) co_await fetchQuote();
        if (!self) co_return;
        _view.isLoading = false;
        scheduleRebuild();
    } catch (...) {
        // Reached by what the steps' own handlers did not catch. The loading state must be cleared
        // here too, or it would stay on.
        logLine(QStringLiteral("Error fetching dashboard data: ") + dashboard_screen::failure());
        if (!self) co_return;
        _view.isLoading = false;
        scheduleRebuild();
    }
    // Counts loads that ran to their end, with or without failed steps. A load cut short by the
    // screen's deletion neither counts nor emits.
    ++_loadsFinished;
    emit loadFinished();
}

QCoro::Task<> DashboardScreen::fetchQuote() {
    QPointer<DashboardScreen> self(this);
    try {
        const QString language = _context.settings().locale().languageCode();
        // A copy kept in this frame: replacing the source while a fetch is running does not
        // destroy the function being awaited.
        DashboardScreen::QuoteSource source = dashboard_screen::quoteSourceSlot();
        if (!source) source = dashboard_screen::defaultQuote;
        std::optional<Quote> quote = co_await source(language);
        if (!self) co_return;
        // No quote in the answer leaves the one already shown.
        if (quote) _view.quote = std::move(quote);
        scheduleRebuild();
    } catch (...) {
        logLine(QStringLiteral("Error fetching quote: ") + dashboard_screen::failure());
    }
}

void DashboardScreen::checkBackupReminder() {
    // Null when there is no scheduler or it is of another type; the reminder is then judged as if
    // automatic backups were off and no backup had been made.
    auto* scheduler = dynamic_cast<BackupSchedulerService*>(_context.backupScheduler());
    const bool autoBackups = scheduler && scheduler->isEnabled();
    const std::optional<QDateTime> last = scheduler ? scheduler->lastBackupTimestamp() : std::nullopt;
    BackupReminderEnv env;
    env.preferences = &PreferencesStore::instance();
    if (!BackupReminderService::shouldShowReminder(autoBackups, last, env)) return;
    AppContext* ctx = &_context;
    // This runs from the constructor, so the dialog waits for a later turn of the event loop.
    // `env` is copied into the lambda because the local is gone by then.
    QTimer::singleShot(0, this, [this, env, ctx] {
        // Captures the context pointer and not the screen, so the export does not depend on this
        // page still being there.
        const auto exportCatalogue = [ctx](QWidget* from) {
            zone::spawn(BackupActions::exportCatalogCsv(from, BackupActions::servicesOf(*ctx)));
        };
        zone::spawn(BackupReminderService::showReminderDialog(this, _translate, env, exportCatalogue));
    });
}
