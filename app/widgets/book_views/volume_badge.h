#pragma once

// The round series-volume badge on covers in series lists: 23 x 23, the number or an en dash.

#include <functional>
#include <optional>

#include <QWidget>

#include "utils/translation_lookup.h"

struct ThemeData;

class VolumeBadge final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VolumeBadge)

public:
    static constexpr int kSize = 23;

    VolumeBadge(std::optional<int> volume, std::function<void()> onTap, const TranslateFn& translate,
                QWidget* parent = nullptr);

    // The volume in decimal, else "–".
    static QString shownText(std::optional<int> volume);
    // Painted inside a box of kSize at `topLeft` (delegates).
    static void paint(QPainter& painter, const QPointF& topLeft, std::optional<int> volume, const ThemeData& theme);

    QSize sizeHint() const override { return {kSize, kSize}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<int> _volume;
    std::function<void()> _onTap;
};
