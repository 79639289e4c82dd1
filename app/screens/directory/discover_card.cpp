/*
 * Draws one library of the directory as a card and turns taps on it into navigation, a filtered
 * listing or a follow. Follow state is read from the hub provider whenever its changed signal
 * arrives, and rebuild() replaces the content if that state differs from what is drawn. The
 * actions run as coroutines that ask the provider for a change and leave the redrawing to that
 * signal. A follow or unfollow can outlast the card, so those coroutines copy what they need and
 * check a QPointer after waiting.
 */
#include "screens/directory/discover_card.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "state/app_context.h"
#include "state/hub_directory_provider.h"
#include "state/theme_provider.h"
#include "services/translation_service.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/counted_spawn.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/dialog_outcome.h"
#include "widgets/controls/hub_location_label.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/shell/shell_navigator.h"

namespace {

const QColor kDiscoverBlue(0xFF3A7186u);
const QColor kDiscoverTeal(0xFF3D8B83u);

// The toolkit's default tertiary colour: the schemes carry none.
QColor discoverTertiary(const ThemeData& t) { return t.colors.dark ? QColor(0xEFB8C8) : QColor(0x7D5260); }

// The round letter badge, in a gradient or the tertiary colour.
class DiscoverLetterBadge final : public QLabel {
public:
    DiscoverLetterBadge(const QString& letter, bool own, QWidget* parent) : QLabel(letter, parent), _own(own) {
        setFixedSize(44, 44);
        setAlignment(Qt::AlignCenter);
        QFont f = font();
        f.setPixelSize(18);
        f.setWeight(QFont::Bold);
        setFont(f);
    }

protected:
    // Reads the theme at each paint, so a changed theme needs no more than a repaint. The pen is
    // off while the disc is drawn, which keeps it free of an outline, and is set again for the
    // letter.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeData& t = ThemeData::current();
        if (_own) {
            p.setBrush(discoverTertiary(t));
        } else {
            QLinearGradient g(rect().topLeft(), rect().bottomRight());
            g.setColorAt(0, kDiscoverBlue);
            g.setColorAt(1, kDiscoverTeal);
            p.setBrush(g);
        }
        p.setPen(Qt::NoPen);
        p.drawEllipse(rect());
        // The dark scheme's tertiary is a pale pink on which white would hardly show, so the own
        // badge takes a dark ink there. The gradient is the same in both schemes and keeps white.
        p.setPen(_own && t.colors.dark ? QColor(0x49, 0x25, 0x32) : QColor(Qt::white));
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool _own;
};

// A flat chip with a pin and the place line; the line follows the city look-up of a label kept
// out of sight.
class DiscoverPlaceChip final : public QPushButton {
public:
    DiscoverPlaceChip(const HubProfile& profile, QWidget* parent) : QPushButton(parent) {
        const ThemeData& t = ThemeData::current();
        setCursor(Qt::PointingHandCursor);
        setIcon(material_icon::icon(QStringLiteral("place"), t.colors.onSurfaceVariant, 14));
        setIconSize(QSize(14, 14));
        setStyleSheet(QStringLiteral("QPushButton { color: %1; font-size: 12px; background: transparent; border: 1px solid %2;"
                                     " border-radius: 11px; padding: 2px 8px 2px 6px; }"
                                     "QPushButton:hover { background: %3; } QPushButton:focus { border: 2px solid %4; }")
                          .arg(t.colors.onSurfaceVariant.name(), cssColor(withAlpha(t.colors.onSurfaceVariant, 0.3)),
                               cssColor(withAlpha(t.colors.onSurface, 0.06)), t.colors.primary.name()));
        // The label is a child of the button only for its text. The button shows what the label
        // can say at once and takes the text again when the look-up ends.
        _label = new HubLocationLabel(profile.locationCountry, profile.locationCityId, this);
        _label->hide();
        setText(_label->fullText());
        connect(_label, &HubLocationLabel::lookupFinished, this, [this] { setText(_label->fullText()); });
    }

private:
    HubLocationLabel* _label;
};

TranslateFn discoverTranslate(AppContext& context) {
    // The closure holds the settings object, not a locale, so the language is read when the lookup
    // asks for it.
    ThemeProvider* settings = &context.settings();
    return TranslationService::lookupFor([settings] { return settings->locale(); });
}

}  // namespace

// ---- FollowChip

