/*
 * Shows the collections as a wrapping grid of cover cards, with a loading, error or empty page in
 * its place and a floating add button above them. loadCollections fetches the list and its covers,
 * then _rebuild picks the page and fills the card model, whose reset makes the grid work out its
 * height again. The grid never scrolls itself; an outer scroll area does. Opening, renaming,
 * deleting and creating run as coroutines that guard the screen with a QPointer across their
 * waits, and a change that succeeds is followed by a reload instead of an edit of the list in
 * place.
 */
#include "screens/collections/collection_list_screen.h"

#include <algorithm>
#include <cmath>

#include <QAbstractListModel>
#include <QContextMenuEvent>
#include <QDebug>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "backends/collections_backend.h"
#include "state/book_refresh_notifier.h"
#include "state/theme_provider.h"
#include "screens/collections/collection_cover_card.h"
#include "screens/collections/collection_create_dialog.h"
#include "screens/collections/collection_dialogs.h"
#include "widgets/shell/page_navigation.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/collection_display.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/text_labels.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/book_views/books_top_slot.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/pressable_tile_view.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/shell/shell_navigator.h"

namespace {

constexpr int kCardPadding = 16;
// Even on purpose of the layout: half of it, 7, goes on either side of a card, in tileRect and in
// the grid's left margin.
constexpr int kCardGap = 14;
// An upper bound, not a fixed width: cardMetricsFor adds a column before a card would grow past
// it.
constexpr qreal kCardMaxWidth = 180;
constexpr qreal kCardAspect = 0.62;  // width / height
constexpr int kCardLongPressMs = 500;
// How many covers loadCollections asks the core for per collection.
constexpr int kCoversPerCard = 4;

struct CardMetrics {
    int columns = 1;
    QSizeF tile;
};

// Rounds the column count up so that a card is at most kCardMaxWidth wide, then shares out what
// the gaps leave. For a width of 800, cross is 768 and 782 / 194 = 4.03 gives 5 columns; (768 -
// 56) / 5 rounds down to 142, and 142 / 0.62 to a height of 229. The lower bounds of 1 keep a
// width of zero, as before the first layout, from giving no columns or an empty tile.
CardMetrics cardMetricsFor(int width) {
    const qreal cross = std::max<qreal>(1, width - 2 * kCardPadding);
    const int columns = std::max(1, int(std::ceil((cross + kCardGap) / (kCardMaxWidth + kCardGap))));
    const qreal w = std::max<qreal>(1, std::floor((cross - kCardGap * (columns - 1)) / columns));
    return {columns, QSizeF(w, std::floor(w / kCardAspect))};
}

// Holds one load's answer: the collections in order, with covers and cover errors looked up by
// collection id. The delegate reads the typed accessors; the view and assistive tools read the
// spoken label through data().
class CollectionCardsModel final : public QAbstractListModel {
public:
    CollectionCardsModel(TranslateFn translate, QObject* parent) : QAbstractListModel(parent), _translate(std::move(translate)) {}
    // Replaces everything inside one reset, so that a repaint never pairs new collections with old
    // covers. The modelReset at the end runs the grid's fitHeight. Pointers handed out by
    // collectionAt are stale afterwards.
    void setData(QList<Collection> collections, QHash<QString, QStringList> covers, QHash<QString, QString> errors) {
        beginResetModel();
        _collections = std::move(collections);
        _covers = std::move(covers);
        _errors = std::move(errors);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(_collections.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= _collections.size()) return {};
        // Both roles give the same label; the tooltip in the delegate asks for the accessible one.
        if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
        const Collection& c = _collections[index.row()];
        QString label = collection_cover_card::spokenLabelOf(c, _translate);
        // A card whose covers failed says so after its own label, as "label. message: error", so
        // the failure can be heard and read in the tooltip as well as painted.
        if (const auto it = _errors.constFind(c.id()); it != _errors.constEnd()) {
            label += QStringLiteral(". ") + _translate(QStringLiteral("collection_covers_error")) + QStringLiteral(": ") + *it;
        }
        return label;
    }
    // Null for a row outside the list, -1 included. The pointer leads into _collections and holds
    // only until the next setData, so a caller that waits must copy the collection first.
    const Collection* collectionAt(int row) const { return row >= 0 && row < _collections.size() ? &_collections[row] : nullptr; }
    // An unknown id gives an empty list, which is also the answer for a collection whose covers
    // failed.
    QStringList coversOf(const QString& id) const { return _covers.value(id); }
    std::optional<QString> errorOf(const QString& id) const {
        const auto it = _errors.constFind(id);
        return it == _errors.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    const TranslateFn& translate() const { return _translate; }

private:
    TranslateFn _translate;
    QList<Collection> _collections;
    QHash<QString, QStringList> _covers;
    QHash<QString, QString> _errors;
};

}  // namespace

// The cards in a list view that does not scroll itself: it is as tall as its rows, inside the
// tab's scrolling area, and paints only the cards in sight.
class CollectionCardGrid final : public PressableTileView {
public:
    CollectionCardGrid(TranslateFn translate, QWidget* parent);

