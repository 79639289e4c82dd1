/*
 * Draws a series as a horizontal strip of volume tiles and turns gestures on them into writes to
 * the collections backend. load() fetches the books, rebuild() replaces the tiles with new ones,
 * and a drag or arrow key on a tile's handle leads to reorder(), which rebuilds first and stores
 * afterwards. load() and reorder() share a generation counter: both raise it, and a load that
 * finds another value when its answer arrives drops that answer. Tiles are short-lived because
 * rebuild() deletes them, so the deferred work they start holds a QPointer to the widget and
 * copies of the values it needs.
 */
#include "screens/series/series_frieze_widget.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "backends/collections_backend.h"
#include "theme/material_palette.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/controls/material_icon.h"
#include "widgets/book_views/not_owned_treatment.h"
#include "widgets/controls/reorderable_sections.h"
#include "widgets/shell/shell_navigator.h"
#include "widgets/book_views/volume_badge.h"

namespace {

constexpr int kCoverWidth = 86;
constexpr int kCoverHeight = 120;
// The frame measures 86 + 2 * 3 = 92 by 120 + 2 * 3 = 126. The width equals VolumeTile::kWidth, so
// a change here has to be made there too.
constexpr int kFrameInset = 3;
constexpr int kTileGap = 12;

// The text in at most `lines` lines of `width`, the last one cut with an ellipsis.
QString elidedLines(const QString& text, const QFont& font, int width, int lines) {
    // The layout only finds the line breaks; nothing is drawn with it. The title label does not
    // wrap by itself, so font and width have to be those of the label or the lines will not fit
    // it.
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList out;
    int consumed = 0;
    for (int i = 0; i < lines; ++i) {
        QTextLine line = layout.createLine();
        // The text ran out before the allowed number of lines did.
        if (!line.isValid()) break;
        line.setLineWidth(width);
        const QString part = text.mid(line.textStart(), line.textLength());
        consumed = line.textStart() + line.textLength();
        if (i == lines - 1 && consumed < text.size()) {
            // Elides everything from this line's start, not just the part that fitted, so the
            // ellipsis appears. With two lines and 30 characters, if the second line covers 12 to
            // 22, consumed is 23 and the text from 12 on is cut to the width.
            out.append(QFontMetrics(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width));
        } else {
            // A wrapped line keeps the space it was broken at, which would push centred text off
            // its middle.
            out.append(part.trimmed());
        }
    }
    layout.endLayout();
    return out.join(QLatin1Char('\n'));
}

// The rounded frame around a volume's cover: primary for the page's own book.
class CoverFrame final : public QWidget {
public:
    CoverFrame(bool current, QWidget* parent) : QWidget(parent), _current(current) {
        // The size is the same with and without the ring, so the current volume's cover lines up
        // with the others.
        setFixedSize(kCoverWidth + 2 * kFrameInset, kCoverHeight + 2 * kFrameInset);
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!_current) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(ThemeData::current().colors.primary, 2.5);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Inset by half the 2.5 pen width, so the whole stroke falls inside the widget and is not
        // clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(1.25, 1.25, -1.25, -1.25), 10, 10);
    }

private:
    bool _current;
};

// Builds the tile's accessible name, which puts into words what the tile shows by colour, badge
// and ring. The number is tested for presence and not for value, so volume 0 is read out as a
// number and only an absent one as unnumbered.
QString volumeLabel(const CollectionBook& book, bool current, const TranslateFn& tr) {
    QStringList parts;
    parts << (book.volumeNumber() ? tr(QStringLiteral("series_volume_abbrev")) + QLatin1Char(' ') + QString::number(*book.volumeNumber())
                                  : tr(QStringLiteral("series_unnumbered")));
    parts << book.title();
    parts << tr(book.isRead() ? QStringLiteral("series_read") : QStringLiteral("series_unread"));
    parts << tr(book.isOwned() ? QStringLiteral("status_owned") : QStringLiteral("status_wanted"));
    if (current) parts << tr(QStringLiteral("series_current_volume"));
    return parts.join(QStringLiteral(", "));
}

}  // namespace

