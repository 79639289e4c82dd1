/*
 * Fills a modal sheet with shortcuts for adding, scanning and finding books, and opens two dialogs
 * from it, one to create a shelf and one to pick a shelf for inventory. A press typically copies
 * what it needs from the sheet, closes the enclosing overlay and only then starts a coroutine that
 * pushes a route and waits for its result. The typed results of those pages decide whether
 * callbacks run and whether another page follows. Services, request and callbacks are passed by
 * value because the coroutines and dialogs can outlive the sheet, and widgets used after a wait
 * are held in QPointer. Views lent by the calling screen are moved into the sheet and handed back
 * by its destructor.
 */
#include "screens/quick_actions/quick_actions_sheet.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include "state/app_globals.h"
#include "backends/catalogue_backend.h"
#include "models/tag.h"
#include "navigation/route_texts.h"
#include "platform/preferences_store.h"
#include "theme/app_design.h"
#include "theme/material_palette.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/shell/action_card.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/shell/shell_navigator.h"

namespace {

// Coroutine bodies take their texts from here (literals inside them trip the compiler).
QString kShelvesByTag() { return QStringLiteral("/shelves?tag="); }
QString kCustomSlotKey() { return QStringLiteral("quick_action_custom_slot"); }

// As a URL query component, the way the router's links are written.
QString encodeComponent(const QString& text) {
    // Besides letters, digits and "-._~", which Qt leaves alone, the characters !*'() stay as they
    // are. The rest is escaped as UTF-8, so "Art & co" becomes "Art%20%26%20co" and its "&" cannot
    // start a new query parameter.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!*'()")));
}

// With no translation function the key itself becomes the text. Callers can therefore call the
// result without testing it, where calling an empty std::function would throw.
TranslateFn lookupOf(const QuickActionsServices& services) {
    if (services.translate) return services.translate;
    return [](const QString& key) { return key; };
}

// The result is a reference: a store given through the services has to outlive whatever keeps it,
// such as the configurable card built below.
PreferencesStore& preferencesOf(const QuickActionsServices& services) {
    return services.preferences ? *services.preferences : PreferencesStore::instance();
}

// Tests the exact type, with no conversion. An invalid value or a bool is not an id, but an empty
// string would pass.
bool isBookId(const QVariant& value) { return value.typeId() == QMetaType::QString; }
// Stricter than toBool() alone, which would also turn a non-zero number or the text "true" into
// true.
bool isTrue(const QVariant& value) { return value.typeId() == QMetaType::Bool && value.toBool(); }

// The parameters are values because the coroutine goes on after its caller has returned, when
// references to the caller's locals would dangle. `onDone` runs once the push has completed,
// whatever the page returned, and may be empty.
QCoro::Task<> pushAndForget(ShellNavigator* nav, QString route, QVariant extra, std::function<void()> onDone) {
    co_await nav->push(route, extra);
    if (onDone) onDone();
}

// Scan an ISBN, then add it: `onAdded` when the add screen saved a book, and its details after.
QCoro::Task<> scanThenAdd(ShellNavigator* nav, QVariantMap extra, std::function<void()> onAdded, bool openDetails) {
    const QVariant isbn = co_await nav->push(kScanRoute());
    // A result that is not a string ends the flow here, before the add page is pushed.
    if (!isBookId(isbn)) co_return;
    // `extra` is the coroutine's own copy, so the ISBN joins the shelf and collection keys without
    // changing the caller's map.
    extra.insert(kIsbnKey(), isbn);
    const QVariant added = co_await nav->push(kAddRoute(), QVariant(extra));
    // Two tests of different strength: a non-null result is enough to report a book as added,
    // while opening the details also needs a string, since the id becomes part of the route. A
    // result of true would thus run `onAdded` and open nothing.
    if (!added.isValid() || added.isNull()) co_return;
    if (onAdded) onAdded();
    if (openDetails && isBookId(added)) {
        const QString details = kBooksPrefix() + added.toString();
        co_await nav->push(details);
    }
}

// Takes a QVariant and not a map, so that the caller can pass an invalid value for "no extra". The
// details page opens only when the add page returns a string id.
QCoro::Task<> addThenOpen(ShellNavigator* nav, QVariant extra) {
    const QVariant added = co_await nav->push(kAddRoute(), extra);
    if (!isBookId(added)) co_return;
    const QString details = kBooksPrefix() + added.toString();
    co_await nav->push(details);
}

// A bool true from the search page is what counts as "a book was added"; other results end
// silently.
QCoro::Task<> searchOnline(ShellNavigator* nav, std::function<void()> onAdded) {
    const QVariant result = co_await nav->push(kSearchRoute());
    if (isTrue(result) && onAdded) onAdded();
}

// `shelfName` is used twice by the caller, inside `extra` for the scan page and here for the link
// afterwards. Nothing happens after the scan unless the page returns true.
QCoro::Task<> batchScanShelf(ShellNavigator* nav, QVariantMap extra, QString shelfName, std::function<void()> onDone) {
    const QVariant result = co_await nav->push(kScanRoute(), QVariant(extra));
    if (!isTrue(result)) co_return;
    if (onDone) onDone();
    // For a shelf named "Sci Fi" this goes to /shelves?tag=Sci%20Fi. The callback has run by then,
    // so whatever it refreshes is started before the shelf page is asked for.
    nav->go(kShelvesByTag() + encodeComponent(shelfName));
}

// Runs after the dialog has been closed, so the outcome is reported in a snack bar on `host`. That
// window may disappear while the request is pending, hence the QPointer. `catalogue` is a plain
// pointer and must stay alive until the request ends.
QCoro::Task<> createShelf(CatalogueBackend* catalogue, QString name, std::optional<QString> parentId, QPointer<QWidget> host,
                          QString createdText, std::function<void()> onCreated) {
    try {
        co_await catalogue->createTag(name, parentId);
    } catch (...) {
        // The exception has to be fetched inside the handler, as std::current_exception() is null
        // once the handler has been left.
        const QString message = errorText(std::current_exception());
        if (host) AppSnackBar::error(host, message);
        co_return;
    }
    // The callback does not depend on the window: when `host` is gone the message is dropped, but
    // `onCreated` still runs because the shelf exists.
    if (host) AppSnackBar::success(host, createdText);
    if (onCreated) onCreated();
}

// Every shelf, or none when loading fails.
QCoro::Task<QList<Tag>> loadShelves(CatalogueBackend* catalogue) {
    // A missing backend and a failed request both give an empty list, so callers cannot tell them
    // from a library without shelves. It also means that awaiting this does not throw for a failed
    // request.
    if (!catalogue) co_return QList<Tag>();
    try {
        QList<Tag> list = co_await catalogue->getTags();
        co_return list;
    } catch (...) {
        co_return QList<Tag>();
    }
}

// The parent is the top-level window and not `context` itself, so the dialog does not depend on
// the sheet that is closed while it finishes. WA_DeleteOnClose makes the dialog delete itself, so
// a pointer kept across a wait has to be a QPointer.
QDialog* newDialog(QWidget* context, const QString& objectName, const QString& title) {
    auto* dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(objectName);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(320);
    return dialog;
}

QLabel* sheetTitle(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("dialogTitle"));
    QFont font = label->font();
    font.setPixelSize(18);
    font.setWeight(QFont::Bold);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

// takeAt() passes the item to the caller, which must delete it. For a nested layout the item is
// the layout object itself, so it is emptied first and then deleted by the same line. Widgets go
// through deleteLater() and stay children of their parent until the event loop runs.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        if (QLayout* inner = item->layout()) clearLayout(inner);
        delete item;
    }
}

