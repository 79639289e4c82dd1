/*
 * Shows short help in a modal bottom sheet above the widget that asked for it. Two buttons lead
 * there: HelpAffordance looks a topic up in the registry, while ContextualHelpIconButton carries
 * its own texts, which screen_help supplies per screen. Titles, texts and tips travel as
 * translation keys and become words only in the sheet's constructor. The sheet itself just emits
 * signals; showContextualHelp connects them to closing the overlay and moving the page underneath.
 */
#include "screens/help/contextual_help.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "state/ui_text.h"
#include "screens/help/help_registry.h"
#include "theme/fixed_colors.h"
#include "widgets/shell/page_navigation.h"
#include "services/translation_service.h"
#include "theme/app_design.h"
#include "theme/font_scale.h"
#include "theme/material_palette.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/controls/text_labels.h"
#include "widgets/shell/tomekin_app_bar.h"

namespace {

// Gives back the caller's function, or one that uses the interface language, so the result can be
// called without a check. The fallback asks for the language on each call, so it follows a later
// change of language.
TranslateFn orUiLanguage(TranslateFn translate) {
    if (translate) return translate;
    return [](const QString& key) { return TranslationService::translateByLocale(ui_text::language(), key); };
}

// Icon and corner radius follow from the side in whole numbers: 40 gives a 24 icon and radius 10,
// 36 gives 21 and 9. The pixmap is drawn for the parent's pixel ratio to stay sharp on dense
// displays; without a parent the ratio is 1.
QLabel* iconTile(const QString& icon, const QColor& color, const QColor& tile, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFixedSize(size, size);
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(material_icon::pixmap(icon, color, size * 3 / 5, parent ? parent->devicePixelRatioF() : 1.0));
    label->setStyleSheet(style_sheets::roundedFill(tile, size / 4));
    return label;
}

// The sheet's width inside a window (the bottom sheet is at most 640 wide).
int sheetWidthIn(const QWidget* sheet) {
    // A widget that isn't inside another is its own window. Its own width would say nothing about
    // the room available, so 640 is assumed until the sheet has been placed. Inside a window 1000
    // wide the result is 640, inside one 400 wide it is 400.
    const QWidget* window = sheet->window();
    const int width = window && window != sheet ? window->width() : 640;
    return std::min(width, 640);
}

}  // namespace

// Percent encoding keeps characters such as & or a space from breaking the query: "a b&c" becomes
// "a%20b%26c". The encoded bytes are plain ASCII, so fromLatin1 loses nothing. No topic gives the
// bare /help, whereas an empty topic still gives "/help?topic=".
QString helpCentreLocation(const std::optional<QString>& topicId) {
    if (!topicId) return QStringLiteral("/help");
    return QStringLiteral("/help?topic=") + QString::fromLatin1(QUrl::toPercentEncoding(*topicId));
}