FollowChip::FollowChip(const QString& label, bool filled, const QColor& color, bool isDark, bool active, QWidget* parent)
    : QAbstractButton(parent), _filled(filled), _color(color), _isDark(isDark), _active(active) {
    setText(label);
    setAccessibleName(label);
    QFont f = font();
    f.setPixelSize(12);
    f.setWeight(QFont::DemiBold);
    setFont(f);
    setFocusPolicy(active ? Qt::StrongFocus : Qt::NoFocus);
    // Even an inert chip stays enabled: an enabled button takes the left click itself, so a tap on
    // a pending chip does not reach the card and open the catalogue.
    setEnabled(true);
    if (active) setCursor(Qt::PointingHandCursor);
}

// Leaves 14 pixels on either side of the centred text: a label 60 pixels wide gives a chip of 88
// by 30.
QSize FollowChip::sizeHint() const { return {fontMetrics().horizontalAdvance(text()) + 28, 30}; }

void FollowChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset of one pixel keeps the outline inside the widget even at its focus width of 2. At
    // the hinted height of 30 the box is 28 high and the radius 14, which makes the ends fully
    // round.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = box.height() / 2;
    QColor fill = Qt::transparent;
    QColor border = withAlpha(_color, _filled ? 0.4 : 0.25);
    QColor ink = _color;
    if (_filled) {
        fill = withAlpha(_color, _isDark ? 0.25 : 0.10);
        if (_isDark) ink = withAlpha(_color, 0.9);
    } else {
        ink = withAlpha(_color, 0.6);
    }
    // Comes after the resting fill to override it. Only an active chip reacts, with a stronger
    // tint than at rest: 0.32 against 0.25 on dark, 0.16 against 0.10 on light.
    if (_active && (isDown() || underMouse())) fill = withAlpha(_color, _isDark ? 0.32 : 0.16);
    p.setPen(QPen(hasFocus() ? _color : border, hasFocus() ? 2 : 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, radius, radius);
    p.setPen(ink);
    p.setFont(font());
    p.drawText(box, Qt::AlignCenter, text());
}

// ---- DiscoverCard

DiscoverCard::DiscoverCard(HubProfile profile, AppContext& context, QWidget* parent)
    : DiscoverCard(std::move(profile), Dependencies{&context.hubDirectory(), &context.shellNavigator(), discoverTranslate(context)},
                   parent) {}

DiscoverCard::DiscoverCard(HubProfile profile, Dependencies deps, QWidget* parent)
    : QWidget(parent), _profile(std::move(profile)), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("discoverCard"));
    // Without a lookup the keys themselves are shown, and the rest of the class can call translate
    // without testing it.
    if (!_deps.translate) _deps.translate = [](const QString& key) { return key; };
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the card when the pointer enters or leaves; paintEvent() relies on that for
    // its hover colour.
    setAttribute(Qt::WA_Hover);
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(14, 12, 14, 12);
    if (_deps.hub) connect(_deps.hub, &HubDirectoryProvider::changed, this, &DiscoverCard::rebuild);
    // This first call draws in any case, because _content is still null.
    rebuild();
}

DiscoverCard::~DiscoverCard() = default;

// Starts a task under the counter that runningTasks() reports. Only follow taps come through here:
// openCatalogue() and filterByPlace() use zone::spawn directly and are not counted.
void DiscoverCard::spawn(QCoro::Task<> task) {
    zone::spawnCounted(std::move(task), _running);
}

// Compares the card's node id with the one in the provider's own configuration. Without a provider
// or a configuration no card counts as the own one.
bool DiscoverCard::isOwnLibrary() const {
    if (!_deps.hub) return false;
    const std::optional<DirectoryConfig>& config = _deps.hub->config();
    return config && config->nodeId == _profile.nodeId;
}

// The own library is ruled out first, so its card never shows the request row.
bool DiscoverCard::wantsToFollow() const {
    return !isOwnLibrary() && _deps.hub && _deps.hub->follows().hasIncomingFollowRequestFrom(_profile.nodeId);
}

// Gathers the facts and leaves the decision to the rules. Without a provider the library counts as
// neither busy nor followed, so the card can still be drawn.
directory_rules::FollowControl DiscoverCard::followControl() const {
    const bool busy = _deps.hub && _deps.hub->isBusy(_profile.nodeId);
    const std::optional<QString> status = _deps.hub ? _deps.hub->follows().followStatusFor(_profile.nodeId) : std::nullopt;
    return directory_rules::followControlFor(busy, status, _profile.requiresApproval);
}