// ---- FriezeCard

FriezeCard::FriezeCard(QWidget* child, int padding, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("friezeCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    // Adding the child to the layout also makes the card its parent. A null child gives an empty
    // card.
    if (child) layout->addWidget(child);
}

void FriezeCard::paintEvent(QPaintEvent*) {
    const ThemeData& theme = ThemeData::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor border = theme.colors.outline;
    border.setAlphaF(0.4);
    p.setPen(QPen(border, 1));
    p.setBrush(theme.colors.surface);
    // The half-pixel inset centres the 1 pixel border on whole pixels and keeps it inside the
    // card.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

// ---- VolumeTile

VolumeTile::VolumeTile(int index, CollectionBook book, bool current, const TranslateFn& translate, SeriesFriezeWidget* frieze)
    : QWidget(nullptr), _index(index), _book(std::move(book)), _current(current), _frieze(frieze) {
    setObjectName(QStringLiteral("volumeTile-") + _book.bookId());
    setFixedWidth(kWidth);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(volumeLabel(_book, _current, translate));
    const ThemeData& theme = ThemeData::current();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* frame = new CoverFrame(_current, this);
    auto* cover = new CachedBookCover;
    cover->setCoverUrl(_book.coverUrl().value_or(QString()));
    cover->setCoverSize(kCoverWidth, kCoverHeight);
    cover->setFit(Qt::KeepAspectRatioByExpanding);
    cover->setBorderRadius(8);
    cover->setUsePeerCache(false);
    cover->setFixedSize(kCoverWidth, kCoverHeight);
    // The cover and its treatment let the mouse through to the frame, which ignores clicks, so
    // they end up in the tile's mouseReleaseEvent().
    cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    const OwnershipMark mark = _book.isOwned() ? OwnershipMark::none : OwnershipMark::notOwned;
    auto* treated = new OwnershipCoverTreatment(mark, cover, frame);
    treated->setGeometry(kFrameInset, kFrameInset, kCoverWidth, kCoverHeight);
    treated->setAttribute(Qt::WA_TransparentForMouseEvents);

    // The callback keeps a guarded owner and its own copy of the book instead of the tile, because
    // a finished edit reloads the strip and deletes the tile. The badges and the handle are
    // created after the cover, which places them above it.
    QPointer<SeriesFriezeWidget> owner(_frieze);
    const CollectionBook edited = _book;
    auto* badge = new VolumeBadge(
        _book.volumeNumber(),
        [owner, edited] {
            if (owner) zone::spawn(owner->editVolume(edited));
        },
        translate, frame);
    badge->setObjectName(QStringLiteral("volumeBadge"));
    badge->move(kFrameInset + 3, kFrameInset + 3);
    _badge = badge;
    if (!_book.isOwned()) {
        auto* owned = new OwnershipBadge(OwnershipMark::notOwned, 13, translate, frame);
        // The width is needed for the right alignment below, so the badge is sized first. At 20
        // wide it lands at 3 + 86 - 3 - 20 = 66, its right edge 3 pixels inside the cover.
        owned->adjustSize();
        owned->move(kFrameInset + kCoverWidth - 3 - owned->width(), kFrameInset + 3);
    }

    _handle = new QToolButton(frame);
    _handle->setObjectName(QStringLiteral("volumeDragHandle"));
    _handle->setIcon(material_icon::icon(QStringLiteral("drag_indicator"), Qt::white, 15));
    _handle->setIconSize(QSize(15, 15));
    _handle->setToolTip(translate(QStringLiteral("series_reorder_handle")));
    _handle->setAccessibleName(translate(QStringLiteral("series_reorder_handle")));
    _handle->setCursor(Qt::OpenHandCursor);
    _handle->setFocusPolicy(Qt::StrongFocus);
    _handle->setStyleSheet(QStringLiteral("QToolButton { background: rgba(0,0,0,140); border: none; border-radius: 10px; padding: 2px 8px; }"
                                          "QToolButton:focus { border: 2px solid %1; }")
                               .arg(theme.colors.primary.name()));
    // Sized before the move for the same reason: the handle is centred on the cover by its own
    // width, with its lower edge 4 pixels above the cover's.
    _handle->adjustSize();
    _handle->move(kFrameInset + (kCoverWidth - _handle->width()) / 2, kFrameInset + kCoverHeight - 4 - _handle->height());
    // The tile handles the handle's mouse and keys itself, in eventFilter().
    _handle->installEventFilter(this);
    column->addWidget(frame);

    auto* title = new QLabel(this);
    title->setObjectName(QStringLiteral("volumeTitle"));
    QFont font = theme.text.bodySmall.font(theme.fontFamily);
    title->setFont(font);
    title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    title->setText(elidedLines(_book.title(), font, kWidth, 2));
    // Unread volumes have a grey title; ownership is shown on the cover instead.
    QColor ink = _book.isRead() ? theme.colors.onSurface : material_palette::kGrey;
    title->setStyleSheet(style_sheets::ink(ink.name()));
    column->addWidget(title);
    column->addStretch(1);
}

// Runs the handle's drag as a small state machine. A left press stores the start point, moves past
// the drag distance set the "dragging" and "homeX" properties, and the release ends the drag and
// queues a reorder. gapAt() and showDropGap() read the same two properties from the tile.
// Returning true keeps an event from the button; whatever breaks out of the switch gets normal
// button handling.
bool VolumeTile::eventFilter(QObject* watched, QEvent* event) {
    if (watched != _handle) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::LeftButton) break;
            _pressed = true;
            _pressAt = e->globalPosition().toPoint();
            return true;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (!_pressed) break;
            const QPoint global = e->globalPosition().toPoint();
            if (!_frieze->_strip) break;
            const bool dragging = property("dragging").toBool();
            // Small movements are swallowed, so an unsteady click does not start a drag.
            if (!dragging && (global - _pressAt).manhattanLength() < QApplication::startDragDistance()) return true;
            if (!dragging) {
                setProperty("dragging", true);
                // Has to be stored before the first move() below, as x() is the layout's position
                // only until then.
                setProperty("homeX", x());
                raise();
                _handle->setCursor(Qt::ClosedHandCursor);
            }
            // The tile follows the pointer along the strip, as it is.
            const int dx = global.x() - _pressAt.x();
            // The lower bound of 0 keeps the range valid for std::clamp when the strip is narrower
            // than a tile. In a strip 600 wide, maxX is 600 - 92 = 508; a tile from home 104
            // dragged by -150 would be at -46 and stops at 0.
            const int maxX = std::max(0, _frieze->_strip->width() - width());
            move(std::clamp(property("homeX").toInt() + dx, 0, maxX), y());
            const QPoint inFrieze = _frieze->mapFromGlobal(global);
            _frieze->showDropGap(_frieze->gapAt(inFrieze));
            // showDropGap() has just raised the mark, so the tile is lifted above it again.
            raise();
            // Near an edge the strip scrolls along.
            QScrollBar* bar = _frieze->_scroll->horizontalScrollBar();
            const QPoint inView = _frieze->_scroll->viewport()->mapFromGlobal(global);
            // Each move event within 24 pixels of an edge scrolls by 12; the scroll bar itself
            // stops at its ends.
            if (inView.x() < 24) bar->setValue(bar->value() - 12);
            if (inView.x() > _frieze->_scroll->viewport()->width() - 24) bar->setValue(bar->value() + 12);
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::LeftButton || !_pressed) break;
            _pressed = false;
            const bool dragging = property("dragging").toBool();
            setProperty("dragging", false);
            _handle->setCursor(Qt::OpenHandCursor);
            // A plain click on the handle ends here. Consuming it keeps the tile from opening the
            // book.
            if (!dragging) return true;
            const int gap = _frieze->gapAt(_frieze->mapFromGlobal(e->globalPosition().toPoint()));
            _frieze->showDropGap(-1);
            QPointer<SeriesFriezeWidget> frieze(_frieze);
            // Copied out, because the tile may be deleted before the timer fires.
            const int from = _index;
            // After this event: the reorder rebuilds the strip, this tile included.
            QTimer::singleShot(0, frieze, [frieze, from, gap] {
                if (frieze) zone::spawn(frieze->reorder(from, gap));
            });
            return true;
        }
        case QEvent::KeyPress: {
            auto* e = static_cast<QKeyEvent*>(event);
            const int n = _frieze->_books ? int(_frieze->_books->size()) : 0;
            // Targets are gaps counted with the moved tile still in place, hence the uneven steps.
            // From index 2, Left gives gap 1 and the tile lands at 1; Right gives gap 4, which is
            // index 3 once the tile is taken out. Gap 3 would leave it where it is.
            int to = -1;
            if (e->key() == Qt::Key_Left && _index > 0) to = _index - 1;
            if (e->key() == Qt::Key_Right && _index < n - 1) to = _index + 2;
            // Another key, or the strip's end: the button gets the event.
            if (to < 0) break;
            QPointer<SeriesFriezeWidget> frieze(_frieze);
            const int from = _index;
            // Deferred like the drop, since reorder() rebuilds the strip while this tile would
            // still be handling the key.
            QTimer::singleShot(0, frieze, [frieze, from, to] {
                if (frieze) zone::spawn(frieze->reorder(from, to));
            });
            return true;
        }
        default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void VolumeTile::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the tile does nothing, so a press can be taken back by moving away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        _frieze->openBook(_book.bookId());
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void VolumeTile::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        _frieze->openBook(_book.bookId());
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- SeriesFriezeWidget

