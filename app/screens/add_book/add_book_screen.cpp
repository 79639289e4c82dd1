/*
 * Runs the add-book form: builds its widgets once, fills them from an ISBN lookup or a chosen
 * title suggestion and saves the book. formValues() copies the form's state out, add_book_rules
 * changes the copy and applyForm() writes it back, while refreshState() redraws what depends on
 * flags such as _isSaving and _showDuplicate. Slow work runs in coroutines that check a QPointer
 * to the screen after awaiting, since it may have closed meanwhile. Writing a field fires the same
 * signals as typing, so _skipNextTitleSearch and _lastLookedUpIsbn keep the screen's own edits
 * from starting searches.
 */
#include "screens/add_book/add_book_screen.h"

#include <algorithm>

#include <QDebug>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "backends/catalogue_backend.h"
#include "backends/collections_backend.h"
#include "models/copy.h"
#include "state/book_refresh_notifier.h"
#include "state/flash_message_provider.h"
#include "state/theme_provider.h"
#include "screens/book_details/book_details_prompts.h"
#include "widgets/book_form/form_frame.h"
#include "widgets/book_views/book_status.h"
#include "widgets/book_views/cover_camera_helper.h"
#include "services/search_cache.h"
#include "theme/font_scale.h"
#include "theme/material_palette.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "utils/isbn_validator.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/book_form/author_chips.h"
#include "widgets/book_form/chip_flow_layout.h"
#include "widgets/book_form/cover_slot.h"
#include "widgets/book_form/form_parts.h"
#include "widgets/book_form/isbn_field.h"
#include "widgets/book_form/price_field.h"
#include "widgets/book_form/status_chips.h"
#include "widgets/controls/first_field_focus.h"
#include "widgets/controls/material_icon.h"
#include "widgets/shell/shell_navigator.h"

using add_book_rules::FormValues;

namespace {

using material_palette::kOrange;
const QColor kRed700(0xD3, 0x2F, 0x2F);
const QColor kGreen700(0x38, 0x8E, 0x3C);

QPixmap suggestionThumb(const QJsonObject& r, qreal dpr) {
    const QString title = r.value(QStringLiteral("title")).toString();
    QPixmap pm(QSize(40, 60) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor base = add_book_rules::coverColor(title);
    QColor faded = base;
    faded.setAlphaF(0.7);
    QLinearGradient gradient(0, 0, 40, 60);
    gradient.setColorAt(0, base);
    gradient.setColorAt(1, faded);
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawRoundedRect(QRectF(0, 0, 40, 60), 4, 4);
    QFont f;
    f.setBold(true);
    f.setPixelSize(18);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, 40, 60), Qt::AlignCenter, title.left(1).toUpper());
    const QString source = r.value(QStringLiteral("source")).toString();
    if (!source.isEmpty()) {
        QFont small;
        small.setBold(true);
        small.setPixelSize(8);
        p.setFont(small);
        // Flush with the bottom right corner: 18 + 22 = 40 and 48 + 12 = 60.
        const QRectF badge(18, 48, 22, 12);
        p.setPen(Qt::NoPen);
        p.setBrush(add_book_rules::sourceColor(source));
        p.drawRoundedRect(badge, 2, 2);
        p.setPen(Qt::white);
        p.drawText(badge, Qt::AlignCenter, add_book_rules::sourceLabel(source));
    }
    return pm;
}

}  // namespace

AddBookScreen::AddBookScreen(Inputs inputs, Dependencies deps, QWidget* parent)
    : QWidget(parent), _inputs(std::move(inputs)), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("addBookScreen"));
    // Shelves share the subject list, so opening the screen from a shelf puts the book on it by
    // starting the list with the shelf's id.
    if (_inputs.shelfId) _subjects.append(*_inputs.shelfId);
    // A reading status in every setup: the copy statuses of inventory setups live on the copies.
    _readingStatus = QStringLiteral("to_read");
    _isbnDebounce = new QTimer(this);
    _isbnDebounce->setSingleShot(true);
    _isbnDebounce->setInterval(_deps.isbnDebounceMs);
    _searchDebounce = new QTimer(this);
    _searchDebounce->setSingleShot(true);
    _searchDebounce->setInterval(_deps.searchDebounceMs);
    // Must come before the connections and lookups below, which use the widgets it creates.
    buildLayout();
    // Typing starts with the title, as soon as the screen is up.
    first_field_focus::install(this, _titleField);

    // Fires once typing has paused. Typing a 13-digit number passes through 10 digits, which
    // starts the timer for that prefix; by the time it fires the field holds more digits, the
    // texts differ and the prefix is not looked up.
    connect(_isbnDebounce, &QTimer::timeout, this, [this] {
        if (_isSaving) return;
        const QString now = add_book_rules::normaliseIsbn(_isbnField->text());
        // A newer change has its own timer.
        if (now != _isbnPending) return;
        // A bad checksum gives a warning and does not stop the lookup. The last warned ISBN is
        // handed along so the helper can tell a repeat from a new number.
        if (book_form::warnBadChecksum(this, now, _lastWarnedIsbn, tr_("isbn_checksum_warning"))) ++_checksumWarnings;
        zone::spawn(fetchBookDetails(now));
    });
    // Reads the pending text and generation when the timer fires, so a burst of keystrokes ends in
    // one search for the latest text.
    connect(_searchDebounce, &QTimer::timeout, this, [this] {
        zone::spawn(runTitleSearch(_searchPending, _searchGeneration));
    });

    if (_inputs.isbn) {
        _isbnField->setText(*_inputs.isbn);
        _lastIsbnText = *_inputs.isbn;
        zone::spawn(fetchBookDetails(*_inputs.isbn));
    }
    // Attached after the route's ISBN went in, so that text is not looked up a second time.
    connect(_isbnField->edit(), &QLineEdit::textChanged, this, [this] { onIsbnChanged(); });

    book_form::onSaveKey(this, [this] {
        if (saveEnabled() && !_isSaving) zone::spawn(saveBook());
    });
    // Deferred to the event loop, so these loads begin after the constructor has finished.
    QTimer::singleShot(0, this, [this] { zone::spawn(loadFirst()); });
    refreshState();
}

AddBookScreen::~AddBookScreen() {
    _isbnDebounce->stop();
    _searchDebounce->stop();
    // A stored book that names the temporary file keeps it; a save in flight may still name it.
    if (!_tempCoverStored && !_isSaving) CoverCameraHelper::cleanupTempCover(_tempCoverPath);
}

// Without a translator the key itself is shown, which keeps the screen usable when that dependency
// is unset.
QString AddBookScreen::tr_(const char* key) const {
    const QString k = QLatin1String(key);
    return _deps.translate ? _deps.translate(k) : k;
}

