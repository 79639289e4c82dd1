/*
 * Searches the external book sources and either adds a chosen result to the library or, in attach
 * mode, hands one edition back to the page that opened this one. A search fills the results and
 * their grouping into works, rebuildResults turns them into cards, and refresh picks what is
 * visible from the current flags. Requests run as coroutines; those that use the screen again
 * after a wait hold a QPointer to it and check it first, since the page may be gone by then.
 * Leaving and taking an edition share one flag, so the page is popped once.
 */
#include "screens/external_search/external_search_screen.h"

#include <QComboBox>
#include <QDebug>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "backends/catalogue_backend.h"
#include "models/book.h"
#include "models/copy.h"
#include "models/external_search_result.h"
#include "platform/url_opener.h"
#include "screens/external_search/external_search_prompts.h"
#include "services/book_url_helper.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/book_form/chip_flow_layout.h"
#include "widgets/book_views/search_result_card.h"
#include "widgets/book_views/work_edition_card.h"
#include "widgets/controls/material_icon.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/messages/premium_empty_state.h"
#include "widgets/messages/shimmer_loading.h"
#include "widgets/shell/shell_navigator.h"
#include "widgets/shell/page_bar.h"

namespace {

// A missing key, a JSON null and a number all come out as an empty string, so callers need a
// single test.
QString externalSearchText(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

QString quoted(const QString& text) { return u'"' + text + u'"'; }

}  // namespace

// Prepares the page but starts no search. Taking an initial query only fills the fields and sets
// _initialQueryTaken, which showEvent reads later. The closing refresh is needed to bring the new
// widgets into their first state, with the filters closed and the empty state showing.
ExternalSearchScreen::ExternalSearchScreen(external_search_rules::RouteInputs inputs, Dependencies deps, QWidget* parent)
    : QWidget(parent), _inputs(std::move(inputs)), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("externalSearchScreen"));
    // The route's attach mode decides the title and banner, so it is read before the layout.
    if (_inputs.attach) {
        _attach = true;
        _attachTitle = _inputs.attachTitle;
        _attachAuthor = _inputs.attachAuthor;
    }
    // The layout has to come first. Without a catalogue, loadEnabledSources reaches rebuildChips
    // without any wait, and the lines below write into the fields that are created here.
    buildLayout();
    zone::spawn(loadEnabledSources());
    // The title of the book to complete goes before the route's "q": once it is taken, the second
    // test fails and "q" is ignored.
    if (!_attachTitle.isEmpty()) {
        _initialQueryTaken = true;
        _query->setText(_attachTitle);
        _author->setText(_attachAuthor.value_or(QString()));
    }
    if (!_initialQueryTaken && _inputs.query && !_inputs.query->isEmpty()) {
        _initialQueryTaken = true;
        _query->setText(*_inputs.query);
    }
    refresh();
}

ExternalSearchScreen::~ExternalSearchScreen() = default;

QString ExternalSearchScreen::tr_(const QString& key) const { return _deps.translate ? _deps.translate(key) : key; }

// ---- Layout

