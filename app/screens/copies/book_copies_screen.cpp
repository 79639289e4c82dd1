/*
 * Shows the copies of one book and lets the user add, edit and delete them. A change follows one
 * path: a button or menu action spawns a coroutine, which awaits a prompt, then the repository
 * call, then fetchCopies(), and that replaces _copies and calls rebuild() to swap the whole body.
 * The screen can be destroyed during these waits, so the fetching and changing coroutines hold a
 * QPointer to it and test that before they touch members again. A failed load goes to the log and
 * leaves the list as it was, while a failed change shows a snack bar.
 */
#include "screens/copies/book_copies_screen.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include "data/repositories/copy_repository.h"
#include "state/theme_provider.h"
#include "screens/copies/copy_sheet.h"
#include "theme/app_design.h"
#include "theme/material_palette.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/text_labels.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/controls/dialog_outcome.h"
#include "widgets/controls/material_icon.h"
#include "widgets/shell/shell_navigator.h"

namespace {

// The prompts used when the dependencies bring none: real dialogs, parented to the top-level
// window of the context widget. The theme may be null; the sheet then opens with the default
// CopySheetSettings.
class WidgetCopiesPrompts final : public BookCopiesPrompts {
public:
    WidgetCopiesPrompts(TranslateFn t, const ThemeProvider* theme) : _t(std::move(t)), _theme(theme) {}

    // Reads the settings afresh for each sheet, so a currency or module switched since the last
    // one takes effect. A cancelled sheet and a sheet destroyed while open both give nullopt.
    QCoro::Task<std::optional<QJsonObject>> copySheet(QWidget* context, std::optional<Copy> copy) override {
        CopySheetSettings settings;
        if (_theme) {
            settings.canBorrow = _theme->canBorrowBooks();
            settings.canLend = _theme->canLendBooks();
            settings.commerce = _theme->commerceEnabled();
            settings.currency = _theme->currency();
        }
        // The sheet belongs to the window, which may be destroyed during the await. The QPointer
        // turns null in that case, so both the answer and the deletion below test it first.
        QPointer<CopySheet> sheet = new CopySheet(copy, settings, _t, context ? context->window() : nullptr);
        const int code = co_await awaitDialog(sheet);
        std::optional<QJsonObject> answer = sheet && code == QDialog::Accepted ? sheet->answer() : std::nullopt;
        // The sheet does not delete itself on close, because its answer is still needed after the
        // dialog has ended. It is released here, once the answer has been copied out.
        if (sheet) sheet->deleteLater();
        co_return answer;
    }

