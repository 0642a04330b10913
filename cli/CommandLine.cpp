#include "cli/CommandLine.h"

#include "cli/CliCommon.h"

#include "Version.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <locale>

namespace {

// A usage error is one line of what went wrong and one line that says where the usage is: the
// help of the subcommand being parsed, or of the program when none was chosen.
std::string UsageFailureMessage(const CLI::App *app, const CLI::Error &error)
{
    std::string helpCommand = ProgramName;
    const auto chosen = app->get_subcommands();
    if (!chosen.empty())
        helpCommand += " " + chosen.front()->get_name();
    return std::string(ProgramName) + ": " + error.what() + "\nsee " + helpCommand + " --help\n";
}

bool IsHelpRequest(const CLI::ParseError &error)
{
    const std::string name = error.get_name();
    return name == "CallForHelp" || name == "CallForAllHelp" || name == "CallForVersion";
}

} // namespace

CommandLine::CommandLine()
    : app("tondrel-cli: cut a WAV recording into pieces at its pauses", ProgramName)
{
    app.require_subcommand(1);
    app.failure_message(UsageFailureMessage);
    // CLI11 runs flag callbacks before it checks for a subcommand, so --version works alone.
    app.set_version_flag("--version", std::string(ProgramName) + " " + TondrelVersion,
                         "Print the program's name and version and exit");
}

CLI::App *CommandLine::Add(const std::string &name, const std::string &description,
                           std::function<int()> run)
{
    CLI::App *parser = app.add_subcommand(name, description);
    subcommands.push_back({parser, std::move(run)});
    return parser;
}

int CommandLine::Run(int argc, char **argv)
{
    // Numbers are written the same way whatever the user's locale says.
    std::cout.imbue(std::locale::classic());
    std::cerr.imbue(std::locale::classic());

    // CLI11 would only say that a subcommand is required; name the word it did not know.
    if (argc > 1 && argv[1][0] != '-' &&
        std::none_of(subcommands.begin(), subcommands.end(),
                     [&](const Subcommand &known) { return known.parser->check_name(argv[1]); })) {
        std::cerr << ProgramName << ": unknown command: " << argv[1] << "\nsee " << ProgramName
                  << " --help\n";
        return ExitUsage;
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &error) {
        // CLI11's own codes (105, 106, ...) would tell a script nothing; every refusal of the
        // command line is a usage error.
        app.exit(error, std::cout, std::cerr);
        return IsHelpRequest(error) ? ExitDone : ExitUsage;
    }

    int exitCode = ExitDone;
    for (const Subcommand &subcommand : subcommands) {
        if (!subcommand.parser->parsed())
            continue;
        try {
            exitCode = subcommand.run();
        } catch (const std::exception &error) {
            std::cout.flush();
            PrintError(subcommand.parser->get_name(), error.what());
            exitCode = ExitFailure;
        }
        break;
    }

    // A full disk or a closed pipe must not pass for success.
    std::cout.flush();
    if (!std::cout || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        PrintError("standard output", "cannot write");
        return ExitFailure;
    }
    return exitCode;
}
