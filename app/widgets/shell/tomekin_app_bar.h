#pragma once

// The top bar of nearly every screen: the product logo and the screen title, the library's name
// under it (which opens the rename dialog), then the quick-actions button, an extra action, the
// notification bell, optional scan and search buttons, the screen's own actions and the avatar.

#include <functional>
#include <optional>

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "utils/translation_lookup.h"
#include "widgets/shell/library_rename_dialog.h"
#include "widgets/shell/notification_popover.h"

class NotificationSource;
class QTabBar;
class QToolButton;
class ShellNavigator;
class ThemeProvider;

// The title's sizes for the width the bar grants it.
struct AppBarTitleLayout {
    bool wide = false;
    bool tiny = false;
    bool nameHidden = false;
    bool logoHidden = false;
    int logoSize = 28;
    int titleFontSize = 15;
    int nameFontSize = 10;
    int gap = 6;
};

// `titleWidthAt(fontSize)` measures the title on one line at that size (weight 700, spacing 0.5).
AppBarTitleLayout layoutAppBarTitle(qreal maxWidth, const std::function<qreal(int fontSize)>& titleWidthAt);
// The bell badge: empty at 0 or below, the number below 100, "99+" from 100 on.
QString notificationBadgeText(int unreadCount);

// What the quick-actions sheet is handed.
struct QuickActionsRequest {
    QList<QWidget*> extras;
    std::function<void()> onBookAdded;
    std::function<void()> onShelfCreated;
    std::optional<QString> shelfId, collectionId, collectionName, shelfName;
    QWidget* customCard = nullptr;
};

// The application's services that every bar uses; the root builds it once.
struct AppBarServices {
    ThemeProvider* settings = nullptr;
    ShellNavigator* navigator = nullptr;
    TranslateFn translate;
    NotificationSource* notifications = nullptr;
    NowFn now;
    LibraryRenameHooks renameHooks;
    // Builds the quick-actions sheet's content; unset: the button opens nothing.
    std::function<QWidget*(const QuickActionsRequest&)> quickActionsSheet;
    // Loads an image by URL and hands it to `done` (a null pixmap on failure); unset: the
    // process-wide cached network loader.
    std::function<void(const QString& url, QObject* context, std::function<void(const QPixmap&)> done)> loadImage;
};

struct TomekinAppBarOptions {
    QString title;
    QList<QWidget*> actions;
    QTabBar* bottom = nullptr;
    QWidget* leading = nullptr;
    bool automaticallyImplyLeading = true;
    bool showScanAndSearch = false;
    QList<QWidget*> quickActionExtras;
    std::function<void()> onBookAdded;
    std::function<void()> onShelfCreated;
    std::optional<QString> shelfId, shelfName, collectionId, collectionName;
    QWidget* quickActionCustomCard = nullptr;
    QWidget* extraAction = nullptr;
    bool transparent = false;
};

class AppBarTitle;
class QAbstractButton;

// A white icon button in the header icon-button style, as the bar's bell is (for a screen's own
// actions and its extraAction); `tooltip` is also its accessible name.
QAbstractButton* buildHeaderIconButton(const QString& icon, const QString& tooltip, QWidget* parent = nullptr);

class TomekinAppBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TomekinAppBar)

public:
    TomekinAppBar(AppBarServices services, TomekinAppBarOptions options, QWidget* parent = nullptr);
    ~TomekinAppBar() override;

    QSize sizeHint() const override;
    // 56, plus the tab bar's height when there is one.
    int preferredHeight() const;

    QWidget* leadingControl() const { return _leading; }
    AppBarTitle* titleView() const { return _title; }
    QWidget* quickActionsButton() const { return _quickActions; }
    QWidget* bellButton() const { return _bell; }
    QWidget* avatarButton() const { return _avatar; }
    QWidget* scanButton() const { return _scan; }
    QWidget* searchButton() const { return _search; }
    QString bellBadgeText() const;
    // The bar's keyboard-reachable controls in the order Tab visits them: leading, logo,
    // library name, then the actions from left to right.
    QList<QWidget*> focusControls() const;
    // Orders Tab within `screen` (the bar's screen): the bar's controls first, then the rest of
    // the screen in its present order.
    void placeFocusFirstIn(QWidget* screen);

    void openRenameDialog();
    void openQuickActions();
    void openNotifications();
    QCoro::Task<> scanAndAdd();
    QCoro::Task<> searchOnline();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuildActions();
    void refreshForWindowWidth();
    // Keeps the bar's controls together, in their visual order, in the Tab order.
    void chainFocus();
    QWidget* buildLeading();

    AppBarServices _services;
    TomekinAppBarOptions _options;
    QWidget* _toolbar = nullptr;
    QWidget* _leading = nullptr;
    AppBarTitle* _title = nullptr;
    QWidget* _actionsHost = nullptr;
    QWidget* _quickActions = nullptr;
    QWidget* _bell = nullptr;
    QWidget* _scan = nullptr;
    QWidget* _search = nullptr;
    QWidget* _avatar = nullptr;
    bool _wideActions = false;
};

// The title area: logo, title and the library-name row, laid out by layoutAppBarTitle.
class AppBarTitle final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppBarTitle)

public:
    AppBarTitle(const QString& title, QWidget* parent = nullptr);
    void setLibraryName(const QString& name);
    QString libraryName() const { return _name; }
    // The accessible names of the logo button and the hint of the library-name button.
    void setAccessibleTexts(const QString& goToLibrary, const QString& editLibraryName);
    QAbstractButton* logoButton() const { return _logoButton; }
    QAbstractButton* nameButton() const { return _nameButton; }
    AppBarTitleLayout currentLayout() const { return _layout; }
    QRect logoRect() const;
    QRect nameRect() const;
    QSize minimumSizeHint() const override { return {0, 56}; }
    QSize sizeHint() const override { return {240, 56}; }

signals:
    void logoTapped();
    void nameTapped();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void relayout();
    void placeHotspots();

    QAbstractButton* _logoButton = nullptr;
    QAbstractButton* _nameButton = nullptr;
    QString _titleText;
    QString _name;
    AppBarTitleLayout _layout;
};

// The product logo: the white logo picture at a square size.
class ShelvioLogo final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShelvioLogo)

public:
    explicit ShelvioLogo(qreal size, QWidget* parent = nullptr);
    static void paintLogo(QPainter& painter, const QRectF& box);

protected:
    void paintEvent(QPaintEvent* event) override;
};
