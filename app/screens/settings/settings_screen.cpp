/*
 * Shows the settings page: a spinner while data loads, then a scrolling column with a search
 * field, section cards, a logout button and a footer. buildContent makes the whole column and runs
 * again when the theme style or language changes, while the loaded values stay in _state, which
 * outlives each rebuild. fetchSettings fills _state and then signals the sections. applySearch
 * decides which cards show; typing, rebuilding and crossing the narrow width all lead to it. Work
 * that suspends holds a QPointer to the page, because the page may be destroyed before it resumes.
 */
#include "screens/settings/settings_screen.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "backends/backend_error.h"
#include "backends/settings_backend.h"
#include "state/theme_provider.h"
#include "screens/help/contextual_help.h"
#include "widgets/shell/shell_app_bar_slot.h"
#include "screens/settings/settings_section_card.h"
#include "screens/settings/system_reset_card.h"
#include "theme/app_design.h"
#include "theme/material_palette.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/material_icon.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/shell/scaffold_with_nav.h"
#include "widgets/shell/shell_navigator.h"

namespace {

// Inclusive: a width of 600 counts as narrow, 601 does not.
constexpr int kSettingsNarrowWidth = 600;
constexpr int kSettingsMaxContentWidth = 900;

}  // namespace

SettingsScreen::SettingsScreen(SettingsScreenDeps deps, std::optional<QString> focus, QWidget* parent)
    : QWidget(parent), _deps(std::move(deps)), _focus(std::move(focus)), _state(new SettingsPageState(this)) {
    setObjectName(QStringLiteral("settingsScreen"));
    if (!_deps.services.translate) _deps.services.translate = [](const QString& key) { return key; };
    const TranslateFn tr = _deps.services.translate;
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    // The app bar callback can run after the page is gone, so it holds a QPointer; without the
    // page it still supplies the title but no buttons.
    QPointer<SettingsScreen> self(this);
    new ShellAppBarSlot(this, _layout, [self, tr](const AppBarServices& services) {
        TomekinAppBarOptions options;
        options.title = tr(QStringLiteral("nav_settings"));
        options.automaticallyImplyLeading = false;
        options.showScanAndSearch = false;
        if (!self) return options;
        options.leading = services.settings ? buildDrawerLeading(self, *services.settings, tr) : nullptr;
        QAbstractButton* refresh = buildHeaderIconButton(QStringLiteral("refresh"), tr(QStringLiteral("action_refresh")));
        refresh->setObjectName(QStringLiteral("settingsRefresh"));
        QObject::connect(refresh, &QAbstractButton::clicked, self, [self] {
            if (self) self->refresh();
        });
        options.actions = {refresh, screen_help::buttonFor(screen_help::Screen::Settings, tr)};
        return options;
    });

    // The order of the two addWidget calls matters: showLoading picks index 0 for the spinner and
    // index 1 for the scrolling page.
    _stack = new QStackedWidget(this);
    auto* loadingPage = new QWidget(_stack);
    auto* loadingLayout = new QVBoxLayout(loadingPage);
    auto* spinner = new ProgressSpinner(Qt::white, 36, 3.5, loadingPage);
    spinner->setObjectName(QStringLiteral("settingsLoading"));
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    _stack->addWidget(loadingPage);

    _scroll = new QScrollArea(_stack);
    _scroll->setObjectName(QStringLiteral("settingsScroll"));
    // Tab goes to the controls of the page, which scroll into view; the page itself has nothing
    // to show the focus with.
    _scroll->setFocusPolicy(Qt::NoFocus);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setStyleSheet(style_sheets::clearScrollArea());
    _stack->addWidget(_scroll);
    _layout->addWidget(_stack, 1);

    auto* shortcut = new QShortcut(QKeySequence::Refresh, this);
    // Limits the refresh key to moments when the focus is on this page or one of its children, so
    // it does not fire from elsewhere in the window.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, &SettingsScreen::refresh);

    buildContent();
    if (ThemeProvider* settings = _deps.services.settings) {
        _builtForTheme = settings->themeStyle();
        settings->onChange({ThemeProvider::Setting::Appearance}, this, [this] {
            update();
            // The cards take their colours when built: a new theme builds them again, once the
            // control that changed it has returned.
            if (_deps.services.settings->themeStyle() == _builtForTheme) return;
            // Recorded before the deferred rebuild runs, so another appearance change with the
            // same theme style returns above and does not queue a second rebuild.
            _builtForTheme = _deps.services.settings->themeStyle();
            QTimer::singleShot(0, this, &SettingsScreen::rebuildKeepingPlace);
        });
        // Titles and search words follow the UI language.
        settings->onChange({ThemeProvider::Setting::Language}, this, [this] {
            QTimer::singleShot(0, this, &SettingsScreen::rebuildKeepingPlace);
        });
    }
    connect(_state, &SettingsPageState::reloadRequested, this, [this] {
        // A section may ask for fresh data without the spinner: the page stays in view during the
        // fetch. The request is dropped while a load with the spinner is running, as that one is
        // already reading the data.
        if (_loading) return;
        zone::spawn(fetchSettings());
    });
    // The spinner has to come first. A QCoro task starts running at once, so with nothing to wait
    // for fetchSettings could reach its showLoading(false) before spawn returns, and a later
    // showLoading(true) would leave the spinner up.
    showLoading(true);
    zone::spawn(fetchSettings());
}

