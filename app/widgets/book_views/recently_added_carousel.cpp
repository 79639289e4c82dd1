/*
 * Picks the books worth showing in a horizontal cover strip, decides whether the strip deserves
 * its space, and draws it either expanded or as a one-line bar. The selection is worked out by
 * static functions from a book list and a time, on cheap date arithmetic that asks for the time
 * zone only where it could change the result. The widget funnels new books and changed view
 * settings into _rebuild(), which drops the old content and builds the bar or the strip afresh.
 * Folding, unfolding and dismissing only write to ThemeProvider and rely on its changed signal to
 * lead back to _rebuild(). Widgets lent by the host are moved out of the old content before it is
 * deleted, so they survive each rebuild.
 */
#include "widgets/book_views/recently_added_carousel.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QAccessible>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QSet>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "state/theme_provider.h"
#include "theme/app_design.h"
#include "theme/theme_data.h"
#include "utils/ownership_mark.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/book_views/book_cover_card.h"
#include "widgets/book_views/book_view_support.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/controls/material_icon.h"

namespace {

// Shared by all the groups that select() draws from: each group gets only the places the earlier
// ones left free.
constexpr int kMaxSelection = 20;
constexpr int kCarouselLongPressMs = 500;

// One clock for the whole process, created on first use. It stays empty until setClock() is
// called, and now() then reads the system time.
RecentlyAddedCarousel::Clock& clockSlot() {
    static RecentlyAddedCarousel::Clock clock;
    return clock;
}

// A book without a status compares as an empty string and so does not count as being read.
bool isReading(const Book& book) { return book.readingStatus().value_or(QString()) == QLatin1String("reading"); }

// A press held for a while counts as a long press; a shorter one as a tap.
class PressButton : public QToolButton {
public:
    // The timer fires while the button is still held, so onLongPress runs before the release. That
    // release still emits clicked, which is why the timer leaves a flag behind for the clicked
    // handler.
    explicit PressButton(QWidget* parent) : QToolButton(parent) {
        _timer.setSingleShot(true);
        _timer.setInterval(kCarouselLongPressMs);
        QObject::connect(&_timer, &QTimer::timeout, this, [this] {
            _longPressed = true;
            if (onLongPress) onLongPress();
        });
        setCursor(Qt::PointingHandCursor);
        setAutoRaise(true);
        // The keyboard's long press.
        setContextMenuPolicy(Qt::CustomContextMenu);
        // This path leaves _longPressed alone: no click follows a context menu request, and a flag
        // left set would swallow a later tap.
        QObject::connect(this, &QWidget::customContextMenuRequested, this, [this] {
            if (onLongPress) onLongPress();
        });
        QObject::connect(this, &QToolButton::clicked, this, [this] {
            // This click is the tail end of a long press that has already been acted on. It uses
            // up the flag, so the next click is a tap again.
            if (_longPressed) {
                _longPressed = false;
                return;
            }
            if (onTap) onTap();
        });
    }
    std::function<void()> onTap;
    std::function<void()> onLongPress;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // A long press released outside the button emits no clicked, so its flag is still set
        // here. Without the reset the next tap would be lost.
        _longPressed = false;
        if (event->button() == Qt::LeftButton) _timer.start();
        QToolButton::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Stopped before the base class emits clicked, so that a press shorter than 500 ms cannot
        // turn into a long press while or after onTap runs.
        _timer.stop();
        QToolButton::mouseReleaseEvent(event);
    }

private:
    QTimer _timer;
    // Set by the timer; cleared by the next mouse press or by the click it suppresses.
    bool _longPressed = false;
};

