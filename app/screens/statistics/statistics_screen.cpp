/*
 * Loads the library statistics and the yearly reading goal and shows them as a scrolling column of
 * titled blocks under the app bar. The constructor draws a loading state and starts fetchData,
 * which awaits two backends in turn, fills the members and then calls _rebuild. _rebuild replaces
 * the whole body and picks loading, error, empty or full content from _isLoading, _failed and
 * _stats, so these must be set before it runs. A settings change or a crossing of the width limit
 * also rebuilds, except during a fetch, whose closing rebuild picks up the new values. A
 * successful fetch ends with the check for the goal celebration.
 */
#include "screens/statistics/statistics_screen.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "backends/backends.h"
#include "backends/games_backend.h"
#include "backends/statistics_backend.h"
#include "platform/preferences_store.h"
#include "screens/statistics/statistics_rules.h"
#include "screens/statistics/statistics_sections.h"
#include "screens/statistics/statistics_widgets.h"
#include "services/translation_service.h"
#include "state/app_context.h"
#include "state/theme_provider.h"
#include "theme/app_design.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "utils/language_constants.h"
#include "widgets/controls/material_icon.h"
#include "widgets/messages/celebration_overlays.h"
#include "widgets/shell/scaffold_with_nav.h"
#include "widgets/shell/shell_app_bar_slot.h"

using namespace statistics_rules;
using namespace statistics_widgets;

namespace statistics_screen {

// A heading: the icon, white, on a badge of the first colour, then the title.
QWidget* sectionTitle(const QString& title, const QString& icon, const QColor& colour, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(16, 16, 16, 0);
    auto* badge = iconLabel(icon, Qt::white, 18, w);
    badge->setFixedSize(32, 32);
    // QColor::name() writes #rrggbb, so a translucent colour passed in would come out opaque here.
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;").arg(colour.name()));
    h->addWidget(badge);
    auto* label = textLabel(title, w, 18, 700, ThemeData::current().colors.onSurface);
    label->setAccessibleDescription(QStringLiteral("heading"));
    h->addWidget(label, 1);
    return w;
}

// The goal card: gold with white texts once reached.
class GoalCard final : public QWidget {
public:
    // The state is fixed for the life of the card; a change of progress shows because _rebuild
    // creates a new card.
    GoalCard(bool reached, QWidget* parent) : QWidget(parent), _reached(reached) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The box is inset by 8 pixels on each side because a widget can't paint outside its own
        // rect: the shadow needs that margin. The layout margins set in _yearlyGoal are measured
        // from the widget's edge and so include these 8 pixels.
        const QRectF box = QRectF(rect()).adjusted(8, 8, -8, -8);
        QPainterPath path;
        path.addRoundedRect(box, 16, 16);
        if (_reached) {
            AppDesign::paintShadows(p, box, 16, AppDesign::glowShadow(QColor::fromRgba(0xFFF97316)));
            QLinearGradient g(box.topLeft(), box.bottomRight());
            g.setColorAt(0, QColor::fromRgba(0xFFF5B301));
            g.setColorAt(1, QColor::fromRgba(0xFFF97316));
            p.fillPath(path, g);
        } else {
            AppDesign::paintShadows(p, box, 16, AppDesign::cardShadow());
            p.fillPath(path, ThemeData::current().colors.surface);
        }
    }

private:
    bool _reached;
};

}  // namespace statistics_screen

// Builds the parts that outlive a rebuild: the outer layout, the app bar slot, the refresh
// shortcut and the settings connection. Whatever depends on the data is left to _rebuild, which
// replaces it below the app bar.
StatisticsScreen::StatisticsScreen(AppContext& context, QWidget* parent) : QWidget(parent), _context(context) {
    setObjectName(QStringLiteral("statisticsScreen"));
    const ThemeProvider* theme = &context.settings();
    // The locale is passed as a function and not as a value, so that a language change doesn't
    // need a new lookup object.
    _translate = TranslationService::lookupFor([theme] { return theme->locale(); });
    _outer = new QVBoxLayout(this);
    _outer->setContentsMargins(0, 0, 0, 0);
    _outer->setSpacing(0);
    ThemeProvider* settings = &context.settings();
    _appBar = new ShellAppBarSlot(this, _outer, [this, settings](const AppBarServices&) {
        TomekinAppBarOptions options;
        options.title = _translate(QStringLiteral("library_insights"));
        options.leading = buildDrawerLeading(this, *settings, _translate);
        options.showScanAndSearch = true;
        return options;
    });
    auto* shortcut = new QShortcut(QKeySequence::Refresh, this);
    // Limits the refresh key to times when the focus is on this screen or one of its children, so
    // that other screens in the same window keep their own.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
        // A refresh during a fetch is dropped, which keeps two fetches from writing the same
        // members in turn.
        if (!_isLoading) zone::spawn(fetchData());
    });
    connect(settings, &ThemeProvider::changed, this, [this] {
        if (!_isLoading) _rebuild();
    });
    // _isLoading starts as true and _stats as empty, so this first call draws the busy bar. It has
    // to come before the fetch, which replaces that body when it ends.
    _rebuild();
    zone::spawn(fetchData());
}