// ---- Layout

QWidget* AddBookScreen::buildAppBar() {
    _bar = book_form::appBar({QStringLiteral("addBookAppBar"), QStringLiteral("addBookBackButton"), QStringLiteral("addBookTitle"),
                              QStringLiteral("saveBookButton"), QStringLiteral("saveBookSpinner")},
                             {screenTitle(), tr_("back"), tr_("btn_search_online"), tr_("save_book")}, 22, this);
    connect(_bar.back, &QToolButton::clicked, this, [this] { zone::spawn(requestLeave()); });
    connect(_bar.searchOnline, &QPushButton::clicked, this, [this] { zone::spawn(openExternalSearch()); });
    connect(_bar.save, &QPushButton::clicked, this, [this] { zone::spawn(saveBook()); });
    _bar.save->setMinimumWidth(64);
    return _bar.bar;
}

// Built once with the rest of the form; refreshState() shows it and fills in the book's title and
// author when a lookup finds the ISBN already stored.
QWidget* AddBookScreen::buildDuplicateBanner() {
    auto* banner = new QFrame(this);
    banner->setObjectName(QStringLiteral("duplicateBanner"));
    banner->setStyleSheet(QStringLiteral("#duplicateBanner { border: 1.5px solid %1; border-radius: 12px;"
                                         " background: rgba(255, 152, 0, 28); }")
                              .arg(kOrange.name()));
    auto* column = new QVBoxLayout(banner);
    column->setContentsMargins(14, 12, 14, 12);
    auto* head = new QHBoxLayout;
    auto* sign = new QLabel(banner);
    sign->setPixmap(material_icon::pixmap(QStringLiteral("warning_amber"), kOrange, 22, devicePixelRatioF()));
    head->addWidget(sign);
    auto* headline = new QLabel(tr_("isbn_already_exists"), banner);
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    headline->setWordWrap(true);
    head->addWidget(headline, 1);
    column->addLayout(head);
    _duplicateText = new QLabel(banner);
    _duplicateText->setObjectName(QStringLiteral("duplicateBookText"));
    _duplicateText->setWordWrap(true);
    _duplicateText->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(_duplicateText);
    auto* buttonBox = new QWidget(banner);
    // Wraps on a narrow window.
    auto* buttons = new ChipFlowLayout(buttonBox, 8);
    auto* view = new QPushButton(tr_("view_existing"), banner);
    view->setObjectName(QStringLiteral("viewExistingButton"));
    view->setProperty("variant", QStringLiteral("text"));
    connect(view, &QPushButton::clicked, this, [this] {
        if (!_existingBook || !_existingBook->id() || !_deps.navigator) return;
        const QString location = QStringLiteral("/books/") + *_existingBook->id();
        const QVariant extra = QVariant::fromValue(*_existingBook);
        // The values go in as parameters because a coroutine copies its parameters into its own
        // frame. Captures would stay in this temporary lambda, which is destroyed while the push
        // is still waiting.
        zone::spawn([](ShellNavigator* nav, QString loc, QVariant ex) -> QCoro::Task<> {
            co_await nav->push(loc, ex);
        }(_deps.navigator, location, extra));
    });
    buttons->addWidget(view);
    _addCopyButton = new QPushButton(tr_("add_copy"), banner);
    _addCopyButton->setObjectName(QStringLiteral("addCopyButton"));
    _addCopyButton->setIcon(material_icon::icon(QStringLiteral("add"), Qt::white, 18));
    _addCopyButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 8px;"
                                                 " padding: 6px 14px; } QPushButton:disabled { background: %2; }")
                                      .arg(kOrange.name(), material_palette::kOrange200.name()));
    connect(_addCopyButton, &QPushButton::clicked, this, [this] { zone::spawn(addCopyOfExisting()); });
    buttons->addWidget(_addCopyButton);
    column->addWidget(buttonBox);
    return banner;
}

