/*
 * Builds the languages section: reading language chips, the interface language box, the country
 * box and the city block. Each control writes the user's choice to the ThemeProvider or the
 * directory settings and redraws itself from there, so the widgets keep no state of their own that
 * counts. Country and city choices run as coroutines: a picker is awaited, the choice is stored
 * locally, then it may be pushed to the hub, where a failed push is logged and the local choice
 * stands. Widgets can be destroyed during an await, so the coroutines hold a QPointer and test it
 * before touching members again.
 */
#include "screens/settings/languages_section.h"

#include <memory>

#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include "platform/country_list.h"
#include "state/theme_provider.h"
#include "screens/settings/settings_rows.h"
#include "theme/app_design.h"
#include "theme/material_palette.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "utils/language_constants.h"
#include "widgets/book_form/chip_flow_layout.h"
#include "widgets/controls/filter_chip_style.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/controls/toggle_switch.h"
#include "widgets/messages/app_snack_bar.h"

namespace languages_section {

namespace {

QString placeText(const SettingsSectionServices& services, const char* key) { return services.translate(QLatin1String(key)); }

// Falls back to English when there are no settings, so country names can still be looked up.
QString uiLanguageOf(const SettingsSectionServices& services) {
    return services.settings ? services.settings->locale().languageCode() : QStringLiteral("en");
}

// The rounded box of the country and city pickers.
void paintPlaceBox(QPainter& painter, const QRectF& box, bool focused) {
    const ThemeData& theme = ThemeData::current();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(withAlpha(theme.colors.surface, 0.8));
    painter.setPen(QPen(withAlpha(material_palette::kGrey, 0.35), 1));
    painter.drawRoundedRect(box, 12, 12);
    // The focus ring is drawn over the grey border. Its 2 pixel pen is centred on a path moved in
    // by 1, so its outer edge falls on the border's path; the radius shrinks from 12 to 11 to keep
    // the corners parallel.
    if (focused) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(withAlpha(theme.colors.primary, 0.7), 2));
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 11, 11);
    }
}

// The city box: icon, name over an optional subtitle, drop-down arrow.
class CityPickerField final : public QAbstractButton {
public:
    explicit CityPickerField(QWidget* parent) : QAbstractButton(parent) {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 6, 10, 6);
        row->setSpacing(10);
        const ThemeData& theme = ThemeData::current();
        auto* icon = new QLabel(this);
        icon->setPixmap(material_icon::pixmap(QStringLiteral("location_city"), theme.colors.primary, 22, devicePixelRatioF()));
        // The labels let mouse events through, so a click on the icon, a text or the arrow lands
        // on the button itself.
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        name = new QLabel(this);
        name->setObjectName(QStringLiteral("languages_city_name"));
        // Plain text keeps Qt from interpreting a looked-up city name as rich text.
        name->setTextFormat(Qt::PlainText);
        name->setStyleSheet(QStringLiteral("color: %1; font-weight: 600; font-size: 15px;").arg(cssColor(theme.colors.primary)));
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(name);
        subtitle = new QLabel(this);
        subtitle->setTextFormat(Qt::PlainText);
        subtitle->setStyleSheet(style_sheets::smallInk(withAlpha(theme.colors.primary, 0.75)));
        subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        auto* arrow = new QLabel(this);
        arrow->setPixmap(material_icon::pixmap(QStringLiteral("arrow_drop_down"), theme.colors.onSurfaceVariant, 24, devicePixelRatioF()));
        arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(arrow);
    }
    // The fixed hint together with the Fixed vertical policy keeps the box 56 pixels high whether
    // or not the subtitle is visible.
    QSize sizeHint() const override { return {240, 56}; }
    QLabel* name;
    QLabel* subtitle;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintPlaceBox(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), hasFocus());
    }
    // Return and Enter click the box directly; other keys, Space among them, are left to the base
    // class.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
};

}  // namespace