// One cover of the strip, with the days since reading started in its corner.
class CarouselCover final : public QToolButton {
public:
    // `days` is the finished, translated badge text, not a number; without a value no badge is
    // painted.
    CarouselCover(Book book, QSize size, std::optional<QString> days, BookViewDeps deps, QWidget* parent)
        : QToolButton(parent), _book(std::move(book)), _days(std::move(days)), _deps(std::move(deps)) {
        setFixedSize(size);
        setCursor(Qt::PointingHandCursor);
        setObjectName(QStringLiteral("carouselCover"));
        setAccessibleName(_book.title());
        setToolTip(_book.title());
        // The handler ignores which cover arrived and repaints in any case. With this widget as
        // the context, the connection ends when a rebuild deletes the cover.
        connect(&CoverImageStore::instance(), &CoverImageStore::coverLoaded, this, [this] { update(); });
    }
    const std::optional<QString>& daysLabel() const { return _days; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The inset of 1 leaves room for the focus ring: its pen is 2 wide and centred on the
        // box's edge, so it reaches exactly to the widget's border.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        // The cover card of the grid, without the new badge and the ribbon: the generated cover
        // under a missing image, the reading status and the ownership badge.
        BookCoverCard::paint(p, box, _book, BookCoverCard::Options{}, _deps, devicePixelRatioF());
        if (_days) {
            QFont f = font();
            f.setPixelSize(9);
            f.setWeight(QFont::DemiBold);
            const QFontMetricsF fm(f);
            // The text gets 8 pixels of padding, but the badge may not outgrow the cover: with an
            // 80 pixel cover the box is 78 wide and the badge at most 72. Eliding below allows the
            // badge's width less 4, so only a capped badge loses text.
            const qreal w = std::min(fm.horizontalAdvance(*_days) + 8, box.width() - 6);
            // The offset of height + 5 less the badge's own height + 2 leaves 3 pixels below it,
            // the same gap as on the right.
            const QRectF badge(box.right() - w - 3, box.bottom() - fm.height() - 5, w, fm.height() + 2);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, int(255 * 0.55)));
            p.drawRoundedRect(badge, 4, 4);
            p.setFont(f);
            p.setPen(Qt::white);
            p.drawText(badge, Qt::AlignCenter, fm.elidedText(*_days, Qt::ElideRight, badge.width() - 4));
        }
        if (hasFocus()) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(ThemeData::current().colors.primary, 2));
            p.drawRoundedRect(box, 6, 6);
        }
    }

private:
    Book _book;
    std::optional<QString> _days;
    BookViewDeps _deps;
};

}  // namespace

// Replaces the time source of all carousels at once; an empty clock brings the system time back.
void RecentlyAddedCarousel::setClock(Clock clock) { clockSlot() = std::move(clock); }

QDateTime RecentlyAddedCarousel::now() { return clockSlot() ? clockSlot()() : QDateTime::currentDateTime(); }

namespace {

constexpr qint64 kCarouselDayMs = 24LL * 60 * 60 * 1000;
// No zone is further than this from UTC.
constexpr qint64 kCarouselMaxUtcOffsetMs = 16LL * 60 * 60 * 1000;
const qint64 kCarouselEpochJulianDay = QDate(1970, 1, 1).toJulianDay();

// A date as milliseconds, cheaply: an instant for a date with a zone or offset; for a local time,
// its wall clock read as UTC, which is the instant within a zone offset. Turning a local time
// into an instant asks the time zone, a costly call kept for the few dates near a boundary.
struct CarouselTime {
    // Exact when wallClock is false; otherwise up to slack() away from the real instant in either
    // direction.
    qint64 ms = 0;
    bool wallClock = false;
    // Borrowed, not owned: the date given to of() must outlive this value, because instant() reads
    // it later.
    const QDateTime* date = nullptr;