// The add button: a full-width bar in the primary colour's gradient.
class GradientButton final : public QPushButton {
public:
    GradientButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(50);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    // The base class is not called, so the style draws nothing here: the pressed, hovered and
    // focused looks and the text all have to be painted below.
    void paintEvent(QPaintEvent*) override {
        const ThemeData& theme = ThemeData::current();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QColor primary = theme.colors.primary;
        QLinearGradient gradient(box.topLeft(), box.bottomRight());
        gradient.setColorAt(0, primary);
        // darker() takes a percentage where 100 means unchanged, so the far corner is a little
        // darker than the primary colour at rest and clearly darker while pressed.
        gradient.setColorAt(1, primary.darker(isDown() ? 135 : 118));
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        p.drawRoundedRect(box, 12, 12);
        // A thin white veil, 24 of 255 in alpha, marks hovering. It is left out while pressed so
        // that it does not weaken the darker gradient.
        if (underMouse() && !isDown()) {
            p.setBrush(QColor(255, 255, 255, 24));
            p.drawRoundedRect(box, 12, 12);
        }
        const QColor ink = theme.colors.onPrimary;
        QFont font = this->font();
        font.setWeight(QFont::DemiBold);
        font.setPixelSize(15);
        const QFontMetricsF fm(font);
        // Room for the text after side margins and icon. A button 360 wide has a box of 359, which
        // leaves 299 for the label; with the 22 icon and the 8 gap the content is then at most 329
        // wide and starts at 15.5. The text is measured with the font it is drawn with, otherwise
        // the centring would be off.
        const qreal available = box.width() - 32 - 28;
        const QString label = fm.elidedText(text(), Qt::ElideRight, available);
        const qreal contentWidth = 22 + 8 + fm.horizontalAdvance(label);
        const qreal left = box.center().x() - contentWidth / 2;
        material_icon::paint(p, QRectF(left, box.center().y() - 11, 22, 22), QStringLiteral("add"), ink, 22);
        p.setFont(font);
        p.setPen(ink);
        p.drawText(QRectF(left + 30, box.top(), available, box.height()), Qt::AlignLeft | Qt::AlignVCenter, label);
        if (hasFocus()) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(ink, 2));
            p.drawRoundedRect(box.adjusted(3, 3, -3, -3), 9, 9);
        }
    }
};

// The bolt in its purple-tinted square.
class BoltBadge final : public QWidget {
public:
    explicit BoltBadge(QWidget* parent) : QWidget(parent) { setFixedSize(40, 40); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor purple(0x9C, 0x27, 0xB0);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(purple, ThemeData::current().colors.dark ? 0.25 : 0.12));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        // On a dark theme the bolt is lightened so that it stands out from its own purple tint.
        // The theme is read at each paint, so a change shows with the next repaint.
        const QColor ink = ThemeData::current().colors.dark ? purple.lighter(160) : purple;
        material_icon::paint(p, QRectF(rect()), QStringLiteral("bolt"), ink, 24);
    }
};

}  // namespace

