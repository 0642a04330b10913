#include "ui/Image.h"

#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

namespace {

// Paints the image's bitmap 1:1 at its top-left corner.
class ImageWidget : public QWidget
{
public:
    explicit ImageWidget(const TImage &owner)
        : image(owner)
    {
        // The bitmap covers the control; nothing behind it needs painting first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.fillRect(event->rect(), palette().window());
        if (const TPicture *picture = image.Picture()) {
            const QImage &pixels = picture->Bitmap().Image();
            if (!pixels.isNull())
                painter.drawImage(QPoint(0, 0), pixels);
        }
    }

private:
    const TImage &image;
};

} // namespace

TImage::TImage(TComponent *owner)
    : TControl(owner, new ImageWidget(*this))
{
    Handle()->setFocusPolicy(Qt::NoFocus);
}

TImage::~TImage()
{
    // The widget may still paint while the control goes; it then finds no picture.
    if (picture)
        picture->OnChange = nullptr;
    picture.reset();
}

void TImage::SetPicture(std::unique_ptr<TPicture> newPicture)
{
    picture = std::move(newPicture);
    if (picture) {
        QWidget *widget = Handle();
        picture->OnChange = [widget] { widget->update(); };
    }
    Handle()->update();
}
