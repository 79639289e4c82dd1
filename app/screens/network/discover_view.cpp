/*
 * Shows the hub directory with its banners, search box, location filter and a list that loads more
 * as it is scrolled. The view keeps no listing of its own: user actions are turned into queries
 * for the provider, and its changed signal runs rebuild(), which reads the provider's state afresh
 * and picks the loading, error, list or empty page. syncCards() then matches the card widgets to
 * the entries, reusing those at the front that still fit. The first load waits until the view is
 * visible, and later ones come from typing, filters, scrolling or the refresh key. Pickers and
 * timers can finish after the view is gone, so their continuations check a QPointer first.
 */
#include "screens/network/discover_view.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "models/hub_profile.h"
#include "state/app_context.h"
#include "state/hub_directory_provider.h"
#include "state/theme_provider.h"
#include "screens/directory/discover_card.h"
#include "screens/network/discover_banners.h"
#include "screens/network/network_screen_rules.h"
#include "screens/settings/languages_section.h"
#include "services/translation_service.h"
#include "theme/app_design.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/city_picker_sheet.h"
#include "widgets/controls/hub_location_label.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/controls/same_city_banner.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/shell/shell_navigator.h"

namespace {

// The button has no text, so the tooltip doubles as its accessible name. The 20 px radius is half
// of the fixed 40 px size, which makes the hover background a circle.
QToolButton* discoverIconButton(const QString& icon, const QString& tooltip, const QString& name, QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(material_icon::icon(icon, theme.colors.onSurfaceVariant, 22));
    b->setIconSize(QSize(22, 22));
    b->setToolTip(tooltip);
    b->setAccessibleName(tooltip);
    b->setFixedSize(40, 40);
    b->setCursor(Qt::PointingHandCursor);
    // A QToolButton takes focus only by Tab by default; StrongFocus adds focus by click.
    b->setFocusPolicy(Qt::StrongFocus);
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 20px; background: transparent; }"
                                    "QToolButton:hover { background: %1; } QToolButton:focus { border: 2px solid %2; }")
                         .arg(cssColor(withAlpha(theme.colors.onSurface, 0.08)), cssColor(theme.colors.primary)));
    return b;
}

// Created without text: rebuild() fills it in just before the page that holds it is shown.
QLabel* discoverCentredText(QWidget* parent, const QColor& color) {
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 14px; }").arg(cssColor(color)));
    return label;
}

QPushButton* discoverTextButton(const QString& icon, const QString& text, const QString& name, QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    auto* b = new QPushButton(parent);
    if (!icon.isEmpty()) b->setIcon(material_icon::icon(icon, theme.colors.primary, 18));
    b->setText(text);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; font-weight: 600; padding: 6px 12px; }"
                                    "QPushButton:focus { border: 2px solid %1; border-radius: 8px; }")
                         .arg(cssColor(theme.colors.primary)));
    return b;
}

// Takes the location by value, so the string lives in the coroutine frame while the push is
// pending.
QCoro::Task<> discoverPushRoute(ShellNavigator* navigator, QString location) {
    const QVariant none;
    co_await navigator->push(location, none);
}

}  // namespace

