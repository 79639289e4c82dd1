/*
 * Shows the form that records the sale of one copy, or a plain notice while commerce is switched
 * off. refresh() picks the page from the theme provider's settings and then calls rebuild(), which
 * rewrites the currency mark, helper line, date, buyer and confirm button from the members. The
 * date and buyer rows and the confirm action each start a coroutine, which waits for a dialog or
 * the backend, changes members and calls rebuild() again. Since the screen can be destroyed during
 * such a wait, the coroutines hold a QPointer to it and check it before they go on.
 */
#include "screens/lending/record_sale_screen.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "backends/backend_error.h"
#include "backends/lending_backend.h"
#include "state/theme_provider.h"
#include "screens/book_details/book_action_rules.h"
#include "screens/contacts/contact_form_parts.h"
#include "widgets/shell/page_navigation.h"
#include "widgets/shell/shell_app_bar_slot.h"
#include "screens/lending/record_sale_rules.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/dialog_outcome.h"
#include "widgets/controls/material_icon.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/shell/shell_navigator.h"

namespace {

// A round avatar with the first character of the name ("?" without one).
QIcon saleBuyerAvatar(const QString& fullName) {
    const ThemeData& theme = ThemeData::current();
    QPixmap pixmap(36, 36);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(theme.colors.primary);
    p.setPen(Qt::NoPen);
    p.drawEllipse(0, 0, 36, 36);
    p.setPen(theme.colors.onPrimary);
    QFont f = p.font();
    f.setPixelSize(16);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 0, 36, 36), Qt::AlignCenter, fullName.isEmpty() ? QStringLiteral("?") : fullName.left(1).toUpper());
    return QIcon(pixmap);
}

QString saleBuyerName(const Contact& c) { return c.firstName().value_or(QString()) + QLatin1Char(' ') + c.name(); }

}  // namespace

