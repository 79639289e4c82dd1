/*
 * Shows the shelves as an indented tree of cards and turns taps, long presses and sheet choices
 * into dialogs whose accepted answers change the tag repository. Control runs from a card or
 * button through spawn into a dialog coroutine, on to createTag, updateTag or deleteTag, and from
 * there to loadTags, which reads the shelves again and calls rebuild. Rebuild picks and fills its
 * pages from _tags, _error and _isLoading, so these must be set before it runs. Code that touches
 * the screen after waiting for the repository first checks that the screen still exists, since it
 * can be closed in the meantime.
 */
#include "screens/shelves/shelf_management_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "data/repositories/tag_repository.h"
#include "screens/shelves/shelf_pages.h"
#include "state/theme_provider.h"
#include "screens/shelves/shelf_actions.h"
#include "screens/shelves/shelf_dialogs.h"
#include "screens/shelves/shelf_rules.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/page_background.h"
#include "widgets/controls/text_labels.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/controls/dialog_outcome.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/messages/readable_error.h"
#include "widgets/shell/tomekin_app_bar.h"

namespace {

// A shelf's card in the tree: a tap edits, a long press (or the menu key) opens the actions.
class ShelfTileCard final : public QFrame {
public:
    // One timer tells the two gestures apart: if its 500 ms run out while the button is held, the
    // actions open at once, without waiting for the release.
    ShelfTileCard(std::function<void()> onTap, std::function<void()> onActions, QWidget* parent)
        : QFrame(parent), _onTap(std::move(onTap)), _onActions(std::move(onActions)) {
        setObjectName(QStringLiteral("shelfTile"));
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        _press.setSingleShot(true);
        _press.setInterval(500);
        // The mark is set before the callback, so the release that ends this press is not taken
        // for a tap as well.
        QObject::connect(&_press, &QTimer::timeout, this, [this] {
            _longPressed = true;
            _onActions();
        });
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // Other buttons go to the base class and never start the timer, so a right click reaches
        // the actions only through contextMenuEvent.
        if (event->button() != Qt::LeftButton) return QFrame::mousePressEvent(event);
        // Clears the mark of an earlier long press; left set, it would make every later release
        // count as long and the card would stop answering taps.
        _longPressed = false;
        _press.start();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return QFrame::mouseReleaseEvent(event);
        // A release after 200 ms finds the timer still running and counts as a tap; one after 700
        // ms finds the mark set and does nothing more. The timer check also discards a release
        // that had no left press before it on this card.
        const bool wasLong = _longPressed || !_press.isActive();
        _press.stop();
        // Sliding off the card before letting go cancels the tap.
        if (!wasLong && rect().contains(event->position().toPoint())) _onTap();
    }
    void contextMenuEvent(QContextMenuEvent*) override { _onActions(); }
    void keyPressEvent(QKeyEvent* event) override {
        // Handled keys return without reaching the base class, so they do not travel on to the
        // parent widget; everything else does.
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space: _onTap(); return;
        case Qt::Key_Menu: _onActions(); return;
        default: QFrame::keyPressEvent(event);
        }
    }

private:
    std::function<void()> _onTap;
    std::function<void()> _onActions;
    // A member rather than a separate object: when a rebuild deletes the card, the timer goes with
    // it and cannot call back into a card that is gone.
    QTimer _press;
    bool _longPressed = false;
};

// Builds one row of the actions sheet. The color paints both icon and text, which is how the
// delete entry turns red as a whole, and the name becomes the object name.
QPushButton* shelfSheetEntry(QWidget* parent, const QString& icon, const QColor& color, const QString& title,
                        const std::optional<QString>& subtitle, const QString& name) {
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setIcon(material_icon::icon(icon, color, 22));
    button->setIconSize(QSize(22, 22));
    // A subtitle is simply a second line of the button's text; the accessible name below keeps to
    // the title alone.
    button->setText(subtitle ? title + QStringLiteral("\n") + *subtitle : title);
    button->setAccessibleName(title);
    button->setFlat(true);
    button->setProperty("variant", QStringLiteral("text"));
    button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 10px 16px; color: %1; border: none; "
                                         "background: transparent; border-radius: 8px; }"
                                         "QPushButton:focus, QPushButton:hover { background: rgba(127,127,127,0.15); }")
                              .arg(color.name()));
    return button;
}

}  // namespace