void ExternalSearchScreen::buildLayout() {
    // Creates the lasting widgets once; later calls show, hide or refill them. The title and the
    // banner are fixed here from _attach, and neither is updated afterwards.
    const ThemeData& theme = ThemeData::current();
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* bar = new PageBar(this);
    QToolButton* back = bar->addLeaveButton(QStringLiteral("arrow_back"), theme.colors.onSurface, tr_(QStringLiteral("back")),
                                            QStringLiteral("externalSearchBack"));
    connect(back, &QToolButton::clicked, this, [this] { leave(); });
    bar->addTitle(tr_(_attach ? QStringLiteral("complete_book_title") : QStringLiteral("external_search_title")),
                  QStringLiteral("externalSearchTitle"));
    root->addWidget(bar);

    if (_attach) {
        auto* banner = new QLabel(this);
        banner->setObjectName(QStringLiteral("externalSearchAttachBanner"));
        // The hint can contain a book's title, so plain text keeps a character such as "<" from
        // being read as markup.
        banner->setTextFormat(Qt::PlainText);
        banner->setWordWrap(true);
        QString hint = tr_(QStringLiteral("complete_book_title"));
        if (!_attachTitle.isEmpty()) {
            hint = tr_(QStringLiteral("complete_book_hint"));
            hint.replace(QStringLiteral("{title}"), _attachTitle);
        }
        banner->setText(hint);
        QColor tint = theme.colors.primary;
        tint.setAlphaF(0.12);
        // The tint needs the HexArgb form, because the plain name leaves out the alpha and the
        // banner would be painted in the full primary colour.
        banner->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; padding: 10px 16px; }")
                                  .arg(tint.name(QColor::HexArgb), theme.colors.onSurface.name()));
        root->addWidget(banner);
    }

    auto* controls = new QWidget(this);
    auto* column = new QVBoxLayout(controls);
    column->setContentsMargins(16, 8, 16, 4);
    column->setSpacing(8);
    column->addWidget(buildSearchRow());
    _chips = new QWidget(controls);
    _chips->setObjectName(QStringLiteral("externalSearchSources"));
    // rebuildChips finds this layout again through _chips->layout(), so no separate pointer to it
    // is kept.
    new ChipFlowLayout(_chips, 6);
    column->addWidget(_chips);
    column->addWidget(buildFilters());
    _errorLabel = new QLabel(controls);
    _errorLabel->setObjectName(QStringLiteral("externalSearchError"));
    _errorLabel->setTextFormat(Qt::PlainText);
    _errorLabel->setWordWrap(true);
    _errorLabel->setStyleSheet(style_sheets::ink(theme.colors.error.name()));
    column->addWidget(_errorLabel);

    _summaryRow = new QWidget(controls);
    auto* summary = new QHBoxLayout(_summaryRow);
    summary->setContentsMargins(0, 0, 0, 0);
    _workCount = new QLabel(_summaryRow);
    _workCount->setObjectName(QStringLiteral("externalSearchWorkCount"));
    _workCount->setTextFormat(Qt::PlainText);
    summary->addWidget(_workCount, 1);
    const auto viewButton = [&](const char* name, const char* icon, const char* tip, bool grouped) {
        auto* b = new QToolButton(_summaryRow);
        b->setObjectName(QLatin1String(name));
        b->setCheckable(true);
        b->setAutoRaise(true);
        b->setIcon(material_icon::icon(QLatin1String(icon), theme.colors.onSurface, 20));
        b->setToolTip(tr_(QLatin1String(tip)));
        b->setAccessibleName(tr_(QLatin1String(tip)));
        // The slot lives on after this helper has returned, so it holds its own copy of grouped; a
        // reference to the parameter would dangle.
        connect(b, &QToolButton::clicked, this, [this, grouped] { setGroupedView(grouped); });
        summary->addWidget(b);
        return b;
    };
    _carouselButton = viewButton("externalSearchGrouped", "view_carousel", "view_carousel", true);
    _listButton = viewButton("externalSearchFlat", "view_list", "view_list", false);
    column->addWidget(_summaryRow);
    root->addWidget(controls);

    _body = new QStackedWidget(this);
    _body->setObjectName(QStringLiteral("externalSearchBody"));
    // The skeleton and the empty state must not widen a narrow window.
    _body->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    _skeleton = new SearchLoadingSkeleton(4, _body);
    _body->addWidget(_skeleton);
    _empty = new QWidget(_body);
    new QVBoxLayout(_empty);
    _body->addWidget(_empty);
    _scroll = new QScrollArea(_body);
    _scroll->setObjectName(QStringLiteral("externalSearchResults"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list = new QWidget(_scroll);
    _listLayout = new QVBoxLayout(_list);
    _listLayout->setContentsMargins(12, 4, 12, 16);
    _listLayout->setSpacing(10);
    _scroll->setWidget(_list);
    _body->addWidget(_scroll);
    root->addWidget(_body, 1);
    setTabOrder(_query, _filtersButton);
    setTabOrder(_filtersButton, _searchButton);
}

QWidget* ExternalSearchScreen::buildSearchRow() {
    const ThemeData& theme = ThemeData::current();
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    _query = new QLineEdit(row);
    _query->setObjectName(QStringLiteral("externalSearchQuery"));
    _query->setPlaceholderText(tr_(QStringLiteral("search_placeholder")));
    _query->setClearButtonEnabled(true);
    _query->setMinimumHeight(40);
    // Enter does not pass through the search button, so it still arrives while that button is
    // disabled. search() itself turns away a second run.
    connect(_query, &QLineEdit::returnPressed, this, [this] { zone::spawn(search()); });
    layout->addWidget(_query, 1);
    _filtersButton = new QToolButton(row);
    _filtersButton->setObjectName(QStringLiteral("externalSearchFiltersButton"));
    _filtersButton->setToolTip(tr_(QStringLiteral("advanced_filters")));
    _filtersButton->setAccessibleName(tr_(QStringLiteral("advanced_filters")));
    _filtersButton->setAutoRaise(true);
    _filtersButton->setIconSize(QSize(22, 22));
    connect(_filtersButton, &QToolButton::clicked, this, [this] { toggleFilters(); });
    layout->addWidget(_filtersButton);
    _searchButton = new QPushButton(row);
    _searchButton->setObjectName(QStringLiteral("externalSearchButton"));
    _searchButton->setToolTip(tr_(QStringLiteral("search")));
    _searchButton->setAccessibleName(tr_(QStringLiteral("search")));
    _searchButton->setMinimumSize(44, 40);
    _searchButton->setIcon(material_icon::icon(QStringLiteral("search"), theme.colors.onPrimary, 20));
    _searchButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; border-radius: 10px; border: none; } "
                                                "QPushButton:disabled { background: %2; } "
                                                "QPushButton:focus { border: 2px solid %3; }")
                                     .arg(theme.colors.primary.name(), theme.colors.outlineVariant.name(),
                                          theme.colors.onSurface.name()));
    connect(_searchButton, &QPushButton::clicked, this, [this] { zone::spawn(search()); });
    layout->addWidget(_searchButton);
    return row;
}

