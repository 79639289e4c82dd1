#pragma once

// This library's own catalogue as other libraries read it from the local server (route
// "/peer-view"): what is hidden and what the directory shows, then every book the peers are
// given, with its cover, title, author, wanted mark and available copies. A preview: no action
// on the books.

#include <functional>
#include <memory>
#include <optional>

#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "services/peer_view_service.h"
#include "utils/translation_lookup.h"

class BookListModel;
class QLabel;
class QStackedWidget;
class ShellAppBarSlot;
class ShellNavigator;

// One book of the preview as a card: cover, title, author and the chips.
class PeerViewRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PeerViewRowDelegate)

public:
    static constexpr QSize kCover{44, 64};
    static constexpr int kPadding = 12;
    static constexpr int kGap = 8;

    PeerViewRowDelegate(TranslateFn translate, QObject* parent = nullptr);
    void setSnapshot(std::shared_ptr<const PeerViewSnapshot> snapshot) { _snapshot = std::move(snapshot); }

    // The chips' texts of a book, in their order.
    QStringList chipTexts(const Book& book) const;
    // The author line: the trimmed author, none when it is empty.
    static std::optional<QString> authorLine(const Book& book);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    TranslateFn _translate;
    std::shared_ptr<const PeerViewSnapshot> _snapshot;
};

class PeerViewScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PeerViewScreen)

public:
    struct Dependencies {
        TranslateFn translate;
        ShellNavigator* navigator = nullptr;
        // Unset: PeerViewService::fetch.
        std::function<QCoro::Task<PeerViewSnapshot>()> fetch;
    };
    enum class Body { loading, error, snapshot };

    explicit PeerViewScreen(Dependencies deps, QWidget* parent = nullptr);
    ~PeerViewScreen() override;

    Body body() const { return _body; }
    // The snapshot shown; null before the first answer and after a failed one.
    const PeerViewSnapshot* snapshot() const { return _snapshot.get(); }
    QString countText() const;
    QListView* list() const { return _list; }
    BookListModel* model() const { return _model; }
    PeerViewRowDelegate* rowDelegate() const { return _delegate; }
    // Tasks this page started and that did not end (tests wait for 0).
    int runningTasks() const { return *_running; }

    // A new fetch in place of the shown one.
    void reload();

private:
    QCoro::Task<> fetchInto(int generation);

    Dependencies _deps;
    std::shared_ptr<int> _running = std::make_shared<int>(0);
    std::shared_ptr<const PeerViewSnapshot> _snapshot;
    Body _body = Body::loading;
    int _generation = 0;

    ShellAppBarSlot* _appBar = nullptr;
    QStackedWidget* _pages = nullptr;
    QWidget* _loadingPage = nullptr;
    QWidget* _errorPage = nullptr;
    QWidget* _snapshotPage = nullptr;
    QLabel* _count = nullptr;
    QListView* _list = nullptr;
    BookListModel* _model = nullptr;
    PeerViewRowDelegate* _delegate = nullptr;
};
