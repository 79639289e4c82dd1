/*
 * Announces a service, browses for services and resolves host names through one Avahi client,
 * which is made on first need and freed once none of the three is in use. Avahi's callbacks arrive
 * on the Qt loop through the poll adapter and land in the static functions of the state, which
 * mostly turn them into zero-delay timer calls; these in turn run the caller's handlers or free
 * Avahi objects. Since such a call can arrive after a stop, it checks a flag, the browse
 * generation or a guarded pointer first. Everything made from the client must be given up before
 * or together with it.
 */
#include "dns_sd_avahi.h"

#include <map>
#include <set>
#include <stdexcept>

#include <QPointer>
#include <QTimer>
#include <qcoro/qcorosignal.h>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>

#include "platform/dns_sd_avahi_poll.h"

namespace {

// Renames tried before a conflict counts as a failure.
constexpr int kAvahiMaxConflictRenames = 32;

QString avahiErrorText(int code) { return QString::fromUtf8(avahi_strerror(code)); }

// What is known of one service on one interface. The resolver is null when Avahi could not make
// it, and `reported` turns true with the first answer, so that later answers count as updates.
struct AvahiResolverEntry {
    AvahiServiceResolver* resolver = nullptr;
    QString name;
    bool reported = false;
};

}  // namespace

// An answer, the time-out and the loss of the client may all end the same look-up. The first one
// wins and the rest do nothing, so `finished` is emitted once and the stored result does not
// change under the waiting coroutine.
void AvahiHostLookup::finish(QList<QString> found, QString failure) {
    if (done) return;
    done = true;
    addresses = std::move(found);
    error = std::move(failure);
    emit finished();
}

struct AvahiDnsSd::State {
    QtAvahiPoll poll;
    AvahiClient* client = nullptr;
    // Handler calls are posted through this object, so a handler may stop the browse or the
    // announcement without freeing an Avahi object inside its own callback.
    QObject context;

    // The announcement.
    bool announcing = false;
    DnsSdAnnouncement service;
    // The announced name cut to one label, used for attempt 1. Numbered names are cut afresh from
    // `service.name`, because their suffix needs room of its own.
    QString baseName;
    int attempt = 1;
    AvahiEntryGroup* group = nullptr;
    std::function<void(const QString&)> onAnnounceFailure;

    // The browse: a resolver per (interface, name) that the browser reported.
    bool browsing = false;
    // Goes up whenever a browse ends, so that events posted by an earlier browse can be told from
    // those of the present one.
    quint64 browseGeneration = 0;
    QString browseType;
    BrowseHandlers handlers;
    AvahiServiceBrowser* browser = nullptr;
    std::map<std::pair<int, QString>, AvahiResolverEntry> resolvers;

    // Look-ups still waiting on the client. The coroutine in `lookupHost` owns each object; the
    // set keeps the client alive and lets `dropClient` reach them.
    std::set<AvahiHostLookup*> lookups;

    // Runs before the members are destroyed, so the client is freed while the poll adapter it was
    // built on still exists.
    ~State() { dropClient(QStringLiteral("Shutting down")); }

    // Returns at once when a client exists. Avahi may call `clientEvent` from inside
    // `avahi_client_new`, which is why `announce` sets `announcing` only after this has returned:
    // nothing is published from a half-filled state.
    bool ensureClient(QString* error) {
        if (client) return true;
        int code = 0;
        client = avahi_client_new(poll.api(), static_cast<AvahiClientFlags>(0), &State::clientEvent, this, &code);
        if (!client) {
            *error = avahiErrorText(code);
            return false;
        }
        return true;
    }

    // Frees the client and everything made with it; what was running hears `reason`.
    void dropClient(const QString& reason) {
        for (AvahiHostLookup* lookup : lookups) {
            // Freeing the client also frees its resolvers. The cleared pointer tells `lookupHost`
            // not to free this one a second time.
            lookup->resolver = nullptr;
            QPointer<AvahiHostLookup> guard(lookup);
            // Posted, because `finish` resumes the waiting coroutine, which would otherwise go on
            // to use this state in the middle of the teardown.
            QTimer::singleShot(0, &context, [guard, reason] {
                if (guard) guard->finish({}, reason);
            });
        }
        lookups.clear();
        freeBrowse();
        // The group and the browse objects go before the client: freed after it, they would be
        // dangling pointers.
        if (group) avahi_entry_group_free(group);
        group = nullptr;
        if (client) avahi_client_free(client);
        client = nullptr;
    }

