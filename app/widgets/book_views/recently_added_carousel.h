#pragma once

// A strip of what is going on in a library: the books being read, the books added in the last
// week and, to fill a short strip, the most recently added others. It hides itself when it would
// tell nothing; the user can fold it to one line or hide it for good (with an undo). Each place
// it shows in keeps its own fold and hide state in ThemeProvider.

#include <functional>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QWidget>

#include "models/book.h"
#include "utils/translation_lookup.h"

class QVariantAnimation;
class ThemeProvider;

enum class RecentlyAddedCarouselScope { ownLib, peerLib };

class RecentlyAddedCarousel final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecentlyAddedCarousel)

public:
    // The clock every carousel reads "now" from; tests set a fixed one. Unset: the system clock.
    using Clock = std::function<QDateTime()>;
    static void setClock(Clock clock);
    static QDateTime now();

    struct Options {
        RecentlyAddedCarouselScope scope = RecentlyAddedCarouselScope::ownLib;
        // Replaces the strip's title line; the carousel takes ownership.
        QWidget* header = nullptr;
        // Replaces the row of covers; with one the carousel shows even without activity.
        QWidget* discoveryStrip = nullptr;
        std::optional<QString> collapsedLabel;
        // What activitySelection gave for these books, when the host selected already: the first
        // drawing shows it instead of selecting again. Later ones (a setting changed) select anew.
        std::optional<QList<Book>> selection;
        std::function<void(const Book&)> onBookTap;
        // Drawn without its own frame (inside a frame of the host's).
        bool framed = true;
        // Shows the hide snack bar with its undo action; unset: the carousel's own.
        std::function<void(QWidget* context, const QString& message, const QString& undoLabel,
                           std::function<void()> undo)>
            showHiddenMessage;
    };

    RecentlyAddedCarousel(QList<Book> books, ThemeProvider& settings, TranslateFn translate, Options options,
                          QWidget* parent = nullptr);
    ~RecentlyAddedCarousel() override;

    void setBooks(QList<Book> books);

    // What the strip would show, in order (at most 20).
    static QList<Book> select(const QList<Book>& books, const QDateTime& now);
    // Whether the strip hides itself over `books` with that selection.
    static bool autoHide(const QList<Book>& books, const QList<Book>& selection, const QDateTime& now);
    // The selection when the strip would show, else empty.
    static QList<Book> activitySelection(const QList<Book>& books);
    static QList<Book> activitySelection(const QList<Book>& books, const QDateTime& now);
    // The number a book being read shows in its corner: whole local days since it was started;
    // nothing for 0 or less, "99+" from 100 on.
    static std::optional<QString> daysSinceStartText(const Book& book, const QDateTime& now);

    // State as drawn.
    bool isDrawn() const { return _drawn; }
    bool isFolded() const;
    const QList<Book>& selection() const { return _selection; }
    QString collapsedText() const;

    // The user's actions, as the controls run them.
    void fold();
    void unfold();
    void dismiss();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _hidden() const;
    void _setFolded(bool folded);
    void _rebuild();
    QWidget* _buildCollapsedBar();
    QWidget* _buildExpandedStrip();
    void _openBook(const Book& book);

    QList<Book> _books;
    ThemeProvider& _settings;
    TranslateFn _translate;
    Options _options;
    QList<Book> _selection;
    bool _drawn = false;
    QWidget* _content = nullptr;
    QPointer<QWidget> _header;
    QPointer<QWidget> _discovery;
    QVariantAnimation* _slide = nullptr;
};