// ---- The search field -------------------------------------------------------------------------

ActionSearchBar::ActionSearchBar(QuickActionsServices services, std::function<void()> onBookAdded, QWidget* parent)
    : QWidget(parent), _services(std::move(services)), _onBookAdded(std::move(onBookAdded)) {
    setObjectName(QStringLiteral("actionSearchBar"));
    const TranslateFn tr = lookupOf(_services);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    _field = new QLineEdit(this);
    _field->setObjectName(QStringLiteral("quickActionSearchField"));
    _field->setPlaceholderText(tr(QStringLiteral("quick_action_search_hint")));
    _field->setAccessibleName(tr(QStringLiteral("quick_action_search_hint")));
    _field->setClearButtonEnabled(true);
    _field->setMinimumHeight(40);
    _field->addAction(material_icon::icon(QStringLiteral("search"), ThemeData::current().colors.onSurfaceVariant, 20),
                      QLineEdit::LeadingPosition);
    layout->addWidget(_field);
    _box = new QFrame(this);
    _box->setObjectName(QStringLiteral("quickActionSuggestions"));
    // The rule names the object because QLabel is a QFrame too: a plain QFrame selector would also
    // draw this border around the chevron labels inside the rows.
    _box->setStyleSheet(QStringLiteral("QFrame#quickActionSuggestions { border: 1px solid %1; border-radius: 12px; background: %2; }")
                            .arg(ThemeData::current().colors.outline.name(), ThemeData::current().colors.surface.name()));
    auto* boxLayout = new QVBoxLayout(_box);
    boxLayout->setContentsMargins(4, 4, 4, 4);
    boxLayout->setSpacing(0);
    _box->hide();
    layout->addWidget(_box);
    connect(_field, &QLineEdit::textChanged, this, &ActionSearchBar::_onChanged);
    connect(_field, &QLineEdit::returnPressed, this, &ActionSearchBar::submit);
}

// Limited to direct children of the box. The list follows the order in which the rows were
// created, which _onChanged relies on for the Tab order.
QList<QPushButton*> ActionSearchBar::suggestionRows() const {
    return _box->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly);
}

// Rebuilds the whole list at each change of the text: old rows out, one row per matching action
// in, then box visibility and Tab order, and finally the signal.
void ActionSearchBar::_onChanged(const QString& text) {
    _suggestions = quick_actions::suggestionsFor(text);
    clearLayout(_box->layout());
    // clearLayout() has merely scheduled the old rows for deletion, so they are still children of
    // the box. Without deleting them now, suggestionRows() below would return them together with
    // the new rows and put them in the Tab order.
    for (QPushButton* old : suggestionRows()) delete old;
    const ThemeData& theme = ThemeData::current();
    const TranslateFn tr = lookupOf(_services);
    for (const QuickActionDef& action : _suggestions) {
        auto* row = new QPushButton(material_icon::icon(action.icon, action.color, 22), tr(action.labelKey), _box);
        row->setObjectName(QStringLiteral("suggestion:") + action.id);
        row->setFlat(true);
        row->setIconSize(QSize(22, 22));
        row->setMinimumHeight(40);
        row->setCursor(Qt::PointingHandCursor);
        row->setStyleSheet(listRowStyleSheet());
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 8, 0);
        rowLayout->addStretch(1);
        auto* chevron = new QLabel(row);
        chevron->setPixmap(material_icon::pixmap(QStringLiteral("chevron_right"), theme.colors.onSurfaceVariant, 20,
                                                 devicePixelRatioF()));
        // The label covers part of the button; without this attribute a click on the chevron would
        // not reach the row.
        chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
        rowLayout->addWidget(chevron);
        // `action` refers to an element of _suggestions, which the next keystroke replaces, so the
        // click handler keeps a copy.
        const QuickActionDef chosen = action;
        connect(row, &QPushButton::clicked, this, [this, chosen] { executeAction(chosen); });
        _box->layout()->addWidget(row);
    }
    _box->setVisible(!_suggestions.isEmpty());
    // Rows made now would come last in the Tab order: they follow the field instead.
    QWidget* previous = _field;
    for (QPushButton* row : suggestionRows()) {
        QWidget::setTabOrder(previous, row);
        previous = row;
    }
    // Emitted last, after the box has been filled and shown or hidden, because the sheet measures
    // its content in response.
    emit suggestionsChanged();
}

