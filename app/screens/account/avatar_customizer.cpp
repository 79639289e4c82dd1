/*
 * Shows an avatar as a round picture, offers chips and colour discs to compose one, and stores the
 * result in the settings. A choice goes through apply() into the editor's config, from there to
 * the preview and to the owner's callback. The sheet keeps the last config it was handed and
 * writes it to the settings on save, so closing it drops the edits. Which sections exist is worked
 * out from the config at each rebuild, because the style and the facial hair decide it. Fetched
 * pictures go through one cache shared by the views.
 */
#include "screens/account/avatar_customizer.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "services/cover_cache_manager.h"
#include "services/cover_file_cache.h"
#include "state/theme_provider.h"
#include "theme/material_palette.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/book_form/chip_flow_layout.h"
#include "widgets/controls/material_icon.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/shell/app_images.h"

namespace avatar_images {

namespace {

// The shared cache together with the folder it is to be made in; an empty folder stands for the
// usual root.
struct Slot {
    std::shared_ptr<CoverFileCache> cache;
    QString parentDir;
};

// A local static, so it comes into being at the first call and does not depend on the order in
// which other globals are set up.
Slot& slot() {
    static Slot s;
    return s;
}

}  // namespace

std::shared_ptr<CoverFileCache> cache() {
    Slot& s = slot();
    // Made on first use. The folder is read at that moment and a later change of parentDir has no
    // effect on a cache that exists, which is why resetForTesting() drops the cache too.
    if (!s.cache) {
        CoverFileCache::Config config;
        config.key = QStringLiteral("avatarImagesCache");
        config.parentDir = s.parentDir.isEmpty() ? cover_cache::root() : s.parentDir;
        config.maxObjects = 200;
        s.cache = std::make_shared<CoverFileCache>(config);
    }
    return s.cache;
}

// The next cache() call builds a new one in the given folder, or in the usual root if it is empty.
// Whoever still holds the old shared pointer keeps the old cache alive.
void resetForTesting(const QString& parentDir) {
    slot().cache.reset();
    slot().parentDir = parentDir;
}

}  // namespace avatar_images

namespace avatar_customizer {

// The mascot's own picture is not shipped; the application's mark stands in for it.
QPixmap mascotPicture() {
    // Comes before the path below is read, as that path points into the application's resources.
    app_images::ensureLoaded();
    return QPixmap(QStringLiteral(":/assets/images/shelvio-256.png"));
}

QString languageOf(const ThemeProvider& settings) { return settings.locale().languageCode(); }

// A round disc of one option colour; its check mark and blue ring when it is the marked one.
class ColourDisc final : public QAbstractButton {
public:
    // A key that names no colour gives a grey disc. The mark is fixed here: painting goes by
    // _marked, not by the checked state, so a click changes the look only when the editor builds a
    // new disc.
    ColourDisc(const AvatarOption& option, bool marked, QWidget* parent) : QAbstractButton(parent), _marked(marked) {
        _colour = avatar_options::colourOfKey(option.id).value_or(material_palette::kGrey);
        setFixedSize(50, 50);
        setCursor(Qt::PointingHandCursor);
        setCheckable(true);
        setChecked(marked);
        setAccessibleName(option.label);
        setToolTip(option.label.toHtmlEscaped());
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal ring = _marked ? 3.0 : 1.0;
        // A pen is drawn half to each side of its line, so the outline moves in by half its width.
        // With the ring of 3, the 50 pixel disc gets an ellipse 47 wide, and the stroke ends
        // exactly at the edge.
        const QRectF box = QRectF(rect()).adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2);
        p.setBrush(_colour);
        p.setPen(QPen(_marked ? material_palette::kBlue : material_palette::kGrey300, ring));
        p.drawEllipse(box);
        if (_marked) material_icon::paint(p, QRectF(rect()).adjusted(12, 12, -12, -12), QStringLiteral("check"), Qt::white, 26);
        // The button paints itself completely, so the keyboard focus has to be drawn here as well
        // or it would not be seen.
        if (hasFocus()) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(ThemeData::current().colors.primary, 2, Qt::DotLine));
            p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
    }

