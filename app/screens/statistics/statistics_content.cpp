/*
 * Shows the library's reading statistics as a block of summary cards above a list of reorderable
 * sections. The constructor restores the stored card layouts, shows a loading view and starts
 * fetchData(), which stores the result in _stats and hands over to _rebuild(). That method picks
 * the loading, error, empty or data view, and once the data view stands it only refreshes its
 * contents. The summary block switches between plain cards and an edit list as the sections' edit
 * mode changes; each edit updates _summary, writes it to the preferences and rebuilds the block.
 * The sections read _stats through a pointer, so they are handed out afresh after every load.
 */
#include "screens/statistics/statistics_content.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include "backends/backends.h"
#include "backends/statistics_backend.h"
#include "platform/preferences_store.h"
#include "screens/statistics/statistics_sections.h"
#include "screens/statistics/statistics_widgets.h"
#include "services/translation_service.h"
#include "state/app_context.h"
#include "state/theme_provider.h"
#include "utils/guarded_zone.h"
#include "utils/language_constants.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/reorderable_sections.h"

using namespace statistics_rules;

namespace statistics_content {

// Order and hidden ids are stored apart, so each edit writes only its own key. The stored text
// must parse as a JSON array of strings, or readLayout() does not use it.
const char* kSummaryOrderKey = "statistics_summary_order";
const char* kSummaryHiddenKey = "statistics_summary_hidden";

// Gives the icons of the edit tiles; the cards outside edit mode take theirs from SummaryValue. An
// unknown id gives an empty string.
QString iconOf(const QString& id) {
    static const QHash<QString, QString> icons{{"total_books", "library_books"}, {"read_books", "check_circle"},
                                               {"borrowed_books", "people"},     {"unique_authors", "person_outline"},
                                               {"completion", "trending_up"},    {"oldest_book", "history"}};
    return icons.value(id);
}

QWidget* loadingView(QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName(QStringLiteral("statisticsLoading"));
    auto* v = new QVBoxLayout(w);
    auto* bar = new QProgressBar(w);
    // A range of 0 to 0 turns the bar into a busy indicator, as the length of the load is not
    // known.
    bar->setRange(0, 0);
    bar->setMaximumWidth(160);
    v->addStretch(1);
    v->addWidget(bar, 0, Qt::AlignHCenter);
    v->addStretch(1);
    return w;
}

// Fades `w` in over 800 ms. Effect and animation are both children of `w`, so they go with it if
// it is destroyed in the middle of the fade.
void fadeIn(QWidget* w) {
    auto* effect = new QGraphicsOpacityEffect(w);
    // Set before the effect is installed, so the widget is not painted at full opacity before the
    // animation starts.
    effect->setOpacity(0);
    w->setGraphicsEffect(effect);
    auto* anim = new QPropertyAnimation(effect, "opacity", w);
    anim->setDuration(800);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    // The effect goes once the fade ends: scrolled content then paints directly.
    QObject::connect(anim, &QPropertyAnimation::finished, w, [w] { w->setGraphicsEffect(nullptr); });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace statistics_content

// The order matters: the translator, the default layouts and _root must exist before _loadPrefs()
// and _rebuild() use them. _isLoading starts as true, so this first _rebuild() shows the loading
// view until the fetch ends.
StatisticsContent::StatisticsContent(AppContext& context, QWidget* parent)
    : QWidget(parent), _context(context), _prefs(PreferencesStore::instance()) {
    setObjectName(QStringLiteral("statisticsContent"));
    const ThemeProvider* theme = &context.settings();
    // The locale is read at each lookup rather than fixed here, so the theme provider has to
    // outlive the translator and its copies in the sections.
    _translate = TranslationService::lookupFor([theme] { return theme->locale(); });
    // All cards in default order with none hidden; readLayout() falls back to this when nothing
    // usable is stored.
    _summary = {kSummaryIds, {}};
    _insights = {kInsightIds, {}};
    _root = new QVBoxLayout(this);
    _root->setContentsMargins(0, 0, 0, 0);
    _loadPrefs();
    auto* shortcut = new QShortcut(QKeySequence::Refresh, this);
    // Limits the shortcut to when the focus is in this widget or one of its children, so it does
    // not fire for other pages of the window.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] { zone::spawn(fetchData()); });
    _rebuild();
    zone::spawn(fetchData());
}

// Asked anew for each request and each section list, so a clock set later takes effect from the
// next load or rebuild.
QDateTime StatisticsContent::_now() const { return _clock ? _clock() : QDateTime::currentDateTime(); }

// Passes the present layouts as the fallback, so a missing or unreadable order leaves the defaults
// from the constructor in place.
void StatisticsContent::_loadPrefs() {
    _summary = readLayout(_prefs.getString(statistics_content::kSummaryOrderKey),
                          _prefs.getString(statistics_content::kSummaryHiddenKey), kSummaryIds, _summary);
    _insights = readLayout(_prefs.getString(QStringLiteral("statistics_insight_order")),
                           _prefs.getString(QStringLiteral("statistics_insight_hidden")), kInsightIds, _insights);
}

void StatisticsContent::refresh() {
    // _isLoading is true only until the first load ends, so this skips the signal during that
    // load. Later loads leave it false and run behind the content already shown.
    if (_isLoading) return;
    zone::spawn(fetchData());
}

// Loads the figures and rebuilds the view. Exceptions from the backend end here as a logged
// warning, and loaded() is emitted after a failure as well, so listeners must check loadFailed()
// or statistics().
QCoro::Task<> StatisticsContent::fetchData() {
    // The widget may be destroyed while the backend works. Until `self` has been checked after the
    // await, no member may be touched.
    QPointer<StatisticsContent> self(this);
    StatisticsRequest request;
    request.today = _now().date();
    StatisticsBackend* backend = &_context.backends().statistics();
    std::optional<LibraryStatistics> result;
    try {
        result = co_await backend->getLibraryStatistics(request);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Error in statistics: ") + QString::fromUtf8(e.what());
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Error in statistics: unknown error");
    }
    if (!self) co_return;
    _isLoading = false;
    // A failure keeps what a previous load showed; a first load that fails says so.
    if (result) {
        _stats = std::move(result);
        _failed = false;
    } else if (!_stats) {
        // Set only while there are no figures at all, so _failed and a filled _stats do not occur
        // together; a later success clears it.
        _failed = true;
    }
    _rebuild();
    emit loaded();
}

// Builds the full section list just for its ids. This creates no widgets, because the builders are
// stored and not run here.
QStringList StatisticsContent::presentSectionIds() const {
    QStringList ids;
    for (const SectionConfig& s : _sectionList()) ids.append(s.id);
    return ids;
}

// Describes the sections whose condition holds, in default order; empty before the first
// successful load. The list has to be built again after each load, as the conditions, the
// subtitles and the date are fixed when it is made.
QList<SectionConfig> StatisticsContent::_sectionList() const {
    QList<SectionConfig> out;
    if (!_stats) return out;
    // Points into _stats, and every builder keeps this pointer in its copy of the context. The
    // builders must therefore not run after this widget is gone.
    const LibraryStatistics* stats = &*_stats;
    const ThemeProvider& theme = _context.settings();
    StatisticsSectionContext c;
    c.stats = stats;
    c.translate = _translate;
    c.localeTag = language_constants::localeToTag(theme.locale());
    c.currencySymbol = currencySymbol(theme.currency());
    c.navigator = &_context.shellNavigator();
    c.now = _now();
    c.today = c.now.date();
    c.insightOrder = _insights.order;
    c.hiddenInsights = _insights.hidden;
    const GradientSpec gradient = section_order::gradientFor(theme.themeStyle());
    // `body` is a plain function and the context is captured by value, so a builder can run long
    // after this method has returned. A null `help` leaves the help text unset.
    const auto add = [&](const char* id, const char* title, const char* help, const std::optional<QString>& subtitle,
                         const char* icon, QWidget* (*body)(const StatisticsSectionContext&, QWidget*)) {
        SectionConfig s;
        s.id = QString::fromLatin1(id);
        s.title = _translate(QString::fromLatin1(title));
        s.icon = QString::fromLatin1(icon);
        s.gradient = gradient;
        s.builder = [c, body](QWidget* parent) { return body(c, parent); };
        if (help) s.helpText = _translate(QString::fromLatin1(help));
        s.subtitle = subtitle;
        out.append(s);
    };
    const auto sub = [this](const char* key) { return std::optional<QString>(_translate(QString::fromLatin1(key))); };
    // Shelves and collections count together, and only those that pass the minimum sizes in
    // ratingGroups(). One shelf and one collection that qualify give 2, enough for the comparison
    // section below.
    const int groups = static_cast<int>(ratingGroups(stats->shelfRatings, _translate).size() +
                                        ratingGroups(stats->collectionRatings, _translate).size());
    if (theme.commerceEnabled())
        add("sales_statistics", "sales_statistics", "help_ctx_stats_sales", sub("stat_subtitle_sales"), "monetization_on",
            statistics_sections::salesStatistics);
    if (!stats->finishedByMonth.isEmpty())
        add("monthly_progress", "monthly_progress", "help_ctx_stats_monthly_progress", sub("stat_subtitle_monthly_progress"),
            "show_chart", statistics_sections::monthlyProgress);
    add("reading_insights", "reading_insights", "help_ctx_stats_unique_stats", sub("stat_subtitle_reading_insights"),
        "insights", statistics_sections::readingInsights);
    add("personal_records", "personal_records", nullptr, sub("stat_subtitle_personal_records"), "emoji_events",
        statistics_sections::personalRecords);
    if (groups >= 2)
        add("rating_by_group", "rating_by_group", "help_ctx_stats_rating_by_group", sub("stat_subtitle_rating_by_group"),
            "star_rate", statistics_sections::ratingByGroup);
    add("reading_habits", "reading_habits", "help_ctx_stats_reading_habits", sub("stat_subtitle_reading_habits"),
        "pie_chart", statistics_sections::statusChart);
    add("top_authors", "top_authors", "help_ctx_stats_top_authors", sub("stat_subtitle_top_authors"), "person",
        statistics_sections::topAuthors);
    add("publication_timeline", "publication_timeline", "help_ctx_stats_publication_year",
        sub("stat_subtitle_publication_timeline"), "timeline", statistics_sections::publicationTimeline);
    add("loan_statistics", "loan_statistics", "help_ctx_stats_loan_stats", sub("stat_subtitle_loan_statistics"),
        "swap_horiz", statistics_sections::loanStatistics);
    if (theme.canBorrowBooks())
        add("borrowed_statistics", "borrowed_statistics", nullptr, sub("stat_subtitle_borrowed_statistics"),
            "arrow_downward", statistics_sections::borrowedStatistics);
    if (stats->shelfCount > 0)
        add("shelf_statistics", "shelf_statistics", nullptr, sub("stat_subtitle_shelf_statistics"), "view_list",
            statistics_sections::shelfStatistics);
    if (!stats->collections.isEmpty())
        add("collection_statistics", "collection_statistics", nullptr,
            collectionSummary(_translate(QStringLiteral("stat_subtitle_collections_detail")), stats->collections),
            "collections_bookmark", statistics_sections::collectionStatistics);
    if (theme.operationLogViewerEnabled())
        add("operation_log", "stat_operation_log_title", nullptr, sub("stat_subtitle_operation_log"), "sync",
            statistics_sections::operationLog);
    return out;
}

// Replaces the whole content of the summary block, as an edit list in edit mode and as a grid of
// cards otherwise. It does nothing until there are both a block and figures.
void StatisticsContent::_rebuildSummary() {
    if (!_summaryBlock || !_stats) return;
    if (QLayout* old = _summaryBlock->layout()) {
        while (QLayoutItem* item = old->takeAt(0)) {
            // Deleted later, not at once: this method also runs from signals of the edit list it
            // removes, which must survive until its handler has returned.
            if (item->widget()) item->widget()->deleteLater();
            delete item;
        }
        // A widget holds one layout at a time, so the old one must be gone before the new one is
        // created on the block.
        delete old;
    }
    auto* v = new QVBoxLayout(_summaryBlock);
    v->setContentsMargins(16, 12, 16, 8);
    const QList<SummaryValue> values = summaryValues(*_stats, _context.settings().canBorrowBooks());
    // Finds a value with its position in the default list. The position stays with the card when
    // the user reorders, so what summaryCard() derives from it does not change with a move. An id
    // without a value falls back to the first one.
    const auto valueOf = [&](const QString& id) {
        for (int i = 0; i < values.size(); ++i)
            if (values[i].id == id) return std::make_pair(values[i], i);
        return std::make_pair(values.first(), 0);
    };
    if (_isEditing) {
        const GradientSpec chip = section_order::gradientFor(_context.settings().themeStyle());
        QList<std::optional<SectionConfig>> entries;
        // Hidden cards stay in the edit list, with the hidden ids passed beside them, so that they
        // can be switched on again.
        for (const QString& id : _summary.order) {
            const auto [value, index] = valueOf(id);
            SectionConfig entry;
            entry.id = id;
            entry.title = _translate(value.labelKey);
            entry.icon = statistics_content::iconOf(id);
            entry.gradient = chip;
            entries.append(entry);
        }
        auto* list = new EditTileList(entries, _summary.hidden, _translate, _summaryBlock);
        list->setObjectName(QStringLiteral("summaryEditList"));
        connect(list, &EditTileList::moveRequested, this, [this](int from, int to) {
            // Taken before the move, since `from` names another card afterwards. The move also
            // rebuilds the block, so _summaryEditList below is already the new list and the tile
            // has to be found by its id.
            const QString id = _summary.order.value(from);
            moveSummaryCard(from, to);
            // The handle of the moved card keeps the keyboard.
            if (!_summaryEditList) return;
            for (EditModeTile* t : _summaryEditList->tiles()) {
                if (t->sectionId() == id) t->handle()->setFocus();
            }
        });
        // A cancelled drop has changed nothing in _summary, so building from it again puts the
        // tiles back in their kept order.
        connect(list, &EditTileList::dropCancelled, this, [this] { _rebuildSummary(); });
        connect(list, &EditTileList::toggleRequested, this, [this](const QString& id) { toggleSummaryCard(id); });
        _summaryEditList = list;
        v->addWidget(list);
        return;
    }
    QList<QWidget*> cards;
    for (const QString& id : _summary.order) {
        if (_summary.hidden.contains(id)) continue;
        const auto [value, index] = valueOf(id);
        QWidget* card = statistics_sections::summaryCard(_translate(value.labelKey), value.value, value.icon, index, nullptr);
        card->setProperty("summaryId", id);
        cards.append(card);
    }
    // With every card hidden no grid is made and only the margins of the block remain. The grid
    // gets summaryColumns itself, so it can work out the columns from its width.
    if (!cards.isEmpty()) v->addWidget(new StatGrid(cards, summaryColumns, _summaryBlock));
}

void StatisticsContent::moveSummaryCard(int from, int to) {
    // `to` is a gap and not a card, so it may equal the size, which means after the last card. A
    // `from` out of range leaves the order as it is.
    moveCard(_summary.order, from, std::clamp(to, 0, static_cast<int>(_summary.order.size())));
    _prefs.setString(statistics_content::kSummaryOrderKey, section_order::encode(_summary.order));
    _rebuildSummary();
}

// Hiding leaves the id in the order list, so a card shown again returns to its former place.
void StatisticsContent::toggleSummaryCard(const QString& id) {
    if (_summary.hidden.contains(id)) _summary.hidden.removeAll(id);
    else _summary.hidden.append(id);
    _prefs.setString(statistics_content::kSummaryHiddenKey, section_order::encode(_summary.hidden));
    _rebuildSummary();
}

// Chooses the view from the state in a fixed order: loading, failed, no books, data.
void StatisticsContent::_rebuild() {
    const bool showData = _stats && _stats->bookCount > 0;
    // The data view already stands: only its contents are renewed, and the scroll area and the
    // ReorderableSections object stay.
    if (showData && _sections) {
        _rebuildSummary();
        _sections->setSections(_sectionList());
        return;
    }
    if (_body) {
        _root->removeWidget(_body);
        _body->deleteLater();
    }
    // The old sections are merely scheduled for deletion, so the pointer would still be set.
    // Clearing it keeps sections() and the shortcut path above from using a view on its way out.
    _sections = nullptr;
    if (_isLoading) {
        _body = statistics_content::loadingView(this);
    } else if (_failed) {
        _body = statistics_sections::errorState(_translate, [this] { zone::spawn(fetchData()); }, this);
    } else if (!showData) {
        _body = statistics_sections::emptyState(_translate, this);
    } else {
        auto* scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("statisticsScroll"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _summaryBlock = new QWidget;
        _summaryBlock->setObjectName(QStringLiteral("statisticsSummary"));
        // The block is filled before the sections take it as their header widget; later changes go
        // through _rebuildSummary() alone.
        _rebuildSummary();
        _sections = new ReorderableSections(QStringLiteral("statistics"), _sectionList(), _prefs, _translate, _summaryBlock);
        connect(_sections, &ReorderableSections::editModeChanged, this, [this](bool editing) {
            _isEditing = editing;
            _rebuildSummary();
        });
        // The summary follows a reset of the sections. Removing the keys, rather than writing the
        // defaults, means that the next start finds nothing stored and uses the default order.
        connect(_sections, &ReorderableSections::resetDone, this, [this] {
            _summary = {kSummaryIds, {}};
            _prefs.remove(statistics_content::kSummaryOrderKey);
            _prefs.remove(statistics_content::kSummaryHiddenKey);
            _rebuildSummary();
        });
        scroll->setWidget(_sections);
        _body = scroll;
        // Only the first data view fades in; one built again after an empty state appears at once.
        if (!_faded) {
            _faded = true;
            statistics_content::fadeIn(_sections);
        }
    }
    _root->addWidget(_body);
}
