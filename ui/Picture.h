#pragma once

#include "ui/Bitmap.h"

#include <functional>
#include <memory>

// What an image control shows: one bitmap of 24 bits per pixel, empty (0 x 0) when made.
class TPicture
{
public:
    TPicture();
    TPicture(const TPicture &) = delete;
    TPicture &operator=(const TPicture &) = delete;

    TBitmap &Bitmap() { return *bitmap; }
    const TBitmap &Bitmap() const { return *bitmap; }

    // Called after every finished draw into the bitmap (may be left empty).
    std::function<void()> OnChange;

private:
    std::unique_ptr<TBitmap> bitmap;
};
