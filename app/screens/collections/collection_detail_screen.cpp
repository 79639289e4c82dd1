/*
 * Runs the page of one collection: loads its books, shows them under a header with counts, and
 * stores changes of ownership, series and volume order. A page opened with only an id looks up its
 * record first; start() then builds the actions and loads the books. State members are changed
 * first and the rebuild methods draw the parts anew from them. _generation lets only the newest
 * load apply, and ownership and volume writes pass through a queue where a waiting entry can be
 * replaced. Coroutines hold the page in a QPointer and check it after an await.
 */
#include "screens/collections/collection_detail_screen.h"

#include <QCheckBox>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "backends/book_changes.h"
#include "backends/catalogue_backend.h"
#include "backends/collections_backend.h"
#include "models/book.h"
#include "models/copy.h"
#include "platform/preferences_store.h"
#include "state/book_refresh_notifier.h"
#include "state/theme_provider.h"
#include "screens/collections/collection_book_row.h"
#include "screens/collections/collection_dialogs.h"
#include "screens/collections/collection_write_queue.h"
#include "widgets/shell/page_navigation.h"
#include "widgets/shell/shell_app_bar_slot.h"
#include "theme/app_design.h"
#include "theme/material_palette.h"
#include "theme/theme_data.h"
#include "utils/collection_display.h"
#include "utils/errors.h"
#include "utils/failure_text.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/text_labels.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/book_views/book_status.h"
#include "widgets/controls/material_icon.h"
#include "widgets/book_views/not_owned_treatment.h"
#include "widgets/messages/premium_empty_state.h"
#include "widgets/shell/shell_navigator.h"
#include "widgets/controls/toggle_switch.h"

namespace {

const QString kSeriesHelpDismissedKey = QStringLiteral("series_help_dismissed");

QString quotedTitle(const QString& title) { return QStringLiteral("\"") + title + QStringLiteral("\""); }

// A rebuilt part's old views go at once from the screen, and from memory after the event.
void discardCollectionView(QWidget* view) {
    view->hide();
    // Not deleted directly, because a rebuild can be started by a child of the view being
    // replaced. The help's close button is one: its click leads to rebuildSeriesSection() while
    // its signal is still being delivered.
    view->deleteLater();
}

}  // namespace

