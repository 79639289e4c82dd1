/*
 * Builds the library and bookshop link sections as a child widget of whatever sheet hosts it. The
 * constructor makes an empty column, subscribes to the settings and calls rebuild(), which then
 * runs again on each relevant settings change. A rebuild discards both sections, asks each portal
 * and shop for a link to this book, and makes chips for those that give one. The header's
 * accessors read the pointers and chip lists that the last rebuild left behind.
 */
#include "screens/book_details/acquisition_link_sections.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "state/theme_provider.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/bookshop_portals.h"
#include "widgets/book_form/chip_flow_layout.h"
#include "widgets/book_views/library_portal_wizard.h"
#include "widgets/book_views/portal_chip.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"

namespace acquisition_sheet_parts {

// The ink colour is taken from the current theme once, here, so a title that must follow a theme
// change has to be built anew, as rebuild() does. The accessible name keeps the original casing
// because some screen readers spell out words written in capitals.
QWidget* sectionTitle(const QString& text, QWidget* parent) {
    QLabel* title = text_labels::plain(text.toUpper(), parent);
    title->setObjectName(QStringLiteral("acquisitionSectionTitle"));
    title->setAccessibleName(text);
    title->setAccessibleDescription(QStringLiteral("heading"));
    QFont f = title->font();
    f.setPixelSize(12);
    f.setWeight(QFont::Bold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
    title->setFont(f);
    title->setStyleSheet(style_sheets::ink(ThemeData::current().colors.onSurfaceVariant));
    return title;
}

}  // namespace acquisition_sheet_parts

AcquisitionLinkSections::AcquisitionLinkSections(Book book, ThemeProvider& settings, TranslateFn translate, QWidget* parent)
    : QWidget(parent), _book(std::move(book)), _settings(settings), _translate(std::move(translate)) {
    setObjectName(QStringLiteral("acquisitionLinkSections"));
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    // The column must exist before this connection and the first rebuild(), since both use it. One
    // matching flag in the mask is enough to rebuild; other changes leave the chips alone. Texts
    // and colours are fixed when the widgets are built, so language and appearance count here as
    // well as the lists. The settings object is held by reference and must outlive this widget.
    connect(&_settings, &ThemeProvider::changed, this, [this](ThemeProvider::Settings what) {
        if (what & (ThemeProvider::Setting::Lists | ThemeProvider::Setting::Language | ThemeProvider::Setting::Modules |
                    ThemeProvider::Setting::Display | ThemeProvider::Setting::Appearance)) {
            rebuild();
        }
    });
    rebuild();
}

void AcquisitionLinkSections::rebuild() {
    while (QLayoutItem* item = _layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Deletion is deferred because a rebuild can start while one of these widgets is still
            // handling an event. Detaching at once keeps an old section from being found among the
            // children beside a new one with the same object name.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt() hands over the layout item, which is separate from its widget and has to be
        // freed here.
        delete item;
    }
    // Cleared before anything new is built, so the accessors never return widgets that are going
    // away and a section switched off reads as null.
    _library = _bookshops = nullptr;
    _addPortal = nullptr;
    _libraryChips.clear();
    _bookshopChips.clear();
    const ThemeData& theme = ThemeData::current();
    const QString isbn = _book.isbn().value_or(QString());
    const QString title = _book.title();
    const QString tooltip = _translate(QStringLiteral("opens_external_site"));

    if (_settings.canBorrowBooks() && _settings.showLibraryLinks()) {
        _library = new QWidget(this);
        _library->setObjectName(QStringLiteral("acquisitionLibrarySection"));
        auto* v = new QVBoxLayout(_library);
        // The gap below a section is its own bottom margin, so a section that is not built leaves
        // no empty space in the column.
        v->setContentsMargins(0, 0, 0, 24);
        v->setSpacing(8);
        v->addWidget(acquisition_sheet_parts::sectionTitle(_translate(QStringLiteral("local_library_card_title")), _library));
        auto* chips = new QWidget(_library);
        auto* flow = new ChipFlowLayout(chips, 8);
        for (const LocalLibraryPortal& portal : _settings.myLibraryPortals()) {
            const std::optional<QUrl> uri = portal.bookUri(isbn, title);
            // A portal that gives no link for this ISBN and title is skipped. With three portals
            // of which one gives a link, one chip appears.
            if (!uri) continue;
            auto* chip = new PortalChip(QStringLiteral("local_library"), portal.name, *uri, tooltip, chips);
            flow->addWidget(chip);
            _libraryChips << chip;
        }
        if (!_libraryChips.isEmpty()) {
            v->addWidget(chips);
        } else {
            // Reached with no portals at all and also when none of them gave a link. The holder
            // was never put in the layout, so it can be deleted directly, and its flow layout goes
            // with it.
            delete chips;
            _addPortal = new QPushButton(material_icon::icon(QStringLiteral("add"), theme.colors.primary, 18),
                                         _translate(QStringLiteral("settings_libraries_add")), _library);
            _addPortal->setObjectName(QStringLiteral("acquireAddLibraryPortal"));
            _addPortal->setMinimumHeight(40);
            connect(_addPortal, &QPushButton::clicked, this, [this] {
                // Nothing is rebuilt here; whatever the wizard changes in the settings comes back
                // through ThemeProvider::changed.
                LibraryPortalWizard::openOver(this, _settings, _translate, PortalWizardKind::library);
            });
            v->addWidget(_addPortal, 0, Qt::AlignLeft);
        }
        _layout->addWidget(_library);
    }

    if (_settings.showBookshopFinder()) {
        // Links are gathered before any widget is made, so the heading and hint do not appear
        // above an empty row.
        QList<std::pair<QString, QUrl>> links;
        for (const BookLinkTarget& shop : bookshop_portals::bookshopPortalsForDisplay(_settings.country(), _settings.myCustomBookshops(),
                                                                                     _settings.myBookshopIds())) {
            if (const std::optional<QUrl> uri = shop.bookUri(isbn, title)) links.append({shop.name(), *uri});
        }
        if (!links.isEmpty()) {
            _bookshops = new QWidget(this);
            _bookshops->setObjectName(QStringLiteral("acquisitionBookshopSection"));
            auto* v = new QVBoxLayout(_bookshops);
            v->setContentsMargins(0, 0, 0, 24);
            v->setSpacing(4);
            v->addWidget(acquisition_sheet_parts::sectionTitle(_translate(QStringLiteral("bookshop_finder_title")), _bookshops));
            QLabel* hint = text_labels::wrapped(_translate(QStringLiteral("bookshop_finder_hint")), _bookshops);
            hint->setStyleSheet(style_sheets::smallInk(theme.colors.onSurfaceVariant));
            v->addWidget(hint);
            v->addSpacing(12);
            auto* chips = new QWidget(_bookshops);
            auto* flow = new ChipFlowLayout(chips, 8);
            for (const auto& [name, uri] : links) {
                auto* chip = new PortalChip(QStringLiteral("storefront"), name, uri, tooltip, chips);
                flow->addWidget(chip);
                _bookshopChips << chip;
            }
            v->addWidget(chips);
            _layout->addWidget(_bookshops);
        }
    }
    // The height may have changed with the sections, so the parent layout is told to ask for the
    // size hint again.
    updateGeometry();
}
