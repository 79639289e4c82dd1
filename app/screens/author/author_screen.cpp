/*
 * Builds an author's page: a grid of the library's books by that author and, below it, other works
 * to discover. The constructor shows a spinner and leaves load() to the event loop. load() fills
 * _localBooks and then _discovered, and after each step rebuild() makes the whole content anew
 * from these fields. A dismissed suggestion stays in _discovered and is filtered out by
 * shownSuggestions() at the next rebuild, so bringing it back needs no second discovery.
 * CoverTileGrid sizes and places the book tiles, which open a book's page through the navigator.
 */
#include "screens/author/author_screen.h"

#include <cmath>

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "data/repositories/book_repository.h"
#include "state/recommendation_provider.h"
#include "state/theme_provider.h"
#include "screens/book_details/book_details_sections.h"
#include "widgets/shell/page_navigation.h"
#include "widgets/shell/shell_app_bar_slot.h"
#include "screens/series/series_frieze_widget.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/author_identity.h"
#include "utils/book_display.h"
#include "utils/discovery_service.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "utils/ownership_mark.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/controls/material_icon.h"
#include "widgets/book_views/not_owned_treatment.h"
#include "widgets/controls/reorderable_sections.h"
#include "widgets/shell/shell_navigator.h"

namespace {

// One tile that acts as a button: a click or Enter / Space runs its action.
class TapTile final : public QWidget {
public:
    TapTile(std::function<void()> onTap, QWidget* parent) : QWidget(parent), _onTap(std::move(onTap)) {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Qt sends the release to the widget that took the press, even when the pointer has left
        // it. The rect() test lets the user cancel a click by dragging off the tile.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap) {
            _onTap();
            return;
        }
        QWidget::mouseReleaseEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Key_Return is the main key and Key_Enter the one on the keypad, so both are needed.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && _onTap) {
            _onTap();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    std::function<void()> _onTap;
};

void spawnPush(ShellNavigator* navigator, const QString& location, const QVariant& extra = QVariant()) {
    if (!navigator) return;
    // The lambda captures nothing and takes its values as parameters, which are copied into the
    // coroutine's frame. Captures would live in the temporary closure, which is gone at the end of
    // this statement while push() may still be pending.
    zone::spawn([](ShellNavigator* nav, QString to, QVariant x) -> QCoro::Task<> { co_await nav->push(to, x); }(navigator, location, extra));
}

}  // namespace

// ---- CoverTileGrid

CoverTileGrid::CoverTileGrid(int maxTile, int gap, qreal aspect, QWidget* parent)
    : QWidget(parent), _maxTile(maxTile), _gap(gap), _aspect(aspect) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a parent layout would not ask heightForWidth(), and the grid would not get
    // the height its rows need.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void CoverTileGrid::addTile(QWidget* tile) {
    tile->setParent(this);
    _tiles.append(tile);
    // One more tile can mean one more row, so the parent layout is told to ask for the height
    // again. place() is called as well because a new tile does not always bring a resize.
    updateGeometry();
    place();
}

int CoverTileGrid::columnsFor(int width) const {
    // Takes the fewest columns that keep a tile within _maxTile. With 150 and a gap of 16, a width
    // of 482 gives 498 / 166 = 3 columns of exactly 150; at 483 the quotient passes 3, so there
    // are 4 columns of 108.75. The lower bound of 1 keeps the callers from dividing by zero.
    return std::max(1, int(std::ceil(double(width + _gap) / double(_maxTile + _gap))));
}

int CoverTileGrid::heightForWidth(int width) const {
    if (_tiles.isEmpty()) return 0;
    const int columns = columnsFor(width);
    const double tileWidth = double(width - _gap * (columns - 1)) / columns;
    // Integer division rounded up: 7 tiles in 3 columns give (7 + 2) / 3 = 3 rows.
    const int rows = int((_tiles.size() + columns - 1) / columns);
    // Gaps lie between rows only, hence rows - 1. For those 3 rows at a width of 482 and an aspect
    // of 0.65 this is 3 * 230.77 + 2 * 16 = 724.3, rounded up to 725 so that the last row is not
    // cut.
    return int(std::ceil(rows * (tileWidth / _aspect) + (rows - 1) * _gap));
}

