/*
 * Builds the whole notice in its constructor: a bordered row with an icon, a title over a hint,
 * and a button that runs the caller's callback.
 */
#include "screens/network/local_sharing_notice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "theme/app_design.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"

LocalSharingNotice::LocalSharingNotice(const TranslateFn& translate, std::function<void()> onTurnOn, QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("localSharingOff"));
    const ThemeData& theme = ThemeData::current();
    // The object name in the selector keeps the border and background on this frame; QLabel is a
    // QFrame too, so a bare QFrame rule would also reach the labels.
    setStyleSheet(QStringLiteral("QFrame#localSharingOff { background: %1; border: 1px solid %2; border-radius: 12px; }")
                      .arg(cssColor(theme.colors.surface), cssColor(theme.colors.outlineVariant)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    auto* icon = new QLabel(this);
    icon->setPixmap(material_icon::pixmap(QStringLiteral("wifi_off"), theme.colors.onSurfaceVariant, 24, devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* title = text_labels::wrapped(translate(QStringLiteral("lan_sharing_off_title")), this);
    title->setObjectName(QStringLiteral("localSharingOffTitle"));
    title->setStyleSheet(QStringLiteral("QLabel { font-weight: 600; background: transparent; border: none; }"));
    texts->addWidget(title);
    QLabel* hint = text_labels::wrapped(translate(QStringLiteral("lan_sharing_off_hint")), this);
    hint->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 12px; background: transparent; border: none; }")
                            .arg(cssColor(theme.colors.onSurfaceVariant)));
    texts->addWidget(hint);
    row->addLayout(texts, 1);
    _turnOn = new QPushButton(translate(QStringLiteral("lan_sharing_turn_on")), this);
    _turnOn->setObjectName(QStringLiteral("localSharingTurnOn"));
    // Joins the button's text and the title, so a screen reader also says what gets turned on.
    _turnOn->setAccessibleName(translate(QStringLiteral("lan_sharing_turn_on")) + QStringLiteral(": ") + title->text());
    _turnOn->setCursor(Qt::PointingHandCursor);
    row->addWidget(_turnOn, 0, Qt::AlignVCenter);
    // The callback moves into the connection and lives as long as it does, so the caller need not
    // keep it. With an empty function a click does nothing.
    connect(_turnOn, &QPushButton::clicked, this, [onTurnOn = std::move(onTurnOn)] {
        if (onTurnOn) onTurnOn();
    });
}
