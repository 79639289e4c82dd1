/*
 * Records a book borrowed from a contact: the user scans or types an ISBN, or fills in the title
 * by hand, and confirms. lookupByIsbn searches the library first and the outside lookup second,
 * leaving its result in _existing or _lookup; borrowBook then picks or creates the book and adds a
 * copy to it. rebuild() derives what is shown from these fields, _busy and the error text, so it
 * has to run after they change. The coroutines test a QPointer to the screen after each wait,
 * because the page may be closed meanwhile.
 */
#include "screens/lending/borrow_book_screen.h"

#include <stdexcept>

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "backends/catalogue_backend.h"
#include "models/copy.h"
#include "screens/contacts/contact_form_parts.h"
#include "widgets/shell/page_navigation.h"
#include "widgets/shell/shell_app_bar_slot.h"
#include "screens/lending/borrow_book_rules.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/borrowed_copy_payload.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/network_image.h"
#include "widgets/controls/text_labels.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/shell/shell_navigator.h"

namespace {

// These accents are the same in all themes, unlike the colours read from ThemeData.
const QColor kBorrowTeal(0x00, 0x96, 0x88);
const QColor kAlertBlue(0x19, 0x76, 0xD2);
const QColor kFoundGreen(0x2E, 0x7D, 0x32);

// Adds a caption and its edit field to the layout. When `message` is given, it also receives a
// hidden label in the error colour, placed right under the field; the title uses it for the
// "title_required" notice.
QLineEdit* borrowField(const QString& label, const QString& icon, const char* name, QWidget* parent, QVBoxLayout* into,
                       QLabel** message = nullptr) {
    auto* caption = new QLabel(label, parent);
    into->addWidget(caption);
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setMinimumHeight(44);
    edit->setStyleSheet(contact_parts::fieldStyle());
    edit->addAction(material_icon::icon(icon, ThemeData::current().colors.onSurfaceVariant, 20), QLineEdit::LeadingPosition);
    caption->setBuddy(edit);
    into->addWidget(edit);
    if (message) {
        *message = new QLabel(parent);
        (*message)->setStyleSheet(style_sheets::smallInk(ThemeData::current().colors.error.name()));
        (*message)->hide();
        into->addWidget(*message);
    }
    return edit;
}

}  // namespace

