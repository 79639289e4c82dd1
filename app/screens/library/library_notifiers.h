#pragma once

// The two values the library screen hands to the book lists it hosts: a counter that means
// "the books may have changed", and the debounced text of its search field.

#include <QObject>
#include <QString>

class RefreshTrigger final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RefreshTrigger)

public:
    explicit RefreshTrigger(QObject* parent = nullptr) : QObject(parent) {}

    int value() const { return _value; }
    void increment();

signals:
    void changed();

private:
    int _value = 0;
};

class SearchNotifier final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SearchNotifier)

public:
    explicit SearchNotifier(QObject* parent = nullptr) : QObject(parent) {}

    const QString& value() const { return _value; }
    // Notifies only when the text changes.
    void setValue(const QString& value);

signals:
    void changed();

private:
    QString _value;
};
