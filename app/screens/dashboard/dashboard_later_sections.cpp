/*
 * Builds dashboard sections for suggested goals and for games, and starts the streak celebration.
 * For the goals, settings and the directory entry become candidate ids, the dismissed ones are
 * taken out, and the block turns what is left into tiles. The block rebuilds itself when the
 * directory changes, when the window crosses a width limit and after a dismissal. Dismissed ids
 * live both in the block's own set and in DiscoverDismissalService, and each rebuild merges the
 * stored ones into the set. Tiles and game cards both navigate through pushRoute().
 */
#include "screens/dashboard/dashboard_later_sections.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include "platform/preferences_store.h"
#include "services/translation_service.h"
#include "state/app_context.h"
#include "state/hub_directory_provider.h"
#include "state/theme_provider.h"
#include "services/suggestion_dismissal_stores.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "utils/log_line.h"
#include "widgets/controls/material_icon.h"
#include "widgets/gamification/goal_tile.h"
#include "widgets/gamification/streak_celebration_views.h"
#include "widgets/shell/shell_navigator.h"

namespace dashboard_later {

namespace {

// One row of the goal table. The id links it to discoverCandidates() and to the stored dismissals,
// so changing one means changing the candidate too, and dismissals stored under the former id no
// longer match.
struct DiscoverGoal {
    const char* id;
    const char* icon;
    const char* labelKey;
    const char* route;
};

constexpr DiscoverGoal kDiscoverGoals[] = {
    {"local_wifi", "wifi_tethering", "settings_goal_local_wifi", "/settings?focus=wifi"},
    {"public_directory", "public", "settings_goal_public", "/settings?focus=public"},
    {"reading_languages", "translate", "settings_goal_language", "/settings?focus=language"},
};

// Gives a pointer into the constant table, valid for the whole run, or null for an id without a
// row.
const DiscoverGoal* goalOf(const QString& id) {
    for (const DiscoverGoal& g : kDiscoverGoals) {
        if (id == QLatin1String(g.id)) return &g;
    }
    return nullptr;
}

// The lambda holds the settings by pointer and reads the locale whenever it is called, so a later
// language change is seen. The settings must outlive the returned function.
TranslateFn translatorOf(AppContext& context) {
    const ThemeProvider* theme = &context.settings();
    return TranslationService::lookupFor([theme] { return theme->locale(); });
}

// Navigator and route are passed as parameters, not captured: parameters are copied into the
// coroutine frame, while captures would be gone with the temporary lambda at the first suspension.
void pushRoute(AppContext& context, const QString& route) {
    ShellNavigator* navigator = &context.shellNavigator();
    zone::spawn([](ShellNavigator* n, QString location) -> QCoro::Task<> { co_await n->push(location); }(navigator, route));
}

// The goals block: a heading and at most two tiles side by side.
class DiscoverGoalsBlock final : public QWidget {
public:
    DiscoverGoalsBlock(AppContext& context, QSet<QString> dismissed, QWidget* parent)
        : QWidget(parent), _context(context), _dismissed(std::move(dismissed)), _translate(translatorOf(context)) {
        setObjectName(QStringLiteral("dashboardDiscoverGoals"));
        setAttribute(Qt::WA_TranslucentBackground);
        _column = new QVBoxLayout(this);
        _column->setContentsMargins(0, 0, 0, 24);
        _column->setSpacing(0);
        // Whether the library is listed decides one of the candidates, hence the rebuild. With
        // this as context the connection ends with the block.
        connect(&context.hubDirectory(), &HubDirectoryProvider::changed, this, [this] { rebuild(); });
        rebuild();
    }