// A given record supplies the id, and the id argument counts only without one. Missing
// dependencies are filled in before the layout is built, because the app bar's callback and the
// add button already use translate. The page ends up either in start() or, without a record,
// waiting for findCollection().
CollectionDetailScreen::CollectionDetailScreen(QString collectionId, std::optional<Collection> collection, Dependencies deps,
                                               QWidget* parent)
    : QWidget(parent),
      _collectionId(collection ? collection->id() : std::move(collectionId)),
      _collection(std::move(collection)),
      _deps(std::move(deps)),
      _writes(CollectionWriteQueue::of(_collectionId)) {
    setObjectName(QStringLiteral("collectionDetailScreen"));
    // Has to come first: the defaults below copy translate and would otherwise keep an empty
    // function. The fallback shows the key itself.
    if (!_deps.translate) _deps.translate = [](const QString& key) { return key; };
    // This default and the ones below capture translate by value and not the page, so they do not
    // depend on the page's lifetime.
    if (!_deps.askRename) {
        TranslateFn translate = _deps.translate;
        _deps.askRename = [translate](QWidget* context, QString current) {
            return collection_dialogs::showRenameCollectionDialog(context, std::move(current), translate);
        };
    }
    if (!_deps.askDelete) {
        TranslateFn translate = _deps.translate;
        CollectionsBackend* collections = _deps.collections;
        _deps.askDelete = [translate, collections](QWidget* context, QString id) {
            return collection_dialogs::confirmCollectionDeletion(context, *collections, std::move(id), translate);
        };
    }
    if (!_deps.confirmRemove) {
        TranslateFn translate = _deps.translate;
        _deps.confirmRemove = [translate](QWidget* context, QString title) {
            return collection_dialogs::confirmRemoveBook(context, std::move(title), translate);
        };
    }
    if (!_deps.editVolume) {
        TranslateFn translate = _deps.translate;
        _deps.editVolume = [translate](QWidget* context, std::optional<int> current) {
            return series_ordering::showVolumeEditor(context, current, translate);
        };
    }

    if (!_deps.pickImportFile) _deps.pickImportFile = collection_dialogs::pickImportFile;
    if (!_deps.askImportOwned) {
        TranslateFn translate = _deps.translate;
        _deps.askImportOwned = [translate](QWidget* context, QString fileName) {
            return collection_dialogs::askImportOwned(context, std::move(fileName), translate);
        };
    }

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    _band = new QWidget(this);
    _band->setObjectName(QStringLiteral("collectionBand"));
    _band->setAttribute(Qt::WA_StyledBackground, true);
    auto* bandLayout = new QVBoxLayout(_band);
    bandLayout->setContentsMargins(0, 0, 0, 0);
    bandLayout->setSpacing(0);
    outer->addWidget(_band);
    // The bar lies over the band, which starts under the window's top edge.
    _appBar = new ShellAppBarSlot(this, bandLayout, [this](const AppBarServices&) {
        TomekinAppBarOptions options;
        options.title = displayName();
        options.transparent = true;
        options.collectionId = _collectionId;
        options.collectionName = displayName();
        // Both are unset until start() has called buildActions(). A page still looking up its
        // record has a bar without them, and start() rebuilds the bar to bring them in.
        if (_batchScanCard) options.quickActionCustomCard = _batchScanCard;
        if (_actionGrid) options.quickActionExtras = {_actionGrid};
        return options;
    });
    _header = new QWidget(_band);
    _header->setObjectName(QStringLiteral("collectionHeader"));
    bandLayout->addWidget(_header);
    _bodyLayout = new QVBoxLayout;
    _bodyLayout->setContentsMargins(0, 0, 0, 0);
    _bodyLayout->setSpacing(0);
    outer->addLayout(_bodyLayout, 1);

    _seriesSection = new QWidget(this);
    _seriesSection->setObjectName(QStringLiteral("collectionSeriesSection"));
    _bodyLayout->addWidget(_seriesSection);
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("collectionScroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    // The rows and the state panel share one scroll area. rebuildList() fills the panel and
    // empties the rows, or the other way round. The panel's stretch gives it the spare height, so
    // that a spinner or a message can stand in the middle.
    _list = new CollectionBookList(content);
    contentLayout->addWidget(_list);
    _listState = new QWidget(content);
    _listState->setObjectName(QStringLiteral("collectionListState"));
    new QVBoxLayout(_listState);
    contentLayout->addWidget(_listState, 1);
    _scroll->setWidget(content);
    _bodyLayout->addWidget(_scroll, 1);
    connect(_list, &CollectionBookList::moveRequested, this, [this](int from, int to) { reorderVolumes(from, to); });

    const ThemeData& theme = ThemeData::current();
    // The button belongs to no layout and floats over the list; resizeEvent() gives it its place
    // and keeps it on top.
    _fab = new QPushButton(this);
    _fab->setObjectName(QStringLiteral("collectionAddBook"));
    _fab->setAccessibleName(_deps.translate(QStringLiteral("add_book_button")));
    _fab->setToolTip(_deps.translate(QStringLiteral("add_book_button")));
    _fab->setIcon(material_icon::icon(QStringLiteral("add"), theme.colors.onPrimary, 26));
    _fab->setIconSize(QSize(26, 26));
    _fab->setFixedSize(56, 56);
    _fab->setStyleSheet(QStringLiteral("QPushButton#collectionAddBook { background: %1; border: none; border-radius: 16px; }"
                                       "QPushButton#collectionAddBook:focus { border: 3px solid %2; }")
                            .arg(cssColor(theme.colors.primary), cssColor(theme.colors.onSurface)));
    connect(_fab, &QPushButton::clicked, this, [this] { zone::spawn(addBook()); });
    SnackBarMessenger::markFloatingAction(_fab);
    _fab->raise();

    // With a record, the first drawing is left to refreshBooks(), which start() launches. Without
    // one the page has to be drawn here, so that it shows a spinner while the lookup runs.
    if (_collection) {
        start();
    } else {
        rebuildAll();
        zone::spawn(findCollection());
    }
}

CollectionDetailScreen::~CollectionDetailScreen() = default;

// Needs a record in _collection. It is reached once, either from the constructor or from a
// successful findCollection(). The actions are built before the bar is rebuilt, since the bar's
// callback reads their pointers.
void CollectionDetailScreen::start() {
    // From here on the page goes by its own flag. toggleSeries() changes _isSeries and leaves the
    // record in _collection as it was.
    _isSeries = _collection->isSeries();
    buildActions();
    // The bar takes the name and the actions (it is there already when the record was looked up).
    _appBar->rebuild();
    zone::spawn(loadSeriesHelpDismissed());
    zone::spawn(refreshBooks());
}

// Fetches the list of collections and picks the record by id. The result goes to _collection only
// after the page check, so a page closed during the fetch is left alone.
QCoro::Task<> CollectionDetailScreen::findCollection() {
    QPointer<CollectionDetailScreen> self(this);
    std::optional<QString> failure;
    std::optional<Collection> found;
    const QString id = _collectionId;
    try {
        const QList<Collection> all = co_await _deps.collections->getCollections();
        for (const Collection& c : all) {
            if (c.id() == id) found = c;
        }
        // A missing collection is treated as a failure, so that the page shows an error instead of
        // its spinner for good.
        if (!found) failure = QStringLiteral("Collection not found: ") + id;
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    if (failure) {
        // With _loadError set, rebuildList() passes its case for an unknown record and shows the
        // error. _loadsApplied and settled follow a failure as they follow a success, so a failed
        // lookup also counts as a finished load.
        _loadError = failure;
        rebuildAll();
        ++_loadsApplied;
        emit settled();
        co_return;
    }
    _collection = found;
    start();
}

QString CollectionDetailScreen::displayName() const {
    // Until the record is found the page goes under a general title, which the bar also shows.
    if (!_collection) return _deps.translate(QStringLiteral("collection_title"));
    return collection_display::collectionDisplayName(_deps.translate, _collection->source(), _collection->name());
}

QString CollectionDetailScreen::title() const { return displayName(); }

ShellNavigator* CollectionDetailScreen::navigator() const {
    return page_nav::navigatorFor(const_cast<CollectionDetailScreen*>(this), _deps.navigator);
}

bool CollectionDetailScreen::seriesHelpShown() const { return _seriesHelp && !_seriesHelp->isHidden(); }

// All three have to be quiet. The two counts cover this page's own requests, without the ones
// replaced while waiting; the queue is obtained by collection id and is asked as well.
bool CollectionDetailScreen::writesIdle() const {
    return _volumeStoresPending == 0 && _togglesPending.isEmpty() && _writes->idle();
}

// A dragged order comes before the loaded list, so the page shows it before it is stored. With
// neither, as after a failed load, the result is an empty list.
QList<CollectionBook> CollectionDetailScreen::shownBooks() const {
    if (_reorderedBooks) return *_reorderedBooks;
    if (_books) return *_books;
    return {};
}

QList<CollectionBookRow*> CollectionDetailScreen::rows() const { return _list->rows(); }

void CollectionDetailScreen::showError(const QString& key, const QString& failure) {
    AppSnackBar::error(this, _deps.translate(key) + QStringLiteral(": ") + failure);
}

void CollectionDetailScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // On a page 400 pixels wide the 56-pixel button starts at 400 - 56 - 20 = 324, which leaves a
    // margin of 20. The height is worked out in the same way.
    _fab->move(width() - _fab->width() - 20, height() - _fab->height() - 20);
    _fab->raise();
}

// ---- Loading ------------------------------------------------------------------------------------

QCoro::Task<> CollectionDetailScreen::refreshBooks() {
    if (!_collection) co_return;
    QPointer<CollectionDetailScreen> self(this);
    // Each load takes the next number and only the newest may apply its result. If load 5 starts
    // while load 4 is waiting, the answer to 4 finds _generation at 5 and is dropped without
    // changing the books or emitting settled.
    const quint64 generation = ++_generation;
    // A reload gives up the dragged order. Otherwise shownBooks() would go on preferring it to the
    // list that arrives, and rebuildList() would show neither the spinner nor a load error.
    _reorderedBooks.reset();
    _loading = true;
    _loadError.reset();
    rebuildAll();
    std::optional<QString> failure;
    QList<CollectionBook> books;
    const QString id = _collectionId;
    try {
        books = co_await _deps.collections->getCollectionBooks(id);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self || generation != _generation) co_return;
    // An overtaken load has returned above and leaves the flag alone, because a newer load may
    // still be running.
    _loading = false;
    if (failure) {
        // The earlier list goes too, so that old books do not pass for the current ones beside the
        // error.
        _books.reset();
        _loadError = failure;
    } else {
        _books = books;
    }
    ++_loadsApplied;
    rebuildAll();
    emit settled();
}

QCoro::Task<> CollectionDetailScreen::loadSeriesHelpDismissed() {
    PreferencesStore& store = _deps.preferences ? *_deps.preferences : PreferencesStore::instance();
    // A preference that was never written counts as not dismissed. The section is drawn again
    // afterwards because the help depends on this flag.
    _seriesHelpDismissed = store.getBool(kSeriesHelpDismissedKey).value_or(false);
    rebuildSeriesSection();
    co_return;
}

// ---- Building -----------------------------------------------------------------------------------

void CollectionDetailScreen::rebuildAll() {
    rebuildHeader();
    rebuildSeriesSection();
    rebuildList();
}

QWidget* CollectionDetailScreen::buildStatCard(const QString& value, const QString& label, const QString& icon,
                                               const QColor& color, QWidget* parent) {
    auto* card = new QWidget(parent);
    // The label arrives translated, so this object name changes with the interface language.
    card->setObjectName(QStringLiteral("collectionStat:") + label);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(4, 2, 4, 2);
    column->setSpacing(2);
    auto* mark = new QLabel(card);
    mark->setPixmap(material_icon::pixmap(icon, color, 22, devicePixelRatioF()));
    mark->setAlignment(Qt::AlignCenter);
    column->addWidget(mark);
    auto* number = new QLabel(value, card);
    number->setObjectName(QStringLiteral("collectionStatValue"));
    number->setAlignment(Qt::AlignCenter);
    QFont nf = number->font();
    nf.setPixelSize(20);
    nf.setWeight(QFont::Bold);
    number->setFont(nf);
    number->setStyleSheet(QStringLiteral("color: white;"));
    column->addWidget(number);
    auto* caption = new QLabel(label, card);
    caption->setAlignment(Qt::AlignCenter);
    caption->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.85); font-size: 12px;"));
    column->addWidget(caption);
    // Joins the number and its caption, for instance "12 Books", so that the card can be announced
    // as a whole.
    card->setAccessibleName(value + QLatin1Char(' ') + label);
    return card;
}

