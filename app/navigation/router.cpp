/*
 * Turns locations into the page on show. Calls to go, push and refresh all run navigate, which
 * lets resolveChain follow the redirects, has buildScreen make the widget, changes the stack and
 * lets showTop bring its last entry forward. The PageResult made for a new entry is emitted when
 * that entry closes, and that is what a waiting push resumes on. Navigations may overlap, because
 * resolving can suspend; the counter _generation tells a run that wakes up late that it must leave
 * the stack alone. Redirects and factories count from the next navigation that reads them.
 */
#include "router.h"

#include <QCoreApplication>
#include <QDebug>
#include <QStackedWidget>
#include <qcoro/qcorosignal.h>

#include "navigation/deep_link.h"
#include "navigation/not_found_page.h"
#include "state/ui_text.h"
#include "services/translation_service.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"

namespace {

// The latest router built takes this slot. Being a QPointer, it reads as null once that router is
// gone.
QPointer<Router>& activeRouter() {
    static QPointer<Router> router;
    return router;
}

// Same path (ignoring a trailing "/") and same query.
QString normalized(const QString& location) {
    // "/books/?q=a" gives "||/books?q=a": no scheme, no host, one slash cut. The query is compared
    // as text, so "a=1&b=2" and "b=2&a=1" count as two locations.
    const QUrl url(location);
    QString path = url.path();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return url.scheme() + QLatin1Char('|') + url.host() + QLatin1Char('|') + path + QLatin1Char('?') + url.query();
}

bool sameLocation(const QString& a, const QString& b) { return normalized(a) == normalized(b); }

void logNoRoute(const QString& location) {
    const QUrl url(location);
    qWarning().noquote() << QStringLiteral("Router: no route found for ") + deep_link::redactUrl(url) +
                                QStringLiteral(" path=") + url.path() + QStringLiteral(" scheme=") + url.scheme() +
                                QStringLiteral(" host=") + url.host() + QStringLiteral(" query=") +
                                deep_link::redactQuery(QUrlQuery(url));
}

}  // namespace

Router* activeAppRouter() { return activeRouter().data(); }

Router::Router(RouteTable table, QObject* parent) : Router(std::move(table), RouterSettings(), parent) {}

Router::Router(RouteTable table, Settings settings, QObject* parent)
    : QObject(parent), _table(std::move(table)), _settings(std::move(settings)) {
    // Made without a parent. Whoever places the view in a window takes it over; the destructor
    // deletes it only if it still has no parent.
    _view = new QStackedWidget;
    _view->setObjectName(QStringLiteral("routerView"));
    activeRouter() = this;
}

Router::~Router() {
    // Pushers still waiting hear "left without a result".
    std::vector<Entry> stack = std::move(_stack);
    // A moved-from vector has no promised content; cleared, it lets listeners of the signals below
    // see an empty stack.
    _stack.clear();
    for (Entry& entry : stack) {
        if (!entry.result) continue;
        emit entry.result->finished(QVariant());
        // A push hears the signal through a call queued to the result, which goes with the
        // router: delivered now, or the push would wait for ever.
        QCoreApplication::sendPostedEvents(entry.result.data(), QEvent::MetaCall);
    }
    // A router built later may hold the slot by now and has to keep it.
    if (activeRouter() == this) activeRouter() = nullptr;
    if (_view && !_view->parent()) delete _view;
}

QWidget* Router::view() const { return _view; }

QString Router::location() const { return _stack.empty() ? QString() : _stack.back().match.location; }

const RouteMatch* Router::currentMatch() const { return _stack.empty() ? nullptr : &_stack.back().match; }

QWidget* Router::currentPage() const { return _stack.empty() ? nullptr : _stack.back().page.data(); }

QWidget* Router::currentScreen() const { return _stack.empty() ? nullptr : _stack.back().screen.data(); }

QList<QWidget*> Router::screens() const {
    QList<QWidget*> out;
    for (auto it = _stack.rbegin(); it != _stack.rend(); ++it) {
        if (it->screen) out.append(it->screen.data());
    }
    return out;
}

bool Router::canPopFrom(const QWidget* view) const {
    for (std::size_t i = 0; i < _stack.size(); ++i) {
        const QWidget* page = _stack[i].page.data();
        // The first page found decides: the one at index 0 has nothing beneath it, every later one
        // has. A view deep inside the shell is found too, since isAncestorOf looks through all
        // levels.
        if (page && (page == view || page->isAncestorOf(view))) return i > 0;
    }
    return canPop();
}

void Router::start(const QString& location) {
    const QString path = QUrl(location).path();
    // "/?tab=x" is not bare: its query would be lost if the initial location took its place.
    const bool bare = location.isEmpty() || ((path.isEmpty() || path == QLatin1String("/")) && QUrl(location).query().isEmpty());
    go(bare ? _settings.initialLocation : location);
}

