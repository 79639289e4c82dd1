#pragma once

// Watching the reading status picker from a test: the sheet it shows, and what it settled on.

#include <optional>

#include <QApplication>
#include <QString>
#include <QWidget>

#include "screens/library/reading_status_picker.h"

namespace test_support {

// Filled in by the test's coroutine once the picker settles; no value when it was dismissed.
struct PickerOutcome {
    bool done = false;
    std::optional<QString> value;
};

// The picker's sheet on screen, or null.
inline ReadingStatusSheet* visibleSheet() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* sheet = qobject_cast<ReadingStatusSheet*>(w); sheet && sheet->isVisible()) return sheet;
    }
    return nullptr;
}

}  // namespace test_support