QWidget* ExternalSearchScreen::buildFilters() {
    _filters = new QWidget(this);
    _filters->setObjectName(QStringLiteral("externalSearchFilters"));
    auto* column = new QVBoxLayout(_filters);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // Appends label and field to the column at once, so the order of the calls below is the order
    // on the screen. The buddy ties the label to its field for keyboard shortcuts and
    // accessibility.
    const auto labelled = [&](const char* key, QWidget* field) {
        auto* label = new QLabel(tr_(QLatin1String(key)), _filters);
        label->setBuddy(field);
        column->addWidget(label);
        column->addWidget(field);
    };
    _author = new QLineEdit(_filters);
    _author->setObjectName(QStringLiteral("externalSearchAuthor"));
    connect(_author, &QLineEdit::returnPressed, this, [this] { zone::spawn(search()); });
    labelled("author_label", _author);
    _subject = new QLineEdit(_filters);
    _subject->setObjectName(QStringLiteral("externalSearchSubject"));
    connect(_subject, &QLineEdit::returnPressed, this, [this] { zone::spawn(search()); });
    labelled("subject_label", _subject);
    _language = new QComboBox(_filters);
    _language->setObjectName(QStringLiteral("externalSearchLanguage"));
    labelled("language_filter", _language);
    rebuildLanguageItems();
    // The activated signal comes from the user's choice alone and not from an index set in code,
    // so filling the box starts no search.
    connect(_language, &QComboBox::activated, this, [this](int index) {
        const QVariant data = _language->itemData(index);
        // The "my languages" item carries an invalid QVariant, which becomes none again here. The
        // codes and "*" come back as strings.
        chooseLanguage(data.isValid() ? std::optional<QString>(data.toString()) : std::nullopt);
    });
    // toggleFilters looks this effect up to fade the panel in. The widget takes ownership of it.
    _filters->setGraphicsEffect(new QGraphicsOpacityEffect(_filters));
    return _filters;
}

// Refills the box and selects the item that matches _languageFilter. With the reading languages fr
// and en the items hold none, "fr", "en" and "*", so the filter "en" gives index 2, and no filter
// matches the first item.
void ExternalSearchScreen::rebuildLanguageItems() {
    const QStringList languages = _deps.readingLanguages ? _deps.readingLanguages() : QStringList();
    const QList<external_search_rules::LanguageItem> items = external_search_rules::languageItems(
        languages, tr_(QStringLiteral("lang_filter_my_languages")), tr_(QStringLiteral("lang_filter_all")));
    _language->clear();
    int current = -1;
    for (const auto& item : items) {
        _language->addItem(item.label, item.value ? QVariant(*item.value) : QVariant());
        if (item.value == _languageFilter) current = _language->count() - 1;
    }
    if (current < 0) {
        // A filter the items no longer offer: the first item shows, and the filter follows it.
        _language->setCurrentIndex(0);
        // The filter keeps its old value until the event loop runs. With the screen as the timer's
        // context, the call is dropped if the screen is destroyed first.
        QTimer::singleShot(0, this, [this] { _languageFilter.reset(); });
    } else {
        _language->setCurrentIndex(current);
    }
}

