// The book page's header buttons: the favourite toggle and the menu of more actions, with the
// ownership and visibility sheets and deleting the book.

#include <QDebug>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QMenu>
#include <QToolButton>

#include "backends/catalogue_backend.h"
#include "state/book_refresh_notifier.h"
#include "state/theme_provider.h"
#include "screens/book_details/book_action_rules.h"
#include "screens/book_details/book_details_screen.h"
#include "screens/book_details/lend_flow.h"
#include "theme/app_design.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/controls/material_icon.h"
#include "widgets/shell/shell_navigator.h"

namespace rules = book_action_rules;

// The menu as plain data: each entry's value and whether it can be chosen. buildHeaderButtons()
// builds the real menu separately, so a new entry, a changed order or a changed condition has to
// be made in both places.
QList<std::pair<QString, bool>> BookDetailsActions::menuItems() const {
    const auto& s = *_screen;
    QList<std::pair<QString, bool>> items;
    items.append({QStringLiteral("copies"), true});
    items.append({QStringLiteral("refresh"), true});
    if (s._deps.theme && s._deps.theme->allowPrivateBooks()) items.append({QStringLiteral("visibility"), true});
    items.append({QStringLiteral("ownership"), true});
    // A blocked delete stays in the list with false instead of disappearing, as the real menu
    // shows it disabled together with the reason.
    items.append({QStringLiteral("delete"), !rules::deleteBlocked(s._copies)});
    return items;
}

