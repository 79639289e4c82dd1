/*
 * Builds the form for editing the server address and decides whether a typed address may be handed
 * on. The save button and Return in the field both lead to _submit, which runs
 * server_address::check and then either emits the trimmed address or shows a translated refusal
 * under the field. The refusal label doubles as the record of the last outcome: refusal() reads
 * it, and editing the field hides it. Cancel and new-server clicks go straight out as signals, and
 * nothing here closes the sheet or stores the address.
 */
#include "screens/login/login_server_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/http_client.h"
#include "theme/font_scale.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"

namespace server_address {

Verdict check(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        return Verdict::invalid;
    }
    // Reached only with http or https and a host. Plain http passes for a loopback host alone,
    // while https passes for any host.
    if (scheme == QLatin1String("http") && !isLoopbackHost(url.host())) return Verdict::insecure;
    return Verdict::ok;
}

}  // namespace server_address

// An empty translate function is replaced by one that returns the key, so the constructor and
// _submit can call _translate without testing it.
LoginServerSheet::LoginServerSheet(const QString& currentUrl, const TranslateFn& translate, QWidget* parent)
    : QWidget(parent), _translate(translate ? translate : TranslateFn([](const QString& key) { return key; })) {
    setObjectName(QStringLiteral("loginServerSheet"));
    const ThemeData theme = ThemeData::current();
    const QColor onSurface = theme.colors.onSurface;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(material_icon::pixmap(QStringLiteral("dns"), theme.colors.primary, 28, devicePixelRatioF()));
    header->addWidget(icon);
    auto* title = new QLabel(_translate(QStringLiteral("server_settings_title")), this);
    title->setObjectName(QStringLiteral("serverSheetTitle"));
    QFont titleFont = title->font();
    scaleFont(titleFont, 1.3);
    titleFont.setWeight(QFont::Bold);
    title->setFont(titleFont);
    title->setStyleSheet(style_sheets::ink(onSurface.name()));
    header->addWidget(title, 1);
    layout->addLayout(header);

    auto* label = new QLabel(_translate(QStringLiteral("server_url_label")), this);
    label->setStyleSheet(style_sheets::ink(theme.colors.onSurfaceVariant.name()));
    layout->addWidget(label);
    _url = new QLineEdit(currentUrl, this);
    _url->setObjectName(QStringLiteral("serverUrlField"));
    _url->setPlaceholderText(QStringLiteral("http://127.0.0.1:8000"));
    _url->setAccessibleName(label->text());
    _url->setMinimumHeight(40);
    _url->addAction(material_icon::icon(QStringLiteral("link"), theme.colors.onSurfaceVariant, 20),
                    QLineEdit::LeadingPosition);
    label->setBuddy(_url);
    layout->addWidget(_url);
    // Starts hidden, and a hidden widget takes no room in the layout, so the buttons move down
    // only when a refusal is shown.
    _refusal = new QLabel(this);
    _refusal->setObjectName(QStringLiteral("serverUrlRefusal"));
    _refusal->setWordWrap(true);
    _refusal->setStyleSheet(style_sheets::ink(theme.colors.error.name()));
    _refusal->hide();
    layout->addWidget(_refusal);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    _cancel = new QPushButton(_translate(QStringLiteral("cancel")), this);
    _cancel->setObjectName(QStringLiteral("serverCancelButton"));
    _cancel->setMinimumHeight(40);
    _cancel->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2; "
                                          "border-radius: 20px; padding: 0 20px; }")
                               .arg(theme.colors.primary.name(), theme.colors.outline.name()));
    _save = new QPushButton(_translate(QStringLiteral("save")), this);
    _save->setObjectName(QStringLiteral("serverSaveButton"));
    _save->setMinimumHeight(40);
    _save->setDefault(true);
    _save->setStyleSheet(style_sheets::filledButton(theme.colors.primary.name(), theme.colors.onPrimary.name(), {.radius = 20, .paddingV = 0, .paddingH = 20, .weight = 600}));
    buttons->addWidget(_cancel, 1);
    buttons->addWidget(_save, 1);
    layout->addLayout(buttons);

    _newServer = new QPushButton(_translate(QStringLiteral("new_server_setup")), this);
    _newServer->setObjectName(QStringLiteral("newServerSetupButton"));
    _newServer->setFlat(true);
    _newServer->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: none; "
                                             "padding: 6px 12px; font-weight: 600; }")
                                  .arg(theme.colors.primary.name()));
    layout->addWidget(_newServer, 0, Qt::AlignHCenter);

    connect(_cancel, &QPushButton::clicked, this, &LoginServerSheet::cancelRequested);
    connect(_save, &QPushButton::clicked, this, &LoginServerSheet::_submit);
    connect(_url, &QLineEdit::returnPressed, this, &LoginServerSheet::_submit);
    connect(_newServer, &QPushButton::clicked, this, &LoginServerSheet::newServerSetupRequested);
    // textEdited fires for the user's edits and not for setText, so filling the field from code
    // leaves a shown refusal in place.
    connect(_url, &QLineEdit::textEdited, this, [this] { _refusal->hide(); });
}

// isHidden tells whether the label itself was hidden. isVisible would also be false while the
// sheet is not on screen, and would lose the refusal then.
std::optional<QString> LoginServerSheet::refusal() const {
    if (_refusal->isHidden()) return std::nullopt;
    return _refusal->text();
}

void LoginServerSheet::_submit() {
    const QString typed = _url->text();
    switch (server_address::check(typed)) {
        case server_address::Verdict::ok:
            _refusal->hide();
            emit saveRequested(typed.trimmed());
            return;
        case server_address::Verdict::invalid:
            _refusal->setText(_translate(QStringLiteral("server_url_invalid")));
            break;
        case server_address::Verdict::insecure:
            _refusal->setText(_translate(QStringLiteral("server_url_insecure")));
            break;
    }
    _refusal->show();
}
