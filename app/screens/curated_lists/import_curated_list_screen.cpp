/*
 * Shows the catalogue of curated lists: a strip of category chips above a scrolling grid of cards,
 * the reader's languages first. Choosing a category loads its lists synchronously, rebuilds the
 * cards, then asks the lending backend which ISBNs are offered; the library's ISBNs arrive by a
 * separate task, and both answers change the counts through another rebuild. State lives in fields
 * and rebuild() turns it into widgets, so a changed field shows after that call. Import swaps the
 * page for a spinner, and a run that brought in books pops the page with true.
 */
#include "screens/curated_lists/import_curated_list_screen.h"

#include <algorithm>

#include <QApplication>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "backends/catalogue_backend.h"
#include "backends/lending_backend.h"
#include "models/book.h"
#include "screens/curated_lists/curated_book_preview.h"
#include "shared_lists/curated_lists_service.h"
#include "state/theme_provider.h"
#include "theme/accessible_colors.h"
#include "theme/app_design.h"
#include "theme/material_palette.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "utils/language_constants.h"
#include "widgets/controls/filter_chip_style.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/network_image.h"
#include "widgets/controls/text_labels.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/shell/page_navigation.h"
#include "widgets/shell/shell_navigator.h"

namespace import_curated_list_screen {
namespace {

// Lets through the icon names known here and gives "list" for anything else, so a name from the
// list data that has no match still yields an icon.
QString categoryIcon(const QString& name) {
    if (name == QLatin1String("emoji_events")) return QStringLiteral("emoji_events");
    if (name == QLatin1String("category")) return QStringLiteral("category");
    if (name == QLatin1String("auto_stories")) return QStringLiteral("auto_stories");
    if (name == QLatin1String("school")) return QStringLiteral("school");
    if (name == QLatin1String("menu_book")) return QStringLiteral("menu_book");
    return QStringLiteral("list");
}

// The name serves as object name and as style selector, so the two must agree for the colours to
// apply. Text is plain, so a tag holding angle brackets is shown as written and not read as
// markup.
QLabel* chipLabel(const QString& text, const QColor& bg, const QColor& ink, QWidget* parent, const char* name) {
    auto* chip = new QLabel(text, parent);
    chip->setObjectName(QLatin1String(name));
    chip->setTextFormat(Qt::PlainText);
    chip->setStyleSheet(QStringLiteral("QLabel#%1 { background: %2; color: %3; border-radius: 8px; padding: 2px 8px; font-size: 11px; }")
                            .arg(QLatin1String(name), cssColor(bg), cssColor(ink)));
    return chip;
}

// A list's cover across the top of its card, cropped to fill, with the title at its lower left
// over a shade that keeps it readable on any picture.
class CoverBanner final : public QWidget {
public:
    CoverBanner(const QString& url, QString title, QWidget* parent) : QWidget(parent), _title(std::move(title)) {
        setObjectName(QStringLiteral("curatedListBanner"));
        setFixedHeight(150);
        setAccessibleName(_title);
        QPointer<CoverBanner> self(this);
        // The picture may arrive after the card was thrown away by a rebuild, hence the guarded
        // pointer. Until it comes, or if it is null, paintEvent shows the tinted background with
        // the title.
        network_image::load(url, this, [self](const QPixmap& picture) {
            if (!self) return;
            self->_picture = picture;
            self->update();
        });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        // The rounded rectangle reaches 12 pixels below the widget, so its lower corners fall
        // outside and just the top two are rounded, matching the card's 12 pixel radius.
        clip.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, 12), 12, 12);
        p.setClipPath(clip);
        const ThemeData& theme = ThemeData::current();
        p.fillRect(rect(), withAlpha(theme.colors.primary, 0.35));
        if (!_picture.isNull()) {
            // Scales to cover the banner and centres the overflow. A 400 x 600 picture in a 300 x
            // 150 banner becomes 300 x 450 and is drawn from y = -150, so its middle third is
            // seen.
            const QSize scaled = _picture.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
            const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
            p.drawPixmap(target, _picture);
        }
        // The gradient runs upwards: position 0 is the bottom edge, where the title stands and the
        // shade is darkest, and it fades to nothing at the top.
        QLinearGradient shade(0, height(), 0, 0);
        shade.setColorAt(0, QColor(0, 0, 0, 160));
        shade.setColorAt(1, QColor(0, 0, 0, 0));
        p.fillRect(rect(), shade);
        QFont f = font();
        f.setPixelSize(20);
        f.setBold(true);
        p.setFont(f);
        const QRect text = rect().adjusted(16, 16, -16, -16);
        const QString shown = QFontMetrics(f).elidedText(_title, Qt::ElideRight, text.width());
        p.setPen(QColor(0, 0, 0, 200));
        // Three dark copies, shifted by a pixel or two, go down before the white text and give it
        // an outline; drawn afterwards they would cover it.
        for (const QPoint& o : {QPoint(1, 1), QPoint(-1, 1), QPoint(0, 2)}) p.drawText(text.translated(o), Qt::AlignLeft | Qt::AlignBottom, shown);
        p.setPen(Qt::white);
        p.drawText(text, Qt::AlignLeft | Qt::AlignBottom, shown);
    }

private:
    QString _title;
    QPixmap _picture;
};

}  // namespace
}  // namespace import_curated_list_screen