    QStringList shownIds() const { return _shown; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        const bool wide = window() && window()->width() > 600;
        // Rebuilds only when the limit is crossed, not on every resize step. The window's width
        // counts, not the block's: 600 is narrow, 601 is wide.
        if (wide != _wide) rebuild();
    }

private:
    void rebuild() {
        // A dismissal made on another dashboard (or before this one was built) holds here too.
        try {
            // Merging only adds ids. One dismissed here but not yet stored stays in the set, and
            // after a failed read the block goes on with what it knows.
            _dismissed.unite(DiscoverDismissalService::loadDismissed());
        } catch (const std::exception& e) {
            logLine(QStringLiteral("Could not read the dismissed goals: ") + QString::fromUtf8(e.what()));
        }
        const ThemeProvider& settings = _context.settings();
        const std::optional<DirectoryConfig>& directory = _context.hubDirectory().config();
        // With discovery on, no directory entry and one language, the candidates are
        // public_directory and reading_languages. A missing directory config counts as not listed.
        _shown = shownDiscoverGoals(discoverCandidates(settings.networkDiscoveryEnabled(), directory && directory->isListed,
                                                       settings.userLanguages().size()),
                                    _dismissed);
        // Set before the early return below, so that resizeEvent() compares with the current width
        // even when no goal is shown.
        _wide = window() && window()->width() > 600;
        // takeAt() hands over the layout item but not its widget, so both are disposed of. Widgets
        // are hidden and detached at once and deleted later, from the event loop; the row host
        // takes its tiles with it. Spacing items have no widget.
        while (QLayoutItem* item = _column->takeAt(0)) {
            if (QWidget* w = item->widget()) {
                w->hide();
                w->setParent(nullptr);
                w->deleteLater();
            }
            delete item;
        }
        // An empty block is hidden, not destroyed, so a later rebuild can bring it back.
        setVisible(!_shown.isEmpty());
        if (_shown.isEmpty()) return;
        auto* heading = new QLabel(_translate(QStringLiteral("dashboard_discover_more")), this);
        heading->setObjectName(QStringLiteral("dashboardDiscoverHeading"));
        heading->setTextFormat(Qt::PlainText);
        heading->setAccessibleDescription(QStringLiteral("heading"));
        QFont font = ThemeData::current().text.titleMedium.font(ThemeData::current().fontFamily);
        font.setBold(true);
        heading->setFont(font);
        _column->addWidget(heading);
        _column->addSpacing(12);
        auto* rowHost = new QWidget(this);
        auto* row = new QHBoxLayout(rowHost);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        for (const QString& id : _shown) {
            const DiscoverGoal* goal = goalOf(id);
            if (!goal) continue;
            const QString route = QLatin1String(goal->route);
            AppContext* context = &_context;
            // The dismiss callback checks this pointer, which turns null if the block is destroyed
            // before the callback runs. The navigation callback needs only the context and the
            // route.
            QPointer<DiscoverGoalsBlock> self(this);
            auto* tile = new GoalTile(
                QLatin1String(goal->icon), _translate(QLatin1String(goal->labelKey)),
                [context, route] { pushRoute(*context, route); }, false,
                [self, id] {
                    if (self) self->dismiss(id);
                },
                _translate(QStringLiteral("discover_dismiss_suggestion")), rowHost);
            tile->setObjectName(QStringLiteral("discoverGoal:") + id);
            row->addWidget(tile, 1);
        }
        // Tile and stretch share the width equally, so a single tile fills half of a wide row. In
        // a narrow window it takes the full row.
        if (_shown.size() == 1 && _wide) row->addStretch(1);
        _column->addWidget(rowHost);
    }

    // Called from a tile that the rebuild will remove, so the work is queued until that tile's
    // handler has returned. The id enters the set at once, and the queued call is dropped if the
    // block is destroyed first.
    void dismiss(const QString& id) {
        _dismissed.insert(id);
        // The tile goes at once; the store follows.
        QMetaObject::invokeMethod(
            this,
            [this, id] {
                // Works before the store knows the id, because the set already holds it. If
                // storing fails, the goal still stays hidden in this block.
                rebuild();
                try {
                    DiscoverDismissalService::dismiss(id);
                } catch (const std::exception& e) {
                    logLine(QStringLiteral("Could not store the dismissed goal: ") + QString::fromUtf8(e.what()));
                }
            },
            Qt::QueuedConnection);
    }

