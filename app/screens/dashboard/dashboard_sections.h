#pragma once

// The dashboard tab: a spinner while the data load, the welcome of an empty library, or the
// scrolled column of the quote header, the counters, the completeness card, the discover goals,
// the book strips, the suggestions, the games and the way to the library's insights. It shows a
// snapshot of the screen's state and asks the screen for every change.

#include <functional>
#include <optional>

#include <QFrame>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include "models/book.h"
#include "models/quote.h"
#include "screens/dashboard/dashboard_rules.h"
#include "utils/translation_lookup.h"

class AppContext;
class QGridLayout;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// What the tab shows.
struct DashboardView {
    bool isLoading = true;
    std::optional<Quote> quote;
    bool isQuoteExpanded = false;
    // "total_books", "contacts_count", "active_loans", "borrowed_count"; absent counts as 0.
    QHash<QString, int> stats;
    dashboard_rules::DerivedLists lists;
    QSet<QString> dismissedDiscoverIds;
};

// One counter: icon, value, label and an optional subtitle; one button for assistive tools.
class DashboardStatCard final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DashboardStatCard)

public:
    struct Spec {
        QString labelKey;
        QString statKey;
        QString icon;
        QString route;
        QString subtitleKey;
        bool accent = false;
    };
    DashboardStatCard(const QString& label, int value, const QString& icon, const QString& subtitle, bool accent,
                      bool wide, std::function<void()> onTap, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void()> _onTap;
    bool _accent;
};

// The quote of the day: italic text, folded to three lines when long, and its attribution.
class DashboardQuoteCard final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DashboardQuoteCard)

public:
    DashboardQuoteCard(const Quote& quote, bool expanded, bool dark, const std::optional<dashboard_rules::Attribution>& attribution,
                       QWidget* parent = nullptr);
    bool isLong() const { return _long; }

signals:
    void toggleRequested();
    void attributionTapped();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOutText();

    QString _text;
    bool _long;
    bool _expanded;
    bool _dark;
    QLabel* _label = nullptr;
};

class DashboardTab final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DashboardTab)

public:
    DashboardTab(AppContext& context, TranslateFn translate, QWidget* parent = nullptr);

    void show(const DashboardView& view);
    const DashboardView& view() const { return _view; }
    // "loading", "welcome" or "content".
    QString state() const;

signals:
    void refreshRequested();
    void quoteToggled();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString tr_(const char* key) const;
    bool isWide() const;
    void rebuildContent();
    QWidget* buildWelcome();
    QWidget* buildHeader(QWidget* parent);
    QWidget* buildCounters(QWidget* parent);
    QWidget* buildStrip(QWidget* parent, const QList<Book>& books, const char* titleKey, const char* seeAllKey,
                        const QString& route, const QString& icon);
    QWidget* buildInsightsLink(QWidget* parent);
    void layOutCounters();
    void openAttribution();
    void openBook(const Book& book);

    AppContext& _context;
    TranslateFn _translate;
    DashboardView _view;
    QStackedWidget* _states = nullptr;
    QScrollArea* _scroll = nullptr;
    QPointer<QWidget> _content;
    QPointer<QGridLayout> _counterGrid;
    QList<QPointer<DashboardStatCard>> _counterCards;
    bool _lastWide = false;
    std::optional<bool> _countersInOneRow;
};