DiscoverView::DiscoverView(AppContext& context, QWidget* parent)
    : QWidget(parent), _context(context), _hub(context.hubDirectory()) {
    setObjectName(QStringLiteral("discoverView"));
    const ThemeProvider* theme = &context.settings();
    // The lookup gets a callable that reads the locale from the settings instead of a fixed
    // locale. It holds a plain pointer, so the settings must outlive this view.
    _translate = TranslationService::lookupFor([theme] { return theme->locale(); });
    const ThemeData& look = ThemeData::current();

    auto* column = new QVBoxLayout(this);
    // No bottom margin, so the list scrolls right to the edge; the list body brings its own 12 px
    // at the end.
    column->setContentsMargins(12, 12, 12, 0);
    column->setSpacing(10);
    _bannerSlot = new QVBoxLayout;
    _bannerSlot->setSpacing(8);
    column->addLayout(_bannerSlot);
    // The three banners are created regardless of state; rebuild() shows or hides each one, so the
    // slot layout never changes.
    _publish = new PublishToDirectoryBanner(_hub, context.settings(), &context.shellNavigator(), _translate, this);
    _onboarding = new DirectoryOnboardingBanner(_hub, _translate, this);
    HubDirectoryProvider* hub = &_hub;
    // The banner hands over a country and a city. A missing country becomes an empty string, so
    // the query still carries a country value instead of leaving it unset.
    _sameCity = new SameCityBanner(
        _translate,
        [this](std::optional<QString> country, qint64 cityId) { loadDirectory(std::nullopt, country.value_or(QString()), cityId, false); },
        this);
    _bannerSlot->addWidget(_publish);
    _bannerSlot->addWidget(_onboarding);
    _bannerSlot->addWidget(_sameCity);

    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(4);
    _search = new QLineEdit(this);
    _search->setObjectName(QStringLiteral("directorySearch"));
    _search->setPlaceholderText(tr_("directory_search_hint"));
    _search->setAccessibleName(tr_("directory_search_hint"));
    _search->addAction(material_icon::icon(QStringLiteral("search"), look.colors.onSurfaceVariant, 20), QLineEdit::LeadingPosition);
    _search->setMinimumHeight(40);
    _search->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 10px; padding: 0 8px; background: %2; color: %3; }"
                                          "QLineEdit:focus { border: 2px solid %4; }")
                               .arg(cssColor(withAlpha(look.colors.onSurface, 0.3)), cssColor(look.colors.surface),
                                    cssColor(look.colors.onSurface), cssColor(look.colors.primary)));
    auto* clear = _search->addAction(material_icon::icon(QStringLiteral("clear"), look.colors.onSurfaceVariant, 20), QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("directorySearchClear"));
    clear->setToolTip(tr_("action_clear"));
    // The box starts empty, and textChanged fires only on a change, so the initial state has to be
    // set by hand.
    clear->setVisible(false);
    connect(clear, &QAction::triggered, this, [this] {
        // Stops the timer first, or a pending search from the last keystroke would fire after this
        // load. Clearing the box doesn't restart it, because clear() emits textChanged but not
        // textEdited.
        _debounce.stop();
        _search->clear();
        loadDirectory(std::nullopt, std::nullopt, std::nullopt, false);
    });
    // textEdited reports only changes made by the user, so setting or clearing the text in code
    // starts no search.
    connect(_search, &QLineEdit::textEdited, this, &DiscoverView::onSearchChanged);
    // Listens to textChanged instead, so the clear action also disappears when the box is emptied
    // by code.
    connect(_search, &QLineEdit::textChanged, clear, [clear](const QString& text) { clear->setVisible(!text.isEmpty()); });
    searchRow->addWidget(_search, 1);
    _filter = discoverIconButton(QStringLiteral("filter_list"), tr_("directory_filter_tooltip"), QStringLiteral("directoryFilter"), this);
    connect(_filter, &QToolButton::clicked, this, [this] { zone::spawn(openFilterPicker()); });
    searchRow->addWidget(_filter);
    _preview = discoverIconButton(QStringLiteral("preview"), tr_("peer_view_title"), QStringLiteral("directoryPeerViewAction"), this);
    ShellNavigator* navigator = &context.shellNavigator();
    connect(_preview, &QToolButton::clicked, this, [navigator] { zone::spawn(discoverPushRoute(navigator, QStringLiteral("/peer-view"))); });
    searchRow->addWidget(_preview);
    column->addLayout(searchRow);

    // Single shot, and restarted by onSearchChanged() on each edit, so a run of quick keystrokes
    // ends in one load. The text is read when the timer fires, not when it starts.
    _debounce.setSingleShot(true);
    _debounce.setInterval(kSearchDebounceMs);
    connect(&_debounce, &QTimer::timeout, this, [this] { loadDirectory(_search->text(), std::nullopt, std::nullopt, false); });

    _chip = new QWidget(this);
    _chip->setObjectName(QStringLiteral("directoryFilterChip"));
    auto* chipRow = new QHBoxLayout(_chip);
    chipRow->setContentsMargins(10, 2, 4, 2);
    chipRow->setSpacing(6);
    auto* chipIcon = new QLabel(_chip);
    chipIcon->setPixmap(material_icon::pixmap(QStringLiteral("filter_alt"), look.colors.primary, 16, devicePixelRatioF()));
    chipRow->addWidget(chipIcon);
    _chipLabel = new HubLocationLabel(_chip);
    // The chip is as wide as its line (the label's own policy lets a row squeeze it).
    _chipLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    QFont chipFont = _chipLabel->font();
    chipFont.setPixelSize(13);
    _chipLabel->setFont(chipFont);
    QPalette chipPalette = _chipLabel->palette();
    chipPalette.setColor(QPalette::WindowText, look.colors.primary);
    _chipLabel->setPalette(chipPalette);
    chipRow->addWidget(_chipLabel);
    // The city's name arrives later and widens the chip.
    connect(_chipLabel, &HubLocationLabel::lookupFinished, _chipLabel, [this] {
        _chipLabel->updateGeometry();
        _chip->updateGeometry();
    });
    _chipClear = new QToolButton(_chip);
    _chipClear->setObjectName(QStringLiteral("directoryFilterClear"));
    _chipClear->setIcon(material_icon::icon(QStringLiteral("close"), look.colors.primary, 16));
    _chipClear->setToolTip(tr_("directory_filter_clear"));
    _chipClear->setAccessibleName(tr_("directory_filter_clear"));
    _chipClear->setFocusPolicy(Qt::StrongFocus);
    _chipClear->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 10px; padding: 2px; }"
                                             "QToolButton:focus { border: 2px solid %1; }")
                                  .arg(cssColor(look.colors.primary)));
    // Leaving country and city unset is not how the filter is dropped here: the final argument,
    // clearLocationFilter in the query, asks for it explicitly.
    connect(_chipClear, &QToolButton::clicked, this, [this] { loadDirectory(std::nullopt, std::nullopt, std::nullopt, true); });
    chipRow->addWidget(_chipClear);
    // The selector names the chip's object, so the border and fill are not inherited by the label
    // and button inside it.
    _chip->setStyleSheet(QStringLiteral("QWidget#directoryFilterChip { border: 1px solid %1; border-radius: 16px; background: %2; }")
                             .arg(cssColor(withAlpha(look.colors.primary, 0.5)), cssColor(withAlpha(look.colors.primary, 0.08))));
    // Asks the style to paint this plain widget's background, which is what draws the fill and
    // border set above.
    _chip->setAttribute(Qt::WA_StyledBackground);
    // Left alignment keeps the chip at its size hint; without it the column would stretch it
    // across the full width.
    column->addWidget(_chip, 0, Qt::AlignLeft);

    // The pages are told apart by pointer, in rebuild() and body(), so the order in which they are
    // added to the stack carries no meaning.
    _results = new QStackedWidget(this);
    _results->setObjectName(QStringLiteral("directoryResults"));
    _loadingPage = new QWidget(_results);
    {
        auto* l = new QVBoxLayout(_loadingPage);
        l->addStretch(1);
        l->addWidget(new ProgressSpinner(look.colors.primary, 36, 3.5, _loadingPage), 0, Qt::AlignCenter);
        l->addStretch(1);
    }
    _errorPage = new QWidget(_results);
    {
        auto* l = new QVBoxLayout(_errorPage);
        l->addStretch(1);
        _errorText = discoverCentredText(_errorPage, look.colors.error);
        _errorText->setObjectName(QStringLiteral("directoryError"));
        l->addWidget(_errorText);
        _retry = discoverTextButton(QStringLiteral("refresh"), tr_("action_retry"), QStringLiteral("directoryRetry"), _errorPage);
        // Retries with the text now in the box, which may differ from the search that failed.
        connect(_retry, &QPushButton::clicked, this, [this] { loadDirectory(_search->text(), std::nullopt, std::nullopt, false); });
        l->addWidget(_retry, 0, Qt::AlignCenter);
        l->addStretch(2);
    }
    _scroll = new QScrollArea(_results);
    _scroll->setObjectName(QStringLiteral("directoryList"));
    // The body follows the viewport's width, so cards wrap to fit and the horizontal bar can stay
    // off.
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget(_scroll);
    inner->setObjectName(QStringLiteral("directoryListBody"));
    inner->setAutoFillBackground(false);
    _scroll->viewport()->setAutoFillBackground(false);
    _cardsLayout = new QVBoxLayout(inner);
    _cardsLayout->setContentsMargins(0, 4, 0, 12);
    _cardsLayout->setSpacing(8);
    // The layout order is cards, then this row, then the stretch. syncCards() relies on it:
    // inserting a card at its own index keeps the spinner below the cards and the stretch last.
    _moreRow = new QWidget(inner);
    {
        auto* l = new QHBoxLayout(_moreRow);
        l->addWidget(new ProgressSpinner(look.colors.primary, 24, 2.5, _moreRow), 0, Qt::AlignCenter);
    }
    _cardsLayout->addWidget(_moreRow);
    _cardsLayout->addStretch(1);
    _scroll->setWidget(inner);
    _scroll->setStyleSheet(QStringLiteral("QScrollArea#directoryList { background: transparent; border: none; }"
                                          "QWidget#directoryListBody { background: transparent; }"));
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &DiscoverView::onScrolled);
    // The range changes when cards are added or the view is resized, without any scrolling.
    // Checking then lets a list that leaves little to scroll fetch more without waiting for the
    // user.
    connect(_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &DiscoverView::onScrolled);
    _emptyPage = new QWidget(_results);
    {
        auto* l = new QVBoxLayout(_emptyPage);
        l->addStretch(1);
        _emptyIcon = new QLabel(_emptyPage);
        _emptyIcon->setAlignment(Qt::AlignCenter);
        l->addWidget(_emptyIcon);
        _emptyText = discoverCentredText(_emptyPage, look.colors.onSurfaceVariant);
        _emptyText->setObjectName(QStringLiteral("directoryEmpty"));
        l->addWidget(_emptyText);
        _shareCity = discoverTextButton(QStringLiteral("add_location"), tr_("directory_be_first_share_city"), QStringLiteral("directoryShareCity"),
                                _emptyPage);
        // Drops the location filter first, then opens the settings. Both are spawned, so the page
        // opens without waiting for the listing.
        connect(_shareCity, &QPushButton::clicked, this, [this, navigator] {
            loadDirectory(std::nullopt, std::nullopt, std::nullopt, true);
            zone::spawn(discoverPushRoute(navigator, QStringLiteral("/settings")));
        });
        l->addWidget(_shareCity, 0, Qt::AlignCenter);
        l->addStretch(2);
    }
    _results->addWidget(_loadingPage);
    _results->addWidget(_errorPage);
    _results->addWidget(_scroll);
    _results->addWidget(_emptyPage);
    column->addWidget(_results, 1);

    // Wherever the focus is in the window (the tabs, the app bar, nowhere): the shortcut lives
    // only while the tab is shown, and a dialog, popup or sheet over the tab keeps the key.
    auto* refreshKey = new QShortcut(QKeySequence::Refresh, this);
    refreshKey->setObjectName(QStringLiteral("discoverRefreshKey"));
    // An application-wide shortcut fires whichever of the program's windows is active, which is
    // why the handler has to check the window and the overlays itself.
    refreshKey->setContext(Qt::ApplicationShortcut);
    connect(refreshKey, &QShortcut::activated, this, [this] {
        if (QApplication::activeWindow() != window()) return;
        // A ModalOverlay is a child within this same window, so the active-window test above
        // doesn't notice it. Hidden overlays don't block the refresh.
        for (const ModalOverlay* layer : window()->findChildren<ModalOverlay*>()) {
            if (layer->isVisible()) return;
        }
        zone::spawn(refresh());
    });

    // Connected only after the widgets exist, because rebuild() touches nearly all of them. The
    // direct call below sets the initial state without waiting for a signal.
    connect(hub, &HubDirectoryProvider::changed, this, &DiscoverView::rebuild);
    rebuild();
}