    CollectionCardsModel* cards() const { return _model; }
    // The painted part of a cell: the gap is split evenly round the tile. In a cell 156 wide the
    // tile of 142 starts 7 pixels in and leaves 7 after it, so neighbours stand 14 apart.
    QRectF tileRect(const QRect& cell) const override {
        return {QPointF(cell.left() + kCardGap / 2.0, cell.top() + kCardGap / 2.0), _metrics.tile};
    }
    // The row under the pointer, or -1; the delegate compares it with the row it paints.
    int hoveredRow() const { return _hoveredRow; }
    CardMetrics metrics() const { return _metrics; }
    void fitHeight();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    CollectionCardsModel* _model;
    // Zero columns can't come out of cardMetricsFor, so the first fitHeight always sees a
    // difference and sets the grid size. It must do so before dividing by the column count.
    CardMetrics _metrics{0, {}};
    int _hoveredRow = -1;
};

namespace {

// Keeps no state of its own: size, press scale, hover and data are read from the grid and its
// model at the moment of painting.
class CollectionCardDelegate final : public QStyledItemDelegate {
public:
    explicit CollectionCardDelegate(CollectionCardGrid* grid) : QStyledItemDelegate(grid), _grid(grid) {}
    // Has to agree with the grid size set in fitHeight: tile plus one gap in both directions.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {int(_grid->metrics().tile.width()) + kCardGap, int(_grid->metrics().tile.height()) + kCardGap};
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const CollectionCardsModel* cards = _grid->cards();
        const Collection* c = cards->collectionAt(index.row());
        if (!c) return;
        collection_cover_card::Look look;
        look.scale = _grid->scaleOf(index.row());
        // The style's focus flag marks the current item; the second test drops the ring when the
        // grid itself does not have the keyboard.
        look.focused = (option.state & QStyle::State_HasFocus) && _grid->hasFocus();
        look.hovered = _grid->hoveredRow() == index.row();
        look.coversError = cards->errorOf(c->id());
        // The device's pixel ratio goes along so that covers can be drawn sharp on scaled
        // displays; 1 when there is no device to ask.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        collection_cover_card::paint(*painter, _grid->tileRect(option.rect), *c, cards->coversOf(c->id()), look,
                                     cards->translate(), dpr);
    }
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        // Only tooltips over a card are handled here. The text is the accessible label, so a cover
        // error shows up in it too.
        if (event->type() != QEvent::ToolTip || !index.isValid()) return QStyledItemDelegate::helpEvent(event, view, option, index);
        QToolTip::showText(event->globalPos(), index.data(Qt::AccessibleTextRole).toString(), view);
        return true;
    }

private:
    CollectionCardGrid* _grid;
};

}  // namespace

// Sets up a list view that flows left to right and wraps, with its own scrolling switched off
// because fitHeight makes it as tall as its rows. Selection and editing are off as well: a card is
// only activated or long-pressed, through the callbacks the screen installs.
CollectionCardGrid::CollectionCardGrid(TranslateFn translate, QWidget* parent)
    : PressableTileView(kCardLongPressMs, parent), _model(new CollectionCardsModel(std::move(translate), this)) {
    setObjectName(QStringLiteral("collectionCardGrid"));
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setMovement(QListView::Static);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, move events come only while a button is held and the hover would not
    // follow the pointer.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    // The cell already brings half a gap on its left, so the margin supplies the rest: 16 - 7 = 9,
    // and 9 + 7 puts the first card 16 from the edge.
    setViewportMargins(kCardPadding - kCardGap / 2, 0, 0, 0);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setItemDelegate(new CollectionCardDelegate(this));
    setModel(_model);
    // A cover that arrives later changes nothing in the model, so no model signal would repaint
    // the card; the viewport is updated directly.
    connect(&CoverImageStore::instance(), &CoverImageStore::coverLoaded, viewport(), qOverload<>(&QWidget::update));
    // A new number of cards can mean a new number of rows even when the width stays the same.
    connect(_model, &QAbstractItemModel::modelReset, this, &CollectionCardGrid::fitHeight);
}

// Works from the width and the number of cards, and is called on both kinds of change: resizeEvent
// and the model's reset.
void CollectionCardGrid::fitHeight() {
    const CardMetrics next = cardMetricsFor(width());
    // Sets the grid size only when the metrics differ, since setting it makes the view lay out its
    // items again.
    if (next.columns != _metrics.columns || next.tile != _metrics.tile) {
        _metrics = next;
        setGridSize(QSize(int(next.tile.width()) + kCardGap, int(next.tile.height()) + kCardGap));
    }
    // Division rounded up: 7 cards in 5 columns give (7 + 4) / 5 = 2 rows. No cards give 0 rows.
    const int rows = (_model->rowCount({}) + _metrics.columns - 1) / _metrics.columns;
    // With tiles 229 high, 2 rows need 2 * (229 + 14) + 4 = 490 pixels. Without cards only the 4
    // spare pixels remain.
    setFixedHeight(rows * (int(_metrics.tile.height()) + kCardGap) + 4);
}

// The metrics come first so that the base class lays out with the grid size for the new width.
// Fixing the height here can bring a further resize event, but the metrics depend on the width
// alone, so the same width leads to the same height and it settles.
void CollectionCardGrid::resizeEvent(QResizeEvent* event) {
    fitHeight();
    QListView::resizeEvent(event);
}

// Keyboard movement changes the current index, but this view has nothing to scroll, so the
// enclosing area has to be moved instead. Without focus nothing scrolls: a current card set from
// code on an unfocused grid leaves the page where it is.
void CollectionCardGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
    // The outer area scrolls: bring the card the keyboard moved to into sight.
    if (!current.isValid() || !hasFocus()) return;
    // Walks up to the nearest scroll area and stops there; with none above, nothing happens.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            const QRect r = visualRect(current);
            const QPoint at = mapTo(area->widget(), r.center());
            // The point is the card's centre, so the margins are half the card plus 8: a cell 156
            // wide asks for 78 + 8 = 86 on each side, which brings in the whole card and a little
            // room round it.
            area->ensureVisible(at.x(), at.y(), r.width() / 2 + 8, r.height() / 2 + 8);
            return;
        }
    }
}

