#pragma once

// The tiles of the application's shortcuts: QuickActionCard (an icon badge and a label tinted
// with the action's colour), ConfigurableActionCard (a card whose action the user picks with a
// long press, remembered under a preferences key) and ScaleOnTap (the press feedback that
// shrinks any view a little while it is held).

#include <functional>

#include <QAbstractButton>
#include <QColor>
#include <QDialog>
#include <QGraphicsEffect>
#include <QHash>
#include <QPointer>
#include <QStringList>

#include "utils/translation_lookup.h"

class PreferencesStore;

// The style of a plain row of a list in a sheet or dialog (icon, text): no fill until hovered or
// focused, text in the theme's ink, left aligned.
QString listRowStyleSheet(int weight = 400);
// At most `maxLines` lines of `text` wrapped to `width`, the last one cut with an ellipsis.
QStringList wrapToLines(const QString& text, const QFont& font, qreal width, int maxLines);

class QTimer;
class QVariantAnimation;

class QuickActionCard final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuickActionCard)

public:
    QuickActionCard(const QString& icon, const QColor& color, const QString& label, std::function<void()> onTap,
                    std::function<void()> onLongPress = {}, bool configurable = false, QWidget* parent = nullptr);

    QString iconName() const { return _icon; }
    QColor color() const { return _color; }
    QString label() const { return text(); }
    bool configurable() const { return _configurable; }
    // The tile's fill: the action colour at 15 % in a dark theme, 5 % in a light one.
    static QColor tintFor(const QColor& color, bool dark);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // What a long press does (the context-menu key and Shift+F10 do the same).
    void longPress();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString _icon;
    QColor _color;
    std::function<void()> _onTap;
    std::function<void()> _onLongPress;
    bool _configurable;
    bool _hovered = false;
    bool _longPressed = false;
    QTimer* _longPressTimer;
};

class ConfigurableActionCard final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConfigurableActionCard)

public:
    ConfigurableActionCard(QString storageKey, QString defaultActionId, QStringList availableActionIds,
                           QHash<QString, std::function<void()>> handlers, PreferencesStore& preferences,
                           TranslateFn translate, QWidget* parent = nullptr);

    QString currentActionId() const { return _currentActionId; }
    // Null when the current id is unknown to the registry (the card is then an empty box).
    QuickActionCard* card() const { return _card; }
    // The choice dialog (also what a long press opens); null while closed.
    QDialog* showPicker();
    QDialog* picker() const { return _picker; }
    void savePreference(const QString& id);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    void _loadPreference();
    void _rebuild();

    QString _storageKey;
    QString _defaultActionId;
    QStringList _availableActionIds;
    QHash<QString, std::function<void()>> _handlers;
    PreferencesStore& _preferences;
    TranslateFn _translate;
    QString _currentActionId;
    QuickActionCard* _card = nullptr;
    QPointer<QDialog> _picker;
};

// Draws its widget scaled about its centre.
class ScaleEffect final : public QGraphicsEffect {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScaleEffect)

public:
    explicit ScaleEffect(QObject* parent = nullptr) : QGraphicsEffect(parent) {}
    qreal scale() const { return _scale; }
    void setScale(qreal scale);

protected:
    void draw(QPainter* painter) override;

private:
    qreal _scale = 1.0;
};

// Shrinks `target` to `scale` while the left button holds it, back to full size on release or
// when the pointer leaves it, animated over 150 ms (ease in and out). A release inside calls
// `onTap`; without one it only gives the feedback, keeps the normal cursor and adds no action.
// Owned by the target.
class ScaleOnTap final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScaleOnTap)

public:
    static constexpr int kDurationMs = 150;

    ScaleOnTap(QWidget* target, std::function<void()> onTap = {}, qreal scale = 0.95);

    bool pressed() const { return _pressed; }
    // The scale the animation is heading to.
    qreal targetScale() const { return _pressed ? _scale : 1.0; }
    qreal currentScale() const;
    QVariantAnimation* animation() const { return _animation; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setPressed(bool pressed);

    QWidget* _target;
    std::function<void()> _onTap;
    qreal _scale;
    bool _pressed = false;
    QPointer<ScaleEffect> _effect;
    QVariantAnimation* _animation;
};
