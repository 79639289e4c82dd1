/*
 * Shows one message at a time at the bottom of a window. The AppSnackBar functions choose kind,
 * colours and duration; _show() then gets the window's messenger, builds a bar as a child of that
 * window and hands it over. The messenger dismisses the previous bar, places the new one and
 * starts its timer, and places it again when the window or a marked floating button changes. A bar
 * ends through dismiss(), whether by timeout, action or replacement, and deletes itself
 * afterwards, so callers should not keep a plain pointer to it.
 */
#include "widgets/messages/app_snack_bar.h"

#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"

using namespace std::chrono_literals;

namespace {

constexpr int kMarginLeft = 16, kMarginTop = 8, kMarginRight = 16, kMarginBottom = 16;

// The height of the shell's bottom bar when it is shown: floating messages sit above it.
int bottomBarOffset(QWidget* window) {
    // Looked up by object name at each placement, so a bar created or hidden later is taken into
    // account.
    if (QWidget* bar = window->findChild<QWidget*>(QStringLiteral("bottomNavBar"))) {
        if (bar->isVisible()) return bar->height();
    }
    return 0;
}

// The dynamic property that markFloatingAction() sets and place() looks for.
constexpr char kFloatingAction[] = "floatingAction";
constexpr int kAboveFloatingAction = 8;

// A marked button that shows, moves or hides has the window's message placed again.
class FloatingActionWatch final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Move:
        case QEvent::Resize:
            if (auto* button = qobject_cast<QWidget*>(watched)) {
                // The window is asked for at each event, so a button moved to another window is
                // handled there. The messenger is searched for and not created: without one there
                // is no message to move.
                QWidget* window = button->window();
                if (auto* messenger = window->findChild<SnackBarMessenger*>(QStringLiteral("snackBarMessenger"),
                                                                            Qt::FindDirectChildrenOnly)) {
                    messenger->place();
                }
            }
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

// Lays out icon or spinner, text and optional action in one row. The timer is only prepared here;
// the messenger starts it once the bar is shown.
SnackBar::SnackBar(Kind kind, const QString& message, const QColor& background, const QColor& foreground,
                   std::chrono::milliseconds duration, const std::optional<SnackBarAction>& action, bool persist,
                   QWidget* parent)
    : QWidget(parent),
      _kind(kind),
      _background(background),
      _foreground(foreground),
      _duration(duration),
      _persist(persist),
      _message(new QLabel(this)),
      _timer(new QTimer(this)) {
    setObjectName(QStringLiteral("appSnackBar"));
    setAttribute(Qt::WA_StyledBackground, false);
    auto* row = new QHBoxLayout(this);
    // The right margin shrinks from 16 to 8 beside an action, whose button brings 12 pixels of
    // padding of its own.
    row->setContentsMargins(16, 14, action ? 8 : 16, 14);
    row->setSpacing(12);
    if (kind == Kind::Loading) {
        row->addWidget(new ProgressSpinner(foreground, 20, 2, this), 0, Qt::AlignVCenter);
    } else {
        // Indexed by the value of Kind, so the order must stay Success, Error, Info. Loading would
        // be index 3, past the end, and is handled by the branch above.
        static const char* const icons[] = {"check_circle_outline", "error_outline", "info_outline"};
        auto* icon = new QLabel(this);
        icon->setObjectName(QStringLiteral("snackBarIcon"));
        icon->setPixmap(material_icon::pixmap(QString::fromLatin1(icons[int(kind)]), foreground, 20, devicePixelRatioF()));
        icon->setFixedSize(20, 20);
        row->addWidget(icon, 0, Qt::AlignVCenter);
    }
    _message->setObjectName(QStringLiteral("snackBarMessage"));
    _message->setTextFormat(Qt::PlainText);
    _message->setWordWrap(true);
    _message->setText(message);
    _message->setStyleSheet(style_sheets::inkOnClear(foreground));
    row->addWidget(_message, 1);
    if (action) {
        _actionButton = new QPushButton(action->label, this);
        _actionButton->setObjectName(QStringLiteral("snackBarAction"));
        _actionButton->setCursor(Qt::PointingHandCursor);
        _actionButton->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; "
                                                    "font-weight: 600; padding: 6px 12px; }")
                                         .arg(foreground.name(QColor::HexArgb)));
        // `action` is a reference that may not outlive the constructor, so the click handler keeps
        // its own copy of the callback.
        const std::function<void()> callback = action->onPressed;
        connect(_actionButton, &QPushButton::clicked, this, [this, callback] {
            // The callback may delete the bar, for instance along with its window; the guard is
            // null then and dismiss() is skipped.
            QPointer<SnackBar> self(this);
            if (callback) callback();
            if (self) dismiss();
        });
        row->addWidget(_actionButton, 0, Qt::AlignVCenter);
    }
    _timer->setSingleShot(true);
    connect(_timer, &QTimer::timeout, this, &SnackBar::dismiss);
}