private:
    QColor _colour;
    bool _marked;
};

}  // namespace avatar_customizer

// ---- The picture

AvatarImageView::AvatarImageView(int diameter, Failure failure, QWidget* parent)
    : QWidget(parent), _diameter(diameter), _failure(failure) {
    // The diameter is also part of the picture's address, through toUrl(), so size and picture
    // belong together for the life of the view.
    setFixedSize(diameter, diameter);
}

// Ends in one of four states: the mascot, a picture from the cache, a fetch under way, or failed
// when there is no config or no address. The first, second and last are reached before this
// returns.
void AvatarImageView::setConfig(const std::optional<AvatarConfig>& config) {
    // The settings store notifies for many changes: the same picture is not fetched again.
    const QString next = config ? config->toUrl(_diameter) : QString();
    // The background is compared beside the address because paintEvent() takes the mascot's fill
    // from the config. A failed state is left out of the test below, so setting the same config
    // again tries the fetch once more.
    const bool background = config && _config && config->tomekinBackground() == _config->tomekinBackground();
    if (_config && config && next == _url && background && (_state == State::Shown || _state == State::Mascot ||
                                                            _state == State::Loading))
        return;
    _config = config;
    // Makes the answer to any fetch still under way out of date, also when the new config needs no
    // fetch itself.
    const quint64 generation = ++_generation;
    _picture = QPixmap();
    if (config && config->isTomekin()) {
        _url = config->toUrl(_diameter);
        _picture = avatar_customizer::mascotPicture();
        setState(State::Mascot);
        return;
    }
    _url = config ? config->toUrl(_diameter) : QString();
    if (_url.isEmpty()) {
        setState(State::Failed);
        return;
    }
    const std::shared_ptr<CoverFileCache> cache = avatar_images::cache();
    // A picture fetched before shows at once, also with no network.
    if (const std::optional<QString> file = cache->cachedFile(_url)) {
        const QPixmap cached(*file);
        if (!cached.isNull()) {
            _picture = cached;
            setState(State::Shown);
            return;
        }
    }
    // Set before the fetch, so that an answer arriving at once would not be overwritten by the
    // loading state.
    setState(State::Loading);
    QPointer<AvatarImageView> self(this);
    cache->fetch(_url, this, [self, generation](std::optional<QString> path) {
        // The view may be gone, or may want another picture by now. If two hair styles are chosen
        // quickly, the first answer carries the lower number and is dropped, whichever comes last.
        if (!self || self->_generation != generation) return;
        // No path and an unreadable file both give a null pixmap, and both end as failed.
        const QPixmap fetched = path ? QPixmap(*path) : QPixmap();
        self->_picture = fetched;
        self->setState(fetched.isNull() ? State::Failed : State::Shown);
    });
}

// The callers put _picture in place first, so a listener to stateChanged() finds the picture that
// goes with the state.
void AvatarImageView::setState(State state) {
    _state = state;
    update();
    emit stateChanged();
}

void AvatarImageView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(rect());
    const bool mascot = _state == State::Mascot;
    // The mascot's colour is painted here from the config; for other pictures a light grey lies
    // behind any transparent parts.
    const QColor fill = mascot && _config ? avatar_options::mascotBackground(_config->tomekinBackground())
                                          : QColor::fromRgba(0xFFF5F5F5);
    QPainterPath circle;
    circle.addEllipse(box);
    p.fillPath(circle, fill);
    p.setClipPath(circle);
    if (!_picture.isNull()) {
        // Scaled to cover the circle.
        const QSize scaled = _picture.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
        p.drawPixmap(target, _picture);
    } else {
        paintPlaceholder(p);
    }
    if (_ringWidth > 0) {
        // The ring goes over the picture's edge without the clip. Moved in by half its width, it
        // stays inside the widget: a ring of 4 on a view of 200 is an ellipse 196 wide.
        p.setClipping(false);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(_ringColour, _ringWidth));
        const qreal half = _ringWidth / 2.0;
        p.drawEllipse(box.adjusted(half, half, -half, -half));
    }
}

