// Reading a key file: the one way every mode opens and reads one (the
// editor's loader, the text form and the player), so that a file reads the
// same everywhere.
#pragma once

#include <span>

#include "editor/key_file_format.hpp"
#include "editor/key_record.hpp"
#include "system/file_descriptor.hpp"

namespace keyseq {

// A key file opened for reading.
struct KeyFileOpening {
  FileDescriptor file;  // open for reading when the file is a regular file
  int error = 0;        // else the errno of the open or fstat that failed (ENOENT: no such
                        // file); 0 when there is a file but no regular one (a directory, a
                        // FIFO, a device)
};

// Opens the file `path` for reading, as every reader of key files does: the
// open never waits (O_NONBLOCK: a FIFO cannot hang it), never makes a
// terminal the controlling one, and only a regular file is kept open.
KeyFileOpening OpenKeyFileAt(const char* path);

// What OpenKeyFileAt's `error` means: strerror(error), or "not a regular
// file" for 0.
const char* KeyFileOpeningError(int error);

// Reads the key file open on `fd` up to its end or its first KeyFileBytesSeen
// bytes, and decodes it into `slots` as DecodeKeyFile does; `fd` stays open.
// Returns false with errno set when a read fails; `found` and `slots` are
// then unspecified. Not reentrant: the bytes are read into one buffer.
bool ReadKeyFile(int fd, std::span<KeyRecord, SlotCount> slots, DecodedKeyFile& found);

}  // namespace keyseq
