#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

// The tondrel-cli command line: the top-level parser, its subcommands and the mapping of parse
// outcomes to exit codes. Each subcommand file adds itself with Add and gives the function
// that runs it once the command line has parsed.
class CommandLine
{
public:
    CommandLine();
    CommandLine(const CommandLine &) = delete;
    CommandLine &operator=(const CommandLine &) = delete;

    // Adds the subcommand name with a one-line description. run is called, after a successful
    // parse, when this subcommand was chosen; it returns the exit code (see ExitCode). Returns
    // the subcommand's parser, to which the caller adds its options; options should bind to
    // storage that outlives Run (the caller's run function usually owns it).
    CLI::App *Add(const std::string &name, const std::string &description,
                  std::function<int()> run);

    // Parses argv and runs the chosen subcommand. Returns 0 for --help (help on standard
    // output) and for --version ("tondrel-cli <version>" on standard output), 2 for any usage
    // error (the error and the usage of the subcommand on standard error), else the subcommand's
    // exit code; an exception that escapes the subcommand is reported on standard error and
    // gives 1. Also gives 1 when standard output could not be written.
    int Run(int argc, char **argv);

private:
    struct Subcommand
    {
        CLI::App *parser;
        std::function<int()> run;
    };

    CLI::App app;
    std::vector<Subcommand> subcommands;
};
