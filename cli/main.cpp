// tondrel-cli: the detector and the segment writer for scripts. Each subcommand lives in a file
// of its own and adds itself to the command line with one call.
#include "cli/CheckCommand.h"
#include "cli/CommandLine.h"
#include "cli/DetectCommand.h"
#include "cli/InfoCommand.h"
#include "cli/SplitCommand.h"
#include "cli/SuggestCommand.h"
#include "cli/SweepCommand.h"
#include "wave/read/FileBytes.h"
#if TONDREL_RENDER
#include "cli/RenderCommand.h"
#endif
#include "wave/Interruption.h"
#include "wave/decode/DecodeCache.h"

int main(int argc, char **argv)
{
    // Before any file is mapped and before a batch starts its threads.
    InstallBusErrorGuard();
    // Ctrl+C, a kill or a closed terminal: this run's temporary files go, pieces in place stay.
    InstallInterruptionHandlers("tondrel-cli");
    RemoveStaleCacheFiles(); // decoded copies left by a run that crashed
    CommandLine commandLine;
    AddInfoCommand(commandLine);
    AddDetectCommand(commandLine);
    AddSplitCommand(commandLine);
    AddSweepCommand(commandLine);
    AddSuggestCommand(commandLine);
    AddCheckCommand(commandLine);
#if TONDREL_RENDER
    AddRenderCommand(commandLine);
#endif
    return commandLine.Run(argc, argv);
}
