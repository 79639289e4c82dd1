/*
 * Draws a fixed-height header that switches between a tab row and a search row, and a second
 * header that covers the status bar with the same kind of gradient. The tab header's setters store
 * their input, build a Description with current() and call apply only if shouldRebuild finds a
 * difference from the last one applied. The header does not change screens itself: taps and arrow
 * keys emit tabTapped, and search actions go to the handlers the host has set. apply alone chooses
 * the visible row and starts its fade.
 */
#include "widgets/controls/sticky_tabs_header.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>

#include "theme/app_design.h"
#include "widgets/shell/tomekin_app_bar.h"

namespace {

constexpr int kTabsFadeMs = 200;

}  // namespace

// The focus mark is written into the sheet itself, so the sheet is set again whenever the tab bar
// gains or loses the keyboard focus.
void StickyTabsHeader::applyTabStyle(bool focused) {
    const HeaderInk ink = AppDesign::headerInk();
    // Style sheets know no focused tab: the current tab carries the keyboard's mark while the bar has it.
    const QString selectedFill = focused ? cssColor(ink.focusFill) : QStringLiteral("transparent");
    _tabs->setStyleSheet(QStringLiteral(
        "QTabBar { background: transparent; }"
        "QTabBar::tab { background: transparent; border: none; border-bottom: 3px solid transparent;"
        " color: %2; padding: 0px 18px; min-height: 45px; font-weight: 500; }"
        "QTabBar::tab:selected { color: %3; border-bottom: 3px solid %3; font-weight: 700; background: %1;"
        " border-top-left-radius: 8px; border-top-right-radius: 8px; }"
        "QTabBar::tab:hover:!selected { background: %4; }")
                             .arg(selectedFill, cssColor(ink.muted), cssColor(ink.text), cssColor(ink.hoverFill)));
}