void CollectionCardGrid::mouseMoveEvent(QMouseEvent* event) {
    const int hovered = tileAt(event->position());
    // Repaints only when the pointer crosses into another card or a gap, not on each move. The
    // event still goes on to the base class, which handles the press.
    if (hovered != _hoveredRow) {
        _hoveredRow = hovered;
        viewport()->update();
    }
    PressableTileView::mouseMoveEvent(event);
}

// No move event follows once the pointer is outside, so the highlight has to be cleared here.
void CollectionCardGrid::leaveEvent(QEvent* event) {
    _hoveredRow = -1;
    viewport()->update();
    QListView::leaveEvent(event);
}

// The curated-list suggestions: at most two, in the source's order; no space at all without any.
class CuratedTeaserBlock final : public QWidget {
public:
    // The source may be null; the block then stays hidden. The language is a function and not a
    // value, so that each rebuild titles the lists in the language of that moment.
    CuratedTeaserBlock(RecommendationSource* source, TranslateFn translate, std::function<QString()> language, QWidget* parent)
        : QWidget(parent), _source(source), _translate(std::move(translate)), _language(std::move(language)) {
        setObjectName(QStringLiteral("curatedTeaserBlock"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(kCardPadding, 8, kCardPadding, 8);
        if (_source) connect(_source, &RecommendationSource::changed, this, [this] { rebuild(); });
        rebuild();
    }
    QList<QPushButton*> cards() const { return _cards; }
    // Throws away the whole content and builds it from the source's current answer. It runs at
    // construction, when the source reports a change and, called by the screen, when the
    // appearance changes, because the colours are fixed into the widgets.
    void rebuild() {
        // A card may be the one whose dismissal rebuilds the row: the old ones go later.
        for (QWidget* old : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            old->hide();
            // Detaching takes the old panel out of the layout at once and keeps it from being
            // found by the next rebuild, even while its deletion is still pending.
            old->setParent(nullptr);
            old->deleteLater();
        }
        _cards.clear();
        const QList<CuratedAffinity> shown = _source ? _source->curatedAffinitiesFor(2) : QList<CuratedAffinity>();
        // A hidden widget takes no room in the surrounding layout, so an empty answer leaves no
        // gap under the cards.
        setVisible(!shown.isEmpty());
        if (shown.isEmpty()) return;
        const ThemeData& theme = ThemeData::current();
        auto* panel = new QFrame(this);
        panel->setObjectName(QStringLiteral("curatedTeaserPanel"));
        panel->setStyleSheet(QStringLiteral("QFrame#curatedTeaserPanel { border: 1px solid %1; border-radius: 16px; }")
                                 .arg(theme.colors.outlineVariant.name()));
        auto* v = new QVBoxLayout(panel);
        v->setContentsMargins(14, 12, 14, 12);
        auto* header = new QHBoxLayout;
        auto* sparkle = new QLabel(panel);
        sparkle->setPixmap(material_icon::icon(QStringLiteral("auto_awesome"), theme.colors.primary, 20).pixmap(20, 20));
        auto* title = new QLabel(_translate(QStringLiteral("curated_affinity_section_title")), panel);
        title->setObjectName(QStringLiteral("curatedTeaserTitle"));
        title->setAccessibleDescription(QStringLiteral("heading"));
        QFont f = title->font();
        f.setWeight(QFont::DemiBold);
        title->setFont(f);
        header->addWidget(sparkle);
        header->addWidget(title, 1);
        v->addLayout(header);
        // A row that scrolls sideways, so that the cards never widen the tab.
        auto* strip = new QScrollArea(panel);
        strip->setFrameShape(QFrame::NoFrame);
        strip->setWidgetResizable(true);
        strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        strip->setAutoFillBackground(false);
        strip->viewport()->setAutoFillBackground(false);
        strip->setMinimumWidth(0);
        auto* cardsHolder = new QWidget;
        cardsHolder->setAutoFillBackground(false);
        auto* row = new QHBoxLayout(cardsHolder);
        row->setContentsMargins(0, 0, 0, 0);
        for (const CuratedAffinity& affinity : shown) {
            auto* card = new QPushButton(cardsHolder);
            card->setObjectName(QStringLiteral("curatedSuggestionCard"));
            const QString listTitle = affinity.title(_language());
            // The list's title, with matched and total counts on a second line: 3 of 12 reads "3 /
            // 12".
            card->setText(listTitle + QLatin1Char('\n') + QStringLiteral("%1 / %2").arg(affinity.matchedCount).arg(affinity.totalCount()));
            card->setAccessibleName(listTitle);
            card->setAccessibleDescription(_translate(QStringLiteral("recommendation_not_interested")));
            card->setMinimumSize(160, 64);
            card->setContextMenuPolicy(Qt::CustomContextMenu);
            QPointer<CuratedTeaserBlock> self(this);
            // The affinity is captured by value because the list it comes from ends with this
            // rebuild, long before a click.
            connect(card, &QPushButton::clicked, this, [self, affinity] {
                if (self && self->_source) self->_source->importCuratedList(self, affinity);
            });
            // A long press, the context menu or Delete: stop suggesting it (the source offers undo).
            const auto dismiss = [self, affinity] {
                if (self && self->_source) self->_source->dismissCuratedList(self, affinity.dismissalKey());
            };
            connect(card, &QWidget::customContextMenuRequested, this, dismiss);
            auto* del = new QShortcut(QKeySequence::Delete, card);
            // Only the card that has the focus reacts. With the default window-wide context two
            // cards would both claim Delete, and Qt then reports the key as ambiguous instead of
            // activating either.
            del->setContext(Qt::WidgetShortcut);
            connect(del, &QShortcut::activated, this, dismiss);
            row->addWidget(card);
            _cards.append(card);
        }
        // Takes up the spare width, so that one or two cards stay at the left and are not
        // stretched.
        row->addStretch(1);
        strip->setWidget(cardsHolder);
        // Leaves room for the horizontal scroll bar below the cards, which would otherwise cover
        // their lower edge while the vertical bar is off. Cards 64 high and a bar of 16 make 64 +
        // 16 + 2 = 82.
        strip->setFixedHeight(cardsHolder->sizeHint().height() + strip->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2);
        v->addWidget(strip);
        layout()->addWidget(panel);
    }

private:
    QPointer<RecommendationSource> _source;
    TranslateFn _translate;
    std::function<QString()> _language;
    QList<QPushButton*> _cards;
};

namespace {

// Centred by default; callers that want another alignment set it afterwards. The colour goes into
// the palette, which is what lets the appearance change recolour the error label without building
// it again.
QLabel* listTextLabel(const QString& text, int pixelSize, QFont::Weight weight, const QColor& color, QWidget* parent) {
    QLabel* label = text_labels::wrapped(text, parent, {.pixelSize = pixelSize, .weight = weight});
    label->setAlignment(Qt::AlignHCenter);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

// The area takes ownership of the content and stretches it to its own width; there is no
// horizontal bar, so content has to wrap or shrink.
QScrollArea* listScrollArea(QWidget* content, QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    area->setWidget(content);
    return area;
}

}  // namespace

// Builds all pages once and later only switches between them. The add button, the pages, the grid
// and the teaser must exist before the first _rebuild, which touches them; the first load starts
// last.
CollectionListScreen::CollectionListScreen(Dependencies deps, QWidget* parent) : QWidget(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("collectionListScreen"));
    // Comes before anything is built, since the labels, the grid and the teaser all use or copy
    // this function. Without a translator the keys themselves are shown.
    if (!_deps.translate) _deps.translate = [](const QString& key) { return key; };
    const ThemeData& theme = ThemeData::current();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _stack = new QStackedWidget(this);
    layout->addWidget(_stack);

    _loadingPage = new QWidget(_stack);
    auto* loadingLayout = new QVBoxLayout(_loadingPage);
    auto* spinner = new ProgressSpinner(theme.colors.primary, 36, 3.5, _loadingPage);
    spinner->setObjectName(QStringLiteral("collectionsLoading"));
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    _stack->addWidget(_loadingPage);

    _errorLabel = listTextLabel(QString(), 14, QFont::Normal, theme.colors.onSurface, _stack);
    _errorLabel->setObjectName(QStringLiteral("collectionsError"));
    _errorLabel->setAlignment(Qt::AlignCenter);
    _errorLabel->setContentsMargins(24, 24, 24, 24);
    _stack->addWidget(_errorLabel);

    _emptyPage = listScrollArea(_buildEmptyState(), _stack);
    _emptyPage->setObjectName(QStringLiteral("collectionsEmptyState"));
    _stack->addWidget(_emptyPage);

    auto* gridContent = new QWidget;
    auto* gridLayout = new QVBoxLayout(gridContent);
    gridLayout->setContentsMargins(0, 12, 0, 88);  // room under the cards for the add button
    gridLayout->setSpacing(4);
    _countPill = new QLabel(gridContent);
    _countPill->setObjectName(QStringLiteral("collectionsCountPill"));
    auto* pillRow = new QHBoxLayout;
    pillRow->setContentsMargins(kCardPadding, 0, kCardPadding, 4);
    pillRow->addWidget(_countPill);
    pillRow->addStretch(1);
    gridLayout->addLayout(pillRow);
    _grid = new CollectionCardGrid(_deps.translate, gridContent);
    // The row is resolved at the moment of the click. openCollection takes its collection by
    // value, so the reload that may replace the model's copy does not affect it.
    _grid->onActivate = [this](int row) {
        if (const Collection* c = _grid->cards()->collectionAt(row)) zone::spawn(openCollection(*c));
    };
    // showCollectionActions gets a reference into the model, and copies it into the handlers that
    // outlive this call.
    _grid->onLongPress = [this](int row) {
        if (const Collection* c = _grid->cards()->collectionAt(row)) showCollectionActions(*c);
    };
    gridLayout->addWidget(_grid);
    const ThemeProvider* themeProvider = _deps.theme;
    // The language comes from the theme provider's locale at each rebuild of the teaser; "en" when
    // there is no provider.
    _teaser = new CuratedTeaserBlock(
        _deps.curated, _deps.translate,
        [themeProvider] { return themeProvider ? themeProvider->locale().languageCode() : QStringLiteral("en"); }, gridContent);
    gridLayout->addWidget(_teaser);
    gridLayout->addStretch(1);
    _gridPage = listScrollArea(gridContent, _stack);
    _gridPage->setObjectName(QStringLiteral("collectionsGridPage"));
    _stack->addWidget(_gridPage);

    // A child of the screen and of no layout: it floats over whichever page is shown, and
    // _placeAdd has to position it.
    _add = new QPushButton(this);
    _add->setObjectName(QStringLiteral("createCollectionFab"));
    _add->setToolTip(_tr("create_collection"));
    _add->setAccessibleName(_add->toolTip());
    _add->setFixedSize(56, 56);
    _add->setIconSize(QSize(24, 24));
    _add->setCursor(Qt::PointingHandCursor);
    connect(_add, &QPushButton::clicked, this, &CollectionListScreen::createCollection);
    SnackBarMessenger::markFloatingAction(_add);
    _styleAdd();
    // Ctrl+N creates a collection, F5 reloads (the desktop's pull to refresh).
    auto* create = new QShortcut(QKeySequence::New, this);
    // Limits the shortcut to the time the focus is within this screen, so that other pages in the
    // window can use the same key.
    create->setContext(Qt::WidgetWithChildrenShortcut);
    connect(create, &QShortcut::activated, _add, &QPushButton::click);
    auto* refresh = new QShortcut(QKeySequence::Refresh, this);
    refresh->setContext(Qt::WidgetWithChildrenShortcut);
    // Reloads from the grid, the error page and the loading page; on the empty page the key does
    // nothing.
    connect(refresh, &QShortcut::activated, this, [this] {
        if (_stack->currentWidget() != _emptyPage) zone::spawn(loadCollections());
    });

    // Book changes made elsewhere reload the list. deleteCollection relies on this connection and
    // doesn't reload by itself when the notifier is present.
    if (_deps.bookRefresh) {
        connect(_deps.bookRefresh, &BookRefreshNotifier::changed, this, [this] { zone::spawn(loadCollections()); });
    }
    if (_deps.theme) {
        _deps.theme->onChange(ThemeProvider::Setting::Appearance, this, [this] {
            // The pages built with the old colours are built again.
            _styleAdd();
            // takeWidget hands the old page back to the caller, so it has to be deleted here.
            // _buildEmptyState then points _explore at the new button, the old one having gone
            // with its page.
            delete _emptyPage->takeWidget();
            _emptyPage->setWidget(_buildEmptyState());
            QPalette pal = _errorLabel->palette();
            pal.setColor(QPalette::WindowText, ThemeData::current().colors.onSurface);
            _errorLabel->setPalette(pal);
            _teaser->rebuild();
            // The count pill takes its colours in _rebuild, so switching pages again, even to the
            // same one, restyles it. No data is loaded for this.
            _rebuild();
            update();
        });
    }
    _rebuild();
    zone::spawn(loadCollections());
}

CollectionListScreen::~CollectionListScreen() = default;

QString CollectionListScreen::_tr(const char* key) const { return _deps.translate(QLatin1String(key)); }

// May be null; the callers check it and then do nothing.
ShellNavigator* CollectionListScreen::_navigator() { return page_nav::navigatorFor(this, _deps.navigator); }

QListView* CollectionListScreen::grid() const { return _grid; }

QWidget* CollectionListScreen::teaser() const { return _teaser; }

// Names the page on top; whatever is not one of the first three counts as the grid.
QString CollectionListScreen::shownView() const {
    if (_stack->currentWidget() == _loadingPage) return QStringLiteral("loading");
    if (_stack->currentWidget() == _errorLabel) return QStringLiteral("error");
    if (_stack->currentWidget() == _emptyPage) return QStringLiteral("empty");
    return QStringLiteral("grid");
}

// Only exactly 1 takes the singular text; 0 and larger counts take the plural. The number replaces
// "%d", so with 7 a text "%d items" becomes "7 items".
QString CollectionListScreen::countText(int count, const TranslateFn& translate) {
    QString text = translate(count == 1 ? QStringLiteral("displayed_collections_count")
                                        : QStringLiteral("displayed_collections_count_plural"));
    return text.replace(QStringLiteral("%d"), QString::number(count));
}

// Icon and style sheet have the colours written into them, so this runs again when the appearance
// changes.
void CollectionListScreen::_styleAdd() {
    const ThemeData& theme = ThemeData::current();
    _add->setIcon(material_icon::icon(QStringLiteral("add"), theme.colors.onPrimary, 24));
    _add->setStyleSheet(QStringLiteral("QPushButton#createCollectionFab { background: %1; border: none; border-radius: 16px; }"
                                       "QPushButton#createCollectionFab:focus { border: 3px solid %2; }")
                            .arg(theme.colors.primary.name(), theme.colors.onSurface.name()));
}

// Returns a widget without a parent; the caller must give it to the scroll area, which then owns
// it. As a side effect _explore is set to the new button, so the result has to replace the earlier
// page and not stand beside it.
QWidget* CollectionListScreen::_buildEmptyState() {
    const ThemeData& theme = ThemeData::current();
    auto* content = new QWidget;
    auto* outer = new QVBoxLayout(content);
    // The bottom margin keeps the content clear of the add button: its 56 pixels and the 16 below
    // it make 72, leaving 16 free.
    outer->setContentsMargins(24, 24, 24, 88);
    outer->addStretch(1);
    auto* column = new QVBoxLayout;
    column->setSpacing(12);
    auto* icon = new QLabel(content);
    icon->setObjectName(QStringLiteral("collectionsEmptyIcon"));
    icon->setFixedSize(96, 96);
    icon->setAlignment(Qt::AlignCenter);
    QColor circle = theme.colors.primary;
    circle.setAlpha(28);
    // A radius of 48 on a square of 96 gives a full circle.
    icon->setStyleSheet(style_sheets::roundedFill(circle, 48));
    icon->setPixmap(material_icon::icon(QStringLiteral("collections_bookmark"), theme.colors.primary, 48).pixmap(48, 48));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel* heading = listTextLabel(_tr("no_collections"), 20, QFont::Bold, theme.colors.onSurface, content);
    heading->setObjectName(QStringLiteral("collectionsEmptyTitle"));
    column->addWidget(heading);
    QLabel* desc = listTextLabel(_tr("collection_empty_state_desc"), 14, QFont::Normal, theme.colors.onSurfaceVariant, content);
    column->addWidget(desc);
    auto* create = new QPushButton(material_icon::icon(QStringLiteral("add"), theme.colors.onPrimary, 18),
                                   _tr("create_collection"), content);
    create->setObjectName(QStringLiteral("collectionsEmptyCreate"));
    connect(create, &QPushButton::clicked, this, &CollectionListScreen::createCollection);
    column->addWidget(create, 0, Qt::AlignHCenter);
    column->addSpacing(12);

    auto* panel = new QFrame(content);
    panel->setObjectName(QStringLiteral("discoverCollectionsPanel"));
    QColor tint = theme.colors.primary;
    tint.setAlpha(24);
    // The tint is written with its alpha part; the plain colour name would drop it and paint the
    // panel opaque.
    panel->setStyleSheet(QStringLiteral("QFrame#discoverCollectionsPanel { background: %1; border: 1px solid %2; border-radius: 16px; }")
                             .arg(tint.name(QColor::HexArgb), theme.colors.primary.name()));
    panel->setMaximumWidth(460);
    auto* p = new QVBoxLayout(panel);
    p->setContentsMargins(18, 16, 18, 16);
    p->setSpacing(6);
    auto* sparkleRow = new QHBoxLayout;
    auto* sparkle = new QLabel(panel);
    sparkle->setPixmap(material_icon::icon(QStringLiteral("auto_awesome"), theme.colors.primary, 22).pixmap(22, 22));
    QLabel* title = listTextLabel(_tr("discover_collections_title"), 15, QFont::DemiBold, theme.colors.primary, panel);
    // Next to the icon the title reads from the left, unlike the centred default of listTextLabel.
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    sparkleRow->addWidget(sparkle);
    sparkleRow->addWidget(title, 1);
    p->addLayout(sparkleRow);
    QLabel* subtitle = listTextLabel(_tr("discover_collections_subtitle"), 13, QFont::Normal, theme.colors.onSurface, panel);
    subtitle->setAlignment(Qt::AlignLeft);
    p->addWidget(subtitle);
    _explore = new QPushButton(_tr("explore_collections"), panel);
    _explore->setObjectName(QStringLiteral("exploreCollections"));
    _explore->setProperty("variant", QStringLiteral("text"));
    connect(_explore, &QPushButton::clicked, this, [this] { zone::spawn(exploreCuratedLists()); });
    p->addWidget(_explore, 0, Qt::AlignLeft);
    column->addWidget(panel, 0, Qt::AlignHCenter);
    outer->addLayout(column);
    outer->addStretch(1);
    return content;
}

// Chooses the page from the state, in a fixed order: loading hides an error, an error hides the
// list, and an empty list has its own page. It changes no state, so it can be called at any time
// after construction.
void CollectionListScreen::_rebuild() {
    // Read before the page changes, because hiding a page can move the focus. The add button is
    // left out, so a reload does not take the focus from it.
    const bool hadFocus = isAncestorOf(focusWidget()) && focusWidget() != _add;
    if (_isLoading) {
        _stack->setCurrentWidget(_loadingPage);
    } else if (_error) {
        _errorLabel->setText(QStringLiteral("Error: ") + *_error);
        _stack->setCurrentWidget(_errorLabel);
    } else if (_collections.isEmpty()) {
        _stack->setCurrentWidget(_emptyPage);
    } else {
        const ThemeData& theme = ThemeData::current();
        _countPill->setText(countText(int(_collections.size()), _deps.translate));
        QColor pill = theme.colors.primary;
        pill.setAlpha(30);
        _countPill->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 12px; padding: 4px 12px;"
                                                 " font-weight: 600; }")
                                      .arg(pill.name(QColor::HexArgb), theme.colors.primary.name()));
        _grid->cards()->setData(_collections, _coverUrls, _coverErrors);
        // The reset in setData clears the current index; the arrow keys need a card to start from.
        if (!_collections.isEmpty()) _grid->setCurrentIndex(_grid->model()->index(0, 0));
        _stack->setCurrentWidget(_gridPage);
        // The focus is given after the page switch, once the grid's page is the one shown.
        if (hadFocus) _grid->setFocus();
    }
    _placeAdd();
}