SettingsScreen::~SettingsScreen() = default;

// Splits at the last '+': "1.4.2+57" gives version 1.4.2 and build 57, and "1.0+rc+7" gives 1.0+rc
// and 7. Without a '+' the whole name is the version.
QString SettingsScreen::footerText(const QString& versionName) {
    const qsizetype plus = versionName.lastIndexOf(QLatin1Char('+'));
    const QString version = plus < 0 ? versionName : versionName.left(plus);
    const QString build = plus < 0 ? QString() : versionName.mid(plus + 1);
    return QStringLiteral("Shelvio v%1 (%2)").arg(version, build);
}

void SettingsScreen::buildContent() {
    const TranslateFn& tr = _deps.services.translate;
    const ThemeData& theme = ThemeData::current();
    // takeWidget hands ownership back, so the old page must be deleted here. It has to be
    // deleteLater: the old search field belongs to that page and its text is still read below.
    // _entries is emptied because its card pointers lead into the old page.
    QWidget* old = _scroll->takeWidget();
    if (old) old->deleteLater();
    _entries.clear();
    const QString typed = _search ? _search->text() : QString();

    auto* page = new QWidget;
    auto* centre = new QHBoxLayout(page);
    centre->setContentsMargins(16, 16, 16, 0);
    _column = new QWidget(page);
    _column->setMaximumWidth(kSettingsMaxContentWidth);
    centre->addStretch(0);
    centre->addWidget(_column, 1);
    centre->addStretch(0);
    auto* column = new QVBoxLayout(_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    _search = new QLineEdit(_column);
    _search->setObjectName(QStringLiteral("settingsSearch"));
    _search->setPlaceholderText(tr(QStringLiteral("settings_search_hint")));
    _search->setAccessibleName(tr(QStringLiteral("settings_search_hint")));
    _search->setMinimumHeight(48);
    _search->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: none; border-radius: 24px;"
                                          " padding: 0 12px; font-size: 15px; }")
                               .arg(cssColor(theme.card.color.isValid() ? theme.card.color : theme.colors.surface),
                                    cssColor(theme.colors.onSurface)));
    _search->addAction(material_icon::icon(QStringLiteral("search"), theme.colors.onSurfaceVariant, 20),
                       QLineEdit::LeadingPosition);
    QAction* clear = _search->addAction(material_icon::icon(QStringLiteral("clear"), theme.colors.onSurfaceVariant, 20),
                                        QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("settingsSearchClear"));
    clear->setToolTip(tr(QStringLiteral("action_clear")));
    clear->setVisible(false);
    connect(clear, &QAction::triggered, _search, &QLineEdit::clear);
    connect(_search, &QLineEdit::textChanged, this, [this, clear](const QString& text) {
        clear->setVisible(!text.isEmpty());
        _query = text;
        applySearch();
    });
    _search->installEventFilter(this);
    column->addWidget(_search);
    _header = nullptr;
    if (_deps.header) {
        SettingsSectionContext context{_deps.services, *_state, _column};
        _header = _deps.header(context);
        if (_header) column->addWidget(_header);
    }

    _noResults = new QLabel(tr(QStringLiteral("no_results")), _column);
    _noResults->setObjectName(QStringLiteral("settingsNoResults"));
    _noResults->setAlignment(Qt::AlignCenter);
    _noResults->setStyleSheet(
        QStringLiteral("color: %1; font-size: 15px; padding: 24px 0;").arg(cssColor(theme.colors.onSurfaceVariant)));
    _noResults->hide();
    column->addWidget(_noResults);

    _sectionsLayout = new QVBoxLayout;
    _sectionsLayout->setSpacing(12);
    column->addLayout(_sectionsLayout);
    if (_deps.sections) {
        for (const SettingsSection& section : _deps.sections->sections()) {
            QWidget* help = section.helpTopicId.isEmpty() ? nullptr : new HelpAffordance(section.helpTopicId, tr);
            // The build callback and _entries keep the address of the section, not a copy, so the
            // section list must stay alive and must not move its elements while the cards exist.
            const SettingsSection* entry = &section;
            auto* card = new SettingsSectionCard(
                section.idPrefix, section.icon, tr(section.titleKey), help,
                [this, entry](QWidget* parent) -> QWidget* {
                    if (!entry->build) return nullptr;
                    SettingsSectionContext context{_deps.services, *_state, parent};
                    return entry->build(context);
                },
                _column);
            _sectionsLayout->addWidget(card);
            _entries.push_back({&section, card, true});
        }
    }

    _logout = new QPushButton(material_icon::icon(QStringLiteral("logout"), material_palette::kRed600, 20),
                              tr(QStringLiteral("logout")), _column);
    _logout->setObjectName(QStringLiteral("settingsLogout"));
    _logout->setMinimumHeight(50);
    _logout->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 1px solid %1; border-radius: 12px;"
                                          " background: transparent; font-weight: 600; }"
                                          " QPushButton:focus { border: 2px solid %1; }")
                               .arg(material_palette::kRed600.name()));
    connect(_logout, &QPushButton::clicked, this, &SettingsScreen::logout);
    _logout->setVisible(_state->userInfo.hasPassword);
    column->addWidget(_logout);

    _reset = nullptr;
    if (_deps.showResetDialog) {
        _reset = new SystemResetCard(tr(QStringLiteral("system_reset_title")), tr(QStringLiteral("system_reset_subtitle")), _column);
        connect(_reset, &QAbstractButton::clicked, this, [this] { _deps.showResetDialog(this); });
        column->addWidget(_reset);
    }

    _footer = new QLabel(footerText(_deps.versionName), _column);
    _footer->setObjectName(QStringLiteral("settingsFooter"));
    _footer->setAlignment(Qt::AlignCenter);
    _footer->setStyleSheet(style_sheets::smallInk(withAlpha(theme.colors.onSurface, 0.4)));
    _footer->setVisible(!_deps.versionName.isEmpty());
    column->addWidget(_footer);
    column->addSpacing(100);
    column->addStretch(1);
    _scroll->setWidget(page);

    // New cards start closed, so the page counts as not searching. When a typed query is put back,
    // applySearch then sees searching start and opens the cards, as it would after typing.
    _searching = false;
    if (!typed.isEmpty()) {
        // Signals are held back so that textChanged does not run applySearch early; the clear
        // button, normally switched by that handler, is therefore shown by hand. The call at the
        // end does the filtering once, after updateNarrow, because the search keys depend on the
        // narrow flag.
        const QSignalBlocker quiet(_search);
        _search->setText(typed);
        clear->setVisible(true);
    }
    _query = typed;
    updateNarrow();
    applySearch();
}

