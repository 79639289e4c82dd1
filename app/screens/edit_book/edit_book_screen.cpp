/*
 * Shows one book in a scrolling form, collects the edits and writes them back through the
 * catalogue, together with the book's copies, collections and cover. The constructor builds and
 * fills the widgets and keeps a snapshot of the form, against which later changes are measured;
 * the loads that need the backends start afterwards. Widget signals update the members, and
 * refreshState() brings the display in line with them. Saving and deleting are coroutines that
 * share the busy flag _isSaving, and they check after their awaits that the screen still exists
 * and is not closed before they touch it again.
 */
#include "screens/edit_book/edit_book_screen.h"

#include <algorithm>

#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmapCache>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "backends/catalogue_backend.h"
#include "backends/collections_backend.h"
#include "state/book_refresh_notifier.h"
#include "state/theme_provider.h"
#include "screens/book_details/book_action_prompts.h"
#include "screens/book_details/book_action_rules.h"
#include "screens/book_details/book_details_prompts.h"
#include "widgets/book_form/form_frame.h"
#include "widgets/book_views/book_status.h"
#include "widgets/book_views/cover_camera_helper.h"
#include "theme/font_scale.h"
#include "theme/app_design.h"
#include "theme/material_palette.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "utils/isbn_validator.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/book_form/author_chips.h"
#include "widgets/book_form/cover_preview.h"
#include "widgets/book_form/date_field.h"
#include "widgets/book_form/form_parts.h"
#include "widgets/book_form/isbn_field.h"
#include "widgets/book_form/price_field.h"
#include "widgets/book_form/status_chips.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/messages/celebration_overlays.h"
#include "widgets/controls/first_field_focus.h"
#include "widgets/controls/material_icon.h"
#include "widgets/book_views/ownership_status_flow.h"
#include "widgets/shell/shell_navigator.h"

namespace edit_rules = edit_book_rules;

namespace {

// A missing number becomes an empty field, which the update rules turn back into null.
QString numberText(const std::optional<int>& n) { return n ? QString::number(*n) : QString(); }

}  // namespace

// The order matters: the members are set first because buildLayout() passes several of them to the
// widgets, the fields are filled next, and only then are the ISBN listener and the snapshot taken
// care of.
EditBookScreen::EditBookScreen(Book book, Dependencies deps, QWidget* parent)
    : QWidget(parent), _deps(std::move(deps)), _book(std::move(book)) {
    setObjectName(QStringLiteral("editBookScreen"));
    _authors = edit_rules::splitAuthors(_book.author());
    _subjects = _book.subjects().value_or(QStringList());
    _digitalFormats = _book.digitalFormats().value_or(QStringList());
    _coverUrl = _book.coverUrl();
    _readingStatus = edit_rules::normaliseStatus(_book.readingStatus());
    _initialStatus = _readingStatus;
    _owned = _book.owned();
    _isPrivate = _book.isPrivate();

    // Ends the highlight of the fields a lookup filled. It fires once per start, and a new lookup
    // that finds something starts it again from zero.
    _autoFillTimer = new QTimer(this);
    _autoFillTimer->setSingleShot(true);
    _autoFillTimer->setInterval(_deps.autoFillHighlightMs);
    connect(_autoFillTimer, &QTimer::timeout, this, [this] {
        _autoFilledFields.clear();
        refreshState();
    });

    buildLayout();
    _titleField->setText(_book.title());
    _isbnField->setText(_book.isbn().value_or(QString()));
    _publisherField->setText(_book.publisher().value_or(QString()));
    _yearField->setText(numberText(_book.publicationYear()));
    _summaryField->setPlainText(_book.summary().value_or(QString()));
    _pageCountField->setText(numberText(_book.pageCount()));
    _priceField->setText(edit_rules::priceText(_book.price()));
    _startedDate->setIsoDate(edit_rules::isoDay(_book.startedReadingAt()));
    _finishedDate->setIsoDate(edit_rules::isoDay(_book.finishedReadingAt()));
    _authorEditor->setAuthors(_authors);
    // Attached only after the ISBN field was filled; otherwise the stored ISBN itself would start
    // a lookup as the screen opens.
    attachIsbnListener();
    refreshState();
    // The snapshot is read back from the widgets, not taken from the book, so formatting does not
    // count as an edit: a price of 12 is shown as "12.0" and compared with "12.0".
    _storedForm = updateForm();

    // A save key pressed during a save or a lookup is dropped, not remembered.
    book_form::onSaveKey(this, [this] {
        if (!_isSaving && !_isFetchingIsbn) zone::spawn(saveBook());
    });

    // Typing starts in the title, and the keys of the form (Ctrl+S) reach it at once.
    first_field_focus::install(this, _titleField);
    // The loads begin once control is back in the event loop, after construction is complete. With
    // this screen as the timer's context, they do not start if it is destroyed before then.
    QTimer::singleShot(0, this, [this] {
        zone::spawn(loadAuthors());
        zone::spawn(loadCollections());
        zone::spawn(loadCopyStatus());
    });
}

// Runs while the child widgets still exist, as QWidget's destructor deletes them later. Closing
// and disconnecting first keeps signals of the dying ISBN field away from a half-destroyed screen.
EditBookScreen::~EditBookScreen() {
    _closed = true;
    detachIsbnListener();
    _autoFillTimer->stop();
}

QString EditBookScreen::tr_(const char* key) const { return tr_(QLatin1String(key)); }

// Without a translate function the key itself is shown.
QString EditBookScreen::tr_(const QString& key) const { return _deps.translate ? _deps.translate(key) : key; }

// ---- Layout

QWidget* EditBookScreen::buildAppBar() {
    // _bar keeps the pointers to the bar's parts that refreshAppBar() and refreshState() work on,
    // so it has to be filled before either runs.
    _bar = book_form::appBar({QStringLiteral("editBookAppBar"), QStringLiteral("editBookBackButton"), QStringLiteral("editBookTitle"),
                              QStringLiteral("saveChangesButton"), QStringLiteral("saveChangesSpinner")},
                             {tr_("edit_book_title"), tr_("back"), tr_("btn_search_online"), tr_("save_changes")}, 20, this);
    connect(_bar.back, &QToolButton::clicked, this, [this] { leave(); });
    connect(_bar.searchOnline, &QPushButton::clicked, this, [this] { zone::spawn(openExternalSearch()); });
    _bar.save->setIcon(material_icon::icon(QStringLiteral("check"), Qt::white, 18));
    _bar.save->setText(tr_("save_changes"));
    connect(_bar.save, &QPushButton::clicked, this, [this] { zone::spawn(saveBook()); });
    return _bar.bar;
}

