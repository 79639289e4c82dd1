/*
 * Makes the button in one of two looks: the icon is tinted to contrast with the filled style, or
 * takes the primary colour when the outlined variant is set. It is the default button either way.
 */
#include "widgets/controls/qr_image_button.h"

#include <QPushButton>

#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"

QPushButton* makeQrImageButton(bool cameraShown, const QString& text, const QString& objectName, QWidget* parent) {
    const auto& colors = ThemeData::current().colors;
    auto* button = new QPushButton(
        material_icon::icon(QStringLiteral("image"), cameraShown ? colors.primary : colors.onPrimary, 20), text, parent);
    button->setObjectName(objectName);
    button->setMinimumHeight(40);
    button->setMinimumWidth(200);
    button->setDefault(true);
    if (cameraShown) button->setProperty("variant", QStringLiteral("outlined"));
    return button;
}
