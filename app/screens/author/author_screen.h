#pragma once

// The author page (route "/authors/:name"): the library's books by that author, found by the
// author's match key, and the author's other works found through discovery. Local books show as
// soon as they are known; suggestions follow when discovery answers.

#include <functional>
#include <optional>

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "models/book.h"
#include "models/recommendation.h"
#include "utils/translation_lookup.h"

class BookRepository;
class QScrollArea;
class QVBoxLayout;
class RecommendationProvider;
class ShellAppBarSlot;
class ShellNavigator;
class ThemeProvider;

// A grid that lays out all of its tiles (it does not scroll by itself): tiles at most `maxTile`
// wide, `gap` apart, width to height `aspect`.
class CoverTileGrid final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CoverTileGrid)

public:
    CoverTileGrid(int maxTile, int gap, qreal aspect, QWidget* parent = nullptr);
    void addTile(QWidget* tile);
    int columnsFor(int width) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    QList<QWidget*> _tiles;
    int _maxTile, _gap;
    qreal _aspect;
};

class AuthorScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AuthorScreen)

public:
    struct Dependencies {
        BookRepository* books = nullptr;
        RecommendationProvider* recommendations = nullptr;
        const ThemeProvider* theme = nullptr;
        ShellNavigator* navigator = nullptr;
        TranslateFn translate;
    };

    AuthorScreen(QString name, Dependencies deps, QWidget* parent = nullptr);

    const QString& name() const { return _name; }
    const std::optional<QList<Book>>& localBooks() const { return _localBooks; }
    const QList<Recommendation>& discovered() const { return _discovered; }
    // The suggestions shown now (dismissed ones left out).
    QList<Recommendation> shownSuggestions() const;
    bool showsDiscovery() const;
    bool loaded() const { return _loaded; }

    QCoro::Task<> load();
    // Dismisses a suggestion's key, with an undo in the snack bar.
    void dismissWithUndo(const QString& key);

signals:
    void settled();

private:
    void rebuild();
    QWidget* buildBookTile(const Book& book, QWidget* parent);
    QWidget* buildSuggestionTile(const Recommendation& recommendation, QWidget* parent);

    QString _name;
    Dependencies _deps;
    std::optional<QList<Book>> _localBooks;
    QList<Recommendation> _discovered;
    bool _loaded = false;
    bool _started = false;
    ShellAppBarSlot* _appBar = nullptr;
    QScrollArea* _scroll = nullptr;
    QPointer<QWidget> _content;
    QPointer<QWidget> _discovery;
};
