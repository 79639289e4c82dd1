#pragma once

// A note on a book, as the book details keep it.

#include <optional>

#include <QDateTime>
#include <QString>

namespace corewire {
struct CoreBookNote;
}

class BookNote final {
public:
    struct Fields {
        int id = 0;
        QString content;
        std::optional<int> page;
        QString createdAt;
    };

    explicit BookNote(Fields fields) : _f(std::move(fields)) {}

    static BookNote fromCore(const corewire::CoreBookNote& note);

    int id() const { return _f.id; }
    const QString& content() const { return _f.content; }
    std::optional<int> page() const { return _f.page; }
    const QString& createdAt() const { return _f.createdAt; }
    // Nothing when createdAt is no ISO 8601 date-time.
    std::optional<QDateTime> createdDateTime() const;

private:
    Fields _f;
};