    void releaseClientWhenIdle() {
        // Callers clear their own flag or set entry first, otherwise the client would stay. Nobody
        // is left waiting here, so the reason is empty.
        if (!announcing && !browsing && lookups.empty()) dropClient(QString());
    }

    // --- Announcement ---

    static void clientEvent(AvahiClient* c, AvahiClientState clientState, void* userdata) {
        auto* self = static_cast<State*>(userdata);
        switch (clientState) {
            case AVAHI_CLIENT_S_RUNNING:
                // An empty group means that nothing is registered yet, or that it was reset while
                // the daemon settled its host name. A group that still holds entries is left
                // alone, so the service is not added twice.
                if (self->announcing && (!self->group || avahi_entry_group_is_empty(self->group))) {
                    // The callback may run before `avahi_client_new` has returned and its result
                    // is stored, and `publish` reads the member.
                    self->client = c;
                    if (const auto error = self->publish()) self->failAnnouncement(*error);
                }
                break;
            case AVAHI_CLIENT_S_COLLISION:
            case AVAHI_CLIENT_S_REGISTERING:
                // The daemon is settling its own host name: publish again once it runs.
                if (self->group) avahi_entry_group_reset(self->group);
                break;
            case AVAHI_CLIENT_FAILURE: {
                const QString error = avahiErrorText(avahi_client_errno(c));
                // The client must not be freed inside its own callback, so the teardown waits for
                // the event loop. The error text is read now, while the client is sure to exist.
                QTimer::singleShot(0, &self->context, [self, error] { self->clientFailed(error); });
                break;
            }
            case AVAHI_CLIENT_CONNECTING: break;
        }
    }

    // Ends the announcement and the browse together, as both depend on the lost client. Look-ups
    // in flight hear the same error through `dropClient`.
    void clientFailed(const QString& error) {
        const bool wasAnnouncing = announcing;
        const bool wasBrowsing = browsing;
        // The handlers are copied and called last, after all state is cleared. A handler may
        // therefore announce or browse again at once, and gets a new client.
        auto onFailure = onAnnounceFailure;
        auto onError = handlers.onError;
        announcing = false;
        browsing = false;
        ++browseGeneration;
        dropClient(error);
        if (wasAnnouncing && onFailure) onFailure(error);
        if (wasBrowsing && onError) onError(error);
    }

    void failAnnouncement(const QString& error) {
        announcing = false;
        // Reset and not freed, since this can run inside a client callback. The reset withdraws
        // the entries and keeps the group for later use.
        if (group) avahi_entry_group_reset(group);
        // The copy ties the error to the announcement that failed, even if another one has set its
        // own handler by the time the timer fires.
        auto onFailure = onAnnounceFailure;
        QTimer::singleShot(0, &context, [onFailure, error] {
            if (onFailure) onFailure(error);
        });
    }

    // For a service "Name", attempt 1 gives "Name", attempt 2 "Name (2)" and attempt 3 "Name (3)".
    QString currentName() const { return attempt <= 1 ? baseName : dnsSdConflictName(service.name, attempt); }

    // Adds the service to the entry group under the current name, renaming on conflicts; the
    // error text when Avahi refused it.
    std::optional<QString> publish() {
        // Not an error: the announcement stays pending, and `clientEvent` calls this again when
        // the daemon reports that it runs.
        if (avahi_client_get_state(client) != AVAHI_CLIENT_S_RUNNING) return std::nullopt;  // published once running
        if (!group) group = avahi_entry_group_new(client, &State::groupEvent, this);
        if (!group) return avahiErrorText(avahi_client_errno(client));
        AvahiStringList* txt = nullptr;
        // Avahi puts each new pair at the head of its list, so walking backwards leaves the pairs
        // in the announced order.
        for (auto it = service.txt.crbegin(); it != service.txt.crend(); ++it) {
            txt = avahi_string_list_add_pair(txt, it->first.toUtf8().constData(), it->second.toUtf8().constData());
        }
        const QByteArray type = service.type.toUtf8();
        // Also the answer when the loop does not run at all because the attempts are already used
        // up.
        int result = AVAHI_ERR_COLLISION;
        // Only a clash that Avahi sees at once is settled here. One found later on the network
        // comes through `groupEvent`. Both advance the same counter, so a name that was refused is
        // not tried again: after "Name (2)" clashes, the next is "Name (3)", up to "(32)".
        for (; attempt <= kAvahiMaxConflictRenames; ++attempt) {
            const QByteArray name = currentName().toUtf8();
            result = avahi_entry_group_add_service_strlst(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET,
                                                          static_cast<AvahiPublishFlags>(0), name.constData(),
                                                          type.constData(), nullptr, nullptr,
                                                          static_cast<uint16_t>(service.port), txt);
            if (result != AVAHI_ERR_COLLISION) break;
        }
        // Avahi copies the list into the entry, so it is freed here on success and failure alike.
        avahi_string_list_free(txt);
        if (result < 0) return avahiErrorText(result);
        // Until the commit the added service is not announced. Success here means only that
        // registration has begun; a conflict may still follow.
        result = avahi_entry_group_commit(group);
        if (result < 0) return avahiErrorText(result);
        return std::nullopt;
    }