SeriesFriezeWidget::SeriesFriezeWidget(Collection series, QString currentBookId, Dependencies deps, QWidget* parent)
    : QWidget(parent), _series(std::move(series)), _currentBookId(std::move(currentBookId)), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("seriesFrieze"));
    // The default is a plain lambda that only returns the editor's task. The arguments are copied
    // into that coroutine, so nothing refers to the lambda while the dialog is open. Of the
    // dependencies, translate has to be set, as it is called below without a check; the backend
    // and the navigator may be null.
    if (!_deps.editVolume) {
        TranslateFn translate = _deps.translate;
        _deps.editVolume = [translate](QWidget* context, std::optional<int> current) {
            return series_ordering::showVolumeEditor(context, current, translate);
        };
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 32);
    layout->setSpacing(12);
    QString title = _deps.translate(QStringLiteral("series_frieze_title_named"));
    title.replace(QStringLiteral("{name}"), _series.name());
    layout->addWidget(new FriezeSectionHeader(QStringLiteral("auto_stories_outlined"), title, 1, this));
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("seriesStrip"));
    _scroll->setFrameShape(QFrame::NoFrame);
    // The strip fills the viewport when there is room and scrolls when its tiles need more: ten
    // take 10 * 92 + 9 * 12 = 1028 pixels.
    _scroll->setWidgetResizable(true);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _scroll->setFixedHeight(kStripHeight);
    _scroll->viewport()->setAutoFillBackground(false);
    _strip = new QWidget;
    _strip->setAutoFillBackground(false);
    _stripLayout = new QHBoxLayout(_strip);
    _stripLayout->setContentsMargins(0, 0, 0, 0);
    _stripLayout->setSpacing(kTileGap);
    _scroll->setWidget(_strip);
    layout->addWidget(_scroll);
    // A child of the strip but not in its layout: showDropGap() places it by hand, it scrolls with
    // the tiles, and rebuild() leaves it alive when it empties the layout.
    _dropMark = new QWidget(_strip);
    _dropMark->setObjectName(QStringLiteral("volumeDropMark"));
    _dropMark->setAttribute(Qt::WA_TransparentForMouseEvents);
    _dropMark->setStyleSheet(style_sheets::roundedFill(ThemeData::current().colors.primary.name(), 1));
    _dropMark->hide();
    setVisible(false);
    // Comes last because load() can finish without suspending, for instance with no backend, and
    // rebuild() then needs the strip, its layout and the mark.
    zone::spawn(load());
}