// Everything worth keeping is read before buildContent replaces the page and is stored by name,
// not pointer: open cards by idPrefix, the focused control by object name, plus the scroll offset.
// A focused control without an object name cannot be found again, so its focus is not restored.
void SettingsScreen::rebuildKeepingPlace() {
    QStringList open;
    for (const Entry& entry : _entries) {
        if (entry.card->isExpanded()) open.append(entry.section->idPrefix);
    }
    const QWidget* focused = QApplication::focusWidget();
    const QString focusName = focused && _scroll->isAncestorOf(focused) ? focused->objectName() : QString();
    const int scrolled = _scroll->verticalScrollBar()->value();
    buildContent();
    for (const Entry& entry : _entries) {
        if (open.contains(entry.section->idPrefix)) entry.card->setExpanded(true);
    }
    // A scroll bar clamps its value to the current range, so the new page needs its full height
    // before the old offset is set; otherwise a deep position would be cut short.
    _scroll->widget()->adjustSize();
    _scroll->verticalScrollBar()->setValue(scrolled);
    if (focusName.isEmpty()) return;
    if (auto* again = _scroll->widget()->findChild<QWidget*>(focusName)) again->setFocus(Qt::OtherFocusReason);
}

void SettingsScreen::applySearch() {
    // Resizes and rebuilds also come through here with an unchanged query, so listeners hear
    // queryChanged only when the text really differs.
    if (_state->query != _query) {
        _state->query = _query;
        emit _state->queryChanged();
    }
    const bool searching = !_query.isEmpty();
    // True only on the step between an empty and a non-empty query. The first letter opens the
    // cards, a second letter leaves alone a card the user has closed meanwhile, and clearing the
    // field closes them again.
    const bool switched = searching != _searching;
    _searching = searching;
    if (_header) _header->setVisible(!searching);
    for (Entry& entry : _entries) {
        const QStringList keys = entry.section->searchKeys ? entry.section->searchKeys(_state->narrow) : QStringList{};
        const bool show = !searching || settings_search::matches(_query, keys, _deps.services.translate);
        // A section starts closed, and open while searching, each time searching starts or stops
        // or the section comes back into the results.
        if (switched || (show && !entry.shown)) entry.card->setExpanded(searching);
        entry.card->setVisible(show);
        entry.shown = show;
    }
    bool found = std::any_of(_entries.begin(), _entries.end(), [](const Entry& entry) { return entry.shown; });
    // The reset card is not one of _entries, so it is matched separately against its title and
    // subtitle, and a hit on it alone is enough to keep the no-results label hidden.
    if (_reset) {
        const QStringList keys{QStringLiteral("system_reset_title"), QStringLiteral("system_reset_subtitle")};
        const bool shown = !searching || settings_search::matches(_query, keys, _deps.services.translate);
        _reset->setVisible(shown);
        found = found || shown;
    }
    _noResults->setVisible(searching && !found);
}

