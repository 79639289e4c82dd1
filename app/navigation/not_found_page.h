#pragma once

// The page of a location that matches no route (or whose redirects never settle), with a way
// back to the library.

#include <QWidget>

class Router;

class NotFoundPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotFoundPage)

public:
    explicit NotFoundPage(Router* router, QWidget* parent = nullptr);
};
