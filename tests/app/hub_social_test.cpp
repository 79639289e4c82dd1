// The directory's social side against a real shelvio-hub process and three real libraries:
// this one (the stand-in core loaded as the application loads it, behind HubDirectoryProvider)
// and two more cores of the test's own in this process, each on its own database and identity.
// Follows with approval and blocking, sealed contact cards opened only by their audience, hub
// borrow requests seen from both sides, the directory's paging with a superseded search, the
// names of hub libraries, the card projections, and the borrow confirmation.

// The other cores' headers use names that Qt's keywords would rewrite.
#pragma push_macro("emit")
#undef emit
#include "core/runtime/handler_table.h"
#include "core/runtime/runtime.h"
#pragma pop_macro("emit")

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include <QApplication>
#include <QAccessible>
#include <QApplication>
#include <QJsonDocument>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include "api_family_test_support.h"
#include "core_bridge/api/lifecycle_api.h"
#include "corewire/core_abi.h"
#include "corewire/function_ids.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"
#include "directory_hub_fixture.h"
#include "fake_http_server.h"
#include "platform/preferences_store.h"
#include "state/hub_directory_provider.h"
#include "screens/book_details/borrow_provider_services.h"
#include "screens/contacts/contact_card_views.h"
#include "support/english_texts.h"
#include "support/screenshot.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/messages/borrow_request_sent_snack_bar.h"
#include "utils/guarded_zone.h"

namespace {

using namespace hub_directory_test;
using corewire::CoreHubBorrowRequest;
using corewire::CoreHubFollow;
namespace fn = corewire::fn;
// One second short of the 3600 after which an unknown node is asked for again: at 3599 seconds the
// request count still stands at 1, at 3600 it becomes 2.
constexpr qint64 kOneHourLess = 3599;

// Guards gSocialReplies, which socialPost fills on whatever thread a core posts from and
// CoreMember::call empties on the test's thread.
std::mutex gSocialMutex;
// Replies waiting to be collected, by port: the action code taken from the first byte, then the
// payload without that byte. All cores of the test's own share this map, so a port number must not
// be used by two calls at once.
std::map<int64_t, std::pair<uint8_t, std::vector<uint8_t>>> gSocialReplies;

// The post function given to each CoreMember's runtime. It copies the message's bytes into the
// map, so the reply can be read after the message itself is gone.
bool socialPost(int64_t port, void* message) {
    const auto* m = static_cast<const CoreMessage*>(message);
    std::lock_guard lock(gSocialMutex);
    // The index operator creates the slot, and a further message on the same port would overwrite
    // the earlier one.
    auto& slot = gSocialReplies[port];
    if (m->len > 0) {
        slot.first = m->data[0];
        slot.second.assign(m->data + 1, m->data + m->len);
    }
    return true;
}

// Compared by value after a trip through sealing, the hub and opening, so every field that comes
// back changed or empty fails the comparison.
const ContactCard kCardOfB(QStringLiteral("b@shelf.example.org"), QStringLiteral("+33612345678"), QStringLiteral("Evenings"));
const char* const kSocialDune = "9780441013593";

// What a library does in the scenario, whichever kind of library plays it.
class Member {
public:
    // The scenario holds libraries through references to this type, and the two kinds are
    // destroyed through their own unique_ptr types.
    virtual ~Member() = default;
    virtual QString nodeId() const = 0;
    virtual QString key() const = 0;
    // False when the hub or the library refuses, which the scenario uses to show that a blocked
    // library cannot ask again.
    virtual bool follow(const QString& nodeId) = 0;
    // The state of this library's follow of the node; none when it has none.
    virtual std::optional<QString> followStatus(const QString& nodeId) = 0;
    // Follows of this library that still wait for its decision, in the application's type for both
    // kinds of library.
    virtual QList<HubFollow> pending() = 0;
    // Approves with the own card sealed for the follower.
    virtual bool approveWithCard(const HubFollow& follow) = 0;
    // Decides a follow without handing over a card; the scenario uses it with "block".
    virtual bool resolve(const HubFollow& follow, const QString& action) = 0;
    // The own card, shown to every directory follower.
    virtual void setCard(const ContactCard& card) = 0;
    // Seals the current card again for the followers and sends it to the hub. Changing the card
    // with setCard alone is not enough for them to see it.
    virtual bool publishCard() = 0;
    // The card the node sealed for this library; none when there is none or it does not open.
    virtual std::optional<ContactCard> cardFrom(const QString& nodeId) = 0;
    // The sealed text as the hub delivers it, unopened, so the test can hand the same text to a
    // library it was not sealed for.
    virtual std::optional<QString> sealedFrom(const QString& nodeId) = 0;
    // Whether this library's own identity can open the text; a refusal is a plain false, not a
    // test failure.
    virtual bool opens(const QString& sealed) = 0;
    // The id the hub gave the request, or none when it was refused. The same id finds the request
    // in the lender's incoming list and the borrower's outgoing list.
    virtual std::optional<int64_t> requestBorrow(const QString& lender, const QString& isbn, const QString& title) = 0;
    virtual QList<CoreHubBorrowRequest> incoming() = 0;
    virtual QList<CoreHubBorrowRequest> outgoing() = 0;
    // The lender's side of a request, with "accept" or "reject"; cancelBorrow is the borrower's
    // side.
    virtual bool resolveBorrow(int64_t id, const QString& action) = 0;
    virtual bool cancelBorrow(int64_t id) = 0;
};

// Finds a request by its hub id, which is the same on both sides, so one id can be looked up in
// the lender's and the borrower's lists. None means that the side asked no longer lists it.
std::optional<CoreHubBorrowRequest> requestIn(const QList<CoreHubBorrowRequest>& list, int64_t id) {
    for (const CoreHubBorrowRequest& r : list)
        if (r.id == id) return r;
    return std::nullopt;
}

// Another library: a core of the test's own, driven through its numbered operations.
class CoreMember final : public Member {
public:
    // Brings a library up in the order its steps depend on: the post function before any call,
    // since replies arrive through it; the database and hub address before the identity; the
    // identity before its public key is read; and the key before the registration that publishes
    // it to others.
    CoreMember(const std::string& uuid, const std::string& name, bool requiresApproval, const QString& hubUrl) : _uuid(uuid) {
        _rt.setPostFn(&socialPost);
        _rt.openDatabase(_dir.filePath(QStringLiteral("library.sqlite")).toStdString());
        call(fn::setHubUrlFfi, [&](corewire::WireWriter& w) { w.writeString(hubUrl.toStdString()); });
        call(fn::initIdentityFfi, [&](corewire::WireWriter& w) { w.writeString(uuid); });
        // Two ways of having no key end alike: a failed call gives no value, a core without a key
        // gives an absent string, and both become an empty text.
        _key = QString::fromStdString(decoded(fn::getLocalX25519PublicKey, {}, [](corewire::WireReader& r) {
                                          return corewire::readOptString(r).value_or("");
                                      }).value_or(""));
        corewire::CoreRegisterParams p;
        p.nodeId = uuid;
        p.displayName = name;
        p.isListed = true;
        // Decides whether follows of this library wait as "pending" or are active at once; in the
        // three-library scenario only B asks for approval.
        p.requiresApproval = requiresApproval;
        p.acceptFrom = "everyone";
        p.allowBorrowing = true;
        // Others seal cards to this key, so it must be the one belonging to the identity set up
        // above, or this library could not open them.
        p.x25519PublicKey = _key.toStdString();
        // Only the success flag is kept, for registered(); a constructor has no result through
        // which to report a refusal.
        _registered = call(fn::hubDirectoryRegister, [&](corewire::WireWriter& w) { corewire::sse_encode_core_register_params(p, w); }).first;
    }
    // Stops the runtime while every member is still alive, before the folder holding its database
    // is removed.
    ~CoreMember() override { _rt.shutdown(); }
    bool registered() const { return _registered; }

