#pragma once

class CommandLine;

// Adds "detect FILE [detector options] [--json] [--labels OUT.txt]": runs one detection pass
// and prints the segments as a table (or JSON), optionally writing an Audacity label file.
// Exit 1 when the file cannot be opened or is refused, or the label file cannot be written.
void AddDetectCommand(CommandLine &commandLine);
