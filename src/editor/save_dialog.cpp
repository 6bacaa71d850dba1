#include "editor/save_dialog.hpp"

#include <string_view>

#include "console/video_buffer.hpp"
#include "editor/key_file.hpp"
#include "screen/drawing.hpp"
#include "screen/line_editor.hpp"

namespace keyseq {
namespace {

constexpr std::string_view Label = "Save as :";
constexpr int FieldX = 42;
constexpr int FieldY = 12;
constexpr int FieldLength = 37;

}  // namespace

void SaveDialog(EditorState& editor) {
  // The frame covers columns 40..80, rows 10..13, and is drawn once.
  DrawBox(40, 10, 81, 12);
  MoveTo(42, 11);
  WriteText(Label);
  for (;;) {
    // Every attempt offers FileName again: a name that failed is not kept.
    const auto name =
        EditLine(FieldX, FieldY, FieldLength, editor.FileName.View(), FieldKind::AnyCharacter);
    SetCursorShape(CursorShape::Hidden);
    if (!name) break;  // Esc
    if (SaveKeyFile(editor, name->View())) {
      editor.FileName = *name;
      break;
    }
  }
  // Columns 40..80 of rows 10..14: the frame and a field text that ran onto
  // row 13 or 14. CurrentAttr is 07h again after EditLine.
  ClearRectangle(40, 10, 80, 14);
}

}  // namespace keyseq