void CollectionDetailScreen::rebuildHeader() {
    const ThemeData& theme = ThemeData::current();
    // A widget takes only one layout, so the old one must go before the new one is created.
    // Deleting a layout leaves its widgets alive, which is why the children are discarded
    // separately.
    delete _header->layout();
    for (QWidget* child : _header->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) discardCollectionView(child);
    auto* band = new QVBoxLayout(_header);
    band->setContentsMargins(16, 8, 16, 14);
    _band->setStyleSheet(QStringLiteral("#collectionBand { background: %1; }")
                             .arg(AppDesign::appBarGradientForTheme(theme.themeId).toStyleSheet()));
    auto* card = new QFrame(_header);
    card->setObjectName(QStringLiteral("collectionHeaderCard"));
    card->setStyleSheet(QStringLiteral("#collectionHeaderCard { background: rgba(255,255,255,0.16); border-radius: 16px; }"));
    auto* inner = new QVBoxLayout(card);
    inner->setContentsMargins(16, 12, 16, 12);
    inner->setSpacing(10);
    const std::optional<QString> description = _collection ? _collection->description() : std::nullopt;
    if (description && !description->trimmed().isEmpty()) {
        QLabel* text = text_labels::wrapped(*description, card);
        text->setObjectName(QStringLiteral("collectionDescription"));
        text->setAlignment(Qt::AlignCenter);
        text->setStyleSheet(QStringLiteral("color: white;"));
        // Room for three lines and 2 pixels more: a line spacing of 16 gives a limit of 50 pixels.
        // A longer description is cut off there.
        text->setMaximumHeight(text->fontMetrics().lineSpacing() * 3 + 2);
        inner->addWidget(text);
    }
    const collection_detail_rules::Counts c = counts();
    auto* stats = new QHBoxLayout;
    stats->setSpacing(8);
    stats->addWidget(buildStatCard(QString::number(c.books), _deps.translate(QStringLiteral("books")), QStringLiteral("local_library"),
                                   Qt::white, card), 1);
    // An empty collection shows its book count alone; owned and wanted would both be 0.
    if (c.books > 0) {
        const auto divider = [card] {
            auto* line = new QFrame(card);
            line->setFixedWidth(1);
            line->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.35);"));
            return line;
        };
        // The wanted colour, light enough to read on the band in a dark theme too.
        const QColor wantedFill = ownership_badge::colorsFor(theme).fill;
        // A factor of 260 multiplies the brightness of the colour by 2.6; a light theme uses the
        // fill unchanged.
        const QColor wantedOnBand = theme.colors.dark ? wantedFill.lighter(260) : wantedFill;
        stats->addWidget(divider());
        stats->addWidget(buildStatCard(QString::number(c.owned), _deps.translate(QStringLiteral("status_owned")),
                                       QStringLiteral("check_circle"), QColor(0x69, 0xF0, 0xAE), card), 1);
        stats->addWidget(divider());
        stats->addWidget(buildStatCard(QString::number(c.wanted), _deps.translate(QStringLiteral("status_wanted")),
                                       QStringLiteral("bookmark_add"), wantedOnBand, card), 1);
    }
    inner->addLayout(stats);
    band->addWidget(card);
}

