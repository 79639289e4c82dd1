#pragma once

// The slot at the top of the own book list: the activity carousel and, when there are at least
// two personal recommendations, a second "discover" segment with a strip of suggestions and a
// curated list. Two tabs in the carousel's header switch between them; the choice lives in
// ThemeProvider::booksSlotShowsDiscovery (memory only).
//
// The recommendations and the activity carousel belong to other parts of the application; the
// slot reads them through BooksTopSlotSources, whose defaults have nothing to show.

#include <functional>
#include <optional>

#include <QList>
#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include "models/book.h"
#include "models/curated_affinity.h"
#include "models/recommendation.h"
#include "utils/translation_lookup.h"

class QHBoxLayout;
class QVBoxLayout;
class ShellNavigator;
class ThemeProvider;

// What the slot reads of the recommendations; this base has none and never changes.
class RecommendationSource : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecommendationSource)

public:
    explicit RecommendationSource(QObject* parent = nullptr) : QObject(parent) {}
    // The personal recommendations whose book is not dismissed.
    virtual QList<Recommendation> visiblePersonal() const { return {}; }
    // The visible personal recommendations followed by at most two external suggestions.
    virtual QList<Recommendation> blendedDigest() const { return {}; }
    // The first `n` curated lists not dismissed.
    virtual QList<CuratedAffinity> curatedAffinitiesFor(int n) const {
        Q_UNUSED(n);
        return {};
    }
    virtual void openExternalSuggestion(QWidget* context, const Recommendation& recommendation) {
        Q_UNUSED(context);
        Q_UNUSED(recommendation);
    }
    virtual void importCuratedList(QWidget* context, const CuratedAffinity& list) {
        Q_UNUSED(context);
        Q_UNUSED(list);
    }
    // `key` is "list:" followed by the list's id.
    virtual void dismissCuratedList(QWidget* context, const QString& key) {
        Q_UNUSED(context);
        Q_UNUSED(key);
    }

signals:
    void changed();
};

struct BooksTopSlotSources {
    // Null: nothing to recommend.
    RecommendationSource* recommendations = nullptr;
    // The books the activity carousel would show (at most 20), empty when it would hide itself;
    // unset: no activity.
    std::function<QList<Book>(const QList<Book>&)> activitySelection;
    ShellNavigator* navigator = nullptr;
    // Draws the activity segment over all the books given to the slot, under `header` when the
    // slot gives one (the view takes it); unset: a plain row of cards. `selection` is what
    // activitySelection gave for these books, so that the view need not select again.
    std::function<QWidget*(const QList<Book>& books, const QList<Book>& selection, QWidget* header, QWidget* parent)>
        activityView;
};

class BooksTopSlot final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BooksTopSlot)

public:
    BooksTopSlot(ThemeProvider& settings, BooksTopSlotSources sources, TranslateFn translate, QWidget* parent = nullptr);

    void setBooks(QList<Book> books);
    // The same, with what activitySelection gives for `books`, selected by the host already
    // (off the UI thread for a large library).
    void setBooks(QList<Book> books, QList<Book> selection);

    bool hasActivity() const { return _hasActivity; }
    bool showsDiscovery() const { return _showDiscovery; }
    bool hasDigest() const { return _hasDigest; }
    int discoverCount() const { return _discoverCount; }
    // The cards of the discovery strip, in order (empty while the strip is not shown).
    QList<QWidget*> stripCards() const;
    QString collapsedLabel() const { return _collapsedLabel; }

private:
    void _rebuild();
    QWidget* _buildHeader(int activityCount);
    QWidget* _buildStrip(const QList<Recommendation>& personal, const QList<CuratedAffinity>& curated);
    QWidget* _buildActivityRow(const QList<Book>& activity);

    ThemeProvider& _settings;
    BooksTopSlotSources _sources;
    TranslateFn _translate;
    QList<Book> _books;
    // The host's selection for _books, taken by the next rebuild.
    std::optional<QList<Book>> _givenSelection;
    QVBoxLayout* _layout = nullptr;
    QWidget* _frame = nullptr;
    QWidget* _strip = nullptr;
    bool _hasActivity = false;
    bool _showDiscovery = false;
    bool _hasDigest = false;
    int _discoverCount = 0;
    QString _collapsedLabel;
};

// A segment tab of the slot's header: a stadium chip that reports its selected state.
class SlotTab final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SlotTab)

public:
    SlotTab(const QString& label, const QString& icon, bool selected, QWidget* parent = nullptr);
    bool selected() const { return isChecked(); }
    bool showsIcon() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString _icon;
    bool _showIcon = true;
};
