/*
 * Registers the delivery check as a subcommand and runs it over the given files. CLI11 fills an
 * options object that the command's callback shares, and the callback hands it to the run. A file
 * that cannot be read or misses a limit does not end the loop; it only changes the exit code, so
 * each path gets its row.
 */
#include "cli/CheckCommand.h"

#include "cli/CliCommon.h"
#include "cli/CommandLine.h"
#include "edit/DeliveryCheck.h"
#include "wave/TimeText.h"

#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

struct CheckOptions
{
    std::vector<std::string> paths;
    bool acx = false;
};

int RunCheck(const CheckOptions &options)
{
    // Refused before the header is printed, so a usage error leaves standard output empty.
    if (!options.acx) {
        std::cerr << "tondrel-cli check: name the check to run: --acx\n";
        return ExitUsage;
    }
    std::cout << "file\trms dB\tpeak dB\ttrue peak dB\tnoise floor dB\tseconds\trate\tverdict\n";
    bool allPass = true;
    for (const std::string &path : options.paths) {
        const DeliveryReading reading = MeasureForDelivery(path);
        if (!reading.error.empty()) {
            allPass = false;
            // Six dashes stand for the six numbers, which keeps the verdict in the eighth column
            // here too.
            std::cout << path << "\t-\t-\t-\t-\t-\t-\tcannot be read: " << reading.error << '\n';
            continue;
        }
        const DeliveryMeasure &measure = reading.measure;
        const std::vector<std::string> failures = AcxFailures(measure);
        std::string verdict = "pass";
        if (!failures.empty()) {
            allPass = false;
            // Two reasons a and b give "fail: a; b".
            verdict = "fail:";
            for (std::size_t index = 0; index < failures.size(); ++index)
                verdict += (index == 0 ? " " : "; ") + failures[index];
        }
        std::cout << path << '\t' << DecibelText(measure.rmsDb) << '\t'
                  << DecibelText(measure.peakDb) << '\t' << DecibelText(measure.truePeakDb) << '\t'
                  << DecibelText(measure.floorDb) << '\t'
                  << SecondsText(measure.frames, measure.sampleRate) << '\t' << measure.sampleRate
                  << '\t' << verdict << '\n';
    }
    return allPass ? ExitDone : ExitFailure;
}

} // namespace

void AddCheckCommand(CommandLine &commandLine)
{
    // Shared ownership, because CLI11 keeps references to these fields and the callback uses them
    // after this function has returned.
    auto options = std::make_shared<CheckOptions>();
    CLI::App *command =
        commandLine.Add("check", "Check finished files against a platform's delivery numbers",
                        [options] { return RunCheck(*options); });
    command->add_option("FILE", options->paths, "The files to check (WAV, FLAC, MP3, Ogg, ...)")
        ->required()
        ->type_name("");
    command->add_flag("--acx", options->acx,
                      "ACX (audiobooks): RMS -23 to -18 dBFS, peak at most -3 dBFS, noise floor "
                      "(the quietest 0.5 s) at most -60 dBFS, 44100 Hz, at most 120 minutes");
}
