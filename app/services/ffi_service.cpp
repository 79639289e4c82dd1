/*
 * Hands out one shared facade, constructed on the first instance() call.
 */
#include "ffi_service.h"

FfiService& FfiService::instance() {
    static FfiService service;
    return service;
}
