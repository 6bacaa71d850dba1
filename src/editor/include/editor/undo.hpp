// Undo and redo: a journal of the list's changes, each kept as the one record
// it changed, before and after, in a ring of fixed size. When the ring is
// full the oldest change is forgotten, so the journal never takes more than
// UndoJournalBytes, whatever the session.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "editor/key_record.hpp"

namespace keyseq {

struct EditorState;

// One change to the list, enough to make it again and to take it back.
struct ListChange {
  enum class Kind : std::uint8_t {
    Replace,  // slot `index` went from `before` to `after`; KeyCount stayed
    Append,   // slot `index` = KeyCount went from `before` to `after`, counted
    Insert,   // `after` went in at `index` (< KeyCount), moving records up;
              // `before` is the slot after the list that the move overwrote
    Remove,   // `before`, the record at `index`, was deleted
  };
  Kind kind = Kind::Replace;
  std::uint16_t index = 0;
  KeyRecord before;
  KeyRecord after;
};

inline constexpr std::size_t UndoJournalEntries = 65536;

struct UndoJournal {
  // Changes are numbered from 0 in the order they were made; change n stands
  // in entries[n % UndoJournalEntries]. Changes oldest..done-1 can be undone,
  // done..newest-1 redone.
  std::array<ListChange, UndoJournalEntries> entries;
  std::uint64_t oldest;
  std::uint64_t done;
  std::uint64_t newest;
  std::uint64_t saved;  // `done` when the list was loaded or saved; NeverSaved when out of reach
  static constexpr std::uint64_t NeverSaved = UINT64_MAX;
};

inline constexpr std::size_t UndoJournalBytes = sizeof(UndoJournal);

// An empty journal, the list as it stands counting as saved.
void ClearJournal(UndoJournal& journal);

// The list now stands as loaded or saved: unchanged, until a change or an
// undo or redo takes it elsewhere.
void MarkListSaved(EditorState& editor);

// Notes what a change of `kind` at `index` needs of the list before it is
// made.
ListChange NoteChange(EditorState& editor, ListChange::Kind kind, int index);
// The same for a key stored at `index` (<= KeyCount): an Append at the append
// position, else a Replace.
ListChange NoteStore(EditorState& editor, int index);

// Journals `change`, noted before it was made and now made, with the record
// at its index as it stands now. A Replace that left the record as it was is
// no change. Forgets the changes that could be redone.
void JournalChange(EditorState& editor, ListChange change);

// Takes back the latest change not yet undone, or makes again the earliest
// undone one. Returns the index of the record it changed, or nullopt when
// there was nothing to undo or redo. The list is unchanged again exactly
// when it stands where it was loaded or saved. Draws nothing.
std::optional<std::uint16_t> UndoChange(EditorState& editor);
std::optional<std::uint16_t> RedoChange(EditorState& editor);

// Alt+Backspace and Alt+Delete: UndoChange and RedoChange, then the bar on the
// record that changed and the page painted afresh around it. Nothing happens
// when there is nothing to undo or redo.
void UndoCommand(EditorState& editor);
void RedoCommand(EditorState& editor);

}  // namespace keyseq