    static CarouselTime of(const QDateTime& d) {
        if (d.timeSpec() == Qt::LocalTime && d.isValid()) {
            // Whole days since 1970 plus the time of day, with no zone lookup. Local 2 January
            // 1970, 01:00 gives 86,400,000 + 3,600,000 = 90,000,000, whatever the zone.
            return {(d.date().toJulianDay() - kCarouselEpochJulianDay) * kCarouselDayMs + d.time().msecsSinceStartOfDay(), true, &d};
        }
        return {d.toMSecsSinceEpoch(), false, &d};
    }
    // The real instant lies within ms - slack() and ms + slack(); both shortcuts in
    // CarouselFreshTest rest on this range.
    qint64 slack() const { return wallClock ? kCarouselMaxUtcOffsetMs : 0; }
    qint64 instant() const { return wallClock ? date->toMSecsSinceEpoch() : ms; }
};

// Book::isNew (added less than seven whole days before now), the zone asked only near the boundary.
class CarouselFreshTest {
public:
    explicit CarouselFreshTest(const QDateTime& now) : _now(now), _boundary(now.toMSecsSinceEpoch() - 7 * kCarouselDayMs) {}
    bool operator()(const Book& book) const {
        const auto& added = book.addedAt();
        if (!added) return false;
        // An invalid date has no usable milliseconds, so the book's own test decides.
        if (!added->isValid()) return book.isNew(_now);
        const CarouselTime t = CarouselTime::of(*added);
        // With now at 15 January 12:00 UTC the boundary is 8 January 12:00. A local 10 January
        // 00:00 less 16 hours is still after it, so the book is new in any zone; 7 January 00:00
        // plus 16 hours is still before it, so it is not. Only a time such as 8 January 20:00
        // falls through to the exact instant.
        if (t.ms - t.slack() > _boundary) return true;
        if (t.ms + t.slack() <= _boundary) return false;
        // Strictly later, so a book added exactly seven days ago is no longer new, in line with
        // the <= above.
        return t.instant() > _boundary;
    }

private:
    QDateTime _now;
    qint64 _boundary;
};

// `index` is the place in the caller's book list and also breaks ties. `exact` stays 0 until
// latestOf() fills it for the candidates that survive the cut.
struct CarouselCandidate {
    int index = 0;
    CarouselTime time;
    qint64 exact = 0;
};

// The `limit` latest of the candidates, latest first, without sorting them all: the cut is found
// on the cheap times, and only the candidates that a zone offset could carry across it are
// compared on their instants.
QList<int> latestOf(std::vector<CarouselCandidate> candidates, int limit) {
    // select() passes a limit of 0 once the strip is full; the limit - 1 below would then point
    // before the first element.
    if (limit <= 0 || candidates.empty()) return {};
    auto cheapLater = [](const CarouselCandidate& a, const CarouselCandidate& b) { return a.time.ms > b.time.ms; };
    if (static_cast<int>(candidates.size()) > limit) {
        // Leaves the limit-th latest cheap time at position limit - 1, with nothing earlier in
        // front of it. The two sides are not sorted within themselves.
        std::nth_element(candidates.begin(), candidates.begin() + (limit - 1), candidates.end(), cheapLater);
        const qint64 cut = candidates[size_t(limit - 1)].time.ms;
        // A candidate more than two offsets before the cut is earlier than `limit` others whatever
        // the zone: it is dropped before any instant is asked for.
        const auto end = std::partition(candidates.begin(), candidates.end(), [cut](const CarouselCandidate& c) {
            // At least `limit` candidates have a cheap time of cut or later, so their instants are
            // no earlier than cut - 16 h. One that lies more than 32 h before the cut has an
            // instant earlier than that, even with the largest offset in its favour.
            return c.time.ms >= cut - 2 * kCarouselMaxUtcOffsetMs;
        });
        candidates.erase(end, candidates.end());
    }
    for (CarouselCandidate& c : candidates) c.exact = c.time.instant();
    const auto take = std::min<size_t>(size_t(limit), candidates.size());
    // The steps above shuffle the candidates, so equal instants are ordered by index; without
    // that, books added at the same moment could change places between rebuilds.
    std::partial_sort(candidates.begin(), candidates.begin() + take, candidates.end(),
                      [](const CarouselCandidate& a, const CarouselCandidate& b) {
                          return a.exact != b.exact ? a.exact > b.exact : a.index < b.index;
                      });
    QList<int> out;
    out.reserve(qsizetype(take));
    for (size_t i = 0; i < take; ++i) out.append(candidates[i].index);
    return out;
}

}  // namespace