    QString nodeId() const override { return QString::fromStdString(_uuid); }
    QString key() const override { return _key; }
    bool follow(const QString& nodeId) override { return call(fn::hubDirectoryFollow, text(nodeId)).first; }
    // Fetches the list of followed nodes anew on each call, so it shows the hub's present view. A
    // blocked follow is missing from that list and therefore reads as none, not as a status of its
    // own.
    std::optional<QString> followStatus(const QString& nodeId) override {
        for (const CoreHubFollow& f : follows(fn::hubDirectoryListFollowing))
            if (QString::fromStdString(f.followedNodeId) == nodeId) return QString::fromStdString(f.status);
        return std::nullopt;
    }
    // Converts the core's records to HubFollow, so that the scenario can treat both kinds of
    // library alike.
    QList<HubFollow> pending() override {
        QList<HubFollow> out;
        for (const CoreHubFollow& f : follows(fn::hubDirectoryPendingRequests)) out.append(HubFollow::fromCore(f));
        return out;
    }
    // Seals the card to the public key that came with the follow and sends it in the same call as
    // the approval. With no card set, or a follower without a key, the follow is approved all the
    // same, with an absent card.
    bool approveWithCard(const HubFollow& follow) override {
        const std::optional<std::string> card = seal(follow.followerX25519PublicKey.value_or(QString()));
        return call(fn::hubDirectoryResolveFollow, [&](corewire::WireWriter& w) {
                   w.writeI64(follow.id);
                   w.writeString("approve");
                   corewire::writeOptString(w, card);
               }).first;
    }
    // The same operation as the approval. The card is still written, as an absent value, because
    // the operation reads its three arguments in a fixed order.
    bool resolve(const HubFollow& follow, const QString& action) override {
        return call(fn::hubDirectoryResolveFollow, [&](corewire::WireWriter& w) {
                   w.writeI64(follow.id);
                   w.writeString(action.toStdString());
                   corewire::writeOptString(w, std::nullopt);
               }).first;
    }
    void setCard(const ContactCard& card) override { _card = card; }
    // Reads the followers from the hub, seals the card separately for each one's key, and sends
    // two parallel lists: the card at one position belongs to the follow id at the same position.
    bool publishCard() override {
        std::vector<int64_t> ids;
        std::vector<std::string> cards;
        for (const CoreHubFollow& f : follows(fn::hubDirectoryListFollowers)) {
            const std::optional<std::string> sealed = seal(QString::fromStdString(f.followerX25519PublicKey.value_or("")));
            // A follower who cannot be sealed for is left out of both lists, which keeps their
            // positions matched. With an empty card every follower is skipped and two empty lists
            // are sent.
            if (!sealed) continue;
            ids.push_back(f.id);
            cards.push_back(*sealed);
        }
        return call(fn::hubDirectorySyncContacts, [&](corewire::WireWriter& w) {
                   corewire::writeList(w, ids, [](corewire::WireWriter& ww, int64_t id) { ww.writeI64(id); });
                   corewire::writeStringList(w, cards);
               }).first;
    }
    // An absent and an empty sealed text both count as no card, so callers need to test only one
    // case.
    std::optional<QString> sealedFrom(const QString& nodeId) override {
        for (const CoreHubFollow& f : follows(fn::hubDirectoryListFollowing)) {
            if (QString::fromStdString(f.followedNodeId) != nodeId || !f.encryptedContact || f.encryptedContact->empty()) continue;
            return QString::fromStdString(*f.encryptedContact);
        }
        return std::nullopt;
    }
    // None covers two cases: no sealed card came with the follow, or one came and this library's
    // identity could not open it. Use sealedFrom and opens to tell them apart.
    std::optional<ContactCard> cardFrom(const QString& nodeId) override {
        const std::optional<QString> sealed = sealedFrom(nodeId);
        if (!sealed) return std::nullopt;
        const std::optional<std::string> opened = decoded(fn::openBlob, text(*sealed), [](corewire::WireReader& r) { return r.readString(); });
        if (!opened) return std::nullopt;
        return ContactCard::decode(QString::fromStdString(*opened));
    }
    // Discards the opened text; only whether the core accepted the blob matters here.
    bool opens(const QString& sealed) override { return call(fn::openBlob, text(sealed)).first; }
    // The reply carries the whole request, so the id comes straight from it and no list has to be
    // searched, unlike in AppMember.
    std::optional<int64_t> requestBorrow(const QString& lender, const QString& isbn, const QString& title) override {
        const auto made = decoded(fn::hubDirectoryCreateBorrowRequest, [&](corewire::WireWriter& w) {
            w.writeString(lender.toStdString());
            w.writeString(isbn.toStdString());
            w.writeString(title.toStdString());
        }, [](corewire::WireReader& r) { return corewire::sse_decode_core_hub_borrow_request(r); });
        if (!made) return std::nullopt;
        return made->id;
    }
    QList<CoreHubBorrowRequest> incoming() override { return requests(fn::hubDirectoryIncomingBorrowRequests); }
    QList<CoreHubBorrowRequest> outgoing() override { return requests(fn::hubDirectoryOutgoingBorrowRequests); }
    // The id goes before the action, in the order the operation reads them.
    bool resolveBorrow(int64_t id, const QString& action) override {
        return call(fn::hubDirectoryResolveBorrowRequest, [&](corewire::WireWriter& w) {
                   w.writeI64(id);
                   w.writeString(action.toStdString());
               }).first;
    }
    bool cancelBorrow(int64_t id) override {
        return call(fn::hubDirectoryCancelBorrowRequest, [&](corewire::WireWriter& w) { w.writeI64(id); }).first;
    }

private:
    using Args = std::function<void(corewire::WireWriter&)>;
    // Holds its own copy of the text, so the returned function does not depend on the caller's
    // string still being there.
    static Args text(const QString& value) {
        return [value](corewire::WireWriter& w) { w.writeString(value.toStdString()); };
    }
    // Makes a numbered operation look synchronous: it writes the arguments, hands them to the
    // runtime under a fresh port, and collects what socialPost stored for that port. It relies on
    // the reply having been posted by the time handle() returns. The result is the success flag
    // and the payload after the action code.
    std::pair<bool, std::vector<uint8_t>> call(int32_t funcId, const Args& args) {
        corewire::WireWriter w;
        // An empty function stands for an operation without arguments; calling it would throw.
        if (args) args(w);
        // Static, so that all CoreMember objects draw from one sequence. With a counter per
        // object, two cores would use the same port and could read each other's replies.
        static std::atomic<int64_t> nextPort{8'000'000};
        const int64_t port = nextPort++;
        const std::vector<uint8_t> bytes = w.bytes();
        _rt.handle(funcId, port, bytes.data(), bytes.size());
        // Locked only after handle() has returned. socialPost takes the same mutex while the
        // operation runs, so holding it across the call would block the reply this code is waiting
        // for.
        std::lock_guard lock(gSocialMutex);
        // A copy, because the entry is erased next and a reference into the map would dangle.
        const auto reply = gSocialReplies[port];
        gSocialReplies.erase(port);
        return {reply.first == CORE_ACTION_SUCCESS, reply.second};
    }
    // Runs an operation and turns its payload into a value, with the result type taken from the
    // decode function. A refused operation gives none and its payload is not decoded, since an
    // error is not laid out like the expected value.
    template <typename Decode>
    auto decoded(int32_t funcId, const Args& args, Decode decode) -> std::optional<decltype(decode(std::declval<corewire::WireReader&>()))> {
        const auto [ok, payload] = call(funcId, args);
        if (!ok) return std::nullopt;
        // The reader works on the payload held in this scope, so decode must return something that
        // owns its data.
        corewire::WireReader r(payload);
        return decode(r);
    }
    // A failed call gives an empty list, just like a hub with nothing to report; tests that care
    // about the difference check a call that returns a flag.
    std::vector<CoreHubFollow> follows(int32_t funcId) {
        return decoded(funcId, {}, [](corewire::WireReader& r) { return corewire::sse_decode_list_core_hub_follow(r); })
            .value_or(std::vector<CoreHubFollow>());
    }
    // Copies into a QList so that both kinds of library return the same type; a failed call gives
    // an empty list here too.
    QList<CoreHubBorrowRequest> requests(int32_t funcId) {
        const auto list = decoded(funcId, {}, [](corewire::WireReader& r) { return corewire::sse_decode_list_core_hub_borrow_request(r); })
                              .value_or(std::vector<CoreHubBorrowRequest>());
        return QList<CoreHubBorrowRequest>(list.begin(), list.end());
    }
    // Encodes the card and seals it to one recipient's public key. With an empty card or key it
    // gives none without calling the core, which callers take as "no card for this one".
    std::optional<std::string> seal(const QString& publicKey) {
        if (!_card.isNotEmpty() || publicKey.isEmpty()) return std::nullopt;
        return decoded(fn::sealBlob, [&](corewire::WireWriter& w) {
            w.writeString(publicKey.toStdString());
            w.writeString(ContactCard::encode(_card).toStdString());
        }, [](corewire::WireReader& r) { return r.readString(); });
    }

