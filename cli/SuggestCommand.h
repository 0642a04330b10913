#pragma once

class CommandLine;

// Adds "suggest FILE [--release-speed N | --hold-ms MS] [--json]": measures the file's noise
// floor and speech level and prints the gate, attack and release that --auto would choose,
// raw and in dBFS, with the release speed as given, and the options that give them by hand.
// Exit 1 when the file cannot be opened or is refused.
void AddSuggestCommand(CommandLine &commandLine);