// Fills up to 20 places in order: books being read with a start date, those without one, new
// books, then the latest added of the others. With 3 dated, 2 undated and 4 new books, 9 places
// are taken and up to 11 go to the last group.
QList<Book> RecentlyAddedCarousel::select(const QList<Book>& books, const QDateTime& now) {
    const CarouselFreshTest isFresh(now);
    std::vector<CarouselCandidate> reading, fresh;
    QList<int> undatedReading;
    for (int i = 0; i < books.size(); ++i) {
        const Book& book = books[i];
        // Tested before freshness, so a new book that is already being read lands in the reading
        // group only and is not picked twice.
        if (isReading(book)) {
            if (book.startedReadingAt()) {
                reading.push_back({i, CarouselTime::of(*book.startedReadingAt())});
            } else {
                undatedReading.append(i);
            }
        } else if (isFresh(book)) {
            fresh.push_back({i, CarouselTime::of(*book.addedAt())});
        }
    }
    // Latest start first; books without a start date after all dated ones.
    QList<int> picked = latestOf(std::move(reading), kMaxSelection);
    // Undated books keep the order of the incoming list.
    for (int i = 0; i < undatedReading.size() && picked.size() < kMaxSelection; ++i) picked.append(undatedReading[i]);
    picked += latestOf(std::move(fresh), kMaxSelection - int(picked.size()));
    // The filler only accompanies books being read or new ones. If there are none, the result
    // stays empty, which autoHide() takes as a reason to hide.
    if (!picked.isEmpty() && picked.size() < kMaxSelection) {
        QSet<QString> taken;
        for (const int i : picked) {
            if (books[i].id()) taken.insert(*books[i].id());
        }
        std::vector<CarouselCandidate> rest;
        for (int i = 0; i < books.size(); ++i) {
            const Book& book = books[i];
            // Books without an added date cannot be ranked here and are left out of the filler.
            if (book.addedAt() && !(book.id() && taken.contains(*book.id()))) rest.push_back({i, CarouselTime::of(*book.addedAt())});
        }
        picked += latestOf(std::move(rest), kMaxSelection - int(picked.size()));
    }
    QList<Book> list;
    list.reserve(picked.size());
    for (const int i : picked) list.append(books[i]);
    return list;
}

// The order of the tests matters: a book being read keeps the strip visible even in a small
// library or right after a large import. Without one, a library of nine books or fewer hides it.
bool RecentlyAddedCarousel::autoHide(const QList<Book>& books, const QList<Book>& selection, const QDateTime& now) {
    if (selection.isEmpty()) return true;
    if (std::any_of(selection.begin(), selection.end(), isReading)) return false;
    if (books.size() <= 9) return true;
    const auto fresh = std::count_if(books.begin(), books.end(), CarouselFreshTest(now));
    // A fresh import would fill the strip with everything: more than 60 % new hides it.
    return fresh * 10 > books.size() * 6;
}

QList<Book> RecentlyAddedCarousel::activitySelection(const QList<Book>& books) {
    return activitySelection(books, now());
}

// An empty list stands for "do not show", whether nothing was selected or autoHide() rejected the
// selection.
QList<Book> RecentlyAddedCarousel::activitySelection(const QList<Book>& books, const QDateTime& now) {
    QList<Book> selection = select(books, now);
    return autoHide(books, selection, now) ? QList<Book>() : selection;
}

std::optional<QString> RecentlyAddedCarousel::daysSinceStartText(const Book& book, const QDateTime& now) {
    if (!isReading(book) || !book.startedReadingAt()) return std::nullopt;
    // Counts calendar days in local time, not spans of 24 hours: started yesterday at 23:00 and
    // looked at today at 01:00 gives 1. The same day or a start in the future gives no text; 99 is
    // shown as it is and 100 becomes "99+".
    const qint64 days = book.startedReadingAt()->toLocalTime().date().daysTo(now.toLocalTime().date());
    if (days <= 0) return std::nullopt;
    return days < 100 ? QString::number(days) : QStringLiteral("99+");
}

