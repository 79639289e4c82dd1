/*
 * Builds the profile page and loads its figures in the background. Independent coroutines store
 * their results in members, and the rebuild methods turn those members into widgets, returning
 * early while their container does not exist yet. showBody chooses between a centred message and
 * the scrolled column, which is built once and then reused. The section bodies are held by guarded
 * pointers, so the section list can rebuild its frames around them. After an await, the page is
 * checked through a QPointer before its members are used again, since it may have been closed
 * meanwhile.
 */
#include "screens/account/profile_screen.h"

#include <algorithm>

#include <QApplication>
#include <QDebug>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "backends/backend_error.h"
#include "backends/backends.h"
#include "backends/games_backend.h"
#include "backends/profile_backend.h"
#include "backends/settings_backend.h"
#include "backends/statistics_backend.h"
#include "models/hub_follow.h"
#include "platform/preferences_store.h"
#include "screens/account/avatar_customizer.h"
#include "screens/account/profile_dialogs.h"
#include "screens/account/profile_rules.h"
#include "screens/invite/invite_module.h"
#include "services/translation_service.h"
#include "state/app_context.h"
#include "state/favorites_provider.h"
#include "state/hub_directory_follows.h"
#include "state/hub_directory_provider.h"
#include "state/theme_provider.h"
#include "theme/material_palette.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/book_views/favorites_showcase.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/network_leaderboard_host.h"
#include "widgets/gamification/gamification_summary_card.h"
#include "widgets/controls/reorderable_sections.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/shell/library_rename_hooks.h"
#include "widgets/shell/shell_navigator.h"

