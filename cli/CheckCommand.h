#pragma once

class CommandLine;

// Adds "check --acx FILE...": measures each file as an audiobook platform does (RMS, sample and
// true peak, noise floor, length, rate) and prints a header and one tab-separated row a file
// with its verdict. Exit 1 when any file fails or cannot be read.
void AddCheckCommand(CommandLine &commandLine);
