#pragma once

#include "ui/Control.h"

#include <string>

// A line of text that takes the size of its text in the form's font; it keeps its left and top.
class TLabel : public TControl
{
public:
    explicit TLabel(TComponent *owner);

    void SetCaption(const std::string &text);
    std::string Caption() const;
};