// Draws the content anew if one of three facts changed: own library, incoming request, follow
// control. They are joined to a key, so not own, with a request and a control of value 2 gives
// "012". The profile stays as it was given to the constructor and needs no place in the key. A new
// fact that affects the drawing has to be added to it, or the card will keep its old look.
void DiscoverCard::rebuild() {
    using directory_rules::FollowControl;
    const bool own = isOwnLibrary();
    const bool wants = wantsToFollow();
    const FollowControl control = followControl();
    const QString key = QStringLiteral("%1%2%3").arg(own).arg(wants).arg(int(control));
    if (key == _drawnKey && _content) return;
    _drawnKey = key;
    // The chip is about to be replaced by a new widget, which would lose the keyboard focus. It is
    // noted here and handed to the new chip, if there is one, at the end.
    const bool chipHadFocus = _chip && _chip->hasFocus();
    if (_content) {
        _layout->removeWidget(_content);
        _content->hide();
        // Deletion waits for the event loop, since this can run while a click on the old chip is
        // still being handled. Hiding the content first keeps old and new from showing together.
        _content->deleteLater();
    }
    // These pointed into the discarded content. Parts that are not created again below have to
    // stay null, because the accessors pass the pointers on as they are.
    _badge = nullptr;
    _ownTag = nullptr;
    _place = nullptr;
    _chip = nullptr;
    _busy = nullptr;
    _wants = nullptr;
    const ThemeData& t = ThemeData::current();
    const TranslateFn& tr = _deps.translate;
    _content = new QWidget(this);
    _content->setObjectName(QStringLiteral("discoverContent"));
    // The card paints its own surface under everything.
    _content->setStyleSheet(QStringLiteral("#discoverContent, #discoverContent QLabel { background: transparent; }"));
    auto* column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    _badge = new DiscoverLetterBadge(directory_rules::badgeLetter(_profile.displayName), own, _content);
    _badge->setObjectName(QStringLiteral("discoverBadge"));
    top->addWidget(_badge, 0, Qt::AlignTop);

    auto* middle = new QVBoxLayout;
    middle->setSpacing(4);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    auto* name = new QLabel(_profile.displayName, _content);
    name->setObjectName(QStringLiteral("discoverName"));
    name->setWordWrap(true);
    name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 4);
    QFont nf = name->font();
    nf.setPixelSize(15);
    nf.setWeight(QFont::DemiBold);
    name->setFont(nf);
    // Two lines of this font plus 2 pixels: with a line spacing of 18 the cap is 38, and the rest
    // of a longer name is cut off.
    name->setMaximumHeight(QFontMetrics(nf).lineSpacing() * 2 + 2);
    nameRow->addWidget(name, 1);
    if (own) {
        _ownTag = new QLabel(tr(QStringLiteral("directory_your_library")), _content);
        _ownTag->setObjectName(QStringLiteral("discoverOwnTag"));
        const QColor tertiary = discoverTertiary(t);
        _ownTag->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 2px 8px; font-size: 11px;")
                                   .arg(cssColor(withAlpha(tertiary, 0.15)), tertiary.name()));
        nameRow->addWidget(_ownTag, 0, Qt::AlignTop);
    }
    middle->addLayout(nameRow);
    auto* details = new QHBoxLayout;
    details->setSpacing(8);
    details->addWidget(text_labels::icon(QStringLiteral("menu_book"), t.colors.onSurfaceVariant, 16, _content));
    auto* count = new QLabel(QString::number(_profile.bookCount), _content);
    count->setObjectName(QStringLiteral("discoverCount"));
    count->setStyleSheet(style_sheets::ink(t.colors.onSurfaceVariant.name()));
    details->addWidget(count);
    // The chip needs a country, because filterByPlace() does nothing without one.
    if (_profile.locationCountry && !_profile.locationCountry->isEmpty()) {
        auto* place = new DiscoverPlaceChip(_profile, _content);
        place->setObjectName(QStringLiteral("discoverPlace"));
        place->setAccessibleName(tr(QStringLiteral("directory_filter_by_location_a11y")));
        connect(place, &QAbstractButton::clicked, this, &DiscoverCard::filterByPlace);
        _place = place;
        details->addWidget(place);
    }
    if (_profile.requiresApproval) {
        QLabel* shield = text_labels::icon(QStringLiteral("shield"), t.colors.onSurfaceVariant, 16, _content);
        shield->setObjectName(QStringLiteral("discoverApproval"));
        details->addWidget(shield);
    }
    details->addStretch(1);
    middle->addLayout(details);
    top->addLayout(middle, 1);

    // Tested before the follow control, so the own library gets a chevron whatever its follow
    // state; both _chip and _busy then stay null.
    if (own) {
        top->addWidget(text_labels::icon(QStringLiteral("chevron_right"), t.colors.onSurfaceVariant, 24, _content), 0, Qt::AlignVCenter);
    } else if (control == FollowControl::Busy) {
        auto* busy = new ProgressSpinner(t.colors.primary, 20, 2.5, _content);
        busy->setObjectName(QStringLiteral("discoverBusy"));
        _busy = busy;
        top->addWidget(busy, 0, Qt::AlignVCenter);
    } else {
        // A pending follow offers no action here: its chip is drawn hollow, takes no focus and
        // gets no click handler. The other states share one handler, which works out for itself
        // what the tap means.
        const bool pending = control == FollowControl::Pending;
        const QColor color = control == FollowControl::Following ? t.colors.primary
                             : pending                           ? t.colors.onSurfaceVariant
                                                                 : kDiscoverBlue;
        _chip = new FollowChip(directory_rules::followControlLabel(control, tr), !pending, color, t.colors.dark, !pending, _content);
        _chip->setObjectName(QStringLiteral("discoverFollow"));
        if (!pending) connect(_chip, &QAbstractButton::clicked, this, [this] { spawn(onFollowTapped()); });
        top->addWidget(_chip, 0, Qt::AlignVCenter);
    }
    column->addLayout(top);

    if (wants) {
        auto* wantsRow = new QFrame(_content);
        wantsRow->setObjectName(QStringLiteral("discoverWants"));
        wantsRow->setStyleSheet(QStringLiteral("#discoverWants { background: %1; border-radius: 8px; } #discoverWants QLabel { color: %2; }")
                                    .arg(cssColor(withAlpha(kDiscoverBlue, 0.12)), (t.colors.dark ? kDiscoverBlue.lighter(170) : kDiscoverBlue).name()));
        auto* wl = new QHBoxLayout(wantsRow);
        wl->setContentsMargins(8, 4, 10, 4);
        wl->setSpacing(6);
        wl->addWidget(text_labels::icon(QStringLiteral("person_add"), t.colors.dark ? kDiscoverBlue.lighter(170) : kDiscoverBlue, 16, wantsRow));
        wl->addWidget(new QLabel(tr(QStringLiteral("directory_wants_to_follow_you")), wantsRow));
        _wants = wantsRow;
        column->addWidget(wantsRow, 0, Qt::AlignLeft);
    }
    if (_profile.description && !_profile.description->isEmpty()) {
        // Line breaks and runs of spaces become single spaces, so that blank lines do not use up
        // the two lines the text may take.
        auto* description = new QLabel(_profile.description->simplified(), _content);
        description->setObjectName(QStringLiteral("discoverDescription"));
        description->setWordWrap(true);
        description->setStyleSheet(style_sheets::ink(t.colors.onSurfaceVariant.name()));
        QFont df = description->font();
        df.setPixelSize(13);
        description->setFont(df);
        description->setMaximumHeight(QFontMetrics(df).lineSpacing() * 2 + 2);
        column->addWidget(description);
    }
    _layout->addWidget(_content);
    // The parts are separate labels, so the card carries one sentence for screen readers. It
    // depends on the same facts as the key and is renewed with them.
    setAccessibleName(directory_rules::cardAccessibleLabel(_profile, own, wants, tr));
    if (chipHadFocus && _chip) _chip->setFocus();
    update();
}

void DiscoverCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeData& t = ThemeData::current();
    // The margin leaves room for the shadow within the widget, with more below than above: a card
    // of 300 by 100 gets a box of 296 by 94.
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -4);
    AppDesign::paintShadows(p, box, 14, AppDesign::subtleShadow());
    const bool own = isOwnLibrary();
    QColor fill = t.card.color.isValid() ? t.card.color : t.colors.surface;
    // Hovering takes three percent off each channel, so a white of 255 becomes 247.
    if (underMouse()) fill = QColor::fromRgbF(fill.redF() * 0.97f, fill.greenF() * 0.97f, fill.blueF() * 0.97f);
    p.setBrush(fill);
    // Focus comes before ownership: a focused own card shows the primary colour, and its tertiary
    // border returns when the focus leaves.
    const QColor border = hasFocus() ? t.colors.primary : own ? discoverTertiary(t) : withAlpha(t.colors.onSurface, 0.1);
    p.setPen(QPen(border, hasFocus() || own ? 1.5 : 1));
    p.drawRoundedRect(box, 14, 14);
}

// Acts on the release and only inside the card, so a press can still be called off by dragging
// away. The labels of the content let their clicks through to here, while the chips keep theirs.
void DiscoverCard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        openCatalogue();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void DiscoverCard::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        openCatalogue();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Encodes the node id so that it stays one segment of the path: an id "a/b" becomes "a%2Fb" and
// does not add a level to the route.
void DiscoverCard::openCatalogue() {
    if (!_deps.navigator) return;
    const QString location = QStringLiteral("/directory/") + QString::fromLatin1(QUrl::toPercentEncoding(_profile.nodeId));
    // The navigator and the path are parameters and not captures. Parameters are copied into the
    // coroutine's frame, whereas captures would live in the lambda, a temporary that is gone once
    // this statement ends while the push may still be waiting.
    zone::spawn([](ShellNavigator* navigator, QString to) -> QCoro::Task<> {
        const QVariant noExtra;
        co_await navigator->push(to, noExtra);
    }(_deps.navigator, location));
}