namespace profile_screen {

// The order and the hidden ids are stored apart. A hidden card keeps its place in the order, so
// showing it again brings it back where it was.
const QString kOrderKey = QStringLiteral("profile_stats_card_order");
const QString kHiddenKey = QStringLiteral("profile_stats_card_hidden");

// Takes the colour by value, so a shared palette colour stays as it is. The percentage runs from 0
// to 100: 15 gives an alpha of 0.15.
QColor withAlpha(QColor c, int percent) {
    c.setAlphaF(percent / 100.0);
    return c;
}

// The weight is a plain number, so callers can pass QFont constants as well as values such as 800
// or 500, which are cast to the font's weight scale.
QLabel* text(const QString& value, int pixels, int weight, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(value, parent);
    // QLabel guesses the format by default; a name or translation that looks like markup would
    // otherwise be rendered instead of shown as written.
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setPixelSize(pixels);
    f.setWeight(static_cast<QFont::Weight>(weight));
    label->setFont(f);
    label->setStyleSheet(style_sheets::ink(colour));
    return label;
}

// The parent must not be null: its pixel ratio decides how finely the icon is drawn, while the
// label itself is fixed to the logical size.
QLabel* iconLabel(const QString& name, const QColor& colour, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(material_icon::pixmap(name, colour, size, parent->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}

// A label that ends in an ellipsis when its text does not fit.
class ElidedLabel final : public QLabel {
public:
    using QLabel::QLabel;
    // Keeps the whole text beside the label's own, which holds the shortened form after elide. The
    // tooltip offers the whole text, escaped because tooltips interpret markup.
    void setFullText(const QString& text) {
        _full = text;
        setToolTip(text.toHtmlEscaped());
        elide();
    }
    // A small fixed minimum lets a layout squeeze the label; QLabel's own minimum would follow the
    // text being displayed and hold the row open.
    QSize minimumSizeHint() const override { return {40, QLabel::minimumSizeHint().height()}; }
    // Measured on the full text, not the shown one. Otherwise a label once shortened would ask for
    // the shortened width and not grow back when room returns. It also keeps the hint stable while
    // elide changes the text during a resize.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(_full) + 4, QLabel::sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QLabel::resizeEvent(e);
        elide();
    }

private:
    // Works from the current width, so it has to run again on each resize as well as on each new
    // text.
    void elide() { setText(fontMetrics().elidedText(_full, Qt::ElideRight, std::max(0, width()))); }
    QString _full;
};

// The goal's bar: a grey track and a teal fill of `fraction` of the width.
class GoalBar final : public QWidget {
public:
    // The fraction is used as given, without clamping: 0.25 on a bar 400 px wide fills 100 px. A
    // new value needs a new bar, which is how rebuildGoal updates it.
    GoalBar(double fraction, QWidget* parent) : QWidget(parent), _fraction(fraction) { setFixedHeight(10); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        p.setPen(Qt::NoPen);
        p.setBrush(ThemeData::current().colors.dark ? QColor(255, 255, 255, 40) : material_palette::kGrey300);
        p.drawRoundedRect(r, 5, 5);
        // The gradient spans the whole track, not the fill, so a short fill shows just the start
        // of the fade and a full one reaches the lighter end.
        QLinearGradient g(r.topLeft(), r.topRight());
        g.setColorAt(0, material_palette::kTeal);
        g.setColorAt(1, withAlpha(material_palette::kTeal, 80));
        p.setBrush(g);
        p.drawRoundedRect(QRectF(r.left(), r.top(), r.width() * _fraction, r.height()), 5, 5);
    }

private:
    double _fraction;
};

// The edit list's drag handle: dragged by the mouse, or moved a row with the arrow keys.
class DragHandle final : public QToolButton {
public:
    // The handle knows nothing about the list: it reports where the mouse was released, or a step
    // of -1 or 1, and the callbacks work out the row.
    DragHandle(std::function<void(int globalY)> onDrop, std::function<void(int step)> onStep, QWidget* parent)
        : QToolButton(parent), _onDrop(std::move(onDrop)), _onStep(std::move(onStep)) {
        setAutoRaise(true);
        setCursor(Qt::OpenHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        // The base class is not called, so a press starts a drag here and not a button click. Any
        // other mouse button leaves the handle idle.
        _dragging = e->button() == Qt::LeftButton;
        if (_dragging) setCursor(Qt::ClosedHandCursor);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // A release counts when a left press on this handle came before it. Qt keeps sending mouse
        // events to the pressed widget, so the release arrives even when the pointer is over
        // another row.
        if (!_dragging) return;
        _dragging = false;
        setCursor(Qt::OpenHandCursor);
        const int y = static_cast<int>(e->globalPosition().y());
        // Run from the event loop because the drop rebuilds the list and with it this handle. The
        // callback is copied, so the lambda does not need the handle, and the timer is bound to
        // the row: if that is deleted first, the call is dropped.
        if (_onDrop) QTimer::singleShot(0, parentWidget(), [drop = _onDrop, y] { drop(y); });
    }
    void keyPressEvent(QKeyEvent* e) override {
        // Plain or with Ctrl, as the section list's handles take them.
        if (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) {
            const int step = e->key() == Qt::Key_Up ? -1 : 1;
            // Deferred for the same reason as the drop: the step replaces the row whose key event
            // is still being handled.
            if (_onStep) QTimer::singleShot(0, parentWidget(), [s = _onStep, step] { s(step); });
            return;
        }
        QToolButton::keyPressEvent(e);
    }

private:
    std::function<void(int)> _onDrop;
    std::function<void(int)> _onStep;
    bool _dragging = false;
};

// A persistent section body: the section list rebuilds its frames, the content stays.
std::function<QWidget*(QWidget*)> keep(QPointer<QWidget>* slot, std::function<QWidget*()> make) {
    // The slot must outlive the returned function; here it is a member of the page. The content is
    // made on the first call and then moved to whichever frame asks for it.
    return [slot, make = std::move(make)](QWidget* parent) -> QWidget* {
        // The guarded pointer turns null if the widget was destroyed with a parent, and the
        // content is then made anew. Changing a widget's parent hides it, which is why it is shown
        // explicitly afterwards.
        if (!*slot) *slot = make();
        (*slot)->setParent(parent);
        (*slot)->show();
        return slot->data();
    };
}

}  // namespace profile_screen

namespace ps = profile_screen;

// The page's own order of the sections. All five are registered when the column is built;
// refreshSections then narrows the list to those that apply.
const QStringList ProfileScreen::kSectionIds{"stats_summary", "favorites", "gamification", "reading_goals",
                                             "network_leaderboard"};

QWidget* buildNetworkLeaderboardSection(AppContext& context, QWidget* parent) {
    ThemeProvider* theme = &context.settings();
    // The lookup receives a callback and not a locale value, so it can ask for the language in
    // force when it translates. The pointer refers to the context's provider, which must outlive
    // the section.
    const TranslateFn translate = TranslationService::lookupFor([theme] { return theme->locale(); });
    return new NetworkLeaderboardHost(context.backends().games(), context.settings(), translate, parent);
}

ProfileScreen::ProfileScreen(AppContext& context, QWidget* parent)
    : QWidget(parent), _context(context), _layout(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("profileScreen"));
    ThemeProvider* theme = &context.settings();
    _translate = TranslationService::lookupFor([theme] { return theme->locale(); });
    _layout->setContentsMargins(0, 0, 0, 0);
    // Starts with the four status cards; the sales ids join when their figures have been fetched
    // or when the stored order names them.
    _statCardOrder = profile_rules::kDefaultStatCardOrder;
    showBody();
    // The three fetches run side by side and fail apart: a failed status replaces the page by a
    // message, while failed view or follower counts are just logged.
    zone::spawn(fetchStatus());
    zone::spawn(fetchViewStats());
    zone::spawn(fetchFollowerCount());
    loadStatCardPrefs();
    // Waits for the next turn of the event loop, by which time the connection below is in place to
    // hear the favourites change. Bound to the page, so closing it first cancels the load.
    QTimer::singleShot(0, this, [this] { zone::spawn(_context.favorites().ensureLoaded()); });
    connect(&context.favorites(), &FavoritesProvider::changed, this, [this] { refreshSections(); });
    // The desktop's pull to refresh.
    auto* refresh = new QShortcut(QKeySequence::Refresh, this);
    // Limits the key to the page and its children: it does nothing while the focus is elsewhere in
    // the window.
    refresh->setContext(Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QShortcut::activated, this, [this] { zone::spawn(refreshStatus()); });
    connect(theme, &ThemeProvider::changed, this, [this](ThemeProvider::Settings) {
        // Before the column exists there is nothing to update; it reads the current settings when
        // it is built.
        if (!_column) return;
        if (_avatar) _avatar->setConfig(AvatarSheet::startingConfig(_context.settings()));
        // The cast relies on buildColumn, which stores an ElidedLabel in this member.
        if (_name) static_cast<ps::ElidedLabel*>(_name)->setFullText(shownName());
        rebuildViews();
        refreshSections();
        // Called explicitly because refreshSections returns early when the set of sections is
        // unchanged, while switching selling on or off still changes the cards.
        rebuildStats();
    });
}

QString ProfileScreen::shownName() const {
    // An empty stored name means the default one. The result is also what a rename is compared
    // with, so confirming the default unchanged saves nothing.
    const ThemeProvider& theme = _context.settings();
    return theme.libraryName().isEmpty() ? theme.buildDefaultLibraryName() : theme.libraryName();
}

// ---- Fetching

QCoro::Task<> ProfileScreen::fetchStatus() {
    // A cached status fills the page before any backend call is awaited.
    if (const std::optional<corewire::CoreGamificationStatus> cached = ProfileCache::get()) {
        _userStatus = cached;
        _isLoading = false;
        showBody();
        // Started without waiting: the cached figures are already on screen, and the fresh status
        // redraws the page when it comes.
        zone::spawn(fetchFresh());
        co_return;
    }
    co_await fetchFresh();
}

QCoro::Task<> ProfileScreen::fetchFresh() {
    QPointer<ProfileScreen> self(this);
    GamesBackend& games = _context.backends().games();
    ProfileBackend& profile = _context.backends().profile();
    // Failures are carried out of the catch block as text, so that the check for a closed page and
    // the drawing happen in one place below.
    std::optional<QString> failure;
    std::optional<corewire::CoreGamificationStatus> fetched;
    try {
        // An inner block of its own: a failed achievement check is at most logged, and the status
        // is still fetched. Failures after it end up in the outer block and fail the load.
        try {
            co_await games.checkAchievements();
        } catch (const BackendError& e) {
            // Where the core is not in this process there is nothing to check.
            if (e.kind() != BackendError::Kind::Unsupported)
                qWarning().noquote() << QStringLiteral("Achievement check failed (non-blocking): ") + errorText(e);
        } catch (...) {
            qWarning().noquote() << QStringLiteral("Achievement check failed (non-blocking): ") +
                                        errorText(std::current_exception());
        }
        fetched = co_await games.getUserStatus();
        // The configuration is asked for with the status: a library that cannot be read fails the load.
        co_await profile.getLibraryConfig();
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // Comes before the cache is written as well, so a page closed during the fetch leaves the
    // cache as it was.
    if (!self) co_return;
    if (failure || !fetched) {
        // Without an exception text the error is set but empty; showBody tests whether it is set,
        // so the message still appears, with nothing after the colon.
        _error = failure.value_or(QString());
        _isLoading = false;
        showBody();
        co_return;
    }
    // Stamps the status with the present time, which starts a new minute for pages opened later.
    ProfileCache::set(*fetched);
    _userStatus = fetched;
    _isLoading = false;
    ++_freshFetches;
    showBody();
    // Started after the page is drawn: the sales cards need the status too, and they join the
    // others when their own figures arrive.
    if (_context.settings().commerceEnabled()) zone::spawn(fetchSales());
}

QCoro::Task<> ProfileScreen::fetchSales() {
    QPointer<ProfileScreen> self(this);
    StatisticsBackend& statistics = _context.backends().statistics();
    StatisticsRequest request;
    request.today = QDate::currentDate();
    try {
        const LibraryStatistics figures = co_await statistics.getLibraryStatistics(request);
        if (!self) co_return;
        // Figures first, then the ids, then the redraw: a card is shown when the order names it
        // and its figures define it, so drawing before either step would leave it out. The longer
        // order is kept in memory here and gets written when the user moves a card.
        _salesStats = figures.sales;
        profile_rules::appendSalesCards(_statCardOrder);
        rebuildStats();
    } catch (...) {
        // The cards already shown stay as they are.
        qWarning().noquote() << QStringLiteral("Sales stats fetch failed: ") + errorText(std::current_exception());
    }
}

QCoro::Task<> ProfileScreen::fetchViewStats() {
    QPointer<ProfileScreen> self(this);
    StatisticsBackend& statistics = _context.backends().statistics();
    try {
        const ViewCounts counts = co_await statistics.getViewCounts();
        if (!self) co_return;
        // Both counts are kept even if the column has not been built: rebuildViews then returns
        // early, and buildColumn calls it again.
        _peerViews = counts.peers;
        _followerViews = counts.followers;
        rebuildViews();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("View stats fetch failed: ") + errorText(std::current_exception());
    }
}

QCoro::Task<> ProfileScreen::fetchFollowerCount() {
    QPointer<ProfileScreen> self(this);
    QPointer<HubDirectoryProvider> hub(&_context.hubDirectory());
    try {
        co_await hub->follows().loadFollowers();
        if (!self || !hub) co_return;
        const QList<HubFollow>& followers = hub->followers();
        // Followers in any other state are left out: three entries of which two are active give a
        // count of 2.
        _followerCount = static_cast<int>(std::count_if(followers.begin(), followers.end(), [](const HubFollow& f) {
            return f.status == QLatin1String("active");
        }));
        rebuildFollowers();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Follower count fetch failed: ") + errorText(std::current_exception());
    }
}

QCoro::Task<> ProfileScreen::refreshStatus() {
    QPointer<ProfileScreen> self(this);
    // Emptied before the fetch, so a page opened after a failed refresh does not fall back on the
    // old status.
    ProfileCache::clear();
    // The status is awaited first; the counters and the leaderboard follow side by side once it
    // has settled, whether it succeeded or not.
    co_await fetchFresh();
    if (!self) co_return;
    zone::spawn(fetchViewStats());
    zone::spawn(fetchFollowerCount());
    // The section may not have been built, and the member holds it as a plain widget, hence the
    // test and the cast.
    if (_leaderboardHost) {
        if (auto* host = qobject_cast<NetworkLeaderboardHost*>(_leaderboardHost.data())) zone::spawn(host->refresh());
    }
}

// ---- The statistics cards' choices

void ProfileScreen::loadStatCardPrefs() {
    const PreferencesStore& prefs = PreferencesStore::instance();
    // The known ids passed here include the two sales ids, although their figures are not needed
    // at this point. The cards in use come from the lists this returns, filtered again at each
    // drawing.
    const statistics_rules::CardLayout layout = statistics_rules::readLayout(
        prefs.getString(ps::kOrderKey), prefs.getString(ps::kHiddenKey), profile_rules::kStatCardIds,
        {_statCardOrder, _hiddenStatCards});
    _statCardOrder = layout.order;
    _hiddenStatCards = layout.hidden;
    // The hidden ids are used as a set. Duplicates in the order need no such step, since
    // visibleCards and editList take the first occurrence.
    _hiddenStatCards.removeDuplicates();
}

void ProfileScreen::saveStatCardOrder() {
    PreferencesStore::instance().setString(ps::kOrderKey, section_order::encode(_statCardOrder));
}

void ProfileScreen::saveStatCardHidden() {
    PreferencesStore::instance().setString(ps::kHiddenKey, section_order::encode(_hiddenStatCards));
}

QStringList ProfileScreen::visibleStatCards() const {
    // Without a status no card has a value, so none is visible.
    if (!_userStatus) return {};
    return profile_rules::visibleCards(_statCardOrder, _hiddenStatCards,
                                       profile_rules::statCards(*_userStatus, _salesStats,
                                                                _context.settings().commerceEnabled()));
}

void ProfileScreen::setEditingStatCards(bool editing) {
    // Not stored: the flag just decides which of the two bodies rebuildStats makes.
    _isEditingStatCards = editing;
    rebuildStats();
}

// Flips the card's place in the hidden list and leaves the order alone.
void ProfileScreen::toggleStatCard(const QString& id) {
    if (_hiddenStatCards.contains(id)) {
        _hiddenStatCards.removeAll(id);
    } else {
        _hiddenStatCards.append(id);
    }
    rebuildStats();
    saveStatCardHidden();
}

void ProfileScreen::moveStatCard(int from, int slot) {
    if (!_userStatus) return;
    // Row numbers refer to the list on screen, not to the stored order, which may hold ids without
    // a card now. The same filter is applied again to translate them, so the numbers must come
    // from the rows drawn last; rebuildStats replaces those after each move.
    const QStringList edit = profile_rules::editList(
        _statCardOrder, profile_rules::statCards(*_userStatus, _salesStats, _context.settings().commerceEnabled()));
    profile_rules::moveCard(_statCardOrder, edit, from, slot);
    rebuildStats();
    saveStatCardOrder();
}

void ProfileScreen::resetStatCards() {
    // Gives the four status cards, or all six once sales figures have been fetched in this page.
    _statCardOrder = profile_rules::resetOrder(_salesStats.has_value());
    _hiddenStatCards.clear();
    _isEditingStatCards = false;
    rebuildStats();
    // The keys are removed instead of being overwritten with the defaults, so nothing stays stored
    // until the next change.
    PreferencesStore::instance().remove(ps::kOrderKey);
    PreferencesStore::instance().remove(ps::kHiddenKey);
}

// ---- Goal and rename

QCoro::Task<> ProfileScreen::updateReadingGoal(int goal) {
    QPointer<ProfileScreen> self(this);
    GamesBackend& games = _context.backends().games();
    // The message needs the page, which may be gone when the call fails; the text is kept and the
    // page tested outside the catch block.
    std::optional<QString> failure;
    try {
        co_await games.updateGamificationConfig(goal);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (failure) {
        if (self) AppSnackBar::error(this, _translate(QStringLiteral("error_updating")) + QStringLiteral(": ") + *failure);
        co_return;
    }
    // Comes before the test for a closed page on purpose: the cached status still carries the old
    // goal, and a page opened within the minute would show it.
    ProfileCache::clear();
    if (!self) co_return;
    // The cache is empty now, so this goes straight to the backend. The success message does not
    // wait for it.
    zone::spawn(fetchStatus());
    AppSnackBar::success(this, _translate(QStringLiteral("goal_updated")));
}

// The strings are taken by value: the coroutine keeps its own copies after the first await, when
// the dialog's callback may have ended.
QCoro::Task<> ProfileScreen::renameLibrary(QString text, QString shown) {
    QPointer<ProfileScreen> self(this);
    const QString name = text.trimmed();
    // Blank or unchanged input changes nothing, yet the signal is still sent. As long as the page
    // lives, each way out of this method sends it, so a listener is not left waiting.
    if (name.isEmpty() || name == shown) {
        emit renameSettled();
        co_return;
    }
    SettingsBackend& core = _context.backends().settings();
    std::optional<QString> failure;
    try {
        // The backend is asked first: if it refuses, the method ends before the stored name is
        // touched and the page keeps showing the old one.
        co_await core.updateLibraryName(name);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    if (failure) {
        AppSnackBar::error(this, _translate(QStringLiteral("error")) + QStringLiteral(": ") + *failure);
        emit renameSettled();
        co_return;
    }
    // The app bar's save: the store (whose change re-announces the library on the local
    // network), then the directory's registration under the new name.
    ThemeProvider& theme = _context.settings();
    LibraryRenameHooks hooks = libraryRenameHooksFor(_context.hubDirectory(), _context.backends().hubDirectory());
    QCoro::Task<> save = saveLibraryName(theme, std::move(hooks), name);
    co_await std::move(save);
    // Saving waits again, so the page has to be checked a second time.
    if (!self) co_return;
    AppSnackBar::success(this, _translate(QStringLiteral("library_updated")));
    // The leaderboard is loaded again after the name is saved. The cast gives null when the
    // section was not built, and the step is skipped.
    if (auto* host = qobject_cast<NetworkLeaderboardHost*>(_leaderboardHost.data())) zone::spawn(host->refresh());
    emit renameSettled();
}

void ProfileScreen::openRenameDialog() {
    // The name as it stood when the dialog opened; the callback hands it back so the comparison is
    // made with what the user saw.
    const QString shown = shownName();
    QPointer<ProfileScreen> self(this);
    // The dialog belongs to the window and can outlive the page, so the callback holds a guarded
    // pointer and does nothing once the page is gone.
    auto* dialog = new ProfileRenameDialog(shown, _translate, [self, shown](QString text) {
        if (self) zone::spawn(self->renameLibrary(text, shown));
    }, window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Returns at once; the dialog is modal to its window and deletes itself when closed.
    dialog->open();
}

void ProfileScreen::openAvatarSheet() {
    // Gets no callback: the page reloads the avatar when the settings report a change.
    auto* sheet = new AvatarSheet(_context.settings(), _translate, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

void ProfileScreen::openGoalDialog() {
    // Falls back to 12 when no status is present, the same figure the goal card shows.
    const int goal = profile_rules::goalCard(_userStatus).goal;
    QPointer<ProfileScreen> self(this);
    auto* dialog = new GoalDialog(goal, _translate, [self](int value) {
        if (self) zone::spawn(self->updateReadingGoal(value));
    }, window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

// ---- Building

void ProfileScreen::showBody() {
    const ThemeData& theme = ThemeData::current();
    // Loading goes before an error, and an error before a missing status. An empty message means
    // there is something to draw, so beyond that point a status exists.
    QString message;
    if (_isLoading) {
        // This text is not displayed: it makes the message non-empty, while the label is hidden
        // and a spinner stands in for it.
        message = QStringLiteral("…");
    } else if (_error) {
        message = _translate(QStringLiteral("error")) + QStringLiteral(": ") + *_error;
    } else if (!_userStatus) {
        message = _translate(QStringLiteral("no_data"));
    }
    if (!message.isEmpty()) {
        // Hidden and not deleted, so the column with its section bodies and scroll position is
        // there again afterwards.
        if (_scroll) _scroll->hide();
        // Made once and reused for loading, errors and missing data.
        if (!_message) {
            _message = new QWidget(this);
            auto* l = new QVBoxLayout(_message);
            l->addStretch(1);
            auto* label = ps::text(QString(), 15, QFont::Normal, theme.colors.onSurface, _message);
            label->setObjectName(QStringLiteral("profileMessage"));
            label->setAlignment(Qt::AlignCenter);
            label->setWordWrap(true);
            l->addWidget(label);
            l->addStretch(1);
            _layout->addWidget(_message);
        }
        if (_isLoading) {
            if (!_message->findChild<ProgressSpinner*>()) {
                auto* spinner = new ProgressSpinner(theme.colors.primary, 36, 3, _message);
                // Index 1 lies just after the upper stretch, so the spinner sits between the two
                // stretches and is centred vertically.
                static_cast<QVBoxLayout*>(_message->layout())->insertWidget(1, spinner, 0, Qt::AlignHCenter);
            }
            _message->findChild<QLabel*>(QStringLiteral("profileMessage"))->hide();
        } else {
            if (auto* spinner = _message->findChild<ProgressSpinner*>()) spinner->deleteLater();
            auto* label = _message->findChild<QLabel*>(QStringLiteral("profileMessage"));
            label->setText(message);
            label->show();
        }
        _message->show();
        return;
    }
    if (_message) _message->hide();
    if (!_scroll) {
        _scroll = new QScrollArea(this);
        _scroll->setObjectName(QStringLiteral("profileScroll"));
        _scroll->setWidgetResizable(true);
        _scroll->setFrameShape(QFrame::NoFrame);
        _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _scroll->setStyleSheet(style_sheets::clearScrollArea());
        // The keys move between the page's controls; the wheel and the bar scroll it.
        _scroll->setFocusPolicy(Qt::NoFocus);
        // The scroll area takes ownership of the column, which is created without a parent.
        _scroll->setWidget(buildColumn());
        _layout->addWidget(_scroll);
    }
    _scroll->show();
    // Goes first because a change in the set of sections can create the bodies that the next calls
    // fill. Those run in any case: a new status alters the figures even where the sections stay
    // the same.
    refreshSections();
    rebuildStats();
    rebuildGoal();
    // The card keeps its help panel and filter across a new status.
    if (auto* card = qobject_cast<GamificationSummaryCard*>(_gamificationHost.data()); card && _userStatus)
        card->setStatus(GamificationStatus::fromCore(*_userStatus));
    scheduleTabOrder();
}

QWidget* ProfileScreen::buildColumn() {
    const ThemeData& theme = ThemeData::current();
    // Two nested widgets: the outer one carries the side margins that resizeEvent adjusts, the
    // inner one the limited width.
    auto* outer = new QWidget;
    auto* outerLayout = new QHBoxLayout(outer);
    outerLayout->setContentsMargins(16, 24, 16, 24);
    _column = new QWidget(outer);
    _column->setObjectName(QStringLiteral("profileColumn"));
    // sectionWidth uses the same limit of 900 to work out the number of card columns; change the
    // two together.
    _column->setMaximumWidth(900);
    outerLayout->addWidget(_column);
    auto* col = new QVBoxLayout(_column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addSpacing(8);

    // The avatar with its edit button at the bottom right.
    auto* avatarBox = new QWidget(_column);
    // The 140 px picture sits at 4, 4, which leaves 4 px on each side: 4 + 140 + 4 = 148.
    avatarBox->setFixedSize(148, 148);
    _avatar = new AvatarImageView(140, AvatarImageView::Failure::Person, avatarBox);
    _avatar->setObjectName(QStringLiteral("profileAvatar"));
    _avatar->setRing(theme.colors.primary, 4);
    _avatar->move(4, 4);
    _avatar->setAccessibleName(_translate(QStringLiteral("profile_avatar")));
    _avatar->setConfig(AvatarSheet::startingConfig(_context.settings()));
    auto* edit = new QToolButton(avatarBox);
    edit->setObjectName(QStringLiteral("profileAvatarEdit"));
    edit->setFixedSize(40, 40);
    edit->setIcon(material_icon::icon(QStringLiteral("edit"), Qt::white, 20));
    edit->setIconSize(QSize(20, 20));
    edit->setToolTip(_translate(QStringLiteral("tooltip_edit_avatar")).toHtmlEscaped());
    edit->setAccessibleName(_translate(QStringLiteral("tooltip_edit_avatar")));
    edit->setCursor(Qt::PointingHandCursor);
    // A radius of 20 on a 40 px button makes a circle. The focus border changes both width and
    // colour, so it shows on the filled button as well.
    edit->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 2px solid white; border-radius: 20px; }"
                                       " QToolButton:focus { border: 3px solid %2; }")
                            .arg(theme.colors.primary.name(), theme.colors.onSurface.name()));
    // The 40 px button ends at 144, 4 px inside the box, and overlaps the lower right of the
    // picture.
    edit->move(104, 104);
    connect(edit, &QToolButton::clicked, this, &ProfileScreen::openAvatarSheet);
    col->addWidget(avatarBox, 0, Qt::AlignHCenter);
    col->addSpacing(16);

    // The name line: one button that opens the rename.
    auto* nameButton = new QPushButton(_column);
    nameButton->setObjectName(QStringLiteral("profileNameButton"));
    nameButton->setFlat(true);
    nameButton->setCursor(Qt::PointingHandCursor);
    nameButton->setAccessibleName(_translate(QStringLiteral("edit_library_name")));
    nameButton->setToolTip(_translate(QStringLiteral("edit_library_name")).toHtmlEscaped());
    // The transparent border takes up the same 2 px as the focus border, so the name does not move
    // when the button gets the focus.
    nameButton->setStyleSheet(QStringLiteral("QPushButton { border: 2px solid transparent; border-radius: 8px;"
                                             " background: transparent; padding: 4px; }"
                                             " QPushButton:focus { border-color: %1; }")
                                  .arg(theme.colors.primary.name()));
    auto* nameRow = new QHBoxLayout(nameButton);
    nameRow->setContentsMargins(8, 2, 8, 2);
    nameRow->setSpacing(6);
    auto* name = new ps::ElidedLabel(nameButton);
    name->setObjectName(QStringLiteral("profileName"));
    name->setTextFormat(Qt::PlainText);
    QFont nf = name->font();
    nf.setPixelSize(24);
    nf.setBold(true);
    name->setFont(nf);
    name->setStyleSheet(style_sheets::ink(theme.colors.onSurface));
    // Lets clicks through to the button underneath; the pen beside it does the same, which makes
    // the whole line one target.
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    name->setFullText(shownName());
    _name = name;
    // Equal stretches on both sides keep the name and the pen together in the middle. When room
    // runs short the name is shortened and the pen keeps its size.
    nameRow->addStretch(1);
    nameRow->addWidget(name, 0);
    auto* pen = ps::iconLabel(QStringLiteral("edit"), material_palette::kGrey400, 18, nameButton);
    pen->setAttribute(Qt::WA_TransparentForMouseEvents);
    nameRow->addWidget(pen);
    nameRow->addStretch(1);
    // A push button sizes itself by its own text and icon, not by a layout placed inside it, so
    // the height is derived from the label: its hint plus 12 px.
    nameButton->setMinimumHeight(name->sizeHint().height() + 12);
    connect(nameButton, &QPushButton::clicked, this, &ProfileScreen::openRenameDialog);
    col->addWidget(nameButton);
    col->addSpacing(4);

    auto* invite = new QPushButton(_translate(QStringLiteral("profile_share_invite")), _column);
    invite->setObjectName(QStringLiteral("profileInvite"));
    invite->setProperty("variant", QStringLiteral("text"));
    invite->setIcon(material_icon::icon(QStringLiteral("qr_code"), theme.colors.onSurfaceVariant, 16));
    invite->setStyleSheet(QStringLiteral("QPushButton { %1 }").arg(style_sheets::inkOnClearBorderless(theme.colors.onSurfaceVariant)) +
                          style_sheets::focusRing(theme.colors.primary));
    invite->setCursor(Qt::PointingHandCursor);
    connect(invite, &QPushButton::clicked, this, [this] { invite_module::inviteScreenOpener(_context)(window()); });
    col->addWidget(invite, 0, Qt::AlignHCenter);
    col->addSpacing(8);

    _views = new QWidget(_column);
    _views->setObjectName(QStringLiteral("profileViews"));
    // The layout has to exist before the first rebuildViews, which uses it without a test.
    auto* vl = new QHBoxLayout(_views);
    vl->setContentsMargins(0, 0, 0, 0);
    col->addWidget(_views, 0, Qt::AlignHCenter);
    // Called at once because the counts may have arrived before the column existed; they are
    // waiting in the members. The followers below work the same way.
    rebuildViews();
    _followers = new QWidget(_column);
    _followers->setObjectName(QStringLiteral("profileFollowers"));
    auto* fl = new QHBoxLayout(_followers);
    fl->setContentsMargins(0, 0, 0, 0);
    col->addWidget(_followers, 0, Qt::AlignHCenter);
    rebuildFollowers();
    col->addSpacing(8);

    // Every section the page may show, in the page's own order: the stored order refers to them
    // all, also to those absent at the moment.
    _sections = new ReorderableSections(QStringLiteral("profile"), sectionConfigs(kSectionIds), PreferencesStore::instance(),
                                        _translate, nullptr, _column);
    // Has to match the list just registered, because refreshSections compares with it. Its next
    // call sees the difference and takes out the sections that do not apply.
    _presentSections = kSectionIds;
    col->addWidget(_sections);
    col->addSpacing(100);
    col->addStretch(1);
    return outer;
}

// A counter chip of the name block: an icon and a text on the low surface colour.
QWidget* ProfileScreen::counterChip(const QString& icon, const QString& label, QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    auto* chip = new QFrame(parent);
    chip->setObjectName(QStringLiteral("profileCounterChip"));
    // The selector names the object so that the fill applies to the chip and not to the labels
    // inside it. A dark surface is made lighter and a light one slightly darker, so the chip
    // stands out in both themes.
    chip->setStyleSheet(QStringLiteral("QFrame#profileCounterChip { %1 }")
                            .arg(style_sheets::roundedFill(theme.colors.dark ? theme.colors.surface.lighter(140)
                                                                             : theme.colors.surface.darker(106),
                                                           8)));
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(10, 4, 12, 4);
    row->setSpacing(6);
    row->addWidget(ps::iconLabel(icon, theme.colors.onSurfaceVariant, 18, chip));
    auto* t = ps::text(label, 13, QFont::Medium, theme.colors.onSurface, chip);
    t->setObjectName(QStringLiteral("profileCounterText"));
    row->addWidget(t);
    return chip;
}

void ProfileScreen::rebuildViews() {
    if (!_views) return;
    QLayout* layout = _views->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Deleted directly: a chip holds just labels, so no signal handler of its own can be
        // running here. Removing the widget does not free the layout item, hence the second
        // delete.
        delete item->widget();
        delete item;
    }
    // The counts stay in their members, so switching the setting on again shows them without a new
    // fetch.
    if (!_context.settings().showViewCount()) {
        _views->hide();
        return;
    }
    _views->show();
    const qint64 total = _peerViews + _followerViews;
    // No views leave a gap of 8 px in place of a chip reading 0.
    if (total == 0) {
        auto* gap = new QWidget(_views);
        gap->setFixedHeight(8);
        layout->addWidget(gap);
        return;
    }
    // The singular key is used for exactly 1: a total of 1 takes profile_view, 2 takes
    // profile_views.
    const QString label = QString::number(total) + QLatin1Char(' ') +
                          _translate(total == 1 ? QStringLiteral("profile_view") : QStringLiteral("profile_views"));
    QWidget* chip = counterChip(QStringLiteral("visibility"), label, _views);
    chip->setAccessibleName(_translate(QStringLiteral("profile_views")) + QStringLiteral(": ") + QString::number(total));
    // The split is offered when both kinds have views; with one of them at zero it would repeat
    // the total.
    if (_peerViews >= 1 && _followerViews >= 1) {
        chip->setToolTip((QString::number(_peerViews) + QLatin1Char(' ') + _translate(QStringLiteral("profile_views_peers")) +
                          QStringLiteral(", ") + QString::number(_followerViews) + QLatin1Char(' ') +
                          _translate(QStringLiteral("profile_views_followers")))
                             .toHtmlEscaped());
    }
    layout->addWidget(chip);
}

void ProfileScreen::rebuildFollowers() {
    if (!_followers) return;
    QLayout* layout = _followers->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The emptied row is hidden altogether; the chip returns with the first active follower.
    if (_followerCount == 0) {
        _followers->hide();
        return;
    }
    const QString label = QString::number(_followerCount) + QLatin1Char(' ') +
                          _translate(_followerCount == 1 ? QStringLiteral("profile_follower")
                                                         : QStringLiteral("profile_followers"));
    QWidget* chip = counterChip(QStringLiteral("people"), label, _followers);
    chip->setAccessibleName(label);
    layout->addWidget(chip);
    _followers->show();
}

void ProfileScreen::refreshSections() {
    if (!_sections) return;
    const ThemeProvider& theme = _context.settings();
    // The statistics and the goal are present in every case. The others depend on the favourites,
    // the status and the settings, and are added in the order of kSectionIds.
    QStringList present{QStringLiteral("stats_summary")};
    const bool favourites = !_context.favorites().favoriteIds().isEmpty();
    if (favourites) present.append(QStringLiteral("favorites"));
    if (_userStatus && theme.gamificationEnabled()) present.append(QStringLiteral("gamification"));
    present.append(QStringLiteral("reading_goals"));
    if (theme.networkGamificationEnabled()) present.append(QStringLiteral("network_leaderboard"));
    // Keeps the frames when nothing changes: a second favourite, for example, reports a change but
    // leaves the list as it was.
    if (present == _presentSections) return;
    _presentSections = present;
    _sections->setSections(sectionConfigs(present));
    // A body the builders have just made is an empty container, so both are filled now.
    rebuildStats();
    rebuildGoal();
    scheduleTabOrder();
}

QList<SectionConfig> ProfileScreen::sectionConfigs(const QStringList& ids) {
    // Runs from the top left corner to the bottom right, in fractions of the area.
    const auto gradient = [](QRgb from, QRgb to) {
        GradientSpec g;
        g.begin = QPointF(0, 0);
        g.end = QPointF(1, 1);
        g.colors = {QColor::fromRgba(from), QColor::fromRgba(to)};
        return g;
    };
    QList<SectionConfig> configs;
    for (const QString& id : ids) {
        SectionConfig c;
        c.id = id;
        if (id == QLatin1String("stats_summary")) {
            c.title = _translate(QStringLiteral("profile_stats_title"));
            c.icon = QStringLiteral("insights");
            c.gradient = gradient(0xFF0EA5E9, 0xFF0284C7);
            // Passes the address of the page's member, not its value: the builder finds the body
            // there again on later calls, and rebuildStats tests the same member.
            c.builder = ps::keep(&_statsHost, [this] {
                auto* w = new QWidget;
                w->setObjectName(QStringLiteral("profileStats"));
                // Added with the container because rebuildStats reads the layout without checking
                // it; the goal's container does the same for rebuildGoal.
                new QVBoxLayout(w);
                w->layout()->setContentsMargins(0, 0, 0, 0);
                return w;
            });
        } else if (id == QLatin1String("favorites")) {
            c.title = _translate(QStringLiteral("favorites_collection_name"));
            c.icon = QStringLiteral("bookmark_border");
            c.gradient = gradient(0xFF6366F1, 0xFF8B5CF6);
            c.builder = ps::keep(&_favoritesHost, [this]() -> QWidget* {
                ShellNavigator* navigator = &_context.shellNavigator();
                return new FavoritesShowcase(_context.favorites(), _context.collections(), _translate,
                                             [navigator](const Collection& collection) {
                                                 // The navigator and the id are passed as arguments,
                                                 // which are copied into the coroutine. Captures
                                                 // would live in the lambda, a temporary that is gone
                                                 // after the first suspension.
                                                 zone::spawn([](ShellNavigator* nav, QString id) -> QCoro::Task<> {
                                                     co_await nav->push(QStringLiteral("/collections/") + id);
                                                 }(navigator, collection.id()));
                                             });
            });
        } else if (id == QLatin1String("gamification")) {
            c.title = _translate(QStringLiteral("gamification"));
            c.icon = QStringLiteral("emoji_events");
            c.gradient = gradient(0xFFF59E0B, 0xFFD97706);
            c.builder = ps::keep(&_gamificationHost, [this]() -> QWidget* {
                const GamificationStatus status =
                    _userStatus ? GamificationStatus::fromCore(*_userStatus) : GamificationStatus();
                auto* card = new GamificationSummaryCard(status, _translate);
                // Lets eventFilter notice when the card appears or changes its layout, so that the
                // Tab order is worked out again.
                card->installEventFilter(this);
                return card;
            });
        } else if (id == QLatin1String("network_leaderboard")) {
            c.title = _translate(QStringLiteral("leaderboard"));
            c.icon = QStringLiteral("leaderboard");
            c.gradient = gradient(0xFF6366F1, 0xFF8B5CF6);
            c.builder = ps::keep(&_leaderboardHost, [this] {
                QWidget* host = buildNetworkLeaderboardSection(_context, nullptr);
                // It shows its controls once its data came.
                host->installEventFilter(this);
                return host;
            });
        } else {
            // The last branch takes whatever id is left, which within kSectionIds is
            // reading_goals. A new section needs its own branch above this one.
            c.title = _translate(QStringLiteral("reading_goals_title"));
            c.icon = QStringLiteral("flag");
            c.gradient = gradient(0xFF10B981, 0xFF059669);
            c.builder = ps::keep(&_goalHost, [] {
                auto* w = new QWidget;
                w->setObjectName(QStringLiteral("profileGoal"));
                new QVBoxLayout(w);
                w->layout()->setContentsMargins(0, 0, 0, 0);
                return w;
            });
        }
        configs.append(c);
    }
    return configs;
}

void ProfileScreen::rebuildStats() {
    // Both body builders read the status without a test, so this check protects them.
    if (!_statsHost || !_userStatus) return;
    QLayout* layout = _statsHost->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Hidden at once so the old body is not seen beside the new one, and deleted later
            // because the call may come from a button inside it, as with the edit button.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // Remembered so that resizeEvent can tell whether a new width really changes the grid.
    _statsColumns = statistics_rules::insightColumns(sectionWidth());
    layout->addWidget(_isEditingStatCards ? buildStatsEdit(_statsHost) : buildStatsView(_statsHost));
    scheduleTabOrder();
}

QWidget* ProfileScreen::buildStatsView(QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    const QList<profile_rules::StatCardDef> defined =
        profile_rules::statCards(*_userStatus, _salesStats, _context.settings().commerceEnabled());
    const QStringList visible = profile_rules::visibleCards(_statCardOrder, _hiddenStatCards, defined);
    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("profileStatsView"));
    auto* grid = new QGridLayout(view);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    // At least one column, because the row and column sums below divide by this number.
    const int columns = std::max(1, _statsColumns);
    for (int c = 0; c < columns; ++c) grid->setColumnStretch(c, 1);
    for (int i = 0; i < visible.size(); ++i) {
        // The search finds an entry each time: the visible ids were filtered against this same
        // list, so the result can be used without a test.
        const auto def = std::find_if(defined.begin(), defined.end(),
                                      [&](const profile_rules::StatCardDef& d) { return d.id == visible[i]; });
        auto* card = new QFrame(view);
        card->setObjectName(QStringLiteral("statCard_") + def->id);
        card->setStyleSheet(QStringLiteral("QFrame#statCard_%1 { %2 }")
                                .arg(def->id, style_sheets::roundedFill(ps::withAlpha(def->colour, 8), 14)));
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(10);
        row->addWidget(ps::iconLabel(def->icon, def->colour, 20, card));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto* value = ps::text(def->value, 18, 800, theme.colors.onSurface, card);
        value->setObjectName(QStringLiteral("statValue"));
        texts->addWidget(value);
        auto* label = new ps::ElidedLabel(card);
        label->setTextFormat(Qt::PlainText);
        QFont lf = label->font();
        lf.setPixelSize(12);
        label->setFont(lf);
        label->setStyleSheet(style_sheets::ink(theme.colors.onSurfaceVariant));
        label->setFullText(_translate(def->labelKey));
        texts->addWidget(label);
        row->addLayout(texts, 1);
        card->setAccessibleName(def->value + QLatin1Char(' ') + _translate(def->labelKey));
        // Filled row by row: with 3 columns, card 4 goes to row 1, column 1.
        grid->addWidget(card, i / columns, i % columns);
    }
    auto* bar = new QHBoxLayout;
    auto* edit = new QToolButton(view);
    edit->setObjectName(QStringLiteral("statCardsEdit"));
    edit->setAutoRaise(true);
    edit->setIcon(material_icon::icon(QStringLiteral("edit"), theme.colors.onSurfaceVariant, 18));
    edit->setToolTip(_translate(QStringLiteral("tooltip_edit_sections")).toHtmlEscaped());
    edit->setAccessibleName(_translate(QStringLiteral("tooltip_edit_sections")));
    connect(edit, &QToolButton::clicked, this, [this] { setEditingStatCards(true); });
    bar->addWidget(edit);
    bar->addStretch(1);
    auto* more = new QPushButton(_translate(QStringLiteral("see_more_stats")), view);
    more->setObjectName(QStringLiteral("seeMoreStats"));
    more->setProperty("variant", QStringLiteral("text"));
    more->setIcon(material_icon::icon(QStringLiteral("arrow_forward"), theme.colors.primary, 16));
    // Reversed so that the arrow stands after the text.
    more->setLayoutDirection(Qt::RightToLeft);
    connect(more, &QPushButton::clicked, this, [this] { _context.shellNavigator().go(QStringLiteral("/dashboard?tab=1")); });
    bar->addWidget(more);
    // Places the bar on the first free row by rounding up: 4 cards in 3 columns give (4 + 2) / 3 =
    // 2, below rows 0 and 1. With no visible card it is row 0.
    grid->addLayout(bar, (static_cast<int>(visible.size()) + columns - 1) / columns, 0, 1, columns);
    return view;
}

QWidget* ProfileScreen::buildStatsEdit(QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    const QList<profile_rules::StatCardDef> defined =
        profile_rules::statCards(*_userStatus, _salesStats, _context.settings().commerceEnabled());
    // Hidden cards are listed too, since this is the place where they can be shown again.
    const QStringList edit = profile_rules::editList(_statCardOrder, defined);
    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("profileStatsEdit"));
    auto* list = new QVBoxLayout(view);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(6);
    auto* hint = ps::text(_translate(QStringLiteral("sections_drag_hint")), 12, QFont::Normal, theme.colors.onSurfaceVariant, view);
    hint->setWordWrap(true);
    list->addWidget(hint);
    // Shared by the handles' callbacks, which are created before the list is complete; by the time
    // of a drop it holds all the rows. The guarded pointers turn null when a row is deleted.
    auto rows = std::make_shared<QList<QPointer<QWidget>>>();
    for (int i = 0; i < edit.size(); ++i) {
        const QString id = edit[i];
        const auto def = std::find_if(defined.begin(), defined.end(),
                                      [&](const profile_rules::StatCardDef& d) { return d.id == id; });
        const bool hidden = _hiddenStatCards.contains(id);
        auto* row = new QFrame(view);
        row->setObjectName(QStringLiteral("statEditRow_") + id);
        const QColor panel = theme.colors.dark ? theme.colors.surface.lighter(150) : theme.colors.surface.darker(104);
        row->setStyleSheet(QStringLiteral("QFrame#statEditRow_%1 { %2 }").arg(id, style_sheets::roundedFill(panel, 10)));
        auto* r = new QHBoxLayout(row);
        r->setContentsMargins(6, 4, 6, 4);
        r->setSpacing(4);
        const int count = static_cast<int>(edit.size());
        auto* handle = new ps::DragHandle(
            [this, rows, i, count](int globalY) {
                // Starts with the gap after the last row, which applies when no middle lies below
                // the drop.
                int slot = count;
                for (int k = 0; k < rows->size(); ++k) {
                    QWidget* w = rows->at(k);
                    if (!w) continue;
                    // Measured at the moment of the drop, so scrolling in between does no harm.
                    // With middles at 100, 140 and 180, a drop at 150 gives slot 2, the gap before
                    // the third row.
                    const int middle = w->mapToGlobal(QPoint(0, w->height() / 2)).y();
                    if (globalY < middle) {
                        slot = k;
                        break;
                    }
                }
                moveStatCard(i, slot);
            },
            [this, i, count](int step) {
                if (step < 0 && i > 0) moveStatCard(i, i - 1);
                // Gaps are counted before the move: row 1 goes down by one with slot 3, while slot
                // 2 is the gap right below it and changes nothing. The tests stop the first row
                // going up and the last going down.
                if (step > 0 && i + 1 < count) moveStatCard(i, i + 2);
            },
            row);
        handle->setIcon(material_icon::icon(QStringLiteral("drag_handle"), theme.colors.onSurfaceVariant, 20));
        handle->setAccessibleName(_translate(def->labelKey));
        r->addWidget(handle);
        r->addSpacing(4);
        r->addWidget(ps::iconLabel(def->icon, def->colour, 16, row));
        r->addSpacing(6);
        r->addWidget(ps::text(_translate(def->labelKey), 14, QFont::Medium, theme.colors.onSurface, row), 1);
        auto* eye = new QToolButton(row);
        eye->setObjectName(QStringLiteral("statEditEye_") + id);
        eye->setAutoRaise(true);
        eye->setIcon(material_icon::icon(hidden ? QStringLiteral("visibility_off") : QStringLiteral("visibility"),
                                         theme.colors.onSurfaceVariant, 20));
        eye->setToolTip(_translate(QStringLiteral("tooltip_toggle_section")).toHtmlEscaped());
        eye->setAccessibleName(_translate(QStringLiteral("tooltip_toggle_section")));
        connect(eye, &QToolButton::clicked, this, [this, id] {
            // Deferred because the change rebuilds the list that contains this button, whose click
            // is still being handled. Bound to the page, not to the button.
            QTimer::singleShot(0, this, [this, id] { toggleStatCard(id); });
        });
        r->addWidget(eye);
        if (hidden) {
            // The effect covers the whole row, eye button included, but the controls keep working,
            // so a faded card can still be moved or shown.
            auto* fade = new QGraphicsOpacityEffect(row);
            fade->setOpacity(0.4);
            row->setGraphicsEffect(fade);
        }
        // Appended in the order of the edit list, so the position here is the slot number the drop
        // callback reports.
        rows->append(row);
        list->addWidget(row);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* reset = new QPushButton(_translate(QStringLiteral("reset")), view);
    reset->setObjectName(QStringLiteral("statCardsReset"));
    reset->setProperty("variant", QStringLiteral("text"));
    auto* done = new QPushButton(_translate(QStringLiteral("done")), view);
    done->setObjectName(QStringLiteral("statCardsDone"));
    connect(reset, &QPushButton::clicked, this, [this] { QTimer::singleShot(0, this, [this] { resetStatCards(); }); });
    connect(done, &QPushButton::clicked, this, [this] {
        QTimer::singleShot(0, this, [this] { setEditingStatCards(false); });
    });
    buttons->addWidget(reset);
    buttons->addSpacing(8);
    buttons->addWidget(done);
    list->addLayout(buttons);
    return view;
}

void ProfileScreen::rebuildGoal() {
    // Needs the container but not a status: goalCard has defaults for that case.
    if (!_goalHost) return;
    QLayout* layout = _goalHost->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            // As with the statistics, the old card may hold the button that led here, so it is
            // hidden now and deleted from the event loop.
            w->deleteLater();
        }
        delete item;
    }
    const ThemeData& theme = ThemeData::current();
    const bool dark = theme.colors.dark;
    const QColor teal = material_palette::kTeal;
    const QColor grey = dark ? theme.colors.onSurfaceVariant : material_palette::kGrey600;
    const profile_rules::GoalCard goal = profile_rules::goalCard(_userStatus);
    auto* card = new QFrame(_goalHost);
    card->setObjectName(QStringLiteral("goalCard"));
    card->setStyleSheet(QStringLiteral("QFrame#goalCard { %1 }")
                            .arg(style_sheets::roundedFill(dark ? theme.colors.surface.lighter(130) : QColor(Qt::white), 24)));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(20, 20, 20, 20);
    col->setSpacing(0);
    auto* header = new QHBoxLayout;
    auto* iconBox = new QLabel(card);
    iconBox->setFixedSize(44, 44);
    iconBox->setAlignment(Qt::AlignCenter);
    iconBox->setPixmap(material_icon::pixmap(QStringLiteral("calendar_today"), teal, 24, devicePixelRatioF()));
    iconBox->setStyleSheet(style_sheets::roundedFill(ps::withAlpha(teal, 15), 14));
    header->addWidget(iconBox);
    header->addSpacing(14);
    auto* title = ps::text(_translate(QStringLiteral("yearly_goal")).toUpper(), 12, 700, grey, card);
    QFont tf = title->font();
    tf.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    title->setFont(tf);
    header->addWidget(title, 1);
    auto* edit = new QToolButton(card);
    edit->setObjectName(QStringLiteral("goalEdit"));
    edit->setFixedSize(36, 36);
    edit->setIcon(material_icon::icon(QStringLiteral("edit"), grey, 20));
    edit->setToolTip(_translate(QStringLiteral("menu_edit")).toHtmlEscaped());
    edit->setAccessibleName(_translate(QStringLiteral("menu_edit")));
    // The colour is written with its alpha; the plain name of a colour leaves it out and the 15
    // percent tint would become solid grey.
    edit->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 2px solid transparent; border-radius: 18px; }"
                                       " QToolButton:focus { border-color: %2; }")
                            .arg(ps::withAlpha(grey, 15).name(QColor::HexArgb), theme.colors.primary.name()));
    connect(edit, &QToolButton::clicked, this, &ProfileScreen::openGoalDialog);
    header->addWidget(edit);
    col->addLayout(header);
    col->addSpacing(20);
    auto* figures = new QHBoxLayout;
    figures->setSpacing(6);
    auto* goalValue = ps::text(QString::number(goal.goal), 36, 800, dark ? theme.colors.onSurface : material_palette::kBlueGrey900, card);
    goalValue->setObjectName(QStringLiteral("goalValue"));
    figures->addWidget(goalValue, 0, Qt::AlignBaseline);
    figures->addWidget(ps::text(_translate(QStringLiteral("books_per_year")), 16, 500, grey, card), 0, Qt::AlignBaseline);
    figures->addStretch(1);
    col->addLayout(figures);
    const statistics_rules::GoalFigures& f = goal.figures;
    // Without progress the card ends after the goal: no bar, no badge.
    if (f.fraction > 0) {
        col->addSpacing(20);
        auto* bar = new ps::GoalBar(f.fraction, card);
        bar->setObjectName(QStringLiteral("goalBar"));
        // The bar is painted and holds no text, so its figures are given to assistive tools as a
        // name, for example the percentage followed by the number of books read.
        bar->setAccessibleName(_translate(QStringLiteral("progress")) + QStringLiteral(" : ") + QString::number(f.percent) +
                               QStringLiteral("%, ") + QString::number(goal.read) + QLatin1Char(' ') +
                               _translate(QStringLiteral("books_read")));
        col->addWidget(bar);
        col->addSpacing(12);
        auto* row = new QHBoxLayout;
        row->addWidget(ps::text(QString::number(goal.read) + QLatin1Char(' ') + _translate(QStringLiteral("books_read")), 13,
                            500, grey, card));
        row->addStretch(1);
        // From 1.0 on the goal counts as reached: the badge turns green and the congratulation
        // below is added.
        const bool full = f.fraction >= 1.0;
        // On a dark card the teal of the badge is lightened to stay readable.
        const QColor ink = full ? QColor::fromRgba(0xFF388E3C) : (dark ? teal.lighter(170) : teal);
        auto* badge = ps::text(QString::number(f.percent) + QLatin1Char('%'), 12, 700, ink, card);
        badge->setObjectName(QStringLiteral("goalPercent"));
        // Setting a style sheet replaces the one that text() gave the label, so the text colour
        // has to be included again.
        badge->setStyleSheet(style_sheets::ink(ink) + style_sheets::roundedFill(full ? QColor::fromRgba(0xFFE8F5E9)
                                                                                     : ps::withAlpha(teal, 10), 8) +
                             QStringLiteral("padding: 2px 8px;"));
        row->addWidget(badge);
        col->addLayout(row);
        if (full) {
            col->addSpacing(12);
            auto* congrats = new QFrame(card);
            congrats->setObjectName(QStringLiteral("goalReached"));
            congrats->setStyleSheet(QStringLiteral("QFrame#goalReached { background: #FFE8F5E9; border: 1px solid %1; border-radius: 12px; }")
                                        .arg(ps::withAlpha(material_palette::kGreen, 20).name(QColor::HexArgb)));
            auto* cr = new QHBoxLayout(congrats);
            cr->setContentsMargins(12, 8, 12, 8);
            cr->setSpacing(8);
            cr->addWidget(ps::iconLabel(QStringLiteral("emoji_events"), material_palette::kOrange, 18, congrats));
            auto* words = ps::text(_translate(QStringLiteral("goal_reached_congrats")), 13, 700, QColor::fromRgba(0xFF2E7D32), congrats);
            words->setWordWrap(true);
            cr->addWidget(words, 1);
            col->addWidget(congrats);
        }
    }
    layout->addWidget(card);
    scheduleTabOrder();
}

