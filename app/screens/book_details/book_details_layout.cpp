// The book page's layout: the placeholder, the cover header and the sections in their order.

#include "screens/book_details/book_details_screen.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "models/contact.h"
#include "platform/http_types.h"
#include "state/book_refresh_notifier.h"
#include "state/theme_provider.h"
#include "theme/material_palette.h"
#include "widgets/book_views/wish_line.h"
#include "screens/book_details/book_cover_header.h"
#include "screens/book_details/book_details_rules.h"
#include "screens/book_details/lend_flow.h"
#include "widgets/book_views/book_status.h"
#include "services/api_service.h"
#include "theme/accessible_colors.h"
#include "theme/app_design.h"
#include "theme/status_colors.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "utils/language_constants.h"
#include "widgets/controls/text_labels.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/controls/material_icon.h"
#include "widgets/shell/shell_navigator.h"

namespace {

// Key of the dynamic property that addSection() writes and sectionNames() reads. The name is kept
// apart from objectName, which the builders set themselves and which rebuild() uses to find the
// focused control again.
const char kSectionName[] = "bookDetailsSection";

}  // namespace

// Gives the sections in the order in which they were added, which is their order on the page. A
// section destroyed since then is passed over, as its guarded pointer has become null.
QStringList BookDetailsScreen::sectionNames() const {
    QStringList names;
    for (const QPointer<QWidget>& s : _sections) {
        if (s) names.append(s->property(kSectionName).toString());
    }
    return names;
}

// Accepts null, so a builder with nothing to show, such as buildTaxonomyRow() without pills, can
// be passed in directly. Such a section leaves no gap and no name.
void BookDetailsScreen::addSection(QVBoxLayout* layout, QWidget* section, const QString& name) {
    if (!section) return;
    section->setProperty(kSectionName, name);
    layout->addWidget(section);
    _sections.append(section);
}

void BookDetailsScreen::rebuild() {
    // Keep the reading position and the focused control across the rebuild.
    const int scrolled = _scroll ? _scroll->verticalScrollBar()->value() : 0;
    QWidget* focused = focusWidget();
    // The focus is remembered by object name, as the widget itself is about to be replaced. A
    // focused control without a name gives an empty string, and then the focus is not restored.
    const QString focusName = focused && isAncestorOf(focused) ? focused->objectName() : QString();
    // These point into the old content. buildPage() fills the list again and buildMetadataGrid()
    // sets the stars; with the placeholder both stay empty.
    _sections.clear();
    _stars = nullptr;
    if (_content) {
        // A rebuild can start from a click on a control inside the old content, so that content
        // must not be deleted while its signal is still being handled. Hiding it takes it out of
        // the layout at once, and the event loop deletes it later.
        _content->hide();
        _content->deleteLater();
    }
    // The placeholder stands in while there is no book, whether it is still loading or was not
    // found. Both builders also set _scroll, which the lines below rely on.
    _content = _book ? buildPage() : buildPlaceholder();
    layout()->addWidget(_content);
    if (_scroll) {
        QPointer<QScrollArea> scroll = _scroll;
        // The new scroll bar has no useful range before the layout has run, and setValue() cuts a
        // value to the range: 400 would become 0 while the maximum is 0. The zero timer waits for
        // the event loop, and the guarded pointer covers another rebuild in between.
        QTimer::singleShot(0, this, [scroll, scrolled] {
            if (scroll) scroll->verticalScrollBar()->setValue(scrolled);
        });
    }
    if (!focusName.isEmpty()) {
        // The control that had the focus, else (it is gone: the primary action changed) the chip.
        QWidget* again = _content->findChild<QWidget*>(focusName);
        if (!again) again = _content->findChild<QWidget*>(QStringLiteral("statusChip"));
        if (again) again->setFocus(Qt::OtherFocusReason);
    }
    // Sent with the new content in place and the focus given back, but before the timer above has
    // run, so a listener cannot count on the scroll position yet.
    emit rebuilt();
}

