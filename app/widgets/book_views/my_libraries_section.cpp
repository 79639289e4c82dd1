/*
 * Builds the library settings: a switch for the links, the list of portals and an add button. The
 * controls write to the settings store and leave the list alone; a Display or Lists change in the
 * store runs rebuild(), which sets the switch and recreates the rows from the stored values. The
 * constructor ends with the same call, so the first fill and later updates share one path.
 */
#include "widgets/book_views/my_libraries_section.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "state/theme_provider.h"
#include "widgets/book_views/book_link_rows.h"
#include "widgets/book_views/library_portal_wizard.h"

MyLibrariesSection::MyLibrariesSection(ThemeProvider& settings, TranslateFn translate, QWidget* parent)
    : QWidget(parent), _settings(settings), _translate(std::move(translate)) {
    setObjectName(QStringLiteral("myLibrariesSection"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    QLabel* title = book_link_rows::heading(_translate(QStringLiteral("settings_libraries_title")), this);
    QFont font = title->font();
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    layout->addWidget(title);
    // switchRow() hands the switch back through &_showLinks, so this has to come before the lines
    // that name and connect it.
    layout->addWidget(book_link_rows::switchRow(_translate(QStringLiteral("settings_libraries_show_intro")),
                                                _translate(QStringLiteral("settings_libraries_show_intro_desc")),
                                                &_showLinks, this));
    _showLinks->setObjectName(QStringLiteral("showLibraryLinks"));
    // rebuild() sets the switch from the store, which fires toggled too. The comparison ends that
    // circle: when the store turns to true, the switch follows, toggled(true) finds the same value
    // stored and nothing is written back.
    connect(_showLinks, &QCheckBox::toggled, this, [this](bool on) {
        if (on != _settings.showLibraryLinks()) _settings.setShowLibraryLinks(on);
    });
    _list = new QWidget(this);
    _listLayout = new QVBoxLayout(_list);
    _listLayout->setContentsMargins(0, 0, 0, 0);
    _listLayout->setSpacing(2);
    layout->addWidget(_list);
    _add = book_link_rows::textButton(QStringLiteral("add"), _translate(QStringLiteral("settings_libraries_add")), this);
    _add->setObjectName(QStringLiteral("addLibraryPortal"));
    connect(_add, &QPushButton::clicked, this, [this] {
        LibraryPortalWizard::openOver(this, _settings, _translate, PortalWizardKind::library);
    });
    layout->addWidget(_add, 0, Qt::AlignLeft);
    _settings.onChange(ThemeProvider::Setting::Display | ThemeProvider::Setting::Lists, this, [this] { rebuild(); });
    rebuild();
}

void MyLibrariesSection::rebuild() {
    _showLinks->setChecked(_settings.showLibraryLinks());
    while (QLayoutItem* item = _listLayout->takeAt(0)) {
        book_link_rows::discard(item);
    }
    const QList<LocalLibraryPortal> portals = _settings.myLibraryPortals();
    // The intro text takes the place of the rows, so the list area is not blank before the first
    // portal is added.
    if (portals.isEmpty()) {
        QLabel* intro = book_link_rows::note(_translate(QStringLiteral("library_intro_text")), _list);
        intro->setObjectName(QStringLiteral("libraryIntro"));
        _listLayout->addWidget(intro);
    }
    const QString removeTip = _translate(QStringLiteral("settings_bookshops_remove"));
    for (const LocalLibraryPortal& portal : portals) {
        QWidget* row = book_link_rows::row(QStringLiteral("local_library"), portal.name, removeTip,
                                           [this, urlTemplate = portal.urlTemplate] {
                                               _settings.removeMyLibraryPortal(urlTemplate);
                                           },
                                           _list);
        row->setObjectName(QStringLiteral("libraryPortal"));
        _listLayout->addWidget(row);
    }
}