    // Declared first and so destroyed last: the folder must outlive the runtime, whose database
    // lies in it.
    QTemporaryDir _dir;
    std::string _uuid;
    QString _key;
    bool _registered = false;
    // Empty until setCard, and seal() gives nothing until then. It is held only here, so a change
    // reaches followers at the next approval or publishCard.
    ContactCard _card;
    // Declared last, so it is destroyed before the members above, the database folder included.
    core::Runtime _rt{api_test::allOps(), 2};
};

// This library, through its state holder.
class AppMember final : public Member {
public:
    // Keeps a reference, so the provider must outlive this object. In the scenario the provider
    // belongs to the fixture and goes in TearDown, after the test body's locals.
    AppMember(HubDirectoryProvider& provider, QString key) : _p(provider), _key(std::move(key)) {}
    QString nodeId() const override { return kNode; }
    QString key() const override { return _key; }
    // As in the other methods here, waitFor runs the provider's coroutine to its end, so the
    // scenario reads as a plain sequence of steps.
    bool follow(const QString& nodeId) override { return test_support::waitFor(_p.follow(nodeId)); }
    // Reloads before reading, because followStatusFor answers from the list the provider holds,
    // and another library may have changed the follow at the hub since.
    std::optional<QString> followStatus(const QString& nodeId) override {
        test_support::waitFor(_p.follows().loadFollowing());
        return _p.follows().followStatusFor(nodeId);
    }
    QList<HubFollow> pending() override {
        test_support::waitFor(_p.follows().loadPendingRequests());
        return _p.pendingRequests();
    }
    // The provider makes the card for this follower and may give none; the approval is then sent
    // without one. The two steps are separate calls, so the result reflects only the approval.
    bool approveWithCard(const HubFollow& follow) override {
        const std::optional<QString> card = test_support::waitFor(_p.contact().contactBlobForApproval(follow));
        return test_support::waitFor(_p.follows().resolveFollow(follow.id, QStringLiteral("approve"), card));
    }
    bool resolve(const HubFollow& follow, const QString& action) override { return test_support::waitFor(_p.follows().resolveFollow(follow.id, action)); }
    // The delay of 60 * 60 * 1000 ms, one hour, is set before the card so that no delayed
    // projection starts by itself during the test. Followers then see a change only when
    // publishCard is called. The audience shuts out the paired side and lets in directory
    // followers, since nobody is paired in this scenario.
    void setCard(const ContactCard& card) override {
        _p.contact().setContactDebounceMs(60 * 60 * 1000);
        _p.contact().setContactCard(card);
        test_support::waitFor(_p.contact().setContactAudience(ContactAudience(false, true)));
    }
    bool publishCard() override { return test_support::waitFor(_p.contact().syncContactToFollowers()); }
    // The provider's loaded follow is read after a reload; an absent and an empty sealed text both
    // give none, as in CoreMember.
    std::optional<QString> sealedFrom(const QString& nodeId) override {
        test_support::waitFor(_p.follows().loadFollowing());
        const std::optional<HubFollow> f = _p.loadedFollowFor(nodeId);
        if (!f || f->encryptedContact.value_or(QString()).isEmpty()) return std::nullopt;
        return f->encryptedContact;
    }
    // The follows are loaded first so that the card is looked up for the hub's latest sealed text,
    // not for one from before a change.
    std::optional<ContactCard> cardFrom(const QString& nodeId) override {
        test_support::waitFor(_p.follows().loadFollowing());
        return test_support::waitFor(_p.contact().loadContactCardFor(nodeId));
    }
    bool opens(const QString& sealed) override { return test_support::waitFor(_p.contact().openContact(sealed)).has_value(); }
    // The provider reports only success, so the id is found afterwards in the outgoing list, as
    // the pending request with the same ISBN. Two pending requests for one ISBN could not be told
    // apart, so the scenario gives each request its own.
    std::optional<int64_t> requestBorrow(const QString& lender, const QString& isbn, const QString& title) override {
        try {
            // An exception and a false result both count as a refusal, so the scenario sees the
            // same outcome as from a CoreMember.
            if (!test_support::waitFor(_p.requests().createBorrowRequest(lender, isbn, title))) return std::nullopt;
        } catch (...) {
            return std::nullopt;
        }
        test_support::waitFor(_p.requests().loadOutgoingHubRequests());
        for (const CoreHubBorrowRequest& r : _p.requests().outgoingHubRequests())
            if (r.isbn == isbn.toStdString() && r.status == "pending") return r.id;
        return std::nullopt;
    }
    // Loads first, as does outgoing(): the getter returns only what the provider last fetched and
    // would miss an answer given since by the other library.
    QList<CoreHubBorrowRequest> incoming() override {
        test_support::waitFor(_p.requests().loadIncomingHubRequests());
        return _p.requests().incomingHubRequests();
    }
    QList<CoreHubBorrowRequest> outgoing() override {
        test_support::waitFor(_p.requests().loadOutgoingHubRequests());
        return _p.requests().outgoingHubRequests();
    }
    bool resolveBorrow(int64_t id, const QString& action) override { return test_support::waitFor(_p.requests().resolveHubBorrowRequest(id, action)); }
    bool cancelBorrow(int64_t id) override { return test_support::waitFor(_p.requests().cancelHubBorrowRequest(id)); }

private:
    // Not owned; it belongs to the fixture.
    HubDirectoryProvider& _p;
    QString _key;
};

// Adds a provider whose surroundings each test controls by plain assignment: _now is its clock,
// _paired its list of paired libraries. Preferences live in a folder of the test's own, so nothing
// carries over between tests.
class HubSocialTest : public HubDirectoryProviderTest {
protected:
    // The base comes first, because the provider is built on the _net and _auth it supplies.
    void SetUp() override {
        HubDirectoryProviderTest::SetUp();
        _prefs = std::make_unique<IniPreferencesStore>(QDir(_prefsDir.path()).filePath(QStringLiteral("p.ini")));
        _provider = std::make_unique<HubDirectoryProvider>(_net, _auth, _prefs.get());
        // Reads _now at each call, so a test can pass an hour by assigning to it instead of
        // waiting.
        _provider->setClock([this] { return _now; });
        _provider->follows().setPairedPeerIds([this]() -> QCoro::Task<std::optional<QSet<QString>>> {
            // A copy: co_return of a member would move from it.
            const std::optional<QSet<QString>> copy = _paired;
            co_return copy;
        });
    }
    // Takes things down in the reverse order of SetUp: the provider goes while the core and hub it
    // talks to are still up.
    void TearDown() override {
        _provider.reset();
        // Name look-ups started by list loads end before the core goes.
        test_support::spinFor(std::chrono::milliseconds(150));
        HubDirectoryProviderTest::TearDown();
    }
    // The hub logs a request just after answering it.
    int settledRequests(const std::string& prefix) {
        // Without this pause a count taken right after a reply could miss the request just
        // answered.
        test_support::spinFor(std::chrono::milliseconds(60));
        // Matches the start of a logged line, made of method, path and status. "GET
        // /directory/v1/nodes 200" therefore counts listing pages and not reads of a single node,
        // where a slash follows "nodes".
        return _hub.requests(prefix);
    }
    // Registers this library, listed, with its own encryption key.
    QString registerHere(bool requiresApproval) {
        // The identity must exist before its public key is read on the next line, and the key must
        // go into the registration, or others could not seal cards for this library.
        test_support::waitFor(core_api::initIdentityFfi(kNode));
        const QString key = test_support::waitFor(_ffi.getLocalX25519PublicKey()).value_or(QString());
        corewire::CoreRegisterParams p = params(true);
        p.requiresApproval = requiresApproval;
        p.allowBorrowing = true;
        p.x25519PublicKey = key.toStdString();
        // An expectation rather than an assertion, because this helper returns a value; a refused
        // registration is reported here and the test goes on.
        EXPECT_TRUE(test_support::waitFor(_provider->registration().registerLibrary(p)));
        return key;
    }