// The order matters: LanguagesSection fills its combo box from this list and turns the chosen
// index back into a tag with it.
const QStringList& uiLanguages() {
    static const QStringList tags{QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("es"), QStringLiteral("de"),
                                  QStringLiteral("pt-BR"), QStringLiteral("it"), QStringLiteral("tr"), QStringLiteral("bg")};
    return tags;
}

// Tries the whole tag, then its part before the first hyphen, then English. "pt-BR" is listed and
// returned as it is, and "fr-CA" becomes "fr". "pt-PT" becomes "en", because plain "pt" is not in
// the list.
QString selectedUiLanguage(const QString& localeTag) {
    if (uiLanguages().contains(localeTag)) return localeTag;
    const QString primary = localeTag.section(QLatin1Char('-'), 0, 0);
    if (uiLanguages().contains(primary)) return primary;
    return QStringLiteral("en");
}

// A tag without an entry is returned unchanged, so the caller has something to display.
QString languageName(const QString& tag) {
    for (const auto& [code, name] : language_constants::languageNames()) {
        if (code == tag) return name;
    }
    return tag;
}

SettingsSection section() {
    SettingsSection s;
    s.order = 5;
    s.idPrefix = QStringLiteral("languages_");
    s.icon = QStringLiteral("translate");
    s.titleKey = QStringLiteral("languages_section");
    s.searchKeys = [](bool) {
        return QStringList{QStringLiteral("languages_section"), QStringLiteral("languages_reading"), QStringLiteral("languages_ui"),
                           QStringLiteral("settings_country"), QStringLiteral("settings_city_title")};
    };
    s.focusNames = {QStringLiteral("languages"), QStringLiteral("country"), QStringLiteral("city")};
    s.build = [](SettingsSectionContext& context) -> QWidget* { return new LanguagesSection(context.services, context.parent); };
    return s;
}

// Shows a searchable country list in a bottom sheet and returns the chosen code. The result is
// empty both when the sheet cannot be opened and when it is closed without a choice, so callers
// treat the two alike. The parameters are taken by value because the coroutine outlives the call
// that started it.
QCoro::Task<std::optional<QString>> pickCountry(QWidget* context, TranslateFn translate, QString language) {
    const ThemeData& theme = ThemeData::current();
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("countrySheet"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 12, 16, 16);
    layout->setSpacing(10);
    auto* search = new QLineEdit(content);
    search->setObjectName(QStringLiteral("countrySearch"));
    search->setPlaceholderText(translate(QStringLiteral("search")));
    search->setAccessibleName(search->placeholderText());
    search->addAction(material_icon::icon(QStringLiteral("search"), theme.colors.onSurfaceVariant, 20), QLineEdit::LeadingPosition);
    search->setMinimumHeight(44);
    search->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 12px; padding: 0 8px; }")
                              .arg(cssColor(withAlpha(theme.colors.onSurface, 0.3))));
    layout->addWidget(search);
    auto* list = new QListWidget(content);
    list->setObjectName(QStringLiteral("countryList"));
    list->setUniformItemSizes(true);
    list->setMinimumHeight(360);
    list->setFrameShape(QFrame::NoFrame);
    for (const Country& country : country_list::countries(language)) {
        auto* item = new QListWidgetItem(country.flag + QStringLiteral("  ") + country.name, list);
        // The code stored here is what choose() hands back. The accessible text leaves out the
        // flag, so a screen reader gets the name alone.
        item->setData(Qt::UserRole, country.code);
        item->setData(Qt::AccessibleTextRole, country.name);
    }
    layout->addWidget(list, 1);
    // Row i is matched against country i, which holds only while the rows keep the order in which
    // they were added. That is why the filter hides rows and does not remove them; sorting or
    // deleting rows would test the wrong countries.
    QObject::connect(search, &QLineEdit::textChanged, list, [list, language](const QString& typed) {
        const QList<Country>& all = country_list::countries(language);
        for (int i = 0; i < list->count() && i < all.size(); ++i) list->item(i)->setHidden(!country_list::matches(all[i], typed));
    });
    ModalBottomSheet* sheet = ModalBottomSheet::open(context, content, theme.colors.surface, 16);
    if (!sheet) co_return std::nullopt;
    // Shared between the slots and the coroutine, so the value exists for as long as either still
    // refers to it.
    auto picked = std::make_shared<std::optional<QString>>();
    // The code is stored before the sheet is closed, because closing is what lets the waiting
    // coroutine go on and read it.
    auto choose = [sheet, picked](QListWidgetItem* item) {
        if (!item) return;
        *picked = item->data(Qt::UserRole).toString();
        sheet->close();
    };
    // Activation covers the keyboard and a click covers the mouse. Where the platform activates
    // items on a single click both signals may arrive, and both carry the same item.
    QObject::connect(list, &QListWidget::itemActivated, sheet, choose);
    QObject::connect(list, &QListWidget::itemClicked, sheet, choose);
    // Return in the search field takes the topmost row still visible. If the filter leaves rows 4
    // and 9, row 4 is chosen; if it leaves none, nothing happens and the sheet stays open.
    QObject::connect(search, &QLineEdit::returnPressed, sheet, [list, choose] {
        for (int i = 0; i < list->count(); ++i) {
            if (!list->item(i)->isHidden()) return choose(list->item(i));
        }
    });
    search->setFocus();
    // Waits for the sheet to close for whatever reason. After a dismissal nothing has been stored,
    // so the optional returned is empty.
    co_await qCoro(sheet, &ModalOverlay::closed);
    co_return *picked;
}

}  // namespace languages_section