// Builds the whole sheet once: header, text, tips and link, from top to bottom. The content
// parameter has been moved from, so the body reads _content throughout. Light or dark comes from
// the caller's flag; the current theme only supplies the link icon's colour.
ContextualHelpSheet::ContextualHelpSheet(ContextualHelpContent content, TranslateFn translate, bool dark,
                                         QWidget* parent)
    : QWidget(parent), _content(std::move(content)) {
    setObjectName(QStringLiteral("contextualHelpSheet"));
    const TranslateFn tr = orUiLanguage(std::move(translate));
    const ThemeData theme = ThemeData::current();
    const QColor text = dark ? fixed_colors::kSlate100 : fixed_colors::kSlate800;
    // This QColor constructor ignores the alpha bits, so these six-digit values are opaque;
    // transparency is added with withAlpha where it is wanted.
    const QColor muted = dark ? QColor(0xCBD5E1) : QColor(0x475569);
    const QColor blue(0x2196F3);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(iconTile(QStringLiteral("help_outline"), dark ? QColor(0x90CAF9) : blue,
                               withAlpha(blue, dark ? 0.3 : 0.12), 40, this));
    auto* title = text_labels::wrapped(tr(_content.title), this);
    title->setObjectName(QStringLiteral("contextualHelpTitle"));
    QFont titleFont = title->font();
    scaleFont(titleFont, 1.3);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setStyleSheet(style_sheets::ink(text.name()));
    header->addWidget(title, 1);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("contextualHelpClose"));
    close->setIcon(material_icon::icon(QStringLiteral("close"), muted, 22));
    close->setAutoRaise(true);
    close->setToolTip(tr(QStringLiteral("close")));
    // The button has only an icon, so screen readers need this name.
    close->setAccessibleName(close->toolTip());
    close->setCursor(Qt::PointingHandCursor);
    // The sheet doesn't know the overlay that holds it and only passes the wish on.
    connect(close, &QToolButton::clicked, this, &ContextualHelpSheet::closeRequested);
    // Aligned to the top so that the button stays in the corner when a long title wraps over
    // several lines.
    header->addWidget(close, 0, Qt::AlignTop);
    layout->addLayout(header);

    auto* body = new QLabel(this);
    body->setObjectName(QStringLiteral("contextualHelpContent"));
    body->setWordWrap(true);
    // Rich text is needed for the line height, which means the translated text has to be escaped
    // below.
    body->setTextFormat(Qt::RichText);
    // Escape first, then turn line breaks into tags: "a<b", a line break and "c" become
    // "a&lt;b<br>c". The other way round the <br> would be escaped as well and appear as text.
    body->setText(QStringLiteral("<div style=\"line-height:150%\">%1</div>")
                      .arg(tr(_content.content).toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))));
    // HexArgb writes the alpha into the colour name; the plain name() used for the text colour
    // leaves it out, and the tint would come out as solid blue.
    body->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3; border-radius: 12px;"
                                       " padding: 12px; }")
                            .arg(text.name(), withAlpha(blue, dark ? 0.16 : 0.05).name(QColor::HexArgb),
                                 withAlpha(blue, dark ? 0.4 : 0.2).name(QColor::HexArgb)));
    layout->addWidget(body);

    // The heading goes together with its rows, so a sheet without tips has neither.
    if (!_content.tips.isEmpty()) {
        auto* heading = new QLabel(tr(QStringLiteral("help_tips_title")), this);
        heading->setObjectName(QStringLiteral("contextualHelpTipsTitle"));
        QFont headingFont = heading->font();
        headingFont.setBold(true);
        heading->setFont(headingFont);
        heading->setStyleSheet(style_sheets::ink(text.name()));
        layout->addWidget(heading);
        for (const HelpTip& tip : _content.tips) {
            auto* row = new QWidget(this);
            row->setObjectName(QStringLiteral("contextualHelpTip"));
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            rowLayout->setSpacing(12);
            // The tile is a faint version of the tip's own colour, a little stronger on dark, and
            // stays level with the tip's title when the description runs over several lines.
            rowLayout->addWidget(iconTile(tip.icon, tip.color, withAlpha(tip.color, dark ? 0.25 : 0.12), 36, row), 0,
                                 Qt::AlignTop);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            auto* tipTitle = text_labels::wrapped(tr(tip.titleKey), row);
            QFont tipFont = tipTitle->font();
            tipFont.setWeight(QFont::DemiBold);
            tipTitle->setFont(tipFont);
            tipTitle->setStyleSheet(style_sheets::ink(text.name()));
            auto* tipText = text_labels::wrapped(tr(tip.descriptionKey), row);
            QFont small = tipText->font();
            scaleFont(small, 0.9);
            tipText->setFont(small);
            tipText->setStyleSheet(style_sheets::ink(muted.name()));
            texts->addWidget(tipTitle);
            texts->addWidget(tipText);
            rowLayout->addLayout(texts, 1);
            layout->addWidget(row);
        }
    }

    if (_content.showSeeMoreLink) {
        _seeAll = new QPushButton(tr(QStringLiteral("help_see_all")), this);
        _seeAll->setObjectName(QStringLiteral("contextualHelpSeeAll"));
        _seeAll->setProperty("variant", QStringLiteral("text"));
        _seeAll->setIcon(material_icon::icon(QStringLiteral("help_outline"), theme.colors.primary, 18));
        _seeAll->setCursor(Qt::PointingHandCursor);
        // Worked out once and copied into the handler. Without a topic the link leads to the help
        // centre's start.
        const QString location = helpCentreLocation(_content.topicId);
        connect(_seeAll, &QPushButton::clicked, this, [this, location] { emit seeAllRequested(location); });
        layout->addWidget(_seeAll, 0, Qt::AlignRight);
    }
}

