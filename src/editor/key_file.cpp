// Placeholder until loading and saving land.
#include "editor/key_file.hpp"
namespace keyseq {
std::string_view UsableName(std::string_view name) { return name.substr(0, 79); }
void LoadKeyFile(std::string_view) {}
bool SaveKeyFile(std::string_view) { return false; }
}  // namespace keyseq