ShelfManagementScreen::ShelfManagementScreen(ShelvesScreenDeps deps, QWidget* parent)
    : QWidget(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("shelfManagementScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QAbstractButton* add = buildHeaderIconButton(QStringLiteral("add"), tr_(QStringLiteral("create_shelf")));
    add->setObjectName(QStringLiteral("managementCreateShelf"));
    add->setShortcut(QKeySequence::New);
    connect(add, &QAbstractButton::clicked, this, [this] { spawn(showCreateDialog(std::nullopt)); });
    QAbstractButton* refresh = buildHeaderIconButton(QStringLiteral("refresh"), tr_(QStringLiteral("refresh")));
    refresh->setObjectName(QStringLiteral("managementRefresh"));
    refresh->setShortcut(QKeySequence::Refresh);
    connect(refresh, &QAbstractButton::clicked, this, [this] { spawn(loadTags()); });
    AppBarServices services;
    services.settings = _deps.theme;
    services.navigator = _deps.navigator;
    services.translate = _deps.translate;
    services.quickActionsSheet = _deps.quickActionsSheet;
    TomekinAppBarOptions options;
    options.title = tr_(QStringLiteral("manage_shelves"));
    options.actions = {add, refresh};
    // A shelf made from the quick actions shows at once.
    options.onShelfCreated = [this] { spawn(loadTags()); };
    // A new book can change the counts on the cards, so this reloads as well.
    options.onBookAdded = [this] { spawn(loadTags()); };
    _appBar = new TomekinAppBar(std::move(services), std::move(options), this);
    layout->addWidget(_appBar);
    _stack = new QStackedWidget(this);
    layout->addWidget(_stack, 1);
    // Fills the stack before anything reads its current page. _isLoading starts out true, so the
    // first page shown is the spinner.
    rebuild();
    _appBar->placeFocusFirstIn(this);
    // Stays last: a QCoro task runs at once up to its first suspension, so loadTags already calls
    // rebuild from inside this line and needs the stack to be in place.
    spawn(loadTags());
}

ShelfManagementScreen::~ShelfManagementScreen() = default;

// Without a translator the key itself is shown, so the screen still works with an empty function.
QString ShelfManagementScreen::tr_(const QString& key) const { return _deps.translate ? _deps.translate(key) : key; }

// Takes over a coroutine that nobody awaits, such as one started by a click; the task is moved in,
// so the caller keeps no handle to it.
void ShelfManagementScreen::spawn(QCoro::Task<> task) { zone::spawn(std::move(task)); }

// Defined here and not in the header, because turning the QPointer into a plain pointer needs the
// complete sheet type, which the header only declares.
ModalBottomSheet* ShelfManagementScreen::openSheet() const { return _sheet; }

// The stack's index is the page number, as rebuild adds the pages in the order of
// shelf_pages::Page.
QString ShelfManagementScreen::shownView() const {
    return shelf_pages::pageName(_stack->currentIndex(), QStringLiteral("tree"));
}

QList<std::pair<Tag, int>> ShelfManagementScreen::shownRows() const { return _rows; }

QCoro::Task<> ShelfManagementScreen::loadTags() {
    // Watches for the screen being destroyed during the read; after the wait no member may be
    // touched until this has been checked.
    QPointer<ShelfManagementScreen> self(this);
    // The loading state is set and drawn before the read starts, so the spinner replaces the old
    // tree or error for as long as the read takes.
    _isLoading = true;
    _error.reset();
    rebuild();
    QCoro::Task<shelf_actions::LoadedTags> reading = shelf_actions::loadTags(*_deps.tags, _deps.translate);
    shelf_actions::LoadedTags loaded = co_await std::move(reading);
    if (!self) co_return;
    if (loaded.error) {
        // A failed read leaves _tags as they were; the error page hides them, and the next
        // successful load replaces them.
        _error = loaded.error;
    } else {
        _tags = std::move(loaded.tags);
    }
    _isLoading = false;
    // Counts failed loads as well as successful ones, so it tells that a load has ended, not that
    // it worked.
    ++_loadsFinished;
    rebuild();
}

// Builds all four pages anew each time, even those that stay hidden, and then selects one. _rows
// is refilled on the way, so it matches the tree page even while the spinner covers it.
void ShelfManagementScreen::rebuild() {
    const ThemeData& theme = ThemeData::current();
    // Has to be read before the pages are dropped, since afterwards the focused widget is no
    // longer inside the stack.
    const bool hadFocus = _stack->isAncestorOf(focusWidget());
    shelf_pages::restartWithSpinner(_stack, theme.colors.primary);
    _rows.clear();
    // Lays out a page with an icon, an optional title, a text and one button. The button arrives
    // without a parent and is handed to the page here, so it is deleted along with it.
    auto centred = [&](const QString& icon, const QColor& color, const QString& title, const QString& text,
                       QPushButton* button, const char* name) {
        auto* view = new QWidget(_stack);
        view->setObjectName(QLatin1String(name));
        auto* v = new QVBoxLayout(view);
        v->addStretch(1);
        auto* mark = new QLabel(view);
        mark->setPixmap(material_icon::pixmap(icon, color, 56));
        mark->setAlignment(Qt::AlignCenter);
        v->addWidget(mark);
        if (!title.isEmpty()) {
            QLabel* t = text_labels::plain(title, view, {.pixelSize = 20, .weight = QFont::DemiBold});
            t->setAlignment(Qt::AlignCenter);
            v->addWidget(t);
        }
        QLabel* words = text_labels::plain(text, view);
        words->setObjectName(QStringLiteral("managementViewText"));
        words->setAlignment(Qt::AlignCenter);
        words->setWordWrap(true);
        v->addWidget(words);
        button->setParent(view);
        v->addWidget(button, 0, Qt::AlignHCenter);
        // Two parts of spare height go below and one above, so the block sits a little over the
        // middle: of 300 spare pixels, 100 end up on top and 200 underneath.
        v->addStretch(2);
        return view;
    };
    auto* retry = new QPushButton(material_icon::icon(QStringLiteral("refresh"), theme.colors.primary, 18), tr_(QStringLiteral("retry")));
    retry->setObjectName(QStringLiteral("managementRetry"));
    connect(retry, &QPushButton::clicked, this, [this] { spawn(loadTags()); });
    // Must be added right after the spinner, as page 1; the empty view follows as page 2 and the
    // tree as page 3. Another order would make setCurrentIndex show the wrong page.
    _stack->addWidget(centred(QStringLiteral("error_outline"), theme.colors.error, QString(), _error.value_or(QString()), retry,
                              "managementErrorView"));

    auto* create = new QPushButton(material_icon::icon(QStringLiteral("add"), theme.colors.primary, 18), tr_(QStringLiteral("create_shelf")));
    create->setObjectName(QStringLiteral("managementCreateFirst"));
    connect(create, &QPushButton::clicked, this, [this] { spawn(showCreateDialog(std::nullopt)); });
    _stack->addWidget(centred(QStringLiteral("folder_open"), theme.colors.primary, tr_(QStringLiteral("no_shelves_title")),
                              tr_(QStringLiteral("create_first_shelf")), create, "managementEmptyView"));

    QScrollArea* scroll = shelf_pages::transparentScroll(QStringLiteral("managementScroll"), _stack);
    // Has no parent until setWidget below gives it to the scroll area, which then owns it and
    // every tile in it.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("managementTree"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 24);
    column->setSpacing(8);
    auto* hint = new QFrame(content);
    hint->setObjectName(QStringLiteral("managementHint"));
    hint->setStyleSheet(QStringLiteral("#managementHint { background: %1; border-radius: 12px; }").arg(theme.colors.surface.name()));
    auto* hintRow = new QHBoxLayout(hint);
    hintRow->setContentsMargins(12, 10, 12, 10);
    auto* info = new QLabel(hint);
    info->setPixmap(material_icon::pixmap(QStringLiteral("info_outline"), theme.colors.primary, 20));
    hintRow->addWidget(info, 0, Qt::AlignTop);
    QLabel* hintText = text_labels::plain(tr_(QStringLiteral("shelf_management_hint")), hint);
    hintText->setWordWrap(true);
    hintRow->addWidget(hintText, 1);
    column->addWidget(hint);
    // One list serves all the roots, so a shelf already shown under one root is not shown again
    // under another.
    QList<QString> walked;
    for (const Tag& root : Tag::getRootTags(_tags)) addSubtree(column, root, 0, walked);
    // Takes up the spare height, so a short tree stays at the top and its cards are not stretched.
    column->addStretch(1);
    scroll->setWidget(content);
    _stack->addWidget(scroll);

    const shelf_pages::Page page = shelf_pages::pageFor(_isLoading, _error.has_value(), _tags.isEmpty());
    _stack->setCurrentIndex(page);
    // Moves the focus only if it was inside the old pages; a focus in the app bar is left alone.
    // The spinner page has nothing to focus, so no branch handles it.
    if (hadFocus) {
        if (page == shelf_pages::kShelves) {
            if (auto* first = content->findChild<QWidget*>(QStringLiteral("shelfTile"))) first->setFocus();
        } else if (page == shelf_pages::kEmpty) {
            create->setFocus();
        } else if (page == shelf_pages::kError) {
            retry->setFocus();
        }
    }
}

// Adds a shelf and then everything below it, depth first. With B under A, C under B, and D a
// second root, _rows becomes A 0, B 1, C 2, D 0, the same order as the tiles.
void ShelfManagementScreen::addSubtree(QVBoxLayout* into, const Tag& tag, int depth, QList<QString>& walked) {
    // A parent chain that loops is shown once.
    if (walked.contains(tag.id())) return;
    // Recorded before the children are visited; otherwise a looping parent chain would recurse
    // without end.
    walked.append(tag.id());
    into->addWidget(buildTile(tag, depth));
    _rows.append({tag, depth});
    // A shelf without an id still gets its tile, but no children are looked up for an empty parent
    // id.
    if (tag.id().isEmpty()) return;
    for (const Tag& child : Tag::getDirectChildren(tag.id(), _tags)) addSubtree(into, child, depth + 1, walked);
}

// Returns a holder with the card inside, because the indent is the holder's margin. The callbacks
// hold their own copy of the shelf, so they stay valid when a reload replaces _tags.
QWidget* ShelfManagementScreen::buildTile(const Tag& tag, int depth) {
    const ThemeData& theme = ThemeData::current();
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    // Each level moves the card 24 pixels to the right: a root starts at 0, a shelf at depth 2 at
    // 48.
    row->setContentsMargins(24 * depth, 0, 0, 0);
    auto* card = new ShelfTileCard([this, tag] { spawn(showEditDialog(tag)); }, [this, tag] { showActionsSheet(tag); }, holder);
    const bool parentShelf = shelf_rules::hasChildren(tag, _tags);
    const int total = Tag::getAggregatedCount(tag, _tags);
    // The counted text, so that one book does not read "1 books".
    const QString countText = shelf_rules::plural(_deps.translate, QStringLiteral("displayed_books_count"), total);
    card->setAccessibleName(tag.name() + QStringLiteral(", ") + countText);
    card->setStyleSheet(QStringLiteral("#shelfTile { background: %1; border-radius: 12px; border: 1px solid %2; }"
                                       "#shelfTile:focus { border: 2px solid %3; }")
                            .arg(theme.colors.surface.name(), theme.colors.outlineVariant.name(), theme.colors.primary.name()));
    auto* inner = new QHBoxLayout(card);
    inner->setContentsMargins(10, 8, 6, 8);
    inner->setSpacing(10);
    auto* icon = new QLabel(card);
    icon->setFixedSize(36, 36);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(material_icon::pixmap(parentShelf ? QStringLiteral("folder") : QStringLiteral("label"), theme.colors.primary, 20));
    // The icon's backing is the primary color at alpha 30 of 255. HexArgb is needed to keep that
    // alpha, written as a leading 1e; the plain name() would drop it and give a solid square.
    icon->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px; border: none;")
                            .arg(QColor(theme.colors.primary.red(), theme.colors.primary.green(), theme.colors.primary.blue(), 30)
                                     .name(QColor::HexArgb)));
    inner->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    QLabel* name = text_labels::plain(tag.name(), card, {.pixelSize = 15, .weight = QFont::DemiBold});
    name->setObjectName(QStringLiteral("shelfTileName"));
    name->setStyleSheet(QStringLiteral("border: none;"));
    texts->addWidget(name);
    QLabel* count = text_labels::plain(countText, card);
    count->setObjectName(QStringLiteral("shelfTileCount"));
    count->setStyleSheet(style_sheets::inkBorderless(theme.colors.onSurfaceVariant.name()));
    texts->addWidget(count);
    inner->addLayout(texts, 1);
    // The button takes its own left clicks, so pressing it starts neither the card's tap nor its
    // long press.
    auto* edit = new QToolButton(card);
    edit->setObjectName(QStringLiteral("shelfTileEdit"));
    edit->setIcon(material_icon::icon(QStringLiteral("edit"), theme.colors.onSurfaceVariant, 20));
    edit->setToolTip(tr_(QStringLiteral("edit")));
    edit->setAccessibleName(tr_(QStringLiteral("edit")) + QStringLiteral(": ") + tag.name());
    edit->setAutoRaise(true);
    connect(edit, &QToolButton::clicked, this, [this, tag] { spawn(showEditDialog(tag)); });
    inner->addWidget(edit);
    auto* more = new QToolButton(card);
    more->setObjectName(QStringLiteral("shelfTileMore"));
    more->setIcon(material_icon::icon(QStringLiteral("more_vert"), theme.colors.onSurfaceVariant, 20));
    more->setToolTip(tr_(QStringLiteral("more_actions")));
    more->setAccessibleName(tr_(QStringLiteral("more_actions")) + QStringLiteral(": ") + tag.name());
    more->setAutoRaise(true);
    connect(more, &QToolButton::clicked, this, [this, tag] { showActionsSheet(tag); });
    inner->addWidget(more);
    row->addWidget(card);
    return holder;
}

