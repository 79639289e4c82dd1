#pragma once

// The bar of a page that fills the window (the scanners, the invitation): a flat icon button
// that leaves it, when it has one, and its title, bold at 20 px.

#include <QWidget>

class QColor;
class QHBoxLayout;
class QLabel;
class QToolButton;

class PageBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PageBar)

public:
    explicit PageBar(QWidget* parent = nullptr);

    // `icon` in `color`; `text` is its tip and its accessible name.
    QToolButton* addLeaveButton(const QString& icon, const QColor& color, const QString& text, const QString& objectName);
    // Takes the rest of the row.
    QLabel* addTitle(const QString& text, const QString& objectName);

private:
    QHBoxLayout* _row = nullptr;
};
