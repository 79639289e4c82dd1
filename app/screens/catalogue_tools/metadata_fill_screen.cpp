/*
 * Keeps a fixed frame of top section, two tabs, filter row and book lists, and redraws the parts
 * from the shared fill provider. Provider changes and tab switches go through scheduleRebuild(),
 * which folds several into one redraw on a later turn of the event loop, while direct callers use
 * rebuildNow(). The screen's own state is the chosen batch and the current tab; counts, scope and
 * books are read from the provider at each redraw.
 */
#include "screens/catalogue_tools/metadata_fill_screen.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include "state/metadata_fill_provider.h"
#include "widgets/shell/page_navigation.h"
#include "widgets/shell/shell_app_bar_slot.h"
#include "utils/guarded_zone.h"

namespace fill_rules = completeness_rules;

// Creates the widgets that last as long as the screen; rebuild() only replaces what is inside
// _topLayout and _filterLayout and refreshes the rest in place.
MetadataFillScreen::MetadataFillScreen(Dependencies deps, QWidget* parent) : QWidget(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("metadataFillScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("completenessScroll"));
    _scroll->setFocusPolicy(Qt::NoFocus);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(_scroll, 1);
    _appBar = new ShellAppBarSlot(this, outer, [this](const AppBarServices&) {
        TomekinAppBarOptions options;
        options.title = tr_(QStringLiteral("completeness_title"));
        QAbstractButton* back = buildHeaderIconButton(QStringLiteral("arrow_back"), tr_(QStringLiteral("back")));
        back->setObjectName(QStringLiteral("completenessBack"));
        back->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
        connect(back, &QAbstractButton::clicked, this, [this] { page_nav::back(this, _deps.navigator); });
        options.leading = back;
        options.automaticallyImplyLeading = false;
        return options;
    });

    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget(content);
    column->setObjectName(QStringLiteral("completenessColumn"));
    column->setMaximumWidth(900);
    row->addWidget(column, 1);
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    _top = new QWidget(column);
    _topLayout = new QVBoxLayout(_top);
    _topLayout->setContentsMargins(16, 16, 16, 8);
    _topLayout->setSpacing(12);
    v->addWidget(_top);
    _tabs = new QTabBar(column);
    _tabs->setObjectName(QStringLiteral("completenessTabs"));
    // Both tabs start blank and get their text with a count in rebuild(). Their order is fixed:
    // index 0 is the books to do, index 1 the recent changes.
    _tabs->addTab(QString());
    _tabs->addTab(QString());
    _tabs->setExpanding(true);
    _tabs->setDrawBase(false);
    v->addWidget(_tabs);
    _filterHost = new QWidget(column);
    _filterLayout = new QVBoxLayout(_filterHost);
    _filterLayout->setContentsMargins(16, 8, 16, 0);
    v->addWidget(_filterHost);
    _lists = new CompletenessLists(_deps.lists, column);
    v->addWidget(_lists);
    v->addStretch(1);
    _scroll->setWidget(content);

    // Connected after the tabs are added, because adding the first one already changes the current
    // index and would queue a needless rebuild.
    connect(_tabs, &QTabBar::currentChanged, this, [this] { scheduleRebuild(); });
    connect(_deps.lists.fill, &MetadataFillProvider::changed, this, &MetadataFillScreen::scheduleRebuild);
    // More cards as the list nears its end.
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // Acts within 200 pixels of the end: with a maximum of 1000, from 800 on.
        if (value >= _scroll->verticalScrollBar()->maximum() - 200 && _lists->canShowMore()) _lists->showMore();
    });
    rebuildNow();
    // The holder loads after the first frame.
    QPointer<MetadataFillScreen> self(this);
    // The zero timer lets the constructor return and the event loop run before loading starts.
    // With the screen as its context, the timer is dropped if the screen is destroyed first.
    QTimer::singleShot(0, this, [self] {
        if (self) zone::spawn(self->_deps.lists.fill->loadAll());
    });
}

MetadataFillScreen::~MetadataFillScreen() = default;

QString MetadataFillScreen::tr_(const QString& key) const {
    return _deps.lists.translate ? _deps.lists.translate(key) : key;
}

// Keeps the choice as made, even if the current scope does not offer it; startBatch() does the
// fitting.
void MetadataFillScreen::selectBatch(fill_rules::Batch batch) {
    _selectedBatch = batch;
    rebuildNow();
}

int MetadataFillScreen::tab() const { return _tabs->currentIndex(); }
// Changing the index also queues a rebuild through currentChanged. The immediate one clears the
// flag, so the queued call finds nothing to do.
void MetadataFillScreen::setTab(int tab) {
    _tabs->setCurrentIndex(tab);
    rebuildNow();
}

// The statistics decide once they are loaded; until then the loaded list of incomplete books
// stands in for them.
bool MetadataFillScreen::hasTodo() const {
    const MetadataFillProvider& fill = *_deps.lists.fill;
    return fill.stats() ? fill.stats()->incomplete > 0 : !fill.incomplete().empty();
}

bool MetadataFillScreen::hasRecent() const { return !_deps.lists.fill->recent().empty(); }

// A scope's own count comes first. Otherwise books without ISBN are taken off the incomplete ones:
// 12 incomplete with 5 lacking an ISBN leaves 7, and 3 with 5 gives 0 rather than a negative
// number. Without statistics the answer is 0.
int MetadataFillScreen::remaining() const {
    const MetadataFillProvider& fill = *_deps.lists.fill;
    if (const std::optional<int> scoped = fill.scopedProcessableCount()) return *scoped;
    if (!fill.stats()) return 0;
    return int(std::max<int64_t>(0, fill.stats()->incomplete - fill.stats()->noIsbn));
}