namespace icls = import_curated_list_screen;

// Builds the fixed frame once: the bar, the importing page, and the main page with its loading,
// empty and list panes. The chips and cards inside are made later by rebuildChips() and
// rebuildLists(). _service is chosen from _deps, so _deps has to be initialised first; without a
// service given, the shared instance is used.
ImportCuratedListScreen::ImportCuratedListScreen(Dependencies deps, QWidget* parent)
    : QWidget(parent), _deps(std::move(deps)), _service(_deps.lists ? _deps.lists : &CuratedListsService::instance()) {
    setObjectName(QStringLiteral("importCuratedListScreen"));
    // tr_() calls this function without a check, so an unset one is replaced by one that returns
    // the key itself.
    if (!_deps.import.translate) _deps.import.translate = [](const QString& key) { return key; };
    const ThemeData& theme = ThemeData::current();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("curatedListsBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    // A theme may leave the bar's colours unset, which shows as an invalid QColor; the surface
    // colours then stand in. The text colour is chosen against the background actually used.
    const QColor barBg = theme.appBar.background.isValid() ? theme.appBar.background : theme.colors.surface;
    const QColor barFg =
        accessible_colors::readableOn(barBg, theme.appBar.foreground.isValid() ? theme.appBar.foreground : theme.colors.onSurface);
    bar->setStyleSheet(QStringLiteral("#curatedListsBar { background: %1; }").arg(cssColor(barBg)));
    bar->setFixedHeight(56);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(4, 0, 16, 0);
    barRow->setSpacing(8);
    auto* back = new QPushButton(bar);
    back->setObjectName(QStringLiteral("curatedListsBack"));
    back->setIcon(material_icon::icon(QStringLiteral("arrow_back"), barFg, 24));
    back->setIconSize(QSize(24, 24));
    back->setFixedSize(44, 44);
    back->setFlat(true);
    back->setProperty("variant", QStringLiteral("text"));
    // The button has an icon and no text, so a screen reader depends on this name.
    back->setAccessibleName(tr_("back"));
    back->setToolTip(tr_("back"));
    back->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
    connect(back, &QPushButton::clicked, this, [this] { page_nav::back(this, _deps.navigator); });
    barRow->addWidget(back);
    QLabel* title = text_labels::tinted(tr_("discover_collections"), bar, barFg, "curatedListsTitle");
    title->setWordWrap(false);
    QFont tf = title->font();
    tf.setPixelSize(int(theme.text.titleLarge.size));
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    barRow->addWidget(title, 1);
    outer->addWidget(bar);

    _stack = new QStackedWidget(this);
    outer->addWidget(_stack, 1);
    // Importing: a spinner and its line.
    _importingPage = new QWidget(_stack);
    auto* ic = new QVBoxLayout(_importingPage);
    ic->addStretch(1);
    auto* spinner = new ProgressSpinner(theme.colors.primary, 40, 4, _importingPage);
    ic->addWidget(spinner, 0, Qt::AlignHCenter);
    ic->addSpacing(16);
    QLabel* importing = text_labels::tinted(tr_("importing_collection"), _importingPage,
                                            accessible_colors::readableOn(theme.scaffoldBackground, theme.colors.onSurface),
                                            "curatedListsImporting");
    importing->setAlignment(Qt::AlignHCenter);
    ic->addWidget(importing);
    ic->addStretch(1);
    _stack->addWidget(_importingPage);

    _mainPage = new QWidget(_stack);
    auto* mc = new QVBoxLayout(_mainPage);
    mc->setContentsMargins(0, 0, 0, 0);
    mc->setSpacing(0);
    _chipStrip = new QScrollArea(_mainPage);
    _chipStrip->setObjectName(QStringLiteral("curatedCategoryStrip"));
    _chipStrip->setFrameShape(QFrame::NoFrame);
    _chipStrip->setWidgetResizable(true);
    _chipStrip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No bar inside the strip's height: it scrolls with the wheel and follows the keyboard focus.
    _chipStrip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _chipStrip->setFixedHeight(56);
    _chipStrip->viewport()->setAutoFillBackground(false);
    // Wheel events reach a scroll area through its viewport, so the filter sits there and not on
    // the strip. See eventFilter().
    _chipStrip->viewport()->installEventFilter(this);
    _chipStrip->setAutoFillBackground(false);
    mc->addWidget(_chipStrip);
    _content = new QStackedWidget(_mainPage);
    _loadingPane = new QWidget(_content);
    auto* lc = new QVBoxLayout(_loadingPane);
    lc->addWidget(new ProgressSpinner(theme.colors.primary, 32, 3, _loadingPane), 0, Qt::AlignCenter);
    _content->addWidget(_loadingPane);
    _emptyLabel = text_labels::tinted(tr_("curated_no_lists"), _content,
                                      accessible_colors::readableOn(theme.scaffoldBackground, theme.colors.onSurfaceVariant),
                                      "curatedNoLists");
    _emptyLabel->setAlignment(Qt::AlignCenter);
    _content->addWidget(_emptyLabel);
    _listScroll = new QScrollArea(_content);
    _listScroll->setObjectName(QStringLiteral("curatedListScroll"));
    _listScroll->setFrameShape(QFrame::NoFrame);
    _listScroll->setWidgetResizable(true);
    _listScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _listScroll->viewport()->setAutoFillBackground(false);
    _content->addWidget(_listScroll);
    mc->addWidget(_content, 1);
    _stack->addWidget(_mainPage);
    // Stays hidden until rebuildChips() has categories to show.
    _chipStrip->hide();

    // The signal covers the whole application and gives null when focus leaves it, so just widgets
    // inside the strip are scrolled into view. Tabbing to a chip beyond the edge thus reveals it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && _chipStrip->widget() && _chipStrip->widget()->isAncestorOf(now)) _chipStrip->ensureWidgetVisible(now);
    });

    // The languages may have changed: the titles and the sections follow them.
    if (ThemeProvider* settings = _deps.import.settings) {
        // rebuildChips() makes new, unchecked chips, so the chosen category has to be marked on
        // them again. The lists are not reloaded: rebuild() makes the cards anew from _lists in
        // the current language and theme.
        connect(settings, &ThemeProvider::changed, this, [this] {
            rebuildChips();
            for (QPushButton* chip : chips()) {
                const bool on = _selectedCategoryId && chip->property("categoryId").toString() == *_selectedCategoryId;
                chip->setChecked(on);
                chip->setStyleSheet(filter_chip::styleSheet(ThemeData::current(), on));
            }
            rebuild();
        });
    }

    // The two loads start together; the counts show whatever has arrived.
    zone::spawn(loadLibraryIsbns());
    loadCategories();
}