void CollectionDetailScreen::rebuildSeriesSection() {
    delete _seriesSection->layout();
    for (QWidget* child : _seriesSection->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) discardCollectionView(child);
    // The old widgets are about to be deleted, so the pointers are cleared before the early return
    // below. seriesHelpShown() would otherwise read a deleted widget.
    _seriesSwitch = nullptr;
    _seriesHelp = nullptr;
    // The favourites are not offered as a series, and without a record there is nothing to switch
    // yet.
    if (!_collection || _collection->isFavorites()) {
        _seriesSection->hide();
        return;
    }
    _seriesSection->show();
    const ThemeData& theme = ThemeData::current();
    auto* outer = new QVBoxLayout(_seriesSection);
    outer->setContentsMargins(16, 10, 16, 2);
    auto* card = new QFrame(_seriesSection);
    card->setObjectName(QStringLiteral("collectionSeriesCard"));
    card->setStyleSheet(QStringLiteral("#collectionSeriesCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                            .arg(_isSeries ? cssColor(withAlpha(theme.colors.primary, 0.08)) : QStringLiteral("transparent"),
                                 cssColor(theme.colors.outlineVariant)));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 6, 12, 6);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(card);
    icon->setPixmap(material_icon::pixmap(QStringLiteral("auto_stories"), _isSeries ? theme.colors.primary : theme.colors.onSurfaceVariant,
                                          22, devicePixelRatioF()));
    row->addWidget(icon);
    auto* label = new QLabel(_deps.translate(QStringLiteral("collection_series_toggle")), card);
    QFont lf = label->font();
    lf.setWeight(QFont::DemiBold);
    label->setFont(lf);
    row->addWidget(label, 1);
    auto* toggle = new ToggleSwitch(card);
    toggle->setObjectName(QStringLiteral("collectionSeriesSwitch"));
    toggle->setAccessibleName(_deps.translate(QStringLiteral("collection_series_toggle")));
    // Set before the signal is connected, so that drawing the switch is not taken for a toggle by
    // the user.
    toggle->setChecked(_isSeries);
    label->setBuddy(toggle);
    connect(toggle, &QCheckBox::toggled, this, [this](bool on) {
        // toggleSeries() rebuilds this section and discards the very switch that is sending the
        // signal. The timer moves that to the event loop, after the signal has been handled. With
        // the page as its context, the call is dropped if the page is destroyed first.
        QTimer::singleShot(0, this, [this, on] { zone::spawn(toggleSeries(on)); });
    });
    row->addWidget(toggle);
    _seriesSwitch = toggle;
    column->addLayout(row);
    if (_isSeries && !_seriesHelpDismissed) {
        auto* help = new QFrame(card);
        help->setObjectName(QStringLiteral("collectionSeriesHelp"));
        help->setStyleSheet(QStringLiteral("#collectionSeriesHelp { background: %1; border-radius: 10px; }")
                                .arg(cssColor(withAlpha(theme.colors.primary, 0.10))));
        auto* helpRow = new QHBoxLayout(help);
        helpRow->setContentsMargins(10, 8, 6, 8);
        auto* info = new QLabel(help);
        info->setPixmap(material_icon::pixmap(QStringLiteral("info_outline"), theme.colors.primary, 18, devicePixelRatioF()));
        helpRow->addWidget(info, 0, Qt::AlignTop);
        QLabel* text = text_labels::wrapped(_deps.translate(QStringLiteral("series_help_text")), help);
        helpRow->addWidget(text, 1);
        auto* close = new QToolButton(help);
        close->setObjectName(QStringLiteral("collectionSeriesHelpClose"));
        close->setIcon(material_icon::icon(QStringLiteral("close"), theme.colors.onSurfaceVariant, 16));
        close->setToolTip(_deps.translate(QStringLiteral("close")));
        close->setAccessibleName(_deps.translate(QStringLiteral("close")));
        close->setAutoRaise(true);
        close->setFocusPolicy(Qt::StrongFocus);
        connect(close, &QToolButton::clicked, this, [this] { zone::spawn(dismissSeriesHelp()); });
        helpRow->addWidget(close, 0, Qt::AlignTop);
        column->addWidget(help);
        _seriesHelp = help;
    }
    outer->addWidget(card);
}

