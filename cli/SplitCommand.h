#pragma once

class CommandLine;

// Adds "split FILE [--out PATH] [detector options] [--labels OUT.txt] [--dry-run]": runs one
// detection pass and writes segment i as OutputName(PATH, i), PATH being FILE unless --out is
// given, exactly as the window's Save command does; prints each file written. Exit 1 when the
// file cannot be opened or is refused, or when a segment file or the label file could not be
// written (every segment is still tried).
void AddSplitCommand(CommandLine &commandLine);
