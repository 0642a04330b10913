#include "ui/Form.h"

#include "ui/Event.h"

#include <QApplication>
#include <QDropEvent>
#include <QFont>
#include <QGuiApplication>
#include <QMimeData>
#include <QPalette>
#include <QScreen>
#include <QUrl>

#include <algorithm>

// Takes the drags and drops of a form's window. Qt hands a drag over a child control that takes
// no drops to the nearest parent that does, so the form's own widget sees them all.
class FormDropFilter : public QObject
{
public:
    FormDropFilter(TForm *owner, QObject *parent)
        : QObject(parent)
        , form(owner)
    {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != form->Handle())
            return false;
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto *drag = static_cast<QDragMoveEvent *>(event);
            if (form->DroppableFiles(drag->mimeData()).empty())
                drag->ignore();
            else
                drag->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            // Asked again: the drop is the last word, and what held at the drag's start (no
            // modal open, say) may have changed since.
            const std::vector<std::string> paths = form->DroppableFiles(drop->mimeData());
            if (paths.empty()) {
                drop->ignore();
                return true;
            }
            drop->acceptProposedAction();
            // The handler runs once the drop is over, so that the program the files came from
            // is not kept waiting while the handler works or shows a box.
            QMetaObject::invokeMethod(
                form->Handle(),
                [owner = form, paths] {
                    if (QApplication::activeModalWidget() == nullptr)
                        RaiseEvent(owner->OnFilesDropped, owner, paths);
                },
                Qt::QueuedConnection);
            return true;
        }
        default:
            return false;
        }
    }

private:
    TForm *form;
};

TForm::TForm(TComponent *owner)
    : TControl(owner, new QWidget(nullptr, Qt::Window))
{
    Handle()->setAcceptDrops(true);
    Handle()->installEventFilter(new FormDropFilter(this, Handle()));
}

std::vector<std::string> TForm::DroppableFiles(const QMimeData *data)
{
    // A form waiting behind a modal takes no input; a drop taken then would start a handler
    // inside the handler that opened the modal.
    if (!OnFilesDropped || data == nullptr || !data->hasUrls() ||
        QApplication::activeModalWidget() != nullptr)
        return {};
    std::vector<std::string> paths;
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile())
            return {};
        paths.push_back(url.toLocalFile().toStdString());
    }
    if (paths.empty())
        return {};
    bool accept = true;
    RaiseEvent(OnCanDropFiles, this, paths, accept);
    return accept ? paths : std::vector<std::string>{};
}

TForm::~TForm()
{
    // The components go while the form's widget, their parent, is still whole.
    DestroyComponents();
}

void TForm::SetCaption(const std::string &text)
{
    Handle()->setWindowTitle(QString::fromStdString(text));
}

std::string TForm::Caption() const
{
    return Handle()->windowTitle().toStdString();
}

void TForm::SetClientSize(int width, int height)
{
    acceptedClientSize = QSize(width, height);
    Handle()->resize(acceptedClientSize);
}

QSize TForm::FrameExtra() const
{
    const QWidget *widget = Handle();
    return widget->frameGeometry().size() - widget->size();
}

int TForm::Width() const
{
    return acceptedClientSize.width() + FrameExtra().width();
}

int TForm::Height() const
{
    return acceptedClientSize.height() + FrameExtra().height();
}

void TForm::SetFont(const std::string &faceName, int pixelHeight)
{
    // Where the Windows face is missing, a free one of nearly the same widths takes its place,
    // so that texts fit the room that layouts made for them.
    static const bool substitutesRegistered = [] {
        QFont::insertSubstitutions(
            QStringLiteral("Tahoma"),
            {QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
        return true;
    }();
    static_cast<void>(substitutesRegistered);
    QFont font(QString::fromStdString(faceName));
    font.setPixelSize(pixelHeight);
    Handle()->setFont(font);
}

void TForm::SetColor(TColor color)
{
    QPalette palette = Handle()->palette();
    palette.setColor(QPalette::Window, ColorToQColor(color));
    Handle()->setPalette(palette);
    Handle()->setAutoFillBackground(true);
}

void TForm::Show()
{
    UpdateTabChain();
    PinFixedSides();
    const bool centre = !shownBefore && position == poDesktopCenter;
    if (centre)
        CentreOnDesktop();
    shownBefore = true;
    Handle()->show();
    // The frame is known once the window shows; centre the window with it.
    if (centre && FrameExtra() != QSize(0, 0))
        CentreOnDesktop();
}

void TForm::CentreOnDesktop()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->geometry();
        Handle()->move(desktop.x() + (desktop.width() - Width()) / 2,
                       desktop.y() + (desktop.height() - Height()) / 2);
    }
}

void TForm::DoCreate()
{
    RaiseEvent(OnCreate, this);
}

void TForm::BeforeDestruction()
{
    if (destroyRaised)
        return;
    destroyRaised = true;
    RaiseEvent(OnDestroy, this);
}

void TForm::Resized()
{
    // Qt hears of a new size only once the window system has applied it, so the form asks
    // OnCanResize afterwards and puts the answer in place at once.
    const QSize proposedClientSize = Handle()->size();
    if (OnCanResize && proposedClientSize != acceptedClientSize) {
        const QSize frameExtra = FrameExtra();
        int newWidth = proposedClientSize.width() + frameExtra.width();
        int newHeight = proposedClientSize.height() + frameExtra.height();
        bool resize = true;
        RaiseEvent(OnCanResize, this, newWidth, newHeight, resize);
        const QSize answer = resize ? QSize(std::max(newWidth - frameExtra.width(), 0),
                                            std::max(newHeight - frameExtra.height(), 0))
                                    : acceptedClientSize;
        acceptedClientSize = answer;
        if (answer != proposedClientSize) {
            // The resize event of this call lays the controls out.
            Handle()->resize(answer);
            return;
        }
    }
    acceptedClientSize = proposedClientSize;
    AlignControls();
}

void TForm::UpdateTabChain()
{
    std::vector<QWidget *> chain;
    const std::function<void(const TControl &)> collect = [&](const TControl &parent) {
        for (const TControl *child : parent.ChildrenInTabOrder()) {
            if ((child->Handle()->focusPolicy() & Qt::TabFocus) != 0)
                chain.push_back(child->Handle());
            collect(*child);
        }
    };
    collect(*this);
    for (std::size_t index = 1; index < chain.size(); ++index)
        QWidget::setTabOrder(chain[index - 1], chain[index]);
}

void TForm::PinFixedSides()
{
    // A window manager resizes a window before the program hears of it. A side that
    // OnCanResize keeps at its current length whatever is asked is therefore also pinned in the
    // window's size hints, so that dragging an edge or maximising leaves it alone.
    if (!OnCanResize)
        return;
    const int width = Width();
    const int height = Height();
    const auto answerFor = [&](int proposedWidth, int proposedHeight) {
        bool resize = true;
        RaiseEvent(OnCanResize, this, proposedWidth, proposedHeight, resize);
        return resize ? QSize(proposedWidth, proposedHeight) : QSize(width, height);
    };
    const QSize larger = answerFor(width + 100, height + 100);
    const QSize smaller = answerFor(std::max(width - 100, 1), std::max(height - 100, 1));
    if (larger.height() == height && smaller.height() == height)
        Handle()->setFixedHeight(acceptedClientSize.height());
    if (larger.width() == width && smaller.width() == width)
        Handle()->setFixedWidth(acceptedClientSize.width());
}