// Called when there is no picture. States other than the three handled here draw nothing over the
// fill.
void AvatarImageView::paintPlaceholder(QPainter& p) {
    const QRectF box(rect());
    const QColor grey = material_palette::kGrey;
    if (_state == State::Loading) {
        // An inset of 0.4 on each side leaves a fifth for the icon: with a diameter of 200 that is
        // 80 off each side and an icon of 40.
        material_icon::paint(p, box.adjusted(_diameter * 0.4, _diameter * 0.4, -_diameter * 0.4, -_diameter * 0.4),
                             QStringLiteral("hourglass_empty"), grey, _diameter / 5);
        return;
    }
    if (_state == State::Failed || _state == State::Empty) {
        const bool person = _failure == Failure::Person;
        const int icon = person ? 60 : 40;
        const QRectF mark((width() - icon) / 2.0, (height() - icon) / 2.0, icon, icon);
        material_icon::paint(p, mark, person ? QStringLiteral("person") : QStringLiteral("error_outline"), grey, icon);
    }
}

// ---- The editor

AvatarCustomizer::AvatarCustomizer(AvatarConfig initial, ThemeProvider& settings, TranslateFn translate,
                                   OnChanged onChanged, QWidget* parent)
    : QWidget(parent),
      _config(std::move(initial)),
      _settings(settings),
      _translate(std::move(translate)),
      _onChanged(std::move(onChanged)),
      _preview(new AvatarImageView(200, AvatarImageView::Failure::ErrorMark, this)),
      _scroll(new QScrollArea(this)) {
    setObjectName(QStringLiteral("avatarCustomizer"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(24);
    _preview->setObjectName(QStringLiteral("avatarPreview"));
    layout->addWidget(_preview, 0, Qt::AlignHCenter);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setStyleSheet(style_sheets::clearScrollArea());
    layout->addWidget(_scroll, 1);
    // The option labels are translated text held by the widgets, so a new language needs new ones.
    // Other changes in the settings leave the editor and its unsaved choices alone.
    connect(&settings, &ThemeProvider::changed, this, [this](ThemeProvider::Settings what) {
        if (what & ThemeProvider::Setting::Language) rebuild();
    });
    rebuild();
}

QList<AvatarCustomizer::Section> AvatarCustomizer::sections() const {
    namespace o = avatar_options;
    // The section list is derived from the config and stored nowhere, so it cannot fall out of
    // step with it. In a section, key is the translation key and the name used from outside, while
    // field is the config value that apply() changes. The human and the robot branch share some
    // keys, but never appear together.
    const QString lang = avatar_customizer::languageOf(_settings);
    const AvatarConfig& c = _config;
    // The fallback is for the mark only: with no eyebrows set, the "default" chip is marked while
    // the config still holds nothing.
    const auto orElse = [](const std::optional<QString>& v, const char* fallback) {
        return std::optional<QString>(v.value_or(QString::fromLatin1(fallback)));
    };
    QList<Section> out;
    // The mascot is no listed style: no chip is marked for it.
    out.append({QStringLiteral("avatar_style"), QStringLiteral("style"), o::styles(lang),
                c.isTomekin() ? std::nullopt : std::optional<QString>(c.style())});
    if (o::isHuman(c.style())) {
        out.append({"avatar_expression", "mouth", o::mouths(lang), orElse(c.mouth(), "smile")});
        out.append({"avatar_eyebrows", "eyebrows", o::eyebrowStyles(lang), orElse(c.eyebrows(), "default")});
        out.append({"avatar_hair_style", "hairStyle", o::hairStyles(lang), orElse(c.hairStyle(), "shortFlat")});
        // These two styles get no facial hair sections, so choose() with those keys does nothing
        // for them.
        if (c.style() != QLatin1String("woman") && c.style() != QLatin1String("girl")) {
            out.append({"avatar_facial_hair", "facialHair", o::facialHairStyles(lang), orElse(c.facialHair(), "none")});
            // The colour is offered only with a beard or the like to colour. Choosing "none" makes
            // this section vanish at the next rebuild.
            if (c.facialHair() && *c.facialHair() != QLatin1String("none"))
                out.append({"avatar_facial_hair_color", "facialHairColor", o::hairColors(),
                            orElse(c.facialHairColor(), "000000"), true});
        }
        out.append({"avatar_skin_color", "skinColor", o::skinColors(lang), orElse(c.skinColor(), "ffdbb4"), true});
        out.append({"avatar_hair_color", "hairColor", o::hairColors(), orElse(c.hairColor(), "000000"), true});
        out.append({"avatar_accessories", "accessories", o::accessories(lang), orElse(c.accessories(), "none")});
        out.append({"avatar_clothing", "clothing", o::clothing(lang), orElse(c.clothing(), "hoodie")});
    } else if (o::isRobot(c.style())) {
        // A robot uses the human fields for its own parts: skinColor holds the base colour and
        // hairStyle the top. The base colour has no fallback, so none is marked until one is
        // chosen.
        out.append({"avatar_skin_color", "skinColor", o::robotBaseColors(), c.skinColor(), true});
        out.append({"avatar_hair_style", "hairStyle", o::robotTops(lang), orElse(c.hairStyle(), "antenna")});
        out.append({"avatar_eyes", "eyes", o::robotEyes(lang), orElse(c.eyes(), "eva")});
        out.append({"avatar_expression", "mouth", o::robotMouths(lang), orElse(c.mouth(), "smile01")});
    }
    return out;
}

QStringList AvatarCustomizer::sectionKeys() const {
    QStringList keys;
    for (const Section& s : sections()) keys.append(s.key);
    return keys;
}

// Gives an id only if the section has an option with it. A value in the config that the list does
// not offer comes back empty, like an unknown section.
std::optional<QString> AvatarCustomizer::markedIn(const QString& sectionKey) const {
    for (const Section& s : sections()) {
        if (s.key != sectionKey) continue;
        for (const AvatarOption& option : s.options)
            if (s.marked && option.id == *s.marked) return option.id;
        return std::nullopt;
    }
    return std::nullopt;
}

// Does what a click on the option does, by section key. A key that the present style does not show
// is ignored; the id is passed on without being looked up among the options.
void AvatarCustomizer::choose(const QString& sectionKey, const QString& id) {
    for (const Section& s : sections()) {
        if (s.key == sectionKey) {
            apply(s.field, id);
            return;
        }
    }
}

void AvatarCustomizer::apply(const QString& field, const QString& id) {
    // The style has its own function instead of a place in the table below, where one choice sets
    // one field.
    if (field == QLatin1String("style")) {
        _config = avatar_options::chooseStyle(_config, id);
    } else {
        // Starts with nothing set, and the loop fills the one member whose name matches. A field
        // name missing from the table would change nothing, so a new section in sections() needs
        // its entry here too.
        AvatarConfig::Changes c;
        const std::pair<const char*, std::optional<QString>*> targets[] = {
            {"hairStyle", &c.hairStyle}, {"facialHair", &c.facialHair}, {"facialHairColor", &c.facialHairColor},
            {"skinColor", &c.skinColor}, {"hairColor", &c.hairColor},   {"accessories", &c.accessories},
            {"clothing", &c.clothing},   {"mouth", &c.mouth},           {"eyes", &c.eyes},
            {"eyebrows", &c.eyebrows},
        };
        for (const auto& [name, target] : targets)
            if (field == QLatin1String(name)) *target = id;
        _config = _config.copyWith(c);
    }
    // From the event loop: the chip that was clicked is among the widgets rebuilt.
    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
    // Preview and owner learn of the choice at once, before the queued rebuild. When that calls
    // setConfig() again with the same config, a picture shown or loading is not fetched twice.
    _preview->setConfig(_config);
    if (_onChanged) _onChanged(_config);
}

QWidget* AvatarCustomizer::buildSection(const Section& section, QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("avatarSection"));
    card->setProperty("sectionKey", section.key);
    QPalette pal = card->palette();
    card->setAutoFillBackground(false);
    // The fill is the surface colour moved slightly, lighter in a dark theme and darker in a light
    // one, so the card stands out in both.
    card->setStyleSheet(QStringLiteral("QFrame#avatarSection { %1 }")
                            .arg(style_sheets::roundedFill(theme.colors.dark ? theme.colors.surface.lighter(130)
                                                                             : theme.colors.surface.darker(103),
                                                           12)));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    auto* title = new QLabel(_translate(section.key), card);
    title->setTextFormat(Qt::PlainText);
    QFont f = title->font();
    f.setPixelSize(16);
    f.setBold(true);
    title->setFont(f);
    layout->addWidget(title);
    auto* wrap = new QWidget(card);
    auto* flow = new ChipFlowLayout(wrap, section.colours ? 12 : 8);
    // Colour discs paint themselves and need no style; the sheet below is for text chips.
    if (!section.colours) {
        const ChipSpec& chip = theme.chip;
        wrap->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: %4px;"
                           " padding: 6px 12px; font-weight: 500; }"
                           " QPushButton:checked { background: %5; border-color: %6; }"
                           " QPushButton:focus { border-color: %6; }")
                .arg(chip.background.name(QColor::HexArgb), theme.colors.onSurface.name(),
                     chip.border.name(QColor::HexArgb), QString::number(chip.radius), chip.selected.name(QColor::HexArgb),
                     theme.colors.primary.name()));
    }
    for (const AvatarOption& option : section.options) {
        // With no marked value, as for the mascot in the style section, all the buttons stay
        // unchecked.
        const bool marked = section.marked && *section.marked == option.id;
        QAbstractButton* button = nullptr;
        if (section.colours) {
            button = new avatar_customizer::ColourDisc(option, marked, wrap);
        } else {
            auto* chip = new QPushButton(option.label, wrap);
            chip->setCheckable(true);
            chip->setChecked(marked);
            chip->setCursor(Qt::PointingHandCursor);
            button = chip;
        }
        button->setObjectName(QStringLiteral("avatarOption_") + option.id);
        // Copied for the lambda, because the section is a temporary of rebuild() and does not live
        // until the click.
        const QString field = section.field;
        const QString id = option.id;
        connect(button, &QAbstractButton::clicked, this, [this, field, id, marked] {
            // A click on the marked chip would unselect it: nothing changes.
            if (marked) {
                rebuild();
                return;
            }
            apply(field, id);
        });
        flow->addWidget(button);
    }
    layout->addWidget(wrap);
    Q_UNUSED(pal);
    return card;
}

