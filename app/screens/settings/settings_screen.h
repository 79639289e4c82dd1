#pragma once

// The settings page: a search field over the registered sections, each a card that opens and
// closes, then the logout button, the way to the reset levels and the version. "/settings?focus=NAME" opens and shows the
// section that answers to NAME once the page has loaded.

#include <functional>
#include <optional>
#include <vector>

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "screens/settings/settings_sections.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class SettingsSectionCard;
class SystemResetCard;

struct SettingsScreenDeps {
    SettingsSectionServices services;
    const SettingsSectionRegistry* sections = nullptr;
    // The signed-in user's details (status 200 only); nothing when refused.
    std::function<QCoro::Task<std::optional<UserInfo>>()> loadUserInfo;
    // Signs out; the page then goes to "/login".
    std::function<QCoro::Task<>()> logout;
    // Opens the reset levels over the page; unset: no reset card.
    std::function<void(QWidget* page)> showResetDialog;
    // The version and build, e.g. "0.5.0-alpha.2+2"; empty: no footer.
    QString versionName;
    // The block above the sections while nothing is searched; unset: none.
    std::function<QWidget*(SettingsSectionContext&)> header;
    // Opens the sheet of a focus name over the page; false when the name has none (a section
    // answering to it opens instead).
    std::function<bool(QWidget* page, const SettingsSectionServices&, const QString& focus)> focusSheet;
    // More reads of the page's load, awaited in order after the user's details.
    std::vector<std::function<QCoro::Task<>(const SettingsSectionServices&, SettingsPageState&)>> pageLoads;
};

class SettingsScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsScreen)

public:
    SettingsScreen(SettingsScreenDeps deps, std::optional<QString> focus, QWidget* parent = nullptr);
    ~SettingsScreen() override;

    SettingsPageState& state() { return *_state; }
    bool isLoading() const { return _loading; }
    QLineEdit* searchField() const { return _search; }
    // The block above the sections, or null.
    QWidget* header() const { return _header; }
    QScrollArea* scrollArea() const { return _scroll; }
    // The card of a section by its id prefix ("theme_"), or null.
    SettingsSectionCard* card(const QString& idPrefix) const;
    // The prefixes of the sections shown now, in page order.
    QStringList visibleSections() const;
    QPushButton* logoutButton() const { return _logout; }
    // The way to the reset levels, or null without one.
    SystemResetCard* resetCard() const { return _reset; }
    // "No results" under the field while a search finds nothing.
    QLabel* noResults() const { return _noResults; }
    // "Shelvio v0.5.0-alpha.2 (2)" from "0.5.0-alpha.2+2".
    static QString footerText(const QString& versionName);

    // Reads the remote settings again; the content waits behind the loading mark.
    void refresh();

signals:
    // A load ended (whatever failed).
    void loaded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        const SettingsSection* section;
        SettingsSectionCard* card;
        bool shown = true;
    };

    QCoro::Task<> fetchSettings();
    void buildContent();
    // Builds the content again with the same sections open, the same scroll and focus.
    void rebuildKeepingPlace();
    void applySearch();
    void showLoading(bool loading);
    void applyFocus();
    void updateNarrow();
    void logout();

    SettingsScreenDeps _deps;
    std::optional<QString> _focus;
    SettingsPageState* _state;
    QVBoxLayout* _layout = nullptr;
    QStackedWidget* _stack = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _column = nullptr;
    QVBoxLayout* _sectionsLayout = nullptr;
    QLineEdit* _search = nullptr;
    QWidget* _header = nullptr;
    QPushButton* _logout = nullptr;
    SystemResetCard* _reset = nullptr;
    QLabel* _footer = nullptr;
    QLabel* _noResults = nullptr;
    std::vector<Entry> _entries;
    QString _query;
    QString _builtForTheme;
    bool _searching = false;
    bool _loading = true;
};
