#pragma once

// A switch with the QCheckBox interface: a rounded track with a thumb that sits right when on.
// The theme's switch colours, or the given active colour for the track when on.

#include <optional>

#include <QCheckBox>
#include <QColor>

class ToggleSwitch final : public QCheckBox {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ToggleSwitch)

public:
    explicit ToggleSwitch(QWidget* parent = nullptr, std::optional<QColor> activeColor = std::nullopt);
    QSize sizeHint() const override { return {52, 32}; }

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QColor> _activeColor;
};
