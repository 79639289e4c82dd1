/*
 * Wraps the core's account operations as awaitable calls. Each wrapper passes a function id and
 * its strings to textCall, which encodes the request with startCall and leaves finishCall to
 * decode the text answer. The capability query uses the same pair directly because its answer is a
 * bool. Nothing is kept between calls.
 */
#include "account_api.h"

#include "core_bridge/core_call.h"
#include "corewire/function_ids.h"
#include "corewire/wire_writer.h"

using corewire::WireReader;
using corewire::WireWriter;
namespace fn = corewire::fn;
using namespace core_bridge;

namespace core_api {

namespace {

// A plain function, not a coroutine: startCall runs before the task is returned, so the argument
// pointers and the by-reference capture need to last only for this call. Strings are written in
// list order with neither names nor a count, so each wrapper must list them in the order the core
// reads them; an empty list writes nothing.
QCoro::Task<QString> textCall(int32_t funcId, std::initializer_list<const QString*> args) {
    return finishCall(startCall(funcId,
                                [&](WireWriter& w) {
                                    for (const QString* a : args) writeString(w, *a);
                                }),
                      decodeString);
}

}  // namespace

QCoro::Task<QString> accountAuthorizeDeviceFfi(const QString& pairingCode) {
    return textCall(fn::accountAuthorizeDeviceFfi, {&pairingCode});
}
QCoro::Task<QString> accountChangePassphraseFfi(const QString& newPassphrase) {
    return textCall(fn::accountChangePassphraseFfi, {&newPassphrase});
}
QCoro::Task<QString> accountCheckPassphraseFfi(const QString& passphrase) {
    return textCall(fn::accountCheckPassphraseFfi, {&passphrase});
}
QCoro::Task<QString> accountEnrollFromSealedFfi(const QString& sealedAuthorization) {
    return textCall(fn::accountEnrollFromSealedFfi, {&sealedAuthorization});
}
QCoro::Task<QString> accountEnrollPassphraseFfi(const QString& email, const QString& passphrase,
                                                const QString& deviceName) {
    // Three arguments of one type: the compiler would not notice a swapped pair.
    return textCall(fn::accountEnrollPassphraseFfi, {&email, &passphrase, &deviceName});
}
QCoro::Task<QString> accountGetDevicePairingQrFfi(const QString& deviceName) {
    return textCall(fn::accountGetDevicePairingQrFfi, {&deviceName});
}
QCoro::Task<QString> accountLogoutFfi() { return textCall(fn::accountLogoutFfi, {}); }
QCoro::Task<QString> accountRefreshDevicesFfi() { return textCall(fn::accountRefreshDevicesFfi, {}); }
QCoro::Task<QString> accountRemoveDeviceFfi(const QString& deviceId) {
    return textCall(fn::accountRemoveDeviceFfi, {&deviceId});
}
QCoro::Task<QString> accountSignupFfi(const QString& email, const QString& passphrase, const QString& deviceName) {
    return textCall(fn::accountSignupFfi, {&email, &passphrase, &deviceName});
}
QCoro::Task<QString> accountStatusFfi() { return textCall(fn::accountStatusFfi, {}); }
QCoro::Task<bool> accountSyncCapableFfi() {
    return finishCall(startCall(fn::accountSyncCapableFfi, noArgs), [](WireReader& r) { return r.readBool(); }, false);
}
QCoro::Task<QString> accountSyncNowFfi() { return textCall(fn::accountSyncNowFfi, {}); }

}  // namespace core_api
