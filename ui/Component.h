#pragma once

#include <functional>
#include <vector>

// The root of the toolkit's classes: what an event handler receives as its sender.
class TObject
{
public:
    virtual ~TObject() = default;
};

// A handler of a plain event; sender is the component that raised it.
using TNotifyEvent = std::function<void(TObject *sender)>;

// A component that another component owns: the owner deletes it, together with everything it
// owns, when the owner goes, in the reverse order of creation.
class TComponent : public TObject
{
public:
    // owner takes the new component into its keeping; nullptr leaves it to the caller.
    explicit TComponent(TComponent *owner);
    ~TComponent() override;
    TComponent(const TComponent &) = delete;
    TComponent &operator=(const TComponent &) = delete;

    TComponent *Owner() const { return ownerComponent; }

    // Runs just before the owner deletes this component, while every derived part of it still
    // exists; a form raises its destroyed event here.
    virtual void BeforeDestruction() {}

protected:
    // Deletes the owned components now, the last created first, each after its
    // BeforeDestruction. Classes whose owned components refer to their own parts call it early
    // in their destructor.
    void DestroyComponents();

private:
    TComponent *ownerComponent = nullptr;
    std::vector<TComponent *> ownedComponents;
};