// Replaces the whole list of cards, since one choice can add or remove sections. The preview is a
// lasting widget and is just given the config again.
void AvatarCustomizer::rebuild() {
    _preview->setConfig(_config);
    auto* list = new QWidget;
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(16, 0, 16, 16);
    layout->setSpacing(16);
    for (const Section& s : sections()) layout->addWidget(buildSection(s, list));
    layout->addStretch(1);
    // Read before setWidget(), which deletes the old list. Without this the page would jump back
    // to the top after each choice far down; the first time there is no list and it starts at 0.
    const int scrolled = _list ? _scroll->verticalScrollBar()->value() : 0;
    _scroll->setWidget(list);
    _list = list;
    _scroll->verticalScrollBar()->setValue(scrolled);
}

// ---- The sheet

AvatarConfig AvatarSheet::startingConfig(const ThemeProvider& settings) {
    // Both nothing stored and a document that cannot be read lead to the default. The stored one
    // is not touched here; it is replaced when the user saves.
    if (settings.avatarConfig()) {
        try {
            return AvatarConfig::fromJson(*settings.avatarConfig());
        } catch (const std::exception&) {
            // A stored document of the wrong kinds is edited from the default.
        }
    }
    return AvatarConfig::defaultConfig();
}

AvatarSheet::AvatarSheet(ThemeProvider& settings, TranslateFn translate, QWidget* parent)
    : QDialog(parent), _settings(settings), _translate(std::move(translate)), _edited(startingConfig(settings)) {
    setObjectName(QStringLiteral("avatarSheet"));
    setWindowTitle(_translate(QStringLiteral("customize_avatar")));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 12, 0, 0);
    layout->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 0, 8, 0);
    auto* title = new QLabel(_translate(QStringLiteral("customize_avatar")), this);
    title->setTextFormat(Qt::PlainText);
    QFont f = title->font();
    f.setPixelSize(22);
    title->setFont(f);
    header->addWidget(title, 1);
    _close = new QPushButton(this);
    _close->setObjectName(QStringLiteral("avatarSheetClose"));
    _close->setIcon(material_icon::icon(QStringLiteral("close"), ThemeData::current().colors.onSurface, 24));
    _close->setToolTip(_translate(QStringLiteral("close")).toHtmlEscaped());
    _close->setAccessibleName(_translate(QStringLiteral("close")));
    _close->setProperty("variant", QStringLiteral("text"));
    _close->setAutoDefault(false);
    header->addWidget(_close);
    layout->addLayout(header);
    // The editor works on its own copy and hands each new config back through the callback, so
    // _edited is what save() writes. If nothing is chosen, that is the starting config.
    _customizer = new AvatarCustomizer(_edited, settings, _translate,
                                       [this](const AvatarConfig& config) { _edited = config; }, this);
    layout->addWidget(_customizer, 1);
    _save = new QPushButton(_translate(QStringLiteral("save_changes")), this);
    _save->setObjectName(QStringLiteral("avatarSheetSave"));
    _save->setMinimumHeight(50);
    QFont bf = _save->font();
    bf.setPixelSize(16);
    bf.setBold(true);
    _save->setFont(bf);
    // Buttons in a dialog are auto-default unless told otherwise, and Enter would press one; here
    // neither saving nor closing happens that way.
    _save->setAutoDefault(false);
    auto* saveRow = new QHBoxLayout;
    saveRow->setContentsMargins(16, 16, 16, 16);
    saveRow->addWidget(_save);
    layout->addLayout(saveRow);
    connect(_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(_save, &QPushButton::clicked, this, &AvatarSheet::save);
    // At most 640 wide, and 85 percent of the window's height but no less than 400: a window of
    // 1200 by 800 gives 640 by 680, while one 400 high would give 340 and is raised to 400.
    // Without a parent the layout decides.
    if (parent && parent->window()) {
        const QSize area = parent->window()->size();
        resize(std::min(area.width(), 640), std::max(400, area.height() * 85 / 100));
    }
}

void AvatarSheet::save() {
    // The success message belongs on the window behind, as the sheet itself is closing by then.
    // Without a parent there is none to show it on.
    QWidget* host = parentWidget() ? parentWidget()->window() : nullptr;
    try {
        _settings.setAvatarConfig(_edited.toJson());
    } catch (const std::exception& e) {
        // The error appears on the sheet, which stays open with the edits, so the user can try
        // again.
        AppSnackBar::error(this, _translate(QStringLiteral("error_saving_avatar")) + QStringLiteral(": ") +
                                     QString::fromUtf8(e.what()));
        return;
    }
    accept();
    if (host) AppSnackBar::success(host, _translate(QStringLiteral("avatar_updated")));
}