void ShelfManagementScreen::paintEvent(QPaintEvent* event) {
    // The background has to go first, or it would cover whatever the base class paints.
    paintPageBackground(this, _deps.theme);
    QWidget::paintEvent(event);
}

// --- Sheet and dialogs -----------------------------------------------------------------------

void ShelfManagementScreen::showActionsSheet(const Tag& tag) {
    // Drops a request while a sheet or dialog is up. One gesture can ask twice, for instance when
    // the menu key brings both a key press and a context menu event.
    if ((_sheet && _sheet->isVisible()) || (_dialog && _dialog->isVisible())) return;
    const ThemeData& theme = ThemeData::current();
    const bool parentShelf = shelf_rules::hasChildren(tag, _tags);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("shelfActionsSheet"));
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(8, 16, 8, 16);
    v->setSpacing(2);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(16, 0, 16, 8);
    auto* icon = new QLabel(content);
    icon->setPixmap(material_icon::pixmap(parentShelf ? QStringLiteral("folder") : QStringLiteral("label"), theme.colors.primary, 22));
    head->addWidget(icon);
    head->addWidget(text_labels::plain(tag.name(), content, {.pixelSize = 16, .weight = QFont::DemiBold}), 1);
    v->addLayout(head);
    auto* line = new QFrame(content);
    line->setFrameShape(QFrame::HLine);
    v->addWidget(line);
    const QColor plain = theme.colors.onSurface;
    const QColor red = theme.colors.error;
    QPushButton* edit = shelfSheetEntry(content, QStringLiteral("edit"), plain, tr_(QStringLiteral("edit_shelf")), std::nullopt, "sheetEditShelf");
    QPushButton* move = shelfSheetEntry(content, QStringLiteral("drive_file_move"), plain, tr_(QStringLiteral("move_shelf")),
                                   tr_(QStringLiteral("move_shelf_hint")), "sheetMoveShelf");
    QPushButton* sub = shelfSheetEntry(content, QStringLiteral("create_new_folder"), plain, tr_(QStringLiteral("add_sub_shelf")),
                                  std::nullopt, "sheetAddSubShelf");
    // The warning appears as a subtitle only if other shelves sit below this one, since they would
    // be deleted too.
    QPushButton* remove = shelfSheetEntry(content, QStringLiteral("delete"), red, tr_(QStringLiteral("delete_shelf")),
                                     parentShelf ? std::optional(tr_(QStringLiteral("delete_shelf_warning"))) : std::nullopt,
                                     "sheetDeleteShelf");
    for (QPushButton* b : {edit, move, sub, remove}) v->addWidget(b);
    ModalBottomSheet* sheet = ModalBottomSheet::open(this, content, theme.colors.surface, 20);
    _sheet = sheet;
    // The entries watch this particular sheet and not _sheet, which a later call may point at
    // another one.
    QPointer<ModalBottomSheet> guard(sheet);
    // Wraps an entry's action so that the sheet closes before the dialog opens and the two do not
    // overlap. If the sheet is already gone, only the action runs.
    auto closeThen = [this, guard](std::function<void()> next) {
        return [guard, next = std::move(next)] {
            if (guard) guard->close();
            next();
        };
    };
    // Copies the shelf into the action: the reference passed in may belong to a card that is
    // deleted before the entry is clicked.
    connect(edit, &QPushButton::clicked, this, closeThen([this, tag] { spawn(showEditDialog(tag)); }));
    connect(move, &QPushButton::clicked, this, closeThen([this, tag] { spawn(showMoveDialog(tag)); }));
    connect(sub, &QPushButton::clicked, this, closeThen([this, tag] { spawn(showCreateDialog(tag)); }));
    connect(remove, &QPushButton::clicked, this, closeThen([this, tag] { spawn(showDeleteConfirmation(tag)); }));
    edit->setFocus();
}