namespace {

// Shared by the placeholder and the page. It sets the look and leaves the click to the caller,
// which has to connect it.
QToolButton* backButton(const QString& tooltip, QWidget* parent) {
    auto* back = new QToolButton(parent);
    back->setObjectName(QStringLiteral("bookBackButton"));
    back->setToolTip(tooltip);
    back->setAccessibleName(tooltip);
    const ThemeData& theme = ThemeData::current();
    back->setIcon(material_icon::icon(QStringLiteral("arrow_back"), theme.colors.onSurface, 24));
    back->setIconSize(QSize(24, 24));
    QColor hover = theme.colors.onSurface;
    hover.setAlphaF(0.08);
    // The transparent border reserves the 2 pixels that the focus ring needs, so the icon does not
    // shift when the button gets the focus. A radius of 22 on a 44 pixel square makes a circle.
    back->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: 2px solid transparent; border-radius: 22px; }"
                                       "QToolButton:hover { background: %1; }"
                                       "QToolButton:focus { border-color: %2; }")
                            .arg(cssColor(hover), cssColor(theme.colors.primary)));
    back->setCursor(Qt::PointingHandCursor);
    back->setFixedSize(44, 44);
    return back;
}

}  // namespace

// Shows a spinner while _loading is set, otherwise the message that the book was not found, with a
// retry button. The back button is there in both cases, so the user can leave while waiting.
QWidget* BookDetailsScreen::buildPlaceholder() {
    // The old scroll area is waiting for deletion; left in place, the pointer would make rebuild()
    // restore a position on it.
    _scroll = nullptr;
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("bookPlaceholder"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QWidget(page);
    bar->setObjectName(QStringLiteral("bookPlaceholderBar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 8, 8, 8);
    QToolButton* back = backButton(tr_(QStringLiteral("back")), bar);
    connect(back, &QToolButton::clicked, this, &BookDetailsScreen::navigateBack);
    barLayout->addWidget(back);
    barLayout->addStretch(1);
    layout->addWidget(bar);
    // Together with the stretch of 2 at the end this puts the content above the middle: of 300
    // spare pixels, 100 go above it and 200 below.
    layout->addStretch(1);
    const ThemeData& theme = ThemeData::current();
    if (_loading) {
        auto* spinner = new ProgressSpinner(theme.colors.primary, 40, 4, page);
        spinner->setObjectName(QStringLiteral("bookLoadingIndicator"));
        layout->addWidget(spinner, 0, Qt::AlignHCenter);
    } else {
        auto* icon = new QLabel(page);
        icon->setObjectName(QStringLiteral("bookNotFoundIcon"));
        icon->setPixmap(material_icon::pixmap(QStringLiteral("search_off"), theme.colors.onSurfaceVariant, 64, devicePixelRatioF()));
        layout->addWidget(icon, 0, Qt::AlignHCenter);
        QLabel* text = text_labels::wrapped(tr_(QStringLiteral("book_not_found")), page);
        text->setObjectName(QStringLiteral("bookNotFoundText"));
        text->setAlignment(Qt::AlignCenter);
        layout->addWidget(text);
        auto* retryButton = new QPushButton(tr_(QStringLiteral("retry")), page);
        retryButton->setObjectName(QStringLiteral("bookRetryButton"));
        retryButton->setCursor(Qt::PointingHandCursor);
        // The container colours are optional in the theme. Background and text each fall back to
        // their counterpart from the secondary pair, so a theme should define both or neither to
        // keep them readable together.
        const QColor tonal = theme.colors.secondaryContainer.value_or(theme.colors.secondary);
        const QColor onTonal = theme.colors.onSecondaryContainer.value_or(theme.colors.onSecondary);
        retryButton->setStyleSheet(QStringLiteral("QPushButton#bookRetryButton { background: %1; color: %2; border: none;"
                                                  " border-radius: 20px; padding: 10px 24px; font-weight: 600; }"
                                                  "QPushButton#bookRetryButton:focus { border: 2px solid %3; }")
                                       .arg(cssColor(tonal), cssColor(onTonal), cssColor(theme.colors.primary)));
        connect(retryButton, &QPushButton::clicked, this, &BookDetailsScreen::retry);
        layout->addSpacing(12);
        layout->addWidget(retryButton, 0, Qt::AlignHCenter);
    }
    layout->addStretch(2);
    return page;
}

// Builds the whole page from _book, which must be set. The order of the addSection() calls is the
// order on screen and in sectionNames(). The returned widget is placed by rebuild().
QWidget* BookDetailsScreen::buildPage() {
    const ThemeData& theme = ThemeData::current();
    const Book& book = *_book;
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("bookPage"));
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("bookScroll"));
    // Tab goes to the controls of the page, which scroll into view; the page itself has nothing
    // to show the focus with.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _scroll = scroll;
    outer->addWidget(scroll);

    auto* canvas = new QWidget(scroll);
    canvas->setObjectName(QStringLiteral("bookCanvas"));
    auto* canvasLayout = new QVBoxLayout(canvas);
    canvasLayout->setContentsMargins(0, 0, 0, 24);
    canvasLayout->setSpacing(0);

    // The cover header: the framed cover over its blurred copy, under the pinned toolbar.
    BookCoverHeader* header = buildCoverHeader(scroll, canvas);
    QHBoxLayout* headerLayout = header->toolbarLayout();
    auto* topRow = new QHBoxLayout;
    QToolButton* back = backButton(tr_(QStringLiteral("back")), header->toolbar());
    connect(back, &QToolButton::clicked, this, &BookDetailsScreen::navigateBack);
    topRow->addWidget(back);
    topRow->addStretch(1);
    QWidget* headerButtons = BookDetailsActions::of(this)->buildHeaderButtons(header);
    topRow->addWidget(headerButtons);
    headerLayout->addLayout(topRow);
    // Has to follow backButton(), whose theme colours are meant for a plain background; over the
    // cover picture the button takes the overlay look instead.
    BookCoverHeader::styleOverlayButton(back, QStringLiteral("arrow_back"));
    // The toolbar in its reading order, then the cover under it.
    QWidget::setTabOrder(back, headerButtons);
    // Starts with the holder itself, so the chain still has a link when the holder has no button,
    // and ends with the last child that takes the Tab key. From there the focus moves on to the
    // cover.
    QWidget* lastHeaderButton = headerButtons;
    for (QWidget* w : headerButtons->findChildren<QWidget*>())
        if (w->focusPolicy() & Qt::TabFocus) lastHeaderButton = w;
    QWidget::setTabOrder(lastHeaderButton, header->frame());
    canvasLayout->addWidget(header);

    // The body, no wider than a comfortable reading column.
    auto* bodyHolder = new QHBoxLayout;
    bodyHolder->setContentsMargins(16, 16, 16, 0);
    auto* body = new QWidget(canvas);
    body->setObjectName(QStringLiteral("bookBody"));
    body->setMaximumWidth(760);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    bodyHolder->addWidget(body, 1);
    canvasLayout->addLayout(bodyHolder);
    canvasLayout->addStretch(1);

    // The neighbours are optional hooks for sections built elsewhere. Each one is tested before it
    // is called, so the page also works with none of them set.
    const BookDetailsNeighbours& n = _deps.neighbours;
    // Empty for a book that has no id yet. The audio and notes sections are left out in that case,
    // while the series sections are still built and receive the empty id.
    const QString id = book.id().value_or(QString());
    addSection(layout, buildIdentityBlock(body), QStringLiteral("identity"));
    // buildPrimaryAction() gives null when there is nothing to offer, and that null is passed
    // straight on, so buildActionArea() has to cope with it.
    addSection(layout, BookDetailsActions::of(this)->buildActionArea(buildPrimaryAction(primaryAction(), body), body),
               QStringLiteral("actions"));
    addSection(layout, buildTaxonomyRow(body), QStringLiteral("taxonomy"));
    if (book.owned() && n.wishlistSeekerCard) {
        addSection(layout, n.wishlistSeekerCard(book, body), QStringLiteral("wishlist-seekers-") + book.isbn().value_or(QString()));
    }
    addSection(layout, buildMetadataGrid(body), QStringLiteral("metadata"));
    // Adds one section for each series the book belongs to, told apart by the collection's id in
    // the name. Collections that are not a series are skipped here.
    for (const Collection& c : _collections) {
        if (!c.isSeries()) continue;
        if (n.seriesFrieze) addSection(layout, n.seriesFrieze(c, id, body), QStringLiteral("series-") + c.id());
    }
    if (!id.isEmpty() && n.audioSection) addSection(layout, n.audioSection(book, body), QStringLiteral("audiobook"));
    // A summary of nothing but white space counts as missing, so that no heading stands above an
    // empty block.
    if (book.summary() && !book.summary()->trimmed().isEmpty()) {
        auto* block = new QWidget(body);
        auto* v = new QVBoxLayout(block);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(8);
        auto* heading = new HeadingLabel(tr_(QStringLiteral("book_summary")), block);
        heading->setObjectName(QStringLiteral("summaryHeading"));
        QFont f = heading->font();
        f.setPixelSize(int(theme.text.titleLarge.size));
        f.setWeight(QFont::DemiBold);
        heading->setFont(f);
        v->addWidget(heading);
        auto* summary = new ClampedSummary(*book.summary(), _summaryExpanded, _deps.translate, block);
        // Whether the summary is open is kept in the screen, because the widget is replaced by
        // each rebuild and would otherwise fold up again after a reload.
        summary->setOnToggle([this](bool expanded) { _summaryExpanded = expanded; });
        v->addWidget(summary);
        addSection(layout, block, QStringLiteral("summary"));
    }
    if (n.bookLinks) addSection(layout, n.bookLinks(book, body), QStringLiteral("links"));
    if (!id.isEmpty() && n.notesSection) addSection(layout, n.notesSection(id, book.title(), body), QStringLiteral("notes"));
    layout->addStretch(1);
    // Set once the canvas is filled. From here on the scroll area owns it, and the whole page goes
    // when rebuild() deletes the content.
    scroll->setWidget(canvas);
    return page;
}

QWidget* BookDetailsScreen::buildIdentityBlock(QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    const Book& book = *_book;
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("identityBlock"));
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* title = new HeadingLabel(book.title(), block);
    title->setObjectName(QStringLiteral("bookTitle"));
    title->setWordWrap(true);
    QFont f = title->font();
    f.setPixelSize(int(theme.text.headlineSmall.size));
    f.setWeight(QFont::Bold);
    title->setFont(f);
    layout->addWidget(title);
    if (book.author() && !book.author()->isEmpty()) {
        // The plain label below is used in two cases: when there is no hook for author links and
        // when the hook returns null.
        QWidget* author = _deps.neighbours.authorLinks ? _deps.neighbours.authorLinks(*book.author(), _authorVocabulary, block)
                                                       : nullptr;
        if (!author) {
            QLabel* label = text_labels::wrapped(*book.author(), block);
            label->setObjectName(QStringLiteral("bookAuthor"));
            QFont af = label->font();
            af.setPixelSize(int(theme.text.titleMedium.size));
            label->setFont(af);
            label->setStyleSheet(style_sheets::ink(theme.colors.onSurfaceVariant));
            author = label;
        }
        layout->addWidget(author);
    }
    layout->addSpacing(4);
    layout->addWidget(buildStatusChip(block), 0, Qt::AlignLeft);
    if (QWidget* wish = buildWishLine(block)) layout->addWidget(wish, 0, Qt::AlignLeft);
    return block;
}

