#pragma once

// The bars of the book list's two modes: the selection bar that stands in for the filter bar
// while books are being picked, and the header above it while a shelf is being reordered.

#include <QWidget>

#include "utils/translation_lookup.h"

class QLabel;
class QPushButton;
class QToolButton;

class BookSelectionBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BookSelectionBar)

public:
    explicit BookSelectionBar(TranslateFn translate, QWidget* parent = nullptr);

    void setCounts(int selectedVisible, bool allVisibleSelected);

    QToolButton* closeButton() const { return _close; }
    QLabel* countLabel() const { return _count; }
    QToolButton* selectAllButton() const { return _selectAll; }
    QPushButton* fileButton() const { return _file; }

signals:
    void closeRequested();
    void selectAllRequested();
    void fileRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TranslateFn _translate;
    QToolButton* _close = nullptr;
    QLabel* _count = nullptr;
    QToolButton* _selectAll = nullptr;
    QPushButton* _file = nullptr;
    int _shownCount = -1;
};

class ReorderHeaderBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReorderHeaderBar)

public:
    explicit ReorderHeaderBar(TranslateFn translate, QWidget* parent = nullptr);

    QToolButton* sortButton() const { return _sort; }
    QToolButton* saveButton() const { return _save; }
    QToolButton* cancelButton() const { return _cancel; }

signals:
    void sortByAuthorRequested();
    void saveRequested();
    void cancelRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QToolButton* _sort = nullptr;
    QToolButton* _save = nullptr;
    QToolButton* _cancel = nullptr;
};
