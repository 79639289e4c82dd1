/*
 * Stores the new value before signalling, so a slot reading value() sees it.
 */
#include "screens/library/library_notifiers.h"

void RefreshTrigger::increment() {
    ++_value;
    emit changed();
}

void SearchNotifier::setValue(const QString& value) {
    if (value == _value) return;
    _value = value;
    emit changed();
}
