// Where orvo-render looks for the deliverables.
#pragma once

#include <string>
#include <vector>

namespace orvo::render {

// Where to look when no directory is given, in order: the installed layout
// (PREFIX/bin/orvo-render beside PREFIX/lib/orvo), then the build tree's
// own, both taken from the directory the program itself is in, so that an
// installed or a built renderer finds its own deliverables wherever it has
// been moved. Throws if the program cannot tell where it is.
std::vector<std::string> DefaultLibraryDirectories();

}  // namespace orvo::render