// A missing status is looked up as an empty string. If no known status matches, the chip still
// appears, in grey with a question mark icon, so the user can open the picker and set one.
// rebuild() also relies on the chip as the fallback for the focus.
QWidget* BookDetailsScreen::buildStatusChip(QWidget* parent) {
    const std::optional<QString>& status = _book->readingStatus();
    const std::optional<BookStatus> option =
        book_status::findStatus(_deps.translate, status.value_or(QString()));
    StatusChip* chip = option ? new StatusChip(option->icon(), option->label(), option->color(), parent)
                              : new StatusChip(QStringLiteral("help_outline"),
                                               book_details_rules::translateStatus(_deps.translate, status),
                                               material_palette::kGrey, parent);
    connect(chip, &QPushButton::clicked, this, [this] { runAction(showStatusPicker(), QStringLiteral("error_updating_status")); });
    return chip;
}

// Null when the book has no wish to show; buildIdentityBlock() then adds nothing.
QWidget* BookDetailsScreen::buildWishLine(QWidget* parent) {
    if (!WishLine::shows(*_book)) return nullptr;
    return new WishLine(*_book, [this] { runAction(removeWish(), QStringLiteral("error_updating_book")); }, _deps.translate, parent);
}

// The switch chooses icon, text key and handler, and the button is built once for all actions
// below. With none the method leaves before a button exists. The handlers start coroutines through
// runAction(), giving it the key of the text for an error.
QWidget* BookDetailsScreen::buildPrimaryAction(BookPrimaryAction action, QWidget* parent) {
    QString icon, key;
    std::function<void()> onTap;
    switch (action) {
    case BookPrimaryAction::giveBack:
        icon = QStringLiteral("keyboard_return_outlined");
        key = QStringLiteral("give_back_book_btn");
        onTap = [this] { runAction(giveBackBook(), QStringLiteral("error_giving_back_book")); };
        break;
    case BookPrimaryAction::markFinished:
        icon = QStringLiteral("check_circle_outline");
        key = QStringLiteral("mark_as_finished");
        onTap = [this] { runAction(markAsFinished(), QStringLiteral("error_updating_status")); };
        break;
    case BookPrimaryAction::acquire:
        icon = QStringLiteral("shopping_bag_outlined");
        key = QStringLiteral("acquire_book_title");
        onTap = [this] {
            // Tested at the moment of the click, as the book may have changed since the button was
            // built.
            if (!_deps.neighbours.acquire || !_book) return;
            QPointer<BookDetailsScreen> self(this);
            // Hook and book are passed as parameters so that the coroutine owns copies of them;
            // captures would be gone with the temporary lambda at the first suspension. The page
            // is reloaded only if the hook reports a change.
            runAction([](QPointer<BookDetailsScreen> self, std::function<QCoro::Task<bool>(QWidget*, const Book&)> acquire,
                         Book book) -> QCoro::Task<> {
                const bool changed = co_await acquire(self, book);
                if (!self || !changed) co_return;
                self->_changed = true;
                co_await self->fetchBookDetails();
            }(self, _deps.neighbours.acquire, *_book), QStringLiteral("error_updating_book"));
        };
        break;
    case BookPrimaryAction::startReading:
        icon = QStringLiteral("auto_stories_outlined");
        key = QStringLiteral("start_reading");
        onTap = [this] { runAction(startReading(), QStringLiteral("error_updating_status")); };
        break;
    case BookPrimaryAction::none:
        return nullptr;
    }
    const ThemeData& theme = ThemeData::current();
    auto* button = new QPushButton(material_icon::icon(icon, theme.colors.onPrimary, 20), tr_(key), parent);
    // The name is the same whatever the action, so after "start reading" has turned into "mark as
    // finished" rebuild() finds the new button and the keyboard focus stays in place. The
    // actionKey property tells which action it is.
    button->setObjectName(QStringLiteral("bookPrimaryActionButton"));
    button->setProperty("actionKey", key);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(20, 20));
    button->setMinimumHeight(48);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // darker(110) divides the brightness by 1.1, so 220 becomes 200 on hover. The focus border
    // lies next to the page background, so its colour is requested with a contrast of 3.0 against
    // that background and not against the button.
    button->setStyleSheet(QStringLiteral("QPushButton#bookPrimaryActionButton { background: %1; color: %2; border: none;"
                                         " border-radius: 12px; padding: 10px 16px; font-weight: 600; font-size: 15px; }"
                                         "QPushButton#bookPrimaryActionButton:hover { background: %3; }"
                                         "QPushButton#bookPrimaryActionButton:focus { border: 3px solid %4; }")
                              .arg(cssColor(theme.colors.primary), cssColor(theme.colors.onPrimary),
                                   cssColor(theme.colors.primary.darker(110)),
                                   cssColor(accessible_colors::readableOn(theme.scaffoldBackground,
                                                                          theme.colors.primary.darker(150), 3.0))));
    // onTap is a local variable, so the connection holds its own copy.
    connect(button, &QPushButton::clicked, this, [onTap] { onTap(); });
    return button;
}

