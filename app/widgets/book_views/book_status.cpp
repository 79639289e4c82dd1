/*
 * Two fixed option tables, one for reading statuses and one for copy statuses, hold value,
 * translation key, icon and colour. getStatusOptions turns a table into a translated list;
 * getStatusFromValue and findStatus search such a list, so what they return carries text for
 * display, not a key. Labels in running text take another path: readingStatusLabelKey has its own
 * key list, which covers more values than the personal options. The tally and hasReadingStatus
 * treat a missing status like an empty one.
 */
#include "widgets/book_views/book_status.h"

#include <algorithm>

#include "theme/material_palette.h"

BookStatus::BookStatus(QString value, QString label, QString icon, QColor color)
    : _value(std::move(value)), _label(std::move(label)), _icon(std::move(icon)), _color(color) {}

namespace book_status {

namespace {

// Primary (500) swatches of the Material palette.
using material_palette::kOrange;
using material_palette::kBlue;
using material_palette::kGreen;
using material_palette::kBrown;
using material_palette::kRed;
using material_palette::kBlueGrey;
using material_palette::kAmber;
using material_palette::kDeepOrange;
using material_palette::kIndigo;

const QList<BookStatus>& personalOptions() {
    // The labels here are translation keys. The empty value is a real option, so a lookup with an
    // empty status finds "no_reading_status" rather than nothing.
    static const QList<BookStatus> options{
        {"to_read", "to_read_status", "bookmark_border", kOrange},
        {"reading", "currently_reading", "auto_stories", kBlue},
        {"read", "read_status", "check_circle", kGreen},
        {"abandoned", "reading_status_abandoned", "bookmark_remove_outlined", kBrown},
        {"wanting", "wishlist_status", "favorite_border", kRed},
        {"", "no_reading_status", "remove_circle_outline", kBlueGrey},
    };
    return options;
}

const QList<BookStatus>& institutionalOptions() {
    static const QList<BookStatus> options{
        {"available", "status_available", "check_circle_outline", kGreen},
        {"checked_out", "status_checked_out", "exit_to_app", kBlue},
        {"reference_only", "status_reference", "lock_outline", kAmber},
        {"missing", "status_missing", "error_outline", kRed},
        {"damaged", "status_damaged", "build_outlined", kDeepOrange},
        {"on_order", "status_on_order", "shopping_cart_outlined", kIndigo},
    };
    return options;
}

}  // namespace

QList<BookStatus> getStatusOptions(const TranslateFn& translate, bool institutional) {
    const QList<BookStatus>& table = institutional ? institutionalOptions() : personalOptions();
    // The table keeps its keys; translate runs for each entry on each call, so nothing translated
    // is cached here.
    QList<BookStatus> options;
    options.reserve(table.size());
    for (const BookStatus& option : table) {
        options.append(BookStatus(option.value(), translate(option.label()), option.icon(), option.color()));
    }
    return options;
}

std::optional<BookStatus> getStatusFromValue(const TranslateFn& translate, const QString& value,
                                             bool institutional) {
    for (const BookStatus& option : getStatusOptions(translate, institutional)) {
        if (option.value() == value) return option;
    }
    return std::nullopt;
}

std::optional<QString> readingStatusLabelKey(const QString& value) {
    // Values such as "lent" and "owned" have a key here but no entry in either option table, so
    // they get a proper label while findStatus gives nothing for them.
    static const QList<std::pair<QString, QString>> keys{
        {"", "no_reading_status"},
        {"read", "reading_status_read"},
        {"reading", "reading_status_reading"},
        {"to_read", "reading_status_to_read"},
        {"wanting", "reading_status_wanting"},
        {"abandoned", "reading_status_abandoned"},
        {"owned", "owned_status"},
        {"lent", "reading_status_lent"},
        {"borrowed", "reading_status_borrowed"},
    };
    for (const auto& [status, key] : keys) {
        if (status == value) return key;
    }
    return std::nullopt;
}

QString readingStatusLabel(const TranslateFn& translate, const QString& value) {
    if (const std::optional<QString> key = readingStatusLabelKey(value)) return translate(*key);
    // A copy status stored as a book's status (older data) still reads as a word, never as a key.
    for (const BookStatus& option : institutionalOptions()) {
        if (option.value() == value) return translate(option.label());
    }
    // Works on a copy because replace changes the string in place: "on_hold" becomes "on hold".
    return QString(value).replace(u'_', u' ');
}

std::optional<BookStatus> findStatus(const TranslateFn& translate, const QString& value) {
    // No value stands in both tables, so the order matters only if one is ever added to both.
    if (auto personal = getStatusFromValue(translate, value, false)) return personal;
    return getStatusFromValue(translate, value, true);
}

QList<std::pair<QString, int>> tallyReadingStatuses(const QList<std::optional<QString>>& values) {
    QList<std::pair<QString, int>> tally;
    for (const std::optional<QString>& value : values) {
        // Missing and empty fall together: "read", missing, "", "read" gives {"read", 2}, {"", 2}.
        const QString status = value.value_or(QString());
        auto it = std::find_if(tally.begin(), tally.end(), [&status](const auto& e) { return e.first == status; });
        if (it == tally.end()) {
            tally.append({status, 1});
        } else {
            ++it->second;
        }
    }
    return tally;
}

bool hasReadingStatus(const std::optional<QString>& value) { return value && !value->isEmpty(); }

}  // namespace book_status
