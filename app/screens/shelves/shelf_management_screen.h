#pragma once

// The whole shelf tree at once, every level unfolded: each shelf can be renamed, moved under
// another shelf or to the root, given a sub-shelf, or deleted with everything below it. New
// shelves are created at the root from the app bar. Every change ends with a full reload.

#include <optional>

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "models/tag.h"
#include "screens/shelves/shelves_screen.h"

class ModalBottomSheet;
class QStackedWidget;
class QVBoxLayout;
class TomekinAppBar;

class ShelfManagementScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShelfManagementScreen)

public:
    explicit ShelfManagementScreen(ShelvesScreenDeps deps, QWidget* parent = nullptr);
    ~ShelfManagementScreen() override;

    const QList<Tag>& tags() const { return _tags; }
    bool isLoading() const { return _isLoading; }
    const std::optional<QString>& error() const { return _error; }
    int loadsFinished() const { return _loadsFinished; }
    // "loading", "error", "empty" or "tree".
    QString shownView() const;
    // The shelves in the order the tree shows them, with their depth.
    QList<std::pair<Tag, int>> shownRows() const;
    QDialog* openDialog() const { return _dialog; }
    ModalBottomSheet* openSheet() const;

    QCoro::Task<> loadTags();
    QCoro::Task<> showCreateDialog(std::optional<Tag> parentTag);
    QCoro::Task<> showEditDialog(Tag tag);
    QCoro::Task<> showMoveDialog(Tag tag);
    QCoro::Task<> showDeleteConfirmation(Tag tag);
    void showActionsSheet(const Tag& tag);

    QCoro::Task<> createTag(QString name, std::optional<QString> parentId);
    QCoro::Task<> updateTag(QString id, QString name, std::optional<QString> parentId);
    QCoro::Task<> deleteTag(Tag tag);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString tr_(const QString& key) const;
    void rebuild();
    void addSubtree(QVBoxLayout* into, const Tag& tag, int depth, QList<QString>& walked);
    QWidget* buildTile(const Tag& tag, int depth);
    void spawn(QCoro::Task<> task);

    ShelvesScreenDeps _deps;
    QList<Tag> _tags;
    bool _isLoading = true;
    std::optional<QString> _error;
    int _loadsFinished = 0;
    QList<std::pair<Tag, int>> _rows;

    TomekinAppBar* _appBar = nullptr;
    QStackedWidget* _stack = nullptr;
    QPointer<QDialog> _dialog;
    QPointer<ModalBottomSheet> _sheet;
};