// Recreates the chips from _sourceOptions, so the checked chip and the key warning follow the
// state at the time of the call.
void ExternalSearchScreen::rebuildChips() {
    auto* layout = _chips->layout();
    // takeAt hands over the layout item but leaves its widget with the parent, so both have to be
    // deleted. It returns null once the layout is empty, which ends the loop.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The first option is "all", so more than two options means at least two real sources. With a
    // single source there would be nothing to choose between, and the row stays hidden.
    const bool shown = _sourcesLoaded && _sourceOptions.size() > 2;
    _chips->setVisible(shown);
    if (!shown) return;
    const ThemeData& theme = ThemeData::current();
    for (const auto& option : _sourceOptions) {
        auto* chip = new QPushButton(option.label, _chips);
        // The names come out as "sourceChip_all" for the option without a value and, for example,
        // "sourceChip_bnf" for a source.
        chip->setObjectName(QStringLiteral("sourceChip_") + option.value.value_or(QStringLiteral("all")));
        chip->setCheckable(true);
        chip->setChecked(option.value == _selectedSource);
        // A missing key marks the chip but does not disable it; chooseSource gives the explanation
        // when it is clicked.
        const bool noKey = option.value == QStringLiteral("google_books") && !_googleKeyPresent;
        if (noKey) {
            chip->setIcon(material_icon::icon(QStringLiteral("warning_amber"), QColor(0xFF, 0x98, 0x00), 16));
            chip->setToolTip(tr_(QStringLiteral("google_books_no_api_key_badge")));
        }
        chip->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 14px; padding: 4px 12px; "
                                           "background: transparent; color: %2; } "
                                           "QPushButton:checked { background: %3; color: %4; border-color: %3; } "
                                           "QPushButton:focus { border: 2px solid %5; }")
                                .arg(theme.colors.outline.name(), theme.colors.onSurface.name(), theme.colors.primary.name(),
                                     theme.colors.onPrimary.name(), theme.colors.onSurface.name()));
        const std::optional<QString> value = option.value;
        connect(chip, &QPushButton::clicked, this, [this, value] { chooseSource(value); });
        layout->addWidget(chip);
    }
}

// ---- State shown