bool StickyTabsHeader::eventFilter(QObject* watched, QEvent* event) {
    // Focus events are only observed: after the restyling they go on to the tab bar as usual.
    if (watched == _tabs && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        applyTabStyle(event->type() == QEvent::FocusIn);
    }
    if (watched == _tabs && event->type() == QEvent::KeyPress) {
        // The arrows tap the neighbouring tab, so the screen switches as it does for a click.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Left || key == Qt::Key_Right) {
            // With three tabs and index 2, Right gives 3 and nothing is emitted. The key is
            // consumed even then, so the tab bar does not move its selection on its own.
            const int next = _tabs->currentIndex() + (key == Qt::Key_Right ? 1 : -1);
            if (next >= 0 && next < _tabs->count()) emit tabTapped(next);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Decides whether the setters reach apply. A Description field that is not compared here can
// change without the header showing it.
bool StickyTabsHeader::shouldRebuild(const Description& old, const Description& now) {
    const bool same = old.isSearching == now.isSearching && old.controller == now.controller &&
                      old.tabCount == now.tabCount && old.themeStyle == now.themeStyle &&
                      old.showSearchButton == now.showSearchButton && old.searchComplete == now.searchComplete;
    return !same;
}

// Both rows are built up front and stay in the stack, so switching rows keeps the field's text and
// the tab bar's state. The first apply at the end runs without the shouldRebuild test, which
// brings the widgets into line with the initial state.
StickyTabsHeader::StickyTabsHeader(const QStringList& tabs, TranslateFn translate, QWidget* parent)
    : QWidget(parent), _translate(translate ? std::move(translate) : TranslateFn([](const QString& k) { return k; })) {
    setObjectName(QStringLiteral("stickyTabsHeader"));
    setFixedHeight(kExtent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _stack = new QStackedWidget(this);
    layout->addWidget(_stack);

    _tabsRow = new QWidget(_stack);
    _tabsRow->setObjectName(QStringLiteral("sticky_tabs_tabs"));
    auto* tabsLayout = new QHBoxLayout(_tabsRow);
    tabsLayout->setContentsMargins(8, 0, 4, 0);
    tabsLayout->setSpacing(4);
    _tabs = new QTabBar(_tabsRow);
    _tabs->setDrawBase(false);
    _tabs->setExpanding(false);
    _tabs->setUsesScrollButtons(true);
    // The bar takes the focus through the Tab key and not through a mouse click, so clicking a tab
    // does not bring up the keyboard mark.
    _tabs->setFocusPolicy(Qt::TabFocus);
    _tabs->installEventFilter(this);
    applyTabStyle(false);
    for (const QString& tab : tabs) _tabs->addTab(tab);
    // The bar takes the free width (its tabs stay at the start) and scrolls only when it must.
    tabsLayout->addWidget(_tabs, 1, Qt::AlignBottom);
    _searchButton = buildHeaderIconButton(QStringLiteral("search"), _translate(QStringLiteral("search_books")), _tabsRow);
    _searchButton->setObjectName(QStringLiteral("openSearch"));
    // Hidden until apply finds that the search is complete and the button is wanted.
    _searchButton->hide();
    tabsLayout->addWidget(_searchButton);
    _stack->addWidget(_tabsRow);

    _searchRow = new QWidget(_stack);
    _searchRow->setObjectName(QStringLiteral("sticky_tabs_search"));
    auto* searchLayout = new QHBoxLayout(_searchRow);
    searchLayout->setContentsMargins(4, 4, 4, 4);
    searchLayout->setSpacing(4);
    _back = buildHeaderIconButton(QStringLiteral("arrow_back"), _translate(QStringLiteral("cancel")), _searchRow);
    _back->setObjectName(QStringLiteral("closeSearch"));
    _field = new QLineEdit(_searchRow);
    _field->setPlaceholderText(_translate(QStringLiteral("search_books")));
    _field->setAccessibleName(_translate(QStringLiteral("search_books")));
    const HeaderInk ink = AppDesign::headerInk();
    _field->setStyleSheet(QStringLiteral(
        "QLineEdit { color: %1; background: %2; border: none; border-radius: 12px;"
        " padding: 0px 12px; min-height: 38px; selection-background-color: rgba(255, 255, 255, 90); }"
        "QLineEdit:focus { background: %3; }")
                              .arg(cssColor(ink.text), cssColor(ink.fieldFill), cssColor(ink.focusFill)));
    // The style sheet sets one text colour for the field; the muted placeholder colour is supplied
    // through the palette.
    QPalette fieldPalette = _field->palette();
    fieldPalette.setColor(QPalette::PlaceholderText, ink.muted);
    fieldPalette.setColor(QPalette::Text, ink.text);
    _field->setPalette(fieldPalette);
    _clear = buildHeaderIconButton(QStringLiteral("close"), _translate(QStringLiteral("cancel")), _searchRow);
    _clear->setObjectName(QStringLiteral("clearSearch"));
    _clearSpace = new QWidget(_searchRow);
    // Holds the place of the clear button while the field is empty. The textChanged handler shows
    // one of the two at a time, so the field does not stretch to the edge.
    _clearSpace->setFixedWidth(48);
    searchLayout->addWidget(_back);
    searchLayout->addWidget(_field, 1);
    searchLayout->addWidget(_clear);
    searchLayout->addWidget(_clearSpace);
    // Matches the empty field, since textChanged has not yet run to choose between button and
    // spacer.
    _clear->hide();
    _stack->addWidget(_searchRow);

    connect(_tabs, &QTabBar::tabBarClicked, this, [this](int index) {
        // Qt reports -1 for a click on the bar beside the tabs; such a click is ignored.
        if (index >= 0) emit tabTapped(index);
    });
    // The handler is looked up at the click, not when connecting, so the host can set or replace
    // it later through setSearchHandlers.
    connect(_searchButton, &QAbstractButton::clicked, this, [this] {
        if (_onOpen) _onOpen();
    });
    connect(_back, &QAbstractButton::clicked, this, [this] {
        if (_onClose) _onClose();
    });
    connect(_clear, &QAbstractButton::clicked, this, [this] {
        // Clearing reports the empty text through the field's change.
        _field->clear();
        _field->setFocus();
    });
    connect(_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        _clear->setVisible(!text.isEmpty());
        _clearSpace->setVisible(text.isEmpty());
        if (_onChanged) _onChanged(text);
    });
    _description.controller = _tabs;
    _description.tabCount = _tabs->count();
    apply(current());
}

StickyTabsHeader::Description StickyTabsHeader::current() const {
    Description d;
    d.controller = _tabs;
    d.tabCount = _tabs->count();
    // The theme style is carried over from the applied description, because no other member holds
    // it; setThemeStyle overwrites it in its copy.
    d.themeStyle = _description.themeStyle;
    d.isSearching = _searching;
    d.showSearchButton = _showSearchButton;
    d.searchComplete = searchComplete();
    return d;
}

// Makes the widgets match the description. The search row needs both flags: with isSearching set
// but searchComplete false, the tab row stays and the search button is hidden.
void StickyTabsHeader::apply(const Description& wanted) {
    const bool searchRow = wanted.searchComplete && wanted.isSearching;
    _searchButton->setVisible(wanted.searchComplete && wanted.showSearchButton);
    QWidget* page = searchRow ? _searchRow : _tabsRow;
    // Taken before the switch, so applying a description that keeps the same row neither restarts
    // the fade nor pulls the focus into the field.
    const bool changed = _stack->currentWidget() != page;
    _description = wanted;
    if (changed) {
        _stack->setCurrentWidget(page);
        fadeIn(page);
        if (searchRow) _field->setFocus();
    }
    // paintEvent reads the theme style from the description stored above, so a change of style
    // alone becomes visible through this repaint.
    update();
}

// Fades a row in from transparent. A header that is not on screen skips this and shows the row at
// full opacity. The effect belongs to the page and the animation to the effect, so setting a new
// effect on the same page deletes the old one together with its animation.
void StickyTabsHeader::fadeIn(QWidget* page) {
    if (!isVisible()) return;
    auto* effect = new QGraphicsOpacityEffect(page);
    effect->setOpacity(0);
    page->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", effect);
    fade->setDuration(kTabsFadeMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    QPointer<QWidget> target(page);
    connect(fade, &QPropertyAnimation::finished, page, [target] {
        // Without the effect the row paints directly again (and its children keep their own effects).
        if (target) target->setGraphicsEffect(nullptr);
    });
    fade->start();
}

void StickyTabsHeader::setThemeStyle(const QString& style) {
    Description d = current();
    d.themeStyle = style;
    if (shouldRebuild(_description, d)) apply(d);
}

void StickyTabsHeader::setSearchHandlers(std::function<void()> onOpen, std::function<void()> onClose,
                                         std::function<void(const QString&)> onChanged) {
    _onOpen = std::move(onOpen);
    _onClose = std::move(onClose);
    _onChanged = std::move(onChanged);
    // Taken after the handlers are stored, so searchComplete() answers for the new set. Replacing
    // handlers without changing that answer needs no apply, as the connections read them at each
    // use.
    const Description d = current();
    if (shouldRebuild(_description, d)) apply(d);
}

void StickyTabsHeader::setShowSearchButton(bool show) {
    _showSearchButton = show;
    const Description d = current();
    if (shouldRebuild(_description, d)) apply(d);
}

void StickyTabsHeader::setSearching(bool searching) {
    // The wish is kept even while searchComplete is false; if setSearchHandlers later makes it
    // true, the search row appears without another call here.
    _searching = searching;
    const Description d = current();
    if (shouldRebuild(_description, d)) apply(d);
}

// Answers from the stack and not from _searching, so it tells which row is really shown.
bool StickyTabsHeader::showsSearchRow() const { return _stack->currentWidget() == _searchRow; }

QSize StickyTabsHeader::sizeHint() const { return {320, kExtent}; }
// A minimum width of 0 lets a narrow window shrink the header instead of being held open by it.
QSize StickyTabsHeader::minimumSizeHint() const { return {0, kExtent}; }

void StickyTabsHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), AppDesign::appBarGradientForTheme(_description.themeStyle).toGradient(QRectF(rect())));
}

// The height may be fractional and is rounded to whole pixels, as in sizeHint: 23.6 gives 24. A
// height of zero or less hides the widget, so nothing is painted.
StatusBarCoverHeader::StatusBarCoverHeader(qreal height, QString themeStyle, QWidget* parent)
    : QWidget(parent), _height(height), _themeStyle(std::move(themeStyle)) {
    setObjectName(QStringLiteral("statusBarCover"));
    setFixedHeight(qRound(_height));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (_height <= 0) hide();
}

void StatusBarCoverHeader::setThemeStyle(const QString& style) {
    // An unchanged style returns early and saves a repaint.
    if (style == _themeStyle) return;
    _themeStyle = style;
    update();
}

// The width of 0 states no preference; the expanding policy set in the constructor lets the layout
// stretch it.
QSize StatusBarCoverHeader::sizeHint() const { return {0, qRound(_height)}; }

void StatusBarCoverHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The gradient is laid over this widget's own rectangle, so it runs its full course here,
    // separately from the one in the tab header.
    p.fillRect(rect(), AppDesign::appBarGradientForTheme(_themeStyle).toGradient(QRectF(rect())));
}