QDateTime StatisticsScreen::_now() const { return _clock ? _clock() : QDateTime::currentDateTime(); }

// Fetches the statistics and then the goal, and publishes both together after the second await. A
// failed refresh keeps the figures already on show; the error state appears when there are none to
// keep.
QCoro::Task<> StatisticsScreen::fetchData() {
    // The screen can be destroyed while the coroutine is suspended. Members may be touched after
    // an await once this pointer has been checked, which is why the check follows both awaits.
    QPointer<StatisticsScreen> self(this);
    _isLoading = true;
    StatisticsRequest request;
    request.today = _now().date();
    // Both backends are looked up before the first await, so that resuming doesn't have to go
    // through _context before the check of self.
    StatisticsBackend* backend = &_context.backends().statistics();
    GamesBackend* games = &_context.backends().games();
    std::optional<LibraryStatistics> result;
    // A failure isn't passed on: it leaves `result` empty, and the branch below decides between
    // the old figures and the error state.
    try {
        result = co_await backend->getLibraryStatistics(request);
    } catch (...) {
    }
    if (!self) co_return;
    // These stand in when the user status can't be read, so that the statistics still appear, with
    // a goal of 12 and a progress of 0.
    int goal = 12, progress = 0;
    try {
        const corewire::CoreGamificationStatus status = co_await games->getUserStatus();
        goal = status.config.readingGoalYearly;
        progress = status.config.readingGoalProgress;
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Error fetching user status: ") + QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    // Must be cleared before _rebuild, and before resizing or a settings change can rebuild the
    // body again.
    _isLoading = false;
    if (result) {
        _stats = std::move(result);
        _failed = false;
        _goal = goal;
        _progress = progress;
    } else if (!_stats) {
        _failed = true;
    }
    _rebuild();
    emit loaded();
    if (_stats && !_failed) co_await _checkAndShowGoalAnimation();
}

// Decides whether to celebrate and schedules it. With a goal of 12, a progress of 11 leaves here
// and 12 goes on; a goal of 0 or less doesn't count as reached.
QCoro::Task<> StatisticsScreen::_checkAndShowGoalAnimation() {
    if (_goalCelebrated || _goal <= 0 || _progress < _goal) co_return;
    PreferencesStore& prefs = PreferencesStore::instance();
    const int stored = prefs.getInt(QStringLiteral("yearly_goal_celebrated_year")).value_or(0);
    const int year = _now().date().year();
    // A stored 2024 lets 2025 celebrate, a stored 2025 doesn't. Comparing with >= also holds when
    // the clock has been set back to an earlier year.
    if (stored >= year) co_return;
    // The year is stored before the delay starts, so that another fetch within the 500 ms finds it
    // and doesn't schedule a second celebration.
    prefs.setInt(QStringLiteral("yearly_goal_celebrated_year"), year);
    _goalCelebrated = true;
    QPointer<StatisticsScreen> self(this);
    const int progress = _progress;
    const QString subtitle = _translate(QStringLiteral("yearly_goal_reached"));
    // The values are captured as copies because a later fetch may change the members meanwhile.
    // Passing `this` as context cancels the timer's call when the screen is destroyed, and the
    // visibility test keeps the overlay off when the user has moved on to another page.
    QTimer::singleShot(500, this, [self, progress, subtitle] {
        if (self && self->isVisible()) celebrations::showGoalReached(self, progress, subtitle);
    });
}

void StatisticsScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A width of 900 still counts as narrow, 901 as wide. Rebuilding on the crossing alone spares
    // the cost of new widgets at every step of a resize.
    const bool wide = width() > 900;
    if (wide != _wide) {
        _wide = wide;
        if (!_isLoading) _rebuild();
    }
}

void StatisticsScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), AppDesign::pageGradientForTheme(_context.settings().themeStyle()).toGradient(QRectF(rect())));
}