// Draws one of five cases, tested in this order: record unknown, load running, load failed, no
// books, rows. The first four fill the state panel, empty the row list and return.
void CollectionDetailScreen::rebuildList() {
    delete _listState->layout();
    for (QWidget* child : _listState->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) discardCollectionView(child);
    _empty = nullptr;
    auto* state = new QVBoxLayout(_listState);
    state->setContentsMargins(16, 24, 16, 24);
    const ThemeData& theme = ThemeData::current();
    const QList<CollectionBook> books = shownBooks();
    // No record and no error means that the lookup is still running. After a failed lookup the
    // error case further down is drawn instead.
    if (!_collection && !_loadError) {
        state->addStretch(1);
        state->addWidget(new ProgressSpinner(theme.colors.primary, 32, 3, _listState), 0, Qt::AlignCenter);
        state->addStretch(1);
        _list->setRows({}, 0);
        return;
    }
    // A dragged order is worth showing at once, so here and in the error case it takes precedence
    // over the state of the last load.
    if (_loading && !_reorderedBooks) {
        state->addStretch(1);
        auto* spinner = new ProgressSpinner(theme.colors.primary, 32, 3, _listState);
        spinner->setObjectName(QStringLiteral("collectionLoading"));
        state->addWidget(spinner, 0, Qt::AlignCenter);
        state->addStretch(1);
        _list->setRows({}, 0);
        return;
    }
    if (_loadError && !_reorderedBooks) {
        QLabel* error = text_labels::wrapped(_deps.translate(QStringLiteral("error")) + QStringLiteral(": ") + *_loadError, _listState);
        error->setObjectName(QStringLiteral("collectionLoadError"));
        error->setAlignment(Qt::AlignCenter);
        state->addStretch(1);
        state->addWidget(error);
        state->addStretch(1);
        _list->setRows({}, 0);
        return;
    }
    if (books.isEmpty()) {
        PremiumEmptyState::Options options;
        options.title = _deps.translate(QStringLiteral("empty_collection"));
        options.message = _deps.translate(QStringLiteral("collection_empty_state_desc"));
        options.icon = QStringLiteral("bookmark_border");
        options.actionLabel = _deps.translate(QStringLiteral("add_books"));
        options.onAction = [this] { zone::spawn(addBook()); };
        _empty = new PremiumEmptyState(options, _listState);
        _empty->setObjectName(QStringLiteral("collectionEmptyState"));
        state->addWidget(_empty);
        state->addStretch(1);
        _list->setRows({}, 0);
        return;
    }
    const bool institutional = _deps.theme && _deps.theme->inventoryStatusesEnabled();
    // The status options are indexed by value once, so each row needs a single lookup instead of a
    // search through the options.
    QHash<QString, BookStatus> lookup;
    for (const BookStatus& s : book_status::getStatusOptions(_deps.translate, institutional)) lookup.insert(s.value(), s);
    QList<CollectionBookRow*> rows;
    for (const CollectionBook& book : books) {
        std::optional<BookStatus> status;
        const QString value = book.readingStatus().value_or(QString());
        // A book with no status, or with one that is not among the current options, gets a row
        // without a status.
        if (auto found = lookup.constFind(value); !value.isEmpty() && found != lookup.constEnd()) status = *found;
        CollectionBookRow::Actions actions;
        const QString id = book.bookId();
        // The id is percent-encoded for the route: an id such as a/b becomes a%2Fb and stays one
        // path segment.
        actions.open = [this, id] {
            if (ShellNavigator* nav = navigator()) {
                // The lambda captures nothing and takes its data as parameters. Parameters are
                // copied into the coroutine's frame and last as long as it does, while captures
                // would belong to the lambda object, which is gone once this statement ends.
                zone::spawn([](ShellNavigator* n, QString location) -> QCoro::Task<> {
                    const QVariant noExtra;
                    co_await n->push(location, noExtra);
                }(nav, QStringLiteral("/books/") + QString::fromUtf8(QUrl::toPercentEncoding(id))));
            }
        };
        // The handlers carry their own copy of the book, so they do not depend on the list this
        // loop runs over.
        actions.toggleOwned = [this, book] { toggleBookStatus(book); };
        actions.remove = [this, book] { zone::spawn(confirmAndRemoveBook(book)); };
        actions.editVolume = [this, book] { zone::spawn(editVolume(book)); };
        rows.append(new CollectionBookRow(book, _isSeries, status, std::move(actions), _deps.translate));
    }
    _list->setRows(rows, 72);
}