// The navigator, window, services and callback are copied into locals first, since the bar is
// inside the overlay being closed and may go with it. Nothing after closeSheetOf() reads a member.
void ActionSearchBar::executeAction(const QuickActionDef& action) {
    ShellNavigator* nav = _services.navigator;
    QPointer<QWidget> window = this->window();
    const QuickActionsServices services = _services;
    const std::function<void()> onBookAdded = _onBookAdded;
    QuickActionsSheet::closeSheetOf(this);
    // Handled before the navigator test because the invite screen needs a window and no navigator.
    if (action.id == QLatin1String("share_library")) {
        if (services.showInviteScreen && window) services.showInviteScreen(window);
        return;
    }
    if (!nav) return;
    if (action.id == QLatin1String("scan_barcode")) {
        // No shelf or collection is passed, and the false keeps the new book's details from
        // opening after the scan, unlike the sheet's own scan card.
        zone::spawn(scanThenAdd(nav, {}, onBookAdded, false));
        return;
    }
    // Actions that are plain links are resolved by this lookup. The batch scan follows separately
    // because it needs an extra value besides its route; an id matching no branch just closes the
    // sheet.
    if (const std::optional<QString> route = quick_actions::actionRoute(action.id)) {
        zone::spawn(pushAndForget(nav, *route, QVariant(), {}));
        return;
    }
    if (action.id == QLatin1String("batch_scan")) {
        zone::spawn(pushAndForget(nav, kScanRoute(), QVariantMap{{QStringLiteral("batch"), true}}, {}));
    }
}

// Enter searches the library for the typed text and does not pick a suggestion. An empty field
// leaves the sheet open. The text is read before closing because the field belongs to the sheet.
void ActionSearchBar::submit() {
    const QString text = _field->text();
    if (text.isEmpty()) return;
    ShellNavigator* nav = _services.navigator;
    QuickActionsSheet::closeSheetOf(this);
    // Typing "war & peace" gives /books?q=war%20%26%20peace.
    if (nav) nav->go(QStringLiteral("/books?q=") + encodeComponent(text));
}

// ---- The sheet ----------------------------------------------------------------------------------

QuickActionsSheet::QuickActionsSheet(QuickActionsServices services, QuickActionsRequest request, QWidget* parent)
    : QWidget(parent), _services(std::move(services)), _request(std::move(request)) {
    setObjectName(QStringLiteral("quickActionsSheet"));
    const TranslateFn tr = lookupOf(_services);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    // The content is resized to the viewport's width, so scrolling is needed in height only.
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    // Tab goes from control to control; the wheel still scrolls a short window.
    _scroll->setFocusPolicy(Qt::NoFocus);
    _inner = new QWidget(_scroll);
    _inner->setObjectName(QStringLiteral("quickActionsContent"));
    _inner->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(_inner);
    layout->setContentsMargins(20, 16, 20, 20);
    layout->setSpacing(14);

    // A handle that says the panel is a sheet.
    auto* handle = new QWidget(_inner);
    handle->setFixedSize(40, 4);
    handle->setStyleSheet(style_sheets::roundedFill(ThemeData::current().dividerColor, 2));
    layout->addWidget(handle, 0, Qt::AlignHCenter);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new BoltBadge(_inner));
    auto* title = new QLabel(tr(QStringLiteral("quick_actions_title")), _inner);
    title->setObjectName(QStringLiteral("quickActionsTitle"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(20);
    titleFont.setWeight(QFont::Bold);
    title->setFont(titleFont);
    header->addWidget(title, 1);
    layout->addLayout(header);

    _searchBar = new ActionSearchBar(_services, _request.onBookAdded, _inner);
    layout->addWidget(_searchBar);
    // The panel grows with the suggestions, so that they show under the field.
    connect(_searchBar, &ActionSearchBar::suggestionsChanged, this, [this] {
        // The content takes its new size first; updateGeometry() then tells the surrounding layout
        // that sizeHint(), which is computed from that content, has changed.
        _inner->adjustSize();
        updateGeometry();
    });

    // Named after the shelf or the collection the book goes to.
    const std::optional<QString> destination = _request.shelfName ? _request.shelfName : _request.collectionName;
    // The shelf name wins when both names are given. Only names are looked at, so a request with
    // an id but no name gets the general label.
    const QString addLabel = destination ? tr(QStringLiteral("add_book_to_title")) + QLatin1Char(' ') + *destination
                                         : tr(QStringLiteral("add_book_button"));
    _addButton = new GradientButton(addLabel, _inner);
    _addButton->setObjectName(QStringLiteral("quickAddBook"));
    _addButton->setAccessibleName(addLabel);
    connect(_addButton, &QPushButton::clicked, this, &QuickActionsSheet::_onAddPressed);
    layout->addWidget(_addButton);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* scan = new QuickActionCard(QStringLiteral("qr_code_scanner"), material_palette::kOrange,
                                     tr(QStringLiteral("quick_scan_barcode")), [this] { _onScanPressed(); }, {}, false, _inner);
    scan->setObjectName(QStringLiteral("quickActionCard:scan_barcode"));
    auto* search = new QuickActionCard(QStringLiteral("travel_explore"), material_palette::kBlue,
                                       tr(QStringLiteral("quick_search_online")), [this] { _onSearchPressed(); }, {}, false,
                                       _inner);
    search->setObjectName(QStringLiteral("quickActionCard:search_online"));
    QWidget* third = _buildThirdCard(_inner);
    _cards = {scan, search, third};
    // The equal stretch gives the three cards the same share of the row, whether the third is the
    // screen's own card or the configurable one.
    for (QWidget* card : _cards) row->addWidget(card, 1);
    layout->addLayout(row);

    if (!_request.extras.isEmpty()) {
        for (QWidget* extra : _request.extras) {
            if (!extra) continue;
            // The present parent has to be noted before setParent() replaces it, because the
            // destructor uses it to hand the view back.
            _borrowed.append({QPointer<QWidget>(extra), QPointer<QWidget>(extra->parentWidget())});
            extra->setParent(_inner);
            layout->addWidget(extra);
            // Qt hides a widget when its parent changes, so it has to be shown again explicitly.
            extra->show();
        }
    }
    layout->addStretch(1);
    _scroll->setWidget(_inner);
    outer->addWidget(_scroll);
    // The field takes the keyboard first: the sheet is mostly opened to type an action.
    setFocusProxy(_searchBar->field());
    // In a short window the control the keyboard reaches scrolls into view.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // The signal covers the whole application, and `now` is null when no widget has the focus,
        // so anything outside this sheet's content is ignored.
        if (now && _inner->isAncestorOf(now)) _scroll->ensureWidgetVisible(now, 8, 8);
    });
}