// Prefers room for three tiles of full width, for example 3 * 150 + 2 * 16 = 482.
QSize CoverTileGrid::sizeHint() const { return {_maxTile * 3 + _gap * 2, heightForWidth(_maxTile * 3 + _gap * 2)}; }

void CoverTileGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void CoverTileGrid::place() {
    const int width = this->width();
    if (width <= 0) return;
    const int columns = columnsFor(width);
    // Must use the same formulas as heightForWidth(), or the rows would not fit the height that
    // the layout has granted.
    const double tileWidth = double(width - _gap * (columns - 1)) / columns;
    const double tileHeight = tileWidth / _aspect;
    for (qsizetype i = 0; i < _tiles.size(); ++i) {
        // Tiles fill row by row: with 3 columns, tile 4 goes to row 1, column 1. Positions are
        // computed in doubles and cut to whole pixels only at the end, so rounding does not add up
        // along a row.
        const int row = int(i / columns), column = int(i % columns);
        _tiles[i]->setGeometry(int(column * (tileWidth + _gap)), int(row * (tileHeight + _gap)), int(tileWidth), int(tileHeight));
    }
}

// ---- AuthorScreen

AuthorScreen::AuthorScreen(QString name, Dependencies deps, QWidget* parent)
    : QWidget(parent), _name(std::move(name)), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("authorScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    _appBar = new ShellAppBarSlot(this, outer, [this](const AppBarServices&) {
        TomekinAppBarOptions options;
        options.title = _name;
        QAbstractButton* back = buildHeaderIconButton(QStringLiteral("arrow_back"), _deps.translate(QStringLiteral("back")));
        back->setObjectName(QStringLiteral("authorBack"));
        // Gives the page Alt+Left as a way back, along the same path as a click on the button.
        back->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
        connect(back, &QAbstractButton::clicked, this, [this] { page_nav::back(this, _deps.navigator); });
        options.leading = back;
        options.automaticallyImplyLeading = false;
        return options;
    });
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("authorScroll"));
    // Makes the canvas follow the viewport's width, so the grid can choose its columns and the
    // page scrolls only downwards.
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(_scroll, 1);
    if (_deps.recommendations) {
        // Dismissing or restoring changes what shownSuggestions() returns, so the page is built
        // again whenever the provider reports a change.
        connect(_deps.recommendations, &RecommendationProvider::dismissedChanged, this, &AuthorScreen::rebuild);
    }
    // _localBooks is still unset here, so this call shows the spinner.
    rebuild();
    // After the first frame.
    QTimer::singleShot(0, this, [this] {
        // load() is public and sets _started itself. If a caller has started it before this timer
        // fires, the timer does not start a second run.
        if (_started) return;
        _started = true;
        zone::spawn(load());
    });
}

