#pragma once

// The series strip of a book's page: the covers of a series collection in volume order, 172
// high, where a volume is dragged to a new place by its handle (or moved with the arrow keys
// while the handle has the focus) and its number edited through its badge. With fewer than two
// books it shows nothing and takes no space.

#include <functional>
#include <optional>

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "models/collection.h"
#include "models/collection_book.h"
#include "screens/series/series_ordering.h"
#include "utils/translation_lookup.h"

class CollectionsBackend;
class QHBoxLayout;
class QScrollArea;
class QToolButton;
class ShellNavigator;

// The framed card that the author page and series discovery present their rows in.
class FriezeCard final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FriezeCard)

public:
    FriezeCard(QWidget* child, int padding, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class SeriesFriezeWidget;

class VolumeTile final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VolumeTile)

public:
    static constexpr int kWidth = 92;

    VolumeTile(int index, CollectionBook book, bool current, const TranslateFn& translate, SeriesFriezeWidget* frieze);

    int index() const { return _index; }
    const CollectionBook& book() const { return _book; }
    bool isCurrent() const { return _current; }
    QToolButton* handle() const { return _handle; }
    QWidget* badge() const { return _badge; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void startDrag();

    int _index;
    CollectionBook _book;
    bool _current;
    SeriesFriezeWidget* _frieze;
    QWidget* _badge = nullptr;
    QToolButton* _handle = nullptr;
    QPoint _pressAt;
    bool _pressed = false;
};

class SeriesFriezeWidget final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SeriesFriezeWidget)

public:
    static constexpr int kStripHeight = 172;

    struct Dependencies {
        CollectionsBackend* collections = nullptr;
        ShellNavigator* navigator = nullptr;
        TranslateFn translate;
        // Unset: series_ordering::showVolumeEditor.
        std::function<QCoro::Task<std::optional<VolumeEditResult>>(QWidget* context, std::optional<int> current)> editVolume;
    };

    SeriesFriezeWidget(Collection series, QString currentBookId, Dependencies deps, QWidget* parent = nullptr);

    const std::optional<QList<CollectionBook>>& books() const { return _books; }
    QList<VolumeTile*> tiles() const;
    // Loads settled since creation (tests).
    int loadsApplied() const { return _loadsApplied; }

    QCoro::Task<> load();
    // A drop of the tile at `from` before the gap `to`: shown at once, then stored.
    QCoro::Task<> reorder(int from, int to);
    QCoro::Task<> editVolume(CollectionBook book);
    void openBook(const QString& bookId);

signals:
    void settled();

private:
    friend class VolumeTile;
    void rebuild();
    int gapAt(const QPoint& framePos) const;
    // The insertion mark before gap `gap`; -1 hides it.
    void showDropGap(int gap);
    void showError(const QString& error);

    Collection _series;
    QString _currentBookId;
    Dependencies _deps;
    std::optional<QList<CollectionBook>> _books;
    QScrollArea* _scroll = nullptr;
    QWidget* _strip = nullptr;
    QHBoxLayout* _stripLayout = nullptr;
    QWidget* _dropMark = nullptr;
    int _loadsApplied = 0;
    quint64 _generation = 0;
};
