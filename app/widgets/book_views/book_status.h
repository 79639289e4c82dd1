#pragma once

// The reading-status values of a book, the options users pick from, and their labels.

#include <optional>
#include <utility>

#include <QColor>
#include <QList>
#include <QString>

#include "utils/translation_lookup.h"

// One status option: the stored value, its label (a translation key in the fixed tables, the
// translated text in what getStatusOptions returns), a Material icon-font name and a colour.
class BookStatus final {
public:
    BookStatus(QString value, QString label, QString icon, QColor color);

    const QString& value() const { return _value; }
    const QString& label() const { return _label; }
    const QString& icon() const { return _icon; }
    const QColor& color() const { return _color; }

    bool operator==(const BookStatus& other) const = default;

private:
    QString _value;
    QString _label;
    QString _icon;
    QColor _color;
};

namespace book_status {

// The institutional (copy) options when `institutional` is on, else the personal ones, in display
// order, labels translated.
QList<BookStatus> getStatusOptions(const TranslateFn& translate, bool institutional);

// The option of that table whose value equals `value` (the empty text for a missing status).
std::optional<BookStatus> getStatusFromValue(const TranslateFn& translate, const QString& value,
                                             bool institutional);

// The option of either table whose value equals `value`, the personal table first.
std::optional<BookStatus> findStatus(const TranslateFn& translate, const QString& value);

// The key under which a status is named in running text; nothing for values it does not know.
std::optional<QString> readingStatusLabelKey(const QString& value);

// The translated label (a copy status value gets its copy-status label); for an unknown value the
// value itself with "_" read as spaces.
QString readingStatusLabel(const TranslateFn& translate, const QString& value);

// Status → count in order of first appearance; a missing value counts as the empty text.
QList<std::pair<QString, int>> tallyReadingStatuses(const QList<std::optional<QString>>& values);

bool hasReadingStatus(const std::optional<QString>& value);

}  // namespace book_status