SettingsSectionCard* SettingsScreen::card(const QString& idPrefix) const {
    for (const Entry& entry : _entries) {
        if (entry.section->idPrefix == idPrefix) return entry.card;
    }
    return nullptr;
}

// Reads the flag set by applySearch instead of isVisible(), so the answer is also right while the
// spinner covers the page.
QStringList SettingsScreen::visibleSections() const {
    QStringList shown;
    for (const Entry& entry : _entries) {
        if (entry.shown) shown.append(entry.section->idPrefix);
    }
    return shown;
}

void SettingsScreen::refresh() {
    if (_loading) return;
    showLoading(true);
    zone::spawn(fetchSettings());
}

void SettingsScreen::showLoading(bool loading) {
    _loading = loading;
    const bool hadFocus = _stack->currentWidget() == _scroll && _scroll->isAncestorOf(QApplication::focusWidget());
    _stack->setCurrentIndex(loading ? 0 : 1);
    if (!loading && hadFocus && _search) _search->setFocus();
}

// Reads user info, then the page loads in order, then the search sources, each in its own try
// block so that one failure is logged and the next step still runs. After a suspension the page is
// checked through self before a member is touched, since it may have been destroyed meanwhile.
QCoro::Task<> SettingsScreen::fetchSettings() {
    QPointer<SettingsScreen> self(this);
    try {
        if (_deps.loadUserInfo) {
            const std::optional<UserInfo> info = co_await _deps.loadUserInfo();
            if (!self) co_return;
            if (info) _state->userInfo = *info;
        }
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Error fetching settings: ") + errorText(std::current_exception());
    }
    // Needed in addition to the check inside the try block: when loadUserInfo throws after a
    // suspension, that one is skipped.
    if (!self) co_return;
    for (const auto& load : _deps.pageLoads) {
        try {
            co_await load(_deps.services, *_state);
        } catch (...) {
            qWarning().noquote() << QStringLiteral("Error fetching settings: ") + errorText(std::current_exception());
        }
        // Has to come before the loop advances, because pageLoads is a member of the page and goes
        // away with it.
        if (!self) co_return;
    }
    if (SettingsBackend* sources = _deps.services.searchSettings) {
        try {
            const SearchSettings read = co_await sources->getSearchSettings();
            if (!self) co_return;
            for (const auto& [name, on] : read.fallbackPreferences) _state->setSourcePreference(name, on);
            const QString key = read.apiKey(QStringLiteral("google_books"));
            // An empty key leaves the state as it is; a stored one also turns on the advanced
            // part.
            if (!key.isEmpty()) {
                _state->googleBooksApiKey = key;
                _state->showGoogleBooksAdvanced = true;
            }
        } catch (const BackendError& e) {
            // A core server keeps no search sources for this application: the defaults show.
            if (e.kind() != BackendError::Kind::Unsupported) {
                qWarning().noquote() << QStringLiteral("FFI getSearchSettings failed: ") + QString::fromUtf8(e.what());
            }
        } catch (...) {
            qWarning().noquote() << QStringLiteral("FFI getSearchSettings failed: ") + errorText(std::current_exception());
        }
        if (!self) co_return;
        // Sent after a failed read as well, so listeners settle on whatever the state holds, such
        // as its defaults.
        emit _state->searchSourcesLoaded();
    }
    _logout->setVisible(_state->userInfo.hasPassword);
    // Signalled while the spinner may still be up, so sections connected directly have updated
    // before the page is shown.
    emit _state->userInfoLoaded();
    showLoading(false);
    // Deferred to the next event loop turn, because applyFocus needs a page that has been switched
    // in: it skips a card that is not visible.
    if (_focus) QTimer::singleShot(0, this, &SettingsScreen::applyFocus);
    emit loaded();
}

