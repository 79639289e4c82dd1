/*
 * Builds the widgets of a directory library's catalogue page from data handed in by the caller,
 * and does no loading of its own. The header and the message views are laid out once in their
 * constructor or factory function, and user actions leave them through a signal or a callback. The
 * grid instead is refilled through setEntries, which turns catalogue entries into books for a
 * shared cover view. Model row, entry and "new" flag share one index there, and both the tap
 * handler and the ribbon layer depend on that. The ribbons are a separate transparent widget over
 * the cover view, so resizing, scrolling and new data each have to reach it explicitly.
 */
#include "screens/directory/catalogue_sections.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "models/avatar_config.h"
#include "models/book.h"
#include "platform/url_opener.h"
#include "screens/contacts/contact_actions_sheet.h"
#include "screens/directory/directory_catalogue_rules.h"
#include "theme/app_design.h"
#include "theme/material_palette.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/book_filters.h"
#include "widgets/book_views/book_cover_grid.h"
#include "widgets/book_views/book_list_model.h"
#include "widgets/controls/hub_location_label.h"
#include "widgets/controls/library_avatar.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/sheet_parts.h"
#include "widgets/controls/text_labels.h"

namespace {

// Shared by the follow button and the message action, so the two look alike. The icon colour is
// taken from the theme in force when the button is built.
QPushButton* catalogueFilledButton(const QString& icon, const QString& text, QWidget* parent) {
    // A default button is drawn on the primary fill.
    auto* b = new QPushButton(material_icon::icon(icon, ThemeData::current().colors.onPrimary, 18), text, parent);
    b->setDefault(true);
    b->setMinimumHeight(40);
    return b;
}

}  // namespace

// ---- CatalogueProfileHeader