// Fetches the collections, then their first covers in one call, and shows the result. An exception
// from either call fails the whole load and shows the error page, while an error reported for one
// collection only marks its card. After a failed load the collections of the previous one stay in
// memory, though not on view.
QCoro::Task<> CollectionListScreen::loadCollections() {
    QPointer<CollectionListScreen> self(this);
    // Each load takes the next number. If load 1 is still waiting when F5 starts load 2, the
    // answer of load 1 finds _generation at 2 and is dropped, whichever of them finishes first.
    const quint64 generation = ++_generation;
    _isLoading = true;
    _error.reset();
    // Shows the loading page before the first wait.
    _rebuild();
    std::optional<QString> failed;
    QList<Collection> loaded;
    QList<CollectionCovers> covers;
    try {
        loaded = co_await _deps.collections->getCollections();
        // The screen can be destroyed during the wait, and the next lines reach into _deps.
        if (!self) co_return;
        QStringList ids;
        ids.reserve(loaded.size());
        for (const Collection& c : loaded) ids.append(c.id());
        covers = co_await _deps.collections->getFirstCovers(ids, kCoversPerCard);
    } catch (...) {
        failed = errorText(std::current_exception());
    }
    // A later load replaces this one's answer.
    if (!self || generation != _generation) co_return;
    _isLoading = false;
    // Counts failed loads too, but not overtaken ones.
    ++_loadsFinished;
    if (failed) {
        _error = failed;
    } else {
        _collections = std::move(loaded);
        // Both maps start afresh, so a collection that has recovered doesn't keep its old error,
        // nor a failed one its old covers.
        _coverUrls.clear();
        _coverErrors.clear();
        for (const CollectionCovers& c : covers) {
            if (c.error) {
                qWarning().noquote() << QStringLiteral("The covers of collection %1 could not be read: %2").arg(c.collectionId, *c.error);
                _coverErrors.insert(c.collectionId, *c.error);
            } else {
                _coverUrls.insert(c.collectionId, c.coverUrls);
            }
        }
    }
    _rebuild();
}