ImportCuratedListScreen::~ImportCuratedListScreen() = default;

QString ImportCuratedListScreen::tr_(const char* key) const { return _deps.import.translate(QLatin1String(key)); }

// Reduces an ISBN to digits and capital X so that differently punctuated forms compare equal:
// "0-8044-2957-X" becomes "080442957X". The library's, the lists' and the providers' ISBNs all
// pass through here before they are compared. Text with none of these characters gives an empty
// string.
QString ImportCuratedListScreen::cleanIsbn(const QString& isbn) {
    QString out;
    out.reserve(isbn.size());
    for (const QChar c : isbn) {
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('X')) out.append(c);
    }
    return out;
}

// Picks the edition in the given language and falls back to the book's main ISBN when there is
// none. Owned counts, network counts and the provider lookup share this choice; if one of them
// chose differently, its numbers would be about other editions.
QString ImportCuratedListScreen::chosenIsbn(const CuratedBook& book, const QString& language) {
    if (book.altEditions()) {
        for (const auto& [code, isbn] : *book.altEditions()) {
            if (code == language) return cleanIsbn(isbn);
        }
    }
    return cleanIsbn(book.isbn());
}

// Names each language in the form held by the language table and keeps the order of the codes. A
// code the table lacks appears in capitals, so "xx" would be shown as "XX".
QString ImportCuratedListScreen::languageLabel(const QStringList& codes) {
    QStringList names;
    for (const QString& code : codes) {
        QString name = code.toUpper();
        for (const auto& [tag, own] : language_constants::languageNames()) {
            if (tag == code) {
                name = own;
                break;
            }
        }
        names << name;
    }
    return names.join(QStringLiteral(", "));
}

// Counts by the edition for this language, so owning another edition of a book does not add to it.
// The result is 0 until loadLibraryIsbns() has filled the set.
int ImportCuratedListScreen::countOwnedBooks(const CuratedList& list, const QString& language) const {
    int n = 0;
    for (const CuratedBook& b : list.books()) {
        if (_libraryIsbns.contains(chosenIsbn(b, language))) ++n;
    }
    return n;
}

// Counts books that are offered but not owned, so that a book is not in both figures on a card.
// With 10 books, 4 owned and 3 offered, one of which is owned, the result is 2.
int ImportCuratedListScreen::countNetworkBooks(const CuratedList& list, const QString& language) const {
    int n = 0;
    for (const CuratedBook& b : list.books()) {
        const QString isbn = chosenIsbn(b, language);
        if (!_libraryIsbns.contains(isbn) && _networkIsbns.contains(isbn)) ++n;
    }
    return n;
}

QString ImportCuratedListScreen::displayLanguage() const {
    return _deps.import.settings ? _deps.import.settings->locale().languageCode() : QStringLiteral("en");
}

// Combines the display language with the languages the user has set, through the shared resolver;
// without settings it gets "en" and an empty list. rebuildLists() splits the lists by this set.
QSet<QString> ImportCuratedListScreen::readerLanguages() const {
    const QStringList codes = language_constants::resolveReaderLanguages(
        displayLanguage(), _deps.import.settings ? _deps.import.settings->userLanguages() : QStringList());
    return QSet<QString>(codes.begin(), codes.end());
}

// Tests the states in the same order as rebuild(), so the name given matches the pane on show:
// importing outranks loading, and loading outranks an empty list. A new state needs a place in
// both.
QString ImportCuratedListScreen::shownView() const {
    if (_isImporting) return QStringLiteral("importing");
    if (_isLoading) return QStringLiteral("loading");
    return _lists.isEmpty() ? QStringLiteral("empty") : QStringLiteral("lists");
}

