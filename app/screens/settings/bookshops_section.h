#pragma once

// The bookshops section of the settings page: whether book pages link to bookshops, the
// user's bookshops while they do, and the user's library portals.

#include <QWidget>

#include "screens/settings/settings_sections.h"

class MyBookshopsPicker;
class QCheckBox;

namespace bookshops_section {

SettingsSection section();

}  // namespace bookshops_section

class BookshopsSection final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BookshopsSection)

public:
    BookshopsSection(const SettingsSectionServices& services, QWidget* parent = nullptr);

    QCheckBox* finderSwitch() const { return _finder; }
    // Shown while the finder switch is on.
    QWidget* myShops() const { return _myShops; }

private:
    void refresh();

    ThemeProvider& _settings;
    QCheckBox* _finder = nullptr;
    QWidget* _myShops = nullptr;
};
