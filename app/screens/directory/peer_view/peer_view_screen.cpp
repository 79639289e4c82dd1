/*
 * Fetches the library's own catalogue as its peers read it and shows it as a read-only list of
 * cards. The constructor builds the loading, error and snapshot pages once and ends by calling
 * reload, which shows the loading page and starts fetchInto under a new generation number. A
 * current answer is handed to the delegate for its covers and to the list model for its rows, then
 * the snapshot page comes up; a failed one brings up the error page, whose button calls reload
 * again. The delegate paints the cards directly, so a book has no widget of its own.
 */
#include "screens/directory/peer_view/peer_view_screen.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "models/book.h"
#include "widgets/shell/page_navigation.h"
#include "widgets/shell/shell_app_bar_slot.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/book_display.h"
#include "utils/book_filters.h"
#include "utils/counted_spawn.h"
#include "utils/guarded_zone.h"
#include "widgets/book_views/book_list_model.h"
#include "widgets/book_views/book_view_support.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"
#include "widgets/messages/app_snack_bar.h"

namespace {

constexpr int kPeerViewChipHeight = 22;
constexpr int kPeerViewChipIcon = 13;

// The icon is pinned to the top, so it stays beside the first line when the text wraps. Colours
// are taken from the theme at the time of the call. The returned row belongs to the given parent.
QWidget* peerViewIconLine(const QString& icon, const QString& text, QWidget* parent) {
    const ThemeData& t = ThemeData::current();
    auto* row = new QWidget(parent);
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(8);
    l->addWidget(text_labels::icon(icon, t.colors.onSurfaceVariant, 18, row), 0, Qt::AlignTop);
    auto* label = new QLabel(text, row);
    label->setWordWrap(true);
    label->setStyleSheet(style_sheets::ink(t.colors.onSurfaceVariant.name()));
    l->addWidget(label, 1);
    return row;
}

}  // namespace

// ---- PeerViewRowDelegate

PeerViewRowDelegate::PeerViewRowDelegate(TranslateFn translate, QObject* parent)
    : QStyledItemDelegate(parent), _translate(std::move(translate)) {}

std::optional<QString> PeerViewRowDelegate::authorLine(const Book& book) {
    const QString author = book.author().value_or(QString()).trimmed();
    if (author.isEmpty()) return std::nullopt;
    return author;
}

// The wanted text must stay first, because paint picks the heart icon by position. A copy count of
// 0 still gives a chip; only a book without a count gives none. A wanted book with 2 copies
// therefore yields two texts, an unwanted one without a count an empty list.
QStringList PeerViewRowDelegate::chipTexts(const Book& book) const {
    QStringList out;
    if (book.wanted().value_or(false)) out << _translate(QStringLiteral("availability_wanted"));
    if (const std::optional<int> copies = book.availableCopies()) {
        out << _translate(QStringLiteral("peer_view_available_copies")).replace(QStringLiteral("{count}"), QString::number(*copies));
    }
    return out;
}

// The height is the same for every book: 64 for the cover, 2 * 12 padding and 8 gap make 96. The
// list is set to uniform item sizes and depends on this, so a height that varies by book would
// need that setting removed.
QSize PeerViewRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {320, kCover.height() + 2 * kPadding + kGap};
}

void PeerViewRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const Book* book = book_view::bookOf(index);
    if (!book) return;
    const ThemeData& t = ThemeData::current();
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The gap is taken off the bottom of the row, so a 96 pixel row holds an 88 pixel card and
    // neighbouring cards stay 8 pixels apart.
    const QRectF card = QRectF(option.rect).adjusted(0, 0, 0, -kGap);
    QPainterPath shape;
    shape.addRoundedRect(card, 12, 12);
    p->fillPath(shape, t.card.color.isValid() ? t.card.color : t.colors.surface);
    const bool focused = option.state & QStyle::State_HasFocus;
    p->setPen(QPen(focused ? t.colors.primary : withAlpha(t.colors.onSurface, 0.08), focused ? 2 : 1));
    p->drawPath(shape);

    // The cover, else its text fallback.
    const QRectF cover(card.left() + kPadding, card.top() + kPadding, kCover.width(), kCover.height());
    // Covers are resolved through the snapshot, so the delegate needs the one its rows came from.
    // Without a snapshot or a URL the spec carries an empty URL and the text fallback is drawn.
    const std::optional<QString> url = _snapshot ? _snapshot->coverUrlFor(*book) : std::nullopt;
    CoverSpec spec{.coverUrl = url.value_or(QString()), .size = QSizeF(kCover), .borderRadius = 4, .usePeerCache = false};
    CoverImageStore::instance().paint(*p, cover, spec, p->device() ? p->device()->devicePixelRatioF() : 1.0);

    // Title, author, chips.
    const qreal left = cover.right() + 12;
    const qreal width = card.right() - kPadding - left;
    qreal y = card.top() + kPadding - 2;
    p->setPen(t.colors.onSurface);
    const QFont titleFont = book_view::fontOf(15, QFont::DemiBold);
    // paintLines returns the height it used, so the author and the chips move up when the title
    // takes one line instead of two.
    y += book_view::paintLines(p, QPointF(left, y), width, BookDisplay::titleOf(_translate, *book), titleFont, 2, Qt::AlignLeft);
    if (const std::optional<QString> author = authorLine(*book)) {
        p->setPen(t.colors.onSurfaceVariant);
        y += book_view::paintLines(p, QPointF(left, y), width, *author, book_view::fontOf(13, QFont::Normal), 1, Qt::AlignLeft);
    }
    const QStringList chips = chipTexts(*book);
    if (!chips.isEmpty()) {
        const QFont chipFont = book_view::fontOf(11, QFont::Medium);
        const QFontMetricsF fm(chipFont);
        qreal x = left;
        // Chips sit on the card's bottom padding unless the text reaches further down. On an 88
        // pixel card that is 88 - 12 - 22 = 54 below its top; text ending at 40 leaves them at 54,
        // while text ending at 56 pushes them to 60.
        y = std::max(y + 4, card.bottom() - kPadding - kPeerViewChipHeight);
        const bool wanted = book->wanted().value_or(false);
        for (int i = 0; i < chips.size(); ++i) {
            // Relies on the order from chipTexts: when the book is wanted, index 0 is the wanted
            // chip and the next one the copies. When it is not, index 0 is already the copies
            // chip.
            const QString icon = wanted && i == 0 ? QStringLiteral("favorite_border") : QStringLiteral("inventory_2");
            // Margin 8, icon 13, space 4, text, margin 8: a text 60 wide gives a chip of 93. The
            // text rectangle below subtracts the same 33 (the icon plus 20), so both sums must
            // change together.
            const qreal w = 8 + kPeerViewChipIcon + 4 + fm.horizontalAdvance(chips.at(i)) + 8;
            const QRectF chip(x, y, w, kPeerViewChipHeight);
            QPainterPath pill;
            pill.addRoundedRect(chip, 10, 10);
            p->fillPath(pill, t.colors.dark ? QColor(0x36, 0x34, 0x3B) : QColor(0xE6, 0xE0, 0xE9));
            material_icon::paint(*p, QRectF(chip.left() + 8, chip.center().y() - kPeerViewChipIcon / 2.0, kPeerViewChipIcon, kPeerViewChipIcon), icon,
                                 t.colors.onSurfaceVariant, kPeerViewChipIcon);
            p->setPen(t.colors.onSurface);
            p->setFont(chipFont);
            p->drawText(QRectF(chip.left() + 8 + kPeerViewChipIcon + 4, chip.top(), w - kPeerViewChipIcon - 20, kPeerViewChipHeight), Qt::AlignVCenter, chips.at(i));
            x += w + 6;
        }
    }
    p->restore();
}

// ---- PeerViewScreen

