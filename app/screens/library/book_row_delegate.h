#pragma once

// Paints one book of the list view as a plain row: cover placeholder, title, author and a
// status pill. This is the list mode's first form; the cards of the full view modes replace it.

#include <functional>

#include <QStyledItemDelegate>

#include "utils/book_status.h"

class BookRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BookRowDelegate)

public:
    static constexpr int kRowHeight = 76;

    // The colours of a row drawn over a page of `palette`'s window colour.
    struct RowColors {
        QColor background;  // opaque
        QColor text;
        QColor secondaryText;
        QColor indicator;  // the selected row's edge mark; invalid when not selected
    };
    static RowColors rowColors(const QPalette& palette, bool selected, bool hovered = false);

    explicit BookRowDelegate(QObject* parent = nullptr);

    // The status options (labels translated) the pills show; a status outside them is named by
    // `fallbackLabel`.
    void setStatusOptions(const QList<BookStatus>& options, std::function<QString(const QString&)> fallbackLabel);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where the status pill of a row lies.
    QRect statusPillRect(const QStyleOptionViewItem& option, const QModelIndex& index) const;

signals:
    void openRequested(const QModelIndex& index);
    void statusRequested(const QModelIndex& index);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    struct Pill {
        QString label;
        QString icon;
        QColor color;
    };
    Pill _pillFor(const QString& status) const;

    QList<BookStatus> _options;
    std::function<QString(const QString&)> _fallbackLabel;
};
