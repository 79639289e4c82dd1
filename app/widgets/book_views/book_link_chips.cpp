/*
 * Shows a wrapping row of links for one book: a chip for each configured bookshop and library
 * portal that yields an address, then a button that opens the configuration sheet. A new book or a
 * relevant settings change leads to rebuild(), which discards the buttons and creates them afresh
 * from the stored ISBN and title. The local flow layout breaks the lines and reports the height
 * they need for a given width.
 */
#include "widgets/book_views/book_link_chips.h"

#include <QLayout>
#include <QToolButton>

#include "models/book.h"
#include "state/theme_provider.h"
#include "theme/accessible_colors.h"
#include "theme/theme_data.h"
#include "utils/bookshop_portals.h"
#include "widgets/book_views/book_links_config_sheet.h"
#include "widgets/controls/material_icon.h"
#include "widgets/book_views/portal_chip.h"

namespace {

// Children left to right, wrapping to a new line when the width runs out.
class ChipFlow final : public QLayout {
public:
    explicit ChipFlow(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }
    // Deletes the layout items only; the chips and the button are children of the widget.
    ~ChipFlow() override {
        while (QLayoutItem* item = takeAt(0)) delete item;
    }

    void addItem(QLayoutItem* item) override { _items.append(item); }
    int count() const override { return int(_items.size()); }
    // Gives null past the end, which is how QLayout's own loops over the items know to stop.
    QLayoutItem* itemAt(int index) const override { return _items.value(index); }
    QLayoutItem* takeAt(int index) override {
        return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override { return minimumSize(); }
    // Wide enough for the widest single item, since the rest can wrap; the height for several
    // lines comes from heightForWidth().
    QSize minimumSize() const override {
        QSize size;
        for (const QLayoutItem* item : _items) size = size.expandedTo(item->minimumSize());
        const QMargins m = contentsMargins();
        return size + QSize(m.left() + m.right(), m.top() + m.bottom());
    }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }

private:
    static constexpr int gap = 8;

    // Measures, and with `place` also positions, so that the reported height and the actual layout
    // cannot differ. At width 200, items 90, 80 and 60 wide and 34 high put the third on a second
    // line, as 186 + 60 exceeds 200; the height is 34 + 8 + 34 = 76.
    int arrange(const QRect& rect, bool place) const {
        const QRect area = rect.marginsRemoved(contentsMargins());
        int x = area.x();
        int y = area.y();
        int lineHeight = 0;
        for (QLayoutItem* item : _items) {
            // Hidden widgets take neither room nor a gap.
            if (item->isEmpty()) continue;
            // An item wider than the area is cut to its width; its height stays as hinted.
            const QSize hint = item->sizeHint().boundedTo(QSize(area.width(), QWIDGETSIZE_MAX));
            // The first item of a line never wraps, or an oversized one would leave an empty line
            // above it. QRect::right() is one less than the true edge, hence the + 1.
            if (x > area.x() && x + hint.width() > area.right() + 1) {
                x = area.x();
                y += lineHeight + gap;
                lineHeight = 0;
            }
            if (place) item->setGeometry(QRect(QPoint(x, y), hint));
            x += hint.width() + gap;
            lineHeight = std::max(lineHeight, hint.height());
        }
        return y + lineHeight - rect.y() + contentsMargins().bottom();
    }

    QList<QLayoutItem*> _items;
};

}  // namespace

BookLinkChips::BookLinkChips(ThemeProvider& settings, TranslateFn translate, QWidget* parent)
    : QWidget(parent), _settings(settings), _translate(std::move(translate)) {
    setObjectName(QStringLiteral("bookLinkChips"));
    // Installs itself as this widget's layout; rebuild() adds to it, so it has to exist first.
    new ChipFlow(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(&_settings, &ThemeProvider::changed, this, [this](ThemeProvider::Settings what) {
        // Texts, colours and links are fixed when the buttons are created, so a change to one of
        // these settings needs a rebuild.
        if (what & (ThemeProvider::Setting::Lists | ThemeProvider::Setting::Language | ThemeProvider::Setting::Modules |
                    ThemeProvider::Setting::Display | ThemeProvider::Setting::Appearance)) {
            rebuild();
        }
    });
    rebuild();
}

// Copies only the ISBN and title. The book is not kept, so later edits to it show after another
// call.
void BookLinkChips::setBook(const Book& book) {
    _isbn = book.isbn().value_or(QString());
    _title = book.title();
    rebuild();
}

int BookLinkChips::heightForWidth(int width) const { return layout()->heightForWidth(width); }

void BookLinkChips::rebuild() {
    // Deleting a child widget also makes QLayout drop its item, so the layout needs no clearing of
    // its own.
    for (PortalChip* chip : _chips) delete chip;
    _chips.clear();
    delete _configure;
    _configure = nullptr;

    const QString tooltip = _translate(QStringLiteral("opens_external_site"));
    auto addChip = [&](const QString& icon, const QString& name, const std::optional<QUrl>& uri) {
        // A portal that cannot form an address for this book gets no chip.
        if (!uri) return;
        auto* chip = new PortalChip(icon, name, *uri, tooltip, this);
        layout()->addWidget(chip);
        _chips.append(chip);
    };
    if (_settings.showBookshopFinder()) {
        const QList<BookLinkTarget> shops = bookshop_portals::bookshopPortalsForDisplay(
            _settings.country(), _settings.myCustomBookshops(), _settings.myBookshopIds());
        for (const BookLinkTarget& shop : shops) {
            addChip(QStringLiteral("storefront"), shop.name(), shop.bookUri(_isbn, _title));
        }
    }
    if (_settings.showLibraryLinks()) {
        for (const LocalLibraryPortal& portal : _settings.myLibraryPortals()) {
            addChip(QStringLiteral("local_library"), portal.name, portal.bookUri(_isbn, _title));
        }
    }

    const ThemeData& theme = ThemeData::current();
    _configure = new QToolButton(this);
    _configure->setObjectName(QStringLiteral("bookLinksConfigure"));
    const QString configureText = _translate(QStringLiteral("book_links_configure"));
    _configure->setToolTip(configureText);
    _configure->setAccessibleName(configureText);
    _configure->setAutoRaise(true);
    _configure->setCursor(Qt::PointingHandCursor);
    _configure->setIconSize(QSize(20, 20));
    _configure->setFixedSize(34, 34);
    _configure->setIcon(material_icon::icon(
        QStringLiteral("tune"),
        accessible_colors::readableOn(theme.scaffoldBackground, theme.colors.onSurfaceVariant, 4.5), 20));
    connect(_configure, &QToolButton::clicked, this,
            [this] { openBookLinksConfigSheet(this, _settings, _translate); });
    // Added last and regardless of the switches above, so the sheet stays reachable when no chip
    // is shown.
    layout()->addWidget(_configure);
    // The number of lines may have changed, so the enclosing layout has to ask for the height
    // again.
    updateGeometry();
}
