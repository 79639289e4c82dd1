#pragma once

// One row of a settings section: a leading icon, a title (with an optional help button beside
// it) over a subtitle, and trailing controls or a chevron. A row with a chevron is a button:
// click, Enter or Space activate it. As a card it sits on the theme's card colour.

#include <QColor>
#include <QFrame>
#include <QString>

class QHBoxLayout;
class QLabel;

class SettingsTile final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsTile)

public:
    struct Look {
        QString icon;
        // Invalid: the theme's muted text colour.
        QColor iconColor;
        QString title;
        QString subtitle;
        bool chevron = false;
        bool card = false;
        int indent = 0;
    };

    SettingsTile(const Look& look, QWidget* parent = nullptr);

    // Beside the title (a help button), and at the end before the chevron.
    void addTitleWidget(QWidget* widget);
    void addTrailing(QWidget* widget);
    QLabel* titleLabel() const { return _title; }
    QLabel* subtitleLabel() const { return _subtitle; }
    void setSubtitle(const QString& text);

signals:
    void activated();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool _clickable = false;
    QHBoxLayout* _titleRow = nullptr;
    QHBoxLayout* _row = nullptr;
    QLabel* _title = nullptr;
    QLabel* _subtitle = nullptr;
    QLabel* _chevron = nullptr;
};

namespace settings_tile {

// A section's group heading: 15 px semi-bold muted text over a thin divider.
QWidget* groupHeading(const QString& text, QWidget* parent);
// A sub-heading: 16 px bold.
QWidget* subHeading(const QString& text, QWidget* parent);
// Plain text label of the given pixel size, wrapped.
QLabel* label(const QString& text, int pixelSize, QWidget* parent);

}  // namespace settings_tile
