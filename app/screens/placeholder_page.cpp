#include "placeholder_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "theme/font_scale.h"
#include "config/ui_text.h"

PlaceholderPage::PlaceholderPage(const QString& title, const QString& location, QWidget* parent)
    : QWidget(parent), _title(title) {
    setObjectName(QStringLiteral("placeholderPage"));
    _layout = new QVBoxLayout(this);
    _layout->addStretch();
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("placeholderTitle"));
    heading->setAlignment(Qt::AlignCenter);
    QFont font = heading->font();
    scaleFont(font, 1.6);
    font.setBold(true);
    heading->setFont(font);
    _layout->addWidget(heading);
    auto* note = new QLabel(ui_text::translated("screen_not_available_yet", "This screen is not available yet."), this);
    note->setAlignment(Qt::AlignCenter);
    _layout->addWidget(note);
    auto* where = new QLabel(location, this);
    where->setObjectName(QStringLiteral("placeholderLocation"));
    where->setAlignment(Qt::AlignCenter);
    where->setEnabled(false);
    _layout->addWidget(where);
    _layout->addStretch();
}