    // Declared before _prefs, so the folder is removed only after the store that writes into it is
    // gone.
    QTemporaryDir _prefsDir;
    std::unique_ptr<IniPreferencesStore> _prefs;
    std::unique_ptr<HubDirectoryProvider> _provider;
    // A fixed start, so results do not depend on the time of day at which the suite runs.
    QDateTime _now = QDateTime(QDate(2026, 3, 1), QTime(10, 0));
    // An empty set means that the pairings were read and there are none. No value at all means
    // that they could not be read, which must not lead to cards being withdrawn.
    std::optional<QSet<QString>> _paired = QSet<QString>();
};

// ---- Three libraries: A follows B, B accepts, C is blocked --------------------------------

struct Roles {
    // Becomes the last part of the test's name, so it may hold only characters that GoogleTest
    // accepts there.
    const char* name;
    // Which of A, B and C this library plays; the other two are cores of the test's own.
    char app;
};

// Runs the same scenario once per role, so the application's code is tested in turn as follower,
// lender and blocked library, against two independent cores.
class HubSocialRoles : public HubSocialTest, public ::testing::WithParamInterface<Roles> {};

// The steps build on each other: the follow needs its approval before a card can be read, and the
// later checks use the borrow ids from the earlier ones. A step added in between must leave those
// states as they are.
TEST_P(HubSocialRoles, FollowApprovalCardsAndABorrowRequestSeenFromBothSides) {
    const char app = GetParam().app;
    // The id for the role played by the application goes unused, since that library registers
    // under kNode. The steps below therefore ask each member for its nodeId().
    const std::string uuidA = "aaaaaaaa-0000-4000-8000-00000000000a";
    const std::string uuidB = "bbbbbbbb-0000-4000-8000-00000000000b";
    const std::string uuidC = "dddddddd-0000-4000-8000-00000000000d";
    // Holds pointers, not objects, so the references taken below stay valid when the vector grows.
    std::vector<std::unique_ptr<CoreMember>> cores;
    std::unique_ptr<AppMember> self;
    // Gives the library for a role: the application's if it plays that role, otherwise a new core.
    // It returns a bare pointer; self and cores keep the ownership.
    auto member = [&](char role, const std::string& uuid, const char* name, bool approval) -> Member* {
        if (role == app) {
            self = std::make_unique<AppMember>(*_provider, registerHere(approval));
            return self.get();
        }
        cores.push_back(std::make_unique<CoreMember>(uuid, name, approval, _hub.url()));
        EXPECT_TRUE(cores.back()->registered()) << name;
        return cores.back().get();
    };
    // The order of creation matters further down: when the application plays A, the first entry in
    // cores is B.
    Member& a = *member('A', uuidA, "Ada's attic", false);
    // The only one of the three that asks for approval, which makes the follows below wait.
    Member& b = *member('B', uuidB, "Bob's books", true);
    Member& c = *member('C', uuidC, "Cid's cellar", false);

    // B asks for approval: both follows wait.
    ASSERT_TRUE(a.follow(b.nodeId()));
    ASSERT_TRUE(c.follow(b.nodeId()));
    EXPECT_EQ(a.followStatus(b.nodeId()), QStringLiteral("pending"));
    EXPECT_EQ(c.followStatus(b.nodeId()), QStringLiteral("pending"));
    const QList<HubFollow> waiting = b.pending();
    // An assertion, because the loop below proves nothing when a follow is missing.
    ASSERT_EQ(waiting.size(), 2);
    // Set before the approval, since approving seals whatever card is set at that moment.
    b.setCard(kCardOfB);
    // Tells the two follows apart by who asked, so the order in which the hub lists them does not
    // matter.
    for (const HubFollow& f : waiting) {
        if (f.followerNodeId == a.nodeId()) EXPECT_TRUE(b.approveWithCard(f));
        else EXPECT_TRUE(b.resolve(f, QStringLiteral("block")));
    }
    EXPECT_TRUE(b.pending().isEmpty());
    EXPECT_EQ(a.followStatus(b.nodeId()), QStringLiteral("active"));
    EXPECT_EQ(c.followStatus(b.nodeId()), std::nullopt) << "a blocked follow is not C's any more";
    EXPECT_FALSE(c.follow(b.nodeId())) << "and cannot be asked again";

    // The card sealed at the approval opens for A only.
    EXPECT_EQ(a.cardFrom(b.nodeId()), kCardOfB);
    // C was blocked without a card, and its follow is no longer listed to it.
    EXPECT_EQ(c.cardFrom(b.nodeId()), std::nullopt);
    const std::optional<QString> sealed = a.sealedFrom(b.nodeId());
    ASSERT_TRUE(sealed);
    // C gets the very text that A received, so the refusal comes from the sealing itself and not
    // from the hub holding the card back.
    EXPECT_FALSE(c.opens(*sealed)) << "a card sealed for A is refused to C";
    EXPECT_FALSE(b.opens(*sealed)) << "and to the one who sealed it";
    EXPECT_TRUE(a.opens(*sealed));
    // A changed card reaches A by the next projection.
    const ContactCard changed(kCardOfB.email(), QString(), QStringLiteral("Weekends now"));
    // Setting the card changes nothing at the hub; the publishCard call after it seals the card
    // again for A.
    b.setCard(changed);
    EXPECT_TRUE(b.publishCard());
    EXPECT_EQ(a.cardFrom(b.nodeId()), changed);

    // A borrows from B through the hub: B sees it, accepts, and A sees the answer.
    const std::optional<int64_t> asked = a.requestBorrow(b.nodeId(), QString::fromLatin1(kSocialDune), QStringLiteral("Dune"));
    ASSERT_TRUE(asked);
    const std::optional<CoreHubBorrowRequest> received = requestIn(b.incoming(), *asked);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->status, "pending");
    EXPECT_EQ(received->requesterNodeId, a.nodeId().toStdString());
    EXPECT_EQ(received->bookTitle, "Dune");
    // Only the application has busy marks. Its answer is therefore started and awaited in two
    // steps, so the mark can be seen in between.
    if (app == 'B') {
        // The request's busy mark lives exactly as long as its answer.
        const QString key = HubRequests::borrowBusyKey(*asked);
        // A QCoro task runs as soon as it is called, up to its first wait, so the mark is already
        // set on the next line without any event having been processed.
        QCoro::Task<bool> answering = _provider->requests().resolveHubBorrowRequest(*asked, QStringLiteral("accept"));
        EXPECT_TRUE(_provider->isBusy(key));
        EXPECT_TRUE(test_support::waitFor(std::move(answering)));
        EXPECT_FALSE(_provider->isBusy(key));
        EXPECT_FALSE(_provider->actionError());
    } else {
        EXPECT_TRUE(b.resolveBorrow(*asked, QStringLiteral("accept")));
    }
    // Both sides are read again from the hub, so this checks what it stored and not what the
    // answering library believes.
    EXPECT_EQ(requestIn(b.incoming(), *asked)->status, "accepted");
    EXPECT_EQ(requestIn(a.outgoing(), *asked)->status, "accepted");
    // A decided request cannot be withdrawn: the refusal is reported and the request stays.
    EXPECT_FALSE(a.cancelBorrow(*asked));
    EXPECT_TRUE(requestIn(a.outgoing(), *asked));
    // The provider's error text is visible only when the application plays the borrower. 409 is
    // HTTP's Conflict status, here the hub's refusal to withdraw a request already decided.
    if (app == 'A') {
        ASSERT_TRUE(_provider->actionError());
        EXPECT_TRUE(_provider->actionError()->contains(QLatin1String("409"))) << _provider->actionError()->toStdString();
        // The mark must be cleared after a failure too, or the request would stay busy for good.
        EXPECT_FALSE(_provider->isBusy(HubRequests::borrowBusyKey(*asked)));
    }
    // A pending one is withdrawn on both sides.
    const std::optional<int64_t> second = a.requestBorrow(b.nodeId(), QStringLiteral("9780141439587"), QStringLiteral("Emma"));
    ASSERT_TRUE(second);
    EXPECT_TRUE(requestIn(b.incoming(), *second));
    EXPECT_TRUE(a.cancelBorrow(*second));
    // Gone from both lists, unlike the accepted and the rejected request, which stay with their
    // new status.
    EXPECT_FALSE(requestIn(a.outgoing(), *second));
    EXPECT_FALSE(requestIn(b.incoming(), *second));
    // B rejects the next one.
    const std::optional<int64_t> third = a.requestBorrow(b.nodeId(), QStringLiteral("9780199535675"), QStringLiteral("Ulysses"));
    ASSERT_TRUE(third);
    EXPECT_TRUE(b.resolveBorrow(*third, QStringLiteral("reject")));
    EXPECT_EQ(requestIn(a.outgoing(), *third)->status, "rejected");
    if (app == 'A') {
        // Hidden here, kept at the hub.
        _provider->requests().dismissHubRequest(*third);
        // Read from the provider without loading again, so this checks the local hiding alone.
        EXPECT_FALSE(requestIn(_provider->requests().outgoingHubRequests(), *third));
        // The first core is B here, because A is the application and B was the next to be created.
        EXPECT_TRUE(requestIn(cores.front()->incoming(), *third));
    }
}