RecordSaleScreen::RecordSaleScreen(Copy copy, std::optional<Book> book, RecordSaleDeps deps, QWidget* parent)
    : QWidget(parent), _copy(std::move(copy)), _book(std::move(book)), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("recordSaleScreen"));
    // `now` is called without a check here and in selectDate(), so the dependencies must supply
    // it. The translation, the theme and the lending backend may be missing: each is tested before
    // use.
    _saleDate = _deps.now();
    const ThemeData& theme = ThemeData::current();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The bar's content is built by this callback, so the title follows showsForm() whenever
    // refresh() has the bar rebuilt. It reads the dependencies and not _pages, which does not
    // exist yet at this point.
    _appBar = new ShellAppBarSlot(this, outer, [this](const AppBarServices&) {
        TomekinAppBarOptions options;
        // The error page's texts are the same in every language.
        options.title = showsForm() ? tr_(QStringLiteral("record_sale_title")) : QStringLiteral("Error");
        QAbstractButton* back = buildHeaderIconButton(QStringLiteral("arrow_back"), tr_(QStringLiteral("back")));
        back->setObjectName(QStringLiteral("recordSaleBack"));
        connect(back, &QAbstractButton::clicked, this, [this] { page_nav::back(this, _deps.navigator); });
        options.leading = back;
        options.automaticallyImplyLeading = false;
        return options;
    });
    _pages = new QStackedWidget(this);
    outer->addWidget(_pages, 1);

    auto* formPage = new QWidget(_pages);
    auto* formOuter = new QVBoxLayout(formPage);
    formOuter->setContentsMargins(0, 0, 0, 0);
    QWidget* column = contact_parts::centredScrollColumn(formOuter, QStringLiteral("recordSaleScroll"), formPage);
    auto* form = new QVBoxLayout(column);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(10);
    if (_book) {
        form->addWidget(contact_parts::heading(_book->title(), 20, column));
        // A copy without an id shows as "#?"; submitSale() refuses to record such a copy.
        form->addWidget(contact_parts::mutedText(tr_(QStringLiteral("copy_label")) + QStringLiteral(" #") + _copy.id().value_or(QStringLiteral("?")), column));
        auto* line = new QFrame(column);
        line->setFrameShape(QFrame::HLine);
        line->setStyleSheet(style_sheets::ink(theme.colors.outlineVariant.name()));
        form->addWidget(line);
    }

    auto* priceLabel = new QLabel(tr_(QStringLiteral("sale_price")), column);
    form->addWidget(priceLabel);
    auto* priceRow = new QHBoxLayout;
    priceRow->setSpacing(6);
    _pricePrefix = new QLabel(column);
    _pricePrefix->setObjectName(QStringLiteral("salePricePrefix"));
    priceRow->addWidget(_pricePrefix);
    _price = new QLineEdit(column);
    _price->setObjectName(QStringLiteral("salePriceField"));
    _price->setMinimumHeight(44);
    _price->setStyleSheet(contact_parts::fieldStyle());
    // A hint for on-screen keyboards; it does not restrict what can be typed, so submitSale()
    // still checks the text.
    _price->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // Without a book the copy's price is the sole source, and the field starts empty when there is
    // none above 0.
    _price->setText(record_sale_rules::initialPrice(_copy.price(), _book ? _book->price() : std::nullopt));
    priceLabel->setBuddy(_price);
    priceRow->addWidget(_price, 1);
    form->addLayout(priceRow);
    _priceMessage = new QLabel(column);
    _priceMessage->setObjectName(QStringLiteral("salePriceMessage"));
    _priceMessage->setStyleSheet(style_sheets::smallInk(theme.colors.error.name()));
    // Stays hidden until a submit finds fault with the price; it is not updated while the user
    // types.
    _priceMessage->hide();
    form->addWidget(_priceMessage);
    _helper = new QLabel(column);
    _helper->setObjectName(QStringLiteral("salePriceHelper"));
    _helper->setWordWrap(true);
    _helper->setStyleSheet(style_sheets::smallInk(theme.colors.onSurfaceVariant.name()));
    form->addWidget(_helper);

    auto* dateLabel = new QLabel(tr_(QStringLiteral("sale_date")), column);
    form->addWidget(dateLabel);
    const QString rowStyle = QStringLiteral("QPushButton { text-align: left; padding: 10px 12px; border: 1px solid %1; border-radius: 8px;"
                                            " background: transparent; color: %2; } QPushButton:focus { border: 2px solid %3; }")
                                 .arg(theme.colors.outline.name(), theme.colors.onSurface.name(), theme.colors.primary.name());
    _date = new QPushButton(material_icon::icon(QStringLiteral("calendar_today"), theme.colors.onSurfaceVariant, 20), QString(), column);
    _date->setObjectName(QStringLiteral("saleDateField"));
    _date->setAccessibleDescription(tr_(QStringLiteral("sale_date")));
    _date->setMinimumHeight(44);
    _date->setStyleSheet(rowStyle);
    connect(_date, &QPushButton::clicked, this, [this] { zone::spawn(selectDate()); });
    form->addWidget(_date);

    _buyerRow = new QPushButton(material_icon::icon(QStringLiteral("person"), theme.colors.onSurfaceVariant, 20), QString(), column);
    _buyerRow->setObjectName(QStringLiteral("saleBuyerRow"));
    _buyerRow->setMinimumHeight(48);
    _buyerRow->setStyleSheet(rowStyle);
    // Pinned so that the icon and text stay on the left and the arrow on the right in
    // right-to-left languages too.
    _buyerRow->setLayoutDirection(Qt::LeftToRight);
    connect(_buyerRow, &QPushButton::clicked, this, [this] { zone::spawn(chooseBuyer()); });
    // The button paints its own icon and text; this layout on top of it just pushes the arrow
    // label to the right edge.
    auto* arrowRow = new QHBoxLayout(_buyerRow);
    arrowRow->setContentsMargins(0, 0, 10, 0);
    arrowRow->addStretch(1);
    auto* arrow = new QLabel(_buyerRow);
    arrow->setPixmap(material_icon::icon(QStringLiteral("arrow_forward_ios"), theme.colors.onSurfaceVariant, 14).pixmap(14, 14));
    // Lets clicks on the arrow fall through to the button beneath.
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    arrowRow->addWidget(arrow);
    form->addWidget(_buyerRow);

    auto* divider = new QFrame(column);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(style_sheets::ink(theme.colors.outlineVariant.name()));
    form->addWidget(divider);
    // The call receives the address of _notes and fills it in, so the lines that use _notes, here
    // and in the tab order, have to come after it.
    form->addWidget(contact_parts::labelledNotes(tr_(QStringLiteral("sale_notes")), QStringLiteral("saleNotesField"), 3, &_notes, column));
    // Tab leaves the notes for the confirm button.
    _notes->setTabChangesFocus(true);

    _confirm = new QPushButton(tr_(QStringLiteral("confirm_sale")), column);
    _confirm->setObjectName(QStringLiteral("confirmSaleButton"));
    _confirm->setMinimumHeight(50);
    connect(_confirm, &QPushButton::clicked, this, [this] { zone::spawn(submitSale()); });
    // Enter in the price field submits just as the button does. Disabling the button would not
    // stop this route, which is why submitSale() tests _busy itself.
    connect(_price, &QLineEdit::returnPressed, this, [this] { zone::spawn(submitSale()); });
    form->addWidget(_confirm);
    form->addStretch(1);
    _pages->addWidget(formPage);

    // Added second, which makes it page 1; refresh() switches by these numbers.
    auto* off = new QLabel(QStringLiteral("Commerce module is not enabled."), _pages);
    off->setObjectName(QStringLiteral("commerceDisabledText"));
    off->setAlignment(Qt::AlignCenter);
    off->setWordWrap(true);
    _pages->addWidget(off);

    setTabOrder(_price, _date);
    setTabOrder(_date, _buyerRow);
    setTabOrder(_buyerRow, _notes);
    setTabOrder(_notes, _confirm);
    // Focus given to the screen as a whole lands in the price field.
    setFocusProxy(_price);
    // Passing `this` along ties the callback to the screen. A change of modules can swap the form
    // for the notice, and a change of language alters the texts and date format that rebuild()
    // writes.
    if (_deps.theme) {
        _deps.theme->onChange(ThemeProvider::Settings(ThemeProvider::Setting::Modules) | ThemeProvider::Setting::Language, this,
                              [this] { refresh(); });
    }
    refresh();
}