DiscoverView::~DiscoverView() = default;

QString DiscoverView::tr_(const char* key) const { return _translate(QLatin1String(key)); }

// By the time the show event arrives isVisible() is true, so the check in scheduleFirstLoad() can
// pass here, whereas the call made during construction returned early.
void DiscoverView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    scheduleFirstLoad();
}

// Queues the initial load if nothing has been asked of the directory yet. It is called on show and
// at the end of each rebuild(), so it must be cheap and harmless to repeat.
void DiscoverView::scheduleFirstLoad() {
    if (_firstLoadScheduled || !isVisible()) return;
    // Any sign of an earlier load stops it. An empty result with nothing more to fetch must not be
    // requested again, and an error is left to the retry button; otherwise each changed signal
    // would lead to another load, and that to another signal.
    if (!_hub.directory().isEmpty() || _hub.listing().isLoadingDirectory() || _hub.listing().directorySearch() || !_hub.listing().hasMoreDirectory() ||
        _hub.listing().directoryError()) {
        return;
    }
    // Covers the gap before the timer runs, when isLoadingDirectory() doesn't yet show the load.
    // Several rebuilds in that gap still queue just one.
    _firstLoadScheduled = true;
    QPointer<DiscoverView> self(this);
    // The zero timer moves the load to a later pass of the event loop, so it doesn't start inside
    // a show event or inside rebuild(), which may itself be handling the provider's signal.
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        // Cleared before the loads start; from here the provider's own state keeps further calls
        // out.
        self->_firstLoadScheduled = false;
        zone::spawn(self->_hub.listing().loadDirectory());
        zone::spawn(self->_hub.listing().loadSameCityHighlight());
    });
}