QuickActionsSheet::~QuickActionsSheet() {
    // The screen's extra views and custom card belong to the screen, which may open the sheet again.
    for (auto& [view, owner] : _borrowed) {
        // This runs before the QWidget destructor deletes the remaining children, so the views
        // moved out here escape that deletion. A view destroyed in the meantime shows as a null
        // QPointer and is skipped.
        if (!view) continue;
        view->hide();
        view->setParent(owner);
    }
}

// Measured from the content, since a scroll area's own hint is capped by Qt and could cut a tall
// sheet short. Content of 280 by 410 gives 320 by 412.
QSize QuickActionsSheet::sizeHint() const {
    const QSize inner = _inner->sizeHint();
    return {std::max(inner.width(), 320), inner.height() + 2};
}

// The third slot holds the screen's own card when the request brings one; it is borrowed like the
// extra views. Otherwise a card is built whose action can be chosen among four.
QWidget* QuickActionsSheet::_buildThirdCard(QWidget* parent) {
    if (_request.customCard) {
        QWidget* custom = _request.customCard;
        _borrowed.append({QPointer<QWidget>(custom), QPointer<QWidget>(custom->parentWidget())});
        custom->setParent(parent);
        custom->show();
        return custom;
    }
    // Just the sharing handler is taken from the common set. The others are made here because they
    // report to different callbacks: inventory to `onBookAdded`, a new shelf to `onShelfCreated`.
    const QuickActionHandlers common = buildCommonHandlers(this, _services, [] {});
    QuickActionHandlers handlers;
    handlers.insert(QStringLiteral("share_library"), common.value(QStringLiteral("share_library")));
    const QuickActionsServices services = _services;
    const std::function<void()> onBookAdded = _request.onBookAdded;
    const std::function<void()> onShelfCreated = _request.onShelfCreated;
    handlers.insert(QStringLiteral("inventory"),
                    [this, services, onBookAdded] { showShelfPickerForInventory(this, services, onBookAdded); });
    handlers.insert(QStringLiteral("create_shelf"),
                    [this, services, onShelfCreated] { showCreateShelfDialog(this, services, onShelfCreated); });
    handlers.insert(QStringLiteral("add_manual"), [this, services] {
        ShellNavigator* nav = services.navigator;
        closeSheetOf(this);
        if (nav) zone::spawn(pushAndForget(nav, kAddRoute(), QVariant(), {}));
    });
    // The ids offered and the keys of `handlers` have to stay in step: an id added to the list
    // needs a handler inserted above.
    return new ConfigurableActionCard(kCustomSlotKey(), QStringLiteral("share_library"),
                                      {QStringLiteral("share_library"), QStringLiteral("inventory"),
                                       QStringLiteral("create_shelf"), QStringLiteral("add_manual")},
                                      handlers, preferencesOf(_services), lookupOf(_services), parent);
}

namespace {

// The shelf and the collection the sheet was opened for, as the add and scan routes take them.
QVariantMap quickActionsRouteExtra(const QuickActionsRequest& request) {
    // An id without a name serves as its own name, so shelfId "12" alone gives shelfName "12" as
    // well. A name without an id is left out, and a request with neither id gives an empty map.
    QVariantMap extra;
    if (request.shelfId) {
        extra.insert(QStringLiteral("shelfId"), *request.shelfId);
        extra.insert(QStringLiteral("shelfName"), request.shelfName.value_or(*request.shelfId));
    }
    if (request.collectionId) {
        extra.insert(QStringLiteral("collectionId"), *request.collectionId);
        extra.insert(QStringLiteral("collectionName"), request.collectionName.value_or(*request.collectionId));
    }
    return extra;
}

}  // namespace

void QuickActionsSheet::_onAddPressed() {
    ShellNavigator* nav = _services.navigator;
    const QVariantMap extra = quickActionsRouteExtra(_request);
    closeSheetOf(this);
    // No shelf and no collection: no map at all, not an empty one.
    if (nav) zone::spawn(addThenOpen(nav, extra.isEmpty() ? QVariant() : QVariant(extra)));
}

void QuickActionsSheet::_onScanPressed() {
    ShellNavigator* nav = _services.navigator;
    const QVariantMap extra = quickActionsRouteExtra(_request);
    const std::function<void()> onBookAdded = _request.onBookAdded;
    closeSheetOf(this);
    // The true opens the details of the new book once it has been saved, after `onBookAdded` has
    // run.
    if (nav) zone::spawn(scanThenAdd(nav, extra, onBookAdded, true));
}