// The holder is returned even without a book, then empty, so buildPage() can place it and use it
// in the tab order without a test. The parent chain owns the widgets: the menu belongs to the
// button and the button to the holder.
QWidget* BookDetailsActions::buildHeaderButtons(QWidget* parent) {
    const auto& s = *_screen;
    auto* holder = new QWidget(parent);
    holder->setObjectName(QStringLiteral("bookHeaderActions"));
    auto* h = new QHBoxLayout(holder);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    if (!s._book) return holder;
    const Book& book = *s._book;
    if (book.id() && s._deps.actions.favoriteButton) {
        // The hook may decline by returning null, in which case the row holds just the menu
        // button.
        if (QWidget* favourite = s._deps.actions.favoriteButton(book, holder)) h->addWidget(favourite);
    }
    const ThemeData& theme = ThemeData::current();
    const QColor disc = withAlpha(QColor(0, 0, 0), 0.35);
    auto* more = new QToolButton(holder);
    more->setObjectName(QStringLiteral("moreActionsButton"));
    more->setToolTip(tr_(QStringLiteral("more_actions")));
    more->setAccessibleName(more->toolTip());
    more->setIcon(material_icon::icon(QStringLiteral("more_vert"), Qt::white, 22));
    more->setIconSize(QSize(22, 22));
    more->setFixedSize(40, 40);
    more->setPopupMode(QToolButton::InstantPopup);
    more->setCursor(Qt::PointingHandCursor);
    // The colours are written with their alpha part, as in #AARRGGBB. A plain name() would drop it
    // and turn the see-through disc solid black.
    more->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 2px solid transparent; border-radius: 20px; }"
                                       "QToolButton:focus { border-color: %2; }"
                                       "QToolButton::menu-indicator { image: none; width: 0; }")
                            .arg(disc.name(QColor::HexArgb), theme.colors.primary.name(QColor::HexArgb)));
    auto* menu = new QMenu(more);
    menu->setObjectName(QStringLiteral("moreActionsMenu"));
    const QColor variant = theme.colors.onSurfaceVariant;
    // An invalid colour, passed as {}, stands for the normal icon colour. The value is stored as
    // the action's data, which is what runMenuAction() later receives, and it also forms the
    // object name: "copies" gives "copiesMenuItem".
    auto add = [&](const QString& value, const QString& icon, const QString& text, bool enabled, const QColor& color) {
        QAction* action = menu->addAction(material_icon::icon(icon, color.isValid() ? color : variant, 20), text);
        action->setData(value);
        action->setEnabled(enabled);
        action->setObjectName(value + QStringLiteral("MenuItem"));
        return action;
    };
    QString copiesText = tr_(QStringLiteral("menu_manage_copies"));
    // QMenu puts the text after a tab in the right-hand column where shortcuts stand. The count
    // appears from two copies on: three copies add "3", a single one adds nothing.
    if (s._copies.size() >= 2) copiesText += QStringLiteral("\t") + QString::number(s._copies.size());
    add(QStringLiteral("copies"), QStringLiteral("library_books_outlined"), copiesText, true, {});
    add(QStringLiteral("refresh"), QStringLiteral("refresh_outlined"), tr_(QStringLiteral("refresh_metadata_title")), true, {});
    if (s._deps.theme && s._deps.theme->allowPrivateBooks()) {
        const bool priv = book.isPrivate();
        add(QStringLiteral("visibility"), priv ? QStringLiteral("visibility_off") : QStringLiteral("visibility"),
            tr_(QStringLiteral("book_visibility")) + QStringLiteral("\t") +
                tr_(priv ? QStringLiteral("book_private") : QStringLiteral("book_visibility_public")),
            true, {});
    }
    QAction* own = add(QStringLiteral("ownership"), book.owned() ? QStringLiteral("library_books_rounded") : QStringLiteral("bookmark_add_outlined"),
                       tr_(QStringLiteral("own_this_book")) + (book.owned() ? QStringLiteral("\t✓") : QString()), true, {});
    (void)own;
    menu->addSeparator();
    const bool blocked = rules::deleteBlocked(s._copies);
    QString deleteText = tr_(QStringLiteral("menu_delete"));
    // The reason stands in the label as well as in the tooltip, so it can be read without
    // hovering.
    if (blocked) deleteText += QStringLiteral(" — ") + tr_(rules::deleteDisabledTooltipKey(s._copies));
    QAction* del = add(QStringLiteral("delete"), QStringLiteral("delete_outline"), deleteText, !blocked,
                       blocked ? QColor() : theme.colors.error);
    // Replaces the name "deleteMenuItem" that the helper has just given, so look this entry up by
    // the new one.
    del->setObjectName(QStringLiteral("deleteBookButton"));
    if (blocked) del->setToolTip(tr_(rules::deleteDisabledTooltipKey(s._copies)));
    // QMenu does not show the tooltips of its actions unless told to, and the reason for a blocked
    // delete would stay hidden.
    menu->setToolTipsVisible(true);
    // One connection serves the whole menu, with the action's data telling the entries apart. The
    // text is read out before the coroutine starts, so nothing depends on the action once a
    // rebuild has replaced the menu.
    connect(menu, &QMenu::triggered, this, [this](QAction* action) { spawn(runMenuAction(action->data().toString())); });
    more->setMenu(menu);
    h->addWidget(more);
    return holder;
}

// Takes the value as a copy, since the coroutine may outlive the caller's string. A value without
// a branch ends here without effect.
QCoro::Task<> BookDetailsActions::runMenuAction(QString value) {
    if (value == QLatin1String("copies")) {
        co_await openCopiesScreen();
    } else if (value == QLatin1String("visibility")) {
        co_await showVisibilitySheet();
    } else if (value == QLatin1String("ownership")) {
        co_await showOwnershipSheet();
    } else if (value == QLatin1String("delete")) {
        co_await confirmDelete();
    }
    // "refresh" belongs to the metadata refresh, which plugs in beside this menu.
}