    // Builds the question by hand and resolves to true only for Accepted, so Escape or closing the
    // window counts as no. The dialog deletes itself on close, which is why nothing after the
    // await touches it, only the result code.
    QCoro::Task<bool> confirmDelete(QWidget* context) override {
        auto* dialog = new QDialog(context ? context->window() : nullptr);
        dialog->setObjectName(QStringLiteral("deleteCopyDialog"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowTitle(_t(QStringLiteral("delete_copy_title")));
        auto* v = new QVBoxLayout(dialog);
        v->setContentsMargins(24, 20, 24, 16);
        auto* title = new QLabel(_t(QStringLiteral("delete_copy_title")), dialog);
        QFont f = title->font();
        f.setPixelSize(20);
        f.setWeight(QFont::DemiBold);
        title->setFont(f);
        v->addWidget(title);
        auto* text = new QLabel(_t(QStringLiteral("delete_copy_confirm")), dialog);
        text->setWordWrap(true);
        v->addWidget(text);
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        auto* cancel = new QPushButton(_t(QStringLiteral("cancel")), dialog);
        auto* del = new QPushButton(_t(QStringLiteral("delete_copy_btn")), dialog);
        del->setObjectName(QStringLiteral("deleteCopyConfirm"));
        del->setProperty("variant", QStringLiteral("destructive"));
        cancel->setProperty("variant", QStringLiteral("text"));
        // Cancel is the default button, so Enter does not delete unless the delete button itself
        // has the focus.
        cancel->setDefault(true);
        QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
        QObject::connect(del, &QPushButton::clicked, dialog, &QDialog::accept);
        row->addWidget(cancel);
        row->addWidget(del);
        v->addLayout(row);
        const int code = co_await awaitDialog(dialog);
        co_return code == QDialog::Accepted;
    }

private:
    TranslateFn _t;
    const ThemeProvider* _theme;
};

}  // namespace

// Builds the fixed frame (app bar, body holder, add button) once; later changes replace only the
// body. The prompts and _bodyHolder must be in place before rebuild() and the first fetch at the
// end.
BookCopiesScreen::BookCopiesScreen(QString bookId, QString bookTitle, Dependencies deps, QWidget* parent)
    : QWidget(parent), _bookId(std::move(bookId)), _bookTitle(std::move(bookTitle)), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("bookCopiesScreen"));
    // Filled in before any coroutine can start, so prompts() can dereference the pointer without a
    // test.
    if (!_deps.prompts) _deps.prompts = std::make_shared<WidgetCopiesPrompts>(_deps.translate, _deps.theme);
    const ThemeData& theme = ThemeData::current();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("copiesAppBar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 8, 8, 8);
    auto* back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("copiesBackButton"));
    back->setToolTip(tr_(QStringLiteral("back")));
    back->setAccessibleName(back->toolTip());
    back->setIcon(material_icon::icon(QStringLiteral("arrow_back"), theme.colors.onSurface, 24));
    back->setIconSize(QSize(24, 24));
    back->setFixedSize(44, 44);
    back->setAutoRaise(true);
    connect(back, &QToolButton::clicked, this, [this] {
        if (_deps.navigator && _deps.navigator->canPop()) _deps.navigator->pop();
    });
    QLabel* title = text_labels::plain(_bookTitle, bar);
    title->setObjectName(QStringLiteral("copiesTitle"));
    title->setAlignment(Qt::AlignCenter);
    QFont tf = title->font();
    tf.setPixelSize(int(theme.text.titleLarge.size));
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    barLayout->addWidget(back);
    barLayout->addWidget(title, 1);
    // Balances the 44 px back button on the other side, so the title is centred on the bar and not
    // on the space left beside the button.
    barLayout->addSpacing(44);
    layout->addWidget(bar);
    _bodyHolder = new QVBoxLayout;
    layout->addLayout(_bodyHolder, 1);

    auto* fab = new QPushButton(material_icon::icon(QStringLiteral("add"), theme.colors.onPrimary, 24), QString(), this);
    fab->setObjectName(QStringLiteral("addCopyFab"));
    fab->setToolTip(tr_(QStringLiteral("add_copy_title")));
    fab->setAccessibleName(fab->toolTip());
    fab->setIconSize(QSize(24, 24));
    fab->setFixedSize(56, 56);
    fab->setCursor(Qt::PointingHandCursor);
    fab->setStyleSheet(QStringLiteral("QPushButton#addCopyFab { background: %1; border: none; border-radius: 16px; }"
                                      "QPushButton#addCopyFab:focus { border: 3px solid %2; }")
                           .arg(cssColor(theme.colors.primary), cssColor(theme.colors.onSurface)));
    // A slot cannot await, so the coroutine is handed to spawn(), which also takes care of its
    // exceptions.
    connect(fab, &QPushButton::clicked, this, [this] { spawn(addCopy()); });
    SnackBarMessenger::markFloatingAction(fab);
    auto* fabRow = new QHBoxLayout;
    fabRow->setContentsMargins(16, 8, 16, 16);
    fabRow->addStretch(1);
    fabRow->addWidget(fab);
    layout->addLayout(fabRow);
    // The first call draws the spinner, since _isLoading starts as true; the fetch then replaces
    // it. This first rebuilt() is emitted inside the constructor, before a caller can connect to
    // it.
    rebuild();
    spawn(fetchCopies());
}

// Falls back to the key itself when no translator was given, so labels are never blank for that
// reason.
QString BookCopiesScreen::tr_(const QString& key) const { return _deps.translate ? _deps.translate(key) : key; }

BookCopiesPrompts& BookCopiesScreen::prompts() { return *_deps.prompts; }

// Runs a task nobody waits for. An exception that escapes it ends in the log here, and the wrapper
// uses no member, so it may outlive the screen.
void BookCopiesScreen::spawn(QCoro::Task<> task) {
    // The task is passed as a parameter and not captured: parameters are moved into the coroutine
    // frame, while the captures of this temporary lambda would be gone after the first suspension.
    zone::spawn([](QCoro::Task<> task) -> QCoro::Task<> {
        try {
            co_await task;
        } catch (...) {
            qWarning().noquote() << QStringLiteral("Copies screen: ") + errorText(std::current_exception());
        }
    }(std::move(task)));
}