// Creates the widgets in the order they appear and connects them. refreshState() uses widgets from
// the whole form without null checks, so nothing in here may trigger it, for example by setting a
// field's text, before the last widget exists.
void AddBookScreen::buildLayout() {
    const book_form::ScrollingForm scrolling =
        book_form::page(this, buildAppBar(), QStringLiteral("addBookScroll"), QStringLiteral("addBookForm"), 6);
    _scroll = scrolling.scroll;
    QWidget* body = scrolling.body;
    QVBoxLayout* form = scrolling.column;

    _duplicateBanner = buildDuplicateBanner();
    form->addWidget(_duplicateBanner);

    form->addWidget(book_form::sectionLabel(tr_("title_label"), QStringLiteral("title"), QString(), body));
    _titleField = book_form::plainField(QStringLiteral("titleField"), tr_("enter_book_title"), body);
    // Lets eventFilter() take the arrow and Enter keys for the suggestion list while the focus
    // stays in the title field.
    _titleField->installEventFilter(this);
    form->addWidget(_titleField);
    _titleError = book_form::errorLine(QStringLiteral("titleError"), tr_("enter_title_error"), kRed700, body);
    form->addWidget(_titleError);
    connect(_titleField, &QLineEdit::textChanged, this, [this] { onTitleChanged(); });

    form->addWidget(book_form::sectionLabel(tr_("author_label"), QStringLiteral("person"), tr_("author_helper"), body));
    _authorEditor = new AuthorChipsEditor({tr_("author_hint"), tr_("author_hint_add"), tr_("tooltip_add_author"),
                                           tr_("tooltip_remove_author")},
                                          body);
    // The editor owns the chips; the two members mirror them. Setting both here keeps the text
    // equal to the names joined by ", ", which settleAuthors() compares when saving.
    connect(_authorEditor, &AuthorChipsEditor::authorsChanged, this, [this](const QStringList& authors) {
        _authors = authors;
        _authorText = authors.join(QStringLiteral(", "));
        refreshAuthorCards();
        refreshState();
    });
    form->addWidget(_authorEditor);
    _authorCards = new QWidget(body);
    _authorCards->setObjectName(QStringLiteral("authorCards"));
    _authorCardsLayout = new QVBoxLayout(_authorCards);
    _authorCardsLayout->setContentsMargins(0, 4, 0, 0);
    _authorCards->hide();
    form->addWidget(_authorCards);

    form->addWidget(new SectionDivider(body));
    form->addWidget(book_form::sectionLabel(tr_("isbn_label"), QStringLiteral("qr_code"), QString(), body));
    _isbnField = new IsbnField(tr_("enter_isbn_autofill"), tr_("scan_isbn_title"), tr_("lookup_isbn"), body);
    // An explicit request skips the debounce and the length check, and it repeats a lookup already
    // made for the same number, which gives a way to try again after a failure.
    connect(_isbnField, &IsbnField::lookupRequested, this, [this](const QString& text) {
        if (!_isFetchingIsbn && !_isSaving) zone::spawn(fetchBookDetails(text));
    });
    connect(_isbnField, &IsbnField::scanRequested, this, [this] { zone::spawn(openScan()); });
    form->addWidget(_isbnField);

    _coverSection = new QWidget(body);
    auto* coverColumn = new QVBoxLayout(_coverSection);
    coverColumn->setContentsMargins(0, 0, 0, 0);
    coverColumn->addWidget(new SectionDivider(_coverSection));
    // An injected answer takes precedence over the real camera check, though value_or evaluates
    // its argument either way, so the check still runs.
    const bool camera = _deps.cameraAvailable.value_or(CoverCameraHelper::isCameraAvailable());
    _coverSlot = new CoverSlot({tr_("looking_up_isbn"), tr_("no_cover_available"), tr_("cover_take_photo_tooltip"),
                                tr_("cover_choose_file")},
                               camera, _coverSection);
    connect(_coverSlot, &CoverSlot::takePhotoRequested, this, [this] { zone::spawn(takeCover(true)); });
    connect(_coverSlot, &CoverSlot::chooseFileRequested, this, [this] { zone::spawn(takeCover(false)); });
    coverColumn->addWidget(_coverSlot);
    form->addWidget(_coverSection);

    form->addWidget(new SectionDivider(body));
    auto* pubRow = new QHBoxLayout;
    auto* pubCol = new QVBoxLayout;
    pubCol->addWidget(book_form::sectionLabel(tr_("publisher_label"), QStringLiteral("business"), QString(), body));
    _publisherField = book_form::plainField(QStringLiteral("publisherField"), tr_("publisher_hint"), body);
    pubCol->addWidget(_publisherField);
    pubRow->addLayout(pubCol, 2);
    auto* yearCol = new QVBoxLayout;
    yearCol->addWidget(book_form::sectionLabel(tr_("year_label"), QStringLiteral("calendar_today"), QString(), body));
    _yearField = book_form::plainField(QStringLiteral("yearField"), tr_("year_hint"), body);
    _yearField->setInputMethodHints(Qt::ImhDigitsOnly);
    yearCol->addWidget(_yearField);
    pubRow->addLayout(yearCol, 1);
    form->addLayout(pubRow);

    form->addWidget(new SectionDivider(body));
    form->addWidget(book_form::sectionLabel(tr_("summary_label"), QStringLiteral("notes"), QString(), body));
    _summaryField = book_form::summaryField(tr_("summary_hint"), 16, body);
    form->addWidget(_summaryField);

    form->addWidget(new SectionDivider(body));
    form->addWidget(book_form::sectionLabel(tr_("page_count_label"), QStringLiteral("auto_stories"), QString(), body));
    _pageCountField = book_form::plainField(QStringLiteral("pageCountField"), tr_("page_count_hint"), body);
    _pageCountField->setInputMethodHints(Qt::ImhDigitsOnly);
    form->addWidget(_pageCountField);

    _priceSection = new QWidget(body);
    auto* priceColumn = new QVBoxLayout(_priceSection);
    priceColumn->setContentsMargins(0, 0, 0, 0);
    priceColumn->addWidget(new SectionDivider(_priceSection));
    priceColumn->addWidget(book_form::sectionLabel(tr_("price_label"), QStringLiteral("sell"), QString(), _priceSection));
    _priceField = new PriceField(_deps.theme ? _deps.theme->currency() : QStringLiteral("EUR"), _priceSection);
    priceColumn->addWidget(_priceField);
    form->addWidget(_priceSection);

    form->addWidget(new SectionDivider(body));
    _ownedTile = new ToggleTile(palette().color(QPalette::Highlight), QStringLiteral("local_library"),
                                QStringLiteral("bookmark_add"), tr_("own_this_book"), tr_("own_this_book_hint"), _owned,
                                body);
    _ownedTile->setObjectName(QStringLiteral("ownedToggle"));
    connect(_ownedTile, &ToggleTile::toggled, this, [this](bool on) { _owned = on; });
    form->addWidget(_ownedTile);

    _formatsSection = new QFrame(body);
    _formatsSection->setObjectName(QStringLiteral("formatsCard"));
    auto* formatsColumn = new QVBoxLayout(_formatsSection);
    formatsColumn->setContentsMargins(0, 8, 0, 0);
    formatsColumn->addWidget(book_form::sectionLabel(tr_("digital_formats_label"), QStringLiteral("devices"),
                                                     tr_("digital_formats_helper"), _formatsSection));
    _formatChips = book_form::formatChips(tr_("format_paper"), tr_("format_ebook"), tr_("format_audiobook"), _digitalFormats,
                                          _formatsSection);
    connect(_formatChips, &ValueChips::valuesChanged, this, [this](const QStringList& v) { _digitalFormats = v; });
    formatsColumn->addWidget(_formatChips);
    form->addWidget(_formatsSection);

    form->addWidget(new SectionDivider(body));
    form->addWidget(book_form::sectionLabel(tr_("status_label"), QStringLiteral("bookmark"), tr_("status_helper"), body));
    _statusChips = new StatusChips(body);
    _statusChips->setObjectName(QStringLiteral("statusChips"));
    connect(_statusChips, &StatusChips::picked, this, [this](const QString& v) { setReadingStatus(v); });
    form->addWidget(_statusChips);

    const AddBookNeighbours& n = _deps.neighbours;
    // The selectors keep these callbacks for as long as they like, so the callbacks hold a guarded
    // pointer instead of the bare screen.
    QPointer<AddBookScreen> self(this);
    // Shared by the genre and shelf selectors. Each report replaces the whole subject list, so a
    // selector has to hand back the full list and not just its own change.
    auto onSubjects = [self](const QStringList& subjects) {
        if (self) self->_subjects = subjects;
    };
    if (n.genreSelector || n.shelfSelector) form->addWidget(new SectionDivider(body));
    if (n.genreSelector) {
        // A selector factory may return null, in which case nothing is added to the form.
        if (QWidget* w = n.genreSelector(_subjects, onSubjects, body)) form->addWidget(w);
    }
    if (n.shelfSelector) {
        if (QWidget* w = n.shelfSelector(QStringList(_subjects), onSubjects, body)) form->addWidget(w);
    }
    if (n.collectionSelector) {
        form->addWidget(new SectionDivider(body));
        auto onCollections = [self](const QList<Collection>& list) {
            if (self) self->_selectedCollections = list;
        };
        if (QWidget* w = n.collectionSelector(_selectedCollections, onCollections, body)) form->addWidget(w);
    }

    _privateSection = new QWidget(body);
    auto* privateColumn = new QVBoxLayout(_privateSection);
    privateColumn->setContentsMargins(0, 0, 0, 0);
    privateColumn->addWidget(new SectionDivider(_privateSection));
    _privateTile = new ToggleTile(QColor(0xFF, 0xC1, 0x07), QStringLiteral("visibility_off"), QStringLiteral("visibility"),
                                  tr_("book_private"), tr_("book_private_desc"), _isPrivate, _privateSection);
    _privateTile->setObjectName(QStringLiteral("privateToggle"));
    connect(_privateTile, &ToggleTile::toggled, this, [this](bool on) { _isPrivate = on; });
    privateColumn->addWidget(_privateTile);
    form->addWidget(_privateSection);
    form->addStretch(1);

    _scroll->setWidget(body);

    // Over the form, under the title field.
    _suggestionList = new QListWidget(this);
    _suggestionList->setObjectName(QStringLiteral("titleSuggestions"));
    _suggestionList->setIconSize(QSize(40, 60));
    _suggestionList->setFocusPolicy(Qt::NoFocus);
    _suggestionList->setWordWrap(true);
    _suggestionList->hide();
    connect(_suggestionList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int row = _suggestionList->row(item);
        // Rows and _suggestionResults run in parallel, so the row is the index. The result is
        // passed by value because chooseSuggestion() clears that list while it works.
        if (row >= 0 && row < _suggestionResults.size()) zone::spawn(chooseSuggestion(_suggestionResults[row]));
    });
    // The list is placed at fixed coordinates when shown and does not scroll with the title field,
    // so scrolling closes it.
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { hideSuggestions(); });

    for (QLineEdit* f : {_publisherField, _yearField, _pageCountField}) {
        connect(f, &QLineEdit::textChanged, this, [this] { refreshState(); });
    }
    if (_deps.theme) {
        // The sections follow the module switches; the price follows the currency.
        _deps.theme->onChange(ThemeProvider::Setting::Modules | ThemeProvider::Setting::Language, this, [this] { refreshState(); });
    }
}