QList<QPushButton*> ImportCuratedListScreen::chips() const {
    if (!_chipStrip->widget()) return {};
    return _chipStrip->widget()->findChildren<QPushButton*>(QStringLiteral("curatedCategoryChip"));
}

// The cards of the current body, leaving out those hidden explicitly. The list is empty until
// rebuildLists() has set a body.
QList<QWidget*> ImportCuratedListScreen::cards() const {
    if (!_listScroll->widget()) return {};
    QList<QWidget*> out;
    for (QWidget* w : _listScroll->widget()->findChildren<QWidget*>(QStringLiteral("curatedListCard"))) {
        if (!w->isHidden()) out << w;
    }
    return out;
}

QWidget* ImportCuratedListScreen::cardOf(const QString& listId) const {
    for (QWidget* w : cards()) {
        if (w->property("listId").toString() == listId) return w;
    }
    return nullptr;
}

// Runs synchronously and ends with the first category chosen. A failure is logged and treated as
// no categories: the strip stays hidden and the empty text appears.
void ImportCuratedListScreen::loadCategories() {
    try {
        _categories = _service->loadCategories();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Error loading curated categories: ") + errorText(std::current_exception());
        _categories.clear();
    }
    _isLoading = false;
    rebuildChips();
    if (!_categories.isEmpty()) {
        // selectCategory() rebuilds by itself, so rebuild() is called directly just when there is
        // nothing to select.
        selectCategory(_categories.first().id());
    } else {
        rebuild();
    }
}

// Collects the ISBNs of the library's books for the owned counts. Without a catalogue, or when the
// fetch fails, the set is empty and the lists still show, with nothing counted as owned.
QCoro::Task<> ImportCuratedListScreen::loadLibraryIsbns() {
    QPointer<ImportCuratedListScreen> self(this);
    QSet<QString> isbns;
    try {
        CatalogueBackend* catalogue = _deps.import.catalogue;
        if (catalogue) {
            const QList<Book> books = co_await catalogue->getBooks();
            for (const Book& b : books) {
                if (b.isbn() && !b.isbn()->isEmpty()) isbns.insert(cleanIsbn(*b.isbn()));
            }
        }
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Error loading library ISBNs: ") + errorText(std::current_exception());
    }
    // The page can be closed while the books are being fetched, so no member may be touched after
    // the wait until this check has passed. That is why the ISBNs are gathered in a local set
    // first.
    if (!self) co_return;
    _libraryIsbns = isbns;
    // Set after a failed load too: it says the attempt is over, not that it succeeded.
    _libraryLoaded = true;
    rebuild();
}

// Makes a category current: resets what belonged to the previous one, marks the chip, loads the
// lists and starts the provider lookup. An id that matches no category, or a load that throws,
// leaves an empty list and so the empty text.
void ImportCuratedListScreen::selectCategory(const QString& categoryId) {
    // A running number for this choice. The lookup started below carries it and compares it on
    // return, which tells a late answer from a current one.
    const quint64 selection = ++_selection;
    _selectedCategoryId = categoryId;
    _isLoading = true;
    _showOtherLanguages = false;
    // Marks belong to the category they were asked for.
    _networkIsbns.clear();
    for (QPushButton* chip : chips()) {
        const bool on = chip->property("categoryId").toString() == categoryId;
        chip->setChecked(on);
        chip->setStyleSheet(filter_chip::styleSheet(ThemeData::current(), on));
    }
    QList<CuratedList> lists;
    for (const CuratedCategory& c : _categories) {
        if (c.id() != categoryId) continue;
        try {
            lists = _service->loadListsForCategory(c);
        } catch (...) {
            qWarning().noquote() << QStringLiteral("Error loading curated lists: ") + errorText(std::current_exception());
        }
        break;
    }
    _lists = lists;
    _isLoading = false;
    rebuild();
    // Started after rebuild(), so the cards are up while the lookup runs, and after _lists is set,
    // since the lookup collects its ISBNs from there.
    zone::spawn(loadNetworkAvailability(selection));
}

// Asks in one request which of the shown lists' books are offered, and keeps the answer if the
// category is still the same. Without a lending backend or any ISBN there is nothing to ask, and
// the cards stay as they are.
QCoro::Task<> ImportCuratedListScreen::loadNetworkAvailability(quint64 selection) {
    QPointer<ImportCuratedListScreen> self(this);
    if (!_deps.lending) co_return;
    const QString language = displayLanguage();
    QStringList isbns;
    for (const CuratedList& list : _lists) {
        for (const CuratedBook& b : list.books()) {
            const QString isbn = chosenIsbn(b, language);
            // Books without an ISBN are left out, and one that stands in several lists is asked
            // for once.
            if (!isbn.isEmpty() && !isbns.contains(isbn)) isbns << isbn;
        }
    }
    if (isbns.isEmpty()) co_return;
    QList<WishlistProvider> providers;
    try {
        LendingBackend* lending = _deps.lending;
        providers = co_await lending->getIsbnProviders(isbns);
    } catch (...) {
        // A failed lookup is treated like an answer without offers: the cards show no network
        // line, and the user is not disturbed with an error.
        providers.clear();
    }
    if (!self) co_return;
    // Counts lookups that came back, including failed and outdated ones.
    ++_networkLookupsDone;
    // An answer for a category no longer chosen says nothing about the one shown.
    if (selection != _selection || providers.isEmpty()) {
        emit settled();
        co_return;
    }
    QSet<QString> offered;
    // Cleaned like the lists' ISBNs; otherwise a hyphenated answer would match none of them.
    for (const WishlistProvider& p : providers) offered.insert(cleanIsbn(p.isbn));
    _networkIsbns = offered;
    rebuild();
}