// The texts wrap, so the height depends on the width. The width is settled first and the layout is
// then asked for the height it needs there: in a window 400 wide, the height for 400. The base
// hint is used only if nothing in the layout depends on its width.
QSize ContextualHelpSheet::sizeHint() const {
    const int width = sheetWidthIn(this);
    return {width, layout()->hasHeightForWidth() ? layout()->heightForWidth(width) : QWidget::sizeHint().height()};
}

// Takes the content before the title, while ContextualHelpIconButton's constructor takes the title
// first. Both are strings, so the compiler won't notice a swap. Without a context widget nothing
// is shown.
void showContextualHelp(QWidget* context, const QString& content, const QString& title, QList<HelpTip> tips,
                        std::optional<QString> topicId, bool showSeeMoreLink, TranslateFn translate) {
    if (!context) return;
    const ThemeData theme = ThemeData::current();
    auto* sheet = new ContextualHelpSheet({.title = title,
                                           .content = content,
                                           .tips = std::move(tips),
                                           .topicId = std::move(topicId),
                                           .showSeeMoreLink = showSeeMoreLink},
                                          std::move(translate), theme.colors.dark);
    // The page underneath moves, not the sheet: the link needs the page's navigator.
    QPointer<QWidget> page(context);
    ModalBottomSheet* overlay = ModalBottomSheet::open(context, sheet, theme.scaffoldBackground, 20);
    // No overlay was opened, so the sheet, which was created without a parent, has to be deleted
    // here or it would leak.
    if (!overlay) {
        delete sheet;
        return;
    }
    QPointer<ModalBottomSheet> opened(overlay);
    // With the overlay as the receiver the connection ends when the overlay is destroyed. The
    // QPointer covers the handler's own use of it.
    QObject::connect(sheet, &ContextualHelpSheet::closeRequested, overlay, [opened] {
        if (opened) opened->close();
    });
    // Closes the sheet first, so that it doesn't lie over the new page. The page is held by a
    // QPointer because it can be destroyed while the sheet is open; then only the closing takes
    // place.
    QObject::connect(sheet, &ContextualHelpSheet::seeAllRequested, overlay, [opened, page](const QString& location) {
        if (opened) opened->close();
        if (page) page_nav::go(page, nullptr, location);
    });
}

// Does nothing for an id the registry doesn't have. The topic's description serves as the content,
// there are no tips, and the link appears only for topics that are listed in the help centre.
void showHelpForTopic(QWidget* context, const QString& topicId, TranslateFn translate) {
    const std::optional<HelpTopic> topic = HelpRegistry::findById(topicId);
    if (!topic) return;
    showContextualHelp(context, topic->descriptionKey, topic->titleKey, {}, topic->id, topic->listedInHelpCenter,
                       std::move(translate));
}

HelpAffordance::HelpAffordance(const QString& helpTopicId, TranslateFn translate, QWidget* parent)
    : QToolButton(parent), _topicId(helpTopicId), _translate(orUiLanguage(std::move(translate))) {
    setObjectName(QStringLiteral("helpAffordance"));
    // With an unknown topic the button stays without icon and click handler. The fixed size of
    // zero holds even if something shows it later.
    if (!HelpRegistry::findById(helpTopicId)) {
        // Takes no space at all.
        setFixedSize(0, 0);
        hide();
        return;
    }
    const QColor primary = ThemeData::current().colors.primary;
    setIcon(material_icon::icon(QStringLiteral("help_outline"), primary, 20));
    setIconSize(QSize(20, 20));
    setMinimumSize(32, 32);
    setAutoRaise(true);
    setStyleSheet(QStringLiteral("QToolButton { padding: 0; }"));
    setCursor(Qt::PointingHandCursor);
    setToolTip(_translate(QStringLiteral("help")));
    setAccessibleName(toolTip());
    // Only the id is kept, so the topic is looked up again on each click.
    connect(this, &QToolButton::clicked, this, [this] { showHelpForTopic(this, _topicId, _translate); });
}

