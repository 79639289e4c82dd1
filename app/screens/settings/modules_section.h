#pragma once

// The modules section of the settings page: the optional features in four groups, each a switch
// over a ThemeProvider flag, with the loan rules in
// the lending group, the MCP card, the notification and developer switches, the operation log
// tile and the sub-shelves switch. The search hides the switch cards and the loan card that do
// not match; headings and the sub-shelves switch stay.

#include <array>
#include <vector>

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "screens/settings/settings_sections.h"
#include "state/theme_provider.h"

class LoanSettingsCard;
class QAbstractButton;
class QCheckBox;
class SettingsTile;

namespace modules_section {

SettingsSection section();

// One switch row, numbered as on the page (1 to 27; 22 is the MCP card), with the store's flag
// it shows and sets.
struct SwitchRow {
    using Flag = bool (ThemeProvider::*)() const;
    int number;
    const char* titleKey;
    const char* descriptionKey;
    const char* icon;
    // Empty: no help button.
    const char* helpTopic;
    int indent;
    // Null: the row shows and sets the ownership scope.
    Flag get = nullptr;
    void (ThemeProvider::*set)(bool) = nullptr;
    // The switch is on while the flag is off (a "hidden" flag shown as "shown").
    bool inverted = false;
    // The flags that must all be on for the row to show.
    std::array<Flag, 3> shownWhen{};
};
const std::vector<SwitchRow>& switchRows();

// Whether row `number` shows with these settings, before the search.
bool rowShown(int number, const ThemeProvider& settings);
// What its switch shows; `ownershipAll` is whether the ownership scope is "all" (row 11).
bool rowValue(int number, const ThemeProvider& settings, bool ownershipAll);
// Turns the row's flag to `on` through its setter.
void setRow(int number, bool on, ThemeProvider& settings, OwnershipPreferenceProvider* ownership);

}  // namespace modules_section

class ModulesSection final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ModulesSection)

public:
    ModulesSection(const SettingsSectionServices& services, SettingsPageState& state, QWidget* parent = nullptr);

    // The card of a switch row (22: the MCP card), or null.
    QWidget* rowCard(int number) const;
    QCheckBox* rowSwitch(int number) const;
    LoanSettingsCard* loanCard() const { return _loan; }
    QAbstractButton* mcpCopyButton() const { return _mcpCopy; }
    QWidget* operationLogTile() const { return _operationLog; }
    QCheckBox* hierarchicalSwitch() const { return _hierarchical; }
    // The numbers of the switch rows shown now, in page order (22 for the MCP card).
    std::vector<int> shownRows() const;

signals:
    // The MCP configuration was put on the clipboard (true) or could not be read (false).
    void mcpCopyFinished(bool ok);

private:
    struct Row {
        int number;
        QWidget* card;
        QCheckBox* toggle;
        QStringList keys;
    };

    void refresh();
    bool matchesSearch(const QStringList& keys) const;
    QCoro::Task<> copyMcpConfig();
    // Lending (19) or borrowing (18) off while loans of that kind are open: asked first.
    QCoro::Task<> turnLoansSwitchOff(int number, QPointer<QCheckBox> toggle);
    void setHierarchical(bool on);

    const SettingsSectionServices& _services;
    SettingsPageState& _state;
    std::vector<Row> _rows;
    LoanSettingsCard* _loan = nullptr;
    QWidget* _mcpMore = nullptr;
    QAbstractButton* _mcpCopy = nullptr;
    QWidget* _operationLog = nullptr;
    QCheckBox* _hierarchical = nullptr;
};