// The section bodies are rebuilt at different times, so the creation order of their controls
// is not the order on screen: the Tab key follows the screen, top to bottom.
void ProfileScreen::orderTabStops() {
    if (!_column) return;
    // Sections built since the last frame have no geometry yet: lay the page out from the top
    // down, so the stops are sorted by where they will be drawn.
    const auto layOut = [](QWidget* widget, const auto& self) -> void {
        if (QLayout* layout = widget->layout()) layout->activate();
        for (QWidget* child : widget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) self(child, self);
    };
    if (_scroll && _scroll->widget()) layOut(_scroll->widget(), layOut);
    QList<QWidget*> stops;
    for (QWidget* w : _column->findChildren<QWidget*>()) {
        // Visibility is judged up to the column, so controls count even while the page as a whole
        // is hidden. A widget with a focus proxy passes the focus on and is no stop of its own.
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(_column) && !w->focusProxy()) stops.append(w);
    }
    std::stable_sort(stops.begin(), stops.end(), [this](QWidget* a, QWidget* b) {
        // Positions are translated to the column, as the controls sit in different parents.
        // Smaller y goes first, then smaller x: a control at 200, 40 comes before one at 10, 60.
        const QPoint pa = a->mapTo(_column, QPoint(0, 0)), pb = b->mapTo(_column, QPoint(0, 0));
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    // Links each stop to the one before it; with fewer than two there is nothing to link.
    for (int i = 1; i < stops.size(); ++i) QWidget::setTabOrder(stops[i - 1], stops[i]);
}

void ProfileScreen::scheduleTabOrder() {
    // Several rebuilds in one go ask for the order; the flag reduces them to a single pass once
    // the event loop is reached again, after the new bodies are in place.
    if (_tabOrderQueued) return;
    _tabOrderQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the work, so a change of layout caused by it can still ask for another
        // pass.
        _tabOrderQueued = false;
        orderTabStops();
    });
}