QString SnackBar::message() const { return _message->text(); }

void SnackBar::startTimer() {
    if (!_persist) _timer->start(_duration);
}

// Hides the bar at once but leaves the deletion to the event loop, since this runs inside the
// bar's own timer and click handlers. Slots of dismissed() can still read the bar.
void SnackBar::dismiss() {
    _timer->stop();
    hide();
    emit dismissed();
    deleteLater();
}

QSize SnackBar::sizeHint() const { return layout()->sizeHint().expandedTo(QSize(200, 48)); }

// Paints the shadow first and the body over it, shifted by two pixels. At a height of 50 the
// shadow spans 2 to 50 and the body 0 to 48, which leaves a thin dark edge below.
void SnackBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // A soft drop under the floating message.
    p.setBrush(QColor(0, 0, 0, 28));
    p.drawRoundedRect(QRectF(rect()).adjusted(0, 2, 0, 0), 12, 12);
    p.setBrush(_background);
    p.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, -2), 12, 12);
}

// As a child of the window the messenger is destroyed with it, so the plain `_window` pointer
// stays valid. The object name is what of() searches for.
SnackBarMessenger::SnackBarMessenger(QWidget* window) : QObject(window), _window(window) {
    setObjectName(QStringLiteral("snackBarMessenger"));
    window->installEventFilter(this);
}

SnackBarMessenger* SnackBarMessenger::of(QWidget* context) {
    if (!context) return nullptr;
    QWidget* window = context->window();
    // Direct children only: a dialog parented to this window may have its own messenger, which a
    // recursive search could return instead.
    if (auto* existing = window->findChild<SnackBarMessenger*>(QStringLiteral("snackBarMessenger"),
                                                                Qt::FindDirectChildrenOnly)) {
        return existing;
    }
    return new SnackBarMessenger(window);
}

// dismiss() deletes later, so the pointer would stay set for a while; clearing it keeps place()
// and current() off the outgoing bar.
void SnackBarMessenger::hideCurrent() {
    if (_current) _current->dismiss();
    _current = nullptr;
}

// Expects a new bar, since the current one passed again would be dismissed and deleted. `_current`
// is set before place(), which reads it, and the bar is placed before it becomes visible so that
// it does not jump.
void SnackBarMessenger::show(SnackBar* bar) {
    hideCurrent();
    _current = bar;
    place();
    bar->show();
    bar->raise();
    bar->startTimer();
    // The bar does not take the focus, so assistive technology is told about it with an alert.
    QAccessibleEvent announce(bar, QAccessible::Alert);
    QAccessible::updateAccessibility(&announce);
}

// The property doubles as a guard: marking a button twice installs one watch. The watch is the
// button's child and goes away with it.
void SnackBarMessenger::markFloatingAction(QWidget* button) {
    if (!button || button->property(kFloatingAction).toBool()) return;
    button->setProperty(kFloatingAction, true);
    button->installEventFilter(new FloatingActionWatch(button));
}

// In a 400 by 800 window without a bottom bar, a 48 high message is 368 wide and spans 736 to 784.
// A marked button at x 328 with its top at 728 overlaps it, so `bottom` becomes 720 and the
// message moves to 672.
void SnackBarMessenger::place() {
    if (!_current) return;
    const int width = _window->width() - kMarginLeft - kMarginRight;
    // The wrapped text makes the height depend on the width; the size hint serves when the layout
    // reports no such height.
    const int height = _current->heightForWidth(width) > 0 ? _current->heightForWidth(width) : _current->sizeHint().height();
    int bottom = _window->height() - kMarginBottom - bottomBarOffset(_window);
    // Rises above every floating button it would cover, as far as the window allows.
    QList<QRect> buttons;
    for (QWidget* w : _window->findChildren<QWidget*>()) {
        if (w->property(kFloatingAction).toBool() && w->isVisible()) {
            buttons.append(QRect(w->mapTo(_window, QPoint(0, 0)), w->size()));
        }
    }
    // Moving above one button can bring the bar over another, so the buttons are checked again
    // until none overlaps. An overlapping button starts above `bottom`, so every move goes up and
    // the loop ends.
    for (bool moved = true; moved;) {
        moved = false;
        const QRect bar(kMarginLeft, bottom - height, width, height);
        for (const QRect& button : buttons) {
            if (!bar.intersects(button)) continue;
            bottom = button.top() - kAboveFloatingAction;
            moved = true;
        }
    }
    // When the buttons push the bar too high, it stops 8 pixels below the window's top, even if it
    // then covers one.
    _current->setGeometry(kMarginLeft, std::max(kMarginTop, bottom - height), width, height);
}