// Stores title, content and tips as keys and translates just the tooltip here; the sheet
// translates the rest when it opens.
ContextualHelpIconButton::ContextualHelpIconButton(QString title, QString content, QList<HelpTip> tips,
                                                   TranslateFn translate, QWidget* parent)
    : QToolButton(parent),
      _title(std::move(title)),
      _content(std::move(content)),
      _tips(std::move(tips)),
      _translate(orUiLanguage(std::move(translate))) {
    setObjectName(QStringLiteral("contextualHelpButton"));
    const HeaderIconButtonStyle style = AppDesign::headerIconButtonStyle();
    setIcon(material_icon::icon(QStringLiteral("help_outline"), Qt::white, 22));
    setIconSize(QSize(22, 22));
    setMinimumSize(40, 40);
    setCursor(Qt::PointingHandCursor);
    // The background's name carries its alpha, so a translucent header style keeps its look. The
    // border is removed in the normal state, so the focus rule has to bring one back.
    setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: %2px; }"
                                 "QToolButton:focus { border: 2px solid white; }")
                      .arg(style.background.name(QColor::HexArgb))
                      .arg(style.radius));
    setToolTip(_translate(QStringLiteral("help")));
    setAccessibleName(toolTip());
    // The content goes before the title here, in the order showContextualHelp expects. No topic is
    // passed and the link is on, so it leads to the general help page.
    connect(this, &QToolButton::clicked, this,
            [this] { showContextualHelp(this, _content, _title, _tips, std::nullopt, true, _translate); });
}

namespace screen_help {

namespace {

// One key yields both texts: "help_ctx_library_tip_add" is the title and
// "help_ctx_library_tip_add_desc" the description. A new tip therefore needs both keys in the
// translations.
HelpTip tip(const char* icon, QColor color, const char* key) {
    const QString title = QLatin1String(key);
    return {QLatin1String(icon), color, title, title + QStringLiteral("_desc")};
}

using material_palette::kBlue;
using material_palette::kGreen;
using material_palette::kOrange;
using material_palette::kDeepPurple;

}  // namespace

// Each case lists title, content and tips in the order of the struct's first fields and leaves the
// others at their defaults. There is no default case, so a compiler can warn when a new screen has
// none; such a value would fall through to empty content.
ContextualHelpContent contentFor(Screen screen) {
    switch (screen) {
        case Screen::Library:
            return {QStringLiteral("help_ctx_library_title"), QStringLiteral("help_ctx_library_content"),
                    {tip("add_circle", kBlue, "help_ctx_library_tip_add"),
                     tip("view_week", kGreen, "help_ctx_library_tip_shelves"),
                     tip("search", kOrange, "help_ctx_library_tip_search")}};
        case Screen::Dashboard:
            return {QStringLiteral("help_ctx_dashboard_title"), QStringLiteral("help_ctx_dashboard_content"),
                    {tip("insights", kBlue, "help_ctx_dashboard_tip_stats"),
                     tip("menu_book", kGreen, "help_ctx_dashboard_tip_reading")}};
        case Screen::Settings:
            return {QStringLiteral("help_ctx_settings_title"), QStringLiteral("help_ctx_settings_content"),
                    {tip("toggle_on", kBlue, "help_ctx_settings_tip_modules"),
                     tip("backup", kGreen, "help_ctx_settings_tip_backup"),
                     tip("search", kOrange, "help_ctx_settings_tip_sources")}};
        case Screen::NetworkDiscover:
            return {QStringLiteral("help_ctx_discover_title"), QStringLiteral("help_ctx_discover_content"),
                    {tip("sync_alt", kDeepPurple, "help_ctx_discover_tip_unidirectional"),
                     tip("library_books", kGreen, "help_ctx_discover_tip_follow")}};
        case Screen::Network:
            return {QStringLiteral("help_ctx_network_title"), QStringLiteral("help_ctx_network_content"),
                    {tip("person_add", kBlue, "help_ctx_network_tip_add"),
                     tip("library_books", kGreen, "help_ctx_network_tip_browse"),
                     tip("bookmark_add", kOrange, "help_ctx_network_tip_request")}};
    }
    return {};
}

// Passes on only title, content and tips. Topic and link settings in the content would have no
// effect here, because the button decides those itself when clicked.
ContextualHelpIconButton* buttonFor(Screen screen, TranslateFn translate, QWidget* parent) {
    ContextualHelpContent c = contentFor(screen);
    return new ContextualHelpIconButton(c.title, c.content, c.tips, std::move(translate), parent);
}

// Kept by hand alongside contentFor: a new screen has to be added to both, as nothing here fails
// to compile if it is left out of this list.
QList<Screen> allScreens() {
    return {Screen::Library, Screen::Dashboard, Screen::Settings, Screen::NetworkDiscover, Screen::Network};
}

}  // namespace screen_help