// The collection is taken by value because the coroutine outlives the caller's reference into the
// model.
QCoro::Task<> CollectionListScreen::openCollection(Collection collection) {
    QPointer<CollectionListScreen> self(this);
    ShellNavigator* nav = _navigator();
    if (!nav) co_return;
    // The id is encoded so that it stays one segment of the path: "a/b" becomes "a%2Fb" and cannot
    // be read as two.
    const QString location = QStringLiteral("/collections/") + QString::fromUtf8(QUrl::toPercentEncoding(collection.id()));
    const QVariant extra = QVariant::fromValue(collection);
    co_await nav->push(location, extra);
    // Reloads whatever the page answered, since the collection may have been changed there.
    if (self) co_await self->loadCollections();
}

// Opens the sheet with the actions for one collection and returns at once; the work starts from
// the button handlers. The title is the display name, whereas renameCollection starts from the
// stored one.
void CollectionListScreen::showCollectionActions(const Collection& collection) {
    const ThemeData& theme = ThemeData::current();
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("collectionActionsSheet"));
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(8, 16, 8, 16);
    v->setSpacing(2);
    auto* title = new QLabel(content);
    title->setObjectName(QStringLiteral("collectionActionsTitle"));
    const QString name = collection_display::collectionDisplayName(_deps.translate, collection.source(), collection.name());
    QFont f = title->font();
    f.setPixelSize(16);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    // Cut to 520 pixels with an ellipsis so that a long name does not widen the sheet; the tooltip
    // keeps it whole.
    title->setText(QFontMetrics(f).elidedText(name, Qt::ElideRight, 520));
    title->setToolTip(name);
    title->setContentsMargins(16, 0, 16, 8);
    v->addWidget(title);
    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    divider->setStyleSheet(style_sheets::flatFill(theme.colors.outlineVariant.name()));
    v->addWidget(divider);
    // Adds a button to the sheet and returns it; the order of the calls is the order on screen.
    const auto entry = [&](const char* icon, const QColor& color, const QString& text, const char* objectName) {
        auto* b = new QPushButton(material_icon::icon(QLatin1String(icon), color, 22), text, content);
        b->setObjectName(QLatin1String(objectName));
        b->setProperty("variant", QStringLiteral("text"));
        b->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 12px 16px; color: %1; }").arg(color.name()));
        b->setCursor(Qt::PointingHandCursor);
        v->addWidget(b);
        return b;
    };
    // Stays null for the favourites, which cannot be renamed here; the delete entry then gets the
    // first focus.
    QPushButton* rename = nullptr;
    if (!collection.isFavorites()) rename = entry("edit", theme.colors.onSurface, _tr("rename"), "collectionActionRename");
    QPushButton* remove = entry("delete", theme.colors.error, _tr("delete_collection"), "collectionActionDelete");
    ModalBottomSheet* sheet = ModalBottomSheet::open(this, content, theme.colors.surface, 20);
    _sheet = sheet;
    _sheetRename = rename;
    _sheetDelete = remove;
    // The handlers check this before closing, as the sheet may already be gone.
    QPointer<ModalBottomSheet> guard(sheet);
    // An entry closes the sheet, then starts its action without waiting for it.
    if (rename) {
        // Captures a copy of the collection: the reference passed in leads into the model and may
        // not last until the click.
        connect(rename, &QPushButton::clicked, this, [this, guard, collection] {
            if (guard) guard->close();
            zone::spawn(renameCollection(collection));
        });
    }
    connect(remove, &QPushButton::clicked, this, [this, guard, collection] {
        if (guard) guard->close();
        zone::spawn(deleteCollection(collection));
    });
    (rename ? rename : remove)->setFocus();
}