RecentlyAddedCarousel::RecentlyAddedCarousel(QList<Book> books, ThemeProvider& settings, TranslateFn translate,
                                             Options options, QWidget* parent)
    : QWidget(parent),
      _books(std::move(books)),
      _settings(settings),
      _translate(translate ? std::move(translate) : TranslateFn([](const QString& k) { return k; })),
      _options(std::move(options)) {
    setObjectName(QStringLiteral("recentlyAddedCarousel"));
    _header = _options.header;
    _discovery = _options.discoveryStrip;
    // Makes the carousel the owner of the host's widgets and keeps them hidden until
    // _buildExpandedStrip() places them.
    if (_header) _header->setParent(this);
    if (_discovery) _discovery->setParent(this);
    if (_header) _header->hide();
    if (_discovery) _discovery->hide();
    auto* layout = new QVBoxLayout(this);
    const int side = _options.framed ? 16 : 0;
    layout->setContentsMargins(side, 0, side, 0);
    // Created before the first _rebuild(), which may already start it.
    _slide = new QVariantAnimation(this);
    _slide->setDuration(200);
    _slide->setEasingCurve(QEasingCurve::InOutQuad);
    connect(_slide, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setFixedHeight(value.toInt()); });
    // Each step of the slide pins both the minimum and the maximum height. Both are released at
    // the end, or the carousel could no longer follow its content.
    connect(_slide, &QVariantAnimation::finished, this, [this] {
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    });
    // The only place where a fold, an unfold or a dismissal becomes visible, since those methods
    // change nothing but the settings.
    connect(&_settings, &ThemeProvider::changed, this, [this](ThemeProvider::Settings what) {
        if (what & (ThemeProvider::Setting::ViewState | ThemeProvider::Setting::Display)) _rebuild();
    });
    _rebuild();
}

RecentlyAddedCarousel::~RecentlyAddedCarousel() = default;

void RecentlyAddedCarousel::setBooks(QList<Book> books) {
    _books = std::move(books);
    _rebuild();
}

bool RecentlyAddedCarousel::_hidden() const {
    return _options.scope == RecentlyAddedCarouselScope::ownLib ? _settings.carouselHiddenOwnLib()
                                                                : _settings.carouselHiddenPeerLib();
}

bool RecentlyAddedCarousel::isFolded() const {
    return _options.scope == RecentlyAddedCarouselScope::ownLib ? _settings.carouselCollapsedOwnLib()
                                                                : _settings.carouselCollapsedPeerLib();
}

void RecentlyAddedCarousel::_setFolded(bool folded) {
    if (_options.scope == RecentlyAddedCarouselScope::ownLib) {
        _settings.setCarouselCollapsedOwnLib(folded);
    } else {
        _settings.setCarouselCollapsedPeerLib(folded);
    }
}

void RecentlyAddedCarousel::fold() { _setFolded(true); }
void RecentlyAddedCarousel::unfold() { _setFolded(false); }

void RecentlyAddedCarousel::dismiss() {
    // The undo action may run after this widget is gone, so the closure holds the scope and the
    // settings pointer instead of `this`. The settings object must outlive the message.
    const RecentlyAddedCarouselScope scope = _options.scope;
    ThemeProvider* settings = &_settings;
    auto setHidden = [settings, scope](bool hidden) {
        if (scope == RecentlyAddedCarouselScope::ownLib) {
            settings->setCarouselHiddenOwnLib(hidden);
        } else {
            settings->setCarouselHiddenPeerLib(hidden);
        }
    };
    // The window stays the context: the carousel itself is no longer drawn.
    QWidget* context = window();
    setHidden(true);
    const QString message = _translate(QStringLiteral("carousel_hidden_snackbar"));
    const QString undo = _translate(QStringLiteral("action_undo"));
    std::function<void()> restore = [setHidden] { setHidden(false); };
    // A host that supplies its own message handler takes over completely, undo included; the snack
    // bar is then not touched.
    if (_options.showHiddenMessage) {
        _options.showHiddenMessage(context, message, undo, restore);
        return;
    }
    SnackBarMessenger::of(context)->hideCurrent();
    AppSnackBar::info(context, message, SnackBarAction{undo, restore});
}

// A label from the host wins as it stands. Otherwise {count} becomes the size of _selection, so
// the selection must be set before the collapsed bar is built.
QString RecentlyAddedCarousel::collapsedText() const {
    if (_options.collapsedLabel) return *_options.collapsedLabel;
    QString text = _translate(QStringLiteral("carousel_collapsed_label"));
    return text.replace(QStringLiteral("{count}"), QString::number(_selection.size()));
}

