#pragma once

// The user's library portals: whether book pages link to them, the list with a remove button
// each, and the way to add one through the portal wizard. It follows the settings store.

#include <QWidget>

#include "utils/translation_lookup.h"

class QCheckBox;
class QPushButton;
class QVBoxLayout;
class ThemeProvider;

class MyLibrariesSection final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MyLibrariesSection)

public:
    MyLibrariesSection(ThemeProvider& settings, TranslateFn translate, QWidget* parent = nullptr);

    QCheckBox* showLinksSwitch() const { return _showLinks; }

private:
    void rebuild();

    ThemeProvider& _settings;
    TranslateFn _translate;
    QCheckBox* _showLinks = nullptr;
    QWidget* _list = nullptr;
    QVBoxLayout* _listLayout = nullptr;
    QPushButton* _add = nullptr;
};