// LayoutRequest covers changes inside the window that leave its size alone. The event still
// reaches the window.
bool SnackBarMessenger::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _window && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) place();
    return QObject::eventFilter(watched, event);
}

// `persist` is passed on unset when the caller left it out, so _show() can tell that from an
// explicit false.
SnackBar* AppSnackBar::success(QWidget* context, const QString& message, const SnackBarOptions& options) {
    return _show(context, BgColor::success, options.duration.value_or(3s), message, SnackBar::Kind::Success,
                 options.action, options.persist);
}

SnackBar* AppSnackBar::error(QWidget* context, const QString& message, const SnackBarOptions& options) {
    return _show(context, BgColor::error, options.duration.value_or(5s), message, SnackBar::Kind::Error,
                 options.action, options.persist);
}

SnackBar* AppSnackBar::info(QWidget* context, const QString& message, std::optional<SnackBarAction> action) {
    return _show(context, BgColor::info, 3s, message, SnackBar::Kind::Info, action, std::nullopt);
}

// Meant to be replaced by the next message or dismissed by the caller; without an action it does
// not persist, so the timer ends it at the latest.
SnackBar* AppSnackBar::loading(QWidget* context, const QString& message) {
    return _show(context, BgColor::info, 300s, message, SnackBar::Kind::Loading, std::nullopt, std::nullopt);
}

// Returns null without a context. The colours prefer the scheme's container roles and fall back to
// the plain ones where a theme leaves them out.
SnackBar* AppSnackBar::_show(QWidget* context, BgColor bgColor, std::chrono::milliseconds duration,
                             const QString& message, SnackBar::Kind kind, const std::optional<SnackBarAction>& action,
                             std::optional<bool> persist) {
    SnackBarMessenger* messenger = SnackBarMessenger::of(context);
    if (!messenger) return nullptr;
    const ColorSchemeSpec& s = ThemeData::current().colors;
    QColor bg, fg;
    switch (bgColor) {
    case BgColor::success:
        bg = s.primaryContainer.value_or(s.primary);
        fg = s.onPrimaryContainer.value_or(s.onPrimary);
        break;
    case BgColor::error:
        bg = s.errorContainer.value_or(s.error);
        fg = s.onErrorContainer.value_or(s.onError);
        break;
    case BgColor::info:
        bg = s.secondaryContainer.value_or(s.secondary);
        fg = s.onSecondaryContainer.value_or(s.onSecondary);
        break;
    }
    // An explicit choice wins; otherwise an action makes the bar persist. An action with `persist`
    // false therefore closes by timer.
    auto* bar = new SnackBar(kind, message, bg, fg, duration, action, persist.value_or(action.has_value()),
                             messenger->window());
    messenger->show(bar);
    return bar;
}

ProgressSpinner::ProgressSpinner(const QColor& color, int size, qreal strokeWidth, QWidget* parent)
    : QWidget(parent), _color(color), _stroke(strokeWidth), _tick(new QTimer(this)) {
    setObjectName(QStringLiteral("progressSpinner"));
    setFixedSize(size, size);
    _tick->setInterval(16);
    connect(_tick, &QTimer::timeout, this, [this] {
        // Six degrees per 16 ms tick is 60 ticks, or about one second, for a full turn.
        _angle = (_angle + 6) % 360;
        update();
    });
}

void ProgressSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(_color, _stroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Half the pen width keeps the stroke inside the widget, with one pixel to spare: size 20 and
    // stroke 2 give an inset of 2 and a 16 pixel circle.
    const qreal inset = _stroke / 2 + 1;
    // drawArc() counts in sixteenths of a degree, counter-clockwise, so the negative start angle
    // turns the three-quarter arc clockwise.
    p.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), -_angle * 16, 270 * 16);
}

// The timer runs between show and hide, so a hidden spinner causes no repaints.
void ProgressSpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _tick->start();
}

void ProgressSpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    _tick->stop();
}