bool ProfileScreen::eventFilter(QObject* watched, QEvent* event) {
    // These two bodies change on their own, outside the page's rebuild methods, so their events
    // are the sign that stops have appeared or moved.
    const bool lateSection = watched == _leaderboardHost || watched == _gamificationHost;
    if (lateSection && (event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest ||
                        event->type() == QEvent::Move))
        scheduleTabOrder();
    // The event is observed and passed on, not consumed.
    return QWidget::eventFilter(watched, event);
}

int ProfileScreen::sectionWidth() const {
    // Strictly above 600, with the same margins as resizeEvent: a page 600 px wide gives 568, one
    // of 601 gives 537, and one of 1000 reaches the limit of 900.
    const int side = width() > 600 ? 32 : 16;
    return std::min(900, width() - 2 * side);
}

void ProfileScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The same threshold as in sectionWidth; if the two differed, the number of columns would be
    // worked out for a width the cards do not have.
    const bool wide = event->size().width() > 600;
    if (_scroll && _scroll->widget()) {
        const int side = wide ? 32 : 16;
        _scroll->widget()->layout()->setContentsMargins(side, 24, side, 24);
    }
    // Rebuilds when the number of columns changes, not at every pixel, and from the event loop, so
    // that no widgets are replaced in the middle of a resize.
    if (_userStatus && statistics_rules::insightColumns(sectionWidth()) != _statsColumns)
        QTimer::singleShot(0, this, [this] { rebuildStats(); });
}
