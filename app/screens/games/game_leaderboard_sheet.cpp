/*
 * Shows one game's scores as ranked rows painted by hand, with GameHolder as the source of every
 * score. The constructor builds the widgets, then rebuild() copies the holder's two score lists
 * into two item models under custom roles, and RowDelegate reads those roles back to draw each
 * row. The holder's changed signal and setDifficultyFilter() both lead to rebuild(), which applies
 * the one shared filter to both lists. Refresh and reset only start work on the holder and never
 * touch the models, so the lists follow once the holder reports a change.
 */
#include "screens/games/game_leaderboard_sheet.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "screens/games/games_look.h"
#include "state/game_holder.h"
#include "theme/game_colors.h"
#include "theme/style_sheets.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/material_icon.h"
#include "widgets/messages/app_snack_bar.h"

namespace game_leaderboard_sheet {

// The roles start above Qt::UserRole so they cannot clash with Qt's own. A role left unset reads
// back as false or an empty string, and the delegate relies on that: own scores never set
// SelfRole, network rows never set DetailRole or MarkRole.
enum Role { RankRole = Qt::UserRole + 1, TitleRole, SubtitleRole, ScoreRole, DetailRole, MarkRole, SelfRole };

// One row: the rank badge, title over subtitle, the score over its detail line, a won/lost mark.
class RowDelegate final : public QStyledItemDelegate {
public:
    RowDelegate(int badgeFont, bool hashRank, QObject* parent) : QStyledItemDelegate(parent), _badgeFont(badgeFont), _hash(hashRank) {}

    // The height counts on paint() fitting its fixed offsets into 60 px: 2 px of margin above and
    // below leave a 56 px row area.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {200, 60}; }

    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        using namespace games_look;
        // The view uses the same painter for other rows, so pen, brush, font and render hint must
        // be put back by the restore() at the end.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(o.rect).adjusted(8, 2, -8, -2);
        const bool self = i.data(SelfRole).toBool();
        if (self) {
            QPainterPath bg;
            bg.addRoundedRect(r, 10, 10);
            p->fillPath(bg, faded(primaryContainer(), 0.3));
        }
        // The list has no selection, so this outline is the only sign of which row the keyboard is
        // on. It is inset by 1 px to keep the stroke inside the row area.
        if (o.state & QStyle::State_HasFocus) {
            p->setPen(QPen(primary(), 1.5));
            p->drawRoundedRect(r.adjusted(1, 1, -1, -1), 10, 10);
        }
        const int rank = i.data(RankRole).toInt();
        QColor badge = surfaceContainerHigh(), ink = onSurface();
        // Each branch sets both colours through the comma operator. Rank counts the rows left
        // after filtering, so the top row of a chosen difficulty gets the gold badge even if it
        // stands lower in the full list.
        if (rank == 1) badge = game_colors::kGold, ink = faded(Qt::black, 0.87);
        else if (rank == 2) badge = game_colors::kSilver, ink = faded(Qt::black, 0.87);
        else if (rank == 3) badge = game_colors::kBronze, ink = Qt::white;
        const QRectF circle(r.left() + 8, r.center().y() - 16, 32, 32);
        p->setPen(Qt::NoPen);
        p->setBrush(badge);
        p->drawEllipse(circle);
        QFont f = o.font;
        f.setBold(true);
        f.setPixelSize(_badgeFont);
        p->setFont(f);
        p->setPen(ink);
        p->drawText(circle, Qt::AlignCenter, (_hash ? QStringLiteral("#") : QString()) + QString::number(rank));

