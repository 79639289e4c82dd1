/*
 * Paints the shortcut tiles and drives their input. A tap on a QuickActionCard reaches its
 * callback through clicked, while a hold goes through a timer that then keeps the release from
 * counting as a tap. ConfigurableActionCard reads the stored id before it builds its card; a
 * choice in its picker goes through savePreference, which stores the id and swaps the card.
 * ScaleOnTap turns its target's mouse events into an animation, whose values feed the ScaleEffect
 * that draws the target.
 */
#include "widgets/shell/action_card.h"

#include <QDialog>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "platform/preferences_store.h"
#include "theme/app_design.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"
#include "widgets/shell/quick_action_registry.h"

namespace {

constexpr int kRadius = 16;
constexpr int kBadge = 44;
constexpr int kLongPressMs = 500;

QFont labelFont() {
    QFont f(resolvedFontFamily(ThemeData::current().fontFamily));
    f.setPixelSize(12);
    f.setWeight(QFont::DemiBold);
    return f;
}

// Each createLine starts where the line before ended, and setLineWidth decides how much text it
// takes. A word wider than the line is broken inside. maxLines must be at least 1: with 0 the
// last-line test compares with -1, never matches, and nothing limits the lines.
QStringList wrapLinesIn(const QString& text, const QFont& font, qreal width, int maxLines) {
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // The last line gets all the text that is left, so that elidedText can see whether
        // something must be cut. With maxLines 2, the first pass sees size 0 and appends a normal
        // line; the second sees 1 and ends the loop.
        if (lines.size() == maxLines - 1) {
            const QFontMetricsF fm(font);
            lines.append(fm.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

}  // namespace

QStringList wrapToLines(const QString& text, const QFont& font, qreal width, int maxLines) {
    return wrapLinesIn(text, font, width, maxLines);
}

// The current theme's colours are written into the string, so the sheet must be built again after
// a theme change. The focus rule stands after the hover rule, so a row in both states shows the
// stronger fill.
QString listRowStyleSheet(int weight) {
    const ThemeData& theme = ThemeData::current();
    return QStringLiteral("QPushButton { background: transparent; color: %1; border: none; border-radius: 8px;"
                          " text-align: left; padding: 6px 12px; font-weight: %2; }"
                          "QPushButton:hover { background: %3; }"
                          "QPushButton:focus { background: %4; }"
                          "QPushButton:pressed { background: %4; }")
        .arg(theme.colors.onSurface.name())
        .arg(weight)
        .arg(withAlpha(theme.colors.primary, 0.08).name(QColor::HexArgb))
        .arg(withAlpha(theme.colors.primary, 0.16).name(QColor::HexArgb));
}

QuickActionCard::QuickActionCard(const QString& icon, const QColor& color, const QString& label,
                                 std::function<void()> onTap, std::function<void()> onLongPress, bool configurable,
                                 QWidget* parent)
    : QAbstractButton(parent),
      _icon(icon),
      _color(color),
      _onTap(std::move(onTap)),
      _onLongPress(std::move(onLongPress)),
      _configurable(configurable),
      _longPressTimer(new QTimer(this)) {
    setText(label);
    setAccessibleName(label);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _longPressTimer->setSingleShot(true);
    _longPressTimer->setInterval(kLongPressMs);
    // isDown() is false once the pointer has slid off the card, so such a hold does nothing. The
    // flag is set before the callback runs, so that the release that follows is not taken for a
    // tap.
    connect(_longPressTimer, &QTimer::timeout, this, [this] {
        if (!_onLongPress || !isDown()) return;
        _longPressed = true;
        setDown(false);
        longPress();
    });
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_onTap) _onTap();
    });
}

QColor QuickActionCard::tintFor(const QColor& color, bool dark) { return withAlpha(color, dark ? 0.15 : 0.05); }

QSize QuickActionCard::sizeHint() const { return {104, 108}; }
QSize QuickActionCard::minimumSizeHint() const { return {72, 108}; }

void QuickActionCard::longPress() {
    if (_onLongPress) _onLongPress();
}

