// Right arrow: set the time of the record under the bar; F5: set the time step.
#pragma once

namespace keyseq {

void SetTimeCommand();
void TimeStepDialog();

}  // namespace keyseq
