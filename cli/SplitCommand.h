#pragma once

class CommandLine;

// Adds "split FILE [--out PATH] [--digits N] [detector options] [cut options]
// [--from-labels LABELS.txt] [--labels OUT.txt] [--dry-run]": runs one detection pass (or reads
// the regions of an Audacity label file), shapes the segments with the cut options and writes
// piece i as "<base>_<i>.wav", i with at least N digits (2 by default) and the base being PATH
// without its extension, as the window's Save names its files. PATH is FILE unless --out is
// given; an --out that ends in '/' or names an existing folder puts the pieces in that folder
// (made when missing), named after FILE. Prints each file written. A piece whose name is the
// input file itself is not written. Standard error names each piece that could not be written
// with its reason, and says how many pieces of an earlier split with higher numbers remain.
// Exit 1 when the file cannot be opened or is refused, the label file is bad, or a piece or
// the label file could not be written (every piece is still tried).
void AddSplitCommand(CommandLine &commandLine);