RecordSaleScreen::~RecordSaleScreen() = default;

QString RecordSaleScreen::tr_(const QString& key) const { return _deps.translate ? _deps.translate(key) : key; }

QString RecordSaleScreen::mark() const {
    // Without a theme provider prices are marked in euros.
    return record_sale_rules::currencyMark(_deps.theme ? _deps.theme->currency() : QStringLiteral("EUR"));
}

// Without a theme provider the form is never shown, and submitSale() returns at once.
bool RecordSaleScreen::showsForm() const { return _deps.theme && _deps.theme->commerceEnabled(); }

void RecordSaleScreen::refresh() {
    const bool form = showsForm();
    // Compared before the switch, because afterwards the old page is no longer known. The bar's
    // title depends on the page, so the bar is rebuilt when the page flips.
    const bool changed = _pages->currentIndex() != (form ? 0 : 1);
    _pages->setCurrentIndex(form ? 0 : 1);
    if (changed) _appBar->rebuild();
    rebuild();
}

void RecordSaleScreen::rebuild() {
    const QString m = mark();
    // The mark for a plain code ends in a blank while a symbol does not. Trimming first gives both
    // exactly one: "€" becomes "€ " and "CHF " stays "CHF ".
    _pricePrefix->setText(m.trimmed() + QLatin1Char(' '));
    _helper->setText(record_sale_rules::helperText(_copy.price(), _book ? _book->price() : std::nullopt, m, _deps.translate));
    // With neither a copy price nor a book price the text is empty, and the label is hidden so
    // that it takes no room.
    _helper->setVisible(!_helper->text().isEmpty());
    const QLocale locale = _deps.theme ? QLocale(_deps.theme->locale().languageCode()) : QLocale();
    // The leading blanks keep the text clear of the button's icon; the buyer row does the same.
    _date->setText(QStringLiteral("  ") + book_action_rules::formatLoanDate(_saleDate.date(), locale));
    _buyerRow->setText(QStringLiteral("  ") + (_buyer ? saleBuyerName(*_buyer) : tr_(QStringLiteral("select_buyer"))));
    _confirm->setEnabled(!_busy);
    _confirm->setText(_busy ? QStringLiteral("…") : tr_(QStringLiteral("confirm_sale")));
}

void RecordSaleScreen::setSaleDate(const QDate& day) {
    // Picking the day already set keeps the time of day _saleDate had at the start; a different
    // day is stored as midnight.
    if (!day.isValid() || day == _saleDate.date()) return;
    _saleDate = QDateTime(day, QTime(0, 0));
    rebuild();
}