// ---- State shown

QString AddBookScreen::screenTitle() const {
    // The collection's name wins when the route gives both a collection and a shelf.
    const std::optional<QString> name = _inputs.collectionName ? _inputs.collectionName : _inputs.shelfName;
    if (name) return tr_("add_book_to_title") + QLatin1Char(' ') + *name;
    return tr_("add_book_title");
}

// Decides whether leaving asks for confirmation, judging by title, ISBN and author text.
bool AddBookScreen::hasFormData() const {
    return !_titleField->text().isEmpty() || !_isbnField->text().isEmpty() || !_authorText.isEmpty();
}

// Saving waits for a pending title search or ISBN lookup, whose answer could still change the
// form, and is blocked while the duplicate banner is up. A running save is not covered here;
// callers test _isSaving themselves.
bool AddBookScreen::saveEnabled() const { return !_isSearchingTitle && !_isFetchingIsbn && !_showDuplicate; }

// Brings the widgets in line with the state and may be called as often as needed. Call it after
// changing a flag it reads, such as _isFetchingIsbn or _isAddingCopy, or the buttons and the
// banner keep showing the old state.
void AddBookScreen::refreshState() {
    // Below 600 pixels the save button loses its icon and uses the short label. A width of 0 does
    // not count as narrow.
    const bool narrow = width() > 0 && width() < 600;
    book_form::showSaving(_bar, _isSaving, saveEnabled());
    _bar.save->setText(narrow ? tr_("save") : tr_("save_book"));
    _bar.save->setIcon(narrow ? QIcon() : material_icon::icon(QStringLiteral("check"), Qt::white, 18));
    _bar.save->setProperty("variant", narrow ? QStringLiteral("text") : QString());
    book_form::fitSearchOnline(_bar, width(), tr_("btn_search_online"));
    _bar.title->setText(fontMetrics().elidedText(screenTitle(), Qt::ElideRight, qMax(40, _bar.title->width())));

    const bool duplicate = _showDuplicate && _existingBook.has_value();
    _duplicateBanner->setVisible(duplicate);
    if (duplicate) {
        QString line = _existingBook->title();
        if (_existingBook->author() && !_existingBook->author()->isEmpty()) line += QStringLiteral(" - ") + *_existingBook->author();
        _duplicateText->setText(line);
        _addCopyButton->setEnabled(!_isAddingCopy);
    }
    _isbnField->setBusy(_isFetchingIsbn);
    // The cover section stays hidden on an empty form and appears once there is a cover, a title
    // or an ISBN.
    const bool coverShown = (_coverUrl.has_value()) || !_titleField->text().isEmpty() || !_isbnField->text().isEmpty();
    _coverSection->setVisible(coverShown);
    _coverSlot->setState(_coverUrl.value_or(QString()), _titleField->text(), _isFetchingIsbn);

    book_form::showModuleSections(_deps.theme, {_priceSection, _priceField, _formatsSection, _privateSection});

    book_form::offerReadingStatuses(_statusChips, _deps.translate);
    _statusChips->setValue(_readingStatus.value_or(QString()));
    if (_statusChips->shownValue() != _readingStatus.value_or(QString())) {
        // The first option stands in for a value the table does not hold, right after the frame.
        const QString shown = _statusChips->shownValue();
        // The member changes after the current refresh, not in the middle of it. With the screen
        // as the timer's context, the call is dropped if the screen is destroyed first.
        QTimer::singleShot(0, this, [this, shown] { _readingStatus = shown; });
    }
}

void AddBookScreen::setReadingStatus(const QString& value) {
    _readingStatus = value;
    refreshState();
}

