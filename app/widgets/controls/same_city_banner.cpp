/*
 * Turns a set of same-city facts into one translated sentence and shows it between an icon and a
 * button on a rounded, tinted strip. The constructor builds the row and ends by applying empty
 * facts; a later setFacts replaces the stored facts and rewrites the sentence. A click on the
 * button reads the stored facts and hands the city to the loader callback, so sentence and click
 * work from the same data. The child widgets take their colours once at construction, while the
 * background colour is read again at each paint.
 */
#include "widgets/controls/same_city_banner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"

namespace same_city_banner {

// hasMore is tested first, so a count of 1 with more found still gives the more-than key. A
// missing count is taken as 0 and ends at the plural key.
QString textKey(const SameCityFacts& facts) {
    if (facts.hasMore) return QStringLiteral("directory_same_city_banner_more_than");
    if (facts.count.value_or(0) == 1) return QStringLiteral("directory_same_city_banner_one");
    return QStringLiteral("directory_same_city_banner_other");
}

QString text(const SameCityFacts& facts, const TranslateFn& translate) {
    QString words = translate(textKey(facts));
    return words.replace(QStringLiteral("%d"), QString::number(facts.count.value_or(0)));
}

}  // namespace same_city_banner

// An empty translate function is replaced by one that returns the key itself, so the calls below
// need no check.
SameCityBanner::SameCityBanner(TranslateFn translate, LoadDirectory loadDirectory, QWidget* parent)
    : QWidget(parent), _translate(translate ? std::move(translate) : TranslateFn([](const QString& k) { return k; })),
      _loadDirectory(std::move(loadDirectory)) {
    setObjectName(QStringLiteral("sameCityBanner"));
    const ThemeData& theme = ThemeData::current();
    const QColor ink = theme.colors.onPrimaryContainer.value_or(theme.colors.onSurface);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 8, 8);
    row->setSpacing(10);
    _icon = new QLabel(this);
    _icon->setPixmap(material_icon::pixmap(QStringLiteral("location_city"), theme.colors.primary, 22, devicePixelRatioF()));
    _icon->setFixedSize(24, 24);
    row->addWidget(_icon, 0, Qt::AlignVCenter);
    _text = new QLabel(this);
    _text->setWordWrap(true);
    _text->setTextFormat(Qt::PlainText);
    QPalette pal = _text->palette();
    pal.setColor(QPalette::WindowText, ink);
    _text->setPalette(pal);
    row->addWidget(_text, 1);
    _button = new QPushButton(_translate(QStringLiteral("directory_same_city_view_action")), this);
    _button->setObjectName(QStringLiteral("sameCityViewButton"));
    _button->setToolTip(_translate(QStringLiteral("directory_same_city_view_tooltip")));
    _button->setCursor(Qt::PointingHandCursor);
    _button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; color: %1;"
                                          " font-weight: 600; padding: 6px 10px; border-radius: 16px; }"
                                          "QPushButton:hover, QPushButton:focus { background: %2; }")
                               .arg(theme.colors.primary.name(), [&] {
                                   QColor tint = theme.colors.primary;
                                   // Alpha 30 of 255 is about 12 % opacity. The HexArgb format
                                   // keeps that alpha in the style sheet; the default name() would
                                   // drop it.
                                   tint.setAlpha(30);
                                   return tint.name(QColor::HexArgb);
                               }()));
    connect(_button, &QPushButton::clicked, this, &SameCityBanner::view);
    row->addWidget(_button, 0, Qt::AlignVCenter);
    // Gives the label and the accessible name a text before the host supplies facts: the plural
    // sentence with a count of 0.
    setFacts({});
}

void SameCityBanner::setFacts(SameCityFacts facts) {
    _facts = std::move(facts);
    const QString words = same_city_banner::text(_facts, _translate);
    _text->setText(words);
    setAccessibleName(words);
}

QString SameCityBanner::text() const { return _text->text(); }

void SameCityBanner::view() {
    // The city id is dereferenced below and calling an empty std::function throws, so the click
    // does nothing unless both are there.
    if (!_facts.localCityId || !_loadDirectory) return;
    _loadDirectory(_facts.countryHint, *_facts.localCityId);
}

void SameCityBanner::paintEvent(QPaintEvent*) {
    const ThemeData& theme = ThemeData::current();
    QColor fill = theme.colors.primaryContainer.value_or(theme.colors.primary);
    // Without a container colour the primary colour stands in, thinned to alpha 28 of 255 (about
    // 11 %) so that the text stays readable on it.
    if (!theme.colors.primaryContainer) fill.setAlpha(28);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(path, fill);
}