        const QString mark = i.data(MarkRole).toString();
        // This is the right edge for the score texts. A mark moves it left by 30 px, 22 for the
        // icon and 8 for the gap, so it must be settled before anything is measured against it.
        qreal right = r.right() - 8;
        if (!mark.isEmpty()) {
            const QColor c = mark == QLatin1String("won") ? game_colors::kSuccess : errorColor();
            material_icon::paint(*p, QRectF(right - 22, r.center().y() - 11, 22, 22),
                                 mark == QLatin1String("won") ? QStringLiteral("check_circle") : QStringLiteral("cancel"), c, 22);
            right -= 30;
        }
        QFont scoreFont = o.font;
        scoreFont.setBold(true);
        scoreFont.setPixelSize(16);
        const QString detail = i.data(DetailRole).toString();
        p->setFont(scoreFont);
        p->setPen(self || detail.size() ? primary() : onSurface());
        // Without a detail line the score is centred in a 44 px box (56 - 12). With one, the score
        // box ends 28 px below the row's top and the detail box starts at 30, so the two never
        // overlap.
        const QRectF scoreBox(r.left() + 140, r.top() + 6, right - r.left() - 140, detail.isEmpty() ? r.height() - 12 : 22);
        p->drawText(scoreBox, Qt::AlignRight | (detail.isEmpty() ? Qt::AlignVCenter : Qt::AlignBottom), i.data(ScoreRole).toString());
        // Marks where the title has to stop: the left edge of the score text less a 12 px gap. A
        // wider detail line pulls it further left below.
        qreal textRight = right - QFontMetrics(scoreFont).horizontalAdvance(i.data(ScoreRole).toString()) - 12;
        if (!detail.isEmpty()) {
            QFont small = o.font;
            small.setPixelSize(12);
            p->setFont(small);
            p->setPen(onSurfaceVariant());
            p->drawText(QRectF(r.left() + 140, r.top() + 30, right - r.left() - 140, 20), Qt::AlignRight | Qt::AlignTop, detail);
            textRight = std::min(textRight, right - QFontMetrics(small).horizontalAdvance(detail) - 12);
        }
        const qreal left = circle.right() + 14;
        QFont title = o.font;
        title.setPixelSize(15);
        title.setBold(self);
        p->setFont(title);
        p->setPen(onSurface());
        // For an item 400 px wide without a mark, right is 384 and left is 62. A 50 px score puts
        // textRight at 322, so the title gets 260 px, or 238 on the library's own row, where 22 px
        // go to the person icon and its gap. The floor of 20 keeps the width positive when the
        // score takes nearly everything.
        const qreal width = std::max<qreal>(20, textRight - left - (self ? 22 : 0));
        const QString elided = QFontMetrics(title).elidedText(i.data(TitleRole).toString(), Qt::ElideRight, int(width));
        p->drawText(QRectF(left, r.top() + 8, width, 22), Qt::AlignLeft | Qt::AlignVCenter, elided);
        if (self) {
            // Measured from the elided text, not the full title, so the icon sits right after what
            // is really drawn.
            const qreal after = left + QFontMetrics(title).horizontalAdvance(elided) + 4;
            material_icon::paint(*p, QRectF(after, r.top() + 10, 18, 18), QStringLiteral("person"), primary(), 18);
        }
        QFont sub = o.font;
        sub.setPixelSize(12);
        p->setFont(sub);
        p->setPen(onSurfaceVariant());
        p->drawText(QRectF(left, r.top() + 30, width, 20), Qt::AlignLeft | Qt::AlignVCenter, i.data(SubtitleRole).toString());
        p->setPen(faded(outline(), 0.25));
        // QRect::bottom() is the last pixel row inside the item (top + 59), so the separator lies
        // below the highlight and is not painted over by the next item.
        p->drawLine(QPointF(r.left(), o.rect.bottom()), QPointF(r.right(), o.rect.bottom()));
        p->restore();
    }

private:
    // In pixels, not points.
    int _badgeFont;
    bool _hash;
};

// Neither setModel() nor setItemDelegate() takes ownership. The delegate is therefore parented to
// the view, while the model must be owned by the caller and outlive its use here.
QListView* listView(QStandardItemModel* model, int badgeFont, bool hash, QWidget* parent) {
    auto* v = new QListView(parent);
    v->setModel(model);
    v->setItemDelegate(new RowDelegate(badgeFont, hash, v));
    v->setFrameShape(QFrame::NoFrame);
    v->setSelectionMode(QAbstractItemView::NoSelection);
    v->setStyleSheet(style_sheets::clearListView());
    // Lets the view measure one row and reuse the size for the rest, which holds because
    // sizeHint() is constant.
    v->setUniformItemSizes(true);
    return v;
}

QLabel* centred(const QString& text, QWidget* parent) {
    QLabel* l = games_look::textLabel(text, 15, 400, games_look::onSurfaceVariant(), parent);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

}  // namespace game_leaderboard_sheet

using namespace game_leaderboard_sheet;