// The generator names each run after its role instead of its index, so a failure shows at once
// which side the application played.
INSTANTIATE_TEST_SUITE_P(EachRole, HubSocialRoles,
                         ::testing::Values(Roles{"TheFollower", 'A'}, Roles{"TheLender", 'B'}, Roles{"TheBlocked", 'C'}),
                         [](const ::testing::TestParamInfo<Roles>& info) { return std::string(info.param.name); });

// ---- The directory listing --------------------------------------------------------------------

// A library registered straight at the hub, listed unless told otherwise; its write token.
std::string listAt(DirectoryHub& hub, const std::string& nodeId, const std::string& name, const std::string& description,
                   const std::string& country, const std::string& avatar = {}, bool listed = true) {
    // Talks to the hub directly, without a core, which is quick enough for registering dozens of
    // libraries. The port is taken from the hub's address because it changes from run to run.
    httplib::Client client("127.0.0.1", QUrl(hub.url()).port());
    nlohmann::json body{{"node_id", nodeId},        {"display_name", name},       {"book_count", 3},
                        {"is_listed", listed},       {"requires_approval", false}, {"accept_from", "everyone"},
                        {"allow_borrowing", false},  {"description", description}};
    // Country and avatar are left out when empty, so the hub sees an absent field and not an empty
    // text.
    if (!country.empty()) body["location_country"] = country;
    if (!avatar.empty()) body["avatar_config"] = avatar;
    // withKeyProof gets the client as well as the body, so it can use the same connection to the
    // hub before the registration is sent.
    const auto r = client.Post("/directory/v1/nodes", test_support::withKeyProof(client, body).dump(), "application/json");
    // The missing reply is tested first, because a failed connection leaves no status to read. The
    // failure names the node, and the empty token lets the caller go on.
    if (!r || r->status != 201) {
        ADD_FAILURE() << nodeId;
        return {};
    }
    return nlohmann::json::parse(r->body).value("write_token", std::string());
}

// Keeps the order of the entries, so a comparison checks the sorting as well as the contents.
QStringList namesOf(const QList<HubProfile>& entries) {
    QStringList out;
    for (const HubProfile& p : entries) out << p.displayName;
    return out;
}

TEST_F(HubSocialTest, PagesLeaveTheOwnEntryOutAndASupersededSearchNeverAppends) {
    registerHere(false);
    // "Clara's library" sorts first: the first page of 20 holds it and 19 others.
    for (int i = 0; i < 44; ++i) {
        // Padded to two digits, so that sorting by name gives the numeric order: "Shelf 09" before
        // "Shelf 10".
        const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
        // The counts below follow from this: 22 of the 44 are "poetry" (even numbers), 15 are in
        // FR (multiples of 3, from 0 to 42), and 8 are both (multiples of 6).
        listAt(_hub, "node-" + n, "Shelf " + n, i % 2 ? "novels" : "poetry", i % 3 ? "" : "FR");
    }
    int notices = 0;
    QObject::connect(_provider.get(), &HubDirectoryProvider::changed, [&] { ++notices; });
    EXPECT_TRUE(_provider->listing().hasMoreDirectory()) << "before the first fetch";
    test_support::waitFor(_provider->listing().loadDirectory());
    // The hub holds 45 entries, 44 shelves and this library. The first page of 20 loses the own
    // entry and shows 19.
    EXPECT_EQ(_provider->directory().size(), 19);
    EXPECT_EQ(_provider->directory().first().displayName, QStringLiteral("Shelf 00"));
    // Still true with 19 entries shown: whether a page was full must be judged before the own
    // entry is taken out, or the listing would end here.
    EXPECT_TRUE(_provider->listing().hasMoreDirectory());
    EXPECT_FALSE(_provider->listing().isLoadingDirectory());
    EXPECT_EQ(notices, 2) << "loading, then loaded";
    // The next page starts at offset 20: after "Shelf 18", no entry twice, none skipped.
    test_support::waitFor(_provider->listing().loadMoreDirectory());
    // 19 from the first page and a full 20 from the second.
    EXPECT_EQ(_provider->directory().size(), 39);
    EXPECT_EQ(_provider->directory().at(19).displayName, QStringLiteral("Shelf 19"));
    test_support::waitFor(_provider->listing().loadMoreDirectory());
    // Offset 40 leaves 5 of the 45 entries, so 39 + 5 = 44: every shelf and not this library.
    EXPECT_EQ(_provider->directory().size(), 44);
    EXPECT_FALSE(_provider->listing().hasMoreDirectory()) << "a short page ends the listing";
    const int asked = settledRequests("GET /directory/v1/nodes 200");
    EXPECT_EQ(asked, 3);
    test_support::waitFor(_provider->listing().loadMoreDirectory());
    // The count stands still, so the call ended without asking the hub.
    EXPECT_EQ(settledRequests("GET /directory/v1/nodes 200"), asked) << "nothing more to fetch";

    // A second search starts before the first one's page arrived: only the second one's
    // entries are listed, whichever page comes back first.
    for (int round = 0; round < 3; ++round) {
        // Both searches are started before either is waited for, so the second replaces the first
        // while that one is still under way. Three rounds give the replies more than one chance to
        // arrive in a different order.
        QCoro::Task<> first = _provider->listing().loadDirectory({.search = QStringLiteral("poetry")});
        QCoro::Task<> second = _provider->listing().loadDirectory({.search = QStringLiteral("  Shelf 4 ")});
        test_support::waitFor(std::move(first));
        test_support::waitFor(std::move(second));
        // The search is trimmed to "Shelf 4", which fits 40 to 43 but not "Shelf 04" or "Shelf
        // 14". An entry from the "poetry" page would show up in this exact list.
        EXPECT_EQ(namesOf(_provider->directory()).join(QLatin1Char(',')).toStdString(), "Shelf 40,Shelf 41,Shelf 42,Shelf 43")
            << round;
        EXPECT_EQ(_provider->listing().directorySearch(), QStringLiteral("Shelf 4"));
        EXPECT_FALSE(_provider->listing().hasMoreDirectory());
        EXPECT_FALSE(_provider->listing().isLoadingDirectory());
    }
    // The superseded listing's offset did not move the new one's: its next page is its own.
    QCoro::Task<> stale = _provider->listing().loadDirectory({.search = QStringLiteral("Shelf 4")});
    QCoro::Task<> poetry = _provider->listing().loadDirectory({.search = QStringLiteral("poetry")});
    test_support::waitFor(std::move(stale));
    test_support::waitFor(std::move(poetry));
    // The first 20 of the 22 poetry shelves; the own entry does not match this search, so nothing
    // is taken out of the page.
    EXPECT_EQ(_provider->directory().size(), 20);
    test_support::waitFor(_provider->listing().loadMoreDirectory());
    EXPECT_EQ(_provider->directory().size(), 22);
    const QStringList poetryNames = namesOf(_provider->directory());
    // A wrong offset could still give 22 entries with some repeated and others missing; counting
    // the distinct names rules that out.
    EXPECT_EQ(QSet<QString>(poetryNames.begin(), poetryNames.end()).size(), 22) << "no entry twice";

    // Filters: the country trimmed and upper-cased, kept by a call without one; a city id of 0
    // clears the city filter; clearing the location drops both; the search never stays.
    test_support::waitFor(_provider->listing().loadDirectory({.country = QStringLiteral(" fr "), .cityId = 7}));
    EXPECT_EQ(_provider->listing().directoryCountry(), QStringLiteral("FR"));
    // Only the stored filter is checked here, not the entries that came back.
    EXPECT_EQ(_provider->listing().directoryCityId(), 7);
    test_support::waitFor(_provider->listing().loadDirectory({.search = QStringLiteral("poetry"), .cityId = 0}));
    EXPECT_EQ(_provider->listing().directoryCountry(), QStringLiteral("FR"));
    EXPECT_EQ(_provider->listing().directoryCityId(), std::nullopt);
    for (const HubProfile& p : _provider->directory()) EXPECT_EQ(p.locationCountry, QStringLiteral("FR"));
    // In FR and poetry at once: 0, 6, 12, 18, 24, 30, 36 and 42.
    EXPECT_EQ(_provider->directory().size(), 8);
    test_support::waitFor(_provider->listing().loadDirectory());
    EXPECT_EQ(_provider->listing().directorySearch(), std::nullopt);
    // Called without options, so the search is dropped while the country stays: the 15 shelves in
    // FR.
    EXPECT_EQ(_provider->directory().size(), 15);
    test_support::waitFor(_provider->listing().loadDirectory({.clearLocationFilter = true}));
    EXPECT_EQ(_provider->listing().directoryCountry(), std::nullopt);
    // No filter is left, so this is the first page of all 45 again, less the own entry.
    EXPECT_EQ(_provider->directory().size(), 19);
}