// Each press clears the flag, because the release that would reset it may have gone to a dialog
// opened by the hold. Left set, it would swallow the next tap.
void QuickActionCard::mousePressEvent(QMouseEvent* event) {
    _longPressed = false;
    QAbstractButton::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && _onLongPress) _longPressTimer->start();
}

void QuickActionCard::mouseReleaseEvent(QMouseEvent* event) {
    _longPressTimer->stop();
    if (_longPressed) {
        // The long press ran; the release is not a tap.
        _longPressed = false;
        setDown(false);
        event->accept();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

// Without a long-press callback the menu keys go on to the base class, which also handles Space.
// animateClick shows the pressed ink and then emits clicked, so Enter ends in the same callback as
// the mouse.
void QuickActionCard::keyPressEvent(QKeyEvent* event) {
    const bool menuKey = event->key() == Qt::Key_Menu ||
                         (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    if (menuKey && _onLongPress) {
        longPress();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void QuickActionCard::enterEvent(QEnterEvent* event) {
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void QuickActionCard::leaveEvent(QEvent* event) {
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// The layers go from back to front, and badge and label are centred as one block. At 104 by 108
// the tile is 102 by 106 and starts at y 1; with two lines of 15 pixels the content is 44 + 8 + 30
// = 82 high, so the badge starts at 1 + (106 - 82) / 2 = 13.
void QuickActionCard::paintEvent(QPaintEvent*) {
    const ThemeData& theme = ThemeData::current();
    const bool dark = theme.colors.dark;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF tile = QRectF(rect()).adjusted(1, 1, -1, -1);
    // The tint goes over the surface, so that the tile reads the same on any page behind it.
    p.setPen(Qt::NoPen);
    p.setBrush(theme.colors.surface);
    p.drawRoundedRect(tile, kRadius, kRadius);
    p.setBrush(tintFor(_color, dark));
    p.setPen(QPen(withAlpha(_color, 0.2), 1));
    p.drawRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    // The ink of a tap or a hover.
    if (isDown() || _hovered) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(_color, isDown() ? 0.16 : 0.07));
        p.drawRoundedRect(tile, kRadius, kRadius);
    }
    const QFont font = labelFont();
    const QFontMetricsF fm(font);
    const QStringList lines = wrapToLines(text(), font, tile.width() - 12, 2);
    const qreal textHeight = lines.size() * fm.lineSpacing();
    const qreal contentHeight = kBadge + 8 + textHeight;
    const qreal top = tile.top() + (tile.height() - contentHeight) / 2;
    const QRectF badge(tile.center().x() - kBadge / 2.0, top, kBadge, kBadge);
    AppDesign::paintShadows(p, badge, kBadge / 2.0, AppDesign::subtleShadow());
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(badge);
    material_icon::paint(p, badge, _icon, _color, 24);
    p.setFont(font);
    p.setPen(theme.colors.onSurface);
    qreal y = badge.bottom() + 8;
    for (const QString& line : lines) {
        p.drawText(QRectF(tile.left() + 6, y, tile.width() - 12, fm.lineSpacing()), Qt::AlignHCenter | Qt::AlignVCenter,
                   line);
        y += fm.lineSpacing();
    }
    if (_configurable) {
        material_icon::paint(p, QRectF(tile.right() - 18, tile.top() + 6, 12, 12), QStringLiteral("tune"),
                             withAlpha(theme.colors.onSurface, 0.4), 11);
    }
    // The 2 pixel pen is centred on its path, so an inset of 1 puts the ring's outer edge on the
    // tile's edge. The radius shrinks by 1 to keep the corners parallel.
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(theme.colors.primary, 2));
        p.drawRoundedRect(tile.adjusted(1, 1, -1, -1), kRadius - 1, kRadius - 1);
    }
}

// The body uses the members because the parameters have been moved from. _currentActionId can copy
// _defaultActionId only because the header declares it later. An empty translate is replaced by
// one that returns the key itself.
ConfigurableActionCard::ConfigurableActionCard(QString storageKey, QString defaultActionId,
                                               QStringList availableActionIds,
                                               QHash<QString, std::function<void()>> handlers,
                                               PreferencesStore& preferences, TranslateFn translate, QWidget* parent)
    : QWidget(parent),
      _storageKey(std::move(storageKey)),
      _defaultActionId(std::move(defaultActionId)),
      _availableActionIds(std::move(availableActionIds)),
      _handlers(std::move(handlers)),
      _preferences(preferences),
      _translate(translate ? std::move(translate) : TranslateFn([](const QString& key) { return key; })),
      _currentActionId(_defaultActionId) {
    setObjectName(QStringLiteral("configurableActionCard:") + _storageKey);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The store answers from memory: reading it here spares the first frame a flicker of the default.
    _loadPreference();
    _rebuild();
}

QSize ConfigurableActionCard::sizeHint() const { return _card ? _card->sizeHint() : QSize(0, 0); }
QSize ConfigurableActionCard::minimumSizeHint() const { return _card ? _card->minimumSizeHint() : QSize(0, 0); }

void ConfigurableActionCard::_loadPreference() {
    const std::optional<QString> stored = _preferences.getString(_storageKey);
    // A stored id that is not offered is ignored and left in the store.
    if (stored && _availableActionIds.contains(*stored)) _currentActionId = *stored;
}

// hadFocus is read before hide(), which moves the focus away. Hiding also takes the old card out
// of the layout at once, while its deletion waits, since a handler running inside the card's own
// click may have led here.
void ConfigurableActionCard::_rebuild() {
    const bool hadFocus = _card && _card->hasFocus();
    if (_card) {
        _card->hide();
        _card->deleteLater();
        _card = nullptr;
    }
    // An id the registry does not know leaves _card null and the box without a size;
    // savePreference with a known id builds a card again.
    const std::optional<QuickActionDef> action = QuickActionRegistry::byId(_currentActionId);
    if (!action) {
        updateGeometry();
        return;
    }
    const QString id = _currentActionId;
    _card = new QuickActionCard(
        action->icon, action->color, _translate(action->labelKey),
        [this, id] {
            const auto handler = _handlers.constFind(id);
            if (handler != _handlers.constEnd() && *handler) (*handler)();
        },
        [this] { showPicker(); }, true, this);
    _card->setObjectName(QStringLiteral("quickActionCard:") + id);
    layout()->addWidget(_card);
    // Focus given to the wrapper lands on the card. Each new card needs this again, as the old
    // proxy is about to be deleted.
    setFocusProxy(_card);
    if (hadFocus) _card->setFocus();
    updateGeometry();
}

// A call while the dialog exists returns that same dialog. WA_DeleteOnClose destroys it after
// closing, and the QPointer then turns null by itself.
QDialog* ConfigurableActionCard::showPicker() {
    if (_picker) return _picker;
    auto* dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("quickActionPicker"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->setWindowTitle(_translate(QStringLiteral("quick_action_choose")));
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(4);
    auto* title = new QLabel(_translate(QStringLiteral("quick_action_choose")), dialog);
    QFont titleFont = title->font();
    titleFont.setPixelSize(18);
    titleFont.setWeight(QFont::Bold);
    title->setFont(titleFont);
    layout->addWidget(title);
    for (const QuickActionDef& action : QuickActionRegistry::byIds(_availableActionIds)) {
        const bool current = action.id == _currentActionId;
        auto* row = new QPushButton(material_icon::icon(action.icon, action.color, 24), _translate(action.labelKey), dialog);
        row->setObjectName(QStringLiteral("pickerRow:") + action.id);
        row->setFlat(true);
        row->setIconSize(QSize(24, 24));
        row->setMinimumHeight(44);
        row->setStyleSheet(listRowStyleSheet(current ? 700 : 400));
        if (current) {
            // The check mark after the label, in the action's colour.
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 12, 0);
            rowLayout->addStretch(1);
            auto* check = new QLabel(row);
            check->setPixmap(material_icon::pixmap(QStringLiteral("check"), action.color, 20, devicePixelRatioF()));
            rowLayout->addWidget(check);
        }
        const QString id = action.id;
        // The dialog is modal, so it closes first and savePreference can focus the card in a
        // window that is no longer blocked. Closing only schedules the deletion, so the row
        // outlives this handler.
        connect(row, &QPushButton::clicked, this, [this, dialog, id] {
            dialog->close();
            savePreference(id);
        });
        layout->addWidget(row);
        if (current) row->setFocus();
    }
    _picker = dialog;
    dialog->open();
    return dialog;
}

// The id is stored even when it is already current, which turns a mere default into a saved
// choice. It should be an offered one, since _loadPreference ignores any other the next time the
// widget is created.
void ConfigurableActionCard::savePreference(const QString& id) {
    _preferences.setString(_storageKey, id);
    if (id != _currentActionId || !_card) {
        _currentActionId = id;
        _rebuild();
    }
    // The keyboard goes back to the card the choice was made for.
    if (_card && isVisible()) _card->setFocus(Qt::OtherFocusReason);
}

void ScaleEffect::setScale(qreal scale) {
    if (qFuzzyCompare(_scale, scale)) return;
    _scale = scale;
    update();
}

// At full size the source is drawn directly, which spares the pixmap and keeps the text sharp. At
// other scales the widget is drawn as an image.
void ScaleEffect::draw(QPainter* painter) {
    if (qFuzzyCompare(_scale, 1.0)) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    if (pixmap.isNull()) return;
    // The pixmap's size is in device pixels, the painter's in logical ones: 200 by 100 at a ratio
    // of 2 gives a box of 100 by 50.
    const QRectF box(offset, QSizeF(pixmap.size()) / pixmap.devicePixelRatio());
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Scaling happens with the centre moved to the origin. For a box of 100 by 50 at (0, 0) and a
    // scale of 0.95, the top left corner lands on (2.5, 1.25) and the centre stays put.
    painter->translate(box.center());
    painter->scale(_scale, _scale);
    painter->translate(-box.center());
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

// The target owns the effect and deletes it if another one is set later, hence the QPointer and
// the tests before each use. Any effect the target had before is replaced here.
ScaleOnTap::ScaleOnTap(QWidget* target, std::function<void()> onTap, qreal scale)
    : QObject(target), _target(target), _onTap(std::move(onTap)), _scale(scale), _animation(new QVariantAnimation(this)) {
    _effect = new ScaleEffect(target);
    target->setGraphicsEffect(_effect);
    if (_onTap) target->setCursor(Qt::PointingHandCursor);
    _animation->setDuration(kDurationMs);
    _animation->setEasingCurve(QEasingCurve::InOutCubic);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (_effect) _effect->setScale(value.toReal());
    });
    target->installEventFilter(this);
}

qreal ScaleOnTap::currentScale() const { return _effect ? _effect->scale() : 1.0; }

// The animation starts from the scale on screen, so a release halfway turns back without a jump:
// let go at 0.97, it runs from 0.97 to 1.0. _pressed changes first because targetScale() reads it.
void ScaleOnTap::setPressed(bool pressed) {
    if (_pressed == pressed) return;
    _pressed = pressed;
    _animation->stop();
    _animation->setStartValue(currentScale());
    _animation->setEndValue(targetScale());
    _animation->start();
}

bool ScaleOnTap::eventFilter(QObject* watched, QEvent* event) {
    if (watched != _target) return QObject::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) setPressed(true);
            break;
        case QEvent::MouseMove:
            // Leaving the view while held cancels the tap.
            if (_pressed && !_target->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
                setPressed(false);
            }
            break;
        // Once leaving has cancelled the press, _pressed is false, so the release is no tap even
        // if the pointer came back inside.
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton || !_pressed) break;
            setPressed(false);
            if (_onTap && _target->rect().contains(mouse->position().toPoint())) _onTap();
            break;
        }
        // A view hidden while held may not get its release, so hiding ends the press too.
        case QEvent::Leave:
        case QEvent::Hide:
            setPressed(false);
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}
