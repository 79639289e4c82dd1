#pragma once

// The default frame around shell pages: a row of the main sections above the page. The
// application's navigation shell replaces it through Router::setShellFactory.

#include <QWidget>

class Router;

class PlainShellFrame final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlainShellFrame)

public:
    PlainShellFrame(Router* router, QWidget* child, const QString& location, QWidget* parent = nullptr);
};