// Opens a calendar dialog and passes the picked day to setSaleDate(). The dialog belongs to the
// window, not to the screen, so either can disappear before the other and each has its own guarded
// pointer.
QCoro::Task<> RecordSaleScreen::selectDate() {
    QPointer<RecordSaleScreen> self(this);
    QPointer<QDialog> dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("saleDateDialog"));
    dialog->setWindowTitle(tr_(QStringLiteral("sale_date")));
    auto* v = new QVBoxLayout(dialog);
    auto* calendar = new QCalendarWidget(dialog);
    calendar->setObjectName(QStringLiteral("saleDateCalendar"));
    const QDateTime now = _deps.now();
    // The range ends today, so a future sale cannot be picked. It is set before the selected date,
    // which has to lie inside it.
    calendar->setDateRange(QDate(2010, 1, 1), now.date());
    calendar->setSelectedDate(_saleDate.date());
    v->addWidget(calendar);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new QPushButton(tr_(QStringLiteral("cancel")), dialog);
    // Push buttons in a dialog are auto-default, so a focused Cancel would otherwise take over
    // Enter from the confirm button.
    cancel->setAutoDefault(false);
    auto* ok = new QPushButton(tr_(QStringLiteral("confirm")), dialog);
    ok->setObjectName(QStringLiteral("saleDateConfirm"));
    ok->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(ok);
    v->addLayout(row);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    // A double click on a day, or Enter in the calendar, accepts without the confirm button.
    connect(calendar, &QCalendarWidget::activated, dialog, &QDialog::accept);
    calendar->setFocus(Qt::OtherFocusReason);
    const int code = co_await awaitDialog(dialog);
    std::optional<QDate> picked;
    if (dialog) {
        // The calendar is a child of the dialog, so it is read only while the dialog exists and
        // before its deletion is scheduled.
        if (code == QDialog::Accepted) picked = calendar->selectedDate();
        dialog->deleteLater();
    }
    if (!self || !picked) co_return;
    setSaleDate(*picked);
}

QCoro::Task<> RecordSaleScreen::chooseBuyer() {
    QPointer<RecordSaleScreen> self(this);
    const std::optional<Contact> chosen = co_await showContactPicker();
    // Closing the picker without a choice keeps the buyer chosen earlier.
    if (!self || !chosen) co_return;
    _buyer = chosen;
    rebuild();
}

// Works in two steps: a spinner dialog while the contacts load, then a list to pick from. Returns
// nothing when there is no backend, when loading fails, when there are no contacts or when the
// list is closed; a failure and an empty list are also reported in a snack bar.
QCoro::Task<std::optional<Contact>> RecordSaleScreen::showContactPicker() {
    QPointer<RecordSaleScreen> self(this);
    if (!_deps.lending) co_return std::nullopt;
    LendingBackend* lending = _deps.lending;
    QPointer<QDialog> loading = new QDialog(window());
    loading->setObjectName(QStringLiteral("buyerLoadingDialog"));
    loading->setModal(true);
    auto* lv = new QVBoxLayout(loading);
    lv->addWidget(new ProgressSpinner(ThemeData::current().colors.primary, 32, 3, loading), 0, Qt::AlignCenter);
    loading->show();
    QList<Contact> contacts;
    // Kept as text instead of being reported in the handlers, so that the spinner dialog is closed
    // and the screen checked in one place for success and failure alike.
    std::optional<QString> failure;
    try {
        // No filter is passed, whereas the loan dialog asks for the "borrower" type.
        contacts = co_await lending->getContacts(std::nullopt, std::nullopt, std::nullopt);
    } catch (const BackendError& e) {
        // A positive status is shown as a number, as in "Error loading contacts: 404"; otherwise
        // the exception's own text is shown.
        failure = e.status() > 0 ? QStringLiteral("Error loading contacts: %1").arg(e.status())
                                 : QStringLiteral("Error: ") + QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("Error: ") + errorText(std::current_exception());
    }
    if (loading) loading->deleteLater();
    if (!self) co_return std::nullopt;
    if (failure) {
        AppSnackBar::error(this, *failure);
        co_return std::nullopt;
    }
    if (contacts.isEmpty()) {
        AppSnackBar::info(this, tr_(QStringLiteral("no_contacts")), SnackBarAction{tr_(QStringLiteral("add")), [] {}});
        co_return std::nullopt;
    }

    QPointer<QDialog> sheet = new QDialog(window());
    sheet->setObjectName(QStringLiteral("buyerSheet"));
    sheet->setWindowTitle(tr_(QStringLiteral("select_buyer")));
    const int height = window() ? window()->height() * 6 / 10 : 400;
    // Six tenths of the window's height, at least 240, and the window's width kept between 320 and
    // 560. A window of 1000 by 700 gives 560 by 420; one of 300 by 350 gives 320 by 240.
    sheet->resize(std::max(320, window() ? std::min(window()->width(), 560) : 400), std::max(240, height));
    auto* v = new QVBoxLayout(sheet);
    v->setContentsMargins(16, 12, 16, 12);
    auto* header = new QHBoxLayout;
    header->addWidget(contact_parts::heading(tr_(QStringLiteral("select_buyer")), 18, sheet), 1);
    auto* close = new QToolButton(sheet);
    close->setObjectName(QStringLiteral("buyerSheetClose"));
    close->setIcon(material_icon::icon(QStringLiteral("close"), ThemeData::current().colors.onSurfaceVariant, 20));
    close->setToolTip(tr_(QStringLiteral("close")));
    close->setAccessibleName(tr_(QStringLiteral("close")));
    connect(close, &QToolButton::clicked, sheet, &QDialog::reject);
    header->addWidget(close);
    v->addLayout(header);
    auto* line = new QFrame(sheet);
    line->setFrameShape(QFrame::HLine);
    v->addWidget(line);
    auto* list = new QListWidget(sheet);
    list->setObjectName(QStringLiteral("buyerList"));
    list->setIconSize(QSize(36, 36));
    list->setFrameShape(QFrame::NoFrame);
    for (const Contact& c : contacts) {
        const QString full = c.fullName();
        QString text = full;
        if (c.email() && !c.email()->isEmpty()) text += QLatin1Char('\n') + *c.email();
        auto* item = new QListWidgetItem(saleBuyerAvatar(full), text, list);
        item->setSizeHint(QSize(0, 52));
    }
    // With a current row and the focus on the list, the keyboard can pick a contact straight away.
    list->setCurrentRow(0);
    v->addWidget(list, 1);
    // The dialog's result carries the row plus one, because 0 is what reject() returns: the first
    // contact answers 1, the third 3. Activation covers the keyboard, and the click handler below
    // a single click.
    connect(list, &QListWidget::itemActivated, sheet, [sheet, list](QListWidgetItem* item) { sheet->done(list->row(item) + 1); });
    connect(list, &QListWidget::itemClicked, sheet, [sheet, list](QListWidgetItem* item) { sheet->done(list->row(item) + 1); });
    list->setFocus(Qt::OtherFocusReason);
    const int code = co_await awaitDialog(sheet);
    if (sheet) sheet->deleteLater();
    // Anything outside 1 to the number of contacts counts as no choice. The rows were added in the
    // order of `contacts`, so code 3 means contacts[2].
    if (!self || code < 1 || code > contacts.size()) co_return std::nullopt;
    const Contact chosen = contacts[code - 1];
    co_return chosen;
}