void ExternalSearchScreen::refresh() {
    // Brings the lasting widgets in line with the flags without changing the search state itself.
    // It does not touch the result cards, so a change to _results, _works or _grouped needs
    // rebuildResults as well.
    const ThemeData& theme = ThemeData::current();
    _searchButton->setEnabled(!_searching);
    _searchButton->setIcon(material_icon::icon(_searching ? QStringLiteral("hourglass_top") : QStringLiteral("search"),
                                               theme.colors.onPrimary, 20));
    _filtersButton->setIcon(material_icon::icon(_filtersOpen ? QStringLiteral("filter_list_off") : QStringLiteral("tune"),
                                                _filtersOpen ? theme.colors.primary : theme.colors.onSurface, 22));
    _filters->setVisible(_filtersOpen);
    _errorLabel->setVisible(_error.has_value());
    _errorLabel->setText(_error.value_or(QString()));
    const bool hasResults = !_results.isEmpty() && !_searching;
    _summaryRow->setVisible(hasResults);
    // Works are counted in both views, not editions: three editions of a single work show as 1.
    _workCount->setText(QString::number(_works.size()) + u' ' + tr_(QStringLiteral("works")));
    _carouselButton->setChecked(_grouped);
    _listButton->setChecked(!_grouped);
    // This test has to come before the one for empty results. search() clears _results before it
    // waits, so in the other order the empty state would show in place of the skeleton.
    if (_searching) {
        _body->setCurrentWidget(_skeleton);
        return;
    }
    if (_results.isEmpty()) {
        // The empty state is made anew each time, since its icon and text depend on the source and
        // the quota notice. takeAt removes just the layout's item, and null on the first call,
        // which delete accepts; the widget goes with the next line.
        delete _empty->layout()->takeAt(0);
        qDeleteAll(_empty->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
        PremiumEmptyState::Options options;
        // The quota text needs both conditions: Google Books is the chosen source and the last
        // reply reported its quota as used up. With another source, or "all", the general hint
        // stays.
        if (_selectedSource == QStringLiteral("google_books") && _quotaNotice) {
            options.icon = QStringLiteral("cloud_off");
            options.title = tr_(QStringLiteral("google_books_no_api_key_snackbar"));
        } else {
            options.icon = QStringLiteral("search");
            options.title = tr_(QStringLiteral("feature_search"));
            options.message = tr_(QStringLiteral("external_search_empty_hint"));
        }
        auto* state = new PremiumEmptyState(options, _empty);
        state->setObjectName(QStringLiteral("externalSearchEmpty"));
        _empty->layout()->addWidget(state);
        _body->setCurrentWidget(_empty);
        return;
    }
    _body->setCurrentWidget(_scroll);
}

// Throws away the cards and builds them again, from _works in the grouped view and from _results
// in the flat one. The meaning of a card's button is fixed at this point: it takes the edition in
// attach mode and adds the book otherwise.
void ExternalSearchScreen::rebuildResults() {
    // The stretch at the end of the list is an item without a widget, so widget() gives null there
    // and deleting it does nothing.
    while (QLayoutItem* item = _listLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const bool attach = _attach;
    if (_grouped) {
        for (const SearchWork& work : _works) {
            // A work without editions offers nothing to pick, so it gets no card.
            if (work.editions.isEmpty()) continue;
            WorkEditionCard::Options options;
            options.translate = _deps.translate;
            options.actionLabelKey = attach ? QStringLiteral("use_this_edition") : QStringLiteral("add_to_library");
            options.actionIcon = attach ? QStringLiteral("done") : QStringLiteral("add");
            // Taking an edition closes the page at once, while adding runs as a coroutine of its
            // own and leaves the page open for further results.
            options.select = [this, attach](const QJsonObject& edition) {
                if (attach) takeEdition(edition);
                else zone::spawn(addBook(edition));
            };
            auto* card = new WorkEditionCard(work.title, work.author, QList<QJsonObject>(work.editions), options, _list);
            // Cards take the list's width; their own minimum would make a narrow window scroll sideways.
            card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            _listLayout->addWidget(card);
        }
    } else {
        for (const QJsonObject& result : _results) {
            SearchResultCard::Options options;
            options.translate = _deps.translate;
            options.actionIcon = attach ? QStringLiteral("done") : QStringLiteral("add");
            if (attach) options.actionLabel = tr_(QStringLiteral("use_this_edition"));
            // The result is copied into the lambdas, so a card does not depend on _results, which
            // the next search clears.
            options.action = [this, attach, result] {
                if (attach) takeEdition(result);
                else zone::spawn(addBook(result));
            };
            options.tap = [this, result] { zone::spawn(openResultPage(result)); };
            auto* card = new SearchResultCard(result, options, _list);
            card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            _listLayout->addWidget(card);
        }
    }
    // Takes up the height below the last card. Without it a short list would be spread over the
    // whole viewport.
    _listLayout->addStretch(1);
}

// ---- Sources

QCoro::Task<> ExternalSearchScreen::loadEnabledSources() {
    QPointer<ExternalSearchScreen> self(this);
    SearchSourceSettings settings;
    // Without a catalogue the default settings stay in place, and sourceOptions falls back on its
    // own defaults.
    if (_deps.catalogue) settings = co_await _deps.catalogue->getSearchSources();
    if (!self) co_return;
    const QString display = _deps.displayLanguage ? _deps.displayLanguage() : QString();
    _sourceOptions = external_search_rules::sourceOptions(settings, display, tr_(QStringLiteral("source_filter_all")));
    // This flag and the key flag must be set before rebuildChips runs: it hides the row while the
    // sources are not loaded and reads the key flag for the warning badge.
    _sourcesLoaded = true;
    _googleKeyPresent = settings.googleBooksKeyPresent;
    rebuildChips();
}

// Stores the source, redraws the chips so that exactly the chosen one is checked, and searches
// again if there is something to search for.
void ExternalSearchScreen::chooseSource(const std::optional<QString>& value) {
    _selectedSource = value;
    // A missing key brings up a message for five seconds but does not undo the choice; the source
    // stays selected and the search below is still attempted.
    if (value == QStringLiteral("google_books") && !_googleKeyPresent) {
        SnackBarOptions options;
        options.duration = std::chrono::seconds(5);
        AppSnackBar::error(this, tr_(QStringLiteral("google_books_no_api_key_snackbar")), options);
    }
    rebuildChips();
    // With empty fields search() would answer with a prompt to enter a term, so a source picked
    // before typing simply waits for the next search.
    if (anyFieldFilled()) zone::spawn(search());
}

// The box already shows the new choice, so storing the filter is enough. It counts twice in a
// search: for the language sent with the query and for the languages by which groupResultsByWork
// scores.
void ExternalSearchScreen::chooseLanguage(const std::optional<QString>& value) {
    _languageFilter = value;
    if (anyFieldFilled()) zone::spawn(search());
}

void ExternalSearchScreen::setGroupedView(bool grouped) {
    // Rebuilding deletes and recreates all cards, so it is done only when the view really changes.
    if (_grouped != grouped) {
        _grouped = grouped;
        rebuildResults();
    }
    // Needed even when nothing changed: a click on the checked button unchecks it by itself, and
    // refresh sets the pair right from _grouped.
    refresh();
}

void ExternalSearchScreen::toggleFilters() {
    _filtersOpen = !_filtersOpen;
    // refresh makes the panel visible, which has to happen before the fade and the focus below, as
    // a hidden field cannot take the focus.
    refresh();
    // Closing ends here, so the panel disappears at once and only opening it fades.
    if (!_filtersOpen) return;
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(_filters->graphicsEffect());
    if (!effect) return;
    auto* fade = new QPropertyAnimation(effect, "opacity", _filters);
    fade->setDuration(200);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // Each opening creates a new animation, which deletes itself when it has run its 200 ms.
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    // With the tab reason a line edit selects its whole text, so an author already entered can be
    // overtyped at once.
    _author->setFocus(Qt::TabFocusReason);
}

bool ExternalSearchScreen::anyFieldFilled() const {
    // A source or a language alone does not make a search; at least one of the three text fields
    // has to hold something.
    return !_query->text().isEmpty() || !_author->text().isEmpty() || !_subject->text().isEmpty();
}

// ---- Search

QList<SearchWork> ExternalSearchScreen::groupResultsByWork(const QList<QJsonObject>& results) const {
    // The reading languages are passed on together with the filter, so the grouping knows which
    // editions to prefer. Without the callback they are an empty list.
    const QStringList reading = _deps.readingLanguages ? _deps.readingLanguages() : QStringList();
    return work_grouping::groupResultsByWork(results, work_grouping::scoringLanguages(_languageFilter, reading));
}

// Runs one search from the fields to the cards: it checks, clears the old state, shows the
// skeleton, waits for the reply, and then shows either the results or the error. Enter, the search
// button, a source or language choice and the first showing of the page all come through here.
QCoro::Task<> ExternalSearchScreen::search() {
    // One search at a time. The flag is set before the wait and cleared after it, on failure too,
    // so a second call in between returns here without touching the running one.
    if (_searching) {
        qDebug().noquote() << QStringLiteral("⚠️ _search() blocked: already searching (source=") +
                                  _selectedSource.value_or(QStringLiteral("null")) + u')';
        co_return;
    }
    // Tested before anything is cleared, so a search with empty fields leaves the results on the
    // screen as they are.
    if (!anyFieldFilled()) {
        AppSnackBar::info(this, tr_(QStringLiteral("enter_search_term")));
        co_return;
    }
    QPointer<ExternalSearchScreen> self(this);
    _searching = true;
    _error.reset();
    // The old results go before the request is sent, and the two calls below show that at once. A
    // search that fails therefore leaves no cards from an earlier one beside its error.
    _results.clear();
    _works.clear();
    _quotaNotice = false;
    rebuildResults();
    refresh();
    const QStringList reading = _deps.readingLanguages ? _deps.readingLanguages() : QStringList();
    ExternalSearchQuery query;
    // The fields are read before the wait, so typing while the request runs does not alter it.
    query.title = _query->text();
    query.author = _author->text();
    query.subject = _subject->text();
    query.lang = external_search_rules::languageParameter(_languageFilter, reading);
    query.source = _selectedSource;
    try {
        QCoro::Task<ExternalSearchResult> running = _deps.catalogue->searchBooksWithNotices(std::move(query));
        const ExternalSearchResult reply = co_await std::move(running);
        if (!self) co_return;
        // Results, works and notice come from the same reply with no wait in between, so the
        // cards, the count and the empty state agree with one another.
        _results = reply.results;
        _works = groupResultsByWork(_results);
        _quotaNotice = reply.googleBooksQuotaExceeded();
        qDebug().noquote() << QStringLiteral("🔍 Search returned %1 results").arg(_results.size());
        qDebug().noquote() << QStringLiteral("📚 Grouped into %1 works").arg(_works.size());
        qDebug().noquote() << QStringLiteral("🌐 Lang filter: ") + _languageFilter.value_or(QStringLiteral("null")) +
                                  QStringLiteral(" | User langs: [") + reading.join(QStringLiteral(", ")) + u']';
        QStringList sources;
        for (const QJsonObject& r : _results) {
            const QString s = externalSearchText(r, "source");
            if (!s.isEmpty() && !sources.contains(s)) sources.append(s);
        }
        qDebug().noquote() << QStringLiteral("🗂️ Sources: {") + sources.join(QStringLiteral(", ")) + u'}';
        // The log is kept short: at most five works with two editions each, so twelve works give
        // five entries. The bounds also cover shorter lists, including an empty one.
        for (qsizetype i = 0; i < std::min<qsizetype>(5, _works.size()); ++i) {
            const SearchWork& w = _works.at(i);
            qDebug().noquote() << QStringLiteral("  - ") + quoted(w.title) + QStringLiteral(": %1 edition(s)").arg(w.editions.size());
            for (qsizetype j = 0; j < std::min<qsizetype>(2, w.editions.size()); ++j) {
                const QString lang = externalSearchText(w.editions.at(j), "language");
                qDebug().noquote() << QStringLiteral("    > Lang: ") + (lang.isEmpty() ? QStringLiteral("NULL") : lang) +
                                          QStringLiteral(" | Pub: ") + externalSearchText(w.editions.at(j), "publisher");
            }
        }
    } catch (...) {
        // current_exception is only set while the handler runs, so the text is made here. It is
        // stored in _error and shown by the refresh at the end.
        const QString text = errorText(std::current_exception());
        if (self) _error = tr_(QStringLiteral("search_failed")) + QStringLiteral(": ") + text;
    }
    if (!self) co_return;
    // Success and failure both arrive here. The flag must be cleared before refresh, which would
    // otherwise keep the skeleton up and the search button disabled.
    _searching = false;
    rebuildResults();
    refresh();
}

// ---- Taking a result

QCoro::Task<ExternalSearchScreen::DuplicateChoice> ExternalSearchScreen::askDuplicate(Book existing) {
    // A callback in the dependencies takes the place of the built-in dialog. Neither branch uses
    // the screen after its wait; checking that it still exists is left to addBook.
    if (_deps.askDuplicate) co_return co_await _deps.askDuplicate(this, existing);
    const TranslateFn translate = _deps.translate;
    co_return co_await external_search_prompts::askDuplicate(this, existing, translate);
}

// Adds a search result to the library, first looking for a book with the same ISBN. If one exists,
// the user's answer decides and no new book is created; otherwise the result's fields become a new
// book. The result is taken by value, so it stays in the coroutine's frame even if the card that
// started the call is deleted during a wait.
QCoro::Task<> ExternalSearchScreen::addBook(QJsonObject result) {
    QPointer<ExternalSearchScreen> self(this);
    qDebug().noquote() << QStringLiteral("🔍 _addBook called with doc: ") +
                              QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Compact));
    const QString isbn = externalSearchText(result, "isbn");
    if (!isbn.isEmpty()) qDebug().noquote() << QStringLiteral("✅ ISBN found in doc: ") + quoted(isbn);
    else qWarning().noquote() << QStringLiteral("⚠️ WARNING: Adding book with NULL or EMPTY ISBN!");
    std::optional<QString> failure;
    try {
        // A result without an ISBN cannot be looked up, so it goes straight to the creation below.
        if (!isbn.isEmpty()) {
            const std::optional<Book> existing = co_await _deps.catalogue->findBookByIsbn(isbn);
            if (!self) co_return;
            if (existing) {
                const DuplicateChoice choice = co_await askDuplicate(*existing);
                if (!self) co_return;
                // An existing book without an id can be neither opened nor copied, so both
                // branches test for one before using it.
                if (choice == DuplicateChoice::View && existing->id() && _deps.navigator) {
                    // Percent encoding keeps the id within one path segment: "a/b" becomes "a%2Fb"
                    // and does not split the route.
                    const QString location = QStringLiteral("/books/") + QString::fromUtf8(QUrl::toPercentEncoding(*existing->id()));
                    // The lambda takes the navigator and the path as parameters and captures
                    // nothing, because a coroutine keeps copies of its parameters but not the
                    // captures of a temporary lambda, which is gone after this statement. It is
                    // spawned, not awaited, so addBook ends without waiting for the push.
                    zone::spawn([](ShellNavigator* nav, QString to) -> QCoro::Task<> { co_await nav->push(to); }(_deps.navigator, location));
                } else if (choice == DuplicateChoice::Copy && existing->id()) {
                    CopyChanges copy;
                    copy.bookId = *existing->id();
                    copy.status = QStringLiteral("available");
                    co_await _deps.catalogue->createCopy(std::move(copy));
                    if (!self) co_return;
                    // Reached only when createCopy did not throw. leave() hands this flag to the
                    // opener as the page's result.
                    _addedSomething = true;
                    if (_deps.booksChanged) _deps.booksChanged();
                    AppSnackBar::success(this, tr_(QStringLiteral("copy_added")));
                }
                // Ends the call for each answer, Cancel included, so an ISBN that is already in
                // the library never reaches the creation below.
                co_return;
            }
        }
        QJsonObject fields;
        for (const char* key : {"title", "author", "publication_year", "publisher", "isbn", "summary", "cover_url"}) {
            // Inserting an undefined value into a QJsonObject removes the key. Writing null in its
            // place keeps all seven keys in the map, also those the result lacks.
            const QJsonValue v = result.value(QLatin1String(key));
            fields.insert(QLatin1String(key), v.isUndefined() ? QJsonValue() : v);
        }
        fields.insert(QStringLiteral("reading_status"), QStringLiteral("to_read"));
        qDebug().noquote() << QStringLiteral("📚 Creating book with ISBN: ") + isbn + QStringLiteral(" | Title: ") +
                                  externalSearchText(result, "title");
        BookChanges changes = BookChanges::fromFormMap(fields);
        // A local copy keeps the hooks in the coroutine's frame, so the running snapshot does not
        // depend on the screen, which may be destroyed during the wait.
        const MilestoneHooks milestones = _deps.milestones;
        std::optional<TrackLevels> levelsBefore;
        if (milestones.snapshot) {
            QCoro::Task<std::optional<TrackLevels>> levels = milestones.snapshot();
            // The levels have to be read before createBook, so that celebrate receives the state
            // from before this book was added.
            levelsBefore = co_await std::move(levels);
            if (!self) co_return;
        }
        co_await _deps.catalogue->createBook(std::move(changes));
        if (!self) co_return;
        _addedSomething = true;
        // Everything from here on runs only after the book was created; an exception from
        // createBook skips it and leads to the failure message. The rest of the application is
        // told first, then the visible effects follow.
        if (_deps.booksChanged) _deps.booksChanged();
        if (_deps.plusOne) _deps.plusOne(this);
        if (milestones.celebrate) milestones.celebrate(this, std::move(levelsBefore));
        AppSnackBar::success(this, quoted(externalSearchText(result, "title")) + u' ' + tr_(QStringLiteral("added_to_library")));
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // The failure text is set in the handler alone. If the page is gone by now, there is no widget
    // to show it on and it is dropped.
    if (failure && self) AppSnackBar::error(this, tr_(QStringLiteral("failed_add_book")) + QStringLiteral(": ") + *failure);
}

// Hands the chosen edition to the opener as the page's result. The flag is shared with leave(), so
// a double click, or a click followed by Escape, pops once; a second pop could take away the page
// underneath.
void ExternalSearchScreen::takeEdition(const QJsonObject& result) {
    if (_closed) return;
    _closed = true;
    if (_deps.navigator) _deps.navigator->pop(QVariant(result));
}

// Opens the web page that belongs to a result after a tap on a flat card. A result for which no
// address can be worked out makes the tap do nothing.
QCoro::Task<> ExternalSearchScreen::openResultPage(QJsonObject result) {
    QPointer<ExternalSearchScreen> self(this);
    const std::optional<QString> url = BookUrlHelper::getUrl(result);
    if (!url) co_return;
    bool online = true;
    // The dependency goes before the built-in check when it is set, as openPage does below.
    // Checking first lets an offline user get a message here and no failed page elsewhere.
    if (_deps.isOnline) online = co_await _deps.isOnline();
    else online = co_await BookUrlHelper::isOnline();
    if (!self) co_return;
    if (!online) {
        AppSnackBar::info(this, tr_(QStringLiteral("no_internet_connection")));
        co_return;
    }
    // In strict mode a malformed address gives an invalid QUrl, where the tolerant mode would try
    // to correct it.
    if (_deps.openPage) _deps.openPage(*url);
    else UrlOpener::current().open(QUrl(*url, QUrl::StrictMode));
}

// The back button and Escape both end here, and only the first call has an effect.
void ExternalSearchScreen::leave() {
    if (_closed) return;
    _closed = true;
    // The opener in attach mode expects an edition, so leaving without one returns an invalid
    // variant. Otherwise the result is a bool that is true once a book or a copy was added.
    const QVariant result = _attach ? QVariant() : QVariant(_addedSomething);
    if (_deps.navigator) _deps.navigator->pop(result);
}

// ---- Events

void ExternalSearchScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A widget gets this event whenever it is shown again, for example on the way back from
    // another page. Without the flag, the first search would run again and replace the results.
    if (_started) return;
    _started = true;
    // The route's query searches once, after the first frame.
    if (_initialQueryTaken) QTimer::singleShot(0, this, [this] { zone::spawn(search()); });
    _query->setFocus(Qt::OtherFocusReason);
}

void ExternalSearchScreen::keyPressEvent(QKeyEvent* event) {
    // Escape gets here when the focused child has not used it, and acts just like the back button,
    // with the same result for the opener. Other keys go on to the base class, which lets them
    // pass up to the parent.
    if (event->key() == Qt::Key_Escape) {
        leave();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
