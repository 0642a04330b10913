#pragma once

class CommandLine;

// Adds "detect FILE [detector options] [cut options] [--json] [--labels OUT.txt]": runs one
// detection pass, shapes its segments with the cut options and prints them as a table (or
// JSON), optionally writing them as an Audacity label file.
// Exit 1 when the file cannot be opened or is refused, or the label file cannot be written.
void AddDetectCommand(CommandLine &commandLine);