void QuickActionsSheet::_onSearchPressed() {
    ShellNavigator* nav = _services.navigator;
    const std::function<void()> onBookAdded = _request.onBookAdded;
    closeSheetOf(this);
    if (nav) zone::spawn(searchOnline(nav, onBookAdded));
}

// The returned function keeps its own copy of the services and can be called repeatedly. Each call
// makes a new sheet without a parent, so the caller has to take ownership.
std::function<QWidget*(const QuickActionsRequest&)> QuickActionsSheet::factory(QuickActionsServices services) {
    return [services](const QuickActionsRequest& request) -> QWidget* { return new QuickActionsSheet(services, request); };
}

// Climbs from `context` itself to the nearest overlay and closes that one alone. With no overlay
// above, nothing happens, so the same handlers also work for widgets outside a sheet.
void QuickActionsSheet::closeSheetOf(QWidget* context) {
    for (QWidget* w = context; w; w = w->parentWidget()) {
        if (auto* overlay = qobject_cast<ModalOverlay*>(w)) {
            overlay->close();
            return;
        }
    }
}

// The handlers may be called long after this returns, when `context` can be gone, so they hold it
// in a QPointer and keep copies of the rest.
QuickActionHandlers QuickActionsSheet::buildCommonHandlers(QWidget* context, const QuickActionsServices& services,
                                                          std::function<void()> onDone) {
    QPointer<QWidget> where(context);
    // Shared path of the plain links: close the sheet, push the page, then run `onDone` when that
    // page has finished. If the widget is gone the navigation still takes place; there is just no
    // sheet to close.
    auto go = [where, services, onDone](QString path, QVariant extra = QVariant()) {
        ShellNavigator* nav = services.navigator;
        if (where) closeSheetOf(where);
        if (nav) zone::spawn(pushAndForget(nav, std::move(path), std::move(extra), onDone));
    };
    const QString settingsWizard = QStringLiteral("/settings/migration-wizard");
    QuickActionHandlers handlers;
    handlers.insert(QStringLiteral("scan_barcode"), [go] { go(QStringLiteral("/scan")); });
    handlers.insert(QStringLiteral("search_online"), [go] { go(QStringLiteral("/search/external")); });
    handlers.insert(QStringLiteral("add_manual"), [go] { go(QStringLiteral("/books/add")); });
    handlers.insert(QStringLiteral("batch_scan"),
                    [go] { go(QStringLiteral("/scan"), QVariantMap{{QStringLiteral("batch"), true}}); });
    for (const char* id : {"import_csv", "import_gleeph", "import_goodreads"}) {
        handlers.insert(QLatin1String(id), [go, settingsWizard] { go(settingsWizard); });
    }
    handlers.insert(QStringLiteral("import_shared_list"), [go] { go(QStringLiteral("/shared-lists/import")); });
    handlers.insert(QStringLiteral("manage_shelves"), [go] { go(QStringLiteral("/shelves-management")); });
    handlers.insert(QStringLiteral("my_contacts"), [go] { go(QStringLiteral("/contacts")); });
    // This handler and the one for a new shelf leave the sheet open. The dialogs close it
    // themselves once a shelf has been chosen or a name confirmed, so cancelling returns to the
    // sheet.
    handlers.insert(QStringLiteral("inventory"), [where, services, onDone] {
        if (where) showShelfPickerForInventory(where, services, onDone);
    });
    handlers.insert(QStringLiteral("create_shelf"), [where, services, onDone] {
        if (where) showCreateShelfDialog(where, services, onDone);
    });
    handlers.insert(QStringLiteral("share_library"), [where, services] {
        if (!where) return;
        // The window is looked up before closing, as `where` may be null afterwards.
        QPointer<QWidget> window = where->window();
        closeSheetOf(where);
        if (services.showInviteScreen && window) services.showInviteScreen(window);
    });
    return handlers;
}

// ---- Create a shelf -----------------------------------------------------------------------------