TEST_F(HubSocialTest, NamesComeFromTheUserTheHubOrTheListingAndAnUnknownNodeRestsForAnHour) {
    registerHere(false);
    listAt(_hub, "node-known", "Known shelf", "", "", R"({"style":"initials","seed":"k"})");
    listAt(_hub, "node-listed", "Listed shelf", "", "");
    // The user's own names are stored as one JSON object from node id to name, and the provider
    // takes them in only when loadCustomFollowNames runs.
    _prefs->setString(QStringLiteral("hub_follow_custom_names"), QStringLiteral(R"({"node-known": "My friend's"})"));
    test_support::waitFor(_provider->listing().loadCustomFollowNames());

    test_support::waitFor(_provider->listing().refreshName(QStringLiteral("node-known")));
    EXPECT_EQ(_provider->displayNameFor(QStringLiteral("node-known")), QStringLiteral("My friend's")) << "the user's name first";
    EXPECT_EQ(_provider->customFollowName(QStringLiteral("node-known")), QStringLiteral("My friend's"));
    EXPECT_TRUE(_provider->avatarConfigFor(QStringLiteral("node-known")));
    // Text that cannot be read as JSON must count as having no names; it may neither fail the load
    // nor leave the old name in place.
    _prefs->setString(QStringLiteral("hub_follow_custom_names"), QStringLiteral("{broken"));
    test_support::waitFor(_provider->listing().loadCustomFollowNames());
    EXPECT_EQ(_provider->displayNameFor(QStringLiteral("node-known")), QStringLiteral("Known shelf")) << "then the hub's";
    // Only in the loaded listing: its name, which the cache keeps.
    EXPECT_EQ(_provider->displayNameFor(QStringLiteral("node-listed")), std::nullopt);
    test_support::waitFor(_provider->listing().loadDirectory());
    EXPECT_EQ(_provider->displayNameFor(QStringLiteral("node-listed")), QStringLiteral("Listed shelf"));
    // This search empties the listing, so the name found below can come only from the cache.
    test_support::waitFor(_provider->listing().loadDirectory({.search = QStringLiteral("nothing like it")}));
    EXPECT_EQ(_provider->displayNameFor(QStringLiteral("node-listed")), QStringLiteral("Listed shelf"));
    _provider->listing().invalidateNameCache();
    EXPECT_EQ(_provider->displayNameFor(QStringLiteral("node-listed")), std::nullopt);
    EXPECT_FALSE(_provider->avatarConfigFor(QStringLiteral("node-known")));

    // A node the hub does not know is asked for again only once the hour has passed.
    LogCapture log;
    // The moment of the first failed look-up. Each case is counted from here and not from the case
    // before it.
    const QDateTime marked = _now;
    struct Case {
        qint64 afterSeconds;
        int asked;
    };
    // The counts add up over the cases: the first look-up at 0 makes 1, those at 60 and 3599 add
    // nothing, and the one at 3600 makes 2. That one starts a new hour, so 3601 adds nothing
    // either.
    for (const Case c : {Case{0, 1}, Case{60, 1}, Case{kOneHourLess, 1}, Case{3600, 2}, Case{3601, 2}}) {
        _now = marked.addSecs(c.afterSeconds);
        test_support::waitFor(_provider->listing().refreshName(QStringLiteral("node-missing")));
        EXPECT_EQ(settledRequests("GET /directory/v1/nodes/node-missing 404"), c.asked) << c.afterSeconds;
    }
    // One line for each of the two requests sent; the look-ups skipped in between log nothing.
    EXPECT_EQ(countLines(QStringLiteral("HubDirectoryProvider refreshName(node-missing): Hub error 404")), 2);
    // A placeholder is never asked for.
    test_support::waitFor(_provider->listing().refreshName(QStringLiteral("peer_4")));
    // No status in the prefix, so a request would be counted whatever the hub had answered.
    EXPECT_EQ(settledRequests("GET /directory/v1/nodes/peer_4"), 0);
    // A follow list resolves the names it lacks, side by side, each notifying.
    CoreMember bob("bbbbbbbb-0000-4000-8000-0000000000b7", "Bob's books", false, _hub.url());
    ASSERT_TRUE(bob.follow(kNode));
    test_support::waitFor(_provider->follows().loadFollowers());
    ASSERT_EQ(_provider->followers().size(), 1);
    // The name arrives after loadFollowers has ended, so the test has to wait for it instead of
    // reading it at once.
    EXPECT_TRUE(test_support::spinUntil([&] { return _provider->displayNameFor(bob.nodeId()).has_value(); }));
    EXPECT_EQ(_provider->displayNameFor(bob.nodeId()), QStringLiteral("Bob's books"));
}

// A library that never published itself (paired directly, registered unlisted) has no profile
// to read, yet the hub knows its name: the libraries it is paired with show that name, and it is
// not set aside as unknown. To a library it is not paired with, the hub does not name it.
TEST_F(HubSocialTest, AnUnlistedLibraryIsStillNamed) {
    registerHere(false);
    // The token is kept so that the test can act as this library at the hub below; the other
    // registrations do not need theirs.
    const std::string quiet = listAt(_hub, "node-quiet", "Quiet shelf", "", "", R"({"style":"initials","seed":"q"})", false);
    listAt(_hub, "node-stranger", "Stranger's shelf", "", "", {}, false);
    listAt(_hub, "node-open", "Open shelf", "", "");
    {
        // Paired: the quiet library follows this one at the hub.
        httplib::Client client("127.0.0.1", QUrl(_hub.url()).port());
        // The token tells the hub who is following, so the body names only the node to be
        // followed.
        const auto r = client.Post("/directory/v1/follows", {{"Authorization", "Bearer " + quiet}},
                                   nlohmann::json{{"node_id", kNode.toStdString()}}.dump(), "application/json");
        ASSERT_TRUE(r && r->status == 201) << (r ? r->body : std::string("no reply"));
    }
    const struct {
        // The cases run in order on one provider, and nameReadsSoFar is a running total. Only a
        // profile read that ends in 404 leads to a read of the names: node-quiet makes 1,
        // node-open adds none, node-stranger makes 2 and node-nowhere 3.
        const char* node;
        std::optional<QString> name;
        // Starts with a space, because it is appended to the path to form the log prefix; without
        // it the status would run into the node's name.
        const char* profileRead;
        int nameReadsSoFar;
    } cases[] = {
        {"node-quiet", QStringLiteral("Quiet shelf"), " 404", 1},
        {"node-open", QStringLiteral("Open shelf"), " 200", 1},
        {"node-stranger", std::nullopt, " 404", 2},
        {"node-nowhere", std::nullopt, " 404", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        const QString node = QString::fromLatin1(c.node);
        QSignalSpy changed(_provider.get(), &HubDirectoryProvider::changed);
        test_support::waitFor(_provider->listing().refreshName(node));
        EXPECT_EQ(_provider->displayNameFor(node), c.name);
        // One request for each node shows that a 404 is followed by the name read and not by
        // another try at the profile.
        EXPECT_EQ(settledRequests("GET /directory/v1/nodes/" + std::string(c.node) + c.profileRead), 1);
        EXPECT_EQ(settledRequests("GET /directory/v1/names 200"), c.nameReadsSoFar);
        // Only a look-up that found a name has to notify; for the other nodes nothing is required
        // here.
        if (c.name) EXPECT_GE(changed.count(), 1);
    }
    // The unknown node rests for an hour.
    _now = _now.addSecs(60);
    test_support::waitFor(_provider->listing().refreshName(QStringLiteral("node-nowhere")));
    // Still the one request from the loop above, as just 60 seconds have passed.
    EXPECT_EQ(settledRequests("GET /directory/v1/nodes/node-nowhere 404"), 1);
    // The named one is not set aside: asked again, it is read again (and named again).
    _provider->listing().invalidateNameCache();
    test_support::waitFor(_provider->listing().refreshName(QStringLiteral("node-quiet")));
    EXPECT_EQ(_provider->displayNameFor(QStringLiteral("node-quiet")), QStringLiteral("Quiet shelf"));
    // One read in the loop and one now, although the clock has moved only a minute: a library
    // named by the other route is not held back like an unknown one.
    EXPECT_EQ(settledRequests("GET /directory/v1/nodes/node-quiet 404"), 2);
}

// ---- Contact card projections -----------------------------------------------------------------

TEST_F(HubSocialTest, AFailedFollowersReadIsAFailureAndThePairingsAreProjectedAgain) {
    // Follows one pairing through an outage, a recovery, a repeat, unreadable pairings and its
    // end. The log counts add up along the way, so a step added in between changes the numbers
    // after it.
    registerHere(false);
    CoreMember bob("bbbbbbbb-0000-4000-8000-0000000000b8", "Bob's books", false, _hub.url());
    ASSERT_TRUE(bob.follow(kNode));
    // An hour's delay keeps the card change from starting a projection by itself, which would
    // upset the log counts below.
    _provider->contact().setContactDebounceMs(60 * 60 * 1000);
    _provider->contact().setContactCard(kCardOfB);
    // Open to paired libraries only, so Bob's follow alone does not earn him the card.
    test_support::waitFor(_provider->contact().setContactAudience(ContactAudience(true, false)));
    EXPECT_EQ(bob.cardFrom(kNode), std::nullopt) << "Bob is not paired yet";

    LogCapture log;
    _paired = QSet<QString>{bob.nodeId()};
    _hub.stop();
    // With the hub down the followers cannot be read. That must come back as false, since an empty
    // list taken at face value would look like a success with nothing to do.
    EXPECT_FALSE(test_support::waitFor(_provider->contact().syncContactToFollowers()));
    EXPECT_EQ(countLines(QStringLiteral("[CONTACT-SYNC] ERROR: ")), 1);
    EXPECT_EQ(countLines(QStringLiteral("[CONTACT-SYNC] nothing to change")), 0);
    // The reconciliation's projection fails as well, and the pairings are not taken as done.
    test_support::waitFor(_provider->follows().reconcilePairedPeerFollows(false));
    EXPECT_EQ(countLines(QStringLiteral("[CONTACT-SYNC] ERROR: ")), 2);
    _hub.start();
    // The same pairings as in the failed attempt. They are worked through again because that
    // attempt did not record them as done.
    test_support::waitFor(_provider->follows().reconcilePairedPeerFollows(false));
    EXPECT_EQ(countLines(QStringLiteral("[CONTACT-SYNC] pushing 1 sealed, 0 withdrawn")), 1);
    EXPECT_EQ(bob.cardFrom(kNode), kCardOfB);
    EXPECT_EQ(countLines(QStringLiteral("[ADR-053] auto-follow paired peer ") + bob.nodeId()), 2);
    // This library does not ask Bob for approval, and Bob's own library does not require one
    // either, so no follow is left waiting with him.
    EXPECT_EQ(bob.pending().size(), 0);
    // The same pairings again: nothing projected, nobody followed twice.
    test_support::waitFor(_provider->follows().reconcilePairedPeerFollows(true));
    // The three lines are the two errors and the one push from before, so the repeat added none.
    EXPECT_EQ(countLines(QStringLiteral("[CONTACT-SYNC]")), 3);
    EXPECT_EQ(countLines(QStringLiteral("[ADR-053] auto-follow paired peer ")), 2);
    EXPECT_EQ(_provider->follows().followStatusFor(bob.nodeId()), QStringLiteral("active"));
    // Unreadable pairings stop everything before anything is withdrawn.
    _paired.reset();
    test_support::waitFor(_provider->follows().reconcilePairedPeerFollows(false));
    EXPECT_FALSE(test_support::waitFor(_provider->contact().syncContactToFollowers()));
    // A single skip line after the two calls above, and no new push.
    EXPECT_EQ(countLines(QStringLiteral("[CONTACT-SYNC] skip: pairings unreadable")), 1);
    // Not being able to read the pairings is not the same as having none: Bob keeps the card he
    // has.
    EXPECT_EQ(bob.cardFrom(kNode), kCardOfB);
    // Unpaired: the card is withdrawn.
    _paired = QSet<QString>();
    test_support::waitFor(_provider->follows().reconcilePairedPeerFollows(false));
    // Now the pairings were read and are empty, so the same audience rule that gave Bob the card
    // takes it back.
    EXPECT_EQ(countLines(QStringLiteral("[CONTACT-SYNC] pushing 0 sealed, 1 withdrawn")), 1);
    EXPECT_EQ(bob.cardFrom(kNode), std::nullopt);
}

// Ending a pairing involves the local server as well as the hub. When the local server refuses,
// the hub follow must stay, or the two sides would disagree about the pairing.
TEST_F(HubSocialTest, AnEndedPairingTheLocalServerRefusedChangesNothing) {
    registerHere(false);
    CoreMember bob("bbbbbbbb-0000-4000-8000-0000000000b9", "Bob's books", false, _hub.url());
    ASSERT_TRUE(test_support::waitFor(_provider->follow(bob.nodeId())));
    EXPECT_EQ(_provider->follows().followStatusFor(bob.nodeId()), QStringLiteral("active"));
    EXPECT_FALSE(_provider->isBusy(bob.nodeId()));
    LogCapture log;
    // The local server is the test's own, which knows no peer 41: whatever else listens on the
    // default port while the suite runs is never asked.
    FakeHttpServer localServer([](const FakeRequest&) { return FakeReply{404, R"({"error":"peer not found"})"}; });
    // The port is shared by the whole process, so it is put back after the call; otherwise later
    // tests would talk to a server that no longer exists.
    const int savedPort = ApiService::httpPort();
    ApiService::setHttpPort(localServer.port());
    EXPECT_FALSE(test_support::waitFor(_provider->follows().removePairing(bob.nodeId(), 41)));
    ApiService::setHttpPort(savedPort);
    // Shows that the refusal came from this server and that the call was not repeated.
    EXPECT_EQ(localServer.count(QStringLiteral("/api/peers/41")), 1);
    EXPECT_EQ(countLines(QStringLiteral("[ADR-053] removePairing refused for peer 41: 404")), 1);
    EXPECT_EQ(_provider->follows().followStatusFor(bob.nodeId()), QStringLiteral("active"));
    // An unfollow the hub takes drops the follow from the list.
    EXPECT_TRUE(test_support::waitFor(_provider->unfollow(bob.nodeId())));
    EXPECT_EQ(_provider->follows().followStatusFor(bob.nodeId()), std::nullopt);
    EXPECT_FALSE(_provider->actionError());
}

// Starts four projections at once and expects two runs: the first is under way, the second waits
// behind it, and the third and fourth share the waiting one. The waiting run is needed because the
// first may have read the card before the latest change.
TEST_F(HubSocialTest, ProjectionsCoalesceOneRunningAndOneWaiting) {
    registerHere(false);
    int runs = 0;
    // Counts runs, not calls: the signal comes once for each projection that ends, however many
    // callers were waiting for it.
    QObject::connect(_provider.get(), &HubDirectoryProvider::contactSynced, [&](bool) { ++runs; });
    QCoro::Task<bool> running = _provider->contact().syncContactToFollowers();
    QCoro::Task<bool> queued = _provider->contact().syncContactToFollowers();
    QCoro::Task<bool> sharing = _provider->contact().syncContactToFollowers();
    QCoro::Task<bool> alsoSharing = _provider->contact().syncContactToFollowers();
    EXPECT_TRUE(test_support::waitFor(std::move(running)));
    EXPECT_TRUE(test_support::waitFor(std::move(queued)));
    EXPECT_TRUE(test_support::waitFor(std::move(sharing)));
    EXPECT_TRUE(test_support::waitFor(std::move(alsoSharing)));
    // Two runs answered four callers, and each caller still got its own true.
    EXPECT_EQ(runs, 2);
    // Once both ended, the next call starts afresh.
    EXPECT_TRUE(test_support::waitFor(_provider->contact().syncContactToFollowers()));
    EXPECT_EQ(runs, 3);
    // A provider that goes while a projection waits lets its callers go on.
    auto gone = std::make_unique<HubDirectoryProvider>(_net, _auth, _prefs.get());
    // A new provider has to load its configuration before it can project anything.
    test_support::waitFor(gone->loadConfig());
    QCoro::Task<bool> first = gone->contact().syncContactToFollowers();
    QCoro::Task<bool> behind = gone->contact().syncContactToFollowers();
    // Destroyed with one projection running and one waiting. Both tasks must still end, and with
    // false; a waiting caller that was never resumed would hang the test here.
    gone.reset();
    EXPECT_FALSE(test_support::waitFor(std::move(behind)));
    EXPECT_FALSE(test_support::waitFor(std::move(first)));
}

// ---- The borrow confirmation ------------------------------------------------------------------

TEST_F(HubSocialTest, TheBorrowConfirmationInvitesACardOnlyWhenItMayHelp) {
    // Goes through the conditions for inviting the user to fill in a contact card. The cases that
    // should invite are registered and paired, have no card, and have an audience that includes
    // paired libraries; the others each miss one of these.
    const TranslateFn en = test_support::english();
    registerHere(false);
    QTemporaryDir otherDir;
    // A second store, so that this provider finds no trace of the registration made above.
    IniPreferencesStore otherPrefs(QDir(otherDir.path()).filePath(QStringLiteral("p.ini")));
    HubDirectoryProvider unregistered(_net, _auth, &otherPrefs);
    struct Case {
        const char* name;
        bool registered;
        const char* card;
        const char* audience;
        bool paired;
        std::optional<QString> lender;
        bool invites;
    };
    // Beside a paired case that invites, four cases each change one condition: not paired, a card
    // with a phone number, not registered, or an audience of directory followers only. The last
    // two name the lender, once with the invitation and once without.
    const Case cases[] = {
        {"not_paired", true, "", "paired", false, std::nullopt, false},
        {"card_with_phone", true, R"({"v":1,"phone":"+3361234"})", "paired", true, std::nullopt, false},
        {"unregistered", false, "", "paired", true, std::nullopt, false},
        {"audience_without_peers", true, "", "directory", true, std::nullopt, false},
        {"invite", true, "", "paired", true, std::nullopt, true},
        {"lender_named", true, "", "paired,directory", true, QStringLiteral("Bob's books"), true},
        {"lender_named_plain", true, "", "paired", false, QStringLiteral("Bob's books"), false},
    };
    QWidget root;
    root.setObjectName(QStringLiteral("confirmationRoot"));
    root.resize(560, 360);
    root.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HubDirectoryProvider& hub = c.registered ? *_provider : unregistered;
        IniPreferencesStore& prefs = c.registered ? *_prefs : otherPrefs;
        // Written straight to the store and then loaded, so each case replaces the card and
        // audience left by the one before.
        prefs.setString(QStringLiteral("hub_contact_info"), QString::fromUtf8(c.card));
        prefs.setString(QStringLiteral("hub_contact_audience"), QString::fromUtf8(c.audience));
        test_support::waitFor(hub.contact().loadContactInfo());
        // Sent from a sheet that is gone before the action is pressed.
        auto* sending = new QWidget(&root);
        const QString text =
            c.lender ? en(QStringLiteral("request_sent_to")) + QLatin1Char(' ') + *c.lender : en(QStringLiteral("borrow_request_sent"));
        // A pointer copied into the action, which runs later than this statement; both providers
        // outlive the bar.
        HubDirectoryProvider* target = &hub;
        borrow_request_sent_snack_bar::showBorrowRequestSentSnackBar(
            sending, c.paired, c.lender, en, hub.shouldInviteContactCard(),
            std::function<void(QWidget*)>([target, en](QWidget* window) {
                // The press cannot wait for the sheet's coroutine, so it is handed to zone::spawn
                // and runs on by itself.
                zone::spawn(contact_card_prompt::showContactCardSheet(window, *target, en));
            }));
        // The bar must belong to the window and not to the widget that asked for it, or it would
        // go with the sheet here.
        delete sending;
        SnackBar* bar = SnackBarMessenger::of(&root)->current();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->kind(), SnackBar::Kind::Success);
        EXPECT_FALSE(bar->persists()) << "only under accessible navigation";
        if (!c.invites) {
            EXPECT_EQ(bar->message(), text);
            // The plain message stays for 4 seconds; with the hint and its button there is more to
            // read and do, so it stays for 8.
            EXPECT_EQ(bar->duration(), std::chrono::seconds(4));
            EXPECT_EQ(bar->actionButton(), nullptr);
            continue;
        }
        EXPECT_EQ(bar->message(), text + QLatin1Char(' ') + en(QStringLiteral("borrow_request_sent_contact_hint")));
        EXPECT_EQ(bar->duration(), std::chrono::seconds(8));
        ASSERT_NE(bar->actionButton(), nullptr);
        EXPECT_EQ(bar->actionButton()->text(), en(QStringLiteral("add")));
        // The screenshots are taken for one case only, since the other cases would give the same
        // pictures.
        if (QString::fromUtf8(c.name) == QLatin1String("invite")) {
            // Each look with a bar made under its own theme.
            for (const bool light : {true, false}) {
                applyThemeData(*qApp, buildThemeData(light ? QStringLiteral("default") : QStringLiteral("dark"), QColor()));
                const QString style = light ? QStringLiteral("light") : QStringLiteral("dark");
                // This bar is only looked at and never pressed, so its action is empty.
                borrow_request_sent_snack_bar::showBorrowRequestSentSnackBar(&root, true, std::nullopt, en, true, [] {});
                EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(root, QStringLiteral("borrow_confirmation_invite_") + style)));
                // A narrow window shows how the longer message and its button share the space; the
                // width is put back before the next picture.
                root.resize(340, 360);
                test_support::saveScreenshot(root, QStringLiteral("borrow_confirmation_invite_narrow_") + style);
                root.resize(560, 360);
                borrow_request_sent_snack_bar::showBorrowRequestSentSnackBar(&root, false, QStringLiteral("Bob's books"), en);
                test_support::saveScreenshot(root, QStringLiteral("borrow_confirmation_plain_") + style);
            }
            // The screenshots left the dark theme on and a plain bar in place. Theme and bar are
            // set up again so that the press below meets the same state as in the other cases.
            applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor()));
            borrow_request_sent_snack_bar::showBorrowRequestSentSnackBar(
                &root, c.paired, c.lender, en, hub.shouldInviteContactCard(),
                std::function<void(QWidget*)>([target, en](QWidget* window) {
                    zone::spawn(contact_card_prompt::showContactCardSheet(window, *target, en));
                }));
            // Fetched again, because the earlier pointer refers to a bar that has been replaced
            // since.
            bar = SnackBarMessenger::of(&root)->current();
            ASSERT_NE(bar, nullptr);
        }
        bar->actionButton()->click();
        auto* sheet = root.findChild<ContactCardSheet*>();
        ASSERT_NE(sheet, nullptr) << "the card sheet opens on the top window";
        // The sheet may exist before it is shown, so its visibility is waited for.
        EXPECT_TRUE(test_support::spinUntil([&] { return sheet->isVisible(); }));
        // Removed before the next case, whose search for a sheet could otherwise find this one.
        delete sheet;
        // Lets events left over from the closed sheet run before the next case changes the card
        // and audience.
        test_support::spinFor(std::chrono::milliseconds(10));
    }
    // Takes the last bar down while the window it belongs to still exists.
    SnackBarMessenger::of(&root)->hideCurrent();
}

}  // namespace
