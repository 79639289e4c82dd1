#pragma once

// The sheet in which the user pages through the editions of one work and picks one: a carousel
// of edition slides, page dots (at most ten) with the page counter, and "select_this_edition".
// The button closes it with the edition on screen; any other way out gives nothing.

#include <optional>

#include <QList>
#include <qcoro/qcorotask.h>

#include "models/book_metadata.h"
#include "utils/translation_lookup.h"
#include "widgets/controls/modal_overlay.h"

class EditionCarousel;
class EditionPageDots;
class QLabel;
class QPushButton;

class EditionPickerSheet final : public WindowSheet {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EditionPickerSheet)

public:
    // `editions` already in display order; `firstPage` the page shown first.
    EditionPickerSheet(const QString& title, const std::optional<QString>& author, QList<BookMetadata> editions,
                       int firstPage, const TranslateFn& translate, QWidget* parent);

    // Sorts a copy of `editions` for display, opens on `picked` and completes with the chosen
    // edition, or nothing when the sheet was dismissed. The caller's list keeps its order.
    static QCoro::Task<std::optional<BookMetadata>> show(QWidget* context, QString title, std::optional<QString> author,
                                                        QList<BookMetadata> editions, BookMetadata picked,
                                                        TranslateFn translate);
    static int initialIndexFor(const QList<BookMetadata>& editions, const BookMetadata& picked);

    int currentPage() const { return _page; }
    const QList<BookMetadata>& editions() const { return _editions; }
    EditionCarousel* carousel() const { return _carousel; }
    EditionPageDots* dots() const { return _dots; }
    QLabel* counter() const { return _counter; }
    QPushButton* selectButton() const { return _select; }
    QSize sizeHint() const override;

signals:
    void selected(const BookMetadata& edition);

protected:
    QWidget* initialFocus() const override;

private:
    void refreshCounter();

    QList<BookMetadata> _editions;
    int _page = 0;
    TranslateFn _translate;
    EditionCarousel* _carousel = nullptr;
    EditionPageDots* _dots = nullptr;
    QLabel* _counter = nullptr;
    QPushButton* _select = nullptr;
};