// Asks for a name, renames and reloads. The question goes to askRename when that is supplied,
// otherwise to the dialog.
QCoro::Task<> CollectionListScreen::renameCollection(Collection collection) {
    QPointer<CollectionListScreen> self(this);
    std::optional<QString> answer;
    const QString stored = collection.name();
    if (_deps.askRename) {
        answer = co_await _deps.askRename(this, stored);
    } else {
        answer = co_await collection_dialogs::showRenameCollectionDialog(this, stored, _deps.translate);
    }
    // Cancelled, empty and unchanged answers all end here without a call to the core.
    if (!self || !answer || answer->isEmpty() || *answer == stored) co_return;
    // The failure is kept as text, so that the check for a destroyed screen comes before anything
    // is shown on it.
    std::optional<QString> failed;
    try {
        const QString id = collection.id();
        const QString name = *answer;
        co_await _deps.collections->renameCollection(id, name);
    } catch (...) {
        failed = errorText(std::current_exception());
    }
    if (!self) co_return;
    if (failed) {
        AppSnackBar::error(this, _tr("error_renaming_collection") + QStringLiteral(": ") + *failed);
        co_return;
    }
    co_await loadCollections();
}

// Asks first, then deletes with or without the books according to the answer. Anything after the
// question runs only if it was not cancelled, and the follow-up steps only if the deletion
// succeeded.
QCoro::Task<> CollectionListScreen::deleteCollection(Collection collection) {
    QPointer<CollectionListScreen> self(this);
    const QString id = collection.id();
    CollectionDeleteOutcome outcome = CollectionDeleteOutcome::cancelled;
    if (_deps.askDelete) {
        outcome = co_await _deps.askDelete(this, id);
    } else {
        outcome = co_await collection_dialogs::confirmCollectionDeletion(this, *_deps.collections, id, _deps.translate);
    }
    if (!self || outcome == CollectionDeleteOutcome::cancelled) co_return;
    std::optional<QString> failed;
    try {
        if (outcome == CollectionDeleteOutcome::withBooks) {
            co_await _deps.collections->deleteCollectionWithBooks(id);
        } else {
            co_await _deps.collections->deleteCollection(id);
        }
    } catch (...) {
        failed = errorText(std::current_exception());
    }
    if (!self) co_return;
    if (failed) {
        AppSnackBar::error(this, _tr("error_deleting_collection") + QStringLiteral(": ") + *failed);
        co_return;
    }
    if (_deps.forgetCuratedListDismissal) _deps.forgetCuratedListDismissal(collection);
    // One way or the other the list is loaded once; loading here as well as through the notifier
    // would start a second load that overtakes the first.
    if (_deps.bookRefresh) {
        // The refresh reloads this list too.
        _deps.bookRefresh->refresh();
    } else {
        co_await loadCollections();
    }
}

