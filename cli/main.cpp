#include <CLI/CLI.hpp>

int main(int argc, char **argv)
{
    CLI::App app{"tondrel-cli: cut a WAV recording into pieces at its pauses"};
    app.require_subcommand(1);
    CLI11_PARSE(app, argc, argv);
    return 0;
}