// Creates all widgets once, including the preview, the alert and the error line, which are not
// always shown. The rebuild() at the end hides those that have nothing to show yet.
BorrowBookScreen::BorrowBookScreen(Contact lender, BorrowBookDeps deps, QWidget* parent)
    : QWidget(parent), _lender(std::move(lender)), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("borrowBookScreen"));
    const ThemeData& theme = ThemeData::current();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    _appBar = new ShellAppBarSlot(this, outer, [this](const AppBarServices&) {
        TomekinAppBarOptions options;
        options.title = tr_(QStringLiteral("borrow_book_title"));
        QAbstractButton* back = buildHeaderIconButton(QStringLiteral("arrow_back"), tr_(QStringLiteral("back")));
        back->setObjectName(QStringLiteral("borrowBookBack"));
        connect(back, &QAbstractButton::clicked, this, [this] { page_nav::back(this, _deps.navigator); });
        options.leading = back;
        options.automaticallyImplyLeading = false;
        return options;
    });
    QWidget* column = contact_parts::centredScrollColumn(outer, QStringLiteral("borrowBookScroll"), this);
    auto* form = new QVBoxLayout(column);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(10);

    // The lender card.
    auto* card = new QFrame(column);
    card->setObjectName(QStringLiteral("lenderCard"));
    card->setStyleSheet(QStringLiteral("#lenderCard { border: 1px solid %1; border-radius: 12px; }").arg(theme.colors.outlineVariant.name()));
    auto* cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(14, 12, 14, 12);
    cardRow->setSpacing(14);
    auto* avatar = new QLabel(card);
    avatar->setFixedSize(44, 44);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setPixmap(material_icon::icon(QStringLiteral("person"), theme.colors.onPrimary, 24).pixmap(24, 24));
    // A radius of 22 is half of the 44-pixel side, which makes the avatar a circle.
    avatar->setStyleSheet(style_sheets::roundedFill(theme.colors.primary.name(), 22));
    cardRow->addWidget(avatar);
    auto* who = new QVBoxLayout;
    who->setSpacing(2);
    auto* from = new QLabel(tr_(QStringLiteral("borrowing_from")), card);
    from->setStyleSheet(style_sheets::smallInk(theme.colors.onSurfaceVariant.name()));
    who->addWidget(from);
    // The card shows the display name, while the copy made in borrowBook stores the full name.
    QLabel* name = text_labels::plain(_lender.displayName(), card, {.pixelSize = 16, .weight = QFont::Bold});
    name->setObjectName(QStringLiteral("lenderName"));
    who->addWidget(name);
    cardRow->addLayout(who, 1);
    form->addWidget(card);

    _scan = new QPushButton(material_icon::icon(QStringLiteral("qr_code_scanner"), theme.colors.onPrimary, 22),
                            QStringLiteral("  ") + tr_(QStringLiteral("scan_isbn_barcode")), column);
    _scan->setObjectName(QStringLiteral("borrowScanButton"));
    _scan->setMinimumHeight(52);
    connect(_scan, &QPushButton::clicked, this, [this] { zone::spawn(scanIsbn()); });
    form->addWidget(_scan);

    auto* separator = new QHBoxLayout;
    auto line = [&] {
        auto* l = new QFrame(column);
        l->setFrameShape(QFrame::HLine);
        l->setStyleSheet(style_sheets::ink(theme.colors.outlineVariant.name()));
        return l;
    };
    separator->addWidget(line(), 1);
    auto* orText = new QLabel(tr_(QStringLiteral("or_manual_entry")), column);
    orText->setStyleSheet(style_sheets::ink(theme.colors.onSurfaceVariant.name()));
    // A long hint wraps instead of widening the page past a narrow window.
    orText->setWordWrap(true);
    orText->setAlignment(Qt::AlignCenter);
    separator->addWidget(orText, 4);
    separator->addWidget(line(), 1);
    form->addLayout(separator);

    _isbn = borrowField(QStringLiteral("ISBN"), QStringLiteral("pin"), "borrowIsbnField", column, form);
    // Only a preference for digits, since a ten-character ISBN may end in X.
    _isbn->setInputMethodHints(Qt::ImhPreferNumbers);
    QAction* search = _isbn->addAction(material_icon::icon(QStringLiteral("search"), theme.colors.primary, 20), QLineEdit::TrailingPosition);
    search->setObjectName(QStringLiteral("borrowIsbnSearch"));
    search->setToolTip(tr_(QStringLiteral("tooltip_search_isbn")));
    // The icon and the Enter key start the same lookup. The text is handed over as a copy, so
    // typing during the request does not change what is looked up.
    connect(search, &QAction::triggered, this, [this] { zone::spawn(lookupByIsbn(_isbn->text())); });
    connect(_isbn, &QLineEdit::returnPressed, this, [this] { zone::spawn(lookupByIsbn(_isbn->text())); });
    _title = borrowField(tr_(QStringLiteral("title_label")), QStringLiteral("book"), "borrowTitleField", column, form, &_titleMessage);
    _author = borrowField(tr_(QStringLiteral("author_label")), QStringLiteral("person_outline"), "borrowAuthorField", column, form);
    // The preview repeats the typed title, so it has to follow each edit. The slot reads _preview,
    // which is created further down: no text may be put into the field before that.
    connect(_title, &QLineEdit::textChanged, this, [this] {
        if (_preview->isVisible() || _lookup) rebuild();
    });
    connect(_author, &QLineEdit::textChanged, this, [this] {
        if (_lookup) rebuild();
    });

    // The preview of the book found by the lookup.
    _preview = new QFrame(column);
    _preview->setObjectName(QStringLiteral("borrowBookPreview"));
    _preview->setStyleSheet(QStringLiteral("#borrowBookPreview { background: %1; border-radius: 12px; }")
                                .arg(QColor(kFoundGreen.red(), kFoundGreen.green(), kFoundGreen.blue(), 28).name(QColor::HexArgb)));
    auto* previewRow = new QHBoxLayout(_preview);
    previewRow->setContentsMargins(12, 12, 12, 12);
    previewRow->setSpacing(12);
    _previewCover = new QLabel(_preview);
    _previewCover->setFixedSize(50, 75);
    _previewCover->setAlignment(Qt::AlignCenter);
    previewRow->addWidget(_previewCover, 0, Qt::AlignTop);
    auto* previewText = new QVBoxLayout;
    previewText->setSpacing(2);
    auto* found = new QLabel(_preview);
    found->setText(tr_(QStringLiteral("book_found")));
    found->setStyleSheet(style_sheets::boldInk(kFoundGreen.darker(120).name()));
    auto* foundRow = new QHBoxLayout;
    auto* check = new QLabel(_preview);
    check->setPixmap(material_icon::icon(QStringLiteral("check_circle"), kFoundGreen, 18).pixmap(18, 18));
    foundRow->addWidget(check);
    foundRow->addWidget(found, 1);
    previewText->addLayout(foundRow);
    _previewTitle = new QLabel(_preview);
    _previewTitle->setObjectName(QStringLiteral("previewTitle"));
    // The title may come from the outside lookup; plain text keeps any markup in it from being
    // rendered.
    _previewTitle->setTextFormat(Qt::PlainText);
    _previewTitle->setWordWrap(true);
    _previewTitle->setStyleSheet(QStringLiteral("font-weight: bold;"));
    previewText->addWidget(_previewTitle);
    _previewAuthor = new QLabel(_preview);
    _previewAuthor->setTextFormat(Qt::PlainText);
    _previewAuthor->setStyleSheet(style_sheets::ink(theme.colors.onSurfaceVariant.name()));
    previewText->addWidget(_previewAuthor);
    _previewPublisher = new QLabel(_preview);
    _previewPublisher->setObjectName(QStringLiteral("previewPublisher"));
    _previewPublisher->setTextFormat(Qt::PlainText);
    _previewPublisher->setStyleSheet(style_sheets::smallInk(theme.colors.onSurfaceVariant.name()));
    previewText->addWidget(_previewPublisher);
    previewRow->addLayout(previewText, 1);
    form->addWidget(_preview);

    // The library already has the book.
    _existingAlert = new QFrame(column);
    _existingAlert->setObjectName(QStringLiteral("existingBookAlert"));
    _existingAlert->setStyleSheet(QStringLiteral("#existingBookAlert { border: 1px solid %1; background: %2; border-radius: 10px; }")
                                      .arg(kAlertBlue.name(), QColor(kAlertBlue.red(), kAlertBlue.green(), kAlertBlue.blue(), 24).name(QColor::HexArgb)));
    auto* alertRow = new QHBoxLayout(_existingAlert);
    alertRow->setContentsMargins(12, 10, 12, 10);
    alertRow->setSpacing(10);
    auto* info = new QLabel(_existingAlert);
    info->setPixmap(material_icon::icon(QStringLiteral("info"), kAlertBlue, 22).pixmap(22, 22));
    alertRow->addWidget(info, 0, Qt::AlignTop);
    auto* alertText = new QVBoxLayout;
    auto* exists = new QLabel(tr_(QStringLiteral("isbn_already_exists")), _existingAlert);
    exists->setStyleSheet(QStringLiteral("font-weight: bold;"));
    exists->setWordWrap(true);
    alertText->addWidget(exists);
    _existingTitle = new QLabel(_existingAlert);
    _existingTitle->setObjectName(QStringLiteral("existingBookTitle"));
    _existingTitle->setTextFormat(Qt::PlainText);
    _existingTitle->setWordWrap(true);
    _existingTitle->setStyleSheet(style_sheets::ink(theme.colors.onSurfaceVariant.name()));
    alertText->addWidget(_existingTitle);
    auto* added = new QLabel(tr_(QStringLiteral("borrow_copy_added_to_existing")), _existingAlert);
    added->setWordWrap(true);
    added->setStyleSheet(style_sheets::ink(kAlertBlue.name()));
    alertText->addWidget(added);
    alertRow->addLayout(alertText, 1);
    form->addWidget(_existingAlert);

    _error = new QLabel(column);
    _error->setObjectName(QStringLiteral("borrowError"));
    _error->setAlignment(Qt::AlignCenter);
    _error->setWordWrap(true);
    // Error texts can carry words from a backend reply, so they are shown literally as well.
    _error->setTextFormat(Qt::PlainText);
    _error->setStyleSheet(style_sheets::ink(theme.colors.error.name()));
    form->addWidget(_error);

    _borrow = new QPushButton(column);
    _borrow->setObjectName(QStringLiteral("confirmBorrowButton"));
    _borrow->setMinimumHeight(52);
    _borrow->setText(QStringLiteral("  ") + tr_(QStringLiteral("confirm_borrow")));
    // The border is two pixels wide in all states and only changes colour, so the button does not
    // shift when it gains focus.
    _borrow->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: 2px solid %1; border-radius: 12px;"
                                          " font-weight: 600; } QPushButton:focus { border-color: %2; }"
                                          " QPushButton:disabled { background: %3; border-color: %3; }")
                               .arg(kBorrowTeal.name(), theme.colors.onSurface.name(), kBorrowTeal.lighter(150).name()));
    connect(_borrow, &QPushButton::clicked, this, [this] { zone::spawn(borrowBook()); });
    form->addWidget(_borrow);
    form->addStretch(1);

    setTabOrder(_scan, _isbn);
    setTabOrder(_isbn, _title);
    setTabOrder(_title, _author);
    setTabOrder(_author, _borrow);
    // Enter confirms the loan from the title and author fields, whereas in the ISBN field it
    // starts the lookup.
    connect(_title, &QLineEdit::returnPressed, this, [this] { zone::spawn(borrowBook()); });
    connect(_author, &QLineEdit::returnPressed, this, [this] { zone::spawn(borrowBook()); });
    // Focus given to the screen goes to the ISBN field, so a typed number lands there at once.
    setFocusProxy(_isbn);
    rebuild();
}