// Answers from the page on display, not from the provider, so it reflects the last rebuild().
DiscoverView::Body DiscoverView::body() const {
    const QWidget* page = _results->currentWidget();
    if (page == _loadingPage) return Body::Loading;
    if (page == _errorPage) return Body::Error;
    if (page == _scroll) return Body::List;
    return Body::Empty;
}

// Brings the whole view in line with the provider. It carries nothing over from the previous run
// except the reusable cards, so it can be called at any time and any number of times.
void DiscoverView::rebuild() {
    const std::optional<DirectoryConfig>& config = _hub.config();
    // The offer also shows while no config is present, not just when the config says the library
    // is unlisted.
    _publish->setVisible(!config || !config->isListed);
    _onboarding->setVisible(!_hub.registration().onboardingSeen());
    _sameCity->setVisible(_hub.listing().shouldShowSameCityBanner());
    if (_hub.listing().shouldShowSameCityBanner()) {
        _sameCity->setFacts({.count = _hub.listing().sameCityCount(),
                             .hasMore = _hub.listing().sameCityHasMore(),
                             .countryHint = _hub.listing().sameCityCountryHint(),
                             .localCityId = _hub.location().localCityId()});
    }
    // Either a country or a city counts as a location filter. This one flag drives the filter
    // icon, the chip and the text of the empty page, so they can't disagree.
    const bool location = _hub.listing().directoryCountry() || _hub.listing().directoryCityId();
    const ThemeData& look = ThemeData::current();
    _filter->setIcon(material_icon::icon(location ? QStringLiteral("filter_alt") : QStringLiteral("filter_list"),
                                         location ? look.colors.primary : look.colors.onSurfaceVariant, 22));
    _chip->setVisible(location);
    if (location) {
        _chipLabel->setLocation(_hub.listing().directoryCountry(), _hub.listing().directoryCityId());
        // The chip is as wide as its line: its own place in the column follows the label.
        _chipLabel->updateGeometry();
        _chip->updateGeometry();
    }

    const QList<HubProfile>& entries = _hub.directory();
    // Loading and error take over the page only if there are no entries. With 20 cards on screen,
    // a reload or a failed request leaves the list in place. Loading is tested before the error,
    // so a retry shows the spinner even if the old error is still set.
    if (_hub.listing().isLoadingDirectory() && entries.isEmpty()) {
        _results->setCurrentWidget(_loadingPage);
    } else if (_hub.listing().directoryError() && entries.isEmpty()) {
        _errorText->setText(*_hub.listing().directoryError());
        _results->setCurrentWidget(_errorPage);
    } else if (!entries.isEmpty()) {
        syncCards();
        _moreRow->setVisible(_hub.listing().hasMoreDirectory());
        _results->setCurrentWidget(_scroll);
    } else {
        // The icon, the message and the share button all follow from the same two facts, whether a
        // search is set and whether a location is set; the last also depends on the user's
        // share-city setting.
        const network_rules::DiscoverFilters filters{.search = _hub.listing().directorySearch().has_value(), .location = location};
        const network_rules::DiscoverEmpty empty = network_rules::discoverEmptyCase(filters);
        _emptyIcon->setPixmap(material_icon::pixmap(network_rules::discoverEmptyIcon(empty), look.colors.onSurfaceVariant, 48,
                                                    devicePixelRatioF()));
        _emptyText->setText(_translate(network_rules::discoverEmptyKey(empty)));
        _shareCity->setVisible(network_rules::offersShareCity(filters, _hub.location().shareCity()));
        // With no entries this removes the cards left from the previous listing and returns the
        // scroll bar to the top.
        syncCards();
        _results->setCurrentWidget(_emptyPage);
    }
    scheduleFirstLoad();
}