    AppContext& _context;
    // Grows for as long as the block lives; nothing takes an id out.
    QSet<QString> _dismissed;
    TranslateFn _translate;
    QVBoxLayout* _column = nullptr;
    QStringList _shown;
    // The width class of the last rebuild, compared in resizeEvent().
    bool _wide = false;
};

// One game: a tinted icon square, the title and subtitle, a chevron; one button.
class GameCard final : public QFrame {
public:
    GameCard(const QString& icon, const QString& title, const QString& subtitle, std::function<void()> onTap, QWidget* parent)
        : QFrame(parent), _onTap(std::move(onTap)) {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(title);
        setAccessibleDescription(subtitle);
        const ThemeData& look = ThemeData::current();
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(16);
        auto* square = new QLabel(this);
        square->setFixedSize(48, 48);
        square->setAlignment(Qt::AlignCenter);
        square->setPixmap(material_icon::pixmap(icon, look.colors.primary, 26, devicePixelRatioF()));
        QColor tint = look.colors.primary;
        tint.setAlphaF(0.12);
        // HexArgb keeps the alpha set above; the default colour name would drop it and paint a
        // solid square.
        square->setStyleSheet(QStringLiteral("background: %1; border-radius: 12px;").arg(tint.name(QColor::HexArgb)));
        row->addWidget(square);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* name = new QLabel(title, this);
        name->setTextFormat(Qt::PlainText);
        QFont bold = look.text.titleSmall.font(look.fontFamily);
        bold.setBold(true);
        name->setFont(bold);
        texts->addWidget(name);
        auto* sub = new QLabel(subtitle, this);
        sub->setTextFormat(Qt::PlainText);
        sub->setWordWrap(true);
        sub->setFont(look.text.bodySmall.font(look.fontFamily));
        sub->setStyleSheet(QStringLiteral("color: %1;").arg(look.colors.onSurfaceVariant.name(QColor::HexArgb)));
        texts->addWidget(sub);
        row->addLayout(texts, 1);
        auto* chevron = new QLabel(this);
        chevron->setPixmap(material_icon::pixmap(QStringLiteral("chevron_right"), look.colors.onSurfaceVariant, 24, devicePixelRatioF()));
        row->addWidget(chevron);
    }

protected:
    // Draws background and border itself, without the base class. The half-pixel inset centres a
    // one-pixel line on whole pixels, keeping it sharp. Focus gives a thicker border in the
    // primary colour, and the surface colour stands in when the theme has no valid card colour.
    void paintEvent(QPaintEvent*) override {
        const ThemeData& look = ThemeData::current();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.fillPath(path, look.card.color.isValid() ? look.card.color : look.colors.surface);
        p.setPen(QPen(hasFocus() ? look.colors.primary : look.colors.outlineVariant, hasFocus() ? 2 : 1));
        p.drawPath(path);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap) _onTap();
    }
    void keyPressEvent(QKeyEvent* event) override {
        // With no callback set, these keys go on to the base class like the others.
        if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && _onTap) {
            _onTap();
            return;
        }
        QFrame::keyPressEvent(event);
    }

private:
    std::function<void()> _onTap;
};

}  // namespace

QWidget* personalSuggestionsSection(AppContext&, QWidget*) { return nullptr; }

// The order is the priority, since shownDiscoverGoals() keeps the first ones. Zero or one reading
// language makes the language goal a candidate; two or more do not.
QStringList discoverCandidates(bool networkDiscoveryEnabled, bool listedInDirectory, qsizetype userLanguages) {
    QStringList out;
    if (!networkDiscoveryEnabled) out << QStringLiteral("local_wifi");
    if (!listedInDirectory) out << QStringLiteral("public_directory");
    if (userLanguages < 2) out << QStringLiteral("reading_languages");
    return out;
}