// Puts the content in a box of its own, with a divider above it if asked for. Callers that hide a
// section keep the box, so that label, control and divider disappear together. The content needs a
// parent on entry, because the box is created under that parent.
QWidget* EditBookScreen::section(QWidget* content, bool divider) {
    auto* box = new QWidget(content->parentWidget());
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (divider) column->addWidget(new SectionDivider(box));
    content->setParent(box);
    column->addWidget(content);
    return box;
}

// Creates the controls in the order they are shown and connects their signals. Handlers may name
// widgets created further down, as the title's Enter key does with the author editor, since they
// read the member when the signal comes and not when they are connected.
void EditBookScreen::buildLayout() {
    const book_form::ScrollingForm scrolling =
        book_form::page(this, buildAppBar(), QStringLiteral("editBookScroll"), QStringLiteral("editBookForm"), 0);
    _scroll = scrolling.scroll;
    QWidget* body = scrolling.body;
    QVBoxLayout* form = scrolling.column;

    // A section's label and its control(s), in one block.
    auto block = [body](QWidget* label, std::initializer_list<QWidget*> controls) {
        auto* w = new QWidget(body);
        auto* column = new QVBoxLayout(w);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        if (label) {
            label->setParent(w);
            column->addWidget(label);
        }
        for (QWidget* c : controls) {
            c->setParent(w);
            column->addWidget(c);
        }
        return w;
    };

    // 1 Title
    _titleField = book_form::plainField(QStringLiteral("titleField"), tr_("enter_book_title"), body);
    _titleError = book_form::errorLine(QStringLiteral("titleError"), tr_("enter_title_error"), ThemeData::current().colors.error, body);
    // saveBook() shows this error; the first character typed takes it away. A title of spaces
    // counts as text here, as it does in saveBook().
    connect(_titleField, &QLineEdit::textChanged, this, [this] {
        if (!_titleField->text().isEmpty()) _titleError->hide();
    });
    // Next moves on to the author field.
    connect(_titleField, &QLineEdit::returnPressed, this, [this] { _authorEditor->input()->setFocus(Qt::TabFocusReason); });
    form->addWidget(section(block(book_form::sectionLabel(tr_("title_label"), QStringLiteral("auto_stories"), QString(), body),
                                  {_titleField, _titleError}),
                            false));

    // 2 Authors
    _authorEditor = new AuthorChipsEditor(
        {tr_("enter_author"), tr_("author_hint_add"), tr_("tooltip_add_author"), tr_("tooltip_remove_author")}, body);
    // Only names already turned into chips arrive here. A name still in the input line reaches
    // _authors when saveBook() collects it.
    connect(_authorEditor, &AuthorChipsEditor::authorsChanged, this, [this](const QStringList& a) { _authors = a; });
    form->addWidget(section(block(book_form::sectionLabel(tr_("author_label"), QStringLiteral("person_outline"),
                                                          tr_("author_helper"), body),
                                  {_authorEditor})));

    // 3 ISBN
    _isbnField = new IsbnField(tr_("enter_isbn"), body);
    connect(_isbnField->edit(), &QLineEdit::returnPressed, this, [this] { _publisherField->setFocus(Qt::TabFocusReason); });
    form->addWidget(section(block(book_form::sectionLabel(tr_("isbn_label"), QStringLiteral("qr_code"), QString(), body),
                                  {_isbnField})));

    // 4 Cover
    const bool camera = _deps.cameraAvailable.value_or(CoverCameraHelper::isCameraAvailable());
    // Whether a camera is offered is settled when the preview is built; a later change is not
    // noticed by this screen.
    _coverPreview = new CoverPreview({tr_("cover_label"), tr_("cover_take_photo_short"), tr_("cover_choose_short")}, camera, body);
    connect(_coverPreview, &CoverPreview::takePhotoRequested, this, [this] { zone::spawn(takePhoto()); });
    connect(_coverPreview, &CoverPreview::chooseFileRequested, this, [this] { zone::spawn(pickCoverFromFile()); });
    form->addWidget(section(_coverPreview));

    // 5 Publisher and year
    auto* pubYear = new QWidget(body);
    auto* pubRow = new QHBoxLayout(pubYear);
    pubRow->setContentsMargins(0, 0, 0, 0);
    pubRow->setSpacing(12);
    _publisherField = book_form::plainField(QStringLiteral("publisherField"), tr_("publisher_hint"), body);
    _yearField = book_form::plainField(QStringLiteral("yearField"), tr_("year_hint"), body);
    _yearField->setInputMethodHints(Qt::ImhDigitsOnly);
    pubRow->addWidget(block(book_form::sectionLabel(tr_("publisher_label"), QStringLiteral("business"), QString(), body),
                            {_publisherField}),
                      1);
    pubRow->addWidget(block(book_form::sectionLabel(tr_("year_label"), QStringLiteral("calendar_today"), QString(), body),
                            {_yearField}),
                      1);
    form->addWidget(section(pubYear));

    // 6 Summary
    _summaryField = book_form::summaryField(tr_("summary_hint"), 20, body);
    form->addWidget(section(block(book_form::sectionLabel(tr_("summary_label"), QStringLiteral("notes"), QString(), body),
                                  {_summaryField})));

    // 7 Page count
    _pageCountField = book_form::plainField(QStringLiteral("pageCountField"), tr_("page_count_hint"), body);
    _pageCountField->setInputMethodHints(Qt::ImhDigitsOnly);
    form->addWidget(section(block(book_form::sectionLabel(tr_("page_count_label"), QStringLiteral("menu_book_outlined"),
                                                          QString(), body),
                                  {_pageCountField})));

    // 8 Price
    _priceField = new PriceField(_deps.theme ? _deps.theme->currency() : QStringLiteral("EUR"), body);
    _priceSection = section(block(book_form::sectionLabel(tr_("price_label"), QStringLiteral("sell_outlined"), QString(), body),
                                  {_priceField}));
    form->addWidget(_priceSection);

    // 9 Ownership
    _ownedTile = new ToggleTile(ThemeData::current().colors.primary, QStringLiteral("library_books_rounded"),
                                QStringLiteral("bookmark_add_outlined"), tr_("own_this_book"), tr_("own_this_book_hint"),
                                _owned, body);
    _ownedTile->setObjectName(QStringLiteral("ownedToggle"));
    _ownedTile->setCursor(Qt::PointingHandCursor);
    // The handler can refuse the change and set the tile back, so _owned may differ from what was
    // just clicked.
    connect(_ownedTile, &ToggleTile::toggled, this, [this](bool on) { onOwnedToggled(on); });
    form->addWidget(section(_ownedTile));

    // 10 Digital formats
    _formatChips = book_form::formatChips(tr_("format_paper"), tr_("format_ebook"), tr_("format_audiobook"), _digitalFormats, body);
    connect(_formatChips, &ValueChips::valuesChanged, this, [this](const QStringList& v) { _digitalFormats = v; });
    _formatsSection = section(block(book_form::sectionLabel(tr_("digital_formats_label"), QStringLiteral("layers_outlined"),
                                                            tr_("digital_formats_helper"), body),
                                    {_formatChips}));
    form->addWidget(_formatsSection);

    // 11 Status
    _statusChips = new StatusChips(body);
    _statusChips->setObjectName(QStringLiteral("statusChips"));
    // A stored status that is not among the offered ones stays selected under a chip of its own,
    // instead of being lost when the form opens.
    _statusChips->setKeepsUnknownValue(true);
    // An empty value is passed on here and clears the reading status, unlike in the availability
    // chips below.
    connect(_statusChips, &StatusChips::picked, this, [this](const QString& v) { setReadingStatus(v); });
    form->addWidget(section(block(book_form::sectionLabel(tr_("status_label"), QStringLiteral("flag_outlined"),
                                                          tr_("status_helper"), body),
                                  {_statusChips})));

    // 12 Availability of the first copy
    _availabilityChips = new StatusChips(body);
    _availabilityChips->setObjectName(QStringLiteral("availabilityChips"));
    connect(_availabilityChips, &StatusChips::picked, this, [this](const QString& v) {
        // Tapping the selected chip keeps it.
        if (!v.isEmpty()) setCopyStatus(v);
    });
    _availabilitySection = section(block(book_form::sectionLabel(tr_("availability_label"), QStringLiteral("inventory_2_outlined"),
                                                                 tr_("availability_helper"), body),
                                         {_availabilityChips}));
    form->addWidget(_availabilitySection);

    // 13, 14 Reading dates
    const ReadingDateField::Texts dateTexts{tr_("select_date"), tr_("clear")};
    _startedDate = new ReadingDateField(QStringLiteral("started_reading"), dateTexts, body);
    _finishedDate = new ReadingDateField(QStringLiteral("finished_reading"), dateTexts, body);
    for (ReadingDateField* field : {_startedDate, _finishedDate}) {
        // The field is captured by value, so one handler body serves both dates and each
        // connection keeps its own target.
        connect(field, &ReadingDateField::pickRequested, this, [this, field] { zone::spawn(selectDate(field)); });
    }
    _startedSection = section(block(book_form::sectionLabel(tr_("started_reading_label"), QStringLiteral("play_arrow_outlined"),
                                                            tr_("started_reading_helper"), body),
                                    {_startedDate}));
    form->addWidget(_startedSection);
    _finishedSection = section(block(book_form::sectionLabel(tr_("finished_reading_label"),
                                                             QStringLiteral("check_circle_outline"),
                                                             tr_("finished_reading_helper"), body),
                                     {_finishedDate}));
    form->addWidget(_finishedSection);

    // 15 Genres and shelves
    const EditBookNeighbours& n = _deps.neighbours;
    // The selectors keep the callbacks made here. A QPointer turns null when the screen is
    // destroyed, so a late call does nothing.
    QPointer<EditBookScreen> self(this);
    auto onSubjects = [self](const QStringList& subjects) {
        if (self) self->setSubjects(subjects);
    };
    // Genres and shelves edit the same subject list. Each selector starts from _subjects and
    // reports a complete list, which replaces the old one in setSubjects().
    if (n.genreSelector || n.shelfSelector) {
        auto* selectors = new QWidget(body);
        auto* column = new QVBoxLayout(selectors);
        column->setContentsMargins(0, 0, 0, 0);
        if (n.genreSelector) {
            if (QWidget* w = n.genreSelector(_subjects, onSubjects, selectors)) column->addWidget(w);
        }
        if (n.shelfSelector) {
            if (QWidget* w = n.shelfSelector(_subjects, onSubjects, selectors)) column->addWidget(w);
        }
        form->addWidget(section(selectors));
    }

    // 16 Collections
    if (n.collectionSelector) {
        // The holder stays in the form while its content is replaced: the selector is built now
        // with the selection known so far and again when loadCollections() has its answer.
        _collectionHolder = new QWidget(body);
        _collectionLayout = new QVBoxLayout(_collectionHolder);
        _collectionLayout->setContentsMargins(0, 0, 0, 0);
        form->addWidget(section(_collectionHolder));
        rebuildCollectionSelector();
    }

    // 17 Private
    _privateTile = new ToggleTile(material_palette::kAmber, QStringLiteral("visibility_off_rounded"), QStringLiteral("visibility_rounded"),
                                  tr_("book_private"), tr_("book_private_desc"), _isPrivate, body);
    _privateTile->setObjectName(QStringLiteral("privateToggle"));
    _privateTile->setCursor(Qt::PointingHandCursor);
    connect(_privateTile, &ToggleTile::toggled, this, [this](bool on) { _isPrivate = on; });
    _privateSection = section(_privateTile);
    form->addWidget(_privateSection);

    // 18 Delete
    auto* deleteRow = new QWidget(body);
    auto* deleteLine = new QHBoxLayout(deleteRow);
    deleteLine->setContentsMargins(0, 8, 0, 0);
    const QColor error = ThemeData::current().colors.error;
    _deleteButton = new QPushButton(material_icon::icon(QStringLiteral("delete"), error, 20), tr_("delete_book_btn"), deleteRow);
    _deleteButton->setObjectName(QStringLiteral("deleteBookButton"));
    _deleteButton->setProperty("variant", QStringLiteral("text"));
    _deleteButton->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(error.name()));
    connect(_deleteButton, &QPushButton::clicked, this, [this] { zone::spawn(deleteBook()); });
    deleteLine->addStretch(1);
    deleteLine->addWidget(_deleteButton);
    deleteLine->addStretch(1);
    form->addWidget(section(deleteRow));
    form->addStretch(1);

    _scroll->setWidget(body);

    // The sections follow the module switches; the price follows the currency.
    if (_deps.theme) {
        // Registered after every section exists, because refreshState() uses nearly all of them.
        _deps.theme->onChange(ThemeProvider::Setting::Modules | ThemeProvider::Setting::Language, this, [this] { refreshState(); });
    }
}