// Without a parent the new shelf goes to the root; with one, the dialog gets the parent's path to
// show and its id to hand back on acceptance.
QCoro::Task<> ShelfManagementScreen::showCreateDialog(std::optional<Tag> parentTag) {
    // Only one dialog may be open, as _dialog tracks a single one; a second request ends here
    // before anything is built.
    if (_dialog && _dialog->isVisible()) co_return;
    ShelfNameDialog::Options options;
    options.titleKey = QStringLiteral("create_shelf");
    options.confirmKey = QStringLiteral("create");
    if (parentTag) {
        options.parentPathLine = parentTag->fullPath();
        options.parentId = parentTag->id();
    }
    auto* dialog = new ShelfNameDialog(std::move(options), _deps.translate, window());
    // runDialog calls the lambda only on acceptance, while the dialog still exists. createTag
    // takes its arguments by value, so it can go on after the dialog is deleted.
    QCoro::Task<> flow = shelf_pages::runDialog(this, _dialog, dialog, [this](ShelfNameDialog* d) {
        return createTag(d->name(), d->parentId());
    });
    co_await std::move(flow);
}

// Takes the shelf by value, because the coroutine outlives the call that started it and a
// reference could dangle after the first wait.
QCoro::Task<> ShelfManagementScreen::showEditDialog(Tag tag) {
    if (_dialog && _dialog->isVisible()) co_return;
    ShelfNameDialog::Options options;
    options.titleKey = QStringLiteral("edit_shelf");
    options.confirmKey = QStringLiteral("save");
    options.name = tag.name();
    options.parentId = tag.parentId();
    auto* dialog = new ShelfNameDialog(std::move(options), _deps.translate, window());
    QCoro::Task<> flow = shelf_pages::runDialog(this, _dialog, dialog, [this, tag](ShelfNameDialog* d) {
        // Passes the old parent back unchanged, so saving a new name does not move the shelf.
        return updateTag(tag.id(), d->name(), tag.parentId());
    });
    co_await std::move(flow);
}

