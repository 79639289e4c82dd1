#pragma once

// A small tile naming one goal the user can reach: its icon and label, a tap that opens the
// place where it is reached, a green check once it is reached, and an optional dismiss button.
// The whole tile is one button for assistive tools; the dismiss button is its own.

#include <functional>
#include <optional>

#include <QAbstractButton>
#include <QString>

class QToolButton;

class GoalTile final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GoalTile)

public:
    GoalTile(const QString& icon, const QString& label, std::function<void()> onTap, bool active,
             std::function<void()> onDismiss = {}, std::optional<QString> dismissTooltip = std::nullopt,
             QWidget* parent = nullptr);

    bool active() const { return _active; }
    // Null without a dismiss action.
    QToolButton* dismissButton() const { return _dismiss; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QFont labelFont() const;

    QString _icon;
    bool _active;
    bool _hovered = false;
    QToolButton* _dismiss = nullptr;
};