// Replaces the selector with one that shows the current _selectedCollections; the selection is
// handed over only when a selector is created. Does nothing when the form has no collections
// section.
void EditBookScreen::rebuildCollectionSelector() {
    if (!_collectionLayout || !_deps.neighbours.collectionSelector) return;
    // takeAt() gives up the layout item but leaves its widget alive, so both need to go: the item
    // at once, the widget when the event loop gets to it.
    while (QLayoutItem* item = _collectionLayout->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    QPointer<EditBookScreen> self(this);
    auto onCollections = [self](const QList<Collection>& list) {
        if (self) self->setSelectedCollections(list);
    };
    if (QWidget* w = _deps.neighbours.collectionSelector(_selectedCollections, onCollections, _collectionHolder))
        _collectionLayout->addWidget(w);
}

// ---- State shown

void EditBookScreen::refreshAppBar() { book_form::fitSearchOnline(_bar, width(), tr_("btn_search_online")); }

// Derives the display from the members and can be called at any time after the layout is built. It
// writes no text into the input fields, so what is being typed survives it. Code that changes a
// busy flag, a status or the cover calls this afterwards.
void EditBookScreen::refreshState() {
    refreshAppBar();
    // The lookup flag is passed too, since saveBook() refuses to start while a lookup runs.
    book_form::showSaving(_bar, _isSaving, !_isFetchingIsbn);
    _deleteButton->setEnabled(!_isSaving);
    _isbnField->setBusy(_isFetchingIsbn);

    book_form::showModuleSections(_deps.theme, {_priceSection, _priceField, _formatsSection, _privateSection});

    const std::pair<const char*, QWidget*> fields[] = {{"title", _titleField},
                                                       {"publisher", _publisherField},
                                                       {"year", _yearField},
                                                       {"summary", _summaryField},
                                                       {"pageCount", _pageCountField}};
    // These keys must match those fetchBookDetails() puts into _autoFilledFields; a different
    // spelling would leave the field without its highlight.
    for (const auto& [key, field] : fields) book_form::setAutoFilled(field, _autoFilledFields.contains(QLatin1String(key)));

    refreshStatusSections();
    refreshCover();
}

// Rebuilds both chip rows from the statuses and module switches, and decides which of the
// dependent sections show. The options are set before the value, so the chips can tell whether the
// value is one of them.
void EditBookScreen::refreshStatusSections() {
    book_form::offerReadingStatuses(_statusChips, _deps.translate);
    _statusChips->setValue(_readingStatus);
    // There is such a chip only for a status outside the offered ones. Its label comes from the
    // status itself and is also given to assistive tools.
    if (QPushButton* unknown = _statusChips->unknownChip()) {
        unknown->setText(book_status::readingStatusLabel(_deps.translate, _readingStatus));
        unknown->setAccessibleName(unknown->text());
    }

    // The start date shows once reading has begun: "to_read", "wanting" and no status hide it, and
    // "read" shows both dates. Hiding a section does not clear its date; updateForm() still reads
    // it.
    const bool started = !_readingStatus.isEmpty() && _readingStatus != QLatin1String("to_read") &&
                         _readingStatus != QLatin1String("wanting");
    _startedSection->setVisible(started);
    _finishedSection->setVisible(_readingStatus == QLatin1String("read"));

    // Availability belongs to a copy, so the section stays hidden until one is known.
    _availabilitySection->setVisible(_copyId.has_value());
    const bool lend = _deps.theme && _deps.theme->canLendBooks();
    const bool borrow = _deps.theme && _deps.theme->canBorrowBooks();
    // Inventory setups keep their copy statuses here, on the copy, next to the loan states.
    const bool inventory = _deps.theme && _deps.theme->inventoryStatusesEnabled();
    // The offer depends on the setup, but the copy's loan or lost status is added even where the
    // setup would leave it out, so that it can be shown as selected. With inventory, lending and
    // borrowing all off, a "borrowed" copy gets available, borrowed and lost.
    QList<BookStatus> availability;
    if (inventory) {
        availability = book_status::getStatusOptions(_deps.translate, true);
    } else {
        availability.append({QStringLiteral("available"), tr_("availability_available"), QStringLiteral("check_circle"), material_palette::kGreen});
    }
    if (lend || _copyStatus == QLatin1String("loaned"))
        availability.append({QStringLiteral("loaned"), tr_("availability_loaned"), QStringLiteral("call_made"), material_palette::kOrange});
    if (borrow || _copyStatus == QLatin1String("borrowed"))
        availability.append({QStringLiteral("borrowed"), tr_("availability_borrowed"), QStringLiteral("call_received"), material_palette::kPurple});
    if (!inventory || _copyStatus == QLatin1String("lost"))
        availability.append({QStringLiteral("lost"), tr_("availability_lost"), QStringLiteral("help_outline"), material_palette::kRed});
    // This runs at every refresh, so the chips get new options only when the list differs.
    if (_availabilityChips->options() != availability) _availabilityChips->setOptions(availability);
    _availabilityChips->setValue(_copyStatus);
}

// Goes through a copy of the book that carries the form's cover, so the book's own choice of what
// to display applies to a new cover as well. No cover gives an empty text.
QString EditBookScreen::displayCoverUrl() const {
    return _book.copyWithCoverUrl(_coverUrl).displayCoverUrl().value_or(QString());
}

void EditBookScreen::refreshCover() {
    const QString title = _titleField->text();
    // The version tells two covers with the same path apart: a replaced file often keeps its name,
    // and the address alone would look unchanged.
    _coverPreview->setCover(displayCoverUrl(), title, _coverVersion);
}

// The refresh is needed because the visible date sections depend on the status.
void EditBookScreen::setReadingStatus(const QString& value) {
    _readingStatus = value;
    refreshState();
}

// Changes the form only. The copy itself is updated by alignCopies() during a save, when this
// value differs from _loadedCopyStatus.
void EditBookScreen::setCopyStatus(const QString& value) {
    _copyStatus = value;
    refreshState();
}

void EditBookScreen::setSubjects(const QStringList& subjects) {
    _subjects = subjects;
    // leave() hands this flag back as the screen's result.
    _hasChanged = true;
}

// The collections are not part of UpdateForm; saveBook() sends them in a call of their own.
void EditBookScreen::setSelectedCollections(const QList<Collection>& collections) {
    _selectedCollections = collections;
    _hasChanged = true;
}

// Judges by the copies loaded so far, so an empty list blocks nothing yet. saveBook() reads the
// copies again before it gives up ownership and has the last word.
void EditBookScreen::onOwnedToggled(bool on) {
    if (!on && edit_rules::unowningBlocked(_copies)) {
        // As on the book's page: a lent or borrowed copy keeps the book owned.
        {
            // Keeps setValue() from coming back into this handler through toggled.
            const QSignalBlocker quiet(_ownedTile);
            _ownedTile->setValue(true);
        }
        _owned = true;
        message(tr_("book_ownership_release_blocked"));
        return;
    }
    _owned = on;
}

// The one place where the form is read, for the snapshot, for the comparison and for the save. A
// field left out here would neither be sent nor count as a change. The copy's status is not
// included; it is compared separately.
edit_rules::UpdateForm EditBookScreen::updateForm() const {
    edit_rules::UpdateForm f;
    f.title = _titleField->text();
    f.publisher = _publisherField->text();
    f.year = _yearField->text();
    f.isbn = _isbnField->text();
    f.summary = _summaryField->toPlainText();
    f.pageCount = _pageCountField->text();
    f.readingStatus = _readingStatus;
    f.coverUrl = _coverUrl;
    f.authors = _authors;
    f.startedDate = _startedDate->isoDate();
    f.finishedDate = _finishedDate->isoDate();
    f.subjects = _subjects;
    f.owned = _owned;
    f.isPrivate = _isPrivate;
    f.price = _priceField->text();
    f.digitalFormats = _digitalFormats;
    return f;
}

// Takes over the book as it was stored by a save. The ISBN listener has to be detached before the
// call, since setting the ISBN text would start a lookup. Replacing _book also moves the ownership
// that alignCopies() compares with, so this may run only after the copies are aligned.
void EditBookScreen::fillFromBook(const Book& stored) {
    _book = stored;
    _titleField->setText(stored.title());
    _isbnField->setText(stored.isbn().value_or(QString()));
    _publisherField->setText(stored.publisher().value_or(QString()));
    _yearField->setText(numberText(stored.publicationYear()));
    _summaryField->setPlainText(stored.summary().value_or(QString()));
    _pageCountField->setText(numberText(stored.pageCount()));
    _priceField->setText(edit_rules::priceText(stored.price()));
    _readingStatus = stored.readingStatus().value_or(QStringLiteral("to_read"));
    _coverUrl = stored.coverUrl();
    _subjects = stored.subjects().value_or(QStringList());
    _owned = stored.owned();
    {
        const QSignalBlocker quiet(_ownedTile);
        _ownedTile->setValue(_owned);
    }
    // A stored book without an author leaves the names in the editor as they are.
    if (stored.author() && !stored.author()->isEmpty()) {
        _authors = edit_rules::splitAuthors(stored.author());
        _authorEditor->setAuthors(_authors);
    }
    // The refilled form becomes the new baseline, so saved edits no longer count as changes.
    _storedForm = updateForm();
}

// Compares values instead of remembering that something was touched: an availability set from
// "available" to "lost" and back again is no change. A closed screen reports none.
bool EditBookScreen::hasUnsavedChanges() const {
    if (_closed) return false;
    return (_storedForm && updateForm() != *_storedForm) || _copyStatus != _loadedCopyStatus;
}

// Answers whether the screen may be left. The question is asked only when there are unsaved
// changes, and an injected prompt takes precedence over the built-in one.
QCoro::Task<bool> EditBookScreen::confirmLeave() {
    if (!hasUnsavedChanges()) co_return true;
    if (_deps.confirmDiscard) co_return co_await _deps.confirmDiscard(this);
    // The copy lives in the coroutine's frame, so the prompt can use it independently of the
    // screen's own dependencies.
    const TranslateFn translate = _deps.translate;
    co_return co_await BookDetailsPrompts::confirmDiscardChanges(this, translate);
}

// ---- Loads

QCoro::Task<> EditBookScreen::loadAuthors() {
    // The coroutine's frame can outlive the screen. After an await the pointer is null if the
    // screen was destroyed meanwhile, and no member may be touched then; the other loads follow
    // the same pattern.
    QPointer<EditBookScreen> self(this);
    if (_deps.catalogue) {
        QCoro::Task<> suggestions = book_form::loadAuthorSuggestions(_authorEditor, _deps.catalogue);
        co_await std::move(suggestions);
    }
    if (self) --_loadsPending;
}

QCoro::Task<> EditBookScreen::loadCollections() {
    QPointer<EditBookScreen> self(this);
    try {
        if (_deps.collections && _book.id()) {
            // Copied into the frame, so the id stays valid during the await even if the screen and
            // its book are gone.
            const QString bookId = *_book.id();
            const QList<Collection> found = co_await _deps.collections->getBookCollections(bookId);
            if (self) {
                // The answer is merged, not assigned, so a collection picked while the load was
                // running is kept. With 3 picked and 1 and 3 found, the selection becomes 3, 1.
                for (const Collection& c : found) {
                    const bool known = std::any_of(_selectedCollections.begin(), _selectedCollections.end(),
                                                   [&](const Collection& s) { return s.id() == c.id(); });
                    if (!known) _selectedCollections.append(c);
                }
                rebuildCollectionSelector();
            }
        }
    } catch (...) {
        // A failure is only logged; the form stays usable, and the count of pending loads still
        // goes down below.
        qWarning().noquote() << QStringLiteral("Error loading collections: ") + errorText(std::current_exception());
    }
    if (self) --_loadsPending;
}

// Loads the copies for two uses: the first one stands for the book in the availability section,
// and the whole list decides whether ownership may be given up.
QCoro::Task<> EditBookScreen::loadCopyStatus() {
    QPointer<EditBookScreen> self(this);
    try {
        if (_deps.catalogue && _book.id()) {
            const QString bookId = *_book.id();
            const QList<Copy> copies = co_await _deps.catalogue->getBookCopies(bookId);
            // Without copies _copyId stays empty, which keeps the availability section hidden and
            // makes alignCopies() ask again before it creates one.
            if (self && !copies.isEmpty()) {
                _copies = copies;
                _copyId = copies.first().id();
                _copyStatus = copies.first().status();
                // Both values start out equal, so loading the status does not count as an edit.
                _loadedCopyStatus = _copyStatus;
                qInfo().noquote() << QStringLiteral("📦 Loaded copy: id=") + _copyId.value_or(QString()) +
                                         QStringLiteral(", status=") + _copyStatus;
                refreshState();
            }
        }
    } catch (...) {
        qWarning().noquote() << QStringLiteral("⚠️ Failed to load copy status: ") + errorText(std::current_exception());
    }
    if (self) --_loadsPending;
}

// ---- ISBN lookup

void EditBookScreen::attachIsbnListener() {
    // The flag prevents a second set of connections, with which each change would call
    // onIsbnChanged() twice.
    if (_isbnListening) return;
    _isbnListening = true;
    QLineEdit* edit = _isbnField->edit();
    connect(edit, &QLineEdit::textChanged, this, &EditBookScreen::onIsbnChanged);
    // Cursor moves and selections count as well, so clicking into a field that already holds a
    // complete ISBN can start a lookup.
    connect(edit, &QLineEdit::cursorPositionChanged, this, &EditBookScreen::onIsbnChanged);
    connect(edit, &QLineEdit::selectionChanged, this, &EditBookScreen::onIsbnChanged);
}

// Used before the field is refilled after a save and when the screen is destroyed. Calling it
// again has no effect.
void EditBookScreen::detachIsbnListener() {
    if (!_isbnListening) return;
    _isbnListening = false;
    QLineEdit* edit = _isbnField->edit();
    disconnect(edit, &QLineEdit::textChanged, this, &EditBookScreen::onIsbnChanged);
    disconnect(edit, &QLineEdit::cursorPositionChanged, this, &EditBookScreen::onIsbnChanged);
    disconnect(edit, &QLineEdit::selectionChanged, this, &EditBookScreen::onIsbnChanged);
}

// Runs at each change of text, cursor or selection and starts a lookup once the field holds
// something with the length of an ISBN. During a save nothing is looked up, since the result would
// change the form while it is being written.
void EditBookScreen::onIsbnChanged() {
    if (_closed || _isSaving) return;
    QString candidate = IsbnValidator::clean(_isbnField->text());
    candidate.removeIf([](QChar c) { return !(c >= QLatin1Char('0') && c <= QLatin1Char('9')) && c != QLatin1Char('X'); });
    // Only complete numbers go on: "978-0-306-40615-7" cleans to 13 characters and "0-306-40615-2"
    // to 10, while a half-typed one ends here.
    if (candidate.size() != 10 && candidate.size() != 13) return;
    // One lookup at a time: what changes meanwhile is dropped, not queued.
    if (_isFetchingIsbn) return;
    // A wrong checksum only warns; the lookup starts all the same.
    if (book_form::warnBadChecksum(this, candidate, _lastWarnedIsbn, tr_("isbn_checksum_warning"))) ++_checksumWarnings;
    zone::spawn(fetchBookDetails(candidate));
}

// Looks up the ISBN and fills the gaps in the form. Fields that already hold something are left
// alone, so a lookup adds to the user's input and does not overwrite it.
QCoro::Task<> EditBookScreen::fetchBookDetails(QString isbn) {
    QPointer<EditBookScreen> self(this);
    // Set before the first await. From here until the end of the method, further ISBN signals and
    // attempts to save are turned away.
    _isFetchingIsbn = true;
    refreshState();
    try {
        std::optional<BookMetadata> result;
        if (_deps.lookupBook) result = co_await _deps.lookupBook(isbn);
        if (self && result) {
            const BookMetadata& r = *result;
            QSet<QString> filled;
            // Texts fill only when not blank; numbers as the lookup wrote them.
            auto fill = [&](QLineEdit* field, const std::optional<QString>& value, bool number, const QString& fieldKey) {
                // Checked after the await, so text typed during the lookup wins over the answer.
                if (!field->text().isEmpty()) return;
                if (!value || (!number && value->isEmpty())) return;
                field->setText(*value);
                filled.insert(fieldKey);
            };
            fill(_titleField, r.title, false, QStringLiteral("title"));
            // The authors follow the same rule, but there is no highlight key for them.
            if (_authors.isEmpty() && r.author) {
                _authors = edit_rules::splitAuthors(*r.author);
                _authorEditor->setAuthors(_authors);
            }
            fill(_publisherField, r.publisher, false, QStringLiteral("publisher"));
            fill(_yearField, r.publicationYear, true, QStringLiteral("year"));
            if (_summaryField->toPlainText().isEmpty() && r.summary && !r.summary->isEmpty()) {
                _summaryField->setPlainText(*r.summary);
                filled.insert(QStringLiteral("summary"));
            }
            fill(_pageCountField, r.pageCount, true, QStringLiteral("pageCount"));
            // Replaces the earlier set, so fields filled by a previous lookup lose their highlight
            // now.
            _autoFilledFields = filled;
            _autoFillTimer->start(_deps.autoFillHighlightMs);
            refreshState();
            message(tr_("book_details_found"));
        }
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Error fetching ISBN: ") + errorText(std::current_exception());
    }
    // Reached after a failure or an empty answer too. Without the reset below, the screen would go
    // on refusing to save.
    if (!self) co_return;
    _isFetchingIsbn = false;
    refreshState();
}

// ---- Saving and deleting

QCoro::Task<> EditBookScreen::saveBook() {
    // Also turns away a save during a lookup, which could still fill fields after the form was
    // read.
    if (_isSaving || _isFetchingIsbn || _closed) co_return;
    // A field that loses the focus finishes its edit, so this has to happen before the values are
    // read.
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    // A name typed but not yet added as a chip would otherwise be missing from the save.
    _authorEditor->addFromInput();
    _authors = _authorEditor->authors();
    if (_titleField->text().isEmpty()) {
        _titleError->show();
        co_return;
    }
    _titleError->hide();
    QPointer<EditBookScreen> self(this);
    // Set before the first await, so a second save, a delete or a lookup cannot start in between.
    _isSaving = true;
    refreshState();

    // The callbacks are copied into the frame, so they do not depend on the screen's members
    // during the awaits.
    const EditBookNeighbours neighbours = _deps.neighbours;
    std::optional<TrackLevels> levelsBefore;
    std::optional<QString> failure;
    bool refused = false;
    QString id;
    try {
        // Built inside the try: a price that is not a number throws here, before anything is sent,
        // and ends up as the failure message.
        const QJsonObject update = edit_rules::toObject(edit_rules::buildUpdateEntries(updateForm()));
        if (!_book.id()) throw StateError("Book ID is missing");
        if (!_deps.catalogue) throw StateError("no catalogue");
        id = *_book.id();
        // Un-owning deletes the copies: not while one of them is lent or borrowed (read again,
        // the loan may be newer than the form).
        if (!_owned && _book.owned()) {
            const QList<Copy> fresh = co_await _deps.catalogue->getBookCopies(id);
            if (!self || _closed) co_return;
            _copies = fresh;
            refused = edit_rules::unowningBlocked(fresh);
        }
        if (!refused) {
            if (!self || _closed) co_return;
            BookChanges changesTyped = BookChanges::fromFormMap(update).withStoredCover(id);
            // The levels have to be taken before the update, because the celebration at the end
            // compares with the state before this save.
            if (neighbours.milestones.snapshot) {
                QCoro::Task<std::optional<TrackLevels>> levels = neighbours.milestones.snapshot();
                levelsBefore = co_await std::move(levels);
                if (!self || _closed) co_return;
            }
            // The first write. If a later step throws, this one stays in place, the form stays
            // open, and the next save sends the update again.
            co_await _deps.catalogue->updateBook(id, std::move(changesTyped));
            if (!self || _closed) co_return;
            if (neighbours.markCatalogDirty) neighbours.markCatalogDirty();
            // Must come before fillFromBook(): _book still holds the old ownership here, and the
            // comparison with _owned decides whether the copies need work.
            co_await alignCopies(id);
            if (!self || _closed) co_return;
            if (_deps.collections) {
                // The complete selection is sent, also when it is empty.
                QStringList ids;
                for (const Collection& c : _selectedCollections) ids.append(c.id());
                co_await _deps.collections->updateBookCollections(id, ids);
                if (!self || _closed) co_return;
            }
            // Comes last, so listeners that reload find the book, its copies and its collections
            // already written.
            if (_deps.bookRefresh) _deps.bookRefresh->refresh();
        }
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self || _closed) co_return;
    // Nothing was written. The tile goes back to owned, while the other edits stay in the form for
    // another attempt.
    if (refused) {
        _isSaving = false;
        _owned = true;
        {
            const QSignalBlocker quiet(_ownedTile);
            _ownedTile->setValue(true);
        }
        refreshState();
        message(tr_("book_ownership_release_blocked"));
        co_return;
    }
    if (failure) {
        _isSaving = false;
        refreshState();
        message(tr_("error_updating_book") + QStringLiteral(": ") + *failure);
        co_return;
    }

    // Refilling the ISBN field must not look it up again.
    detachIsbnListener();
    // The save has already succeeded at this point, so a failed re-read is only logged and the
    // form keeps the typed values.
    try {
        const Book stored = co_await _deps.catalogue->getBook(id);
        if (!self || _closed) co_return;
        fillFromBook(stored);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Error re-fetching book after save: ") + errorText(std::current_exception());
    }
    if (!self || _closed) co_return;
    _isSaving = false;
    _hasChanged = true;
    refreshState();

    // Celebrates the change to "read", not the state: a book opened as "reading" and saved as
    // "read" qualifies, one opened as "read" does not. _initialStatus then moves along, so the
    // same change is not celebrated twice.
    if (_readingStatus == QLatin1String("read") && _initialStatus != QStringLiteral("read")) {
        const QString subtitle = tr_("book_complete_celebration");
        if (neighbours.bookComplete) {
            neighbours.bookComplete(this, _titleField->text(), 1, subtitle);
        } else {
            celebrations::showBookComplete(this, _titleField->text(), 1, subtitle);
        }
        _initialStatus = QStringLiteral("read");
    }
    // levelsBefore is empty when no snapshot function was given.
    if (neighbours.milestones.celebrate) neighbours.milestones.celebrate(this, std::move(levelsBefore));
    message(tr_("book_updated"));
    // The result true tells the opener that the book changed.
    close(true);
}

// Brings the copies in line with the ownership and availability in the form. Returns at once when
// neither changed, so an ordinary save leaves the copies alone.
QCoro::Task<> EditBookScreen::alignCopies(QString bookId) {
    if (!_deps.catalogue) co_return;
    if (!edit_rules::copiesNeedAlignment(_book.owned(), _owned, _copyId, _loadedCopyStatus, _copyStatus)) co_return;
    QPointer<EditBookScreen> self(this);
    if (_owned && !_copyId) {
        // The first load may have failed or not finished yet: a copy that exists is kept as it is.
        const QList<Copy> fresh = co_await _deps.catalogue->getBookCopies(bookId);
        if (!self || _closed) co_return;
        _copies = fresh;
        // An existing copy is adopted with its own status, and the form's status gives way to it.
        // Only if there is none does the code go on to the ownership change below.
        if (!fresh.isEmpty() && fresh.first().id()) {
            _copyId = fresh.first().id();
            _copyStatus = fresh.first().status();
            _loadedCopyStatus = _copyStatus;
            co_return;
        }
    }
    const OwnershipChangeResult result = co_await applyOwnershipToCopies(bookId, *_deps.catalogue, _copyId, _owned, _copyStatus);
    if (!self || _closed) co_return;
    // The id can differ from before, as the change may have created or removed the copy. Making
    // both statuses equal marks the availability as saved.
    _copyId = result.copyId;
    _loadedCopyStatus = _copyStatus;
    if (!_owned) _copies.clear();
}

// Asks for confirmation, checks the copies and deletes the book. It uses the same busy flag as
// saving, so the two exclude each other once the answer is yes.
QCoro::Task<> EditBookScreen::deleteBook() {
    if (_isSaving || _closed) co_return;
    QPointer<EditBookScreen> self(this);
    bool yes = false;
    if (_deps.confirmDelete) {
        yes = co_await _deps.confirmDelete(this);
    } else {
        const auto prompts = BookActionPrompts::widgets(_deps.translate);
        yes = co_await prompts->confirm(this, tr_("delete_book_title"), tr_("delete_book_confirm"), tr_("cancel"),
                                        tr_("delete_book_btn"), true);
    }
    // Declining ends here, before any flag was changed.
    if (!self || !yes) co_return;
    _isSaving = true;
    refreshState();
    std::optional<QString> failure;
    try {
        if (!_book.id()) throw StateError("Book ID is missing");
        if (!_deps.catalogue) throw StateError("no catalogue");
        const QString bookId = *_book.id();
        // A lent or borrowed copy would leave its loan without a book, as the book page refuses too.
        const QList<Copy> copies = co_await _deps.catalogue->getBookCopies(bookId);
        if (!self || _closed) co_return;
        // A refusal is no error: the form becomes usable again, and the message gives the reason
        // that belongs to these copies.
        if (book_action_rules::deleteBlocked(copies)) {
            _isSaving = false;
            refreshState();
            message(tr_(book_action_rules::deleteDisabledTooltipKey(copies)));
            co_return;
        }
        co_await _deps.catalogue->deleteBook(bookId);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self || _closed) co_return;
    // After a failed delete the screen stays open with its edits, and deleting can be tried again.
    if (failure) {
        _isSaving = false;
        refreshState();
        message(tr_("error_deleting_book") + QStringLiteral(": ") + *failure);
        co_return;
    }
    // Other libraries must stop listing the book, as after a delete from its page.
    if (_deps.neighbours.markCatalogDirty) _deps.neighbours.markCatalogDirty();
    // Comes only after the catalogue has deleted the book, so lists that reload no longer find it.
    if (_deps.bookRefresh) _deps.bookRefresh->refresh();
    _hasChanged = true;
    close(true);
}

// ---- Cover

QCoro::Task<> EditBookScreen::takePhoto() { co_await replaceCover(true); }

QCoro::Task<> EditBookScreen::pickCoverFromFile() { co_await replaceCover(false); }

// Gets a new picture from the camera or from a file and stores it at once, without waiting for the
// form to be saved. The injected functions take precedence over the helper in both cases.
QCoro::Task<> EditBookScreen::replaceCover(bool camera) {
    QPointer<EditBookScreen> self(this);
    const std::optional<QString> bookId = _book.id();
    QString where = QStringLiteral("edit._pickCoverFromFile");
    QString done = QStringLiteral("cover_updated");
    if (camera) {
        where = QStringLiteral("edit._takePhoto");
        done = QStringLiteral("cover_photo_saved");
    }
    try {
        std::optional<QString> path;
        // One awaited call per branch: GCC 12 miscompiles awaits inside a conditional expression.
        if (camera && _deps.takePhoto) {
            path = co_await _deps.takePhoto(this, bookId);
        } else if (camera) {
            path = co_await CoverCameraHelper::takePhotoAndSave(bookId, this);
        } else if (_deps.pickCoverFile) {
            path = co_await _deps.pickCoverFile(this, bookId);
        } else {
            path = co_await CoverCameraHelper::pickFromGalleryAndSave(bookId, this);
        }
        // No path means that the user cancelled: the old cover stays and no message appears.
        if (!path || !self || _closed) co_return;
        // The new file usually has the old one's path: what was decoded from it is stale.
        evictCoverFromCache(displayCoverUrl());
        // A missing id or catalogue ends in the handler below, with the same message as a failed
        // update.
        if (!bookId) throw StateError("Book ID is missing");
        if (!_deps.catalogue) throw StateError("no catalogue");
        // The update carries the cover alone, so other edits in the form stay unsaved.
        QJsonObject cover;
        cover.insert(QStringLiteral("cover_url"), *path);
        BookChanges changesTyped = BookChanges::fromFormMap(cover).withStoredCover(*bookId);
        co_await _deps.catalogue->updateBook(*bookId, std::move(changesTyped));
        if (!self || _closed) co_return;
        if (_deps.neighbours.markCatalogDirty) _deps.neighbours.markCatalogDirty();
        // Changed only after the catalogue accepted the update, so a failure keeps the old cover
        // in the form.
        _coverUrl = path;
        ++_coverVersion;
        _hasChanged = true;
        // The eviction before the update covered the old address. displayCoverUrl() may now give
        // another one, whose cached picture has to go as well before the refresh.
        evictCoverFromCache(displayCoverUrl());
        refreshState();
        message(tr_(done));
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[COVER-PHOTO-ERROR] ") + where + QStringLiteral(": ") +
                                    errorText(std::current_exception()) + QLatin1Char('\n') + zone::currentStackTrace();
        if (self) message(tr_("cover_photo_error"));
    }
}

// Forgets the decoded picture of a local cover, so the next display reads the file again.
// Addresses starting with "http", which includes https, are left in the cache.
void EditBookScreen::evictCoverFromCache(const QString& coverUrl) {
    if (coverUrl.isEmpty() || coverUrl.startsWith(QLatin1String("http"))) return;
    if (_deps.evictImage) {
        _deps.evictImage(coverUrl);
        return;
    }
    // The picture can be held in both caches, and clearing just one could bring the old one back.
    CoverImageStore::instance().invalidate(coverUrl);
    QPixmapCache::remove(coverUrl);
}

// ---- Dates

QCoro::Task<> EditBookScreen::selectDate(ReadingDateField* field) {
    QPointer<EditBookScreen> self(this);
    // The field is guarded as well as the screen, since the picker may stay open for a long time.
    QPointer<ReadingDateField> target(field);
    const QDate today = _deps.today ? _deps.today() : QDate::currentDate();
    // The picker runs from this day to today. With today at 2024-05-10, a stored 1995-03-01 opens
    // it at 2000-01-01, a later day than today opens it at today, and so does an empty field.
    const QDate first(2000, 1, 1);
    const QDate current = QDate::fromString(field->isoDate(), Qt::ISODate);
    // A stored day outside the picker's range starts it at the nearest end.
    const QDate initial = current.isValid() ? std::clamp(current, first, today) : today;
    std::optional<QDate> picked;
    if (_deps.pickDate) {
        picked = co_await _deps.pickDate(this, first, today, initial);
    } else {
        const auto prompts = BookDetailsPrompts::widgets(_deps.translate);
        picked = co_await prompts->pickDate(this, first, today, initial);
    }
    // A cancelled picker leaves the date as it was; clearing is a separate action of the field.
    if (!self || !target || !picked) co_return;
    target->setIsoDate(picked->toString(Qt::ISODate));
}

// ---- Leaving

void EditBookScreen::leave() { close(_hasChanged); }

// The form stays open underneath with its edits, as this pushes a page and does not close the
// screen. Nothing of the screen is used after the await.
QCoro::Task<> EditBookScreen::openExternalSearch() {
    if (!_deps.navigator) co_return;
    const QString location = QStringLiteral("/search/external");
    co_await _deps.navigator->push(location);
}

// The single way out, for leaving as well as after a save or a delete. A second call does nothing,
// so the navigator is asked to pop only once.
void EditBookScreen::close(const QVariant& result) {
    if (_closed) return;
    // Set before the pop, so whatever runs during it already finds the screen closed. Coroutines
    // still waiting stop at their next check of this flag.
    _closed = true;
    if (_deps.navigator) _deps.navigator->pop(result);
}

void EditBookScreen::message(const QString& text) { AppSnackBar::info(this, text); }

// Handles the keys that the focused field did not take.
void EditBookScreen::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Save)) {
        if (!_isSaving && !_isFetchingIsbn) zone::spawn(saveBook());
        // Accepted even when no save starts, so the key does not travel on to a parent widget.
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        leave();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The search button is fitted to the width, so it has to be worked out again at each new size.
void EditBookScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refreshAppBar();
}