    static void groupEvent(AvahiEntryGroup* g, AvahiEntryGroupState groupState, void* userdata) {
        auto* self = static_cast<State*>(userdata);
        if (groupState == AVAHI_ENTRY_GROUP_COLLISION) {
            // Another host holds the name: take the next numbered one.
            ++self->attempt;
            // The reset and the new try wait until Avahi has left this callback. By then the
            // announcement may have been stopped and its group freed, so both are checked first.
            QTimer::singleShot(0, &self->context, [self] {
                if (!self->announcing || !self->group) return;
                // The entry under the refused name has to go before the next one is added to the
                // same group.
                avahi_entry_group_reset(self->group);
                if (self->attempt > kAvahiMaxConflictRenames) {
                    self->failAnnouncement(avahiErrorText(AVAHI_ERR_COLLISION));
                } else if (const auto error = self->publish()) {
                    self->failAnnouncement(*error);
                }
            });
        } else if (groupState == AVAHI_ENTRY_GROUP_FAILURE) {
            const QString error = avahiErrorText(avahi_client_errno(avahi_entry_group_get_client(g)));
            QTimer::singleShot(0, &self->context, [self, error] {
                if (self->announcing) self->failAnnouncement(error);
            });
        }
    }

    // --- Browse ---

    void freeBrowse() {
        // Resolvers are freed here as well as the browser, since each is an Avahi object of its
        // own that would go on calling back.
        for (auto& [key, entry] : resolvers) {
            if (entry.resolver) avahi_service_resolver_free(entry.resolver);
        }
        resolvers.clear();
        if (browser) avahi_service_browser_free(browser);
        browser = nullptr;
    }

    void post(DnsSdEvent event) {
        // The generation is taken when the event is posted. If a browse with generation 3 posts an
        // event and is then stopped, the counter reads 4 when the timer fires, and the event is
        // dropped even if a new browse is already running.
        const quint64 generation = browseGeneration;
        QTimer::singleShot(0, &context, [this, generation, event = std::move(event)] {
            if (!browsing || generation != browseGeneration) return;
            // The handler may stop the browse, and with it drop `handlers`.
            const auto onEvent = handlers.onEvent;
            if (onEvent) onEvent(event);
        });
    }

    void browseFailed(const QString& error) {
        const quint64 generation = browseGeneration;
        QTimer::singleShot(0, &context, [this, generation, error] {
            if (!browsing || generation != browseGeneration) return;
            // The browse is fully closed before the error handler runs, so the handler may start
            // another. The handler is copied first for the same reason.
            browsing = false;
            ++browseGeneration;
            freeBrowse();
            auto onError = handlers.onError;
            releaseClientWhenIdle();
            if (onError) onError(error);
        });
    }

