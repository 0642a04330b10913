#pragma once

#include "ui/Color.h"
#include "ui/Control.h"

#include <QSize>

#include <functional>
#include <string>
#include <vector>

class QMimeData;

// Where a form first shows: where its bounds say, or in the centre of the desktop.
enum TPosition
{
    poDesigned,
    poDesktopCenter
};

// Asked before a form takes a new size: newWidth and newHeight (outer size, frame included, in
// pixels) may be changed, and resize set to false refuses the change.
using TCanResizeEvent =
    std::function<void(TObject *sender, int &newWidth, int &newHeight, bool &resize)>;

// Asked while files are dragged over a form: paths are the dragged local files, full paths in
// the order the drag lists them (at least one). Setting accept to false refuses the drop.
using TCanDropFilesEvent =
    std::function<void(TObject *sender, const std::vector<std::string> &paths, bool &accept)>;

// Raised when files have been dropped onto a form, from the event loop just after the drop has
// finished; paths as for TCanDropFilesEvent.
using TFilesDroppedEvent =
    std::function<void(TObject *sender, const std::vector<std::string> &paths)>;

// A top-level window whose client area holds the controls.
class TForm : public TControl
{
public:
    explicit TForm(TComponent *owner);
    ~TForm() override;

    void SetCaption(const std::string &text);
    std::string Caption() const;

    // Size of the client area in pixels.
    void SetClientSize(int width, int height);
    int ClientWidth() const { return Handle()->width(); }
    int ClientHeight() const { return Handle()->height(); }

    // The outer size, frame and caption included, as last accepted by the form (during
    // OnCanResize: the size before the change that is being asked about).
    int Width() const;
    int Height() const;

    // The font of the form and of every control on it, asked for by face name and character
    // height in pixels; the system substitutes a face that it lacks.
    void SetFont(const std::string &faceName, int pixelHeight);

    // Background of the client area.
    void SetColor(TColor color);

    void SetPosition(TPosition value) { position = value; }

    // Shows the form: builds the focus chain from the controls' TabOrder, places the form as
    // Position says (first show only) and makes it visible.
    void Show();

    // Raises OnCreate; the application object calls it as the last step of creating the form.
    void DoCreate();

    // Raises OnDestroy, once, before the form and its components are deleted.
    void BeforeDestruction() override;

    TNotifyEvent OnCreate;
    TNotifyEvent OnDestroy;
    TCanResizeEvent OnCanResize;

    // Files dropped anywhere on the form. A drag is taken only while OnFilesDropped is set, when
    // it carries nothing but local files, when OnCanDropFiles (if set) accepts it, and while no
    // modal dialog or box is open (also when the dropped files' turn comes to be handled).
    TCanDropFilesEvent OnCanDropFiles;
    TFilesDroppedEvent OnFilesDropped;

protected:
    void Resized() override;

private:
    friend class FormDropFilter;

    // The drag's local files when the form takes them (see OnFilesDropped); empty otherwise.
    std::vector<std::string> DroppableFiles(const QMimeData *data);

    QSize FrameExtra() const;
    void CentreOnDesktop();
    void UpdateTabChain();
    void PinFixedSides();

    QSize acceptedClientSize;
    TPosition position = poDesigned;
    bool shownBefore = false;
    bool destroyRaised = false;
};