QCoro::Task<> AuthorScreen::load() {
    // The screen can be deleted while the coroutine is suspended. Members may be used after an
    // await only once self has been checked.
    QPointer<AuthorScreen> self(this);
    _started = true;
    QSet<QString> vocabulary;
    if (_deps.recommendations) {
        try {
            vocabulary = co_await _deps.recommendations->authorVocabulary();
        } catch (...) {
            // A failure here is only logged, and the matching below goes on with an empty
            // vocabulary.
            qWarning().noquote() << QStringLiteral("AuthorScreen: author vocabulary failed: ") + errorText(std::current_exception());
        }
        if (!self) co_return;
    }
    const QStringList languages = _deps.theme ? _deps.theme->userLanguages() : QStringList();
    const QString key = AuthorIdentity::matchKey(_name);
    QList<Book> local;
    try {
        if (_deps.books) {
            const std::optional<QString> noTag;
            // After this await the loop works on locals of the coroutine alone, so the check of
            // self can wait until after the catch block.
            const QList<Book> all = co_await _deps.books->getBooks(noTag);
            for (const Book& book : all) {
                if (AuthorIdentity::names(book.author(), key, vocabulary)) local.append(book);
            }
        }
    } catch (...) {
        qWarning().noquote() << QStringLiteral("AuthorScreen: local books failed: ") + errorText(std::current_exception());
        // Drops matches gathered before the failure. The page then treats the author as having no
        // local books and still goes on to discovery.
        local.clear();
    }
    if (!self) co_return;
    // From here on _localBooks has a value, even if the list is empty, and that is what ends the
    // spinner. The books show now, without waiting for discovery.
    _localBooks = local;
    rebuild();
    QList<std::optional<QString>> isbns;
    for (const Book& book : local) isbns.append(book.isbn());
    const QStringList anchors = DiscoveryService::anchorIsbnsFrom(isbns);
    QList<Recommendation> found;
    if (_deps.recommendations) {
        try {
            // The copy lives in the coroutine's frame and stays valid during the await, while
            // _name goes away with the screen.
            const QString name = _name;
            found = co_await _deps.recommendations->authorPageDiscovery(anchors, languages, name);
        } catch (...) {
            qWarning().noquote() << QStringLiteral("AuthorScreen: discovery failed: ") + errorText(std::current_exception());
            found.clear();
        }
    }
    if (!self) co_return;
    // The results, the flag and the rebuilt page are all in place before settled() is emitted, so
    // a listener sees the final state. If the screen has gone, the signal is not sent.
    _discovered = found;
    _loaded = true;
    rebuild();
    emit settled();
}

QList<Recommendation> AuthorScreen::shownSuggestions() const {
    const QSet<QString> dismissed = _deps.recommendations ? _deps.recommendations->dismissedExternalKeys() : QSet<QString>();
    QList<Recommendation> out;
    for (const Recommendation& r : _discovered) {
        // A suggestion without a key cannot be matched against the dismissed ones, so it stays in
        // the list.
        if (r.key() && dismissed.contains(*r.key())) continue;
        out.append(r);
    }
    return out;
}

// _discovery is null when the last rebuild had nothing to suggest.
bool AuthorScreen::showsDiscovery() const { return _discovery && !_discovery->isHidden(); }

void AuthorScreen::dismissWithUndo(const QString& key) {
    RecommendationProvider* provider = _deps.recommendations;
    if (!provider) return;
    provider->dismissExternalSuggestion(key);
    // The undo action may be run much later, when the provider may be gone, so it holds a guarded
    // pointer and its own copy of the key.
    QPointer<RecommendationProvider> guard(provider);
    SnackBarAction undo{_deps.translate(QStringLiteral("undo")), [guard, key] {
                            if (guard) guard->restoreExternalSuggestion(key);
                        }};
    AppSnackBar::info(this, _deps.translate(QStringLiteral("recommendation_dismissed")), undo);
}