// The filters list sets both the order of the chips and which difficulties can have one: a
// difficulty found in the scores but not listed here gets no chip. The prefix is joined with a
// difficulty name to form a translation key, so memory and "easy" give "memory_game_easy".
GameLeaderboardSheet::Keys GameLeaderboardSheet::keysFor(Game game) {
    const QStringList three{QStringLiteral("easy"), QStringLiteral("medium"), QStringLiteral("hard")};
    switch (game) {
    case Game::hangman:
        return {"hangman_leaderboard", "memory_my_scores_tab", "memory_network_tab", "memory_leaderboard_refreshing",
                "memory_leaderboard_empty_network", "hangman_no_scores", "hangman_difficulty_", three};
    case Game::memory:
        return {"memory_leaderboard_title", "memory_my_scores_tab", "memory_network_tab", "memory_leaderboard_refreshing",
                "memory_leaderboard_empty_network", "memory_no_scores_yet", "memory_game_",
                three + QStringList{QStringLiteral("expert"), QStringLiteral("master")}};
    case Game::puzzle:
        return {"puzzle_leaderboard_title", "puzzle_my_scores_tab", "puzzle_network_tab", "puzzle_leaderboard_refreshing",
                "puzzle_leaderboard_empty_network", "sliding_puzzle_no_scores_yet", "sliding_puzzle_", three};
    }
    return {};
}

QString GameLeaderboardSheet::formatDate(const QString& playedAt, Game game, const QLocale& locale) {
    // Puzzle dates are cut, not parsed: "2024-03-05T18:20:00" becomes "2024-03-05", and a shorter
    // text is returned whole.
    if (game == Game::puzzle) return playedAt.left(10);
    QDateTime t = QDateTime::fromString(playedAt, Qt::ISODateWithMs);
    if (!t.isValid()) t = QDateTime::fromString(playedAt, Qt::ISODate);
    // Text that neither ISO form can read is shown unchanged, so the row still has a subtitle.
    if (!t.isValid()) return playedAt;
    // Abbreviated month, day and year in the locale's order, as written (no zone shift).
    QString pattern = locale.dateFormat(QLocale::LongFormat);
    // The weekday has to go first, or the d+ rule below would turn it into a second day number.
    // For US English, "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy" here and "MMM d, yyyy" at the
    // end, which prints as "Mar 5, 2024".
    pattern.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
    pattern.replace(QRegularExpression(QStringLiteral("M+")), QStringLiteral("MMM"));
    pattern.replace(QRegularExpression(QStringLiteral("d+")), QStringLiteral("d"));
    pattern.replace(QRegularExpression(QStringLiteral("y+")), QStringLiteral("yyyy"));
    pattern = pattern.trimmed();
    return locale.toString(t.date(), pattern);
}

