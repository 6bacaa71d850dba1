// Placeholder until the time commands land.
#include "editor/time_commands.hpp"
namespace keyseq {
void SetTimeCommand() {}
void TimeStepDialog() {}
}  // namespace keyseq
