#include "screens/lending/lending_module.h"

#include "navigation/router.h"

namespace lending_module {

// The loans screen and the contacts install their own routes; the lending dialogs' screens
// (borrowing, recording a sale) are not built yet.
void install(Router&, AppContext&) {}

}  // namespace lending_module