void Router::go(const QString& location, const QVariant& extra) {
    // The lambda captures nothing on purpose: parameters are copied into the coroutine's frame,
    // while captures would go with the lambda object when this function returns.
    auto run = [](QPointer<Router> self, QString location, QVariant extra) -> QCoro::Task<> {
        if (self) co_await self->navigate(std::move(location), std::move(extra), Mode::Go);
    };
    zone::spawn(run(this, location, extra));
}

QCoro::Task<QVariant> Router::push(QString location, QVariant extra) {
    const QPointer<PageResult> result = co_await navigate(std::move(location), std::move(extra), Mode::Push);
    // Null when a newer navigation overtook this one: no page was added, so there is nothing to
    // wait for.
    if (!result) co_return QVariant();
    const QVariant value = co_await qCoro(result.data(), &PageResult::finished);
    co_return value;
}

// The entry leaves the stack and the page beneath is shown before the result goes out, so a push
// that resumes on it already finds the new top page and location.
void Router::pop(const QVariant& result) {
    if (_stack.size() < 2) return;
    Entry top = std::move(_stack.back());
    _stack.pop_back();
    showTop();
    emit locationChanged(location());
    closeEntry(top, result);
}

void Router::refresh() {
    if (_stack.empty()) return;
    auto run = [](QPointer<Router> self, QString location, QVariant extra) -> QCoro::Task<> {
        if (self) co_await self->navigate(std::move(location), std::move(extra), Mode::Refresh);
    };
    zone::spawn(run(this, _stack.back().match.location, _stack.back().match.extra));
}

// Go and push take a new number, refresh borrows the current one. If one go takes 4 and another
// takes 5 while the first still resolves, the first wakes up, sees 4 against 5 and ends without a
// page. A refresh started at 5 ends the same way once a later go makes it 6, but never cancels
// that go itself.
QCoro::Task<QPointer<PageResult>> Router::navigate(QString location, QVariant extra, Mode mode) {
    QPointer<Router> self(this);
    // A refresh gives way to any navigation that starts meanwhile; it never overtakes one.
    const quint64 generation = mode == Mode::Refresh ? _generation : ++_generation;
    const QString requested = location;
    Outcome outcome = co_await resolveChain(std::move(location), extra);
    // The router may have gone during the wait, so `self` is tested before the member _generation
    // is read.
    if (!self || generation != _generation) co_return QPointer<PageResult>();
    if (mode == Mode::Refresh) {
        if (_stack.empty()) co_return QPointer<PageResult>();
        // The redirects led nowhere new: page, stack and result stay. In the other cases a refresh
        // goes on and replaces the stack as go does.
        if (outcome.resolved && sameLocation(outcome.location, requested)) co_return _stack.back().result;
    }

    // The route's own `reuse` decides whether the bottom screen can take the new match. A push is
    // kept out of this, as it has to add a page of its own.
    if (mode != Mode::Push && outcome.resolved && outcome.resolved->route->reuse && !_stack.empty() &&
        _stack.front().screen &&
        outcome.resolved->route->reuse(_stack.front().screen, outcome.resolved->match)) {
        // The bottom page stays; the pages above it close as a replaced stack would.
        std::vector<Entry> above;
        while (_stack.size() > 1) {
            above.push_back(std::move(_stack.back()));
            _stack.pop_back();
        }
        // The kept entry takes the new match, so that location() and a later refresh work with the
        // new location.
        _stack.front().match = outcome.resolved->match;
        showTop();
        emit locationChanged(_stack.front().match.location);
        for (Entry& old : above) closeEntry(old, QVariant());
        co_return _stack.front().result;
    }

    Entry entry;
    if (outcome.resolved) {
        entry.match = outcome.resolved->match;
    } else {
        // A failed navigation gets an entry as well: location() tells where the chain ended, and
        // refresh can try that place again.
        entry.match.location = outcome.location;
        entry.match.path = QUrl(outcome.location).path();
        entry.match.extra = extra;
    }
    {
        // The page and its shell decide on a way back while they are built, before the stack changes.
        struct Restore {
            // Puts the former value back on every way out, including an exception from the shell
            // factory or a build nested in another one.
            std::optional<bool>& flag;
            std::optional<bool> before;
            ~Restore() { flag = before; }
        } restore{_building, _building};
        // While a page is pushed onto a stack of one, canPop() says true although the stack still
        // holds one entry; for a go it says false.
        _building = mode == Mode::Push && !_stack.empty();
        entry.screen = buildScreen(outcome);
        const bool inShell = outcome.resolved && outcome.resolved->route->inShell;
        entry.page = inShell && _shellFactory ? _shellFactory(entry.screen, entry.match.location) : entry.screen.data();
    }
    // The router is the parent, so a result that is never closed is freed with it.
    entry.result = new PageResult(this);

    std::vector<Entry> replaced;
    // The old entries are set aside and closed last, after the new page is on show and announced.
    if (mode != Mode::Push) replaced = std::exchange(_stack, {});
    _view->addWidget(entry.page);
    // Copied, not moved: the signal and the return value below still read `entry`.
    _stack.push_back(entry);
    showTop();
    emit locationChanged(entry.match.location);
    for (Entry& old : replaced) closeEntry(old, QVariant());
    co_return entry.result;
}