// The holder is kept by reference and must outlive the sheet. The translate function is stored and
// called again on each rebuild, so whatever it refers to must live as long too.
GameLeaderboardSheet::GameLeaderboardSheet(GameHolder& holder, Game game, TranslateFn translate, QWidget* parent)
    : QWidget(parent), _holder(holder), _game(game), _keys(keysFor(game)), _tr(std::move(translate)) {
    using namespace games_look;
    setObjectName(QStringLiteral("gameLeaderboardSheet"));
    if (QScreen* s = QApplication::primaryScreen()) Q_UNUSED(s);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 10, 16, 12);
    col->setSpacing(8);
    auto* handle = new QWidget(this);
    handle->setFixedSize(40, 4);
    handle->setStyleSheet(style_sheets::roundedFill(faded(onSurfaceVariant(), 0.4), 2));
    col->addWidget(handle, 0, Qt::AlignHCenter);

    auto* header = new QHBoxLayout();
    header->addWidget(textLabel(_tr(_keys.title), 20, 700, onSurface(), this), 1);
    auto* reset = iconButton(QStringLiteral("delete_outline"), _tr(QStringLiteral("reset_scores")), onSurfaceVariant(), this);
    reset->setObjectName(QStringLiteral("resetScores"));
    connect(reset, &QToolButton::clicked, this, &GameLeaderboardSheet::confirmReset);
    header->addWidget(reset);
    // Takes turns with the refresh button: rebuild() shows exactly one of the two, depending on
    // whether the holder is refreshing.
    _spinner = textLabel(QStringLiteral("…"), 18, 700, primary(), this);
    _spinner->setFixedWidth(32);
    _spinner->setAlignment(Qt::AlignCenter);
    header->addWidget(_spinner);
    _refresh = iconButton(QStringLiteral("refresh"), _tr(_keys.refreshing), onSurfaceVariant(), this);
    _refresh->setObjectName(QStringLiteral("refreshLeaderboard"));
    connect(_refresh, &QToolButton::clicked, this, &GameLeaderboardSheet::refresh);
    header->addWidget(_refresh);
    col->addLayout(header);

    _tabs = new QTabBar(this);
    _tabs->addTab(_tr(_keys.myTab));
    _tabs->addTab(_tr(_keys.networkTab));
    _tabs->setExpanding(true);
    col->addWidget(_tabs);

    _filterRow = new QWidget(this);
    _filterLayout = new QHBoxLayout(_filterRow);
    _filterLayout->setContentsMargins(0, 0, 0, 0);
    _filterLayout->setSpacing(8);
    col->addWidget(_filterRow);

    _pages = new QStackedWidget(this);
    _ownModel = new QStandardItemModel(this);
    _netModel = new QStandardItemModel(this);
    _ownStack = new QStackedWidget(_pages);
    // Page 0 is the empty message and page 1 the list. rebuild() picks between them by number, so
    // the order of the addWidget() calls matters, here and in the network stack.
    _ownStack->addWidget(centred(_tr(_keys.emptyOwn), _ownStack));
    // Puzzle ranks carry a leading "#" and use the smaller font: rank 10 reads "#10" at 12 px,
    // against a plain "10" at 14 px for the other games.
    _ownList = listView(_ownModel, game == Game::puzzle ? 12 : 14, game == Game::puzzle, _ownStack);
    _ownList->setObjectName(QStringLiteral("ownScores"));
    _ownStack->addWidget(_ownList);
    _netStack = new QStackedWidget(_pages);
    auto* empty = new QWidget(_netStack);
    auto* emptyCol = new QVBoxLayout(empty);
    emptyCol->addStretch();
    // Left blank here because its text depends on the refresh state, which rebuild() fills in.
    _netEmpty = centred(QString(), empty);
    emptyCol->addWidget(_netEmpty);
    auto* again = iconButton(QStringLiteral("refresh"), _tr(_keys.refreshing), primary(), empty);
    connect(again, &QToolButton::clicked, this, &GameLeaderboardSheet::refresh);
    emptyCol->addWidget(again, 0, Qt::AlignHCenter);
    emptyCol->addStretch();
    _netStack->addWidget(empty);
    _netList = listView(_netModel, game == Game::puzzle ? 12 : 14, game == Game::puzzle, _netStack);
    _netList->setObjectName(QStringLiteral("networkScores"));
    _netStack->addWidget(_netList);
    _pages->addWidget(_ownStack);
    _pages->addWidget(_netStack);
    col->addWidget(_pages, 1);
    // The tab index is used directly as the page index, so tabs and pages must be added in the
    // same order: own scores first, network second.
    connect(_tabs, &QTabBar::currentChanged, _pages, &QStackedWidget::setCurrentIndex);

    setMinimumHeight(420);
    connect(&_holder, &GameHolder::changed, this, &GameLeaderboardSheet::rebuild);
    // Fills the sheet from what the holder already has. It must come last, since rebuild() uses
    // the widgets and models created above.
    rebuild();
}

// An empty optional means all difficulties. The value is not checked against the scores: a
// difficulty that no row has leaves both tabs on their empty page.
void GameLeaderboardSheet::setDifficultyFilter(const std::optional<QString>& filter) {
    _filter = filter;
    rebuild();
}

QStringList GameLeaderboardSheet::filterChips() const { return _filterRow->isVisible() || !_chipNames.isEmpty() ? _chipNames : QStringList(); }
int GameLeaderboardSheet::currentTab() const { return _tabs->currentIndex(); }
void GameLeaderboardSheet::setCurrentTab(int tab) { _tabs->setCurrentIndex(tab); }
int GameLeaderboardSheet::ownRows() const { return _ownModel->rowCount(); }
int GameLeaderboardSheet::networkRows() const { return _netModel->rowCount(); }
bool GameLeaderboardSheet::refreshRunning() const { return _holder.isRefreshingNetwork(); }

// Joins rank, title, score and detail with "|". A row out of range gives an invalid index whose
// data is all empty, so the result is "|||" and not a failure.
QString GameLeaderboardSheet::ownRowText(int row) const {
    const QModelIndex i = _ownModel->index(row, 0);
    return QStringLiteral("%1|%2|%3|%4").arg(i.data(RankRole).toString(), i.data(TitleRole).toString(), i.data(ScoreRole).toString(),
                                             i.data(DetailRole).toString());
}

