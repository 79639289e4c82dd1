/*
 * Shows rows of checkable buttons, one kind for a single status and one for a list of values, with
 * a shared style function. In StatusChips a tap only emits picked, and the selection moves when
 * the owner calls setValue, which judges the value by the current options, so setOptions comes
 * first. ValueChips updates its own list on a tap and then reports it.
 */
#include "widgets/book_form/status_chips.h"

#include <algorithm>

#include <QPushButton>

#include "widgets/book_form/chip_flow_layout.h"
#include "widgets/controls/material_icon.h"

namespace book_form {

QString chipStyle(const QColor& color, bool selected) {
    if (!selected) {
        // A radius above half the chip's height is dropped by the style: 14 keeps every chip round.
        return QStringLiteral("QPushButton { border: 1px solid palette(mid); border-radius: 14px; padding: 6px 12px;"
                              " background: transparent; color: palette(window-text); font-weight: 400; }"
                              "QPushButton:focus { border: 2px solid palette(highlight); }");
    }
    return QStringLiteral("QPushButton { border: 1.5px solid %1; border-radius: 14px; padding: 6px 12px;"
                          " background: rgba(%2, %3, %4, 40); color: %1; font-weight: 600; }"
                          "QPushButton:focus { border: 2px solid %1; }")
        .arg(color.name())
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue());
}

}  // namespace book_form

StatusChips::StatusChips(QWidget* parent) : QWidget(parent) { _flow = new ChipFlowLayout(this); }

void StatusChips::setOptions(QList<BookStatus> options) {
    _flow->clear();
    _chips.clear();
    // The unknown chip leaves the flow with the others, so setValue must build a new one. _shown
    // is kept: a value still among the new options stays selected.
    _unknown = nullptr;
    _options = std::move(options);
    for (const BookStatus& option : _options) {
        auto* chip = new QPushButton(option.label(), this);
        chip->setObjectName(QStringLiteral("statusChip:") + option.value());
        chip->setCheckable(true);
        chip->setAccessibleName(option.label());
        const QString value = option.value();
        // A checkable button toggles itself before clicked is emitted, so the tap is judged by
        // _shown, and a following setValue puts the check marks right.
        connect(chip, &QPushButton::clicked, this, [this, value] {
            emit picked(value == _shown ? QString() : value);
        });
        _flow->addWidget(chip);
        _chips.append(chip);
    }
    restyle();
}

void StatusChips::setValue(const QString& value) {
    const bool known = std::any_of(_options.begin(), _options.end(), [&](const BookStatus& o) { return o.value() == value; });
    if (known || !_keepUnknown) {
        // With options a and b, an unmatched x selects a; without options the shown value becomes
        // empty.
        _shown = known ? value : (_options.isEmpty() ? QString() : _options.first().value());
        if (_unknown) {
            _flow->removeWidget(_unknown);
            // Deleted later because this can run inside the chip's own clicked signal, when a
            // listener to picked calls setValue directly.
            _unknown->deleteLater();
            _unknown = nullptr;
        }
        restyle();
        return;
    }
    _shown = value;
    if (!_unknown) {
        _unknown = new QPushButton(this);
        _unknown->setObjectName(QStringLiteral("statusChip:unknown"));
        _unknown->setCheckable(true);
        // It is always the selected chip: tapping it empties the status.
        connect(_unknown, &QPushButton::clicked, this, [this] { emit picked(QString()); });
        _flow->addWidget(_unknown);
    }
    const QColor grey(0x9E, 0x9E, 0x9E);
    _unknown->setText(value);
    _unknown->setAccessibleName(value);
    // Set on each call, since a tap toggles the button off even if the value stays the same.
    _unknown->setChecked(true);
    _unknown->setIcon(material_icon::icon(QStringLiteral("help_outline"), grey, 18));
    _unknown->setStyleSheet(book_form::chipStyle(grey, true));
    // _shown matches no option now, so this deselects all the option chips.
    restyle();
}

void StatusChips::setKeepsUnknownValue(bool keep) { _keepUnknown = keep; }

QPushButton* StatusChips::chip(const QString& value) const {
    for (int i = 0; i < _options.size(); ++i) {
        if (_options[i].value() == value) return _chips[i];
    }
    return nullptr;
}

void StatusChips::restyle() {
    // Chip i belongs to option i; setOptions fills both lists together. The unknown chip is in
    // neither and is styled by setValue.
    for (int i = 0; i < _options.size(); ++i) {
        const bool selected = _options[i].value() == _shown;
        QPushButton* chip = _chips[i];
        chip->setChecked(selected);
        const QColor color = selected ? _options[i].color() : palette().color(QPalette::ButtonText);
        chip->setIcon(material_icon::icon(_options[i].icon(), color, 18));
        chip->setStyleSheet(book_form::chipStyle(_options[i].color(), selected));
    }
}

ValueChips::ValueChips(const QList<QPair<QString, QString>>& options, QWidget* parent) : QWidget(parent) {
    auto* flow = new ChipFlowLayout(this);
    for (const auto& [value, label] : options) {
        auto* chip = new QPushButton(label, this);
        chip->setObjectName(QStringLiteral("formatChip:") + value);
        chip->setCheckable(true);
        const QString v = value;
        connect(chip, &QPushButton::clicked, this, [this, v](bool on) {
            // The list keeps the order of tapping, not of display: tapping b, then a gives b, a.
            if (on && !_values.contains(v)) _values.append(v);
            if (!on) _values.removeAll(v);
            setValues(_values);
            emit valuesChanged(_values);
        });
        flow->addWidget(chip);
        _chips.append({value, chip});
    }
}

// Stores the list as given, so a value without a chip stays in it through later taps. Emits
// nothing itself, and setChecked raises toggled but not clicked, so the tap handlers do not run
// again.
void ValueChips::setValues(const QStringList& values) {
    _values = values;
    const QColor primary = palette().color(QPalette::Highlight);
    for (const auto& [value, chip] : _chips) {
        const bool on = _values.contains(value);
        chip->setChecked(on);
        chip->setStyleSheet(book_form::chipStyle(primary, on));
    }
}

QPushButton* ValueChips::chip(const QString& value) const {
    for (const auto& [v, chip] : _chips) {
        if (v == value) return chip;
    }
    return nullptr;
}
