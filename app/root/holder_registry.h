#pragma once

// The shared state holders of the application root, in their fixed order: each is created once
// (with the root, or on its first lookup) and all are destroyed in the reverse order of their
// creation when the root goes away. A holder whose subsystem is not built yet keeps its place in
// the order without a factory.

#include <functional>
#include <memory>
#include <optional>
#include <typeindex>
#include <vector>

#include <QString>
#include <QStringList>

class HolderRegistry final {
public:
    enum class Creation { WithRoot, OnFirstLookup };

    HolderRegistry() = default;
    ~HolderRegistry();
    HolderRegistry(const HolderRegistry&) = delete;
    HolderRegistry& operator=(const HolderRegistry&) = delete;

    // Appends a holder of type T; `factory` unset keeps the place for a later subsystem.
    template <typename T>
    void add(const QString& name, Creation creation, std::function<std::unique_ptr<T>()> factory) {
        Factory erased;
        if (factory) {
            erased = [factory = std::move(factory)]() -> std::shared_ptr<void> { return std::shared_ptr<T>(factory()); };
        }
        addErased(name, creation, std::type_index(typeid(T)), std::move(erased));
    }
    // Appends a place for a holder that has no type yet.
    void reserve(const QString& name);

    // Creates the holders made with the root, in order.
    void createWithRoot();
    // The holder of type T (created now when it is made on first lookup), or null when none is
    // registered or its subsystem is not built yet.
    template <typename T>
    T* find() {
        return static_cast<T*>(findErased(std::type_index(typeid(T))));
    }

    QStringList names() const;
    bool isCreated(const QString& name) const;
    bool isBuilt(const QString& name) const;
    // Called with each holder's name as it is destroyed (tests).
    void setDestroyObserver(std::function<void(const QString&)> observer) { _onDestroy = std::move(observer); }
    // Destroys every created holder, last created first.
    void destroyAll();

private:
    using Factory = std::function<std::shared_ptr<void>()>;
    struct Slot {
        QString name;
        Creation creation = Creation::OnFirstLookup;
        std::optional<std::type_index> type;
        Factory factory;
        std::shared_ptr<void> instance;
    };

    void addErased(const QString& name, Creation creation, std::type_index type, Factory factory);
    void* findErased(std::type_index type);
    void* create(Slot& slot);

    std::vector<Slot> _slots;
    std::vector<size_t> _creationOrder;
    std::function<void(const QString&)> _onDestroy;
};
