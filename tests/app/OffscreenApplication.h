#pragma once

// The application object that text drawing needs, on Qt's offscreen platform unless the
// environment asks for another, so that the tests run without a display.

#include <QGuiApplication>

#include <cstdlib>

namespace apptest {

class OffscreenApplication
{
public:
    OffscreenApplication(int &argc, char **argv)
        : application(ChooseOffscreen(argc), argv)
    {}

private:
    static int &ChooseOffscreen(int &argc)
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0); // 0: a platform already chosen stays
        return argc;
    }

    QGuiApplication application;
};

} // namespace apptest
