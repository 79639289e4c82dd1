/*
 * Keeps holders in registration-ordered slots and, separately, the indexes of the slots in the
 * order their creation finished. Creation with the root and lookup by type both go through the
 * same step, so a holder's dependencies land in that list before it. Teardown walks the list
 * backwards.
 */
#include "holder_registry.h"

HolderRegistry::~HolderRegistry() { destroyAll(); }

void HolderRegistry::reserve(const QString& name) { _slots.push_back(Slot{name, Creation::OnFirstLookup, std::nullopt, {}, {}}); }

void HolderRegistry::addErased(const QString& name, Creation creation, std::type_index type, Factory factory) {
    _slots.push_back(Slot{name, creation, type, std::move(factory), {}});
}

// A slot already filled by an earlier factory's lookup is skipped, so its holder is not made
// twice.
void HolderRegistry::createWithRoot() {
    for (Slot& slot : _slots) {
        if (slot.creation == Creation::WithRoot && slot.factory && !slot.instance) create(slot);
    }
}

// The slot reference must stay valid while the factory runs, so a factory may look holders up but
// not add slots. If A's factory looks up B, the order becomes B, A.
void* HolderRegistry::create(Slot& slot) {
    // A holder that another one looks up while being built is recorded first, so it is
    // destroyed after the one that depends on it.
    slot.instance = slot.factory();
    _creationOrder.push_back(static_cast<size_t>(&slot - _slots.data()));
    return slot.instance.get();
}

// Matches the exact registered type, so asking for a base class finds nothing. The first slot of
// that type decides, even when it has no factory.
void* HolderRegistry::findErased(std::type_index type) {
    for (Slot& slot : _slots) {
        if (!slot.type || *slot.type != type) continue;
        if (slot.instance) return slot.instance.get();
        if (!slot.factory) return nullptr;
        return create(slot);
    }
    return nullptr;
}

QStringList HolderRegistry::names() const {
    QStringList out;
    for (const Slot& slot : _slots) out << slot.name;
    return out;
}

bool HolderRegistry::isCreated(const QString& name) const {
    for (const Slot& slot : _slots) {
        if (slot.name == name) return slot.instance != nullptr;
    }
    return false;
}

bool HolderRegistry::isBuilt(const QString& name) const {
    for (const Slot& slot : _slots) {
        if (slot.name == name) return static_cast<bool>(slot.factory);
    }
    return false;
}

// The list is tested anew each round, so a holder created by a lookup during teardown is destroyed
// too. A second call finds the list empty and does nothing.
void HolderRegistry::destroyAll() {
    while (!_creationOrder.empty()) {
        Slot& slot = _slots[_creationOrder.back()];
        _creationOrder.pop_back();
        slot.instance.reset();
        if (_onDestroy) _onDestroy(slot.name);
    }
}