PeerViewScreen::PeerViewScreen(Dependencies deps, QWidget* parent) : QWidget(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("peerViewScreen"));
    // Both defaults are set before anything below uses them: the labels need translate and the
    // closing reload needs fetch. Without a translator the keys themselves are shown.
    if (!_deps.translate) _deps.translate = [](const QString& key) { return key; };
    if (!_deps.fetch) _deps.fetch = [] { return PeerViewService::fetch(); };
    const TranslateFn& tr = _deps.translate;
    const ThemeData& t = ThemeData::current();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    _appBar = new ShellAppBarSlot(this, outer, [this](const AppBarServices&) {
        TomekinAppBarOptions options;
        options.title = _deps.translate(QStringLiteral("peer_view_title"));
        QAbstractButton* back = buildHeaderIconButton(QStringLiteral("arrow_back"), _deps.translate(QStringLiteral("back")));
        back->setObjectName(QStringLiteral("peerViewBack"));
        back->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
        connect(back, &QAbstractButton::clicked, this, [this] { page_nav::back(this, _deps.navigator); });
        options.leading = back;
        options.automaticallyImplyLeading = false;
        return options;
    });
    _pages = new QStackedWidget(this);
    outer->addWidget(_pages, 1);

    _loadingPage = new QWidget(_pages);
    auto* ll = new QVBoxLayout(_loadingPage);
    ll->addWidget(new ProgressSpinner(t.colors.primary, 36, 3.5, _loadingPage), 0, Qt::AlignCenter);
    _pages->addWidget(_loadingPage);

    _errorPage = new QWidget(_pages);
    _errorPage->setObjectName(QStringLiteral("peerViewError"));
    auto* el = new QVBoxLayout(_errorPage);
    el->setSpacing(12);
    el->addStretch(1);
    el->addWidget(text_labels::icon(QStringLiteral("cloud_off"), t.colors.onSurfaceVariant, 40, _errorPage), 0, Qt::AlignHCenter);
    auto* errorText = new QLabel(tr(QStringLiteral("peer_view_error")), _errorPage);
    errorText->setAlignment(Qt::AlignCenter);
    errorText->setWordWrap(true);
    el->addWidget(errorText);
    auto* retry = new QPushButton(tr(QStringLiteral("retry")), _errorPage);
    retry->setObjectName(QStringLiteral("peerViewRetry"));
    retry->setMinimumHeight(40);
    connect(retry, &QPushButton::clicked, this, &PeerViewScreen::reload);
    el->addWidget(retry, 0, Qt::AlignHCenter);
    el->addStretch(2);
    _pages->addWidget(_errorPage);

    _snapshotPage = new QWidget(_pages);
    _snapshotPage->setObjectName(QStringLiteral("peerViewSnapshot"));
    auto* sl = new QVBoxLayout(_snapshotPage);
    sl->setContentsMargins(16, 16, 16, 24);
    sl->setSpacing(8);
    auto* intro = new QFrame(_snapshotPage);
    intro->setObjectName(QStringLiteral("peerViewIntro"));
    // The selector names this one object, so the background and the rounded corners don't spread
    // to the labels inside the frame.
    intro->setStyleSheet(QStringLiteral("#peerViewIntro { background: %1; border-radius: 12px; }")
                             .arg(cssColor(t.colors.primaryContainer.value_or(t.colors.surface))));
    auto* il = new QVBoxLayout(intro);
    il->setContentsMargins(16, 14, 16, 14);
    il->setSpacing(10);
    auto* introText = new QLabel(tr(QStringLiteral("peer_view_intro")), intro);
    introText->setWordWrap(true);
    il->addWidget(introText);
    il->addWidget(peerViewIconLine(QStringLiteral("lock"), tr(QStringLiteral("peer_view_hidden_note")), intro));
    il->addWidget(peerViewIconLine(QStringLiteral("public"), tr(QStringLiteral("peer_view_directory_scope")), intro));
    sl->addWidget(intro);
    _count = new QLabel(_snapshotPage);
    _count->setObjectName(QStringLiteral("peerViewCount"));
    QFont cf = _count->font();
    cf.setPixelSize(16);
    cf.setWeight(QFont::DemiBold);
    _count->setFont(cf);
    _count->setContentsMargins(0, 8, 0, 0);
    // A heading for assistive technology.
    _count->setAccessibleDescription(QStringLiteral("heading"));
    sl->addWidget(_count);
    _model = new BookListModel(tr, this);
    _list = new QListView(_snapshotPage);
    _list->setObjectName(QStringLiteral("peerViewList"));
    _list->setModel(_model);
    // A view doesn't take ownership of its delegate, so the list is made its parent here to have
    // it deleted along with the list.
    _delegate = new PeerViewRowDelegate(tr, _list);
    _list->setItemDelegate(_delegate);
    _list->setUniformItemSizes(true);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setStyleSheet(style_sheets::clearListView());
    _list->viewport()->setAutoFillBackground(false);
    // A cover that arrives after its card was painted shows up through this repaint of the visible
    // area. The viewport is the receiver, so the connection ends with it.
    connect(&CoverImageStore::instance(), &CoverImageStore::coverLoaded, _list->viewport(), qOverload<>(&QWidget::update));
    sl->addWidget(_list, 1);
    _pages->addWidget(_snapshotPage);

    // The desktop's pull-to-refresh.
    auto* refresh = new QShortcut(QKeySequence::Refresh, this);
    connect(refresh, &QShortcut::activated, this, &PeerViewScreen::reload);
    // Must stay last: a QCoro task starts running at once, and a fetch that finishes without
    // suspending would already use the pages, count label, delegate and model.
    reload();
}