// ---- Reading languages ---------------------------------------------------------------------

ReadingLanguagesField::ReadingLanguagesField(const SettingsSectionServices& services, QWidget* parent)
    : QWidget(parent), _services(services) {
    using namespace languages_section;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(settings_rows::heading(placeText(_services, "languages_reading"), this, 16, true));
    layout->addWidget(settings_rows::note(placeText(_services, "languages_reading_desc"), this));
    auto* chips = new QWidget(this);
    auto* flow = new ChipFlowLayout(chips, 8);
    for (const auto& [tag, name] : language_constants::languageNames()) {
        auto* chip = new QPushButton(name, chips);
        // The object name doubles as the chip's record of its language: chip() searches by it and
        // refresh() cuts the tag out of it. A change to the prefix has to be made in all three
        // places.
        chip->setObjectName(QStringLiteral("languages_chip_") + tag);
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setMinimumHeight(filter_chip::kMinimumHeight);
        const QString code = tag;
        connect(chip, &QPushButton::clicked, this, [this, code] { chipClicked(code); });
        flow->addWidget(chip);
        _chips.append(chip);
    }
    layout->addWidget(chips);
    if (_services.settings) _services.settings->onChange({ThemeProvider::Setting::Language}, this, &ReadingLanguagesField::refresh);
    refresh();
}

// Returns null when no chip was made for the tag.
QAbstractButton* ReadingLanguagesField::chip(const QString& tag) const {
    for (QAbstractButton* c : _chips) {
        if (c->objectName() == QStringLiteral("languages_chip_") + tag) return c;
    }
    return nullptr;
}

// The checked state comes from the settings and not from the last click, so it also undoes a
// toggle that was refused. Removing the prefix turns "languages_chip_pt-BR" into "pt-BR" for the
// comparison. Without settings every chip is off.
void ReadingLanguagesField::refresh() {
    const ThemeData& theme = ThemeData::current();
    const QStringList chosen = _services.settings ? _services.settings->userLanguages() : QStringList();
    for (QAbstractButton* c : _chips) {
        const bool on = chosen.contains(c->objectName().mid(QStringLiteral("languages_chip_").size()));
        c->setChecked(on);
        c->setStyleSheet(filter_chip::styleSheet(theme, on));
    }
}

