#pragma once

// The application's router: every navigation goes through it. It resolves a location through
// the asynchronous global redirect and the route redirects (at most `redirectLimit` hops, no
// loops), builds the page of the matched route, wraps shell routes in the shell and keeps the
// page stack: `go` replaces it, `push` adds a page whose result it awaits, `pop` closes the top.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include "navigation/route_table.h"

class QStackedWidget;
class QWidget;

// Emits the page's result once, when it leaves the stack.
class PageResult final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PageResult)

public:
    using QObject::QObject;

signals:
    void finished(const QVariant& result);
};

struct RouterSettings {
    // Shown when the start asks for "/" or an empty path.
    QString initialLocation = QStringLiteral("/books");
    // More redirects than this in one navigation end on the error page.
    int redirectLimit = 5;
};

class Router final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Router)

public:
    // Runs for every navigation before the route redirects; another location or nothing to stay.
    using GlobalRedirect = std::function<QCoro::Task<std::optional<QString>>(QUrl location)>;
    // Wraps the page of a shell route; the returned widget owns `child`.
    using ShellFactory = std::function<QWidget*(QWidget* child, const QString& location)>;
    // The page that replaces one whose build failed.
    using FailurePageFactory = std::function<QWidget*()>;

    using Settings = RouterSettings;

    explicit Router(RouteTable table, QObject* parent = nullptr);
    Router(RouteTable table, Settings settings, QObject* parent = nullptr);
    ~Router() override;

    RouteTable& table() { return _table; }
    const Settings& settings() const { return _settings; }
    void setGlobalRedirect(GlobalRedirect redirect) { _globalRedirect = std::move(redirect); }
    void setShellFactory(ShellFactory factory) { _shellFactory = std::move(factory); }
    void setFailurePageFactory(FailurePageFactory factory) { _failurePage = std::move(factory); }

    // The widget that shows the top page.
    QWidget* view() const;

    // The location of the top page; empty before the first navigation.
    QString location() const;
    const RouteMatch* currentMatch() const;
    // The top page's widget (the shell around it for shell routes).
    QWidget* currentPage() const;
    // The top page's own widget, inside the shell for shell routes.
    QWidget* currentScreen() const;
    // Every screen of the stack, the top one first.
    QList<QWidget*> screens() const;
    int depth() const { return static_cast<int>(_stack.size()); }
    // Whether the top page has one under it. While a page is being built, whether it will: a
    // pushed page lies on the present stack, a page that replaces the stack is the only one.
    bool canPop() const { return _building ? *_building : _stack.size() > 1; }
    // Whether the page that holds `view` lies on another page; canPop() for a view of no page
    // (one being built).
    bool canPopFrom(const QWidget* view) const;

    // The start: the initial location for "/" or an empty path.
    void start(const QString& location = {});
    // Replaces the page stack; runs without being awaited.
    void go(const QString& location, const QVariant& extra = {});
    // Adds a page and gives its result when it closes (nothing when it is replaced by `go`).
    QCoro::Task<QVariant> push(QString location, QVariant extra = {});
    // Closes the top page with `result`; nothing happens on the last page.
    void pop(const QVariant& result = {});
    // Re-runs the redirects for the current location and follows them when they lead elsewhere.
    void refresh();

    enum class Mode { Go, Push, Refresh };
    // What go, push and refresh run; completes once the page is shown (or the navigation was
    // overtaken by a newer one). The page's result object for a shown page.
    QCoro::Task<QPointer<PageResult>> navigate(QString location, QVariant extra = {}, Mode mode = Mode::Go);

signals:
    void locationChanged(const QString& location);

private:
    struct Entry {
        RouteMatch match;
        QPointer<QWidget> page;
        QPointer<QWidget> screen;
        QPointer<PageResult> result;
    };

    struct Outcome {
        std::optional<RouteTable::Resolved> resolved;
        QString location;  // where the chain ended
        QString failure;   // why there is no page, when there is none
    };
    QCoro::Task<Outcome> resolveChain(QString location, QVariant extra);
    QWidget* buildScreen(const Outcome& outcome);
    void closeEntry(Entry& entry, const QVariant& result);
    void showTop();

    RouteTable _table;
    Settings _settings;
    GlobalRedirect _globalRedirect;
    ShellFactory _shellFactory;
    FailurePageFactory _failurePage;
    QPointer<QStackedWidget> _view;
    std::vector<Entry> _stack;
    std::optional<bool> _building;
    quint64 _generation = 0;
};

// The router of the live application root, or none.
Router* activeAppRouter();
