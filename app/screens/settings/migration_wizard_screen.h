#pragma once

// The page that helps a user coming from another tool bring a library in: a card that imports
// a spreadsheet and a card that opens the shelves. It holds no state of its own.

#include <functional>

#include <QWidget>

#include "utils/translation_lookup.h"

class QScrollArea;
class ShellNavigator;
class ThemeProvider;

struct MigrationWizardDeps {
    ThemeProvider* theme = nullptr;
    ShellNavigator* navigator = nullptr;
    TranslateFn translate;
    // The spreadsheet import with its dialogs and report, over the page.
    std::function<void(QWidget* context)> importCsv;
};

class MigrationWizardScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MigrationWizardScreen)

public:
    explicit MigrationWizardScreen(MigrationWizardDeps deps, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void buildBody();
    QWidget* sectionHeader(const QString& titleKey, const QString& subtitleKey, QWidget* parent) const;
    QWidget* card(const char* name, const QString& icon, const QColor& accent, const QString& titleKey,
                  const QString& subtitleKey, std::function<void()> onTap, QWidget* parent) const;

    MigrationWizardDeps _deps;
    QScrollArea* _scroll = nullptr;
    QString _builtForTheme;
};
