#pragma once

#include <functional>

// Whether the chat pages' files are in place. A sign-in unpacks them off the main thread; a page
// asked for meanwhile waits here for the unpack instead of loading a folder still being written.
// Main thread only.
namespace velune::PageSetReady {

// An unpack has begun; it is ended by exactly one unpackEnded, whatever its outcome.
void unpackBegan();
void unpackEnded();
bool isReady();
// Runs fn now when no unpack is running, else once the last running one has ended.
void whenReady(std::function<void()> fn);

} // namespace velune::PageSetReady
