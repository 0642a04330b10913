#include "ui/TrackBar.h"

#include "ui/Event.h"

#include <QApplication>
#include <QPointer>
#include <QSlider>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionSlider>

namespace {

// The classic look: a plain track and thumb. The default style fills the track up to the thumb,
// which would read as a selection range.
QStyle *TrackBarStyle()
{
    static QPointer<QStyle> style;
    if (style.isNull()) {
        style = QStyleFactory::create(QStringLiteral("Windows"));
        // Goes with the application that uses it.
        if (style != nullptr)
            style->setParent(QApplication::instance());
    }
    return style;
}

// Like a Windows trackbar, the track keeps some room from the control's ends, so that a label
// just left of the control stays clear of the thumb. Painting, mouse and keys all take the
// slider's geometry from its style option.
class InsetSlider : public QSlider
{
public:
    InsetSlider()
        : QSlider(Qt::Horizontal)
    {}

protected:
    void initStyleOption(QStyleOptionSlider *option) const override
    {
        QSlider::initStyleOption(option);
        option->rect.adjust(TrackInsetPixels, 0, -TrackInsetPixels, 0);
    }

private:
    static constexpr int TrackInsetPixels = 8;
};

QSlider &Slider(QWidget *widget)
{
    return static_cast<QSlider &>(*widget);
}

} // namespace

TTrackBar::TTrackBar(TComponent *owner)
    : TControl(owner, new InsetSlider)
{
    QSlider &slider = Slider(Handle());
    if (QStyle *style = TrackBarStyle())
        slider.setStyle(style);
    slider.setFocusPolicy(Qt::StrongFocus);
    slider.setTickPosition(QSlider::NoTicks);
    slider.setRange(0, 10);
    slider.setSingleStep(1);
    slider.setPageStep(2);
    QObject::connect(&slider, &QSlider::valueChanged, &slider, [this] {
        if (!settingFromProgram)
            RaiseEvent(OnChange, this);
    });
}

void TTrackBar::SetMin(int value)
{
    // A new range can move the position; that move is the program's, not the user's.
    settingFromProgram = true;
    Slider(Handle()).setMinimum(value);
    settingFromProgram = false;
}

void TTrackBar::SetMax(int value)
{
    settingFromProgram = true;
    Slider(Handle()).setMaximum(value);
    settingFromProgram = false;
}

void TTrackBar::SetPosition(int value)
{
    settingFromProgram = true;
    Slider(Handle()).setValue(value);
    settingFromProgram = false;
}

int TTrackBar::Min() const
{
    return Slider(Handle()).minimum();
}

int TTrackBar::Max() const
{
    return Slider(Handle()).maximum();
}

int TTrackBar::Position() const
{
    return Slider(Handle()).value();
}

void TTrackBar::SetHint(const std::string &text)
{
    hint = text;
    ApplyHint();
}

void TTrackBar::SetShowHint(bool value)
{
    showHint = value;
    ApplyHint();
}

void TTrackBar::ApplyHint()
{
    // Qt shows no tooltip for an empty text.
    Handle()->setToolTip(showHint ? QString::fromStdString(hint) : QString());
}