// Makes card i show entry i. It keeps the longest run of leading cards whose profile equals the
// entry at the same index, drops the rest and creates what is missing. With cards A B C and
// entries A B D E, keep is 2: C goes, and D and E are added at 2 and 3.
void DiscoverView::syncCards() {
    const QList<HubProfile>& entries = _hub.directory();
    // A listing that grew keeps its cards and adds the new ones; any other change starts over.
    qsizetype keep = 0;
    while (keep < _cards.size() && keep < entries.size() && _cards[keep]->profile() == entries[keep]) ++keep;
    if (keep < _cards.size()) {
        // Deletion is deferred, since a card may still be handling the event that led here. Until
        // then the old cards remain in the layout, but new ones are inserted at lower positions
        // and so appear ahead of them.
        for (qsizetype i = keep; i < _cards.size(); ++i) _cards[i]->deleteLater();
        _cards.resize(keep);
        // Back to the top only if no card was kept; when the list merely grew, the reader's
        // position stays.
        if (keep == 0) _scroll->verticalScrollBar()->setValue(0);
    }
    QWidget* body = _scroll->widget();
    for (qsizetype i = keep; i < entries.size(); ++i) {
        auto* card = new DiscoverCard(entries[i], _context, body);
        // The index in the layout equals the index in _cards, which puts the card before the
        // spinner row and the stretch.
        _cardsLayout->insertWidget(static_cast<int>(i), card);
        _cards.append(card);
    }
}