// ---- Books --------------------------------------------------------------------------------------

void CollectionDetailScreen::toggleBookStatus(const CollectionBook& book) {
    const QString id = book.bookId();
    // A second tap before the first one is stored acts on the value asked for last, not on the
    // row's old flag; the waiting write is replaced, so only the latest choice is stored.
    const bool current = _wantedOwned.contains(id) ? _wantedOwned.value(id) : book.isOwned();
    const bool value = !current;
    // For a book shown as wanted, the first tap asks for owned; a second quick tap reads that
    // value here and asks for wanted again. The entry is removed when the last pending toggle of
    // the book has settled.
    _wantedOwned.insert(id, value);
    // One count for each toggle asked for, taken back either when the toggle is replaced below or
    // when runOwnedToggle() settles it.
    _togglesPending[id] += 1;
    QPointer<CollectionDetailScreen> self(this);
    const QString key = QStringLiteral("owned:") + id;
    if (_writes->waiting() > 0) {
        // The replaced toggle will not run: its count goes with it.
        const int before = _writes->waiting();
        _writes->discard(key);
        if (_writes->waiting() < before) _togglesPending[id] -= 1;
    }
    // The queue may run this later, so the page is checked before its member is called. The book
    // and the value are copies, fixed at the time of the tap.
    _writes->enqueue(key, [self, book, value]() -> QCoro::Task<> {
        if (!self) co_return;
        co_await self->runOwnedToggle(book, value);
    });
}

