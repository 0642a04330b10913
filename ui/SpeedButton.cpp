/*
 * Wraps a QToolButton and turns its clicked signal into OnClick; the caption and shortcut are held
 * by the widget.
 */
#include "ui/SpeedButton.h"

#include "ui/Event.h"

#include <QKeySequence>
#include <QToolButton>

TSpeedButton::TSpeedButton(TComponent *owner)
    : TControl(owner, new QToolButton)
{
    auto *button = static_cast<QToolButton *>(Handle());
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The button is also the context object, so the connection and its captured pointer end with
    // the widget.
    QObject::connect(button, &QToolButton::clicked, button, [this] { RaiseEvent(OnClick, this); });
}

void TSpeedButton::SetCaption(const std::string &text)
{
    static_cast<QToolButton *>(Handle())->setText(QString::fromStdString(text));
}

std::string TSpeedButton::Caption() const
{
    return static_cast<QToolButton *>(Handle())->text().toStdString();
}

void TSpeedButton::SetShortCut(const std::string &keys)
{
    // Portable text reads the key names the same way in every language and on every platform.
    static_cast<QToolButton *>(Handle())->setShortcut(
        QKeySequence(QString::fromStdString(keys), QKeySequence::PortableText));
}
