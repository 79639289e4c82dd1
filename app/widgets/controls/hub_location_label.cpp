/*
 * Shows a country code at once and adds the city's name when an asynchronous lookup answers.
 * setLocation raises _generation for each changed place and hands the number to lookup, which
 * drops its answer when the number has moved on. showLine keeps the whole text in _full, which the
 * size hints and the elided painting read.
 */
#include "widgets/controls/hub_location_label.h"

#include <QPainter>
#include <QPointer>
#include <QStyle>

#include "state/city_repository.h"
#include "utils/guarded_zone.h"

HubLocationLabel::HubLocationLabel(QWidget* parent, CityRepository* repository)
    : QLabel(parent), _repo(repository ? repository : &CityRepository::shared()) {
    setObjectName(QStringLiteral("hubLocationLabel"));
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

HubLocationLabel::HubLocationLabel(std::optional<QString> country, std::optional<qint64> cityId, QWidget* parent,
                                   CityRepository* repository)
    : HubLocationLabel(parent, repository) {
    setLocation(std::move(country), cityId);
}

void HubLocationLabel::setLocation(std::optional<QString> country, std::optional<qint64> cityId) {
    // _configured lets the first call through even when both values are empty and so equal the
    // initial fields.
    if (_configured && country == _country && cityId == _cityId) return;
    _configured = true;
    _country = std::move(country);
    _cityId = cityId;
    const int generation = ++_generation;
    const QString code = _country.value_or(QString());
    showLine(code);
    // A lookup still running for the former place will not clear this flag, as its generation no
    // longer matches.
    _lookingUp = false;
    if (_cityId && !code.isEmpty()) {
        // Set before lookup is called, because the coroutine runs at once up to its first
        // suspension and may already clear the flag.
        _lookingUp = true;
        ++_lookups;
        zone::spawn(lookup(code, *_cityId, generation));
    }
}

QCoro::Task<> HubLocationLabel::lookup(QString country, qint64 cityId, int generation) {
    QPointer<HubLocationLabel> self(this);
    std::optional<CityRecord> record;
    try {
        record = co_await _repo->lookupById(cityId, country);
    } catch (...) {
        // A failed lookup is no error to show: the line stays on the country code.
        record.reset();
    }
    // self is tested first, since _generation is a member of a label that may be destroyed during
    // the wait. A lookup started as generation 1 that finds 2 leaves the line and the flag to the
    // newer one.
    if (!self || generation != _generation) co_return;
    _lookingUp = false;
    if (record) showLine(country + QStringLiteral(" \u00B7 ") + record->name);
    emit lookupFinished();
}

void HubLocationLabel::showLine(const QString& text) {
    _full = text;
    setText(text);
    setAccessibleName(text);
    updateGeometry();
    update();
}

QSize HubLocationLabel::sizeHint() const {
    if (_full.isEmpty()) return {0, 0};
    return QLabel::sizeHint();
}

QSize HubLocationLabel::minimumSizeHint() const {
    if (_full.isEmpty()) return {0, 0};
    return {fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) * 3, QLabel::minimumSizeHint().height()};
}

void HubLocationLabel::paintEvent(QPaintEvent*) {
    if (_full.isEmpty()) return;
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(_full, Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, int(alignment() | Qt::AlignVCenter), palette(), isEnabled(), shown,
                          foregroundRole());
}
