#pragma once

// The routed statistics page ("/statistics"): the summary cards, the yearly reading goal with
// its once-a-year celebration, and the library, loan, shelf, collection and activity sections in
// one fixed column.

#include <functional>
#include <optional>

#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "models/library_statistics.h"
#include "utils/translation_lookup.h"

class AppContext;
class QVBoxLayout;
class ShellAppBarSlot;

class StatisticsScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatisticsScreen)

public:
    using Clock = std::function<QDateTime()>;
    explicit StatisticsScreen(AppContext& context, QWidget* parent = nullptr);

    QCoro::Task<> fetchData();
    void setClock(Clock clock) { _clock = std::move(clock); }
    bool isLoading() const { return _isLoading; }
    int readingGoal() const { return _goal; }
    int readingGoalProgress() const { return _progress; }
    bool goalCelebrated() const { return _goalCelebrated; }
    // The headings of the blocks shown, in order (translation keys).
    QStringList blockKeys() const { return _blockKeys; }

signals:
    void loaded();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> _checkAndShowGoalAnimation();
    void _rebuild();
    QWidget* _yearlyGoal(QWidget* parent);
    QDateTime _now() const;

    AppContext& _context;
    TranslateFn _translate;
    Clock _clock;
    std::optional<LibraryStatistics> _stats;
    int _goal = 12;
    int _progress = 0;
    bool _isLoading = true;
    bool _failed = false;
    bool _goalCelebrated = false;
    bool _wide = false;
    bool _faded = false;
    QStringList _blockKeys;
    QVBoxLayout* _outer = nullptr;
    ShellAppBarSlot* _appBar = nullptr;
    QPointer<QWidget> _body;
};