// Stores the flag first and then brings the copies into line. An owned book with no copy gets an
// available one; an un-owned book loses the copies that removedWhenUnowned() lets go. The backend
// and the loan callback are copied up front, because the work runs over several awaits and may
// outlast the page.
QCoro::Task<> CollectionDetailScreen::runOwnedToggle(CollectionBook book, bool value) {
    QPointer<CollectionDetailScreen> self(this);
    const QString id = book.bookId();
    CatalogueBackend* catalogue = _deps.catalogue;
    std::function<QCoro::Task<QSet<QString>>()> copiesOnLoan = _deps.copiesOnLoan;
    // Runs once for each toggle, whether it failed or not. With two pending, the first lowers the
    // count to 1 and the wanted value stays; the second reaches 0 and removes both entries, after
    // which the row's own flag decides again.
    const auto settle = [self, id] {
        if (!self) return;
        if (--self->_togglesPending[id] <= 0) {
            self->_togglesPending.remove(id);
            self->_wantedOwned.remove(id);
        }
    };
    std::optional<QString> failure;
    std::optional<QString> copyFailure;
    int notRemoved = 0;
    try {
        BookChanges change;
        change.owned = value;
        co_await catalogue->updateBook(id, change);
        if (value) {
            const QList<Copy> copies = co_await catalogue->getBookCopies(id);
            // A book that already has a copy of whatever status gets no second one, so repeating
            // the toggle does not pile up copies.
            if (copies.isEmpty()) {
                CopyChanges copy;
                copy.bookId = id;
                copy.status = QStringLiteral("available");
                copy.isTemporary = false;
                co_await catalogue->createCopy(copy);
            }
        } else {
            QList<Copy> copies;
            QSet<QString> onLoan;
            // The flag is stored by now. Trouble with the copies therefore goes to copyFailure and
            // is reported as such, apart from a failed update.
            try {
                copies = co_await catalogue->getBookCopies(id);
                if (copiesOnLoan) {
                    try {
                        onLoan = co_await copiesOnLoan();
                    } catch (...) {
                        // The copies' own status still tells a lent copy, and the core refuses to delete one.
                        qWarning().noquote() << QStringLiteral("Reading the active loans failed (non-fatal): ") +
                                                    errorText(std::current_exception());
                    }
                }
            } catch (...) {
                copyFailure = errorText(std::current_exception());
            }
            // If the copies could not be read the list is empty, and the loop deletes nothing.
            for (const Copy& copy : copies) {
                if (!collection_detail_rules::removedWhenUnowned(copy, onLoan)) continue;
                // Each copy has its own try, so one that cannot be deleted does not keep the
                // others. If two of three fail, notRemoved is 2 and copyFailure keeps the text of
                // the first.
                try {
                    const QString copyId = *copy.id();
                    co_await catalogue->deleteCopy(copyId);
                } catch (...) {
                    ++notRemoved;
                    if (!copyFailure) copyFailure = errorText(std::current_exception());
                }
            }
            if (copyFailure) {
                qWarning().noquote() << QStringLiteral("Error deleting copies when un-owning book: ") + *copyFailure;
            }
        }
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // Comes before the reload, so that the pending count and the wanted value are gone by the time
    // settled is emitted. It checks the page itself and may therefore stand above the check below.
    settle();
    if (!self) co_return;
    if (failure) {
        showError(QStringLiteral("error_updating_status"), *failure);
        emit settled();
        co_return;
    }
    if (copyFailure) {
        // The book is wanted now, but some of its own copies are still stored: said, not hidden.
        QString text = _deps.translate(QStringLiteral("unown_copies_not_removed"));
        // notRemoved is still 0 when reading the copies failed. The message then says 1, since the
        // real number is not known.
        text.replace(QStringLiteral("{count}"), QString::number(std::max(notRemoved, 1)));
        AppSnackBar::error(this, text + QStringLiteral(": ") + *copyFailure);
    } else {
        const QString key = value ? QStringLiteral("marked_as_owned") : QStringLiteral("marked_as_wanted");
        SnackBarOptions brief;
        brief.duration = std::chrono::milliseconds(1000);
        AppSnackBar::success(this, quotedTitle(book.title()) + QStringLiteral(" - ") + _deps.translate(key), brief);
    }
    co_await refreshBooks();
}

// Only asks; the removal is done by removeBook(), which puts no question of its own.
QCoro::Task<> CollectionDetailScreen::confirmAndRemoveBook(CollectionBook book) {
    QPointer<CollectionDetailScreen> self(this);
    const QString title = book.title();
    const bool yes = co_await _deps.confirmRemove(this, title);
    if (!yes || !self) co_return;
    co_await removeBook(book);
}

QCoro::Task<> CollectionDetailScreen::removeBook(CollectionBook book) {
    QPointer<CollectionDetailScreen> self(this);
    const QString collectionId = _collectionId;
    const QString bookId = book.bookId();
    auto step = [&] { return _deps.collections->removeBookFromCollection(collectionId, bookId); };
    std::optional<QString> failure = co_await failureText(step);
    if (!self) co_return;
    if (failure) {
        showError(QStringLiteral("error_removing_book"), *failure);
        co_return;
    }
    // Reached only when the backend has removed the book. The page does not edit its own list but
    // loads it again below.
    if (_deps.bookRefresh) _deps.bookRefresh->refresh();
    AppSnackBar::success(this, quotedTitle(book.title()) + QLatin1Char(' ') + _deps.translate(QStringLiteral("removed_from_collection")));
    co_await refreshBooks();
}

QCoro::Task<> CollectionDetailScreen::addBook() {
    ShellNavigator* nav = navigator();
    if (!nav || !_collection) co_return;
    QPointer<CollectionDetailScreen> self(this);
    QVariantMap args;
    args.insert(QStringLiteral("collectionId"), _collectionId);
    args.insert(QStringLiteral("collectionName"), displayName());
    const QVariant extra(args);
    const QString location = QStringLiteral("/books/add");
    const QVariant result = co_await nav->push(location, extra);
    // An invalid or null result is taken to mean that no book was added, and the reload is spared.
    if (!self || !result.isValid() || result.isNull()) co_return;
    co_await refreshBooks();
}

// ---- Series -------------------------------------------------------------------------------------

QCoro::Task<> CollectionDetailScreen::toggleSeries(bool value) {
    // Asking for the state already shown ends here. This also makes sure that !value is the former
    // state when a failure has to be undone below.
    if (!_collection || value == _isSeries) co_return;
    QPointer<CollectionDetailScreen> self(this);
    // The new state is drawn before it is stored, so the switch and the rows answer at once. A
    // failure puts the old value back and draws both parts again.
    _isSeries = value;
    rebuildSeriesSection();
    rebuildList();
    std::optional<QString> failure;
    const QString id = _collectionId;
    // The notifier outlives the screen; the screen may be gone when the write returns.
    const QPointer<BookRefreshNotifier> bookRefresh(_deps.bookRefresh);
    try {
        co_await _deps.collections->markCollectionAsSeries(id, value);
        // Called only after the write has succeeded, and before the page check, so the refresh
        // goes out even when the page has been closed.
        if (bookRefresh) bookRefresh->refresh();
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    if (failure) {
        _isSeries = !value;
        rebuildSeriesSection();
        rebuildList();
        showError(QStringLiteral("error"), *failure);
    }
    emit settled();
}

QCoro::Task<> CollectionDetailScreen::dismissSeriesHelp() {
    // Set before the rebuild, which reads the flag to leave the help out. The preference written
    // below keeps it away from pages opened later.
    _seriesHelpDismissed = true;
    rebuildSeriesSection();
    PreferencesStore& store = _deps.preferences ? *_deps.preferences : PreferencesStore::instance();
    store.setBool(kSeriesHelpDismissedKey, true);
    co_return;
}

void CollectionDetailScreen::reorderVolumes(int from, int to) {
    // Volume order exists only for a series, so a move reported for another collection is ignored.
    if (!_isSeries) return;
    const QList<CollectionBook> books = shownBooks();
    if (from < 0 || from >= books.size()) return;
    // The id is taken before the move, because the rows are rebuilt and the book's position
    // changes. The loop below finds the book again by its id and gives the focus back to its
    // handle, so that a keyboard user can go on moving it.
    const QString movedId = books[from].bookId();
    const QList<CollectionBook> reordered = series_ordering::reorderedSequentialVolumes(books, from, to);
    _reorderedBooks = reordered;
    // A load still running would bring the old order back.
    ++_generation;
    // The load just overtaken will return without clearing the flag, so it has to be cleared here.
    _loading = false;
    rebuildHeader();
    rebuildList();
    for (CollectionBookRow* row : _list->rows()) {
        if (row->book().bookId() == movedId && row->handle()) row->handle()->setFocus();
    }
    QPointer<CollectionDetailScreen> self(this);
    const QString key = QStringLiteral("volumes");
    // Each entry carries the complete order, so a waiting one is worthless once a newer one
    // exists. With one store running and one waiting the count is 2; a further move discards the
    // waiting one, which gives 1, and adds its own, which gives 2 again.
    const int before = _writes->waiting();
    _writes->discard(key);
    if (_writes->waiting() < before) --_volumeStoresPending;
    ++_volumeStoresPending;
    _writes->enqueue(key, [self, reordered]() -> QCoro::Task<> {
        if (!self) co_return;
        co_await self->runVolumeStore(reordered);
    });
}

// Runs as a queue entry for reorderVolumes(). The backend and the id are copied first, since the
// fetch and the store go on if the page is destroyed between them.
QCoro::Task<> CollectionDetailScreen::runVolumeStore(QList<CollectionBook> reordered) {
    QPointer<CollectionDetailScreen> self(this);
    CollectionsBackend* collections = _deps.collections;
    const QString id = _collectionId;
    std::optional<QString> failure;
    try {
        // Compared with what the core holds now: an earlier order may have been stored in between.
        const QList<CollectionBook> stored = co_await collections->getCollectionBooks(id);
        co_await series_ordering::persistVolumeNumbers(*collections, id, reordered, stored);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    // Matches the increment in reorderVolumes(); a replaced order never gets here and was taken
    // off the count there.
    --_volumeStoresPending;
    if (failure) {
        // The orders dropped after this one would start from a list the core does not hold.
        const int before = _writes->waiting();
        _writes->discard(QStringLiteral("volumes"));
        // The difference counts only the volume orders just dropped. With 3 entries waiting, one
        // of them an order, it is 3 - 2 = 1, and waiting ownership toggles keep their own count.
        _volumeStoresPending -= before - _writes->waiting();
        showError(QStringLiteral("error"), *failure);
        // The reload drops the dragged order and brings back the stored one. It stands outside the
        // catch block because a co_await is not allowed inside a handler.
        co_await refreshBooks();
        co_return;
    }
    // No reload after a success: the dragged order stays on screen through _reorderedBooks until
    // the next refreshBooks().
    emit settled();
}

QCoro::Task<> CollectionDetailScreen::editVolume(CollectionBook book) {
    QPointer<CollectionDetailScreen> self(this);
    const std::optional<int> current = book.volumeNumber();
    const std::optional<VolumeEditResult> answer = co_await _deps.editVolume(this, current);
    // No answer means that the editor was cancelled. An answer with an empty volume is still an
    // answer and is passed on to the backend.
    if (!answer || !self) co_return;
    const QString id = _collectionId;
    const QString bookId = book.bookId();
    const std::optional<int32_t> volume = answer->volume;
    // The captured locals live in this coroutine's frame, so the references stay valid until the
    // write has returned.
    auto step = [&] { return _deps.collections->setBookVolumeNumber(id, bookId, volume); };
    std::optional<QString> failure = co_await failureText(step);
    if (!self) co_return;
    if (failure) {
        showError(QStringLiteral("error"), *failure);
        co_return;
    }
    // The new number is not written into the shown list; the reload brings it in together with
    // whatever order the backend returns.
    co_await refreshBooks();
}
