/*
 * Puts a QLabel behind the control interface and keeps the caption in the widget alone.
 */
#include "ui/Label.h"

#include <QLabel>

TLabel::TLabel(TComponent *owner)
    : TControl(owner, new QLabel)
{
    Handle()->setFocusPolicy(Qt::NoFocus);
}

void TLabel::SetCaption(const std::string &text)
{
    auto *label = static_cast<QLabel *>(Handle());
    label->setText(QString::fromStdString(text));
    // Setting the text does not by itself resize a widget that no Qt layout manages.
    label->adjustSize();
}

std::string TLabel::Caption() const
{
    return static_cast<QLabel *>(Handle())->text().toStdString();
}
