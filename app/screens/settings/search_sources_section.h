#pragma once

// The search sources section of the settings page: which outside book services the search may
// ask, and the user's own Google Books key. Every save carries the whole set of switches, and
// a switch whose save failed goes back to what is stored.

#include <QToolButton>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "screens/settings/settings_sections.h"

class QAbstractButton;
class QCheckBox;
class QLineEdit;
class QPushButton;

namespace search_sources_section {

SettingsSection section();

// The fixed source ids, in the section's order.
const QStringList& sourceIds();
// What a source's switch shows when nothing is stored for it.
bool defaultEnabled(const QString& source, const QString& uiLanguage);

// The site holding the provider's help page on API keys (a setting; tests point it elsewhere).
QString keyHelpSite();
void setKeyHelpSite(const QString& site);

}  // namespace search_sources_section

class SearchSourcesSection final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SearchSourcesSection)

public:
    SearchSourcesSection(const SettingsSectionServices& services, SettingsPageState& state, QWidget* parent = nullptr);

    QCheckBox* sourceSwitch(const QString& source) const;
    QWidget* noKeyWarning() const { return _warning; }
    QWidget* advancedBlock() const { return _advanced; }
    QAbstractButton* advancedToggle() const { return _advancedToggle; }
    QLineEdit* keyField() const { return _keyField; }
    QAbstractButton* keySaveButton() const { return _keySave; }
    QAbstractButton* keyHelpLink() const { return _helpLink; }

    // The switch's value as shown: the stored one, else the source's default.
    bool sourceEnabled(const QString& source) const;

signals:
    // A save ended (successful or not): tests and listeners wait on it.
    void saveFinished(bool ok);

private:
    void refresh();
    QCoro::Task<> updateSearchPreference(QString source, bool enabled);
    QCoro::Task<> saveGoogleBooksApiKey();

    const SettingsSectionServices& _services;
    SettingsPageState& _state;
    QList<QCheckBox*> _switches;
    QWidget* _warning = nullptr;
    QWidget* _advanced = nullptr;
    QToolButton* _advancedToggle = nullptr;
    QWidget* _keyRow = nullptr;
    QLineEdit* _keyField = nullptr;
    QToolButton* _keySave = nullptr;
    QToolButton* _helpLink = nullptr;
};
