#pragma once

// Paints one book of the list view as a plain row: cover placeholder, title, author and a
// status pill. This is the list mode's first form; the cards of the full view modes replace it.

#include <functional>

#include <QStyledItemDelegate>

#include "widgets/book_views/book_status.h"

class BookRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BookRowDelegate)

public:
    static constexpr int kRowHeight = 76;

    // The colours of a row over a page that may shade through `pages` (the first is the one the
    // selected and hovered fills are blended on); the texts read on every one of them.
    struct RowColors {
        QColor background;  // opaque fill of a selected or hovered row; invalid: the page shows
        QColor text;
        QColor secondaryText;
        QColor indicator;  // the selected row's edge mark; invalid when not selected
    };
    static RowColors rowColors(const QPalette& palette, const QList<QColor>& pages, bool selected,
                               bool hovered = false);
    // The colours the list's page shades through in the current theme.
    static QList<QColor> pageColors(const QWidget* view, const QPalette& palette);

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
