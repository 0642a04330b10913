// The program entry: reads the command line, starts Qt, creates the main window, opens the file
// named on the command line if there is one, and runs the message loop. Ends with 0, or 2 for a
// command line it refuses.
#include "app/HandlerGuard.h"
#include "app/SegmentPlayer.h"
#include "app/UnitMain.h"
#include "wave/Interruption.h"
#include "wave/decode/DecodeCache.h"
#include "wave/read/FileBytes.h"

#include "Version.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <string>

namespace {

constexpr const char *Usage = "Usage: tondrel [FILE]\n"
                              "Opens the window, with FILE loaded when it is given.\n"
                              "  -h, --help     Print this help and exit\n"
                              "  --version      Print the program's name and version and exit\n"
                              "  --             Take what follows as the FILE, even if it starts "
                              "with '-'\n";

// Reads the arguments: -1 when the window is to open (fileArgument the FILE, or empty), else
// the exit status of a command line that was answered (--help, --version) or refused.
int ReadCommandLine(int argc, char **argv, std::string &fileArgument)
{
    bool optionsEnd = false;
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        if (!optionsEnd && argument == "--") {
            optionsEnd = true;
        } else if (!optionsEnd && (argument == "-h" || argument == "--help")) {
            std::fputs(Usage, stdout);
            return 0;
        } else if (!optionsEnd && argument == "--version") {
            std::printf("tondrel %s\n", TondrelVersion);
            return 0;
        } else if (!optionsEnd && argument.size() > 1 && argument[0] == '-') {
            std::fprintf(stderr, "tondrel: unknown option %s\n%s", argument.c_str(), Usage);
            return 2;
        } else if (fileArgument.empty()) {
            fileArgument = argument; // the first names the file; later ones are not read
        }
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    InstallBusErrorGuard();
    // Ctrl+C in the terminal, a kill or the end of the session: no temporary file stays.
    InstallInterruptionHandlers("tondrel");
    // Positions and sizes are pixels: no scaling by the screen's dots per inch.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    // `tondrel [FILE]`, and --help and --version, which print and end before any window opens.
    std::string fileArgument;
    if (const int status = ReadCommandLine(argc, argv, fileArgument); status >= 0)
        return status;
    const QString fileToOpen = QFile::decodeName(fileArgument.c_str());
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