// Builds the goal card from goalFigures, which supplies the fraction, the percentage and the
// reached state. The colours below follow `reached`, since the card turns to a gold gradient on
// which the theme's text colours could be hard to read.
QWidget* StatisticsScreen::_yearlyGoal(QWidget* parent) {
    const GoalFigures f = goalFigures(_goal, _progress);
    auto* card = new statistics_screen::GoalCard(f.reached, parent);
    card->setObjectName(QStringLiteral("yearlyGoalCard"));
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(24, 22, 24, 22);
    const QColor text = f.reached ? Qt::white : ThemeData::current().colors.onSurface;
    const QColor dim = f.reached ? QColor(255, 255, 255, 220) : muted();
    auto* top = new QHBoxLayout;
    top->addWidget(iconLabel(f.reached ? "emoji_events" : "track_changes", f.reached ? Qt::white : QColor::fromRgba(0xFFF59E0B), 28, card));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(textLabel(QString::number(_now().date().year()), card, 12, 400, dim));
    titles->addWidget(textLabel(_translate("reading_challenge"), card, 17, 700, text));
    top->addLayout(titles, 1);
    if (f.reached) {
        auto* badge = textLabel(_translate("goal_completed"), card, 12, 700, Qt::white);
        badge->setObjectName(QStringLiteral("goalCompletedBadge"));
        badge->setStyleSheet(QStringLiteral("background: rgba(255,255,255,60); border-radius: 10px; padding: 3px 10px;"));
        top->addWidget(badge);
    }
    v->addLayout(top);
    auto* bar = new QProgressBar(card);
    bar->setObjectName(QStringLiteral("yearlyGoalBar"));
    bar->setRange(0, 1000);
    // The bar runs from 0 to 1000 for a finer step than whole percent: 7 of 12 books, a fraction
    // of 0.5833, is set as 583.
    bar->setValue(static_cast<int>(f.fraction * 1000));
    bar->setTextVisible(false);
    bar->setFixedHeight(10);
    const QColor fill = f.reached ? Qt::white : QColor::fromRgba(0xFFF59E0B);
    bar->setStyleSheet(QStringLiteral("QProgressBar { background: rgba(128,128,128,60); border: none; border-radius: 5px; }"
                                      " QProgressBar::chunk { background: %1; border-radius: 5px; }").arg(fill.name()));
    bar->setAccessibleName(_translate("stat_a11y_yearly_goal_progress") + QStringLiteral(": ") + QString::number(_progress) +
                           " / " + QString::number(_goal) + ", " + QString::number(f.percent) + "%");
    v->addWidget(bar);
    auto* under = new QHBoxLayout;
    under->addWidget(textLabel(QString::number(_progress) + " / " + QString::number(_goal) + QLatin1Char(' ') +
                                   _translate("books"), card, 13, 600, text));
    under->addStretch(1);
    auto* pct = textLabel(QString::number(f.percent) + "%", card, 13, 700, text);
    pct->setObjectName(QStringLiteral("yearlyGoalPercent"));
    under->addWidget(pct);
    v->addLayout(under);
    const QString remaining = remainingText(_goal, _progress, _translate);
    // The goal is tested as well as the text, so that a goal of 0 shows no line about remaining
    // books.
    if (_goal > 0 && !remaining.isEmpty()) {
        auto* r = textLabel(remaining, card, 12, 400, dim);
        r->setObjectName(QStringLiteral("yearlyGoalRemaining"));
        QFont it = r->font();
        it.setItalic(true);
        r->setFont(it);
        v->addWidget(r);
    }
    return card;
}