// Gives null without pills, which addSection() skips. A subject leads to the book list filtered by
// that tag, a collection to its own page.
QWidget* BookDetailsScreen::buildTaxonomyRow(QWidget* parent) {
    const QList<book_details_rules::TaxonomyPill> pills = book_details_rules::taxonomyPills(
        _book->subjects().value_or(QStringList()), _collections, _deps.translate);
    if (pills.isEmpty()) return nullptr;
    return new TaxonomyRow(pills, [this](const book_details_rules::TaxonomyPill& pill) {
        if (!_deps.navigator) return;
        if (pill.kind == book_details_rules::TaxonomyPill::Kind::subject) {
            // Encoded so that a tag like "C++" arrives whole: it is sent as "C%2B%2B", while a
            // bare plus sign may be read as a space.
            _deps.navigator->go(QStringLiteral("/books?tag=") + QString::fromUtf8(QUrl::toPercentEncoding(pill.target)));
        } else if (pill.kind == book_details_rules::TaxonomyPill::Kind::collection && pill.collectionIndex >= 0 &&
                   pill.collectionIndex < _collections.size()) {
            // The index was made for the list as it was when the row was built, and the list may
            // have been reloaded since, hence the range check above. The copy also keeps the
            // collection valid while the pushed page is open.
            const Collection collection = _collections[pill.collectionIndex];
            const QString location = QStringLiteral("/collections/") + QString::fromUtf8(QUrl::toPercentEncoding(collection.id()));
            zone::spawn([](ShellNavigator* navigator, QString location, Collection c) -> QCoro::Task<> {
                co_await navigator->push(location, QVariant::fromValue(c));
            }(_deps.navigator, location, collection));
        }
    }, parent);
}

// Collects the facts for the grid. The price is left unset unless commerce is switched on in the
// theme settings, so the grid gets no price otherwise.
QWidget* BookDetailsScreen::buildMetadataGrid(QWidget* parent) {
    const Book& book = *_book;
    MetadataGridInput input;
    input.year = book.publicationYear();
    input.publisher = book.publisher();
    input.isbn = book.isbn();
    input.rating = book.userRating();
    input.pageCount = book.pageCount();
    if (_deps.theme && _deps.theme->commerceEnabled()) {
        input.price = book_details_rules::priceText(_copies, book.price(), _deps.theme->currency());
    }
    input.dates = book_details_rules::readingDateCells(book, QLocale(localeTag()));
    auto* grid = new MetadataGrid(input, _deps.translate, localeTag(), parent);
    // Points into the grid and is valid as long as the grid is; rebuild() resets it before the
    // content is replaced.
    _stars = grid->ratingRow()->stars();
    // The rating is optional, and an empty one is passed on to updateRating() as it is, so that
    // method has to handle the absence of a rating.
    grid->ratingRow()->setOnRating([this](std::optional<int> rating) {
        runAction(updateRating(rating), QStringLiteral("error_updating_rating"));
    });
    return grid;
}