// Rebuilds the cards from the lookup's author data. That data is kept when the author field is
// emptied, so the cards disappear with the names and return once a name is entered again.
void AddBookScreen::refreshAuthorCards() {
    // takeAt() hands over the layout item but does not delete its widget, so both are freed. The
    // widget goes through deleteLater() because events for it may still be queued.
    while (QLayoutItem* item = _authorCardsLayout->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    const bool show = _authorsData && !_authorsData->isEmpty() && (!_authors.isEmpty() || !_authorText.trimmed().isEmpty());
    int cards = 0;
    if (show) {
        for (const QJsonValue& v : *_authorsData) {
            if (!v.isObject()) continue;
            const QJsonObject r = v.toObject();
            // Just years sent as JSON strings count, since toString() gives an empty text for a
            // number.
            const QString birth = r.value(QStringLiteral("birth_year")).toString();
            const QString death = r.value(QStringLiteral("death_year")).toString();
            QString span = birth;
            if (!death.isEmpty()) span += QStringLiteral(" - ") + death;
            else if (!birth.isEmpty()) span += QStringLiteral(" - Present");
            const QString bio = r.value(QStringLiteral("bio")).toString();
            const QString image = r.value(QStringLiteral("image_url")).toString();
            // An entry with a name and nothing more gets no card, as the name already stands in
            // the author field.
            if (bio.isEmpty() && image.isEmpty() && span.isEmpty()) continue;
            auto* card = new QFrame(_authorCards);
            card->setObjectName(QStringLiteral("authorCard"));
            card->setFrameShape(QFrame::StyledPanel);
            auto* col = new QVBoxLayout(card);
            auto* name = new QLabel(r.value(QStringLiteral("name")).toString(), card);
            QFont bold = name->font();
            bold.setBold(true);
            name->setFont(bold);
            col->addWidget(name);
            if (!span.isEmpty()) {
                auto* life = new QLabel(span, card);
                life->setObjectName(QStringLiteral("authorLifeSpan"));
                life->setForegroundRole(QPalette::PlaceholderText);
                col->addWidget(life);
            }
            if (!bio.isEmpty()) {
                auto* text = new QLabel(bio, card);
                text->setWordWrap(true);
                // Limits the biography to about four lines: a line spacing of 15 pixels gives a
                // maximum height of 62.
                text->setMaximumHeight(text->fontMetrics().lineSpacing() * 4 + 2);
                col->addWidget(text);
            }
            _authorCardsLayout->addWidget(card);
            ++cards;
        }
    }
    _authorCards->setVisible(cards > 0);
}

// A snapshot by value. Coroutines take it after their awaits, so that it includes what the user
// typed in the meantime.
FormValues AddBookScreen::formValues() const {
    FormValues v;
    v.title = _titleField->text();
    v.authorText = _authorText;
    v.authors = _authors;
    v.isbn = _isbnField->text();
    v.publisher = _publisherField->text();
    v.year = _yearField->text();
    v.summary = _summaryField->toPlainText();
    v.pageCount = _pageCountField->text();
    v.price = _priceField->text();
    v.readingStatus = _readingStatus.value_or(QString());
    v.subjects = _subjects;
    v.digitalFormats = _digitalFormats;
    v.owned = _owned;
    v.isPrivate = _isPrivate;
    v.coverUrl = _coverUrl;
    return v;
}

// Writes back what the two fill functions can change; price, status, subjects, formats and the two
// switches are left alone because the fills do not touch them.
void AddBookScreen::applyForm(const FormValues& v) {
    // Each field is written only when its text differs. Setting a line edit moves the cursor to
    // the end and clears its undo history, and a changed title or ISBN runs the handlers that
    // react to typing.
    if (_titleField->text() != v.title) _titleField->setText(v.title);
    _authors = v.authors;
    _authorText = v.authorText;
    _authorEditor->setAuthors(v.authors);
    if (_isbnField->text() != v.isbn) _isbnField->setText(v.isbn);
    if (_publisherField->text() != v.publisher) _publisherField->setText(v.publisher);
    if (_yearField->text() != v.year) _yearField->setText(v.year);
    if (_summaryField->toPlainText() != v.summary) _summaryField->setPlainText(v.summary);
    if (_pageCountField->text() != v.pageCount) _pageCountField->setText(v.pageCount);
    _coverUrl = v.coverUrl;
    refreshAuthorCards();
    refreshState();
}

// ---- ISBN

void AddBookScreen::onIsbnChanged() {
    if (_isSaving) return;
    const QString raw = _isbnField->text();
    if (raw == _lastIsbnText) return;
    _lastIsbnText = raw;
    const QString isbn = add_book_rules::normaliseIsbn(raw);
    // Editing the number away from the one looked up makes it new again. After a lookup of
    // "9780140328721", deleting the last digit clears the mark, so typing it again starts another
    // lookup, and the title field offers suggestions again. Adding characters behind the number
    // keeps the mark.
    if (_lastLookedUpIsbn && !isbn.startsWith(*_lastLookedUpIsbn)) {
        _lastLookedUpIsbn.reset();
        _lookupFoundTitle = false;
    }
    refreshState();
    // An ISBN has 10 or 13 characters; other lengths are taken as still being typed. Nothing is
    // scheduled while a lookup is running.
    if ((isbn.size() != 10 && isbn.size() != 13) || _isFetchingIsbn) return;
    // Also the exit for numbers the screen filled in itself: chooseSuggestion() marks the ISBN as
    // looked up before it writes the field.
    if (_lastLookedUpIsbn == isbn) return;
    _isbnPending = isbn;
    _isbnDebounce->start();
}

// First asks the catalogue for a stored book with this ISBN, and looks the number up only when
// there is none. A hit shows the duplicate banner and leaves the form as it is. With an empty ISBN
// both calls are skipped and the user is told that no book was found.
QCoro::Task<> AddBookScreen::fetchBookDetails(QString typed) {
    // What goes into a request path is the ISBN's characters only.
    const QString isbn = add_book_rules::normaliseIsbn(typed);
    // Set before the first await, so a change event for the same number does not schedule a second
    // lookup.
    _lastLookedUpIsbn = isbn;
    QPointer<AddBookScreen> self(this);
    _isFetchingIsbn = true;
    ++_lookupsStarted;
    refreshState();
    std::optional<QString> failure;
    try {
        std::optional<Book> existing;
        try {
            if (_deps.catalogue && !isbn.isEmpty()) existing = co_await _deps.catalogue->findBookByIsbn(isbn);
        } catch (...) {
            // A failing check does not block the lookup.
            existing.reset();
        }
        // The screen may have been closed during the await; from here on members are used, so this
        // check has to come first.
        if (!self) co_return;
        if (existing) {
            _existingBook = existing;
            _showDuplicate = true;
            _isFetchingIsbn = false;
            refreshState();
            co_return;
        }
        _existingBook.reset();
        _showDuplicate = false;
        refreshState();
        std::optional<QJsonObject> result;
        if (_deps.lookupBook && !isbn.isEmpty()) result = co_await _deps.lookupBook(isbn);
        if (!self) co_return;
        if (result) {
            // Read after the lookup has answered, so text typed while waiting counts as filled and
            // is not overwritten.
            FormValues form = formValues();
            const add_book_rules::LookupFill fill = add_book_rules::fillFromLookup(form, *result);
            _lookupFoundTitle = fill.foundTitle;
            // Has to be set before applyForm(), whose write to the title field would otherwise
            // start a suggestion search.
            if (fill.wroteTitle) _skipNextTitleSearch = true;
            if (fill.authorsData) _authorsData = fill.authorsData;
            applyForm(form);
            message(tr_("book_details_found"));
        } else {
            message(tr_("book_not_found"), kOrange);
        }
    } catch (...) {
        // Just noted here. Showing it needs the screen, whose existence is checked after the
        // catch.
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    if (failure) {
        qWarning().noquote() << QStringLiteral("Error fetching ISBN: ") + *failure;
        message(tr_("error_fetching_isbn"), kRed700);
    }
    _isFetchingIsbn = false;
    refreshState();
}

// Adds an available copy to the stored book instead of creating a second one, then closes the
// screen with that book's id. After success _isAddingCopy stays set, so the button cannot add
// another copy while the screen is closing.
QCoro::Task<> AddBookScreen::addCopyOfExisting() {
    if (!_existingBook || !_existingBook->id() || !_deps.catalogue || _isAddingCopy) co_return;
    QPointer<AddBookScreen> self(this);
    _isAddingCopy = true;
    refreshState();
    // Copied before the await, because a lookup finishing in the meantime may replace or reset
    // _existingBook.
    const QString id = *_existingBook->id();
    QJsonObject data;
    data.insert(QStringLiteral("book_id"), id);
    data.insert(QStringLiteral("status"), QStringLiteral("available"));
    std::optional<QString> failure;
    try {
        CopyChanges fieldsTyped = CopyChanges::fromFormMap(data);
        co_await _deps.catalogue->createCopy(std::move(fieldsTyped));
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    if (failure) {
        _isAddingCopy = false;
        refreshState();
        message(QStringLiteral("Error: ") + *failure, kRed700);
        co_return;
    }
    message(tr_("copy_added"), kGreen700);
    close(id);
}

// ---- Title search

void AddBookScreen::onTitleChanged() {
    _titleError->hide();
    refreshState();
    // Good for one change: the flag is used up by the first title change that follows it.
    if (_skipNextTitleSearch) {
        _skipNextTitleSearch = false;
        hideSuggestions();
        return;
    }
    // Once a lookup has supplied a title, edits to it bring no suggestions until the ISBN is
    // changed to another number.
    if (_lookupFoundTitle) {
        hideSuggestions();
        return;
    }
    const QString text = _titleField->text();
    if (text.size() < 3) {
        hideSuggestions();
        return;
    }
    // A cached answer is shown at once, without the debounce and without blocking the save button.
    if (const auto cached = SearchCache::instance().get(text)) {
        showSuggestions(*cached);
        return;
    }
    // A newer keystroke cancels the older request: its answer is never shown.
    ++_searchGeneration;
    _searchDebounce->stop();
    // Set already while the debounce is running, so Save is disabled from the keystroke until the
    // answer arrives and not just during the request.
    _isSearchingTitle = true;
    _searchPending = text;
    refreshState();
    _searchDebounce->start();
}

QCoro::Task<> AddBookScreen::runTitleSearch(QString text, quint64 generation) {
    QPointer<AddBookScreen> self(this);
    QList<QJsonObject> results;
    bool ok = false;
    try {
        if (_deps.searchBooks) {
            results = add_book_rules::withoutSelfPublished(co_await _deps.searchBooks(text));
            // Stays false when no search is wired or the search throws, so an empty list is not
            // cached as if it were the answer for this text.
            ok = true;
        }
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Autocomplete Error: ") + errorText(std::current_exception());
    }
    // A newer search or a chosen suggestion has raised the generation. Run 5 coming back when the
    // counter stands at 6 leaves without touching _isSearchingTitle, which by then belongs to
    // whoever raised it.
    if (!self || generation != _searchGeneration) co_return;
    if (ok) {
        SearchCache::instance().set(text, results);
        // The title may have changed without starting a new search, for instance to fewer than
        // three characters. The answer is then cached under its own text but not shown.
        if (_titleField->text() == text) showSuggestions(results);
    }
    _isSearchingTitle = false;
    refreshState();
}

// Fills the list and places it under the title field; an empty result hides it. A visible list
// therefore has at least one row, which eventFilter() depends on when it limits the row number.
void AddBookScreen::showSuggestions(const QList<QJsonObject>& results) {
    _suggestionResults = results;
    _suggestionList->clear();
    if (results.isEmpty()) {
        hideSuggestions();
        return;
    }
    for (const QJsonObject& r : results) {
        QString line = r.value(QStringLiteral("author")).toString();
        const QString publisher = r.value(QStringLiteral("publisher")).toString();
        const QString language = add_book_rules::languageLabel(r.value(QStringLiteral("language")).toString());
        // Empty parts bring no separator: an author and a language without a publisher read "Ann
        // Lee • FR".
        for (const QString& part : {publisher, language}) {
            if (part.isEmpty()) continue;
            line += (line.isEmpty() ? QString() : QStringLiteral(" • ")) + part;
        }
        QString text = r.value(QStringLiteral("title")).toString();
        if (!line.isEmpty()) text += QLatin1Char('\n') + line;
        auto* item = new QListWidgetItem(QIcon(suggestionThumb(r, devicePixelRatioF())), text, _suggestionList);
        item->setSizeHint(QSize(0, 68));
    }
    // The title field sits inside the scrolled form while the list belongs to the screen, so the
    // position is converted to the screen's coordinates.
    const QPoint below = _titleField->mapTo(this, QPoint(0, _titleField->height()));
    // Room for up to four rows of 68 pixels, plus 4: two results give 140, ten give 276 and the
    // rest scrolls.
    const int height = qMin(4, static_cast<int>(results.size())) * 68 + 4;
    _suggestionList->setGeometry(below.x(), below.y() + 2, _titleField->width(), height);
    _suggestionList->show();
    _suggestionList->raise();
}

// Drops the results together with the list, so a late click or key press finds no entry behind its
// row.
void AddBookScreen::hideSuggestions() {
    _suggestionResults.clear();
    if (_suggestionList) _suggestionList->hide();
}

// Takes over a suggestion: writes its title, lets the user pick among the cached editions of the
// same work, then overwrites the form with the edition. The order of the steps matters, since
// writing title and ISBN runs the same handlers as typing.
QCoro::Task<> AddBookScreen::chooseSuggestion(QJsonObject result) {
    QPointer<AddBookScreen> self(this);
    const QString chosenTitle = result.value(QStringLiteral("title")).toString();
    _titleField->setText(chosenTitle);
    // Undoes what the title change above may have started: the timer is stopped, the new
    // generation disowns a request already sent, and the flag is cleared so that Save is not left
    // waiting for it.
    _searchDebounce->stop();
    ++_searchGeneration;
    _isSearchingTitle = false;
    _skipNextTitleSearch = true;
    hideSuggestions();
    const QList<QJsonObject> editions =
        add_book_rules::findEditionsForWork(result, SearchCache::instance().get(_titleField->text()));
    std::optional<QJsonObject> picked = result;
    if (editions.size() >= 2 && _deps.neighbours.pickEdition) {
        const QString author = result.value(QStringLiteral("author")).toString();
        picked = co_await _deps.neighbours.pickEdition(this, editions, result, chosenTitle, author);
        if (!self) co_return;
    }
    // The picker was dismissed: the chosen title stays in the field and the other fields keep
    // their contents.
    if (!picked) {
        refreshState();
        co_return;
    }
    FormValues form = formValues();
    const add_book_rules::SelectionFill fill = add_book_rules::fillFromSelection(form, *picked);
    if (fill.wroteTitle && form.title != _titleField->text()) _skipNextTitleSearch = true;
    _isbnDebounce->stop();
    // Marked before applyForm() writes the ISBN, so onIsbnChanged() sees a number already dealt
    // with and starts no lookup.
    if (fill.isbn) _lastLookedUpIsbn = *fill.isbn;
    applyForm(form);
    // applyForm() leaves an equal title untouched, so the flag may still be set; clearing it keeps
    // the user's next edit from being ignored.
    _skipNextTitleSearch = false;
}

// ---- Cover

QCoro::Task<> AddBookScreen::takeCover(bool camera) {
    QPointer<AddBookScreen> self(this);
    std::optional<QString> path;
    bool failed = false;
    try {
        // One awaited call per branch: GCC 12 miscompiles awaits inside a conditional expression.
        if (camera && _deps.takePhoto) {
            path = co_await _deps.takePhoto(this);
        } else if (camera) {
            path = co_await CoverCameraHelper::takePhotoAndSave(std::nullopt, this);
        } else if (_deps.pickCoverFile) {
            path = co_await _deps.pickCoverFile(this);
        } else {
            path = co_await CoverCameraHelper::pickFromGalleryAndSave(std::nullopt, this);
        }
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Cover photo error: ") + errorText(std::current_exception());
        failed = true;
    }
    // The picture arrived after the screen was closed. Its destructor did not know this file, so
    // it is removed here.
    if (!self) {
        CoverCameraHelper::cleanupTempCover(path);
        co_return;
    }
    if (failed) {
        message(tr_("cover_photo_error"));
        co_return;
    }
    // No path means the user cancelled; the earlier cover stays.
    if (!path) co_return;
    // The earlier temporary file is replaced unless a stored book names it.
    if (_tempCoverPath && *_tempCoverPath != *path && !_tempCoverStored) CoverCameraHelper::cleanupTempCover(_tempCoverPath);
    _tempCoverPath = path;
    _tempCoverStored = false;
    _coverUrl = path;
    refreshState();
}

// ---- Saving

QCoro::Task<> AddBookScreen::saveBook() {
    if (_isSaving || !saveEnabled()) co_return;
    // A name still in the author input is one the user meant: Enter on a suggestion only
    // closes the list.
    _authorEditor->addFromInput();
    // Checked after the pending author name has been taken over, so that name is kept as a chip
    // even when the save stops here.
    if (_titleField->text().isEmpty()) {
        _titleError->show();
        _titleField->setFocus(Qt::OtherFocusReason);
        co_return;
    }
    FormValues form = formValues();
    add_book_rules::settleAuthors(form);
    _authors = form.authors;
    QPointer<AddBookScreen> self(this);
    _isSaving = true;
    hideSuggestions();
    refreshState();

    // What the save needs is copied to locals, because the members are gone if the screen is
    // closed during an await.
    CatalogueBackend* books = _deps.catalogue;
    CollectionsBackend* collections = _deps.collections;
    const AddBookNeighbours neighbours = _deps.neighbours;
    std::optional<QString> tempCover = _tempCoverPath;
    QStringList collectionIds;
    for (const Collection& c : _selectedCollections) collectionIds.append(c.id());
    std::optional<QString> bookId = _createdBookId;
    // Taken before the book is stored, so the celebration can compare the levels from before the
    // save with those after it.
    std::optional<TrackLevels> levelsBefore;
    if (neighbours.milestones.snapshot) {
        QCoro::Task<std::optional<TrackLevels>> levels = neighbours.milestones.snapshot();
        levelsBefore = co_await std::move(levels);
    }
    std::optional<QString> failure;
    try {
        // Inside the try, so a price that cannot be parsed is reported like any other failed save,
        // before a book has been created.
        const QJsonObject map = add_book_rules::buildCreateMap(form);
        if (!books) throw StateError("no catalogue");
        if (!bookId) {
            BookChanges fieldsTyped = BookChanges::fromFormMap(map);
            const Book created = co_await books->createBook(std::move(fieldsTyped));
            bookId = created.id();
            // Remembered at once and not at the end. If assigning the collections fails
            // afterwards, the next Save finds the id and updates that book instead of creating a
            // second one.
            if (self) _createdBookId = bookId;
        } else {
            // A retry after a later step failed: the book exists, it takes the form's values.
            BookChanges formTyped = BookChanges::fromFormMap(add_book_rules::formFieldsOnly(map)).withStoredCover(*bookId);
            co_await books->updateBook(*bookId, std::move(formTyped));
        }
        // The stored book now points at the temporary file, so neither the destructor nor a new
        // picture may delete it.
        if (self && tempCover && form.coverUrl == tempCover) _tempCoverStored = true;
        if (bookId && tempCover) {
            const std::optional<QString> renamed = CoverCameraHelper::renameTempCover(*tempCover, *bookId);
            // Without a new name the book simply goes on naming the temporary file, which the flag
            // above protects.
            if (renamed) {
                QJsonObject cover;
                cover.insert(QStringLiteral("cover_url"), *renamed);
                try {
                    BookChanges changesTyped = BookChanges::fromFormMap(cover).withStoredCover(*bookId);
                    co_await books->updateBook(*bookId, std::move(changesTyped));
                } catch (...) {
                    // The book still names the temporary file: it goes back there for a retry.
                    QFile::rename(*renamed, *tempCover);
                    throw;
                }
                if (self) {
                    // The file now has its final name, so there is no temporary cover left to
                    // track or clean up.
                    _tempCoverPath.reset();
                    _tempCoverStored = false;
                    _coverUrl = renamed;
                }
            }
        }
        if (bookId && !collectionIds.isEmpty() && collections) co_await collections->updateBookCollections(*bookId, collectionIds);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    if (failure) {
        // Cleared on failure so the user can try again. After success it stays set, which keeps a
        // second save out during the delay before the screen closes.
        _isSaving = false;
        refreshState();
        message(tr_("error_saving_book") + QStringLiteral(": ") + *failure);
        co_return;
    }
    _searchDebounce->stop();
    if (neighbours.markCatalogDirty) neighbours.markCatalogDirty();
    if (neighbours.syncAllPeers) {
        try {
            // Started and not awaited: the book is stored, so closing the screen does not wait for
            // the peers.
            zone::spawn(neighbours.syncAllPeers());
        } catch (...) {
            qWarning().noquote() << QStringLiteral("Failed to trigger background sync: ") + errorText(std::current_exception());
        }
    }
    if (neighbours.plusOne) neighbours.plusOne(this, QStringLiteral("+1"));
    if (neighbours.milestones.celebrate) neighbours.milestones.celebrate(this, std::move(levelsBefore));
    const QString id = bookId.value_or(QString());
    // The delay leaves the animation time to show. The refresh and the flag come before close(),
    // so they are out by the time the page underneath is back. If the screen is destroyed earlier,
    // the call is dropped.
    QTimer::singleShot(_deps.closeDelayMs, this, [this, id] {
        if (_deps.bookRefresh) _deps.bookRefresh->refresh();
        if (_deps.flashes) _deps.flashes->markHasBooks();
        close(id);
    });
}

// ---- Loads, navigation, keys

QCoro::Task<> AddBookScreen::loadFirst() {
    QPointer<AddBookScreen> self(this);
    if (_deps.catalogue) {
        QCoro::Task<> suggestions = book_form::loadAuthorSuggestions(_authorEditor, _deps.catalogue);
        co_await std::move(suggestions);
        if (!self) co_return;
    }
    if (_inputs.collectionId && _deps.collections) {
        try {
            const QList<Collection> all = co_await _deps.collections->getCollections();
            if (!self) co_return;
            for (const Collection& c : all) {
                if (c.id() != *_inputs.collectionId) continue;
                // The user may have picked this collection while the list was loading; it should
                // not be listed twice.
                const bool already = std::any_of(_selectedCollections.begin(), _selectedCollections.end(),
                                                 [&](const Collection& s) { return s.id() == c.id(); });
                if (!already) _selectedCollections.append(c);
                break;
            }
        } catch (...) {
            qWarning().noquote() << QStringLiteral("Error loading pre-selected collection: ") + errorText(std::current_exception());
        }
        if (!self) co_return;
    }
    _firstLoadsDone = true;
}

QCoro::Task<> AddBookScreen::openScan() {
    if (!_deps.navigator) co_return;
    QPointer<AddBookScreen> self(this);
    const QString location = QStringLiteral("/scan");
    const QVariant scanned = co_await _deps.navigator->push(location);
    if (!self) co_return;
    // Writing the field has the same effect as typing, so a scanned code goes through
    // onIsbnChanged() and its debounce. Coming back without a scan gives no text and changes
    // nothing.
    if (scanned.typeId() == QMetaType::QString && !scanned.toString().isEmpty()) _isbnField->setText(scanned.toString());
}

QCoro::Task<> AddBookScreen::openExternalSearch() {
    if (!_deps.navigator) co_return;
    QPointer<AddBookScreen> self(this);
    const QString location = QStringLiteral("/search/external");
    const QVariant added = co_await _deps.navigator->push(location);
    if (!self) co_return;
    // The search page reports true when it has added a book itself; this screen then closes and
    // passes the result on.
    if (added.typeId() == QMetaType::Bool && added.toBool()) close(true);
}

QCoro::Task<> AddBookScreen::requestLeave() {
    QPointer<AddBookScreen> self(this);
    const bool discard = co_await confirmLeave();
    if (!self || !discard) co_return;
    close(QVariant());
}

// Gives true when the screen may close. A form without title, ISBN and author is left without a
// question.
QCoro::Task<bool> AddBookScreen::confirmLeave() {
    if (!hasFormData()) co_return true;
    if (_deps.confirmDiscard) co_return co_await _deps.confirmDiscard(this);
    const TranslateFn translate = _deps.translate;
    co_return co_await BookDetailsPrompts::confirmDiscardChanges(this, translate);
}

// The result tells the opener what happened: a book id after a save or an added copy, true after
// an external search that added a book, and an invalid QVariant when the user just left.
void AddBookScreen::close(const QVariant& result) {
    if (_deps.navigator) _deps.navigator->pop(result);
}

void AddBookScreen::message(const QString& text, const QColor& background) {
    // Without a messenger for this widget the message is dropped silently. An invalid colour
    // selects the dark grey default.
    SnackBarMessenger* messenger = SnackBarMessenger::of(this);
    if (!messenger) return;
    const QColor bg = background.isValid() ? background : QColor(0x32, 0x32, 0x32);
    auto* bar = new SnackBar(SnackBar::Kind::Info, text, bg, Qt::white, std::chrono::milliseconds(4000), std::nullopt,
                             false, messenger->window());
    messenger->show(bar);
}

void AddBookScreen::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Save)) {
        if (saveEnabled() && !_isSaving) zone::spawn(saveBook());
        event->accept();
        return;
    }
    // Escape works in two steps: it first closes an open suggestion list, and with none open it
    // asks to leave.
    if (event->key() == Qt::Key_Escape) {
        if (_suggestionList->isVisible()) {
            hideSuggestions();
        } else {
            zone::spawn(requestLeave());
        }
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool AddBookScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _titleField && event->type() == QEvent::KeyPress && _suggestionList->isVisible()) {
        auto* key = static_cast<QKeyEvent*>(event);
        const int rows = _suggestionList->count();
        if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) {
            int row = _suggestionList->currentRow() + (key->key() == Qt::Key_Down ? 1 : -1);
            // Stays within the list: from no selection (-1) both arrows land on row 0, and Down on
            // the last row stays there.
            row = qBound(0, row, rows - 1);
            _suggestionList->setCurrentRow(row);
            return true;
        }
        // With no row selected, Enter goes on to the title field as usual. Returning true
        // otherwise keeps the key from the field.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && _suggestionList->currentRow() >= 0) {
            const int row = _suggestionList->currentRow();
            if (row < _suggestionResults.size()) zone::spawn(chooseSuggestion(_suggestionResults[row]));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AddBookScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The list's position and width were computed for the old size, so it is closed instead of
    // moved.
    hideSuggestions();
    refreshState();
}