QCoro::Task<> ShelfManagementScreen::showMoveDialog(Tag tag) {
    if (_dialog && _dialog->isVisible()) co_return;
    // The choices leave out the shelf itself and all shelves below it, so a move cannot put a
    // shelf inside its own subtree.
    auto* dialog = new MoveShelfDialog(tag, shelf_rules::parentChoices(_tags, tag), _tags, _deps.translate, window());
    QCoro::Task<> flow = shelf_pages::runDialog(this, _dialog, dialog, [this, tag](MoveShelfDialog* d) {
        // The reverse of a rename: the name stays and only the parent changes, through the same
        // updateTag.
        return updateTag(tag.id(), tag.name(), d->chosenParentId());
    });
    co_await std::move(flow);
}

QCoro::Task<> ShelfManagementScreen::showDeleteConfirmation(Tag tag) {
    if (_dialog && _dialog->isVisible()) co_return;
    // Puts the name in quotes after the translated words; for a shelf called Fantasy and no
    // translator this reads confirm_delete "Fantasy"?
    const QString text = tr_(QStringLiteral("confirm_delete")) + QStringLiteral(" \"") + tag.name() + QStringLiteral("\"?");
    std::optional<QString> warning;
    if (shelf_rules::hasChildren(tag, _tags)) warning = tr_(QStringLiteral("delete_with_children_warning"));
    auto* dialog = new DeleteShelfDialog(text, warning, _deps.translate, window());
    QCoro::Task<> flow = shelf_pages::runDialog(this, _dialog, dialog, [this, tag](DeleteShelfDialog*) {
        return deleteTag(tag);
    });
    co_await std::move(flow);
}