void ImportCuratedListScreen::toggleOtherLanguages() {
    _showOtherLanguages = !_showOtherLanguages;
    rebuild();
}

// Turns the mouse wheel over the chip strip into sideways scrolling, since the strip has no
// visible bar to drag. The event is consumed there; others go on to the base class.
bool ImportCuratedListScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _chipStrip->viewport() && event->type() == QEvent::Wheel) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        // A sideways movement wins over a vertical one. The step is subtracted because turning the
        // wheel towards the user gives a negative delta: at 200, a delta of -120 moves the strip
        // to 320. The scroll bar keeps the value within its range.
        const int step = wheel->angleDelta().x() != 0 ? wheel->angleDelta().x() : wheel->angleDelta().y();
        QScrollBar* bar = _chipStrip->horizontalScrollBar();
        bar->setValue(bar->value() - step);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Two columns from 600 pixels of width, one below. The cards are rebuilt when that number changes
// and not on each resize, as a rebuild creates them all anew.
void ImportCuratedListScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int columns = event->size().width() >= 600 ? 2 : 1;
    if (columns != _columns) {
        _columns = columns;
        rebuild();
    }
}

// Replaces the whole strip with chips titled in the display language. The new chips are unchecked;
// the caller has to mark the chosen one afterwards, as selectCategory() and the settings handler
// do.
void ImportCuratedListScreen::rebuildChips() {
    if (_categories.isEmpty()) {
        _chipStrip->hide();
        return;
    }
    const QString language = displayLanguage();
    const ThemeData& theme = ThemeData::current();
    auto* strip = new QWidget;
    strip->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(8);
    for (const CuratedCategory& c : _categories) {
        auto* chip = new QPushButton(c.title(language), strip);
        chip->setObjectName(QStringLiteral("curatedCategoryChip"));
        chip->setProperty("categoryId", c.id());
        chip->setCheckable(true);
        chip->setAutoDefault(false);
        chip->setMinimumHeight(filter_chip::kMinimumHeight);
        chip->setIcon(material_icon::icon(icls::categoryIcon(c.icon()), theme.colors.onSurfaceVariant, 18));
        chip->setIconSize(QSize(18, 18));
        chip->setStyleSheet(filter_chip::styleSheet(theme, false));
        // The handler keeps its own copy of the id, as the loop's reference does not last until
        // the click.
        const QString id = c.id();
        connect(chip, &QPushButton::clicked, this, [this, id] { selectCategory(id); });
        row->addWidget(chip);
    }
    row->addStretch(1);
    // The old strip is taken out first because setWidget() would delete it on the spot;
    // deleteLater() leaves it alive until control is back in the event loop.
    QWidget* old = _chipStrip->takeWidget();
    _chipStrip->setWidget(strip);
    if (old) old->deleteLater();
    _chipStrip->show();
}

// Brings the visible page in line with the state fields. The cards are built just when lists are
// to be shown, so during an import or a load this does no more than switch pages. Ends with
// settled in each case.
void ImportCuratedListScreen::rebuild() {
    _stack->setCurrentWidget(_isImporting ? _importingPage : _mainPage);
    if (!_isImporting) {
        if (_isLoading) {
            _content->setCurrentWidget(_loadingPane);
        } else if (_lists.isEmpty()) {
            _content->setCurrentWidget(_emptyLabel);
        } else {
            rebuildLists();
            _content->setCurrentWidget(_listScroll);
        }
    }
    emit settled();
}

QWidget* ImportCuratedListScreen::sectionHeader(const QString& text, QWidget* parent) const {
    const ThemeData& theme = ThemeData::current();
    QLabel* label = text_labels::tinted(text, parent, accessible_colors::readableOn(theme.scaffoldBackground, theme.colors.onSurface),
                                        "curatedSectionHeader");
    QFont f = label->font();
    f.setPixelSize(int(theme.text.titleMedium.size));
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
    label->setContentsMargins(0, 0, 0, 8);
    // Tells assistive technology that this label is a heading, which its look alone does not
    // convey.
    label->setAccessibleDescription(QStringLiteral("heading"));
    return label;
}

