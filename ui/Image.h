#pragma once

#include "ui/Control.h"
#include "ui/Picture.h"

#include <memory>

// Shows the bitmap of its picture unscaled from its top-left corner, repainting after each
// finished draw into it; what the bitmap does not cover stays blank.
class TImage : public TControl
{
public:
    explicit TImage(TComponent *owner);
    ~TImage() override;

    // The picture shown; nullptr until SetPicture gives one.
    TPicture *Picture() const { return picture.get(); }

    // Replaces the picture (and with it the bitmap) by picture.
    void SetPicture(std::unique_ptr<TPicture> newPicture);

private:
    std::unique_ptr<TPicture> picture;
};