CatalogueProfileHeader::CatalogueProfileHeader(const HubProfile& profile, const ContactCard& card, bool pairedPeer,
                                               TranslateFn translate, const ThemeProvider* theme, QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("catalogueProfileHeader"));
    const ThemeData& t = ThemeData::current();
    // Both container colours are optional in the theme. Without them the panel falls back to a
    // lightened primary and the text to the ordinary surface ink.
    const QColor panel = t.colors.primaryContainer.value_or(t.colors.primary.lighter(180));
    const QColor ink = t.colors.onPrimaryContainer.value_or(t.colors.onSurface);
    // The object name in the selector keeps the background and rounded corners on this frame.
    // Without it the rule would cascade to the frames nested inside, such as the divider and the
    // book badge.
    setStyleSheet(QStringLiteral("#catalogueProfileHeader { background: %1; border-radius: 16px; }"
                                 "#catalogueProfileHeader QLabel { color: %2; background: transparent; }")
                      .arg(cssColor(panel), cssColor(ink)));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 14, 16, 14);
    outer->setSpacing(8);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(new LibraryAvatar(AvatarConfig::tryParse(profile.avatarConfig), profile.displayName, 24, t.colors.primary,
                                     t.colors.onPrimary, this),
                   0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* name = new QLabel(profile.displayName, this);
    name->setObjectName(QStringLiteral("catalogueProfileName"));
    name->setWordWrap(true);
    QFont nf = name->font();
    nf.setPixelSize(18);
    nf.setWeight(QFont::DemiBold);
    name->setFont(nf);
    names->addWidget(name);
    // The country decides whether a place is shown at all; a city id without a country adds no
    // label.
    if (profile.locationCountry) {
        auto* place = new HubLocationLabel(profile.locationCountry, profile.locationCityId, this);
        place->setObjectName(QStringLiteral("catalogueProfilePlace"));
        names->addWidget(place);
    }
    // Takes up the spare height, so the name stays at the top when the avatar or the badge is
    // taller than the text.
    names->addStretch(1);
    // Only this column has a stretch factor, so it takes the spare width, pushes the badge to the
    // right edge and gives a long name room to wrap.
    row->addLayout(names, 1);

    auto* badge = new QFrame(this);
    badge->setObjectName(QStringLiteral("catalogueBookBadge"));
    badge->setStyleSheet(QStringLiteral("#catalogueBookBadge { background: %1; border-radius: 10px; }").arg(cssColor(withAlpha(t.colors.primary, 0.12))));
    auto* bl = new QVBoxLayout(badge);
    bl->setContentsMargins(10, 6, 10, 6);
    bl->setSpacing(0);
    auto* count = new QLabel(QString::number(profile.bookCount), badge);
    count->setObjectName(QStringLiteral("catalogueBookCount"));
    QFont cf = count->font();
    cf.setPixelSize(18);
    cf.setWeight(QFont::Bold);
    count->setFont(cf);
    count->setAlignment(Qt::AlignCenter);
    bl->addWidget(count);
    auto* word = new QLabel(translate(QStringLiteral("directory_books")), badge);
    QFont wf = word->font();
    wf.setPixelSize(11);
    word->setFont(wf);
    word->setAlignment(Qt::AlignCenter);
    bl->addWidget(word);
    row->addWidget(badge, 0, Qt::AlignTop);
    outer->addLayout(row);

    const QString website = profile.website.value_or(QString());
    // Two separate questions about the card: isActionable decides on a button, while isNotEmpty
    // alone still leads to the note row below. A card that is filled but not actionable therefore
    // shows its note instead of a button.
    const bool reachable = card.isActionable();
    const bool hasContact = card.isNotEmpty();
    // With neither website text nor a contact the header ends after the top row, and the three
    // accessors keep returning null.
    if (website.isEmpty() && !hasContact) return;
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(style_sheets::ink(withAlpha(ink, 0.2)));
    outer->addWidget(divider);
    // The raw profile text is never opened as it stands. Text that safeWebsite turns down gets no
    // link, and _website stays null.
    if (const std::optional<QUrl> site = directory_rules::safeWebsite(website)) {
        QPushButton* link = sheet_parts::websiteLink(*site, QStringLiteral("catalogueWebsite"), this);
        _website = link;
        outer->addWidget(link, 0, Qt::AlignLeft);
    }
    // Button and note exclude each other, so at most one of _contact and _note is set.
    if (reachable) {
        auto* button = new ContactHeaderButton(card, pairedPeer, profile.displayName, ContactMessageContext{translate, theme}, this);
        button->setObjectName(QStringLiteral("catalogueContact"));
        _contact = button;
        outer->addWidget(button, 0, Qt::AlignLeft);
    } else if (hasContact) {
        auto* noteRow = new QWidget(this);
        _note = noteRow;
        noteRow->setObjectName(QStringLiteral("catalogueContactNote"));
        auto* nl = new QHBoxLayout(noteRow);
        nl->setContentsMargins(0, 0, 0, 0);
        nl->addWidget(text_labels::icon(QStringLiteral("lock"), withAlpha(ink, 0.7), 16, noteRow), 0, Qt::AlignTop);
        auto* text = new QLabel(card.note(), noteRow);
        text->setWordWrap(true);
        nl->addWidget(text, 1);
        outer->addWidget(noteRow);
    }
}

// ---- Follow states and messages

CatalogueNotFollowingView::CatalogueNotFollowingView(bool requiresApproval, const TranslateFn& translate, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("catalogueNotFollowing"));
    const ThemeData& t = ThemeData::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addStretch(1);
    column->addWidget(text_labels::icon(QStringLiteral("lock"), t.colors.onSurfaceVariant, 64, this), 0, Qt::AlignHCenter);
    auto* text = new QLabel(translate(QStringLiteral("directory_catalog_not_following")), this);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    column->addWidget(text);
    // Only the label depends on requiresApproval; both variants emit the same followRequested
    // signal, so the receiver has to know which kind of follow applies.
    _follow = catalogueFilledButton(QStringLiteral("add"),
                           translate(requiresApproval ? QStringLiteral("directory_request") : QStringLiteral("directory_follow")), this);
    _follow->setObjectName(QStringLiteral("catalogueFollow"));
    // The view only forwards the click. It neither changes the follow state nor disables the
    // button; that is left to whoever handles the signal.
    connect(_follow, &QPushButton::clicked, this, &CatalogueNotFollowingView::followRequested);
    column->addWidget(_follow, 0, Qt::AlignHCenter);
    // The stretch of 2 here against 1 at the top places the content above the middle: of 300 spare
    // pixels, 100 go above it and 200 below.
    column->addStretch(2);
}