// Without a scoped count the chosen batch goes through as it is; with one, it is matched to the
// batches offered for that count.
fill_rules::Batch MetadataFillScreen::startBatch() const {
    const std::optional<int> scoped = _deps.lists.fill->scopedProcessableCount();
    if (!scoped) return _selectedBatch;
    return fill_rules::effectiveBatch(_selectedBatch, fill_rules::offeredBatches(*scoped));
}

// Everything needed from the screen is read before the wait, and nothing of it is used afterwards,
// so the run does not depend on the page staying open.
QCoro::Task<> MetadataFillScreen::startRun() {
    const fill_rules::Batch batch = startBatch();
    const QStringList tags = _deps.userLanguages ? _deps.userLanguages() : QStringList();
    MetadataFillProvider* fill = _deps.lists.fill;
    co_await fill->start(tags, batch);
}

// Three changes in one turn of the event loop cause a single rebuild: the first sets the flag and
// the others return at once.
void MetadataFillScreen::scheduleRebuild() {
    if (_rebuildQueued) return;
    _rebuildQueued = true;
    QPointer<MetadataFillScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->_rebuildQueued) self->rebuildNow();
    });
}

// The flag is cleared before the work, so a change signalled during the rebuild queues another one
// instead of being lost.
void MetadataFillScreen::rebuildNow() {
    _rebuildQueued = false;
    rebuild();
}

void MetadataFillScreen::keyPressEvent(QKeyEvent* event) {
    // The desktop's pull-to-refresh.
    if (event->key() == Qt::Key_F5) {
        zone::spawn(_deps.lists.fill->loadAll());
        return;
    }
    QWidget::keyPressEvent(event);
}

void MetadataFillScreen::rebuild() {
    const QString focused = focusWidget() ? focusWidget()->objectName() : QString();
    const int scrollAt = _scroll->verticalScrollBar()->value();
    for (QVBoxLayout* layout : {_topLayout, _filterLayout}) {
        while (QLayoutItem* item = layout->takeAt(0)) {
            if (QWidget* w = item->widget()) {
                // Deleted later, not now, since the rebuild may come from a click on one of these
                // widgets; unparenting keeps the old ones out of the searches below.
                w->hide();
                w->setParent(nullptr);
                w->deleteLater();
            }
            delete item;
        }
    }
    const MetadataFillProvider& fill = *_deps.lists.fill;
    // Without a fill to run, the note is the only content and the rest of the redraw is skipped.
    if (!fill.available()) {
        _topLayout->addWidget(buildUnavailableNote(_top));
        _tabs->hide();
        _filterHost->hide();
        _lists->hide();
        return;
    }
    _topLayout->addWidget(buildCard(_top));
    _topLayout->addWidget(buildStrip(_top));
    if (QWidget* notes = buildNotes(_top)) _topLayout->addWidget(notes);
    const bool todo = hasTodo(), recent = hasRecent();
    _tabs->setVisible(todo || recent);
    // Counted from the same source hasTodo() uses, so the number on the tab agrees with whether
    // there is anything to do.
    const long long todoCount = fill.stats() ? fill.stats()->incomplete : (long long)fill.incomplete().size();
    _tabs->setTabText(0, fill_rules::withValues(tr_(QStringLiteral("completeness_tab_todo")), {{QStringLiteral("n"), QString::number(todoCount)}}));
    _tabs->setTabText(1, fill_rules::withValues(tr_(QStringLiteral("completeness_tab_recent")),
                                           {{QStringLiteral("n"), QString::number(fill.recent().size())}}));
    // The filter applies to the books still to do, so it appears only on that tab and only when
    // there are some. Hiding its host otherwise also removes the host's margins.
    QWidget* filter = todo && tab() == 0 ? buildFilterBar(_filterHost) : nullptr;
    if (filter) _filterLayout->addWidget(filter);
    _filterHost->setVisible(filter != nullptr);
    _lists->rebuild(todo, recent, tab());
    // Tab follows the page from top to bottom, though the sections above the tabs are rebuilt.
    QList<QWidget*> order;
    // Gathers the visible widgets that accept Tab, in the order findChildren() returns them.
    auto collect = [&order, this](QWidget* root) {
        for (QWidget* w : root->findChildren<QWidget*>())
            if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this)) order << w;
    };
    collect(_top);
    if (_tabs->isVisibleTo(this)) order << _tabs;
    collect(_filterHost);
    collect(_lists);
    // Links each widget to the next: four widgets take three calls, and a list of one or none
    // takes no call.
    for (qsizetype i = 0; i + 1 < order.size(); ++i) QWidget::setTabOrder(order[i], order[i + 1]);
    _scroll->verticalScrollBar()->setValue(scrollAt);
    // Done last, when the replacements exist and are visible. The whole screen is searched, so a
    // widget inside the lists can get its focus back too.
    if (!focused.isEmpty()) {
        const QList<QWidget*> matches = findChildren<QWidget*>(focused);
        for (QWidget* w : matches)
            if (w->isVisibleTo(this) && w->focusPolicy() != Qt::NoFocus) {
                w->setFocus(Qt::OtherFocusReason);
                break;
            }
    }
}
