/*
 * Forwards the bitmap's change notices to OnChange, which is looked up at each notice and so may
 * be set later or cleared.
 */
#include "ui/Picture.h"

TPicture::TPicture()
    : bitmap(std::make_unique<TBitmap>())
{
    bitmap->OnChange = [this] {
        if (OnChange)
            OnChange();
    };
}
