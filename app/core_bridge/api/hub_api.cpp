/*
 * Carries the directory hub operations to the core. Each function gives startCall a function id
 * and an encoder that writes the arguments, then hands the pending call to finishCall together
 * with a decoder for the reply. None of the functions is itself a coroutine: they build the task
 * and return it, and the caller awaits it. No state is kept here between calls. The order and
 * width of the written values are the contract with the core, so an encoder or decoder may change
 * only together with the core's side.
 */
#include "hub_api.h"

#include "core_bridge/core_call.h"
#include "corewire/function_ids.h"
#include "corewire/wire_writer.h"

using corewire::WireReader;
using corewire::WireWriter;
namespace fn = corewire::fn;
using namespace core_bridge;

namespace core_api {

namespace {

// Encoder for the operations whose single argument is a node id. The closure holds its own copy of
// the string, so it does not depend on how long the caller's string lives.
auto nodeArg(const QString& nodeId) {
    return [nodeId](WireWriter& w) { writeString(w, nodeId); };
}

}  // namespace

// The id is captured by value, so this encoder does not refer back to the parameter. decodeUnit is
// for replies without a value: the task completes or fails, and there is nothing to read from it.
QCoro::Task<> hubDirectoryCancelBorrowRequest(int64_t requestId) {
    return finishCall(startCall(fn::hubDirectoryCancelBorrowRequest, [=](WireWriter& w) { w.writeI64(requestId); }),
                      decodeUnit);
}

QCoro::Task<corewire::CoreHubBorrowRequest> hubDirectoryCreateBorrowRequest(const QString& lenderNodeId,
                                                                            const QString& isbn,
                                                                            const QString& bookTitle) {
    // The encoder captures the parameters by reference, so it has to run before this function
    // returns. The same holds for the other [&] encoders below; one that ran later would need
    // copies instead.
    return finishCall(startCall(fn::hubDirectoryCreateBorrowRequest,
                                [&](WireWriter& w) {
                                    // All three values are strings, so the compiler cannot catch a
                                    // swap. Lender, ISBN and title must stay in this order.
                                    writeString(w, lenderNodeId);
                                    writeString(w, isbn);
                                    writeString(w, bookTitle);
                                }),
                      corewire::sse_decode_core_hub_borrow_request);
}

// A reply without a token gives nullopt. That is a completed call, unlike a failed task, and
// callers need to tell the two apart.
QCoro::Task<std::optional<QString>> hubDirectoryExportWriteToken() {
    return finishCall(startCall(fn::hubDirectoryExportWriteToken, noArgs), decodeOptString);
}

QCoro::Task<corewire::CoreHubFollow> hubDirectoryFollow(const QString& nodeId) {
    return finishCall(startCall(fn::hubDirectoryFollow, nodeArg(nodeId)), corewire::sse_decode_core_hub_follow);
}

// Decodes a bare list of entries. hubDirectoryGetCatalogDetailed sends the same argument under
// another function id and gets a result record, so the two decoders cannot be exchanged.
QCoro::Task<std::vector<corewire::CoreCatalogEntry>> hubDirectoryGetCatalog(const QString& nodeId) {
    return finishCall(startCall(fn::hubDirectoryGetCatalog, nodeArg(nodeId)), corewire::sse_decode_list_core_catalog_entry);
}

QCoro::Task<corewire::CoreHubCatalogResult> hubDirectoryGetCatalogDetailed(const QString& nodeId) {
    return finishCall(startCall(fn::hubDirectoryGetCatalogDetailed, nodeArg(nodeId)),
                      corewire::sse_decode_core_hub_catalog_result);
}

QCoro::Task<std::optional<corewire::CoreDirectoryConfig>> hubDirectoryGetConfig() {
    return finishCall(startCall(fn::hubDirectoryGetConfig, noArgs), corewire::sse_decode_opt_core_directory_config);
}

QCoro::Task<corewire::CoreHubProfile> hubDirectoryGetProfile(const QString& nodeId) {
    return finishCall(startCall(fn::hubDirectoryGetProfile, nodeArg(nodeId)), corewire::sse_decode_core_hub_profile);
}

QCoro::Task<std::optional<QString>> hubDirectoryGetRecoveryCode() {
    return finishCall(startCall(fn::hubDirectoryGetRecoveryCode, noArgs), decodeOptString);
}

// Takes the node id as well as the token, while hubDirectoryExportWriteToken gives the token
// alone. A caller that carries a token from one to the other has to supply the id itself.
QCoro::Task<> hubDirectoryImportWriteToken(const QString& nodeId, const QString& writeToken) {
    return finishCall(startCall(fn::hubDirectoryImportWriteToken,
                                [&](WireWriter& w) {
                                    writeString(w, nodeId);
                                    writeString(w, writeToken);
                                }),
                      decodeUnit);
}

QCoro::Task<std::vector<corewire::CoreHubBorrowRequest>> hubDirectoryIncomingBorrowRequests() {
    return finishCall(startCall(fn::hubDirectoryIncomingBorrowRequests, noArgs),
                      corewire::sse_decode_list_core_hub_borrow_request);
}

QCoro::Task<std::vector<corewire::CoreHubProfile>> hubDirectoryList(int64_t limit, int64_t offset,
                                                                    const std::optional<QString>& country,
                                                                    const std::optional<QString>& search,
                                                                    std::optional<int64_t> cityId) {
    return finishCall(startCall(fn::hubDirectoryList,
                                [&](WireWriter& w) {
                                    w.writeI64(limit);
                                    w.writeI64(offset);
                                    // Absent filters are still written, as absent values, because
                                    // leaving one out would shift those behind it. With limit 20,
                                    // offset 40 and only a search text, the core gets 20, 40,
                                    // absent, the text, absent.
                                    writeOptString(w, country);
                                    writeOptString(w, search);
                                    corewire::writeOptI64(w, cityId);
                                }),
                      corewire::sse_decode_list_core_hub_profile);
}

QCoro::Task<std::vector<corewire::CoreHubFollow>> hubDirectoryListFollowers() {
    return finishCall(startCall(fn::hubDirectoryListFollowers, noArgs), corewire::sse_decode_list_core_hub_follow);
}

QCoro::Task<std::vector<corewire::CoreHubFollow>> hubDirectoryListFollowing() {
    return finishCall(startCall(fn::hubDirectoryListFollowing, noArgs), corewire::sse_decode_list_core_hub_follow);
}

QCoro::Task<QList<std::pair<QString, QString>>> hubDirectoryNames(const QStringList& nodeIds) {
    return finishCall(startCall(fn::hubDirectoryNames, [&](WireWriter& w) { writeStringList(w, nodeIds); }),
                      [](WireReader& r) {
                          // A list of pairs keeps the order of the reply and would keep a repeated
                          // id, which a map would not. A count of 0 gives an empty list.
                          QList<std::pair<QString, QString>> names;
                          const int32_t count = r.readCount();
                          for (int32_t i = 0; i < count; ++i) {
                              // The id is read in a statement of its own because it comes before
                              // the name on the wire and each decodeString moves the reader on.
                              // For a count of 2 the strings are taken as id, name, id, name.
                              QString id = decodeString(r);
                              names.append({std::move(id), decodeString(r)});
                          }
                          return names;
                      });
}

QCoro::Task<std::vector<corewire::CoreHubBorrowRequest>> hubDirectoryOutgoingBorrowRequests() {
    return finishCall(startCall(fn::hubDirectoryOutgoingBorrowRequests, noArgs),
                      corewire::sse_decode_list_core_hub_borrow_request);
}

QCoro::Task<std::vector<corewire::CoreHubFollow>> hubDirectoryPendingRequests() {
    return finishCall(startCall(fn::hubDirectoryPendingRequests, noArgs), corewire::sse_decode_list_core_hub_follow);
}

QCoro::Task<> hubDirectoryPurgeConfig() { return finishCall(startCall(fn::hubDirectoryPurgeConfig, noArgs), decodeUnit); }

// Gives the same record type as hubDirectoryRegister, so a caller can handle a recovered
// configuration and a new one with the same code.
QCoro::Task<corewire::CoreDirectoryConfig> hubDirectoryRecover(const QString& nodeId, const QString& recoveryCode) {
    return finishCall(startCall(fn::hubDirectoryRecover,
                                [&](WireWriter& w) {
                                    writeString(w, nodeId);
                                    writeString(w, recoveryCode);
                                }),
                      corewire::sse_decode_core_directory_config);
}

QCoro::Task<corewire::CoreDirectoryConfig> hubDirectoryRegister(const corewire::CoreRegisterParams& params) {
    // The whole parameter record goes through its own encoder, so a new field is added there and
    // this function stays as it is.
    return finishCall(startCall(fn::hubDirectoryRegister,
                                [&](WireWriter& w) { corewire::sse_encode_core_register_params(params, w); }),
                      corewire::sse_decode_core_directory_config);
}

QCoro::Task<corewire::CoreHubBorrowRequest> hubDirectoryResolveBorrowRequest(int64_t requestId, const QString& action) {
    return finishCall(startCall(fn::hubDirectoryResolveBorrowRequest,
                                [&](WireWriter& w) {
                                    // The action is sent as plain text and is not checked here, so
                                    // a misspelt one is noticed by the core at the earliest.
                                    w.writeI64(requestId);
                                    writeString(w, action);
                                }),
                      corewire::sse_decode_core_hub_borrow_request);
}

QCoro::Task<corewire::CoreHubFollow> hubDirectoryResolveFollow(int64_t followId, const QString& action,
                                                               const std::optional<QString>& encryptedContact) {
    return finishCall(startCall(fn::hubDirectoryResolveFollow,
                                [&](WireWriter& w) {
                                    w.writeI64(followId);
                                    writeString(w, action);
                                    // The contact is written even when there is none, as an absent
                                    // value. An empty string would be sent as a present value, so
                                    // pass nullopt to mean no contact.
                                    writeOptString(w, encryptedContact);
                                }),
                      corewire::sse_decode_core_hub_follow);
}

// The reply is a single 32-bit number, so a small lambda reads it in place of a record decoder.
QCoro::Task<int32_t> hubDirectorySyncCatalog() {
    return finishCall(startCall(fn::hubDirectorySyncCatalog, noArgs), [](WireReader& r) { return r.readI32(); });
}

QCoro::Task<int32_t> hubDirectorySyncContacts(const std::vector<int64_t>& followIds,
                                              const QStringList& encryptedContacts) {
    return finishCall(startCall(fn::hubDirectorySyncContacts,
                                [&](WireWriter& w) {
                                    // The ids go out as one complete list and the contacts as a
                                    // second one, not interleaved. Ids 7 and 9 with contacts A and
                                    // B are sent as the list 7, 9 and then the list A, B.
                                    corewire::writeList(w, followIds, [](WireWriter& ww, int64_t id) { ww.writeI64(id); });
                                    writeStringList(w, encryptedContacts);
                                }),
                      [](WireReader& r) { return r.readI32(); });
}

QCoro::Task<> hubDirectoryUnfollow(const QString& nodeId) {
    return finishCall(startCall(fn::hubDirectoryUnfollow, nodeArg(nodeId)), decodeUnit);
}

}  // namespace core_api
