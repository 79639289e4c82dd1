/*
 * Shows a search field above a stack of four pages and runs searches and loan requests as
 * coroutines. Three values decide the page: _loading, _searched and the model's row count; body
 * reads them and showBody must follow each change. Starting a search or clearing the field raises
 * _generation, and a search that returns with an older number drops its outcome. Both coroutines
 * check that the screen still exists before they touch it again after waiting.
 */
#include "screens/network/search/network_search_screen.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "backends/lending_backend.h"
#include "state/hub_directory_provider.h"
#include "screens/contacts/contact_card_views.h"
#include "widgets/shell/shell_app_bar_slot.h"
#include "screens/network/search/network_search_results.h"
#include "theme/accessible_colors.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/messages/borrow_request_sent_snack_bar.h"

namespace {

// Counts a running task for as long as it lives.
class NetworkSearchRunning final {
public:
    // Shares ownership of the counter, so the count can still go down when a coroutine ends after
    // the screen was destroyed. Copying is forbidden because a copy would count down a second time
    // without having counted up.
    explicit NetworkSearchRunning(std::shared_ptr<int> count) : _count(std::move(count)) { ++*_count; }
    ~NetworkSearchRunning() { --*_count; }
    NetworkSearchRunning(const NetworkSearchRunning&) = delete;
    NetworkSearchRunning& operator=(const NetworkSearchRunning&) = delete;

private:
    std::shared_ptr<int> _count;
};

// The pixmap is drawn for the parent's pixel ratio to stay sharp on dense displays, so parent must
// not be null.
QLabel* networkSearchIcon(const QString& name, const QColor& color, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(material_icon::pixmap(name, color, size, parent->devicePixelRatioF()));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

// The search is built from _deps, as deps has been moved from by then; _deps must therefore be
// declared before _search. The network and catalogues pointers are dereferenced here and must not
// be null, and what they point to must outlive the screen.
NetworkSearchScreen::NetworkSearchScreen(Dependencies deps, QWidget* parent)
    : QWidget(parent), _deps(std::move(deps)), _search(std::make_unique<NetworkSearch>(*_deps.network, *_deps.catalogues, _deps.armDeadline)) {
    setObjectName(QStringLiteral("networkSearchScreen"));
    const ThemeData& theme = ThemeData::current();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    _appBar = new ShellAppBarSlot(this, outer, [this](const AppBarServices&) {
        TomekinAppBarOptions options;
        options.title = _deps.translate(QStringLiteral("network_search_title"));
        options.showScanAndSearch = false;
        return options;
    });

    _query = new QLineEdit(this);
    _query->setObjectName(QStringLiteral("networkSearchField"));
    _query->setPlaceholderText(_deps.translate(QStringLiteral("network_search_hint")));
    _query->setAccessibleName(_query->placeholderText());
    _query->setMinimumHeight(44);
    // With a transparent input fill the icons really lie on the page background, so their ink is
    // chosen against that.
    const QColor iconInk = accessible_colors::readableOn(theme.input.fill.alpha() > 0 ? theme.input.fill : theme.scaffoldBackground,
                                                         theme.colors.onSurfaceVariant, 3.0);
    _query->addAction(material_icon::icon(QStringLiteral("search"), iconInk, 20), QLineEdit::LeadingPosition);
    _clear = _query->addAction(material_icon::icon(QStringLiteral("clear"), iconInk, 20), QLineEdit::TrailingPosition);
    _clear->setObjectName(QStringLiteral("networkSearchClear"));
    _clear->setToolTip(_deps.translate(QStringLiteral("clear")));
    _clear->setText(_clear->toolTip());
    _clear->setVisible(false);
    connect(_clear, &QAction::triggered, this, [this] { clearQuery(); });
    // Also runs when clearQuery empties the field, which hides the clear action again.
    connect(_query, &QLineEdit::textChanged, this, [this](const QString& text) { _clear->setVisible(!text.isEmpty()); });
    // The text is copied into the coroutine, so typing on while a search runs does not change what
    // it looks for.
    connect(_query, &QLineEdit::returnPressed, this, [this] { zone::spawn(performSearch(_query->text())); });
    auto* field = new QVBoxLayout;
    field->setContentsMargins(16, 16, 16, 8);
    field->addWidget(_query);
    outer->addLayout(field);

    _stack = new QStackedWidget(this);
    _prompt = buildPrompt();
    _stack->addWidget(_prompt);
    _loadingPage = new QWidget(_stack);
    auto* loading = new QVBoxLayout(_loadingPage);
    loading->addStretch(1);
    auto* ring = new ProgressSpinner(theme.colors.primary, 36, 3, _loadingPage);
    ring->setObjectName(QStringLiteral("networkSearchLoading"));
    loading->addWidget(ring, 0, Qt::AlignCenter);
    loading->addStretch(1);
    _stack->addWidget(_loadingPage);
    _model = new NetworkSearchResultsModel(_deps.translate, this);
    _resultsView = new NetworkSearchResultsView(_model, _deps.translate, _stack);
    connect(_resultsView, &NetworkSearchResultsView::requestPressed, this, [this](int row) { zone::spawn(requestBook(row)); });
    _stack->addWidget(_resultsView);
    _noResults = buildCentredNote(QStringLiteral("search_off"), _deps.translate(QStringLiteral("network_search_no_results")),
                                  "networkSearchNoResults");
    _stack->addWidget(_noResults);
    outer->addWidget(_stack, 1);
    // Comes last because it switches between the four pages, which must be in the stack by then.
    showBody();
}

NetworkSearchScreen::~NetworkSearchScreen() = default;

QWidget* NetworkSearchScreen::buildPrompt() {
    const ThemeData& theme = ThemeData::current();
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("networkSearchPrompt"));
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(32, 24, 32, 24);
    v->setSpacing(12);
    v->addStretch(1);
    // A pale green disc; its ink dark green on light themes and light green on dark ones.
    const bool dark = theme.colors.dark;
    const QColor disc = dark ? QColor(0x1B, 0x5E, 0x20, 0x66) : QColor(0xE8, 0xF5, 0xE9);
    const QColor ink = dark ? QColor(0xA5, 0xD6, 0xA7) : QColor(0x1B, 0x5E, 0x20);
    auto* mark = networkSearchIcon(QStringLiteral("search"), ink, 44, page);
    mark->setObjectName(QStringLiteral("networkSearchPromptMark"));
    mark->setFixedSize(88, 88);
    // A radius of 44 is half of the fixed 88, which makes the square label a circle.
    mark->setStyleSheet(style_sheets::roundedFill(disc, 44));
    v->addWidget(mark, 0, Qt::AlignHCenter);
    QLabel* title = text_labels::wrapped(_deps.translate(QStringLiteral("network_search_prompt")), page);
    title->setObjectName(QStringLiteral("networkSearchPromptTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("color: %1; font-size: 20px; font-weight: 700;").arg(cssColor(ink)));
    v->addWidget(title);
    QLabel* hint = text_labels::wrapped(_deps.translate(QStringLiteral("network_search_hint")), page);
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet(style_sheets::sizedInk(theme.colors.onSurfaceVariant, 14));
    v->addWidget(hint);
    // Twice the stretch of the top, so the block sits above the middle: of 300 spare pixels, 100
    // go above and 200 below.
    v->addStretch(2);
    return page;
}

// The name becomes the page's object name; text must already be translated, as it is shown
// unchanged.
QWidget* NetworkSearchScreen::buildCentredNote(const QString& icon, const QString& text, const char* name) {
    const ThemeData& theme = ThemeData::current();
    auto* page = new QWidget(this);
    page->setObjectName(QLatin1String(name));
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(32, 24, 32, 24);
    v->setSpacing(12);
    v->addStretch(1);
    v->addWidget(networkSearchIcon(icon, theme.colors.onSurfaceVariant, 56, page), 0, Qt::AlignHCenter);
    QLabel* label = text_labels::wrapped(text, page);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(style_sheets::sizedInk(theme.colors.onSurfaceVariant, 15));
    v->addWidget(label);
    v->addStretch(2);
    return page;
}

// The order of the checks matters. Loading wins, so a repeated search shows the spinner although
// the model still holds earlier rows. _searched separates the first prompt from a search that
// found nothing, since the model is empty in both cases.
NetworkSearchScreen::Body NetworkSearchScreen::body() const {
    if (_loading) return Body::loading;
    if (!_searched) return Body::prompt;
    return _model->rowCount() > 0 ? Body::results : Body::noResults;
}

void NetworkSearchScreen::showBody() {
    switch (body()) {
        case Body::prompt: _stack->setCurrentWidget(_prompt); break;
        case Body::loading: _stack->setCurrentWidget(_loadingPage); break;
        case Body::results: _stack->setCurrentWidget(_resultsView); break;
        case Body::noResults: _stack->setCurrentWidget(_noResults); break;
    }
}

void NetworkSearchScreen::clearQuery() {
    _query->clear();
    _model->setResults({});
    _searched = false;
    // A search still running is no longer wanted.
    ++_generation;
    // Must be reset here, because the outdated search leaves before it reaches its own reset and
    // the spinner would stay.
    _loading = false;
    showBody();
}

// A blank query changes nothing, and earlier results stay on screen. Otherwise the text goes on
// untrimmed. An exception means the whole search failed, since askPeer turns a single library's
// failure into an empty list.
QCoro::Task<> NetworkSearchScreen::performSearch(QString query) {
    if (query.trimmed().isEmpty()) co_return;
    QPointer<NetworkSearchScreen> self(this);
    NetworkSearchRunning running(_running);
    // Each search remembers its own number: if the first has 1 and a second starts with 2, the
    // first finds 2 in _generation on its return and leaves, whichever finishes first.
    const int generation = ++_generation;
    _loading = true;
    _searched = true;
    showBody();
    std::optional<QList<NetworkSearchResult>> found;
    std::optional<QString> failure;
    try {
        found = co_await _search->search(query);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // self is tested first, since reading _generation of a destroyed screen would be invalid.
    if (!self || generation != _generation) co_return;
    _loading = false;
    if (found) {
        _model->setResults(std::move(*found));
    } else {
        // The model is left alone on failure, so showBody goes back to the earlier rows, or to the
        // no-results page if there are none.
        AppSnackBar::error(this, _deps.translate(QStringLiteral("search_failed")) + QStringLiteral(": ") + *failure);
    }
    showBody();
}

// Sends one loan request for the book in this row and reports the outcome in a snack bar. It does
// not touch _loading or _generation, so the list stays usable and several requests can run at the
// same time.
QCoro::Task<> NetworkSearchScreen::requestBook(int row) {
    if (row < 0 || row >= _model->rowCount()) co_return;
    QPointer<NetworkSearchScreen> self(this);
    NetworkSearchRunning running(_running);
    // A copy, because a new search or a clear may replace the model's list during the wait and a
    // reference into it would dangle.
    const NetworkSearchResult result = _model->results().at(row);
    const QString isbn = result.book.isbn().value_or(QString());
    const QString title = result.book.title().isEmpty() ? QStringLiteral("Unknown") : result.book.title();
    std::optional<PeerBorrowReply> reply;
    std::optional<QString> failure;
    try {
        reply = co_await _deps.lending->requestBook(result.peerId, isbn, title);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // No generation check here: the request has been sent, so its outcome is reported even if the
    // results have changed since.
    if (!self) co_return;
    if (failure) {
        AppSnackBar::error(this, _deps.translate(QStringLiteral("connection_error")) + QStringLiteral(": ") + *failure);
        co_return;
    }
    // The lender's own answer when it gave one; the confirmation only for a request it holds.
    if (reply->alreadyRequested) {
        // Both conflicts arrive with alreadyRequested set; only the error code tells a book on
        // loan from one with no copy to lend. Any other code, or none, gives the no-copy message.
        const bool onLoan = reply->conflictError == QLatin1String("already_requested");
        AppSnackBar::error(this, _deps.translate(onLoan ? QStringLiteral("borrow_on_loan") : QStringLiteral("borrow_request_rejected_no_copy")));
        co_return;
    }
    if (reply->rejected) {
        AppSnackBar::error(this, _deps.translate(QStringLiteral("borrow_request_rejected_no_copy")));
        co_return;
    }
    if (reply->accepted) {
        AppSnackBar::success(this, _deps.translate(QStringLiteral("borrow_request_accepted")));
        co_return;
    }
    // The action takes copies of the hub pointer and the translation function and not the screen,
    // so it does not depend on the screen still being there when it runs. The hub itself must
    // outlive it.
    HubDirectoryProvider* hub = _deps.hub;
    const TranslateFn translate = _deps.translate;
    std::function<void(QWidget*)> addCard;
    if (hub) {
        addCard = [hub, translate](QWidget* root) { zone::spawn(contact_card_prompt::showContactCardSheet(root, *hub, translate)); };
    }
    // Reached only when the reply is neither a conflict, a rejection nor an acceptance. Without a
    // hub the invitation is off and addCard stays empty.
    borrow_request_sent_snack_bar::showBorrowRequestSentSnackBar(this, true, result.peerName, translate,
                                                                 hub && hub->shouldInviteContactCard(), std::move(addCard));
}
