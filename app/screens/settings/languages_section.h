#pragma once

// The languages and place section of the settings page: the languages the user reads, the
// interface language, the country and the city, which can be shared with the directory. The
// reading chips, the country box and the city part also fill the springboard's sheets.

#include <optional>

#include <QAbstractButton>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "screens/settings/settings_network_services.h"
#include "screens/settings/settings_sections.h"

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class SettingsSwitchRow;

namespace languages_section {

SettingsSection section();

// The eight interface languages, in the drop-down's order.
const QStringList& uiLanguages();
// The drop-down's value for a stored locale tag: the tag, else its primary subtag, else "en".
QString selectedUiLanguage(const QString& localeTag);
// The own name of a tag from the language table, else the tag.
QString languageName(const QString& tag);

// The country sheet over `context`: the picked code, nothing when closed.
QCoro::Task<std::optional<QString>> pickCountry(QWidget* context, TranslateFn translate, QString language);

}  // namespace languages_section

class ReadingLanguagesField final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReadingLanguagesField)

public:
    ReadingLanguagesField(const SettingsSectionServices& services, QWidget* parent = nullptr);
    QAbstractButton* chip(const QString& tag) const;

private:
    void refresh();
    void chipClicked(const QString& tag);

    const SettingsSectionServices& _services;
    QList<QAbstractButton*> _chips;
};

class CountryPickerBox final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CountryPickerBox)

public:
    CountryPickerBox(const SettingsSectionServices& services, QWidget* parent = nullptr);
    QString shownName() const { return _name; }
    QString shownFlag() const { return _flag; }
    QSize sizeHint() const override { return {260, 52}; }
    // Store, drop a city of another country, push the country: in that order.
    QCoro::Task<> choose(QString code);

signals:
    void countryChangeFinished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    QCoro::Task<> open();

    const SettingsSectionServices& _services;
    QString _flag;
    QString _name;
};

class CitySection final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CitySection)

public:
    CitySection(const SettingsSectionServices& services, QWidget* parent = nullptr);
    QLabel* description() const { return _description; }
    QWidget* pickerRow() const { return _pickerRow; }
    QAbstractButton* cityBox() const { return _cityBox; }
    QAbstractButton* clearButton() const { return _clear; }
    SettingsSwitchRow* shareSwitch() const { return _share; }
    QLabel* cityName() const { return _cityName; }

signals:
    void cityChangeFinished();

private:
    void refresh();
    QCoro::Task<> lookUp(int cityId, QString country, int generation);
    QCoro::Task<> openPicker();
    QCoro::Task<> changeShare(bool share);

    const SettingsSectionServices& _services;
    QLabel* _description = nullptr;
    QWidget* _pickerRow = nullptr;
    QAbstractButton* _cityBox = nullptr;
    QLabel* _cityName = nullptr;
    QLabel* _citySubtitle = nullptr;
    QAbstractButton* _clear = nullptr;
    SettingsSwitchRow* _share = nullptr;
    int _lookupGeneration = 0;
};

class LanguagesSection final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LanguagesSection)

public:
    LanguagesSection(const SettingsSectionServices& services, QWidget* parent = nullptr);
    ReadingLanguagesField* readingLanguages() const { return _reading; }
    QComboBox* uiLanguageBox() const { return _uiBox; }
    CountryPickerBox* countryBox() const { return _country; }
    CitySection* citySection() const { return _city; }

private:
    const SettingsSectionServices& _services;
    ReadingLanguagesField* _reading = nullptr;
    QComboBox* _uiBox = nullptr;
    CountryPickerBox* _country = nullptr;
    CitySection* _city = nullptr;
};