void RecentlyAddedCarousel::_rebuild() {
    // Read before the old content goes: it is the height the slide starts from.
    const int before = height();
    if (_content) {
        // The host's header and strip outlive the content they were placed in.
        if (_header) _header->setParent(this), _header->hide();
        // Taken back for the same reason as the header: as children of _content they would be
        // destroyed with it.
        if (_discovery) _discovery->setParent(this), _discovery->hide();
        _content->hide();
        // A rebuild can be triggered from a click on a button inside this content. Deleting at
        // once would destroy that button while its handler is still running.
        _content->deleteLater();
        _content = nullptr;
    }
    _drawn = false;
    _selection.clear();
    if (_hidden()) {
        hide();
        return;
    }
    // The host's selection serves one build only: exchange empties the option, so the next rebuild
    // selects from _books again. An empty one is discarded, and the choice is made here.
    if (_options.selection && !_options.selection->isEmpty()) {
        // The host's activitySelection: self-hiding said show.
        _selection = *std::exchange(_options.selection, std::nullopt);
    } else {
        _options.selection.reset();
        const QDateTime at = now();
        _selection = select(_books, at);
        // A discovery strip takes the place of the covers, so a poor selection is no reason to
        // hide then.
        if (!_discovery && autoHide(_books, _selection, at)) {
            hide();
            return;
        }
    }
    _drawn = true;
    // Comes after _selection is filled, because both builders read it.
    _content = isFolded() ? _buildCollapsedBar() : _buildExpandedStrip();
    layout()->addWidget(_content);
    show();
    const int after = sizeHint().height();
    // Slides only when the widget is already on screen and the height really changes; otherwise
    // the layout sets the size directly.
    if (isVisible() && before > 0 && before != after) {
        _slide->stop();
        _slide->setStartValue(before);
        _slide->setEndValue(after);
        _slide->start();
    }
}

QWidget* RecentlyAddedCarousel::_buildCollapsedBar() {
    auto* bar = new PressButton(this);
    bar->setObjectName(QStringLiteral("carouselCollapsedBar"));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const QString text = collapsedText();
    const ThemeData& theme = ThemeData::current();
    bar->setIcon(material_icon::icon(QStringLiteral("auto_stories"), theme.colors.primary, 18));
    // The arrow is added to the visible text only; the accessible name below is built from the
    // plain text.
    bar->setText(text + QStringLiteral("  ⌄"));
    bar->setAccessibleName(text + QStringLiteral(". ") + _translate(QStringLiteral("carousel_expand_tooltip")));
    bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bar->setMinimumHeight(40);
    bar->onTap = [this] { unfold(); };
    // Deferred to the event loop because dismissing can hide and replace this very button while
    // its long-press handler is running. With the carousel as the context, the call is dropped if
    // the carousel is gone by then.
    bar->onLongPress = [this] { QTimer::singleShot(0, this, &RecentlyAddedCarousel::dismiss); };
    return bar;
}