// Tiles are looked up among the strip's children and stored nowhere else. Those that rebuild() has
// detached but not yet deleted are therefore left out.
QList<VolumeTile*> SeriesFriezeWidget::tiles() const { return _strip->findChildren<VolumeTile*>(Qt::FindDirectChildrenOnly); }

// Fetches the books and shows them. Of several overlapping loads only the latest started is
// applied, whatever order the answers come in.
QCoro::Task<> SeriesFriezeWidget::load() {
    QPointer<SeriesFriezeWidget> self(this);
    const quint64 generation = ++_generation;
    // Backend and id are copied before the wait, as the widget may be gone while the call runs.
    CollectionsBackend* collections = _deps.collections;
    const QString id = _series.id();
    QList<CollectionBook> books;
    try {
        // With no backend the list stays empty, and a failed call empties it below. Either way
        // rebuild() hides the strip.
        if (collections) books = co_await collections->getCollectionBooks(id);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("SeriesFrieze: loading the series failed: ") + errorText(std::current_exception());
        books.clear();
    }
    // The guard is tested first, since _generation can only be read while the widget exists. An
    // overtaken load ends silently, without settled().
    if (!self || generation != _generation) co_return;
    _books = books;
    ++_loadsApplied;
    rebuild();
    emit settled();
}

