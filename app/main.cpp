// The program entry: starts Qt, creates the main window and runs the message loop. Reads no
// command line; always returns 0.
#include "app/HandlerGuard.h"
#include "app/UnitMain.h"
#include "wave/DecodeCache.h"
#include "wave/FileBytes.h"

#include <QApplication>

#include <exception>

int main(int /*argc*/, char **argv)
{
    InstallBusErrorGuard();
    // Positions and sizes are pixels: no scaling by the screen's dots per inch.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    // Qt is given the program's path and nothing else: the program reads no command line.
    int qtArgumentCount = 1;
    QApplication application(qtArgumentCount, argv);
    RemoveStaleCacheFiles(); // decoded copies left by a run that crashed
    try {
        TFormMain window;
        window.show();
        QApplication::exec();
    } catch (...) {
        ShowException(std::current_exception());
    }
    return 0;
}