// Checks the price, sends the sale and leaves the page on success. On failure the form stays as
// filled in, so the user can try again.
QCoro::Task<> RecordSaleScreen::submitSale() {
    QPointer<RecordSaleScreen> self(this);
    // No await lies between this test and the setting of _busy, so a second click or Enter during
    // a request cannot send the sale twice.
    if (_busy || !showsForm()) co_return;
    const std::optional<QString> messageKey = record_sale_rules::priceMessageKey(_price->text());
    // Written on each attempt, so a message left from an earlier one disappears once the price
    // passes.
    _priceMessage->setText(messageKey ? tr_(*messageKey) : QString());
    _priceMessage->setVisible(messageKey.has_value());
    if (messageKey) {
        _price->setFocus(Qt::OtherFocusReason);
        co_return;
    }
    _busy = true;
    rebuild();
    try {
        // Thrown inside the try block, so that a missing backend or copy id takes the same route
        // as a failed request: a snack bar, then _busy cleared.
        if (!_deps.lending) throw StateError("the sale screen has no lending backend");
        if (!_copy.id()) throw std::runtime_error("The copy has no id");
        // Dereferenced without a check because priceMessageKey() has just accepted this same text,
        // and no await in between lets it change.
        const double price = *record_sale_rules::parseSalePrice(_price->text());
        // A buyer is optional; without one, or with one that has no id, the sale is sent without a
        // buyer id.
        const std::optional<QString> buyerId = _buyer ? _buyer->id() : std::nullopt;
        const QString notesText = _notes->toPlainText();
        // Empty notes are sent as no value rather than as an empty string.
        const std::optional<QString> notes = notesText.isEmpty() ? std::nullopt : std::optional<QString>(notesText);
        const QString copyId = *_copy.id();
        co_await _deps.lending->recordSale(copyId, price, buyerId, notes);
        // If the screen was closed meanwhile, the request has still completed; just the message
        // and the navigation are dropped.
        if (!self) co_return;
        AppSnackBar::success(this, tr_(QStringLiteral("sale_recorded")));
        // Cleared before pop(), since the page may go away with it and no member is touched
        // afterwards.
        _busy = false;
        if (_deps.navigator) _deps.navigator->pop(true);
        co_return;
    } catch (...) {
        const QString error = errorText(std::current_exception());
        if (!self) co_return;
        AppSnackBar::error(this, QStringLiteral("Error: ") + error);
    }
    _busy = false;
    rebuild();
}