namespace {

QJsonObject privateUpdate(const QString& title, bool makePrivate) {
    return QJsonObject{{QStringLiteral("title"), title}, {QStringLiteral("private"), makePrivate}};
}

// The two rows are locked by different tests: "own" by a borrowed copy, "not owned" by whatever
// deleteBlocked() refuses. For the subtitle of "own" a borrowed copy outranks a wish, so a wished
// book with a borrowed copy shows why it is locked, not that it would leave the wishlist.
QList<OptionRow> ownershipRows(const TranslateFn& t, const Book& book, const QList<Copy>& copies) {
    const bool wished = book.isWished();
    const bool borrowed = std::any_of(copies.begin(), copies.end(), [](const Copy& c) { return c.status() == QLatin1String("borrowed"); });
    const bool blocked = rules::deleteBlocked(copies);
    OptionRow own;
    own.value = QStringLiteral("own");
    own.icon = QStringLiteral("library_books_rounded");
    own.title = t(QStringLiteral("own_this_book"));
    own.subtitle = borrowed ? t(QStringLiteral("book_ownership_release_blocked"))
                   : wished ? t(QStringLiteral("book_ownership_leaves_wishlist"))
                            : QString();
    own.checked = book.owned();
    own.enabled = !borrowed;
    OptionRow notOwned;
    notOwned.value = QStringLiteral("not_owned");
    notOwned.icon = QStringLiteral("bookmark_add_outlined");
    notOwned.title = t(QStringLiteral("book_ownership_not_owned"));
    // The number of copies is put into the translated sentence, so with two copies the user reads
    // 2 where the text has {count}. A blocked row gives the reason instead.
    notOwned.subtitle = blocked ? t(QStringLiteral("book_ownership_release_blocked"))
                                : t(QStringLiteral("book_ownership_delete_copies")).replace(QStringLiteral("{count}"), QString::number(copies.size()));
    notOwned.checked = !book.owned();
    notOwned.enabled = !blocked;
    return {own, notOwned};
}

// The middle row is shown but disabled, which leaves "public" and "private" as the answers that
// can be chosen.
QList<OptionRow> visibilityRows(const TranslateFn& t, bool priv) {
    OptionRow open;
    open.value = QStringLiteral("public");
    open.icon = QStringLiteral("visibility");
    open.title = t(QStringLiteral("book_visibility_public"));
    open.subtitle = t(QStringLiteral("book_visibility_public_desc"));
    open.checked = !priv;
    OptionRow notLendable;
    notLendable.value = QStringLiteral("not_lendable");
    notLendable.icon = QStringLiteral("lock_clock_outlined");
    notLendable.title = t(QStringLiteral("book_visibility_not_lendable"));
    notLendable.subtitle = t(QStringLiteral("book_visibility_not_lendable_desc")) + QStringLiteral(" (") + t(QStringLiteral("coming_soon")) +
                           QLatin1Char(')');
    notLendable.enabled = false;
    OptionRow hidden;
    hidden.value = QStringLiteral("private");
    hidden.icon = QStringLiteral("visibility_off");
    hidden.title = t(QStringLiteral("book_private"));
    hidden.subtitle = t(QStringLiteral("book_private_desc"));
    hidden.checked = priv;
    hidden.warning = true;
    return {open, notLendable, hidden};
}

}  // namespace

// Asks with a sheet and passes a real change on to setOwned(). The rows are built from the copies
// known now.
QCoro::Task<> BookDetailsActions::showOwnershipSheet() {
    QPointer<BookDetailsScreen> page(_screen);
    auto& s = *_screen;
    if (!s._book) co_return;
    const Book book = *s._book;
    const bool wished = book.isWished();
    const QList<OptionRow> rows = ownershipRows(s._deps.translate, book, s._copies);
    const QString title = tr_(QStringLiteral("book_ownership"));
    const std::optional<QString> answer = co_await prompts().chooseOption(_screen, title, rows);
    // page has to be tested first: s refers to the screen, and reading s._book after the screen
    // was destroyed would be invalid.
    if (!page || !answer || !s._book) co_return;
    const bool owned = *answer == QLatin1String("own");
    // Compared with the book as it is now, not with the snapshot from before the sheet, because a
    // reload may have changed it meanwhile.
    if (owned == s._book->owned()) co_return;
    // The second flag is true only when a wished book becomes owned. For a wished book "own" gives
    // true and true, "not owned" gives false and false.
    co_await setOwned(owned, owned && wished);
}

