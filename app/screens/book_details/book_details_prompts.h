#pragma once

// The questions the book's page asks: the status picker, the date sheet and the date picker of a
// status change, and the yes/no dialogs of giving a borrowed book back. Behind an interface so
// that tests script the answers; the widgets answer in the application.

#include <memory>
#include <optional>

#include <QDate>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include "widgets/book_views/book_status.h"

class QWidget;

class BookDetailsPrompts {
public:
    enum class DateChoice { today, pick, none };

    virtual ~BookDetailsPrompts() = default;

    // The chosen value, or nothing when the sheet is dismissed.
    virtual QCoro::Task<std::optional<QString>> pickStatus(QWidget* context, QList<BookStatus> options,
                                                           QString current, QString title) = 0;
    // "date_select_option_today", "…_pick" or "…_none" under `title`; nothing when dismissed.
    virtual QCoro::Task<std::optional<DateChoice>> askStatusDate(QWidget* context, QString title) = 0;
    // A date from `first` to `last`, starting at `initial`; nothing when cancelled.
    virtual QCoro::Task<std::optional<QDate>> pickDate(QWidget* context, QDate first, QDate last, QDate initial) = 0;
    // True only for the confirming button; any other way out is no.
    virtual QCoro::Task<bool> confirm(QWidget* context, QString title, QString text, QString cancelLabel,
                                      QString confirmLabel) = 0;
    // After a give-back: true to remove the book. `untouched` makes removal the emphasised answer.
    virtual QCoro::Task<bool> askRemoveReturned(QWidget* context, bool untouched) = 0;

    // The widgets, their texts through `translate`.
    static std::shared_ptr<BookDetailsPrompts> widgets(TranslateFn translate);
    // The book forms' question before unsaved work is dropped: true to drop it.
    static QCoro::Task<bool> confirmDiscardChanges(QWidget* context, TranslateFn translate);
};