QCoro::Task<> SeriesFriezeWidget::reorder(int from, int to) {
    if (!_books) co_return;
    QPointer<SeriesFriezeWidget> self(this);
    const QList<CollectionBook> previous = *_books;
    // All volumes are renumbered, even when the tile is dropped back in its place: numbers 1, 2, 5
    // become 1, 2, 3.
    const QList<CollectionBook> reordered = series_ordering::reorderedSequentialVolumes(previous, from, to);
    const QString movedId = from >= 0 && from < previous.size() ? previous[from].bookId() : QString();
    // Shown at once; a load that was still running would bring the old order back.
    ++_generation;
    _books = reordered;
    rebuild();
    // rebuild() deleted the handle that had the focus. Focusing the moved book's new one lets
    // further arrow presses carry on with the same volume.
    for (VolumeTile* tile : tiles()) {
        if (tile->book().bookId() == movedId && tile->handle()) tile->handle()->setFocus();
    }
    CollectionsBackend* collections = _deps.collections;
    const QString id = _series.id();
    // A catch block cannot contain co_await, so the error text is carried out of it and the reload
    // happens below.
    std::optional<QString> failure;
    try {
        if (collections) co_await series_ordering::persistVolumeNumbers(*collections, id, reordered, previous);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    if (failure) {
        showError(*failure);
        // Some numbers may have been stored before the failure, so neither the old nor the new
        // list is sure to be right. The reload shows what the backend holds.
        co_await load();
        co_return;
    }
    emit settled();
}

// The book is taken by value, because the tile it came from may be deleted while the dialog or the
// write is pending.
QCoro::Task<> SeriesFriezeWidget::editVolume(CollectionBook book) {
    QPointer<SeriesFriezeWidget> self(this);
    const std::optional<VolumeEditResult> answer = co_await _deps.editVolume(this, book.volumeNumber());
    // Cancelled or invalid input changes nothing and emits no settled().
    if (!answer || !self) co_return;
    CollectionsBackend* collections = _deps.collections;
    const QString id = _series.id();
    const std::optional<int32_t> volume = answer->volume;
    try {
        if (collections) co_await collections->setBookVolumeNumber(id, book.bookId(), volume);
    } catch (...) {
        const QString error = errorText(std::current_exception());
        if (self) {
            showError(error);
            // Emitted here because no reload follows a failed write; after a successful one load()
            // does it.
            emit settled();
        }
        co_return;
    }
    if (!self) co_return;
    // Reloads instead of patching the list, since a new number can change the volume's place in
    // the order.
    co_await load();
}

void SeriesFriezeWidget::openBook(const QString& bookId) {
    if (!_deps.navigator) return;
    // The lambda captures nothing and takes its values as parameters: those are copied into the
    // coroutine's frame, while captures would be lost with the temporary lambda at the first
    // suspension.
    zone::spawn([](ShellNavigator* nav, QString location) -> QCoro::Task<> { co_await nav->push(location); }(
        _deps.navigator, QStringLiteral("/books/") + bookId));
}

void SeriesFriezeWidget::showError(const QString& error) {
    AppSnackBar::error(this, _deps.translate(QStringLiteral("error")) + QStringLiteral(": ") + error);
}

// Replaces the tiles with ones made from _books. The old tiles go first in any case, so a strip
// that becomes hidden keeps none behind.
void SeriesFriezeWidget::rebuild() {
    for (VolumeTile* tile : tiles()) {
        tile->hide();
        // Detached at once so that tiles() no longer finds it, but deleted later, as one of its
        // events may still be running.
        tile->setParent(nullptr);
        tile->deleteLater();
    }
    while (QLayoutItem* item = _stripLayout->takeAt(0)) delete item;
    _dropMark->hide();
    const bool shown = _books && _books->size() >= 2;
    setVisible(shown);
    if (!shown) return;
    for (qsizetype i = 0; i < _books->size(); ++i) {
        const CollectionBook& book = (*_books)[i];
        // The index is the position in _books at this moment, and reorder() relies on it. It stays
        // right because each change of _books is followed by a rebuild.
        auto* tile = new VolumeTile(int(i), book, book.bookId() == _currentBookId, _deps.translate, this);
        tile->setParent(_strip);
        _stripLayout->addWidget(tile, 0, Qt::AlignTop);
    }
    // Takes up the spare width, so a short series stays together at the start.
    _stripLayout->addStretch(1);
}

// Counts the tile centres to the left of the point, which gives a gap from 0 to the number of
// tiles. Tiles at 0, 104 and 208 have centres 45, 149 and 253, so x = 160 gives gap 2.
int SeriesFriezeWidget::gapAt(const QPoint& framePos) const {
    // Mapping into the strip takes the scroll offset into account.
    const QPoint inStrip = _strip->mapFrom(this, framePos);
    int gap = 0;
    for (VolumeTile* tile : tiles()) {
        if (tile->property("dragging").toBool()) {
            // The dragged tile still counts at its home place.
            const int home = tile->property("homeX").toInt();
            if (inStrip.x() > home + tile->width() / 2) ++gap;
            continue;
        }
        if (inStrip.x() > tile->geometry().center().x()) ++gap;
    }
    return gap;
}

void SeriesFriezeWidget::showDropGap(int gap) {
    if (gap < 0) {
        _dropMark->hide();
        return;
    }
    const QList<VolumeTile*> all = tiles();
    auto homeOf = [](VolumeTile* t) { return t->property("dragging").toBool() ? t->property("homeX").toInt() : t->x(); };
    int x = 0;
    if (gap < all.size()) x = homeOf(all[gap]) - kTileGap / 2;
    else if (!all.isEmpty()) x = homeOf(all.last()) + all.last()->width() + kTileGap / 2;
    // Three pixels wide around x and as high as the framed cover. The clamp keeps a mark before a
    // tile at 0, where x is -6, within the strip.
    _dropMark->setGeometry(std::max(0, x - 1), 0, 3, kCoverHeight + 2 * kFrameInset);
    _dropMark->show();
    _dropMark->raise();
}