// Lists the libraries of this one's country and, if it is known, its city. The query is a new one,
// so no filter of an earlier listing is carried over.
void DiscoverCard::filterByPlace() {
    if (!_deps.hub || !_profile.locationCountry) return;
    HubDirectoryQuery query;
    query.search = QString();
    query.country = _profile.locationCountry;
    // A city of 0 lifts the city filter: the whole country is listed.
    query.cityId = _profile.locationCityId.value_or(0);
    zone::spawn(_deps.hub->listing().loadDirectory(query));
}

// Reads the state again at the tap, as it may have moved on since the chip was drawn. Following
// leads to the confirmation, Follow and Request send the follow, and the remaining states end
// here, so a tap during a running request does not send a second one.
QCoro::Task<> DiscoverCard::onFollowTapped() {
    using directory_rules::FollowControl;
    if (!_deps.hub) co_return;
    const FollowControl control = followControl();
    if (control == FollowControl::Following) {
        co_await confirmUnfollow();
        co_return;
    }
    if (control != FollowControl::Follow && control != FollowControl::Request) co_return;
    // The card can be deleted during the wait. What is needed afterwards is therefore held in
    // locals, and self is tested before any member is touched. The provider is held by a plain
    // pointer and has to outlive the wait.
    QPointer<DiscoverCard> self(this);
    HubDirectoryProvider* hub = _deps.hub;
    const QString nodeId = _profile.nodeId;
    const bool approval = _profile.requiresApproval;
    const bool followed = co_await hub->follow(nodeId);
    if (!self) co_return;
    // Success takes both signs: a true result and no error left on the provider. The wording then
    // depends on whether the library has to approve the follow.
    if (followed && !hub->actionError()) {
        AppSnackBar::success(this, _deps.translate(approval ? QStringLiteral("directory_follow_request_sent")
                                                            : QStringLiteral("directory_follow_success")));
    } else {
        AppSnackBar::error(this, _deps.translate(QStringLiteral("directory_follow_error")));
    }
}

QCoro::Task<> DiscoverCard::confirmUnfollow() {
    // A reference into the card, so it may be used only before the wait; nothing after it
    // translates a text.
    const TranslateFn& tr = _deps.translate;
    // Belongs to the window and not to the card, so a directory change that removes the card does
    // not take an open question with it.
    auto* dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("discoverUnfollowDialog"));
    dialog->setWindowTitle(tr(QStringLiteral("directory_unfollow_title")));
    auto* dl = new QVBoxLayout(dialog);
    auto* heading = new QLabel(tr(QStringLiteral("directory_unfollow_title")), dialog);
    QFont hf = heading->font();
    hf.setPixelSize(18);
    hf.setWeight(QFont::DemiBold);
    heading->setFont(hf);
    dl->addWidget(heading);
    auto* text = new QLabel(tr(QStringLiteral("directory_unfollow_confirm")), dialog);
    text->setWordWrap(true);
    dl->addWidget(text);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* cancel = buttons->addButton(tr(QStringLiteral("cancel")), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("discoverUnfollowCancel"));
    QPushButton* confirm = buttons->addButton(tr(QStringLiteral("directory_unfollow")), QDialogButtonBox::AcceptRole);
    confirm->setObjectName(QStringLiteral("discoverUnfollowConfirm"));
    confirm->setStyleSheet(style_sheets::ink(ThemeData::current().colors.error.name()));
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    dl->addWidget(buttons);
    QPointer<DiscoverCard> self(this);
    HubDirectoryProvider* hub = _deps.hub;
    const QString nodeId = _profile.nodeId;
    QCoro::Task<bool> answer = awaitAcceptance(this, dialog);
    const bool yes = co_await std::move(answer);
    // The dialog pointer is used again only after an acceptance; on any other answer this method
    // leaves the dialog alone.
    if (yes) dialog->deleteLater();
    // An answer given after the card has gone is dropped, even if it was a yes.
    if (!yes || !self || !hub) co_return;
    // A failed unfollow leaves the chip as it was: the follow list is not reloaded.
    co_await hub->unfollow(nodeId);
}