namespace catalogue_views {

// The returned page belongs to `parent`; with a null parent the caller owns it. The icon and text
// of the action are used only when `action` holds a callable.
QWidget* centredMessage(const QString& icon, const QColor& color, const QString& text, QWidget* parent,
                        const QString& actionIcon, const QString& actionText, std::function<void()> action) {
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addStretch(1);
    column->addWidget(text_labels::icon(icon, color, 64, page), 0, Qt::AlignHCenter);
    auto* label = new QLabel(text, page);
    label->setObjectName(QStringLiteral("catalogueMessageText"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(label);
    if (action) {
        QPushButton* button = catalogueFilledButton(actionIcon, actionText, page);
        button->setObjectName(QStringLiteral("catalogueMessageAction"));
        // The lambda keeps its own copy of the callback, as the parameter is gone by the time of
        // the click. With `page` as context the connection ends when the page is destroyed.
        QObject::connect(button, &QPushButton::clicked, page, [action] { action(); });
        column->addWidget(button, 0, Qt::AlignHCenter);
    }
    column->addStretch(2);
    return page;
}

}  // namespace catalogue_views

// ---- CatalogueEntryGrid

// Paints the ribbons over the grid (not its viewport, whose contents scroll and whose margin
// the first column's ribbon reaches into).
class CatalogueEntryGrid::RibbonLayer final : public QWidget {
public:
    // Being a child of the cover grid, the layer can be built only once owner._grid is set. It
    // covers the whole grid, so without mouse transparency it would swallow the clicks and wheel
    // events meant for the tiles.
    explicit RibbonLayer(CatalogueEntryGrid& owner) : QWidget(owner._grid), _owner(owner) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    // Goes through all rows on each repaint and draws a ribbon for those that are marked new and
    // whose tile is at least partly in view. Positions are computed afresh each time, so the layer
    // holds no state that could fall behind the model or the scroll position.
    void paintEvent(QPaintEvent*) override {
        BookCoverGrid* grid = _owner._grid;
        QAbstractItemModel* model = grid->model();
        if (!model) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Tile rectangles are relative to the viewport, while this layer paints in the grid's
        // coordinates; the viewport's origin is the offset between the two.
        const QPoint origin = grid->viewport()->geometry().topLeft();
        // Clips to the viewport's height but to the layer's full width: ribbons scrolled half out
        // are cut at the top and bottom, yet may still reach into the left margin.
        p.setClipRect(QRect(0, origin.y(), width(), grid->viewport()->height()));
        QFont font = p.font();
        font.setPixelSize(10);
        font.setWeight(QFont::Bold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
        p.setFont(font);
        const QFontMetrics metrics(font);
        const QRect visible = grid->viewport()->rect();
        for (int row = 0; row < model->rowCount(); ++row) {
            // The cheap flag test comes first, so that the tile geometry is asked for only where a
            // ribbon may be needed.
            if (!_owner.isMarkedNew(row)) continue;
            const QRectF tile = grid->tileRect(model->index(row, 0));
            if (!tile.intersects(QRectF(visible))) continue;
            // The ribbon starts 4 pixels left of the tile and 8 below its top. With the viewport
            // at (12, 0) and a tile at (0, 20), it begins at (8, 28). A text 30 wide and 12 high
            // gives a ribbon of 42 by 16, which leaves 6 pixels at each side and 2 above and
            // below.
            const QRectF label(origin.x() + tile.left() - 4, origin.y() + tile.top() + 8,
                               metrics.horizontalAdvance(_owner._ribbon) + 12, metrics.height() + 4);
            QPainterPath path;
            path.addRoundedRect(label, 3, 3);
            p.fillPath(path, material_palette::kRed700);
            p.setPen(Qt::white);
            p.drawText(label, Qt::AlignCenter, _owner._ribbon);
        }
    }

private:
    CatalogueEntryGrid& _owner;
};

// The order matters: the model comes before the grid that shows it, and the grid before the ribbon
// layer, whose constructor takes it as parent. The ribbon text is translated and upper-cased once,
// here.
CatalogueEntryGrid::CatalogueEntryGrid(TranslateFn translate, ThemeProvider* theme, QWidget* parent)
    : QWidget(parent), _ribbon(translate(QStringLiteral("badge_new")).toUpper()) {
    setObjectName(QStringLiteral("catalogueEntryGrid"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _model = new BookListModel(translate, this);
    BookViewDeps deps{.translate = translate, .theme = theme};
    _grid = new BookCoverGrid(_model, deps, this);
    _grid->setObjectName(QStringLiteral("catalogueCoverGrid"));
    // The catalogue's own corner band, favourites and peer cover cache stay off.
    _grid->setShowNewBadge(false);
    // The page's gradient shows through.
    _grid->setAutoFillBackground(false);
    // The viewport is a widget of its own with its own fill flag, so clearing the grid's flag
    // alone would still leave an opaque area behind the tiles.
    _grid->viewport()->setAutoFillBackground(false);
    _grid->setStyleSheet(style_sheets::clearListView());
    // Scrolls even when short: the bar stays, so a refresh is always at hand.
    _grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(_grid);
    _ribbons = new RibbonLayer(*this);
    // The ribbon layer is in no layout; it gets its size solely from the events caught by this
    // filter.
    _grid->installEventFilter(this);
    // The layer does not scroll with the tiles, so without this repaint the ribbons would stay at
    // their old places while the covers move.
    connect(_grid->verticalScrollBar(), &QScrollBar::valueChanged, _ribbons, qOverload<>(&QWidget::update));
    // Model rows match _entries one to one, so the tapped row picks the entry directly. The bounds
    // check drops an invalid index, whose row is -1.
    connect(_grid, &BookCoverGrid::bookTapped, this, [this](const QModelIndex& index) {
        if (index.row() >= 0 && index.row() < _entries.size()) emit entryOpened(_entries.at(index.row()));
    });
}

CatalogueEntryGrid::~CatalogueEntryGrid() = default;

// Replaces the whole content. Entries and flags are stored before the model changes, so whatever
// reacts to the new rows already finds matching data. If `fresh` is shorter than `entries`, the
// rows beyond its end count as not new.
void CatalogueEntryGrid::setEntries(QList<corewire::CoreCatalogEntry> entries, QList<bool> fresh) {
    _entries = std::move(entries);
    _fresh = std::move(fresh);
    QList<Book> books;
    books.reserve(_entries.size());
    for (const corewire::CoreCatalogEntry& e : _entries) books.append(directory_rules::entryToBook(e));
    // The row list is the identity, {0, 1, 2} for three books: each one is shown, in the order
    // given. A filtered or reordered list here would break the lookup by row in the tap handler
    // and in isMarkedNew.
    std::vector<int> rows(size_t(books.size()));
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = int(i);
    _model->setRows(std::make_shared<const book_filters::BookListIndex>(std::move(books)), std::move(rows));
    // The ribbons are painted by another widget than the covers, so they need their own repaint,
    // for instance when only the flags changed.
    _ribbons->update();
}

// Keeps the ribbon layer as large as the grid and on top of its other children, the viewport among
// them. The event is passed on to the base class, so the grid still handles it as usual.
bool CatalogueEntryGrid::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _grid && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        _ribbons->setGeometry(_grid->rect());
        _ribbons->raise();
    }
    return QWidget::eventFilter(watched, event);
}
