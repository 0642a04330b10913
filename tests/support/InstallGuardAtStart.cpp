// Test and benchmark programs map the files they load, as tondrel and tondrel-cli do: the
// bus-error guard goes in before main, once for the whole program.
#include "wave/read/FileBytes.h"

namespace {

struct GuardAtStart
{
    GuardAtStart() { InstallBusErrorGuard(); }
};

const GuardAtStart guardAtStart;

} // namespace
