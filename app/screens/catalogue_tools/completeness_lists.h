#pragma once

// The lower half of the completeness screen: the books still to complete in the current scope,
// the books recent runs changed (with the undo of the last run, of a book and of one field) and
// the sheet of one book's changes. Everything follows the fill holder.

#include <functional>

#include <QAbstractListModel>
#include <QListView>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>
#include <QStyledItemDelegate>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "screens/catalogue_tools/completeness_parts.h"
#include "utils/translation_lookup.h"

class MetadataFillProvider;
class QLabel;
class QVBoxLayout;

// One card of the lists: a book still to complete, or one a recent run changed.
struct CompletenessCard {
    struct Chip {
        QString text;
        completeness_parts::ChipStyle style = completeness_parts::ChipStyle::neutral;
    };
    QString bookId;
    QString title;
    QString coverUrl;
    QList<Chip> chips;
    // A recent book: its undo button, enabled with a batch.
    bool recent = false;
    QString batchId;

    // What the texts take at the last width the card was laid out at.
    struct Measure {
        int width = -1;
        int titleHeight = 0;
        QList<QRect> chips;
        int chipsHeight = 0;
    };
    mutable Measure measure;
};

// The cards shown so far, one row each.
class CompletenessCardModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CompletenessCardModel)

public:
    explicit CompletenessCardModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void append(QList<CompletenessCard> cards);
    const CompletenessCard& card(int row) const { return _cards.at(row); }

private:
    QList<CompletenessCard> _cards;
};

class CompletenessCardView;

// Paints a card as the card widgets looked, in the grid cell the view gives it (the cell holds
// the gaps to the next column and row).
class CompletenessCardDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CompletenessCardDelegate)

public:
    explicit CompletenessCardDelegate(const CompletenessCardView& view, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The card in its cell, and the undo button of a recent card (empty for another).
    QRect cardRect(const QRect& cell, const QModelIndex& index) const;
    QRect undoRect(const QRect& cell, const QModelIndex& index) const;

private:
    const CompletenessCardView& _view;
};

// The grid of cards, one to three columns, each row as high as its highest card; it takes the
// height of all its rows, the page around it scrolls. A card opens by click, Enter or Space; Tab
// goes from a recent card to its undo button.
class CompletenessCardView final : public QListView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CompletenessCardView)

public:
    enum class Part { Card, Undo };

    CompletenessCardView(CompletenessCardModel* model, QWidget* parent = nullptr);

    CompletenessCardModel* cardModel() const { return _model; }
    void setColumns(int columns);
    int columns() const { return _columns; }
    Part focusedPart() const { return _part; }
    int undoFocusRow() const { return hasFocus() && _part == Part::Undo ? currentIndex().row() : -1; }
    // The column of a row and the cell width the grid gives it (the gap after it included).
    int columnOf(int row) const;
    int cellWidth(int row) const;
    // The card's own width in that cell.
    int cardWidth(int row) const;
    // A card and its undo button in viewport coordinates; empty off the view.
    QRect cardRect(int row) const;
    QRect undoRect(int row) const;

signals:
    void opened(int row);
    void undone(int row);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void updateGeometries() override;
    bool viewportEvent(QEvent* event) override;

private:
    bool hasUndo(const QModelIndex& index) const;
    void setPart(Part part);

    CompletenessCardModel* _model;
    CompletenessCardDelegate* _delegate;
    int _columns = 1;
    Part _part = Part::Card;
    QPersistentModelIndex _pressed;
};

struct CompletenessDeps {
    MetadataFillProvider* fill = nullptr;
    TranslateFn translate;
    // Opens the book's page; completes when the user is back.
    std::function<QCoro::Task<>(QString bookId)> openBook;
    // Unset: the dialog.
    completeness_parts::ConfirmFn confirm;
};

class CompletenessLists final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CompletenessLists)

public:
    CompletenessLists(CompletenessDeps deps, QWidget* parent = nullptr);

    // The to-do list shows while there is something to do and the first tab is chosen.
    void rebuild(bool hasTodo, bool hasRecent, int tab);
    // Cards are built a page at a time as the list scrolls.
    void showMore();
    bool canShowMore() const;

    int columns() const { return _columns; }
    bool todoMode() const { return _todoMode; }
    // The cards on show; null while an empty state shows.
    CompletenessCardView* cardView() const { return _view; }

    QCoro::Task<> undoBook(QString batchId, QString bookId);
    QCoro::Task<> undoRun();
    QCoro::Task<> undoField(qint64 journalId);
    // The changes of one recent book, in a bottom sheet over the window.
    void openChanges(const QString& bookId);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CompletenessCard todoCard(int index) const;
    CompletenessCard recentCard(int index) const;
    QWidget* undoRunBar();
    void openCard(int row);
    QString tr_(const QString& key) const;

    CompletenessDeps _deps;
    QVBoxLayout* _layout = nullptr;
    CompletenessCardModel* _model = nullptr;
    CompletenessCardView* _view = nullptr;
    int _columns = 1;
    bool _todoMode = false;
    int _shown = 0;
};

// One recent book's changes with their undo; says when they are all undone.
class FillChangesSheet final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FillChangesSheet)

public:
    FillChangesSheet(CompletenessDeps deps, QString bookId, QPointer<CompletenessLists> lists, QWidget* parent = nullptr);

    void rebuild();
    bool allUndone() const { return _allUndone; }

private:
    CompletenessDeps _deps;
    QString _bookId;
    QPointer<CompletenessLists> _lists;
    QVBoxLayout* _layout = nullptr;
    bool _allUndone = false;
};
