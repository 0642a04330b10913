/*
 * Keeps the ownership tree: construction appends a component to its owner's list, destruction
 * first deletes what it owns, then leaves that list.
 */
#include "ui/Component.h"

#include <algorithm>

TComponent::TComponent(TComponent *owner)
    : ownerComponent(owner)
{
    if (ownerComponent != nullptr)
        ownerComponent->ownedComponents.push_back(this);
}

TComponent::~TComponent()
{
    DestroyComponents();
    if (ownerComponent != nullptr) {
        auto &siblings = ownerComponent->ownedComponents;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

void TComponent::DestroyComponents()
{
    // Reading back() afresh each round stays valid when a deletion removes other owned components
    // too.
    while (!ownedComponents.empty()) {
        TComponent *component = ownedComponents.back();
        component->BeforeDestruction();
        // The component's destructor takes itself off the list.
        delete component;
    }
}