// Only the status "loaned" blocks deletion; "borrowed", "lost" or "damaged" copies can go. The
// card's menu and deleteCopy() both ask this method, so the two agree.
bool BookCopiesScreen::canDelete(const Copy& copy) { return copy.status() != QLatin1String("loaned"); }

// Replaces _copies with the repository's list and redraws. It catches its own errors, so a caller
// that awaits it after a change does not report a failed reload as a failed change. _isLoading is
// not raised again for later loads: the old cards stay visible until the new list arrives.
QCoro::Task<> BookCopiesScreen::fetchCopies() {
    QPointer<BookCopiesScreen> self(this);
    try {
        // Thrown inside the try block, so a missing repository ends like a failed load: logged,
        // spinner removed, body redrawn.
        if (!_deps.copies) throw StateError("the copies screen has no repository");
        const QList<Copy> copies = co_await _deps.copies->getBookCopies(_bookId);
        if (!self) co_return;
        _copies = copies;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Error fetching copies: ") + errorText(std::current_exception());
        if (!self) co_return;
    }
    // Reached after success and failure alike. When the first load fails, _copies is still empty
    // and the spinner gives way to the empty state.
    _isLoading = false;
    ++_loadsDone;
    rebuild();
}

// Asks for the fields, creates the copy and reloads, so the new card shows what the repository
// returns and not what was typed. If the screen goes away during the creation, just the reload is
// skipped.
QCoro::Task<> BookCopiesScreen::addCopy() {
    QPointer<BookCopiesScreen> self(this);
    const std::optional<QJsonObject> answer = co_await prompts().copySheet(this, std::nullopt);
    if (!self || !answer) co_return;
    QJsonObject body{{QStringLiteral("book_id"), _bookId}};
    // The answer is laid over the book id; insert() replaces an existing key, so on a clash the
    // sheet's value would win.
    for (auto it = answer->begin(); it != answer->end(); ++it) body.insert(it.key(), it.value());
    try {
        CopyChanges fieldsTyped = CopyChanges::fromFormMap(body);
        co_await _deps.copies->createCopy(std::move(fieldsTyped));
        if (!self) co_return;
        co_await fetchCopies();
    } catch (...) {
        const QString error = errorText(std::current_exception());
        if (self) AppSnackBar::error(this, tr_(QStringLiteral("error")) + QStringLiteral(": ") + error);
    }
}

// Takes the copy by value, because the coroutine needs it after waits during which _copies may be
// replaced. A copy without an id cannot be addressed in the repository, so no sheet opens for it.
QCoro::Task<> BookCopiesScreen::editCopy(Copy copy) {
    QPointer<BookCopiesScreen> self(this);
    if (!copy.id()) co_return;
    const std::optional<QJsonObject> answer = co_await prompts().copySheet(this, copy);
    if (!self || !answer) co_return;
    QJsonObject body{{QStringLiteral("book_id"), _bookId}};
    for (auto it = answer->begin(); it != answer->end(); ++it) body.insert(it.key(), it.value());
    try {
        CopyChanges changesTyped = CopyChanges::fromFormMap(body);
        co_await _deps.copies->updateCopy(*copy.id(), std::move(changesTyped));
        if (!self) co_return;
        co_await fetchCopies();
    } catch (...) {
        const QString error = errorText(std::current_exception());
        if (self) AppSnackBar::error(this, tr_(QStringLiteral("error_updating_copy")) + QStringLiteral(": ") + error);
    }
}

// The lent check runs before the question, against the list as last loaded. The menu action is
// already disabled for such copies, but this method is public and can be called without the menu.
// An id that is not in the list goes on to the question.
QCoro::Task<> BookCopiesScreen::deleteCopy(QString copyId) {
    QPointer<BookCopiesScreen> self(this);
    for (const Copy& c : _copies) {
        if (c.id() == copyId && !canDelete(c)) {
            // A lent copy would leave its loan without a copy.
            AppSnackBar::error(this, tr_(QStringLiteral("delete_disabled_lent_tooltip")));
            co_return;
        }
    }
    const bool yes = co_await prompts().confirmDelete(this);
    if (!self || !yes) co_return;
    try {
        co_await _deps.copies->deleteCopy(copyId);
        if (!self) co_return;
        co_await fetchCopies();
    } catch (...) {
        const QString error = errorText(std::current_exception());
        if (self) AppSnackBar::error(this, tr_(QStringLiteral("error")) + QStringLiteral(": ") + error);
    }
}