// Each round asks the global redirect first and the route redirects only if that one stays; every
// hop starts a new round. With a limit of 5 the fifth redirect is followed and the sixth ends the
// chain. A loop ends sooner: in /a to /b to /a, the second hop finds /a in `seen`.
QCoro::Task<Router::Outcome> Router::resolveChain(QString location, QVariant extra) {
    QPointer<Router> self(this);
    QStringList seen{normalized(location)};
    QString current = std::move(location);
    int redirects = 0;
    for (;;) {
        std::optional<QString> next;
        if (_globalRedirect) {
            std::optional<QString> failure;
            try {
                next = co_await _globalRedirect(QUrl(current));
            } catch (...) {
                failure = errorText(std::current_exception());
            }
            // Checked straight after the wait, before _table and _settings are touched.
            if (!self) co_return Outcome{};
            if (failure) {
                qWarning().noquote() << QStringLiteral("Router: redirect failed: ") + *failure;
                co_return Outcome{std::nullopt, current, *failure};
            }
            // An answer equal to the present location means "stay". Passed on, it would be found
            // in `seen` and taken for a loop.
            if (next && sameLocation(*next, current)) next.reset();
        }
        if (!next) {
            std::optional<RouteTable::Resolved> resolved = _table.resolve(current, extra);
            if (!resolved) {
                logNoRoute(current);
                co_return Outcome{std::nullopt, current, QStringLiteral("no route")};
            }
            // The first route of the chain whose redirect leads elsewhere wins; the rest are not
            // asked.
            for (const RouteDef* route : resolved->chain) {
                if (!route->redirect) continue;
                std::optional<QString> to = route->redirect(resolved->match);
                if (to && !sameLocation(*to, current)) {
                    next = std::move(to);
                    break;
                }
            }
            if (!next) co_return Outcome{std::move(resolved), current, {}};
        }
        ++redirects;
        const QString key = normalized(*next);
        if (redirects > _settings.redirectLimit || seen.contains(key)) {
            qWarning().noquote() << QStringLiteral("Router: redirect limit reached at ") +
                                        deep_link::redactUrl(QUrl(*next));
            co_return Outcome{std::nullopt, *next, QStringLiteral("redirect limit")};
        }
        seen << key;
        current = *next;
    }
}

// An unresolved location, a route without a builder and a builder that returns null all end on
// NotFoundPage. An exception ends on the failure page if a factory is set, else on NotFoundPage
// too.
QWidget* Router::buildScreen(const Outcome& outcome) {
    if (outcome.resolved && outcome.resolved->route->builder) {
        try {
            if (QWidget* screen = outcome.resolved->route->builder(outcome.resolved->match)) {
                // The window is titled after the screen: one that names itself keeps its name.
                const QString& title = outcome.resolved->route->title;
                if (screen->windowTitle().isEmpty() && !title.isEmpty()) {
                    screen->setWindowTitle(TranslationService::translateByLocale(ui_text::language(), title));
                }
                return screen;
            }
        } catch (...) {
            qWarning().noquote() << QStringLiteral("Router: building ") + outcome.resolved->route->pattern +
                                        QStringLiteral(" failed: ") + errorText(std::current_exception());
            if (_failurePage) return _failurePage();
        }
    }
    return new NotFoundPage(this);
}

// Expects an entry already taken off the stack. Deletion is deferred because the call may come
// from a handler of the very page that closes; removeWidget only takes the page out of the view.
void Router::closeEntry(Entry& entry, const QVariant& result) {
    if (entry.result) {
        emit entry.result->finished(result);
        entry.result->deleteLater();
    }
    if (entry.page) {
        _view->removeWidget(entry.page);
        entry.page->deleteLater();
    }
}

void Router::showTop() {
    // The page pointer is null if the widget was deleted elsewhere; the view then keeps what it
    // shows.
    if (!_stack.empty() && _stack.back().page) _view->setCurrentWidget(_stack.back().page);
}