// Builds a new body from _lists and swaps it in. Lists in the reader's languages come first under
// a header; the others follow behind a toggle that starts closed for each category chosen.
void ImportCuratedListScreen::rebuildLists() {
    // The old toggle goes away with the old body, so the pointer is cleared now and set again just
    // if a new toggle is made.
    _otherToggle = nullptr;
    const QString language = displayLanguage();
    const ThemeData& theme = ThemeData::current();
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    const CuratedListPartition parts = partitionCuratedListsByLanguage(_lists, readerLanguages());
    if (!parts.inReaderLanguages.isEmpty()) {
        column->addWidget(sectionHeader(tr_("curated_section_in_your_languages"), body));
        addGridRows(column, parts.inReaderLanguages, language, body);
        column->addSpacing(24);
    }
    if (!parts.otherLanguages.isEmpty()) {
        // The toggle makes sense when there is something above it. If no list is in the reader's
        // languages, the others are shown straight away, without header or toggle, so the page
        // does not look empty.
        if (!parts.inReaderLanguages.isEmpty()) {
            _otherToggle = new QPushButton(body);
            _otherToggle->setObjectName(QStringLiteral("curatedOtherLanguagesToggle"));
            _otherToggle->setFlat(true);
            _otherToggle->setAutoDefault(false);
            _otherToggle->setCursor(Qt::PointingHandCursor);
            _otherToggle->setStyleSheet(QStringLiteral("QPushButton#curatedOtherLanguagesToggle { border: none; background: transparent;"
                                                       " text-align: left; padding: 4px 0; }"));
            auto* row = new QHBoxLayout(_otherToggle);
            row->setContentsMargins(0, 4, 0, 4);
            row->setSpacing(8);
            const QColor ink = accessible_colors::readableOn(theme.scaffoldBackground, theme.colors.onSurface);
            QLabel* icon = text_labels::icon(_showOtherLanguages ? QStringLiteral("expand_less") : QStringLiteral("expand_more"), ink, 24,
                                             _otherToggle);
            // The labels lie on top of the button and would catch the mouse; made transparent to
            // it, they let a click anywhere on the row reach the toggle.
            icon->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->addWidget(icon, 0, Qt::AlignTop);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            QLabel* t = text_labels::tinted(tr_("curated_section_other_languages"), _otherToggle, ink, "curatedOtherLanguagesTitle");
            QFont f = t->font();
            f.setPixelSize(int(theme.text.titleMedium.size));
            f.setWeight(QFont::DemiBold);
            t->setFont(f);
            t->setAttribute(Qt::WA_TransparentForMouseEvents);
            texts->addWidget(t);
            // The hint with the number of hidden lists is for the closed state; once open, the
            // cards speak for themselves.
            if (!_showOtherLanguages) {
                QString hint = tr_("curated_other_languages_hint");
                hint.replace(QStringLiteral("{count}"), QString::number(parts.otherLanguages.size()));
                QLabel* h = text_labels::tinted(hint, _otherToggle,
                                                accessible_colors::readableOn(theme.scaffoldBackground, theme.colors.onSurfaceVariant),
                                                "curatedOtherLanguagesHint");
                QFont hf = h->font();
                hf.setPixelSize(int(theme.text.bodySmall.size));
                h->setFont(hf);
                h->setAttribute(Qt::WA_TransparentForMouseEvents);
                texts->addWidget(h);
            }
            row->addLayout(texts, 1);
            _otherToggle->setAccessibleName(tr_("curated_section_other_languages"));
            // A push button works out its size from its own text and icon, both absent here, and
            // not from a layout placed in it. Without this height the labels would be squeezed.
            _otherToggle->setMinimumHeight(row->sizeHint().height());
            connect(_otherToggle, &QPushButton::clicked, this, [this] { toggleOtherLanguages(); });
            column->addWidget(_otherToggle);
            if (_showOtherLanguages) {
                column->addSpacing(8);
                addGridRows(column, parts.otherLanguages, language, body);
            }
        } else {
            addGridRows(column, parts.otherLanguages, language, body);
        }
    }
    column->addStretch(1);
    // This can run inside the click handler of the toggle, which belongs to the old body. Taking
    // the body out and deleting it later keeps the button alive until its signal has returned;
    // setWidget() alone would delete it at once.
    QWidget* old = _listScroll->takeWidget();
    _listScroll->setWidget(body);
    if (old) {
        old->hide();
        old->deleteLater();
    }
}

// Adds the cards to the column, one below the other or in rows of _columns. The same function
// serves both language sections, so each starts on a row of its own.
void ImportCuratedListScreen::addGridRows(QVBoxLayout* column, const QList<CuratedList>& lists, const QString& language, QWidget* parent) {
    if (_columns <= 1) {
        for (const CuratedList& list : lists) {
            column->addWidget(buildListCard(list, language, parent));
            column->addSpacing(16);
        }
        return;
    }
    // With 5 lists and 2 columns the rows start at 0, 2 and 4, and the last has one card and one
    // empty cell.
    for (int start = 0; start < lists.size(); start += _columns) {
        auto* row = new QHBoxLayout;
        row->setSpacing(16);
        for (int i = 0; i < _columns; ++i) {
            const int at = start + i;
            if (at < lists.size()) {
                row->addWidget(buildListCard(lists[at], language, parent), 1);
            } else {
                // Takes up the free half of the last row; without it the single card would stretch
                // over the full width.
                auto* empty = new QWidget(parent);
                empty->setObjectName(QStringLiteral("curatedEmptyCell"));
                row->addWidget(empty, 1);
            }
        }
        column->addLayout(row);
        column->addSpacing(16);
    }
}