QString GameLeaderboardSheet::networkRowText(int row) const {
    const QModelIndex i = _netModel->index(row, 0);
    // The four-argument arg() replaces all markers in one pass, so a library name that itself
    // contains "%1" is kept as it is.
    return QStringLiteral("%1|%2|%3|%4").arg(i.data(RankRole).toString(), i.data(TitleRole).toString(), i.data(SubtitleRole).toString(),
                                             i.data(ScoreRole).toString());
}

// Gathers the difficulties of both lists together, so a chip can stand for scores found in just
// one tab: own scores all easy and network scores all hard give the chips "filter_all", "easy" and
// "hard". With fewer than two difficulties there is nothing to choose and no chips are made.
void GameLeaderboardSheet::rebuildFilters() {
    QSet<QString> present;
    for (const GameScore& s : _holder.topScores()) present.insert(s.difficulty);
    for (const GameLeaderboardEntry& e : _holder.networkScores()) present.insert(e.difficulty);
    QStringList chips;
    if (present.size() > 1) {
        chips.append(QStringLiteral("filter_all"));
        for (const QString& name : _keys.filters)
            if (present.contains(name)) chips.append(name);
    }
    if (chips == _chipNames && _filterLayout->count() == chips.size()) {
        for (int i = 0; i < _filterLayout->count(); ++i) {
            auto* b = qobject_cast<QPushButton*>(_filterLayout->itemAt(i)->widget());
            if (b) b->setChecked(i == 0 ? !_filter : _filter == chips[i]);
        }
        return;
    }
    _chipNames = chips;
    // takeAt() hands over the layout item, which has to be deleted here. Deleting it does not
    // delete the chip it holds, so the widget is dealt with separately.
    while (QLayoutItem* item = _filterLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            // A click on a chip leads here while that chip is still emitting clicked, so deleting
            // it at once would destroy the sender in mid-signal. Hiding it first keeps old chips
            // from showing until the event loop removes them.
            w->deleteLater();
        }
        delete item;
    }
    _filterRow->setVisible(!chips.isEmpty());
    using namespace games_look;
    for (int i = 0; i < chips.size(); ++i) {
        const QString name = chips[i];
        // "filter_all" is a complete translation key, while difficulty names need the game's
        // prefix.
        const QString label = i == 0 ? _tr(name) : _tr(_keys.difficultyPrefix + name);
        auto* chip = new QPushButton(label, _filterRow);
        chip->setCheckable(true);
        // The checked state comes from the filter, not from the click, so clicking the selected
        // chip again leaves it selected.
        chip->setChecked(i == 0 ? !_filter : _filter == name);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2; border-radius: 8px;"
                                           " padding: 5px 12px; } QPushButton:checked { background: %3; color: %4; border-color: %3; }"
                                           " QPushButton:focus { border: 2px solid %5; }")
                                .arg(style_sheets::Color(onSurface()).text(), style_sheets::Color(outline()).text(),
                                     style_sheets::Color(primaryContainer()).text(), style_sheets::Color(onPrimaryContainer()).text(),
                                     style_sheets::Color(primary()).text()));
        const bool all = i == 0;
        // The values are captured by copy because name and all end with this loop pass, long
        // before a click arrives.
        connect(chip, &QPushButton::clicked, this, [this, all, name] {
            setDifficultyFilter(all ? std::nullopt : std::optional<QString>(name));
        });
        _filterLayout->addWidget(chip);
    }
    _filterLayout->addStretch();
}

