#pragma once

// Header pieces of scrolling screens whose app bar scrolls away, painted with the theme style's
// header gradient so that they continue the app bar: StickyTabsHeader (48 high: the screen's
// tabs, or a search field in search mode) and StatusBarCoverHeader (a strip as tall as the
// status-bar inset, so that content never shows under it).

#include <functional>

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "utils/translation_lookup.h"

class QAbstractButton;
class QLineEdit;
class QStackedWidget;
class QTabBar;

class StickyTabsHeader final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StickyTabsHeader)

public:
    static constexpr int kExtent = 48;

    // What the header shows; the screen owns the tab state and the search mode.
    struct Description {
        const QObject* controller = nullptr;
        int tabCount = 0;
        QString themeStyle;
        bool isSearching = false;
        bool showSearchButton = false;
        // Every search piece (text, open, close, changed) was given.
        bool searchComplete = false;
    };
    // False only when nothing that shapes the header changed; callbacks alone never rebuild it.
    static bool shouldRebuild(const Description& old, const Description& now);

    StickyTabsHeader(const QStringList& tabs, TranslateFn translate, QWidget* parent = nullptr);

    QTabBar* tabBar() const { return _tabs; }
    QLineEdit* searchField() const { return _field; }
    QAbstractButton* searchButton() const { return _searchButton; }
    QAbstractButton* closeSearchButton() const { return _back; }
    QAbstractButton* clearButton() const { return _clear; }

    void setThemeStyle(const QString& style);
    QString themeStyle() const { return _description.themeStyle; }
    // The search pieces; search is complete only when all three are set.
    void setSearchHandlers(std::function<void()> onOpen, std::function<void()> onClose,
                           std::function<void(const QString&)> onChanged);
    bool searchComplete() const { return _onOpen && _onClose && _onChanged; }
    void setShowSearchButton(bool show);
    // Shows the search row when search is complete, the tabs otherwise.
    void setSearching(bool searching);
    bool showsSearchRow() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // A click or an arrow key asks for a tab; the screen makes it current.
    void tabTapped(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyTabStyle(bool focused);
    Description current() const;
    void apply(const Description& wanted);
    void fadeIn(QWidget* page);

    Description _description;
    TranslateFn _translate;
    std::function<void()> _onOpen;
    std::function<void()> _onClose;
    std::function<void(const QString&)> _onChanged;
    bool _searching = false;
    bool _showSearchButton = false;
    QStackedWidget* _stack = nullptr;
    QWidget* _tabsRow = nullptr;
    QWidget* _searchRow = nullptr;
    QTabBar* _tabs = nullptr;
    QAbstractButton* _searchButton = nullptr;
    QAbstractButton* _back = nullptr;
    QLineEdit* _field = nullptr;
    QAbstractButton* _clear = nullptr;
    QWidget* _clearSpace = nullptr;
};

class StatusBarCoverHeader final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusBarCoverHeader)

public:
    // A desktop window has no status bar over it: the inset is 0 there.
    StatusBarCoverHeader(qreal height, QString themeStyle, QWidget* parent = nullptr);
    void setThemeStyle(const QString& style);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal _height;
    QString _themeStyle;
};