// Keeps to one dialog: while one is visible, a further request from the button, the shortcut or
// the empty page brings it to the front.
void CollectionListScreen::createCollection() {
    if (_createDialog && _createDialog->isVisible()) {
        _createDialog->raise();
        _createDialog->activateWindow();
        return;
    }
    QPointer<CollectionListScreen> self(this);
    auto* dialog = new CreateCollectionDialog(
        _deps.translate,
        [self](QString name, std::optional<QString> description) -> QCoro::Task<bool> {
            if (!self) co_return false;
            co_return co_await self->_create(name, description);
        },
        window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    _createDialog = dialog;
    // Returns at once, with the dialog modal to its window; the result comes through the callback.
    dialog->open();
}

// The dialog's callback: true once the collection is created, false when it failed. An error is
// shown as a message and leaves the list as it was.
QCoro::Task<bool> CollectionListScreen::_create(QString name, std::optional<QString> description) {
    QPointer<CollectionListScreen> self(this);
    // Held from before the wait, so that the check afterwards concerns the dialog that asked, even
    // if _createDialog has since been given another.
    QPointer<CreateCollectionDialog> dialog(_createDialog);
    std::optional<QString> failed;
    try {
        co_await _deps.collections->createCollection(name, description);
    } catch (...) {
        failed = errorText(std::current_exception());
    }
    if (!self || !dialog || !dialog->isVisible()) co_return false;
    if (failed) {
        AppSnackBar::error(this, QStringLiteral("Error: ") + *failed);
        co_return false;
    }
    // Started without waiting, so that the dialog gets its answer before the reload is finished.
    zone::spawn(loadCollections());
    co_return true;
}

QCoro::Task<> CollectionListScreen::exploreCuratedLists() {
    QPointer<CollectionListScreen> self(this);
    ShellNavigator* nav = _navigator();
    if (!nav) co_return;
    const QString route = _deps.curatedCatalogueRoute;
    const QVariant answer = co_await nav->push(route);
    // Reloads only for a real boolean true. The type is checked because toBool would also turn
    // most non-empty texts into true.
    if (self && answer.metaType() == QMetaType::fromType<bool>() && answer.toBool()) co_await self->loadCollections();
}

// Puts the button 16 pixels from the right and bottom edges: in a screen of 800 by 600 its corner
// goes to 728, 528. Raising it keeps it above the pages.
void CollectionListScreen::_placeAdd() {
    _add->move(width() - _add->width() - 16, height() - _add->height() - 16);
    _add->raise();
}

void CollectionListScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _placeAdd();
}

void CollectionListScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _placeAdd();
}

// Paints the theme's gradient behind the pages, over the full area; without a theme provider
// nothing is painted here.
void CollectionListScreen::paintEvent(QPaintEvent* event) {
    if (_deps.theme) {
        QPainter painter(this);
        painter.fillRect(rect(), AppDesign::pageGradientForTheme(_deps.theme->themeStyle()).toGradient(QRectF(rect())));
    }
    QWidget::paintEvent(event);
}