QDialog* QuickActionsSheet::showCreateShelfDialog(QWidget* context, const QuickActionsServices& services,
                                                  std::function<void()> onCreated) {
    const TranslateFn tr = lookupOf(services);
    // A function in the services overrides the global setting, and it is asked anew for each
    // dialog.
    const bool hierarchical = services.hierarchicalShelves ? services.hierarchicalShelves() : hierarchicalTagsEnabled;
    QDialog* dialog = newDialog(context, QStringLiteral("createShelfDialog"), tr(QStringLiteral("create_shelf")));
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(8);
    layout->addWidget(sheetTitle(tr(QStringLiteral("create_shelf")), dialog));
    auto* nameLabel = new QLabel(tr(QStringLiteral("shelf_name")), dialog);
    auto* name = new QLineEdit(dialog);
    name->setObjectName(QStringLiteral("shelfNameField"));
    name->setPlaceholderText(tr(QStringLiteral("shelf_name_hint")));
    name->setAccessibleName(tr(QStringLiteral("shelf_name")));
    name->setMinimumHeight(36);
    nameLabel->setBuddy(name);
    auto* required = new QLabel(tr(QStringLiteral("field_required")), dialog);
    required->setObjectName(QStringLiteral("shelfNameError"));
    required->setStyleSheet(style_sheets::ink(ThemeData::current().colors.error.name()));
    required->hide();
    layout->addWidget(nameLabel);
    layout->addWidget(name);
    layout->addWidget(required);
    auto* parentLabel = new QLabel(tr(QStringLiteral("parent_shelf")), dialog);
    auto* parentPicker = new QComboBox(dialog);
    parentPicker->setObjectName(QStringLiteral("parentShelfPicker"));
    parentPicker->setAccessibleName(tr(QStringLiteral("parent_shelf")));
    parentPicker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    parentPicker->setMinimumContentsLength(20);
    parentLabel->setBuddy(parentPicker);
    parentLabel->hide();
    parentPicker->hide();
    layout->addWidget(parentLabel);
    layout->addWidget(parentPicker);
    layout->addSpacing(8);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(tr(QStringLiteral("cancel")), dialog);
    cancel->setObjectName(QStringLiteral("createShelfCancel"));
    auto* create = new QPushButton(tr(QStringLiteral("create")), dialog);
    create->setObjectName(QStringLiteral("createShelfConfirm"));
    create->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(create);
    layout->addLayout(buttons);

    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(name, &QLineEdit::textChanged, dialog, [required](const QString& text) {
        // The message goes away at the first character that is not a space; spaces alone would be
        // refused again.
        if (!text.trimmed().isEmpty()) required->hide();
    });
    QPointer<QWidget> where(context);
    CatalogueBackend* catalogue = services.catalogue;
    const QString createdText = tr(QStringLiteral("shelf_created"));
    // The captured field and picker pointers are children of the dialog, which is also the
    // connection's context, so the handler cannot run after they have been destroyed.
    QObject::connect(create, &QPushButton::clicked, dialog, [=] {
        // "  Poetry " is saved as "Poetry", while a name of spaces only shows the error and keeps
        // the dialog open.
        const QString trimmed = name->text().trimmed();
        if (trimmed.isEmpty()) {
            required->show();
            name->setFocus();
            return;
        }
        // Has to be read before accept(): isVisible() is false once the dialog is hidden, and the
        // chosen parent would be lost. While the shelves are still loading the picker is hidden,
        // so the new shelf gets no parent.
        const QVariant chosen = parentPicker->isVisible() ? parentPicker->currentData() : QVariant();
        // The "none" entry carries an empty string as its data, which becomes nullopt here just
        // like a missing choice.
        const std::optional<QString> parentId =
            chosen.isValid() && !chosen.toString().isEmpty() ? std::optional(chosen.toString()) : std::nullopt;
        QPointer<QWidget> host = where ? where->window() : nullptr;
        // With WA_DeleteOnClose this merely schedules the dialog's deletion, so the captured
        // values can still be used in the lines below.
        dialog->accept();
        if (where) closeSheetOf(where);
        if (catalogue) zone::spawn(createShelf(catalogue, trimmed, parentId, host, createdText, onCreated));
    });

    // The parent choice comes with the shelves; until then (or when they fail) there is none.
    QPointer<QDialog> guard(dialog);
    const QString noneText = tr(QStringLiteral("none"));
    // The lambda captures nothing and receives everything as parameters. Parameters are copied
    // into the coroutine's frame, whereas captures would live in the temporary lambda object,
    // which is destroyed at the end of this statement while the load is still waiting.
    zone::spawn([](CatalogueBackend* catalogue, QPointer<QDialog> guard, QComboBox* picker, QLabel* label, bool hierarchical,
                   QString noneText) -> QCoro::Task<> {
        const QList<Tag> shelves = co_await loadShelves(catalogue);
        // The dialog may have been closed during the load, and `picker` and `label` die with it,
        // so `guard` is tested before either is touched. Without nested shelves, or without
        // shelves at all, both stay hidden.
        if (!guard || !hierarchical || shelves.isEmpty()) co_return;
        // Added first because a combo box selects the first entry it receives, which makes "no
        // parent" the default.
        picker->addItem(noneText, QString());
        const QFontMetrics fm(picker->font());
        for (const Tag& shelf : shelves) {
            // A long path is cut to 360 pixels for display, so the full one goes into the tooltip.
            // The entry's data is the shelf's id, which the create handler reads back.
            picker->addItem(fm.elidedText(shelf.fullPath(), Qt::ElideRight, 360), shelf.id());
            picker->setItemData(picker->count() - 1, shelf.fullPath(), Qt::ToolTipRole);
        }
        label->show();
        picker->show();
        guard->adjustSize();
    }(catalogue, guard, parentPicker, parentLabel, hierarchical, noneText));
    // open() returns at once, so the caller gets the dialog while it is still showing. The pointer
    // is valid only until the dialog closes and deletes itself.
    dialog->open();
    name->setFocus();
    return dialog;
}

// ---- Inventory ----------------------------------------------------------------------------------