// Builds one card from the list and the current ISBN sets. Its figures are fixed at that moment,
// which is why newly arrived ISBNs need a rebuild. Parts without data, such as description,
// languages or tags, are left out together with their spacing.
QWidget* ImportCuratedListScreen::buildListCard(const CuratedList& list, const QString& language, QWidget* parent) {
    namespace ac = accessible_colors;
    const ThemeData& theme = ThemeData::current();
    // A theme's card colour may be translucent, so it is first blended with the page behind it;
    // the text colours are then chosen against what is really seen.
    const QColor cardBg = ac::composite(theme.card.color.isValid() ? theme.card.color : theme.colors.surface, theme.scaffoldBackground);
    const QColor text = ac::readableOn(cardBg, theme.colors.onSurface);
    const QColor subtle = ac::readableOn(cardBg, theme.colors.onSurfaceVariant);
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("curatedListCard"));
    card->setProperty("listId", list.id());
    card->setStyleSheet(QStringLiteral("QFrame#curatedListCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                            .arg(cssColor(cardBg), cssColor(theme.card.border.isValid() ? theme.card.border : theme.dividerColor)));
    auto* outer = new QVBoxLayout(card);
    // One pixel keeps the banner off the card's border line. With the 15 of the inner column, the
    // text stands 16 pixels from the edge.
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(0);
    // A list without titles is shown by its id, so that a card has a name in any case.
    const QString titleText = list.titles().isEmpty() ? list.id() : list.title(language);
    if (list.coverUrl() && !list.coverUrl()->trimmed().isEmpty()) {
        outer->addWidget(new icls::CoverBanner(list.coverUrl()->trimmed(), titleText, card));
    }
    auto* col = new QVBoxLayout;
    col->setContentsMargins(15, 15, 15, 15);
    col->setSpacing(0);
    outer->addLayout(col, 1);
    const int total = int(list.books().size());
    const int owned = countOwnedBooks(list, language);

    // The banner already paints the title, so the label is made when there is no cover. The test
    // mirrors the one above: a list gets one of the two, and a blank cover address counts as none.
    if (!list.coverUrl() || list.coverUrl()->trimmed().isEmpty()) {
        QLabel* title = text_labels::tinted(titleText, card, text, "curatedListTitle");
        QFont tf = title->font();
        tf.setPixelSize(int(theme.text.titleLarge.size));
        tf.setWeight(QFont::DemiBold);
        title->setFont(tf);
        col->addWidget(title);
        col->addSpacing(8);
    }
    const QString description = list.descriptions().isEmpty() ? QString() : list.description(language);
    if (!description.isEmpty()) {
        col->addWidget(text_labels::tinted(description, card, subtle, "curatedListDescription"));
        col->addSpacing(12);
    }
    if (!list.contentLanguages().isEmpty()) {
        const QColor bg = theme.colors.primaryContainer.value_or(withAlpha(theme.colors.primary, 0.15));
        // The container colour can be translucent as well, so the ink is matched to its blend with
        // the card. Themes without container colours fall back to the primary one.
        const QColor ink = ac::readableOn(ac::composite(bg, cardBg), theme.colors.onPrimaryContainer.value_or(theme.colors.primary));
        auto* holder = new QWidget(card);
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        auto* chip = new QFrame(holder);
        chip->setObjectName(QStringLiteral("curatedLanguageChip"));
        chip->setStyleSheet(QStringLiteral("QFrame#curatedLanguageChip { background: %1; border-radius: 8px; }").arg(cssColor(bg)));
        auto* chipRow = new QHBoxLayout(chip);
        chipRow->setContentsMargins(8, 2, 8, 2);
        chipRow->setSpacing(4);
        chipRow->addWidget(text_labels::icon(QStringLiteral("translate"), ink, 14, chip));
        const QString label = languageLabel(list.contentLanguages());
        QLabel* l = text_labels::tinted(label, chip, ink, "curatedLanguageLabel");
        l->setWordWrap(false);
        QFont lf = l->font();
        lf.setPixelSize(11);
        l->setFont(lf);
        chipRow->addWidget(l);
        chip->setAccessibleName(label);
        row->addWidget(chip);
        row->addStretch(1);
        col->addWidget(holder);
        col->addSpacing(8);
    }
    if (!list.tags().isEmpty()) {
        auto* holder = new QWidget(card);
        holder->setObjectName(QStringLiteral("curatedTags"));
        auto* flow = new QHBoxLayout(holder);
        flow->setContentsMargins(0, 0, 0, 0);
        flow->setSpacing(6);
        const QColor tagBg = ac::composite(withAlpha(theme.colors.onSurface, theme.colors.dark ? 0.12 : 0.06), cardBg);
        // At most four tags, since the row does not wrap and more would widen the card.
        for (int i = 0; i < std::min<int>(4, int(list.tags().size())); ++i) {
            QLabel* tag = icls::chipLabel(list.tags()[i], tagBg, ac::readableOn(tagBg, theme.colors.onSurface), holder, "curatedTagChip");
            flow->addWidget(tag);
        }
        flow->addStretch(1);
        col->addWidget(holder);
    }
    col->addSpacing(12);
    auto* progressRow = new QHBoxLayout;
    progressRow->setSpacing(10);
    auto* bar = new QProgressBar(card);
    bar->setObjectName(QStringLiteral("curatedProgressBar"));
    bar->setTextVisible(false);
    // A range from 0 to 0 would turn the bar into Qt's moving busy indicator, so the maximum is at
    // least 1 even for a list without books.
    bar->setRange(0, std::max(1, total));
    bar->setValue(total == 0 ? 0 : owned);
    bar->setFixedHeight(6);
    // The bar turns from the primary colour to green when the owned count reaches the total: 11 of
    // 12 is still primary, 12 of 12 is green.
    const QColor fill = (owned == total) ? material_palette::kGreen : theme.colors.primary;
    bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                                      " QProgressBar::chunk { background: %2; border-radius: 3px; }")
                           .arg(cssColor(withAlpha(theme.colors.onSurface, 0.12)), cssColor(fill)));
    bar->setProperty("complete", owned == total);
    progressRow->addWidget(bar, 1);
    QLabel* count = text_labels::tinted(QStringLiteral("%1 / %2").arg(owned).arg(total), card, text, "curatedProgressCount");
    count->setWordWrap(false);
    QFont cf = count->font();
    cf.setPixelSize(int(theme.text.labelMedium.size));
    cf.setWeight(QFont::Bold);
    count->setFont(cf);
    progressRow->addWidget(count);
    col->addLayout(progressRow);
    col->addSpacing(4);
    QString progress = tr_("curated_progress_label");
    // The placeholders are replaced by name, so a translation may put the two numbers in either
    // order.
    progress.replace(QStringLiteral("{owned}"), QString::number(owned));
    progress.replace(QStringLiteral("{total}"), QString::number(total));
    QLabel* pl = text_labels::tinted(progress, card, subtle, "curatedProgressLabel");
    QFont pf = pl->font();
    pf.setPixelSize(int(theme.text.bodySmall.size));
    pl->setFont(pf);
    col->addWidget(pl);
    const int network = countNetworkBooks(list, language);
    // Left out at zero, which is also the case while the lookup is running or after it failed.
    if (network > 0) {
        col->addSpacing(4);
        const QColor primary = ac::readableOn(cardBg, theme.colors.primary);
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(text_labels::icon(QStringLiteral("people"), primary, 16, card));
        QString line = tr_("curated_import_available_network");
        line.replace(QStringLiteral("{count}"), QString::number(network));
        QLabel* nl = text_labels::tinted(line, card, primary, "curatedNetworkLine");
        QFont nf = nl->font();
        nf.setPixelSize(int(theme.text.bodySmall.size));
        nl->setFont(nf);
        row->addWidget(nl, 1);
        col->addLayout(row);
    }
    col->addSpacing(8);
    col->addWidget(new CuratedBookPreview(list.books(), {}, 3, std::nullopt, _deps.import.translate, card));
    col->addSpacing(16);
    col->addStretch(1);
    auto* import = new QPushButton(material_icon::icon(QStringLiteral("add_circle_outline"), theme.colors.onPrimary, 20), tr_("import_list"),
                                   card);
    import->setObjectName(QStringLiteral("curatedImportButton"));
    import->setMinimumHeight(40);
    import->setAutoDefault(false);
    // The click comes long after this call, when _lists may have been replaced, so the handler
    // owns a copy of the list and does not hold the reference.
    const CuratedList copy = list;
    connect(import, &QPushButton::clicked, this, [this, copy] { zone::spawn(importList(copy)); });
    col->addWidget(import);
    return card;
}

