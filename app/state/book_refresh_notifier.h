#pragma once

// The change signal screens raise after changing the catalogue, so lists and details reload.

#include <QObject>

class BookRefreshNotifier final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BookRefreshNotifier)

public:
    explicit BookRefreshNotifier(QObject* parent = nullptr) : QObject(parent) {}

    int counter() const { return _counter; }
    void refresh();

signals:
    void changed();

private:
    int _counter = 0;
};