PeerViewScreen::~PeerViewScreen() = default;

// Empty until the first successful answer. A failed fetch leaves the previous text in place, since
// only a success writes the label.
QString PeerViewScreen::countText() const { return _count->text(); }

void PeerViewScreen::reload() {
    // An earlier fetch isn't cancelled, only outdated. If reload is called twice, the fetches
    // carry 1 and 2, and the answer for 1 is dropped whichever comes first.
    const int generation = ++_generation;
    _body = Body::loading;
    _pages->setCurrentWidget(_loadingPage);
    zone::spawnCounted(fetchInto(generation), _running);
}

// The screen may be deleted while the fetch is suspended, so the guard pointer is tested before
// any member is read again. An exception leaves the local result null, which is how a failure
// reaches the error branch.
QCoro::Task<> PeerViewScreen::fetchInto(int generation) {
    QPointer<PeerViewScreen> self(this);
    std::shared_ptr<const PeerViewSnapshot> fetched;
    try {
        PeerViewSnapshot answer = co_await _deps.fetch();
        fetched = std::make_shared<const PeerViewSnapshot>(std::move(answer));
    } catch (...) {
        // The error view tells it; the cause is the local server's.
    }
    // Only the last reload's answer is shown.
    if (!self || generation != _generation) co_return;
    // After a failure this becomes null, while the delegate and the model keep what they last
    // received behind the error page.
    _snapshot = fetched;
    if (!_snapshot) {
        _body = Body::error;
        _pages->setCurrentWidget(_errorPage);
        co_return;
    }
    const int n = int(_snapshot->books().size());
    _count->setText(n > 0 ? _deps.translate(QStringLiteral("peer_view_count")).replace(QStringLiteral("{count}"), QString::number(n))
                          : _deps.translate(QStringLiteral("peer_view_empty")));
    // Set before the rows, so that new rows are never drawn with the covers of the previous
    // snapshot.
    _delegate->setSnapshot(_snapshot);
    // Every book is listed in the snapshot's order, without a filter: 3 books give the rows 0, 1,
    // 2. With none the list is empty, the count label carries the empty text, and the body is
    // still the snapshot.
    std::vector<int> rows(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) rows[size_t(i)] = i;
    _model->setRows(std::make_shared<const book_filters::BookListIndex>(_snapshot->books()), std::move(rows));
    _body = Body::snapshot;
    _pages->setCurrentWidget(_snapshotPage);
}
