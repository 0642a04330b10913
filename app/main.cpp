// The program entry: starts Qt, creates the main window, opens the file named on the command line
// if there is one, and runs the message loop. Always returns 0.
#include "app/HandlerGuard.h"
#include "app/SegmentPlayer.h"
#include "app/UnitMain.h"
#include "wave/DecodeCache.h"
#include "wave/FileBytes.h"
#include "wave/Interruption.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

#include <exception>

int main(int argc, char **argv)
{
    InstallBusErrorGuard();
    // Ctrl+C in the terminal, a kill or the end of the session: no temporary file stays.
    InstallInterruptionHandlers("tondrel");
    // Positions and sizes are pixels: no scaling by the screen's dots per inch.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    // `tondrel FILE`: the first argument names the file to open; no other argument is read.
    const QString fileToOpen = argc > 1 ? QFile::decodeName(argv[1]) : QString();
    {
        // Qt is given the program's path and nothing else: no argument is taken for Qt's options.
        int qtArgumentCount = 1;
        QApplication application(qtArgumentCount, argv);
        RemoveStaleCacheFiles(); // decoded copies left by a run that crashed
        // Where QSettings keeps what the window remembers.
        QCoreApplication::setOrganizationName(QStringLiteral("Tondrel"));
        QCoreApplication::setApplicationName(QStringLiteral("tondrel"));
        try {
            TFormMain window;
            window.show();
            // Once the window shows, so that a box about the file appears over it.
            if (!fileToOpen.isEmpty())
                QTimer::singleShot(0, &window,
                                   Guarded([&window, fileToOpen] { window.OpenFile(fileToOpen); }));
            QApplication::exec();
        } catch (...) {
            ShowException(std::current_exception());
        }
    }
    // Everything the window keeps is written by now; what remains is the libraries' teardown.
    ExitWithoutAudioTeardown(0);
}