void AuthorScreen::rebuild() {
    // Read first, because setWidget() deletes the old canvas and all widgets on it. The value is
    // handed back to the scroll bar at the end.
    const int scrolled = _scroll->verticalScrollBar() ? _scroll->verticalScrollBar()->value() : 0;
    const ThemeData& theme = ThemeData::current();
    auto* canvas = new QWidget;
    canvas->setObjectName(QStringLiteral("authorContent"));
    canvas->setAutoFillBackground(false);
    auto* holder = new QHBoxLayout(canvas);
    holder->setContentsMargins(16, 16, 16, 16);
    // An unset list means the library has not been read yet; an empty list means it was read and
    // nothing matched, which gets a text of its own below.
    if (!_localBooks) {
        auto* ring = new ProgressSpinner(theme.colors.primary, 32, 3, canvas);
        ring->setObjectName(QStringLiteral("authorLoading"));
        holder->addWidget(ring, 0, Qt::AlignCenter);
        _scroll->setWidget(canvas);
        _content = canvas;
        return;
    }
    auto* column = new QWidget(canvas);
    column->setMaximumWidth(900);
    holder->addStretch(1);
    // The column takes nearly all the width until it reaches its maximum of 900, and the two
    // stretches share the rest. On a canvas 1200 wide, 1168 remain inside the margins, so 134 is
    // left free on each side.
    holder->addWidget(column, 100, Qt::AlignTop);
    holder->addStretch(1);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QString inLibrary = _deps.translate(QStringLiteral("author_page_in_library"));
    inLibrary.replace(QStringLiteral("{count}"), QString::number(_localBooks->size()));
    auto* header = new FriezeSectionHeader(QStringLiteral("menu_book_outlined"), inLibrary, std::nullopt, column);
    header->setObjectName(QStringLiteral("authorInLibrary"));
    layout->addWidget(header);
    layout->addSpacing(12);
    if (_localBooks->isEmpty()) {
        auto* none = new QLabel(_deps.translate(QStringLiteral("author_page_no_local_books")), column);
        none->setObjectName(QStringLiteral("authorNoLocalBooks"));
        none->setWordWrap(true);
        none->setFont(theme.text.bodyMedium.font(theme.fontFamily));
        none->setStyleSheet(style_sheets::ink(theme.colors.onSurfaceVariant.name()));
        layout->addSpacing(8);
        layout->addWidget(none);
        layout->addSpacing(8);
    } else {
        auto* grid = new CoverTileGrid(150, 16, 0.65, column);
        grid->setObjectName(QStringLiteral("authorBooksGrid"));
        for (const Book& book : *_localBooks) grid->addTile(buildBookTile(book, grid));
        layout->addWidget(grid);
    }

    const QList<Recommendation> suggestions = shownSuggestions();
    // Cleared before the test, so that it stays null when no section is built this time.
    _discovery = nullptr;
    if (!suggestions.isEmpty()) {
        auto* section = new QWidget(column);
        section->setObjectName(QStringLiteral("authorDiscovery"));
        auto* v = new QVBoxLayout(section);
        v->setContentsMargins(0, 32, 0, 0);
        v->setSpacing(12);
        v->addWidget(new FriezeSectionHeader(QStringLiteral("explore_outlined"), _deps.translate(QStringLiteral("author_page_to_discover")),
                                             std::nullopt, section));
        auto* rows = new QWidget;
        auto* rowsLayout = new QVBoxLayout(rows);
        rowsLayout->setContentsMargins(0, 0, 0, 0);
        rowsLayout->setSpacing(0);
        for (qsizetype i = 0; i < suggestions.size(); ++i) {
            if (i > 0) {
                auto* line = new QWidget(rows);
                line->setFixedHeight(1);
                QColor c = theme.colors.outline;
                c.setAlphaF(0.5);
                line->setStyleSheet(style_sheets::fill(c));
                auto* indent = new QHBoxLayout;
                // Starts the line under the texts, not under the cover: 10 of tile margin, 40 of
                // cover and 16 of spacing make 66. Change it together with the sizes in
                // buildSuggestionTile().
                indent->setContentsMargins(66, 0, 10, 0);
                indent->addWidget(line);
                rowsLayout->addLayout(indent);
            }
            rowsLayout->addWidget(buildSuggestionTile(suggestions[i], rows));
        }
        v->addWidget(new FriezeCard(rows, 6, section));
        layout->addWidget(section);
        _discovery = section;
    }
    layout->addSpacing(24);
    layout->addStretch(1);
    _scroll->setWidget(canvas);
    _content = canvas;
    _scroll->verticalScrollBar()->setValue(scrolled);
}