// Keeps the candidates' order and stops at two. If all three are candidates, the first two show;
// once local_wifi is dismissed, public_directory and reading_languages do, so a dismissal lets the
// next one move up.
QStringList shownDiscoverGoals(const QStringList& candidates, const QSet<QString>& dismissed) {
    QStringList out;
    for (const QString& id : candidates) {
        if (!dismissed.contains(id)) out << id;
        if (out.size() == 2) break;
    }
    return out;
}

// Gives a block even when there is no goal to show; it then hides itself.
QWidget* discoverGoalsSection(AppContext& context, const QSet<QString>& dismissedIds, QWidget* parent) {
    return new DiscoverGoalsBlock(context, dismissedIds, parent);
}

// Reads the switches and texts once, while building: a later change of settings shows only in a
// newly built section. With all games off the block holds just its heading.
QWidget* gamesSection(AppContext& context, QWidget* parent) {
    const ThemeProvider& settings = context.settings();
    const TranslateFn translate = translatorOf(context);
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("dashboardGames"));
    block->setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* title = new QHBoxLayout;
    title->setSpacing(8);
    const ThemeData& look = ThemeData::current();
    auto* icon = new QLabel(block);
    icon->setPixmap(material_icon::pixmap(QStringLiteral("sports_esports"), look.colors.primary, 22, block->devicePixelRatioF()));
    title->addWidget(icon);
    auto* heading = new QLabel(translate(QStringLiteral("games_section")), block);
    heading->setTextFormat(Qt::PlainText);
    QFont font = look.text.titleMedium.font(look.fontFamily);
    font.setBold(true);
    heading->setFont(font);
    title->addWidget(heading, 1);
    column->addLayout(title);
    struct Game {
        bool on;
        const char* icon;
        QString title;
        QString subtitle;
        const char* route;
        const char* id;
    };
    const Game games[] = {
        {settings.memoryGameEnabled(), "menu_book", translate(QStringLiteral("memory_game_title")),
         translate(QStringLiteral("memory_game_dashboard_subtitle")), "/memory-game", "memory"},
        {settings.slidingPuzzleEnabled(), "grid_view", translate(QStringLiteral("sliding_puzzle_title")),
         translate(QStringLiteral("sliding_puzzle_dashboard_subtitle")), "/sliding-puzzle", "sliding_puzzle"},
        {settings.hangmanEnabled(), "text_fields", translate(QStringLiteral("hangman_title")),
         translate(QStringLiteral("hangman_dashboard_subtitle")), "/hangman", "hangman"},
    };
    // The tap comes after this function has returned, so the card keeps a pointer to the context,
    // which must outlive it, and its own copy of the route.
    AppContext* ctx = &context;
    for (const Game& game : games) {
        if (!game.on) continue;
        column->addSpacing(8);
        const QString route = QLatin1String(game.route);
        auto* card = new GameCard(QLatin1String(game.icon), game.title, game.subtitle, [ctx, route] { pushRoute(*ctx, route); }, block);
        card->setObjectName(QStringLiteral("dashboardGame:") + QLatin1String(game.id));
        column->addWidget(card);
    }
    return block;
}

// A failed read is logged and gives an empty set, so the dashboard can still be built; the block
// tries the store again on each rebuild.
QSet<QString> loadDiscoverDismissed() {
    try {
        return DiscoverDismissalService::loadDismissed();
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Could not read the dismissed goals: ") + QString::fromUtf8(e.what()));
        return {};
    }
}

void showStreakCelebration(QWidget* context, int currentStreak, const TranslateFn& translate) {
    // Nothing is shown over a missing or hidden widget; otherwise showIfNeeded() gets the streak.
    if (!context || !context->isVisible()) return;
    streak_celebration_views::showIfNeeded(context, currentStreak, translate);
}

}  // namespace dashboard_later
