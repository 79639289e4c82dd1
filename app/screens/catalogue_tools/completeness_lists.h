#pragma once

// The lower half of the completeness screen: the books still to complete in the current scope,
// the books recent runs changed (with the undo of the last run, of a book and of one field) and
// the sheet of one book's changes. Everything follows the fill holder.

#include <functional>

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "screens/catalogue_tools/completeness_parts.h"
#include "utils/translation_lookup.h"

class MetadataFillProvider;
class QGridLayout;
class QLabel;
class QVBoxLayout;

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

    QCoro::Task<> undoBook(QString batchId, QString bookId);
    QCoro::Task<> undoRun();
    QCoro::Task<> undoField(qint64 journalId);
    // The changes of one recent book, in a bottom sheet over the window.
    void openChanges(const QString& bookId);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* todoCard(int index);
    QWidget* recentCard(int index);
    QWidget* undoRunBar();
    void placeCards();
    QString tr_(const QString& key) const;

    CompletenessDeps _deps;
    QVBoxLayout* _layout = nullptr;
    QWidget* _grid = nullptr;
    QGridLayout* _gridLayout = nullptr;
    QList<QWidget*> _cards;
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
