#pragma once

class CommandLine;

// Adds "sweep FILE --vary attack|release|gate|release-speed --from A --to B --by S [detector
// options] [cut options]": runs one detection pass for each value A, A + S, ... up to B of the
// chosen raw setting (it overrides that setting's option or twin; the others as given) and
// prints "value<TAB>segment count" per value, counted after the cut options. S must be
// above 0 and A not above B (usage error otherwise). Exit 1 when the file cannot be opened or
// is refused.
void AddSweepCommand(CommandLine &commandLine);
