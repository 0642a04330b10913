#pragma once

class CommandLine;

// Adds "info FILE [--json]": prints the format of a WAV file (channels, bits per sample,
// sample rate, frame count, duration, data offset). Exit 1 when the file cannot be opened or
// is refused.
void AddInfoCommand(CommandLine &commandLine);