QDialog* QuickActionsSheet::showShelfPickerForInventory(QWidget* context, const QuickActionsServices& services,
                                                        std::function<void()> onDone) {
    // The dialog opens at once with a spinner; the coroutine below replaces its content with the
    // list of shelves or with a note that there are none.
    const TranslateFn tr = lookupOf(services);
    QDialog* dialog = newDialog(context, QStringLiteral("inventoryShelfPicker"), tr(QStringLiteral("quick_inventory")));
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(8);
    auto* spinner = new ProgressSpinner(ThemeData::current().colors.primary, 32, 3, dialog);
    spinner->setObjectName(QStringLiteral("inventoryLoading"));
    layout->addWidget(spinner, 0, Qt::AlignCenter);
    dialog->setMinimumHeight(120);

    QPointer<QDialog> guard(dialog);
    QPointer<QWidget> where(context);
    // As in the create dialog, all state comes in as parameters so that it lives in the
    // coroutine's frame. The services are copied whole because the caller's reference need not
    // last as long as the load.
    zone::spawn([](QuickActionsServices services, QPointer<QDialog> guard, QPointer<QWidget> where,
                   std::function<void()> onDone) -> QCoro::Task<> {
        const QList<Tag> shelves = co_await loadShelves(services.catalogue);
        // Closing the dialog while it loads ends the work here, before its layout is used.
        if (!guard) co_return;
        const TranslateFn tr = lookupOf(services);
        QDialog* dialog = guard;
        // The cast relies on the QVBoxLayout installed above; giving the dialog another kind of
        // layout means changing this line too.
        auto* layout = static_cast<QVBoxLayout*>(dialog->layout());
        clearLayout(layout);
        if (shelves.isEmpty()) {
            dialog->setWindowTitle(tr(QStringLiteral("quick_inventory")));
            layout->addWidget(sheetTitle(tr(QStringLiteral("quick_inventory")), dialog));
            auto* text = new QLabel(tr(QStringLiteral("no_shelves_for_inventory")), dialog);
            text->setObjectName(QStringLiteral("noShelvesText"));
            text->setWordWrap(true);
            layout->addWidget(text);
            auto* ok = new QPushButton(tr(QStringLiteral("ok")), dialog);
            ok->setObjectName(QStringLiteral("inventoryOk"));
            ok->setDefault(true);
            QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
            layout->addWidget(ok, 0, Qt::AlignRight);
            ok->setFocus();
            co_return;
        }
        dialog->setWindowTitle(tr(QStringLiteral("choose_shelf_for_inventory")));
        layout->addWidget(sheetTitle(tr(QStringLiteral("choose_shelf_for_inventory")), dialog));
        auto* scroll = new QScrollArea(dialog);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        auto* list = new QWidget(scroll);
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(2);
        const ThemeData& theme = ThemeData::current();
        for (const Tag& shelf : shelves) {
            auto* row = new QPushButton(material_icon::icon(QStringLiteral("label_outline"), theme.colors.primary, 22),
                                        QString(), list);
            row->setObjectName(QStringLiteral("inventoryShelf:") + shelf.id());
            row->setFlat(true);
            row->setMinimumHeight(42);
            row->setIconSize(QSize(22, 22));
            // The button has no text of its own, as path and count are separate labels on top of
            // it, so assistive tools need the name set here. It is the full path, even where the
            // visible one is cut.
            row->setAccessibleName(shelf.fullPath());
            row->setStyleSheet(listRowStyleSheet());
            auto* rowLayout = new QHBoxLayout(row);
            // The left margin keeps the path clear of the button's 22 pixel icon, which the button
            // draws itself and this layout does not know of.
            rowLayout->setContentsMargins(42, 0, 12, 0);
            auto* path = new QLabel(row);
            path->setText(QFontMetrics(path->font()).elidedText(shelf.fullPath(), Qt::ElideRight, 300));
            path->setAttribute(Qt::WA_TransparentForMouseEvents);
            auto* count = new QLabel(QString::number(shelf.count()), row);
            count->setAttribute(Qt::WA_TransparentForMouseEvents);
            count->setStyleSheet(style_sheets::ink(theme.colors.onSurfaceVariant.name()));
            rowLayout->addWidget(path, 1);
            rowLayout->addWidget(count);
            const QString name = shelf.name();
            const QString fullPath = shelf.fullPath();
            // Clicks come after the coroutine has finished and its frame is gone, so the handler
            // copies the names, services and callback it uses.
            QObject::connect(row, &QPushButton::clicked, dialog, [=] {
                ShellNavigator* nav = services.navigator;
                dialog->accept();
                if (where) closeSheetOf(where);
                QVariantMap extra{{QStringLiteral("shelfId"), name},
                                  {QStringLiteral("shelfName"), fullPath},
                                  {QStringLiteral("batch"), true}};
                if (nav) zone::spawn(batchScanShelf(nav, extra, name, onDone));
            });
            rows->addWidget(row);
        }
        rows->addStretch(1);
        scroll->setWidget(list);
        // About 44 pixels for a row of 42 and its spacing of 2, for up to six rows: three shelves
        // ask for at least 132, ten for 264, and the others are reached by scrolling.
        scroll->setMinimumHeight(std::min<int>(shelves.size(), 6) * 44);
        layout->addWidget(scroll);
        auto* cancel = new QPushButton(tr(QStringLiteral("cancel")), dialog);
        QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
        layout->addWidget(cancel, 0, Qt::AlignRight);
        dialog->adjustSize();
        // The focus moves to the first shelf, so the keyboard can choose straight away; the
        // spinner shown before had nothing to focus.
        if (QWidget* first = list->findChild<QPushButton*>()) first->setFocus();
    }(services, guard, where, std::move(onDone)));
    dialog->open();
    return dialog;
}
