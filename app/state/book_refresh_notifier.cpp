/*
 * Raises the counter before signalling, so slots read the new count.
 */
#include "state/book_refresh_notifier.h"

void BookRefreshNotifier::refresh() {
    ++_counter;
    emit changed();
}
