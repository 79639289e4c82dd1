#include "screens/settings/settings_network_services.h"

// The directory view is an interface; this unit carries its meta-object.
