#pragma once

// The small sheet from which a book's reading status is picked. It changes nothing itself: the
// caller stores the chosen value.

#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "widgets/book_views/book_status.h"
#include "widgets/controls/modal_overlay.h"

class QPushButton;
struct ThemeData;

class ReadingStatusSheet final : public WindowSheet {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReadingStatusSheet)

public:
    // The sheet's colours in a theme. Row labels, icons and the check mark read on the row tint
    // (hover and focus) as well as on the plain background.
    struct Colors {
        QColor background;
        QColor rowTint;
        QColor text;
        QColor check;
        QColor focusRing;
    };
    static Colors colorsFor(const ThemeData& theme);

    // `options` in display order; the row whose value equals `current` carries a check mark.
    ReadingStatusSheet(const QList<BookStatus>& options, const QString& current, const QString& title, QWidget* parent);

    // Tall enough for every row (the window may clamp it; the rows then scroll).
    QSize sizeHint() const override;

signals:
    // Once, with the tapped row's value.
    void picked(const QString& value);

protected:
    // The current value's row, else the first.
    QWidget* initialFocus() const override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int _scrollHint = 0;
    QList<QPushButton*> _rows;
    QPushButton* _currentRow = nullptr;
};

// Opens the sheet over `parent`'s window and completes with the chosen value, or with nothing when
// the sheet is dismissed (or its window goes away). A missing current value counts as the empty
// text.
QCoro::Task<std::optional<QString>> showReadingStatusPicker(QWidget* parent, TranslateFn translate,
                                                            std::optional<QString> current, bool institutional);
