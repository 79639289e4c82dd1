#include "widgets/shell/notification_source.h"

// The holder interface has no code of its own; this file gives its meta-object a home.

#include "moc_notification_source.cpp"
