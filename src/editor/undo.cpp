#include "editor/undo.hpp"

#include "editor/key_list.hpp"
#include "editor/travel.hpp"

namespace keyseq {
namespace {

ListChange& Entry(UndoJournal& journal, std::uint64_t number) {
  return journal.entries[static_cast<std::size_t>(number % UndoJournalEntries)];
}

void UpdateChanged(EditorState& editor) {
  editor.ListChanged = editor.Undo.done != editor.Undo.saved;
}

}  // namespace

void ClearJournal(UndoJournal& journal) {
  journal.oldest = journal.done = journal.newest = journal.saved = 0;
}

void MarkListSaved(EditorState& editor) {
  editor.Undo.saved = editor.Undo.done;
  editor.ListChanged = false;
}

ListChange NoteChange(EditorState& editor, ListChange::Kind kind, int index) {
  // An insertion moves the slot after the list up over the one above it.
  const KeyRecord before = Slot(editor, kind == ListChange::Kind::Insert ? editor.KeyCount : index);
  return ListChange{kind, static_cast<std::uint16_t>(index), before, KeyRecord{}};
}

ListChange NoteStore(EditorState& editor, int index) {
  return NoteChange(editor,
                    index == editor.KeyCount ? ListChange::Kind::Append : ListChange::Kind::Replace,
                    index);
}

void JournalChange(EditorState& editor, ListChange change) {
  if (change.kind != ListChange::Kind::Remove) change.after = Slot(editor, change.index);
  if (change.kind == ListChange::Kind::Replace && change.after == change.before) return;
  UndoJournal& journal = editor.Undo;
  // A new change forgets the undone ones; the saved state may go with them.
  if (journal.saved > journal.done) journal.saved = UndoJournal::NeverSaved;
  Entry(journal, journal.done) = change;
  journal.newest = ++journal.done;
  if (journal.newest - journal.oldest > UndoJournalEntries) ++journal.oldest;
  UpdateChanged(editor);
}

std::optional<std::uint16_t> UndoChange(EditorState& editor) {
  UndoJournal& journal = editor.Undo;
  if (journal.done == journal.oldest) return std::nullopt;
  const ListChange& change = Entry(journal, --journal.done);
  switch (change.kind) {
    case ListChange::Kind::Replace:
      Slot(editor, change.index) = change.before;
      break;
    case ListChange::Kind::Append:
      Slot(editor, change.index) = change.before;
      --editor.KeyCount;
      break;
    case ListChange::Kind::Insert:
      // Moving the records down copies the slot after the list, which the
      // insertion had kept, into the one it overwrote; that one's old bytes
      // go back.
      DeleteKey(editor, change.index);
      Slot(editor, editor.KeyCount) = change.before;
      break;
    case ListChange::Kind::Remove:
      // The deletion copied the slot after the list down and kept it.
      InsertSlot(editor, change.index);
      Slot(editor, change.index) = change.before;
      ++editor.KeyCount;
      break;
  }
  UpdateChanged(editor);
  return change.index;
}

std::optional<std::uint16_t> RedoChange(EditorState& editor) {
  UndoJournal& journal = editor.Undo;
  if (journal.done == journal.newest) return std::nullopt;
  const ListChange& change = Entry(journal, journal.done++);
  switch (change.kind) {
    case ListChange::Kind::Replace:
      Slot(editor, change.index) = change.after;
      break;
    case ListChange::Kind::Append:
      Slot(editor, change.index) = change.after;
      ++editor.KeyCount;
      break;
    case ListChange::Kind::Insert:
      InsertSlot(editor, change.index);
      Slot(editor, change.index) = change.after;
      ++editor.KeyCount;
      break;
    case ListChange::Kind::Remove:
      DeleteKey(editor, change.index);
      break;
  }
  UpdateChanged(editor);
  return change.index;
}

void UndoCommand(EditorState& editor) {
  if (const auto index = UndoChange(editor)) MoveBarTo(editor, *index, true);
}

void RedoCommand(EditorState& editor) {
  if (const auto index = RedoChange(editor)) MoveBarTo(editor, *index, true);
}

}  // namespace keyseq