// Starting a running QTimer restarts its interval, so the wait counts from the latest keystroke.
void DiscoverView::onSearchChanged(const QString&) { _debounce.start(); }

void DiscoverView::onScrolled() {
    // The scroll bar's signals also arrive while another page is shown, hence the page check. The
    // loading check prevents a second request while one is under way, as these signals come in
    // quick succession.
    if (body() != Body::List || !_hub.listing().hasMoreDirectory() || _hub.listing().isLoadingDirectory()) return;
    const QScrollBar* bar = _scroll->verticalScrollBar();
    // Loads ahead of the end, once the remaining distance is kLoadMoreDistance or less. If the
    // maximum itself is no larger than that, the test already passes at the top of the list.
    if (bar->value() >= bar->maximum() - kLoadMoreDistance) zone::spawn(_hub.listing().loadMoreDirectory());
}

// Common route for the search, filter and retry actions. It starts the load and returns; the
// outcome reaches the view through the provider's changed signal. An unset argument and an empty
// string are passed on as different things.
void DiscoverView::loadDirectory(std::optional<QString> search, std::optional<QString> country, std::optional<int64_t> cityId,
                                 bool clearLocation) {
    HubDirectoryQuery query;
    query.search = std::move(search);
    query.country = std::move(country);
    query.cityId = cityId;
    query.clearLocationFilter = clearLocation;
    zone::spawn(_hub.listing().loadDirectory(std::move(query)));
}

QCoro::Task<> DiscoverView::refresh() {
    QPointer<DiscoverView> self(this);
    HubDirectoryQuery query;
    // Uses the text now in the box, so an edit still waiting for the debounce is included. An
    // empty box sends an empty string, not an unset search. Country and city are left unset and
    // the clear flag is untouched.
    query.search = _search->text();
    // QCoro tasks start running when they are called, so both requests are under way before the
    // first wait. The refresh ends when both have finished.
    QCoro::Task<> list = _hub.listing().loadDirectory(std::move(query));
    QCoro::Task<> sameCity = _hub.listing().loadSameCityHighlight();
    co_await std::move(list);
    co_await std::move(sameCity);
}

QCoro::Task<> DiscoverView::openFilterPicker() {
    QPointer<DiscoverView> self(this);
    // The language is read into a local before the wait, so it lives in the coroutine frame for as
    // long as the picker is open.
    const QString language = _context.settings().locale().languageCode();
    const std::optional<QString> code = co_await languages_section::pickCountry(this, _translate, language);
    // Stops if the view was destroyed while the picker was open, or if it was closed without a
    // country; the current filter then stays as it is.
    if (!self || !code) co_return;
    HubDirectoryQuery query;
    // The country is applied on its own first, with the city id set to 0 instead of left unset.
    // The city sheet opens only after this load has finished, and picking a city there starts a
    // second load.
    query.country = *code;
    query.cityId = 0;
    co_await _hub.listing().loadDirectory(std::move(query));
    if (!self) co_return;
    pickCity(*code);
}

void DiscoverView::pickCity(const QString& country) {
    QPointer<DiscoverView> self(this);
    // The callback can run long after this method returns, so it copies the country: the parameter
    // refers to a local of openFilterPicker(), which ends right after the call. The QPointer
    // covers a view destroyed while the sheet is open.
    CityPickerSheet::open(this, country, _translate, [self, country](std::optional<CityRecord> record) {
        // Closed without a pick: the country alone stays the filter.
        if (self && record) self->loadDirectory(std::nullopt, country, record->id, false);
    });
}