// Adds the language or removes it, but refuses to empty the list. With "fr" and "en" chosen, a
// click on "en" leaves "fr"; another click on "fr" is then answered with a message and changes
// nothing. A new language goes to the end, so the order of choice is kept.
void ReadingLanguagesField::chipClicked(const QString& tag) {
    ThemeProvider* settings = _services.settings;
    if (!settings) return;
    QStringList languages = settings->userLanguages();
    if (!languages.contains(tag)) {
        languages.append(tag);
    } else if (languages.size() <= 1) {
        AppSnackBar::info(this, languages_section::placeText(_services, "languages_min_one"));
        // The checkable chip has already unchecked itself when the click arrives. Nothing was
        // written to the settings, so this explicit call is what checks it again.
        refresh();
        return;
    } else {
        languages.removeAll(tag);
    }
    settings->setUserLanguages(languages);
    refresh();
}

// ---- Country -------------------------------------------------------------------------------

CountryPickerBox::CountryPickerBox(const SettingsSectionServices& services, QWidget* parent)
    : QAbstractButton(parent), _services(services) {
    setObjectName(QStringLiteral("languages_country"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(languages_section::placeText(_services, "country_label"));
    // A slot cannot await, so the coroutine is handed to zone::spawn, which runs it detached from
    // the click.
    connect(this, &QAbstractButton::clicked, this, [this] { zone::spawn(open()); });
    if (_services.settings) _services.settings->onChange({ThemeProvider::Setting::Language}, this, &CountryPickerBox::refresh);
    refresh();
}

// A code the country list does not know is shown as it is, without a flag. An empty code leaves
// both flag and name empty.
void CountryPickerBox::refresh() {
    const QString code = _services.settings ? _services.settings->country() : QString();
    const std::optional<Country> country = country_list::lookup(code, languages_section::uiLanguageOf(_services));
    _flag = country ? country->flag : QString();
    _name = country ? country->name : code;
    setText(_name);
    update();
}

void CountryPickerBox::paintEvent(QPaintEvent*) {
    const ThemeData& theme = ThemeData::current();
    QPainter painter(this);
    languages_section::paintPlaceBox(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), hasFocus());
    QFont flagFont = font();
    flagFont.setPixelSize(24);
    painter.setFont(flagFont);
    painter.setPen(theme.colors.onSurface);
    painter.drawText(QRect(14, 0, 36, height()), Qt::AlignVCenter | Qt::AlignLeft, _flag);
    QFont nameFont = font();
    nameFont.setPixelSize(15);
    nameFont.setWeight(QFont::DemiBold);
    painter.setFont(nameFont);
    painter.setPen(theme.colors.primary);
    // The name starts at 54 beside a flag and at 14 without one. The 40 taken from the right keeps
    // it clear of the arrow, which begins 36 from the edge. In a box 300 wide that leaves 206 with
    // a flag and 246 without, and longer names are elided.
    const QRect nameArea(_flag.isEmpty() ? 14 : 54, 0, width() - (_flag.isEmpty() ? 14 : 54) - 40, height());
    painter.drawText(nameArea, Qt::AlignVCenter | Qt::AlignLeft, QFontMetrics(nameFont).elidedText(_name, Qt::ElideRight, nameArea.width()));
    material_icon::paint(painter, QRectF(width() - 36, (height() - 24) / 2.0, 24, 24), QStringLiteral("arrow_drop_down"),
                         theme.colors.onSurfaceVariant, 24);
}

void CountryPickerBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// The box may be destroyed while the sheet is open, so self is tested before choose() is called on
// it. A dismissed sheet ends here and leaves the country as it was.
QCoro::Task<> CountryPickerBox::open() {
    QPointer<CountryPickerBox> self(this);
    const TranslateFn tr = _services.translate;
    const QString language = languages_section::uiLanguageOf(_services);
    const std::optional<QString> code = co_await languages_section::pickCountry(this, tr, language);
    if (!self || !code) co_return;
    co_await choose(*code);
}

// Stores the country first, then lets the directory drop its city, then pushes the country. After
// the first await only locals are used until self is tested again, so the directory work is
// carried through even if the box disappears. Without settings nothing happens; without a
// directory the choice is stored and the signal still emitted.
QCoro::Task<> CountryPickerBox::choose(QString code) {
    QPointer<CountryPickerBox> self(this);
    ThemeProvider* settings = _services.settings;
    DirectorySettings* dir = _services.network ? _services.network->directory : nullptr;
    if (!settings) co_return;
    settings->setCountry(code);
    // Setting the country can notify listeners at once, and one of them may destroy this box, so
    // self is tested even though nothing was awaited.
    if (!self) co_return;
    // Reads the value back, so the directory receives what the settings really hold and not what
    // was asked for.
    const QString stored = settings->country();
    if (dir) {
        co_await dir->dropCityForCountryChange(stored);
        // Covers the push alone. A failure there is logged and the signal below is still emitted,
        // whereas an exception from dropping the city leaves the coroutine.
        try {
            co_await dir->syncLocationCountry(stored);
        } catch (...) {
            qWarning().noquote() << QStringLiteral("Hub locationCountry update failed: ") + errorText(std::current_exception());
        }
    }
    if (self) emit countryChangeFinished();
}

// ---- City ----------------------------------------------------------------------------------

CitySection::CitySection(const SettingsSectionServices& services, QWidget* parent) : QWidget(parent), _services(services) {
    using namespace languages_section;
    const ThemeData& theme = ThemeData::current();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(settings_rows::heading(placeText(_services, "settings_city_title"), this, 16, true));
    _description = settings_rows::note(QString(), this);
    _description->setObjectName(QStringLiteral("languages_city_desc"));
    layout->addWidget(_description);
    _pickerRow = new QWidget(this);
    auto* row = new QHBoxLayout(_pickerRow);
    row->setContentsMargins(0, 0, 0, 0);
    auto* box = new CityPickerField(_pickerRow);
    box->setObjectName(QStringLiteral("languages_city_box"));
    box->setAccessibleName(placeText(_services, "settings_open_city_picker_a11y"));
    _cityBox = box;
    // Both labels belong to the box; these pointers let refresh() and lookUp() write into it.
    _cityName = box->name;
    _citySubtitle = box->subtitle;
    connect(box, &QAbstractButton::clicked, this, [this] { zone::spawn(openPicker()); });
    row->addWidget(box, 1);
    auto* clear = new QToolButton(_pickerRow);
    clear->setObjectName(QStringLiteral("languages_city_clear"));
    clear->setIcon(material_icon::icon(QStringLiteral("clear"), theme.colors.primary, 22));
    clear->setToolTip(placeText(_services, "settings_city_clear"));
    clear->setAccessibleName(clear->toolTip());
    clear->setAutoRaise(true);
    // The button changes no label itself. The display follows through refresh(), which is
    // connected to the directory's changed signal below.
    connect(clear, &QToolButton::clicked, this, [this] {
        if (DirectorySettings* dir = _services.network ? _services.network->directory : nullptr) zone::spawn(dir->clearCity());
    });
    _clear = clear;
    row->addWidget(clear);
    layout->addWidget(_pickerRow);
    _share = new SettingsSwitchRow(QString(), placeText(_services, "settings_share_city"), QString(), false, this);
    _share->setObjectName(QStringLiteral("languages_share_city"));
    connect(_share, &SettingsSwitchRow::toggled, this, [this](bool on) { zone::spawn(changeShare(on)); });
    layout->addWidget(_share);
    if (_services.settings) _services.settings->onChange({ThemeProvider::Setting::Language}, this, &CitySection::refresh);
    if (DirectorySettings* dir = _services.network ? _services.network->directory : nullptr) {
        connect(dir, &DirectorySettings::changed, this, &CitySection::refresh);
    }
    refresh();
}

// Derives the whole block from the country, the directory listing and the stored city. Without a
// country the picker row is hidden. Sharing is enabled only for a listed library with a city. A
// listed library without a city gets a disabled, unchecked switch and the hint that a city is
// required.
void CitySection::refresh() {
    using namespace languages_section;
    DirectorySettings* dir = _services.network ? _services.network->directory : nullptr;
    const QString country = _services.settings ? _services.settings->country() : QString();
    const bool listed = dir && dir->listed();
    const std::optional<int> city = dir ? dir->localCityId() : std::nullopt;
    const bool allowed = listed && city.has_value();
    _description->setText(placeText(_services, country.isEmpty() ? "settings_city_requires_country" : "settings_city_local_desc"));
    _pickerRow->setVisible(!country.isEmpty());
    _clear->setVisible(city.has_value());
    _citySubtitle->setVisible(false);
    // Every refresh takes a new number, also when there is no city. If lookup 3 is still running
    // when a refresh moves the counter to 4, its answer is dropped and cannot overwrite the newer
    // text.
    const int generation = ++_lookupGeneration;
    if (!city) {
        _cityName->setText(placeText(_services, "settings_city_pick"));
    } else {
        zone::spawn(lookUp(*city, country, generation));
    }
    // Names the first unmet condition: the listing comes before the city, so an unlisted library
    // without a city is told about the directory.
    _share->setSubtitle(placeText(_services, !listed ? "settings_share_city_requires_directory"
                                             : (!city ? "settings_share_city_requires_city" : "settings_share_city_desc")));
    // dir is used without its own test because allowed can be true only when dir is not null; the
    // order of the two operands matters.
    _share->toggle()->setChecked(allowed && dir->shareCity());
    _share->setEnabled(allowed);
}

// Fills in the city's name once the lookup answers. A failed lookup, an empty answer and an absent
// lookup service all end in the same "unknown" text. The country is taken by value so that it
// survives the suspension.
QCoro::Task<> CitySection::lookUp(int cityId, QString country, int generation) {
    QPointer<CitySection> self(this);
    std::optional<CityChoice> record;
    if (_services.network && _services.network->lookupCity) {
        try {
            record = co_await _services.network->lookupCity(cityId, country);
        } catch (...) {
            record.reset();
        }
    }
    // self comes first because _lookupGeneration is a member and may be read only while the
    // section exists.
    if (!self || generation != _lookupGeneration) co_return;
    _cityName->setText(record ? record->name : languages_section::placeText(_services, "settings_city_unknown"));
    _citySubtitle->setVisible(record && record->subtitle);
    if (record && record->subtitle) _citySubtitle->setText(*record->subtitle);
}

// Needs the picker, the directory and the settings, and does nothing if one is absent. A dismissed
// picker changes nothing. The chosen city is stored locally in every case and sent to the hub only
// while sharing is on.
QCoro::Task<> CitySection::openPicker() {
    QPointer<CitySection> self(this);
    const SettingsNetworkServices* net = _services.network;
    if (!net || !net->pickCity || !net->directory || !_services.settings) co_return;
    const QString country = _services.settings->country();
    const std::optional<CityChoice> picked = co_await net->pickCity(this, country);
    if (!self || !picked) co_return;
    DirectorySettings* dir = net->directory;
    co_await dir->setLocalCityId(picked->id, picked->country);
    if (dir->shareCity()) {
        try {
            // The hub gets the country code in upper case, while the local copy keeps the form the
            // picker returned.
            co_await dir->syncLocationCityId(picked->id, picked->country.toUpper());
        } catch (...) {
            qWarning().noquote() << QStringLiteral("Hub locationCityId update failed: ") + errorText(std::current_exception());
        }
    }
    if (self) emit cityChangeFinished();
}

// The choice is stored before the hub is told. Switching on pushes the stored city and its
// country; switching off pushes two empty optionals, so the hub call is made in both directions. A
// failed push is logged and the stored choice is not rolled back.
QCoro::Task<> CitySection::changeShare(bool share) {
    QPointer<CitySection> self(this);
    DirectorySettings* dir = _services.network ? _services.network->directory : nullptr;
    if (!dir) co_return;
    co_await dir->setShareCity(share);
    const std::optional<int> city = share ? dir->localCityId() : std::nullopt;
    const std::optional<QString> country = share ? std::optional<QString>(dir->localCityCountry()) : std::nullopt;
    try {
        co_await dir->syncLocationCityId(city, country);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Hub locationCityId update failed: ") + errorText(std::current_exception());
    }
    // Emitted after a failed push as well: it reports that the attempt is over, not that it
    // succeeded.
    if (self) emit cityChangeFinished();
}

// ---- The section ---------------------------------------------------------------------------

LanguagesSection::LanguagesSection(const SettingsSectionServices& services, QWidget* parent)
    : QWidget(parent), _services(services) {
    using namespace languages_section;
    const ThemeData& theme = ThemeData::current();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 16);
    layout->setSpacing(6);
    _reading = new ReadingLanguagesField(_services, this);
    layout->addWidget(_reading);
    layout->addSpacing(24);
    layout->addWidget(settings_rows::heading(placeText(_services, "languages_ui"), this, 16, true));
    layout->addWidget(settings_rows::note(placeText(_services, "languages_ui_desc"), this));
    _uiBox = new QComboBox(this);
    _uiBox->setObjectName(QStringLiteral("languages_ui_box"));
    _uiBox->setAccessibleName(placeText(_services, "languages_ui"));
    _uiBox->setMinimumHeight(44);
    _uiBox->setStyleSheet(QStringLiteral("QComboBox { background: %1; border: 1px solid %2; border-radius: 12px; padding: 0 12px; }")
                              .arg(cssColor(withAlpha(theme.colors.surface, 0.8)), cssColor(withAlpha(material_palette::kGrey, 0.35))));
    // Items are added in the order of uiLanguages(), so an index in the box is also an index in
    // that list.
    for (const QString& tag : uiLanguages()) _uiBox->addItem(languageName(tag), tag);
    // The stored locale need not be one of the offered tags; this maps it to one that is, so
    // "fr-CA" shows the entry for "fr".
    const QString selected = selectedUiLanguage(_services.settings ? _services.settings->localeTag() : QStringLiteral("en"));
    _uiBox->setCurrentIndex(std::max<qsizetype>(0, uiLanguages().indexOf(selected)));
    // activated is emitted for a choice by the user and not for setCurrentIndex(), so preselecting
    // the language above does not set the locale.
    connect(_uiBox, &QComboBox::activated, this, [this](int index) {
        // The page rebuilds in the new language: the change waits until this control returns.
        const QString tag = uiLanguages().value(index);
        ThemeProvider* settings = _services.settings;
        // value() yields an empty tag for an index outside the list, which is ignored here.
        if (!settings || tag.isEmpty()) return;
        // The settings object is the timer's context and the lambda captures no this, so the
        // change still goes through if the section is gone by then, and is dropped if the settings
        // are.
        QTimer::singleShot(0, settings, [settings, tag] { settings->setLocale(language_constants::parseLocaleTag(tag)); });
    });
    layout->addWidget(_uiBox);
    layout->addSpacing(24);
    layout->addWidget(settings_rows::heading(placeText(_services, "settings_country"), this, 16, true));
    _country = new CountryPickerBox(_services, this);
    layout->addWidget(_country);
    layout->addSpacing(24);
    // The country box and the city block are not connected to each other here; each reads the
    // country from the settings.
    _city = new CitySection(_services, this);
    layout->addWidget(_city);
}
