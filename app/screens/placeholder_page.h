#pragma once

// The plain page a route shows until its screen exists: the route's title and its location.

#include <QWidget>

class QVBoxLayout;

class PlaceholderPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlaceholderPage)

public:
    PlaceholderPage(const QString& title, const QString& location, QWidget* parent = nullptr);

    QString title() const { return _title; }
    // Where a placeholder adds controls below its texts.
    QVBoxLayout* contentLayout() const { return _layout; }

private:
    QString _title;
    QVBoxLayout* _layout = nullptr;
};