// Brings the whole sheet in line with the holder and the filter. Rows are thrown away and made
// anew, so a focused row is not kept. Nothing is sorted here: ranks follow the order in which the
// holder delivers the scores.
void GameLeaderboardSheet::rebuild() {
    const bool refreshing = _holder.isRefreshingNetwork();
    _spinner->setVisible(refreshing);
    _refresh->setVisible(!refreshing);
    rebuildFilters();
    const auto keep = [this](const QString& d) { return !_filter || *_filter == d; };

    _ownModel->clear();
    int rank = 0;
    for (const GameScore& s : _holder.topScores()) {
        // Filtered rows are skipped before the rank is raised, so ranks have no gaps: easy, hard,
        // easy under the filter "easy" gives ranks 1 and 2.
        if (!keep(s.difficulty)) continue;
        auto* item = new QStandardItem();
        item->setData(++rank, RankRole);
        item->setData(_tr(_keys.difficultyPrefix + s.difficulty), TitleRole);
        item->setData(formatDate(s.playedAt, _game, QLocale()), SubtitleRole);
        item->setData(s.formattedScore(), ScoreRole);
        const QString count = _game == Game::puzzle ? QString::number(s.moves) + QStringLiteral(" moves")
                                                    : QString::number(s.errors) + QStringLiteral(" err.");
        item->setData(s.formattedTime() + QStringLiteral(" - ") + count, DetailRole);
        // Other games leave the mark unset, so the delegate draws no icon and the score moves out
        // to the right edge.
        if (_game == Game::hangman) item->setData(s.won ? QStringLiteral("won") : QStringLiteral("lost"), MarkRole);
        // Standard items are editable by default, and an edit trigger such as a double click would
        // open an editor over the painted row.
        item->setEditable(false);
        _ownModel->appendRow(item);
    }
    _ownStack->setCurrentIndex(_ownModel->rowCount() ? 1 : 0);

    _netModel->clear();
    rank = 0;
    for (const GameLeaderboardEntry& e : _holder.networkScores()) {
        if (!keep(e.difficulty)) continue;
        auto* item = new QStandardItem();
        item->setData(++rank, RankRole);
        item->setData(e.libraryName, TitleRole);
        item->setData(_tr(_keys.difficultyPrefix + e.difficulty), SubtitleRole);
        item->setData(e.formattedScore(), ScoreRole);
        item->setData(e.isSelf, SelfRole);
        item->setEditable(false);
        _netModel->appendRow(item);
    }
    // The same page serves for waiting and for having no results, so its text must be renewed on
    // each rebuild.
    _netEmpty->setText(refreshing ? _tr(_keys.refreshing) : _tr(_keys.emptyNetwork));
    _netStack->setCurrentIndex(_netModel->rowCount() ? 1 : 0);
}

void GameLeaderboardSheet::refresh() {
    // The sheet may be closed while the refresh is running. The guarded pointer turns null then,
    // whereas the plain holder pointer relies on the holder living until the refresh ends.
    QPointer<GameLeaderboardSheet> self(this);
    GameHolder* holder = &_holder;
    const QString timeout = _tr(QStringLiteral("leaderboard_sync_timeout"));
    // Everything goes in as parameters because a coroutine keeps copies of its by-value parameters
    // in its frame. Captures would live in this temporary lambda, which is gone after the
    // statement while the coroutine may still be suspended.
    zone::spawn([](QPointer<GameLeaderboardSheet> sheet, GameHolder* h, QString text) -> QCoro::Task<> {
        co_await h->refreshNetworkLeaderboard();
        // Only a timeout is reported here. The message was translated before the wait, so the
        // sheet is not needed until this null check has passed.
        if (sheet && h->networkRefreshTimedOut()) AppSnackBar::error(sheet, text);
    }(self, holder, timeout));
}

void GameLeaderboardSheet::confirmReset() {
    auto* box = new QMessageBox(this);
    // The box lives on the heap and outlasts this call, so it must free itself when closed.
    // Otherwise each reset request would leave one behind until the sheet is destroyed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(_tr(QStringLiteral("reset_scores")));
    box->setText(_tr(QStringLiteral("reset_scores")));
    box->setInformativeText(_tr(QStringLiteral("reset_scores_confirm")));
    box->setTextFormat(Qt::PlainText);
    box->addButton(_tr(QStringLiteral("cancel")), QMessageBox::RejectRole);
    QPushButton* confirm = box->addButton(_tr(QStringLiteral("confirm")), QMessageBox::AcceptRole);
    confirm->setObjectName(QStringLiteral("confirmReset"));
    confirm->setStyleSheet(style_sheets::ink(games_look::errorColor()));
    GameHolder* holder = &_holder;
    // Only the confirm button starts the reset; cancelling just closes the box. Passing the sheet
    // as context drops the connection if the sheet goes first.
    connect(confirm, &QPushButton::clicked, this, [holder] { zone::spawn(holder->resetScores()); });
    // open() returns at once and shows the box modal to its window, so the answer arrives through
    // the signal above and not as a return value.
    box->open();
}