// Swaps the body for one of three views: spinner, empty message or card list. Loading is tested
// before emptiness, otherwise the first view would claim there are no copies while they are still
// on their way.
void BookCopiesScreen::rebuild() {
    if (_body) {
        // Deletion is deferred because the menu action that led here may live in the old body and
        // still be on the call stack. Hiding it at once takes it out of the layout until then.
        _body->hide();
        _body->deleteLater();
    }
    const ThemeData& theme = ThemeData::current();
    QWidget* body = nullptr;
    if (_isLoading) {
        body = new QWidget(this);
        auto* v = new QVBoxLayout(body);
        auto* spinner = new ProgressSpinner(theme.colors.primary, 40, 4, body);
        spinner->setObjectName(QStringLiteral("copiesLoading"));
        v->addWidget(spinner, 0, Qt::AlignCenter);
    } else if (_copies.isEmpty()) {
        body = new QWidget(this);
        body->setObjectName(QStringLiteral("copiesEmpty"));
        auto* v = new QVBoxLayout(body);
        v->setContentsMargins(32, 0, 32, 0);
        v->addStretch(1);
        auto* icon = new QLabel(body);
        icon->setPixmap(material_icon::pixmap(QStringLiteral("library_books_outlined"), withAlpha(material_palette::kGrey, 0.5), 64,
                                              devicePixelRatioF()));
        v->addWidget(icon, 0, Qt::AlignHCenter);
        v->addSpacing(16);
        auto* title = new QLabel(tr_(QStringLiteral("no_copies_found")), body);
        title->setObjectName(QStringLiteral("copiesEmptyTitle"));
        title->setAlignment(Qt::AlignCenter);
        title->setWordWrap(true);
        title->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;").arg(material_palette::kGrey600.name()).arg(int(theme.text.titleLarge.size)));
        v->addWidget(title);
        v->addSpacing(8);
        auto* hint = new QLabel(tr_(QStringLiteral("add_copy_hint")), body);
        hint->setAlignment(Qt::AlignCenter);
        hint->setWordWrap(true);
        hint->setStyleSheet(style_sheets::ink(material_palette::kGrey600.name()));
        v->addWidget(hint);
        // With one part of stretch above and two below, the message sits above the middle: 300 px
        // of spare height puts 100 above it and 200 below.
        v->addStretch(2);
    } else {
        auto* scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("copiesList"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        auto* list = new QWidget(scroll);
        auto* v = new QVBoxLayout(list);
        v->setContentsMargins(16, 16, 16, 16);
        v->setSpacing(12);
        // The number on a card is its place in the list, not an id. After the second of three
        // copies is deleted, the former #3 is shown as #2.
        for (int i = 0; i < _copies.size(); ++i) v->addWidget(buildCard(_copies[i], i + 1, list));
        v->addStretch(1);
        scroll->setWidget(list);
        body = scroll;
    }
    _body = body;
    _bodyHolder->addWidget(body);
    emit rebuilt();
}

// Builds one card, owned by the given parent and so discarded with the body at the next rebuild.
// Price and notes get a row only when there is something to show.
QWidget* BookCopiesScreen::buildCard(const Copy& copy, int position, QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    const QColor cardColor = theme.card.color.isValid() ? theme.card.color : theme.colors.surface;
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("copyCard"));
    // QLabel derives from QFrame, so the border is bound to the card's object name; a plain QFrame
    // rule would also frame the labels inside.
    card->setStyleSheet(QStringLiteral("QFrame#copyCard { background: %1; border: 1px solid %2; border-radius: 12px; }"
                                       "QLabel { background: transparent; border: none; }")
                            .arg(cssColor(cardColor), cssColor(theme.colors.outlineVariant)));
    auto* h = new QHBoxLayout(card);
    h->setContentsMargins(16, 12, 8, 12);
    h->setSpacing(16);
    auto* avatar = new QLabel(card);
    avatar->setFixedSize(40, 40);
    avatar->setAlignment(Qt::AlignCenter);
    const QColor avatarColor = copy.isTemporary() ? material_palette::kOrange : theme.colors.primary;
    // A radius of 20 on a 40 px square makes a circle.
    avatar->setStyleSheet(style_sheets::roundedFill(avatarColor, 20));
    avatar->setPixmap(material_icon::pixmap(copy.isTemporary() ? QStringLiteral("watch_later_outlined") : QStringLiteral("book"),
                                            Qt::white, 22, devicePixelRatioF()));
    h->addWidget(avatar, 0, Qt::AlignTop);
    auto* v = new QVBoxLayout;
    v->setSpacing(4);
    auto* title = new QLabel(tr_(QStringLiteral("copy_label")) + QStringLiteral(" #") + QString::number(position), card);
    title->setObjectName(QStringLiteral("copyCardTitle"));
    QFont tf = title->font();
    tf.setWeight(QFont::Bold);
    title->setFont(tf);
    v->addWidget(title);
    // The key is built from the raw status, so "loaned" looks up "status_loaned", the same key the
    // sheet uses for its options.
    auto* chip = new QLabel(tr_(QStringLiteral("status_") + copy.status()), card);
    chip->setObjectName(QStringLiteral("copyStatusChip"));
    chip->setStyleSheet(QStringLiteral("QLabel { font-size: 10px; padding: 2px 8px; border-radius: 8px; background: %1; }")
                            .arg(cssColor(withAlpha(theme.colors.primary, 0.12))));
    v->addWidget(chip, 0, Qt::AlignLeft);
    const bool commerce = _deps.theme && _deps.theme->commerceEnabled();
    // Shown only with commerce on and a price above zero: 12.5 with the currency "EUR" reads
    // "12.50 EUR", and 0 shows nothing. The commerce test also covers a null theme, which the next
    // line dereferences.
    if (commerce && copy.price() && *copy.price() > 0) {
        auto* price = new QLabel(QString::number(*copy.price(), 'f', 2) + QLatin1Char(' ') + _deps.theme->currency(), card);
        price->setObjectName(QStringLiteral("copyPrice"));
        price->setStyleSheet(style_sheets::boldInk(theme.colors.primary));
        v->addWidget(price);
    }
    if (copy.notes() && !copy.notes()->isEmpty()) {
        QLabel* notes = text_labels::wrapped(*copy.notes(), card);
        notes->setObjectName(QStringLiteral("copyNotes"));
        // Room for two lines: a line spacing of 17 px gives 36 px, and longer notes are cut off
        // there.
        notes->setMaximumHeight(notes->fontMetrics().lineSpacing() * 2 + 2);
        v->addWidget(notes);
    }
    h->addLayout(v, 1);
    auto* more = new QToolButton(card);
    more->setObjectName(QStringLiteral("copyMenuButton"));
    more->setIcon(material_icon::icon(QStringLiteral("more_vert"), theme.colors.onSurfaceVariant, 22));
    more->setToolTip(tr_(QStringLiteral("more_actions")));
    // The card's title is part of the accessible name, otherwise a screen reader would announce
    // the same menu button for all cards.
    more->setAccessibleName(title->text() + QStringLiteral(": ") + more->toolTip());
    more->setAutoRaise(true);
    more->setFixedSize(44, 44);
    more->setPopupMode(QToolButton::InstantPopup);
    more->setStyleSheet(style_sheets::noMenuIndicator());
    // QToolButton does not take ownership of its menu, so the button is made its parent and the
    // menu goes away with the card.
    auto* menu = new QMenu(more);
    QAction* edit = menu->addAction(material_icon::icon(QStringLiteral("edit"), theme.colors.onSurface, 20), tr_(QStringLiteral("edit")));
    edit->setObjectName(QStringLiteral("editCopyAction"));
    QAction* del = menu->addAction(material_icon::icon(QStringLiteral("delete"), theme.colors.error, 20), tr_(QStringLiteral("delete")));
    del->setObjectName(QStringLiteral("deleteCopyAction"));
    del->setEnabled(canDelete(copy));
    if (!canDelete(copy)) del->setToolTip(tr_(QStringLiteral("delete_disabled_lent_tooltip")));
    // QMenu hides the tool tips of its actions by default; without this the reason for a disabled
    // delete would not appear.
    menu->setToolTipsVisible(true);
    // The lambdas keep their own copy, since the reference points into _copies, which a reload
    // replaces.
    const Copy c = copy;
    connect(edit, &QAction::triggered, this, [this, c] { spawn(editCopy(c)); });
    connect(del, &QAction::triggered, this, [this, c] { spawn(deleteCopy(c.id().value_or(QString()))); });
    more->setMenu(menu);
    h->addWidget(more, 0, Qt::AlignTop);
    return card;
}

