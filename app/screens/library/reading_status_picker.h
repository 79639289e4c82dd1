#pragma once

// The small sheet from which a book's reading status is picked. It changes nothing itself: the
// caller stores the chosen value.

#include <optional>

#include <QDialog>
#include <QString>
#include <qcoro/qcorotask.h>

#include "screens/library/book_status.h"

class ReadingStatusSheet final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReadingStatusSheet)

public:
    // `options` in display order; the row whose value equals `current` carries a check mark.
    ReadingStatusSheet(const QList<BookStatus>& options, const QString& current, const QString& title, QWidget* parent);

signals:
    // Once, with the tapped row's value.
    void picked(const QString& value);

protected:
    void showEvent(QShowEvent* event) override;
};

// Opens the sheet over `parent`'s window and completes with the chosen value, or with nothing when
// the sheet is dismissed (or its window goes away). A missing current value counts as the empty
// text.
QCoro::Task<std::optional<QString>> showReadingStatusPicker(QWidget* parent, TranslateFn translate,
                                                            std::optional<QString> current, bool institutional);
