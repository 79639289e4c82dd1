#pragma once

// The found books of a network search, one card a row: the book mark, the title in bold, the
// author, the library that holds it, and the button that asks that library to lend it. The
// list paints its cards (a search may find thousands of books).

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

#include "screens/network/search/network_search_rules.h"
#include "utils/translation_lookup.h"

class NetworkSearchResultsModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NetworkSearchResultsModel)

public:
    enum Role { TitleRole = Qt::UserRole + 1, AuthorRole, LibraryRole };

    NetworkSearchResultsModel(TranslateFn translate, QObject* parent = nullptr);

    void setResults(QList<NetworkSearchResult> results);
    const QList<NetworkSearchResult>& results() const { return _results; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    TranslateFn _translate;
    QList<NetworkSearchResult> _results;
};

class NetworkSearchResultDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NetworkSearchResultDelegate)

public:
    NetworkSearchResultDelegate(TranslateFn translate, QObject* parent = nullptr);

    static constexpr int kRowHeight = 84;

    // Where the request button of a row painted in `row` sits.
    QRect buttonRect(const QRect& row, const QFont& font) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

signals:
    void requestPressed(int row);

private:
    TranslateFn _translate;
    int _pressedRow = -1;
};

class NetworkSearchResultsView final : public QListView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NetworkSearchResultsView)

public:
    NetworkSearchResultsView(NetworkSearchResultsModel* model, TranslateFn translate, QWidget* parent = nullptr);

    NetworkSearchResultDelegate* cardDelegate() const { return _delegate; }
    // The request button of a row, in the viewport's coordinates.
    QRect requestButtonRect(int row) const;

signals:
    void requestPressed(int row);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    NetworkSearchResultDelegate* _delegate = nullptr;
};