QWidget* AuthorScreen::buildBookTile(const Book& book, QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    const std::optional<QString> id = book.id();
    const QVariant extra = QVariant::fromValue(book);
    ShellNavigator* navigator = _deps.navigator;
    // The action owns copies of what it needs, because the book passed in belongs to a list that
    // the next load() replaces. A book without an id has no page to open, so its tile does
    // nothing.
    auto* tile = new TapTile([navigator, id, extra] {
        if (id) spawnPush(navigator, QStringLiteral("/books/") + *id, extra);
    }, parent);
    tile->setObjectName(QStringLiteral("authorBookTile"));
    tile->setAccessibleName(BookDisplay::coverLabelOf(_deps.translate, book));
    auto* v = new QVBoxLayout(tile);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    auto* cover = new CachedBookCover;
    cover->setCoverUrl(book.coverUrl().value_or(QString()));
    cover->setBorderRadius(10);
    cover->setFit(Qt::KeepAspectRatioByExpanding);
    // The cover, its frame and the title let mouse events through, so a click on any of them
    // reaches the tile.
    cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* treated = new OwnershipCoverTreatment(ownershipMarkOf(book), cover, tile);
    treated->setAttribute(Qt::WA_TransparentForMouseEvents);
    v->addWidget(treated, 1);
    auto* title = new QLabel(BookDisplay::titleOf(_deps.translate, book), tile);
    title->setObjectName(QStringLiteral("authorBookTitle"));
    title->setWordWrap(false);
    QFont f = theme.text.labelLarge.font(theme.fontFamily);
    title->setFont(f);
    // An unwrapped label would otherwise claim the width of its whole text. With a minimum of 1
    // the layout can cut it to the tile, and the tooltip carries the title.
    title->setMinimumWidth(1);
    title->setToolTip(book.title());
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    v->addWidget(title);
    return tile;
}

QWidget* AuthorScreen::buildSuggestionTile(const Recommendation& recommendation, QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    QPointer<AuthorScreen> self(this);
    // A suggestion opens nothing yet: the page that shows one is still to come.
    auto* tile = new TapTile([] {}, parent);
    tile->setObjectName(QStringLiteral("suggestionTile"));
    tile->setAccessibleName(recommendation.book().title());
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(16);
    auto* cover = new CachedBookCover(tile);
    cover->setCoverUrl(recommendation.book().coverUrl().value_or(QString()));
    cover->setCoverSize(40, 60);
    cover->setFixedSize(40, 60);
    cover->setBorderRadius(4);
    cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(cover);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(recommendation.book().title(), tile);
    title->setFont(theme.text.titleSmall.font(theme.fontFamily));
    title->setWordWrap(true);
    texts->addWidget(title);
    if (recommendation.book().author()) {
        auto* author = new QLabel(*recommendation.book().author(), tile);
        author->setFont(theme.text.bodySmall.font(theme.fontFamily));
        author->setStyleSheet(style_sheets::ink(theme.colors.onSurfaceVariant.name()));
        texts->addWidget(author);
    }
    row->addLayout(texts, 1);
    // Dismissal works by key, so a suggestion without one gets no close button.
    if (recommendation.key()) {
        auto* close = new QToolButton(tile);
        close->setObjectName(QStringLiteral("dismissSuggestion"));
        close->setAutoRaise(true);
        close->setIcon(material_icon::icon(QStringLiteral("close"), theme.colors.onSurfaceVariant, 18));
        const QString label = _deps.translate(QStringLiteral("recommendation_not_interested"));
        close->setToolTip(label);
        close->setAccessibleName(label);
        const QString key = *recommendation.key();
        // The key is copied, since the recommendation need not outlive this call.
        connect(close, &QToolButton::clicked, this, [self, key] {
            // After the click: the dismissal rebuilds the page, this button included.
            QTimer::singleShot(0, self, [self, key] {
                if (self) self->dismissWithUndo(key);
            });
        });
        row->addWidget(close, 0, Qt::AlignVCenter);
    }
    return tile;
}
