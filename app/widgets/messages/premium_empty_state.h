#pragma once

// The illustrated placeholder of an empty list: an icon in a tinted circle, a title, a message
// and, when both a label and a callback are given, an action button.

#include <functional>
#include <optional>

#include <QColor>
#include <QString>
#include <QWidget>

class QPushButton;

class PremiumEmptyState final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PremiumEmptyState)

public:
    struct Options {
        QString title;
        QString message;
        QString icon;  // a material icon name
        std::optional<QString> actionLabel;
        std::function<void()> onAction;
        std::optional<QColor> color;  // the accent; the theme's primary colour when absent
    };

    explicit PremiumEmptyState(Options options, QWidget* parent = nullptr);
    // The button, absent unless both actionLabel and onAction were given.
    QPushButton* actionButton() const { return _button; }
    QColor accent() const { return _accent; }

private:
    QColor _accent;
    QPushButton* _button = nullptr;
};
