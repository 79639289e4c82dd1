#pragma once

// A label followed by its value the way the interface's language writes it: "Due: 3 Mar 2026" in
// English, "Échéance : 3 mars 2026" in French, which puts a space before the colon.

#include <QString>

#include "utils/translation_lookup.h"

namespace label_text {

// The translation of "label_value" with {label} and {value} filled in; "{label}: {value}" when
// the lookup has no such pattern.
QString labelled(const TranslateFn& translate, const QString& label, const QString& value);

}  // namespace label_text