BorrowBookScreen::~BorrowBookScreen() = default;

// Without a translator the key itself is shown.
QString BorrowBookScreen::tr_(const QString& key) const { return _deps.translate ? _deps.translate(key) : key; }

// Brings the widgets in line with the state and starts no lookup itself. It also runs on
// keystrokes while a lookup result is present, so it has to stay cheap; the cover is therefore
// fetched only when its address changes.
void BorrowBookScreen::rebuild() {
    const ThemeData& theme = ThemeData::current();
    _scan->setEnabled(!_busy);
    _borrow->setEnabled(!_busy);
    _borrow->setIcon(_busy ? material_icon::icon(QStringLiteral("hourglass_top"), Qt::white, 20)
                           : material_icon::icon(QStringLiteral("library_add"), Qt::white, 20));
    _preview->setVisible(_lookup.has_value());
    if (_lookup) {
        // Read from the fields and not from _lookup, so that the user's corrections appear in the
        // preview.
        _previewTitle->setText(_title->text());
        _previewAuthor->setText(_author->text());
        _previewAuthor->setVisible(!_author->text().isEmpty());
        const QString line = borrow_book_rules::publisherLine(*_lookup);
        _previewPublisher->setText(line);
        _previewPublisher->setVisible(!line.isEmpty());
        const QString cover = _lookup->coverUrl.value_or(QString());
        // The null pixmap covers a first result without a cover: its empty address would equal an
        // empty _coverUrl, and the placeholder would not be drawn.
        if (cover != _coverUrl || _previewCover->pixmap().isNull()) {
            _coverUrl = cover;
            // The placeholder goes in first and stays when there is no cover or its image cannot
            // be loaded.
            _previewCover->setPixmap(material_icon::icon(QStringLiteral("book"), theme.colors.onSurfaceVariant, 26).pixmap(26, 26));
            _previewCover->setStyleSheet(style_sheets::roundedFill(theme.colors.outlineVariant.name(), 4));
            if (!cover.isEmpty()) {
                QPointer<QLabel> target(_previewCover);
                network_image::load(cover, _previewCover, [target, cover, this](const QPixmap& image) {
                    // A reply for an earlier cover may arrive after a newer lookup, and the
                    // address comparison drops it. The label is tested first, because _coverUrl is
                    // read through `this` and the label belongs to the screen.
                    if (!target || image.isNull() || cover != _coverUrl) return;
                    // The image is fitted into 50 by 75 without distortion: 200 by 300 fills it,
                    // 300 by 300 becomes 50 by 50.
                    target->setPixmap(image.scaled(target->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
                });
            }
        }
    }
    _existingAlert->setVisible(_existing.has_value());
    if (_existing) {
        const std::optional<QString>& author = _existing->author();
        // An author that is absent or empty leaves the title alone, without a dangling dash.
        _existingTitle->setText(author && !author->isEmpty() ? _existing->title() + QStringLiteral(" — ") + *author : _existing->title());
    }
    // The text itself decides: clearing it hides the line.
    _error->setVisible(!_error->text().isEmpty());
}

// While busy, the scan and confirm buttons are disabled and the confirm button shows an hourglass.
void BorrowBookScreen::setBusy(bool busy) {
    _busy = busy;
    rebuild();
}

// Changes the text only; the line appears or disappears at the next rebuild(), which the callers
// run afterwards, directly or through setBusy.
void BorrowBookScreen::setError(const std::optional<QString>& error) { _error->setText(error.value_or(QString())); }

// Opens the scanner route and waits for the value it is popped with. A return without a scan gives
// no string or an empty one, and the form is then left as it was.
QCoro::Task<> BorrowBookScreen::scanIsbn() {
    QPointer<BorrowBookScreen> self(this);
    if (!_deps.navigator || _busy) co_return;
    const QString location = QStringLiteral("/scan");
    const QVariant scanned = co_await _deps.navigator->push(location);
    if (!self) co_return;
    if (scanned.typeId() != QMetaType::QString || scanned.toString().isEmpty()) co_return;
    const QString isbn = scanned.toString();
    _isbn->setText(isbn);
    setError(std::nullopt);
    rebuild();
    // Setting the field's text does not emit returnPressed, so the lookup has to be started here.
    co_await lookupByIsbn(isbn);
}

// Ends in one of four ways: the book is in the library, the outside lookup knows it, nobody knows
// it, or a request failed. The first two fill in the title and author; the others leave the typed
// texts alone and show a message, so the book can still be entered by hand.
QCoro::Task<> BorrowBookScreen::lookupByIsbn(QString text) {
    QPointer<BorrowBookScreen> self(this);
    if (text.isEmpty() || !_deps.catalogue) co_return;
    CatalogueBackend* catalogue = _deps.catalogue;
    _busy = true;
    setError(std::nullopt);
    // A leftover match would make borrowBook attach the copy to the previous book.
    _existing.reset();
    // Each lookup starts afresh: an earlier result never lends its cover or publisher to
    // another book.
    _lookup.reset();
    // Dropped for the same reason: the id belongs to a book created for an earlier attempt, and a
    // new ISBN may mean another book.
    _createdBookId.reset();
    rebuild();
    try {
        // The library is searched with the text as typed; only the outside lookup below needs the
        // cleaned form.
        const std::optional<Book> found = co_await catalogue->findBookByIsbn(text);
        if (!self) co_return;
        if (found) {
            // _lookup stays empty here, so the alert is shown without the preview, and borrowBook
            // creates no second book.
            _existing = found;
            _title->setText(found->title());
            _author->setText(found->author().value_or(QString()));
            setBusy(false);
            co_return;
        }
        std::optional<BookMetadata> result;
        // Only the ISBN's own characters go into the lookup's path.
        if (const std::optional<QString> isbn = borrow_book_rules::lookupIsbn(text)) {
            const QString language = _deps.lookupLanguage ? _deps.lookupLanguage() : QStringLiteral("en");
            const IsbnLookup lookup = co_await catalogue->lookupBook(*isbn, language);
            if (!self) co_return;
            // A failed request is thrown to the handler below, which shows its own text; an answer
            // without an edition is not an error and falls through to "book_not_found".
            if (lookup.failed()) throw std::runtime_error(lookup.error.toStdString());
            if (lookup.found()) result = lookup.edition;
        }
        if (!result) {
            // The flag is set directly, so that a single rebuild() shows both the released buttons
            // and the message.
            _busy = false;
            setError(tr_(QStringLiteral("book_not_found")));
            rebuild();
            co_return;
        }
        // Set before the fields, whose textChanged slots then refresh the preview. Between the two
        // calls it can pair the new title with the old author; setBusy draws the final state.
        _lookup = result;
        _title->setText(result->title.value_or(QString()));
        _author->setText(result->author.value_or(QString()));
        setBusy(false);
    } catch (...) {
        const QString error = errorText(std::current_exception());
        if (!self) co_return;
        setError(error);
        setBusy(false);
    }
}

// The copy needs a book id, taken from the first source that has one: the library's match, a book
// created by an earlier attempt, or a new book. Failures keep the form and these ids, so the user
// can simply press the button again.
QCoro::Task<> BorrowBookScreen::borrowBook() {
    QPointer<BorrowBookScreen> self(this);
    if (_busy || !_deps.catalogue) co_return;
    const bool titleMissing = _title->text().isEmpty();
    // Written on each attempt, so a notice from the previous one disappears once a title is there.
    _titleMessage->setText(titleMissing ? tr_(QStringLiteral("title_required")) : QString());
    _titleMessage->setVisible(titleMissing);
    if (titleMissing) {
        _title->setFocus(Qt::OtherFocusReason);
        co_return;
    }
    CatalogueBackend* catalogue = _deps.catalogue;
    setBusy(true);
    try {
        std::optional<QString> bookId = _existing ? _existing->id() : std::nullopt;
        // If the book was created but its copy failed, the next press finds the id here and goes
        // straight to the copy, instead of creating the same book twice.
        if (!bookId) bookId = _createdBookId;
        if (!bookId) {
            BookChanges book = borrow_book_rules::newBook(_title->text(), _author->text(), _isbn->text(), _lookup);
            const Book created = co_await catalogue->createBook(std::move(book));
            if (!self) co_return;
            // Without an id the copy could not be attached, so an answer that lacks one counts as
            // a failure.
            if (!created.id() || created.id()->isEmpty()) throw std::runtime_error("Failed to get book ID from response");
            bookId = created.id();
            // Stored before the copy is attempted, since that is the step after which a retry
            // needs it.
            _createdBookId = bookId;
            // Announced here as well as after the copy, because the new book exists even if the
            // copy then fails.
            if (_deps.booksChanged) _deps.booksChanged();
        }
        // The loan is dated by the user's own calendar: 23:30 UTC is already the next day at
        // UTC+1. The `now` callback is called without a test, so it has to be supplied.
        const QString today = _deps.now().toLocalTime().date().toString(Qt::ISODate);
        CopyChanges copy = CopyChanges::fromFormMap(
            borrowed_copy_payload::contactLoanCopyPayload(today, *bookId, _lender.fullName()));
        co_await catalogue->createCopy(std::move(copy));
        if (!self) co_return;
        if (_deps.booksChanged) _deps.booksChanged();
        AppSnackBar::success(this, tr_(QStringLiteral("book_borrowed_success")) + QLatin1Char(' ') + _lender.displayName());
        _busy = false;
        // The true value goes to whoever pushed this route, as the scanner's result comes back to
        // scanIsbn.
        if (_deps.navigator) _deps.navigator->pop(true);
    } catch (...) {
        const QString error = errorText(std::current_exception());
        if (!self) co_return;
        // The error stays in the form for the next try, and the snack bar announces it even when
        // that line is scrolled out of view.
        setError(error);
        setBusy(false);
        AppSnackBar::error(this, tr_(QStringLiteral("error")) + QStringLiteral(": ") + error);
    }
}
