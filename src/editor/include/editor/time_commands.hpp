// Right arrow: set the time of the record under the bar; F5: set the time step.
#pragma once

#include "editor/key_list.hpp"

namespace keyseq {

void SetTimeCommand(EditorState& editor);
void TimeStepDialog(EditorState& editor);

}  // namespace keyseq