// --- Changes ---------------------------------------------------------------------------------

QCoro::Task<> ShelfManagementScreen::createTag(QString name, std::optional<QString> parentId) {
    QPointer<ShelfManagementScreen> self(this);
    QCoro::Task<bool> creation = shelf_actions::createReported(this, *_deps.tags, _deps.translate, name, parentId);
    const bool stored = co_await std::move(creation);
    // Nothing is reloaded if the shelf was not stored, since the tree on screen is then still
    // right.
    if (stored && self) co_await loadTags();
}

QCoro::Task<> ShelfManagementScreen::updateTag(QString id, QString name, std::optional<QString> parentId) {
    QPointer<ShelfManagementScreen> self(this);
    // A copy that lives in the coroutine, so a reload that replaces _tags during the wait does not
    // change the list the update works with.
    const QList<Tag> tags = _tags;
    QCoro::Task<bool> update = shelf_actions::updateReported(this, *_deps.tags, _deps.translate, tags, id, name, parentId);
    const bool stored = co_await std::move(update);
    if (stored && self) co_await loadTags();
}

// Ends in one of three ways: all deleted, none deleted, or stopped partway. The first and last
// reload the tree; with none deleted it is unchanged, so only the cause is shown.
QCoro::Task<> ShelfManagementScreen::deleteTag(Tag tag) {
    QPointer<ShelfManagementScreen> self(this);
    // The subtree is taken from this copy, so a reload during the deletes cannot alter which
    // shelves are meant.
    const QList<Tag> snapshot = _tags;
    const shelf_actions::DeleteOutcome outcome = co_await shelf_actions::deleteTree(*_deps.tags, tag, snapshot);
    if (!self) co_return;
    if (outcome.complete()) {
        QString done = tr_(QStringLiteral("shelf_deleted"));
        AppSnackBar::success(this, done.replace(QStringLiteral("%s"), tag.name()));
        co_await loadTags();
        co_return;
    }
    const QString cause = readable_error::sentence(outcome.error, _deps.translate);
    if (outcome.deleted == 0) {
        AppSnackBar::error(this, cause);
        co_return;
    }
    // Some shelves are gone: say how far it got, and show the tree as it now is.
    QString partial = tr_(QStringLiteral("shelf_delete_partial"));
    // Fills the placeholders in place: with 2 of 5 shelves deleted, {done} becomes 2 and {total}
    // becomes 5, and the cause follows after a colon.
    partial.replace(QStringLiteral("{done}"), QString::number(outcome.deleted))
        .replace(QStringLiteral("{total}"), QString::number(outcome.total));
    AppSnackBar::error(this, partial + QStringLiteral(": ") + cause);
    co_await loadTags();
}
