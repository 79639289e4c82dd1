#pragma once

// The library completeness screen (route "/library-completeness"): how complete the owned
// books' catalogue data is, a scope (one field, or the books without ISBN), the batch size, and
// the fill run started, followed, cancelled, resumed or discarded; below, the books still to do
// and the recent changes with their undo. It shows what the fill holder holds and rebuilds when
// the holder changes; the holder's polling outlives the screen. Where the backend runs no
// fill, the page only says why.

#include <functional>
#include <optional>

#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "screens/catalogue_tools/completeness_lists.h"
#include "screens/catalogue_tools/completeness_rules.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QTabBar;
class QVBoxLayout;
class ShellAppBarSlot;
class ShellNavigator;

class MetadataFillScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MetadataFillScreen)

public:
    struct Dependencies {
        CompletenessDeps lists;
        ShellNavigator* navigator = nullptr;
        // The user's reading languages.
        std::function<QStringList()> userLanguages;
        // Re-imports a spreadsheet to complete the books already there.
        std::function<void(QWidget* context)> completeFromFile;
    };

    explicit MetadataFillScreen(Dependencies deps, QWidget* parent = nullptr);
    ~MetadataFillScreen() override;

    // The state the screen keeps, for the tests.
    completeness_rules::Batch selectedBatch() const { return _selectedBatch; }
    void selectBatch(completeness_rules::Batch batch);
    int tab() const;
    void setTab(int tab);
    CompletenessLists* lists() const { return _lists; }
    // The batch the start action passes.
    completeness_rules::Batch startBatch() const;
    QCoro::Task<> startRun();
    // Rebuilds now rather than on the next turn of the event loop.
    void rebuildNow();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void scheduleRebuild();
    void rebuild();
    QWidget* buildCard(QWidget* parent);
    QWidget* buildStrip(QWidget* parent);
    QWidget* buildRunningStrip(QWidget* parent);
    QWidget* buildResumeStrip(QWidget* parent);
    QWidget* buildFinishedStrip(QWidget* parent, bool nothingLeft);
    QWidget* buildAllDoneStrip(QWidget* parent);
    QWidget* buildNoIsbnStrip(QWidget* parent);
    QWidget* buildStartButton(QWidget* parent, int remaining);
    QWidget* buildBatchSelector(QWidget* parent, const QList<completeness_rules::Batch>& offered);
    QWidget* buildNotes(QWidget* parent);
    // In place of the whole page where the backend runs no fill.
    QWidget* buildUnavailableNote(QWidget* parent);
    QWidget* buildFilterBar(QWidget* parent);
    QPushButton* actionButton(const QString& icon, const QString& text, const QString& name, QWidget* parent);
    bool hasTodo() const;
    bool hasRecent() const;
    int remaining() const;
    QString tr_(const QString& key) const;

    Dependencies _deps;
    completeness_rules::Batch _selectedBatch = 20;
    ShellAppBarSlot* _appBar = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _top = nullptr;
    QVBoxLayout* _topLayout = nullptr;
    QTabBar* _tabs = nullptr;
    QWidget* _filterHost = nullptr;
    QVBoxLayout* _filterLayout = nullptr;
    CompletenessLists* _lists = nullptr;
    bool _rebuildQueued = false;
};