    static void browserEvent(AvahiServiceBrowser* b, AvahiIfIndex interface, AvahiProtocol protocol,
                             AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                             AvahiLookupResultFlags, void* userdata) {
        auto* self = static_cast<State*>(userdata);
        switch (event) {
            case AVAHI_BROWSER_NEW: {
                const QString serviceName = QString::fromUtf8(name);
                // Makes an empty entry when there is none. An entry with a resolver is left alone,
                // so a repeated report does not start a second one; an entry whose resolver could
                // not be made gets another try.
                auto& entry = self->resolvers[{interface, serviceName}];
                if (entry.resolver) break;
                entry.name = serviceName;
                entry.resolver = avahi_service_resolver_new(avahi_service_browser_get_client(b), interface, protocol,
                                                            name, type, domain, AVAHI_PROTO_INET,
                                                            static_cast<AvahiLookupFlags>(0), &State::resolverEvent, self);
                break;
            }
            case AVAHI_BROWSER_REMOVE: {
                const QString serviceName = QString::fromUtf8(name);
                const auto it = self->resolvers.find({interface, serviceName});
                if (it != self->resolvers.end()) {
                    if (it->second.resolver) avahi_service_resolver_free(it->second.resolver);
                    self->resolvers.erase(it);
                }
                // Seen on another interface still: not lost yet.
                for (const auto& [key, entry] : self->resolvers) {
                    // With a service seen on interfaces 2 and 3, its removal from 2 ends here
                    // without an event, and its removal from 3 finds no entry left and posts Lost.
                    if (key.second == serviceName) return;
                }
                DnsSdEvent lost;
                lost.kind = DnsSdEventKind::Lost;
                lost.name = serviceName;
                self->post(std::move(lost));
                break;
            }
            case AVAHI_BROWSER_FAILURE:
                self->browseFailed(avahiErrorText(avahi_client_errno(avahi_service_browser_get_client(b))));
                break;
            case AVAHI_BROWSER_ALL_FOR_NOW:
            // These only mark how far the first listing has got, and the browse goes on.
            case AVAHI_BROWSER_CACHE_EXHAUSTED: break;
        }
    }

    static void resolverEvent(AvahiServiceResolver*, AvahiIfIndex interface, AvahiProtocol, AvahiResolverEvent event,
                              const char* name, const char*, const char*, const char*, const AvahiAddress* address,
                              uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags, void* userdata) {
        auto* self = static_cast<State*>(userdata);
        // A resolver that times out stays until its service goes; the browse carries on.
        if (event != AVAHI_RESOLVER_FOUND) return;
        const auto it = self->resolvers.find({interface, QString::fromUtf8(name)});
        // The service may have been removed already, and then its answer is ignored.
        if (it == self->resolvers.end()) return;
        DnsSdEvent found;
        // A resolver keeps running after its first answer and calls again when the data changes.
        // The first answer is Found, later ones are Resolved. This is kept per interface, so a
        // service seen on two of them gives Found twice.
        found.kind = it->second.reported ? DnsSdEventKind::Resolved : DnsSdEventKind::Found;
        it->second.reported = true;
        found.name = it->second.name;
        found.port = port;
        if (address && address->proto == AVAHI_PROTO_INET) {
            char text[AVAHI_ADDRESS_STR_MAX] = {};
            if (avahi_address_snprint(text, sizeof text, address)) found.host = QString::fromLatin1(text);
        }
        for (AvahiStringList* item = txt; item; item = avahi_string_list_get_next(item)) {
            char* key = nullptr;
            char* value = nullptr;
            size_t size = 0;
            if (avahi_string_list_get_pair(item, &key, &value, &size) < 0) continue;
            // A TXT item may be a bare key with no "=". Its value is then null and becomes a null
            // string, so the key is still listed.
            found.txt.append({QString::fromUtf8(key), value ? QString::fromUtf8(value, static_cast<qsizetype>(size)) : QString()});
            // Avahi allocated both strings, so they go back through its own free function.
            avahi_free(key);
            avahi_free(value);
        }
        self->post(std::move(found));
    }

    // --- Host look-up ---

    static void hostEvent(AvahiHostNameResolver* resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                          const char*, const AvahiAddress* address, AvahiLookupResultFlags, void* userdata) {
        auto* lookup = static_cast<AvahiHostLookup*>(userdata);
        QList<QString> addresses;
        QString error;
        if (event == AVAHI_RESOLVER_FOUND && address && address->proto == AVAHI_PROTO_INET) {
            char text[AVAHI_ADDRESS_STR_MAX] = {};
            if (avahi_address_snprint(text, sizeof text, address)) addresses << QString::fromLatin1(text);
        } else {
            // The client's last error is read inside the callback, before another call can replace
            // it.
            error = avahiErrorText(avahi_client_errno(avahi_host_name_resolver_get_client(resolver)));
        }
        QPointer<AvahiHostLookup> guard(lookup);
        // Posted so that the coroutine, which frees this resolver when it resumes, does not do so
        // inside the resolver's callback. With the look-up as context, the call is dropped if the
        // look-up is gone.
        QTimer::singleShot(0, lookup, [guard, addresses, error] {
            if (guard) guard->finish(addresses, error);
        });
    }
};