QWidget* RecentlyAddedCarousel::_buildExpandedStrip() {
    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("carouselExpandedStrip"));
    auto* column = new QVBoxLayout(strip);
    const int pad = _options.framed ? 12 : 0;
    // Framed, the top margin is 12 - 2 = 10; unframed, the clamp keeps it at 0 instead of -2.
    column->setContentsMargins(pad, pad - 2 > 0 ? pad - 2 : 0, pad, pad);
    column->setSpacing(10);
    const ThemeData& theme = ThemeData::current();

    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    if (_header) {
        // The strip now owns the header, so _rebuild() has to take it back before deleting the
        // strip.
        _header->setParent(strip);
        _header->show();
        titleRow->addWidget(_header, 1);
    } else {
        auto* icon = new QLabel(strip);
        icon->setPixmap(material_icon::icon(QStringLiteral("auto_stories"), theme.colors.primary, 18).pixmap(18, 18));
        titleRow->addWidget(icon);
        auto* title = new QLabel(_translate(QStringLiteral("recently_added_title")), strip);
        title->setObjectName(QStringLiteral("carouselTitle"));
        QFont f = title->font();
        f.setPixelSize(14);
        f.setWeight(QFont::DemiBold);
        title->setFont(f);
        title->setAccessibleDescription(QStringLiteral("heading"));
        titleRow->addWidget(title, 1);
    }
    auto* foldButton = new PressButton(strip);
    foldButton->setObjectName(QStringLiteral("carouselFoldButton"));
    foldButton->setIcon(material_icon::icon(QStringLiteral("expand_less"), theme.colors.onSurfaceVariant, 20));
    foldButton->setFixedSize(32, 32);
    const QString collapse = _translate(QStringLiteral("carousel_collapse_tooltip"));
    const QString hideHint = _translate(QStringLiteral("carousel_hide_long_press_tooltip"));
    foldButton->setToolTip(collapse + QStringLiteral(" · ") + hideHint);
    foldButton->setAccessibleName(collapse + QStringLiteral(". ") + hideHint);
    foldButton->onTap = [this] { fold(); };
    foldButton->onLongPress = [this] { QTimer::singleShot(0, this, &RecentlyAddedCarousel::dismiss); };
    titleRow->addWidget(foldButton);
    column->addLayout(titleRow);

    // Replaces the covers entirely: the title row above stays, and the cover code below is
    // skipped.
    if (_discovery) {
        _discovery->setParent(strip);
        _discovery->show();
        column->addWidget(_discovery);
        return strip;
    }
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const int shorter = screen ? std::min(screen->availableSize().width(), screen->availableSize().height()) : 800;
    const QWidget* win = window();
    const int winShorter = win ? std::min(win->width(), win->height()) : shorter;
    // The narrowest side of screen and window decides: a 340 x 700 window on a large screen gets
    // the small covers. Both sizes keep the 2:3 shape. The choice is made when the strip is built,
    // not on each resize.
    const QSize cover = std::min(shorter, winShorter) < 360 ? QSize(64, 96) : QSize(80, 120);
    auto* scroll = new QScrollArea(strip);
    scroll->setObjectName(QStringLiteral("carouselCovers"));
    // Tab goes to the covers inside; the strip itself has nothing to show the focus with.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Reserves the scroll bar's thickness below the covers, so that it does not cut into them when
    // it appears.
    scroll->setFixedHeight(cover.height() + 6 + scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* inner = new QWidget(scroll);
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // Read once, so all badges of the strip count from the same moment, even around midnight.
    const QDateTime at = now();
    for (const Book& book : _selection) {
        std::optional<QString> days = daysSinceStartText(book, at);
        if (days) days = _translate(QStringLiteral("badge_days_since_start")).replace(QStringLiteral("%s"), *days);
        auto* card = new CarouselCover(book, cover, days, BookViewDeps{.translate = _translate, .theme = &_settings}, inner);
        // The lambda holds its own copy of the book, so the tap does not depend on _selection
        // staying unchanged.
        connect(card, &QToolButton::clicked, this, [this, book] { _openBook(book); });
        row->addWidget(card);
    }
    // Takes up the spare width, so a short row of covers stays at the start instead of spreading
    // out.
    row->addStretch(1);
    scroll->setWidget(inner);
    column->addWidget(scroll);
    return strip;
}

void RecentlyAddedCarousel::_openBook(const Book& book) {
    if (_options.onBookTap) _options.onBookTap(book);
}

void RecentlyAddedCarousel::paintEvent(QPaintEvent*) {
    // _drawn is false while the carousel is hidden by the setting or by autoHide(), so no empty
    // frame is painted.
    if (!_options.framed || !_drawn) return;
    const ThemeData& theme = ThemeData::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor border = theme.colors.outline;
    border.setAlphaF(0.5);
    p.setPen(QPen(border, 1));
    // The surface a step below the page: the surface mixed a little towards the outline.
    QColor low = theme.colors.surface;
    if (theme.colors.dark) {
        low = low.lighter(112);
    } else {
        low = low.darker(103);
    }
    p.setBrush(low);
    // 16 is the side margin the constructor sets when framed, so the frame encloses the content
    // exactly; the extra 0.5 puts the 1 pixel border on pixel centres and keeps it sharp.
    p.drawRoundedRect(QRectF(rect()).adjusted(16.5, 0.5, -16.5, -0.5), 12, 12);
}