void SettingsScreen::applyFocus() {
    if (!_focus) return;
    // Taken out of _focus before use, so the jump happens once and a later refresh does not move
    // the page again. A focus handled by focusSheet goes no further; otherwise it is looked up as
    // a section.
    const QString focus = *std::exchange(_focus, std::nullopt);
    if (_deps.focusSheet && _deps.focusSheet(this, _deps.services, focus)) return;
    const SettingsSection* section = _deps.sections ? _deps.sections->forFocus(focus) : nullptr;
    if (!section) return;
    SettingsSectionCard* target = card(section->idPrefix);
    if (!target || !target->isVisible()) return;
    target->setExpanded(true);
    // Opening the card changes heights, so the layout is brought up to date before measuring. A
    // card header that then lies at y 640 is scrolled to offset 640, the top of the view, as far
    // as the scroll range allows.
    _column->layout()->activate();
    _scroll->widget()->adjustSize();
    _scroll->verticalScrollBar()->setValue(target->mapTo(_scroll->widget(), QPoint(0, 0)).y());
    target->header()->setFocus(Qt::OtherFocusReason);
}

void SettingsScreen::logout() {
    if (!_deps.logout) return;
    QPointer<SettingsScreen> self(this);
    // The timer is bound to the page, so a page destroyed within the 200 ms cancels the sign-out.
    QTimer::singleShot(200, this, [self] {
        if (!self) return;
        // The lambda captures nothing and takes its values as parameters: the closure is a
        // temporary that dies at the end of this statement, while parameters are kept in the
        // coroutine frame until signOut finishes.
        zone::spawn([](QPointer<SettingsScreen> page, std::function<QCoro::Task<>()> signOut) -> QCoro::Task<> {
            co_await signOut();
            // If the page disappears during the sign-out, the sign-out still completes and only
            // the navigation is left out.
            if (!page) co_return;
            if (ShellNavigator* navigator = page->_deps.services.navigator) navigator->go(QStringLiteral("/login"));
        }(self, self->_deps.logout));
    });
}

void SettingsScreen::updateNarrow() {
    const QWidget* top = window();
    // Measures the top-level window, not the page, so space taken by widgets beside the page does
    // not make it narrow. A page without an outer window uses its own width.
    const bool narrow = (top && top != this ? top->width() : width()) <= kSettingsNarrowWidth;
    if (narrow == _state->narrow) return;
    _state->narrow = narrow;
    emit _state->narrowChanged(narrow);
}

void SettingsScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool before = _state->narrow;
    updateNarrow();
    // Search keys are asked for with the narrow flag, so crossing the limit can change which
    // sections match; other resizes need no new search.
    if (before != _state->narrow) applySearch();
}

bool SettingsScreen::eventFilter(QObject* watched, QEvent* event) {
    // Escape empties the search before it leaves the page.
    if (watched == _search && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !_search->text().isEmpty()) {
        _search->clear();
        // Consumes the key, so the first Escape only empties the field, and its textChanged brings
        // the sections back. With an empty field the key passes on as usual.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void SettingsScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The style is read on each paint, so the update() in the appearance handler is enough to
    // change the gradient. Without a theme provider an empty style is passed.
    const QString style = _deps.services.settings ? _deps.services.settings->themeStyle() : QString();
    painter.fillRect(rect(), AppDesign::pageGradientForTheme(style).toGradient(rect()));
}