// Runs one import from click to result, with the spinner page up meanwhile. The work is done by
// the function in the dependencies if one is set, else by the import dialog, which also asks the
// user for the choices.
QCoro::Task<> ImportCuratedListScreen::importList(CuratedList list) {
    // Set before the first wait and cleared at the end, the flag lets a second click during an
    // import do nothing.
    if (_isImporting) co_return;
    QPointer<ImportCuratedListScreen> self(this);
    _isImporting = true;
    rebuild();
    std::optional<int> imported;
    try {
        if (_deps.importList) {
            imported = co_await _deps.importList(this, list);
        } else {
            imported = co_await CuratedImportDialog::show(this, list, _deps.import);
        }
    } catch (...) {
        // Nothing to pass the failure on to: the user is told and stays on the catalogue.
        const QString failure = errorText(std::current_exception());
        qWarning().noquote() << QStringLiteral("Curated list import failed: ") + failure;
        if (self) AppSnackBar::error(this, tr_("error") + QStringLiteral(": ") + failure);
    }
    // The page may have been closed while the import ran; nothing of it may be used then.
    if (!self) co_return;
    _isImporting = false;
    // No value (cancelled or failed) and 0 books both keep the user on the catalogue. With 3 books
    // imported the page is popped, and the true tells the page below that something changed.
    if (imported && *imported > 0) {
        ShellNavigator* nav = page_nav::navigatorFor(this, _deps.navigator);
        if (nav && nav->canPop()) {
            nav->pop(QVariant(true));
            co_return;
        }
    }
    // Reached when the page stays open, also after an import with nowhere to pop to. The flag has
    // been cleared just before, so this replaces the spinner with the lists.
    rebuild();
}
