#pragma once

// The dashboard's statistics tab: six summary cards the user orders and hides, and the
// statistics sections through ReorderableSections (id "statistics"). Its figures come from one
// read of the core over the whole library; the dashboard calls refresh() each time the user
// settles on the tab.

#include <functional>
#include <optional>

#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "models/library_statistics.h"
#include "screens/statistics/statistics_rules.h"
#include "utils/translation_lookup.h"
#include "widgets/controls/reorderable_sections.h"

class AppContext;
class PreferencesStore;
class QScrollArea;
class QVBoxLayout;

class StatisticsContent final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatisticsContent)

public:
    using Clock = std::function<QDateTime()>;
    StatisticsContent(AppContext& context, QWidget* parent = nullptr);

    // The dashboard's refresh signal: a new load unless the first one still runs.
    void refresh();
    // Loads the figures (also the refresh gesture's action, F5).
    QCoro::Task<> fetchData();
    void setClock(Clock clock) { _clock = std::move(clock); }

    bool isLoading() const { return _isLoading; }
    bool loadFailed() const { return _failed; }
    const std::optional<LibraryStatistics>& statistics() const { return _stats; }
    const statistics_rules::CardLayout& summaryLayout() const { return _summary; }
    const statistics_rules::CardLayout& insightLayout() const { return _insights; }
    bool isEditingLayout() const { return _isEditing; }
    ReorderableSections* sections() const { return _sections; }
    // The ids of the sections whose condition holds, in default order.
    QStringList presentSectionIds() const;

    // The summary card edits (drag from `from` to the gap `to`; the eye of `id`).
    void moveSummaryCard(int from, int to);
    void toggleSummaryCard(const QString& id);

signals:
    void loaded();

private:
    void _loadPrefs();
    void _rebuild();
    void _rebuildSummary();
    QList<SectionConfig> _sectionList() const;
    QDateTime _now() const;

    AppContext& _context;
    PreferencesStore& _prefs;
    TranslateFn _translate;
    Clock _clock;
    std::optional<LibraryStatistics> _stats;
    bool _isLoading = true;
    bool _failed = false;
    bool _isEditing = false;
    bool _faded = false;
    statistics_rules::CardLayout _summary;
    statistics_rules::CardLayout _insights;
    QVBoxLayout* _root = nullptr;
    QPointer<QWidget> _body;
    QPointer<QWidget> _summaryBlock;
    QPointer<ReorderableSections> _sections;
    QPointer<EditTileList> _summaryEditList;
};