AvahiDnsSd::AvahiDnsSd() : _state(std::make_unique<State>()) {}

AvahiDnsSd::~AvahiDnsSd() = default;

std::optional<QString> AvahiDnsSd::announce(const DnsSdAnnouncement& service,
                                            std::function<void(const QString& error)> onFailure) {
    State& s = *_state;
    // Frees the old group, so the new service starts from an empty one and under attempt 1.
    stopAnnouncing();
    QString error;
    if (!s.ensureClient(&error)) return error;
    s.service = service;
    s.baseName = fitDnsSdLabel(service.name);
    s.attempt = 1;
    s.onAnnounceFailure = std::move(onFailure);
    s.announcing = true;
    // An error found here is returned, and the failure handler is not called for it. Success may
    // also mean that the service is still waiting for the daemon.
    if (const auto failure = s.publish()) {
        s.announcing = false;
        if (s.group) avahi_entry_group_reset(s.group);
        s.releaseClientWhenIdle();
        return failure;
    }
    return std::nullopt;
}

void AvahiDnsSd::stopAnnouncing() {
    State& s = *_state;
    s.announcing = false;
    s.onAnnounceFailure = nullptr;
    if (s.group) avahi_entry_group_free(s.group);
    s.group = nullptr;
    s.releaseClientWhenIdle();
}

std::optional<QString> AvahiDnsSd::browse(const QString& type, BrowseHandlers handlers) {
    State& s = *_state;
    // Also raises the generation, which shuts out events still queued from the earlier browse.
    stopBrowsing();
    QString error;
    if (!s.ensureClient(&error)) return error;
    s.browser = avahi_service_browser_new(s.client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, type.toUtf8().constData(),
                                          nullptr, static_cast<AvahiLookupFlags>(0), &State::browserEvent, &s);
    if (!s.browser) {
        error = avahiErrorText(avahi_client_errno(s.client));
        s.releaseClientWhenIdle();
        return error;
    }
    s.browseType = type;
    s.handlers = std::move(handlers);
    s.browsing = true;
    return std::nullopt;
}

void AvahiDnsSd::stopBrowsing() {
    State& s = *_state;
    s.browsing = false;
    ++s.browseGeneration;
    s.freeBrowse();
    s.handlers = {};
    s.releaseClientWhenIdle();
}

// The look-up object lives in the coroutine until an answer, the time-out or the loss of the
// client ends the wait. It yields at most one address, because the first answer closes it.
QCoro::Task<QList<QString>> AvahiDnsSd::lookupHost(QString hostName, std::chrono::milliseconds timeout) {
    State& s = *_state;
    QString error;
    if (!s.ensureClient(&error)) throw std::runtime_error(error.toStdString());
    auto lookup = std::make_unique<AvahiHostLookup>();
    const QByteArray name = hostName.toUtf8();
    AvahiHostNameResolver* resolver =
        avahi_host_name_resolver_new(s.client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, name.constData(), AVAHI_PROTO_INET,
                                     static_cast<AvahiLookupFlags>(0), &State::hostEvent, lookup.get());
    if (!resolver) {
        error = avahiErrorText(avahi_client_errno(s.client));
        s.releaseClientWhenIdle();
        throw std::runtime_error(error.toStdString());
    }
    lookup->resolver = resolver;
    s.lookups.insert(lookup.get());
    AvahiHostLookup* raw = lookup.get();
    // Bound to the look-up, so the timer dies with it when an answer came sooner.
    QTimer::singleShot(timeout, raw, [raw] { raw->finish({}, QStringLiteral("Timed out")); });
    co_await qCoro(raw, &AvahiHostLookup::finished);
    // The client may have gone meanwhile, and its resolvers with it.
    if (lookup->resolver) avahi_host_name_resolver_free(static_cast<AvahiHostNameResolver*>(lookup->resolver));
    // Taken out before the idle check below, which would otherwise still count this look-up and
    // keep the client.
    s.lookups.erase(raw);
    const QList<QString> addresses = lookup->addresses;
    const QString failure = lookup->error;
    s.releaseClientWhenIdle();
    if (addresses.isEmpty()) throw std::runtime_error(failure.toStdString());
    co_return addresses;
}
