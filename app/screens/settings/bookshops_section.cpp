/*
 * Builds one settings section: a labelled switch, a block holding the bookshop picker, and a
 * libraries block below them. The ThemeProvider holds the choice. A click on the switch writes to
 * it, and refresh() reads it back into both the switch and the visibility of the picker block.
 * section() returns the descriptor, whose build callback creates the widget.
 */
#include "screens/settings/bookshops_section.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "state/theme_provider.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/book_views/my_bookshops_picker.h"
#include "widgets/book_views/my_libraries_section.h"
#include "widgets/controls/toggle_switch.h"

namespace bookshops_section {

SettingsSection section() {
    SettingsSection s;
    s.order = 9;
    s.idPrefix = QStringLiteral("bookshops_");
    s.icon = QStringLiteral("storefront");
    s.titleKey = QStringLiteral("settings_bookshops_title");
    s.searchKeys = [](bool) {
        return QStringList{QStringLiteral("settings_bookshops_title"),    QStringLiteral("settings_bookshops_show_finder"),
                           QStringLiteral("settings_bookshops_show_finder_desc"), QStringLiteral("settings_bookshops_my_shops"),
                           QStringLiteral("settings_bookshops_search_hint"), QStringLiteral("settings_libraries_title"),
                           QStringLiteral("settings_libraries_add"),      QStringLiteral("settings_libraries_show_intro")};
    };
    s.focusNames = {QStringLiteral("bookshops")};
    // The widget is created when this callback runs, not when section() is called. The context's
    // parent becomes its Qt parent and so deletes it.
    s.build = [](SettingsSectionContext& context) -> QWidget* {
        return new BookshopsSection(context.services, context.parent);
    };
    return s;
}

}  // namespace bookshops_section

namespace {

QFrame* bookshopsDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(style_sheets::ink(ThemeData::current().dividerColor));
    return line;
}

}  // namespace

// services.settings is dereferenced without a test and kept as a reference, so it must not be null
// and has to outlive this widget.
BookshopsSection::BookshopsSection(const SettingsSectionServices& services, QWidget* parent)
    : QWidget(parent), _settings(*services.settings) {
    const TranslateFn& tr = services.translate;
    const ThemeData& theme = ThemeData::current();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 16);
    layout->setSpacing(8);

    auto* row = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(tr(QStringLiteral("settings_bookshops_show_finder")), this);
    title->setWordWrap(true);
    auto* desc = new QLabel(tr(QStringLiteral("settings_bookshops_show_finder_desc")), this);
    desc->setWordWrap(true);
    desc->setStyleSheet(style_sheets::smallInk(theme.colors.onSurfaceVariant));
    texts->addWidget(title);
    texts->addWidget(desc);
    row->addLayout(texts, 1);
    _finder = new ToggleSwitch(this);
    _finder->setObjectName(QStringLiteral("bookshopsShowFinder"));
    _finder->setAccessibleName(title->text());
    _finder->setAccessibleDescription(desc->text());
    ThemeProvider* settings = &_settings;
    // Listens to clicked, which Qt emits for user action but not for setChecked(). refresh() can
    // therefore set the switch without writing the setting again.
    connect(_finder, &QCheckBox::clicked, this, [settings](bool on) { settings->setShowBookshopFinder(on); });
    row->addWidget(_finder, 0, Qt::AlignVCenter);
    layout->addLayout(row);

    // The divider and heading are children of this block, so hiding it removes them together with
    // the picker.
    _myShops = new QWidget(this);
    _myShops->setObjectName(QStringLiteral("bookshopsMine"));
    auto* mine = new QVBoxLayout(_myShops);
    mine->setContentsMargins(0, 0, 0, 0);
    mine->addWidget(bookshopsDivider(_myShops));
    auto* heading = new QLabel(tr(QStringLiteral("settings_bookshops_my_shops")), _myShops);
    QFont font = heading->font();
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    mine->addWidget(heading);
    mine->addWidget(new MyBookshopsPicker(_settings, tr, _myShops));
    layout->addWidget(_myShops);

    layout->addWidget(bookshopsDivider(this));
    layout->addWidget(new MyLibrariesSection(_settings, tr, this));

    _settings.onChange({ThemeProvider::Setting::Display}, this, &BookshopsSection::refresh);
    // Sets the first state; until here neither the switch nor the block has been matched to the
    // stored setting.
    refresh();
}

// With the setting off, the switch is unchecked and the picker block hidden, while the libraries
// block stays visible.
void BookshopsSection::refresh() {
    _finder->setChecked(_settings.showBookshopFinder());
    _myShops->setVisible(_settings.showBookshopFinder());
}