// Replaces the body with the one that fits the current state. The order of the tests matters: a
// failed first load also has no _stats, so testing for emptiness first would tell the user that
// the library has no books.
void StatisticsScreen::_rebuild() {
    if (_body) {
        _outer->removeWidget(_body);
        // Deletion is deferred because the rebuild can be set off from inside the old body, for
        // instance by its retry button, whose click handler must be able to return first.
        _body->deleteLater();
    }
    // Cleared for the loading, error and empty states too, which show no blocks.
    _blockKeys.clear();
    if (_isLoading && !_stats) {
        auto* w = new QWidget(this);
        auto* v = new QVBoxLayout(w);
        auto* bar = new QProgressBar(w);
        // Equal minimum and maximum turn the bar into Qt's busy indicator without a percentage.
        bar->setRange(0, 0);
        bar->setMaximumWidth(160);
        v->addStretch(1);
        v->addWidget(bar, 0, Qt::AlignHCenter);
        v->addStretch(1);
        _body = w;
    } else if (_failed) {
        _body = statistics_sections::errorState(_translate, [this] { zone::spawn(fetchData()); }, this);
    } else if (!_stats || _stats->bookCount == 0) {
        _body = statistics_sections::emptyState(_translate, this);
    } else {
        const ThemeProvider& theme = _context.settings();
        StatisticsSectionContext c;
        // A pointer into the member, not a copy. The next fetch overwrites what it points at, so a
        // section that needs figures after it has been built must copy them.
        c.stats = &*_stats;
        c.translate = _translate;
        c.localeTag = language_constants::localeToTag(theme.locale());
        c.currencySymbol = currencySymbol(theme.currency());
        c.navigator = &_context.shellNavigator();
        // The clock is read once and the day taken from that moment, so that `now` and `today`
        // agree even around midnight.
        c.now = _now();
        c.today = c.now.date();
        c.page = true;
        c.wide = _wide;
        auto* scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("statisticsPageScroll"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
        auto* column = new QWidget;
        column->setObjectName(QStringLiteral("statisticsPageColumn"));
        auto* v = new QVBoxLayout(column);
        v->setContentsMargins(8, 8, 8, 24);
        v->setSpacing(4);
        QList<QWidget*> cards;
        const QList<SummaryValue> values = summaryValues(*_stats, true, true);
        for (int i = 0; i < values.size(); ++i)
            cards.append(statistics_sections::summaryCard(_translate(values[i].labelKey), values[i].value, values[i].icon, i, nullptr));
        auto* gridHolder = new QWidget(column);
        auto* gh = new QVBoxLayout(gridHolder);
        gh->setContentsMargins(16, 8, 16, 8);
        gh->addWidget(new StatGrid(cards, summaryColumns, gridHolder));
        v->addWidget(gridHolder);
        const QColor colours[] = {QColor::fromRgba(0xFFF59E0B), QColor::fromRgba(0xFF10B981), QColor::fromRgba(0xFF8B5CF6),
                                  QColor::fromRgba(0xFF6366F1), QColor::fromRgba(0xFF0EA5E9), QColor::fromRgba(0xFF14B8A6)};
        // Counts the blocks shown and picks their badge colours, starting again at the first with
        // the seventh. Leaving out an optional block therefore shifts the colours of those after
        // it.
        int n = 0;
        // Adds one block: a heading and a holder with the body under it. `key` is both the
        // translation key of the heading and the entry in _blockKeys. The body arrives as a child
        // of the column and is moved into the holder.
        const auto block = [&](const char* key, const char* icon, QWidget* body) {
            _blockKeys.append(QString::fromLatin1(key));
            v->addWidget(statistics_screen::sectionTitle(_translate(QString::fromLatin1(key)), QString::fromLatin1(icon),
                                                         colours[n++ % 6], column));
            auto* holder = new QWidget(column);
            auto* hl = new QVBoxLayout(holder);
            hl->setContentsMargins(8, 4, 8, 4);
            body->setParent(holder);
            hl->addWidget(body);
            v->addWidget(holder);
        };
        block("yearly_goal", "emoji_events", _yearlyGoal(column));
        if (theme.commerceEnabled()) block("sales_statistics", "monetization_on", statistics_sections::salesStatistics(c, column));
        block("reading_habits", "pie_chart", statistics_sections::statusChart(c, column));
        block("top_authors", "person", statistics_sections::topAuthors(c, column));
        block("publication_timeline", "timeline", statistics_sections::publicationTimeline(c, column));
        block("loan_statistics", "swap_horiz", statistics_sections::loanStatistics(c, column));
        if (theme.canBorrowBooks())
            block("borrowed_statistics", "arrow_downward", statistics_sections::borrowedStatistics(c, column));
        if (_stats->shelfCount > 0) block("shelf_statistics", "view_list", statistics_sections::shelfStatistics(c, column));
        if (theme.collectionsEnabled())
            block("collection_statistics", "collections_bookmark", statistics_sections::collectionStatistics(c, column));
        if (theme.operationLogViewerEnabled())
            block("stat_operation_log_title", "sync", statistics_sections::operationLog(c, column));
        v->addStretch(1);
        scroll->setWidget(column);
        scroll->viewport()->setAutoFillBackground(false);
        _body = scroll;
        // The fade belongs to the first content shown. Later rebuilds, after a resize for example,
        // put the new column up at once.
        if (!_faded) {
            _faded = true;
            auto* effect = new QGraphicsOpacityEffect(column);
            column->setGraphicsEffect(effect);
            auto* anim = new QPropertyAnimation(effect, "opacity", column);
            anim->setDuration(800);
            anim->setStartValue(0.0);
            anim->setEndValue(1.0);
            anim->setEasingCurve(QEasingCurve::OutCubic);
            // The effect is taken off when the fade is over, since a widget with a graphics effect
            // is drawn through an offscreen image on each repaint. Replacing it with nullptr also
            // deletes it.
            connect(anim, &QPropertyAnimation::finished, column, [column] { column->setGraphicsEffect(nullptr); });
            anim->start(QAbstractAnimation::DeleteWhenStopped);
        }
    }
    _outer->addWidget(_body, 1);
}