QCoro::Task<> BookDetailsActions::showVisibilitySheet() {
    QPointer<BookDetailsScreen> page(_screen);
    auto& s = *_screen;
    if (!s._book) co_return;
    const QList<OptionRow> rows = visibilityRows(s._deps.translate, s._book->isPrivate());
    const QString title = tr_(QStringLiteral("book_visibility"));
    const std::optional<QString> answer = co_await prompts().chooseOption(_screen, title, rows);
    if (!page || !answer || !s._book) co_return;
    // Whatever is not "private" counts as public, so a further selectable row would need its own
    // branch here.
    const bool makePrivate = *answer == QLatin1String("private");
    if (makePrivate == s._book->isPrivate()) co_return;
    co_await togglePrivate(makePrivate);
}

// Stores the flag and reloads the page. The title is sent along unchanged with it.
QCoro::Task<> BookDetailsActions::togglePrivate(bool makePrivate) {
    QPointer<BookDetailsScreen> page(_screen);
    auto& s = *_screen;
    if (!s._book || !s._book->id() || !s._deps.catalogue) co_return;
    const QString id = *s._book->id();
    const QJsonObject update = privateUpdate(s._book->title(), makePrivate);
    // The error is kept for later because C++ does not allow co_await inside a catch handler, and
    // the reload after a failure has to be awaited.
    std::optional<QString> failure;
    try {
        BookChanges changesTyped = BookChanges::fromFormMap(update);
        co_await s._deps.catalogue->updateBook(id, std::move(changesTyped));
        if (!page) co_return;
        s._changed = true;
        // Other libraries see the catalogue without (or with) this book.
        if (s._deps.actions.markCatalogDirty) s._deps.actions.markCatalogDirty();
        co_await s.fetchBookDetails();
    } catch (...) {
        failure = errorText(std::current_exception());
        qWarning().noquote() << QStringLiteral("Error toggling private: ") + *failure;
    }
    if (!failure || !page) co_return;
    // The page shows again what is stored, and says the change did not take.
    AppSnackBar::error(_screen, tr_(QStringLiteral("error_updating_book")) + QStringLiteral(": ") + *failure);
    co_await s.fetchBookDetails();
}

// Deletes after a confirmation and then leaves the page. The block is tested again although the
// menu entry is disabled for it, since the copies may have changed after the menu was built.
QCoro::Task<> BookDetailsActions::confirmDelete() {
    QPointer<BookDetailsScreen> page(_screen);
    auto& s = *_screen;
    if (!s._book || rules::deleteBlocked(s._copies)) co_return;
    const QString title = tr_(QStringLiteral("delete_book_title"));
    const QString text = tr_(QStringLiteral("delete_book_confirm"));
    const QString cancel = tr_(QStringLiteral("cancel"));
    const QString confirm = tr_(QStringLiteral("delete"));
    const bool yes = co_await prompts().confirm(_screen, title, text, cancel, confirm, true);
    // The wait for the answer may have outlasted the page or its book, so the conditions for
    // deleting are tested afresh and the id is taken only now.
    if (!page || !yes || !s._book || !s._book->id() || !s._deps.catalogue) co_return;
    const QString id = *s._book->id();
    try {
        co_await s._deps.catalogue->deleteBook(id);
        if (!page) co_return;
        if (s._deps.actions.markCatalogDirty) s._deps.actions.markCatalogDirty();
        plain(tr_(QStringLiteral("book_deleted")));
        if (s._deps.bookRefresh) s._deps.bookRefresh->refresh();
        // Both flags are set before navigating, so code that runs while the page is being left
        // already sees it as changed and closed.
        s._changed = true;
        s._closed = true;
        if (s._deps.navigator) {
            // A page opened directly has nothing beneath it to return to; it goes to the book list
            // instead. pop(true) hands true back to the page that opened this one.
            if (s._deps.navigator->canPop()) {
                s._deps.navigator->pop(true);
            } else {
                s._deps.navigator->go(QStringLiteral("/books"));
            }
        }
    } catch (...) {
        const QString error = errorText(std::current_exception());
        if (page) plain(tr_(QStringLiteral("error_deleting_book")) + QStringLiteral(": ") + error);
    }
}
