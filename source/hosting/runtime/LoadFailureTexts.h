#pragma once

namespace velkora::loadFailureText
{

// What a child load reports when the child's own code threw on the way (or memory ran out). A track's
// listing of a bundle that throws ends with the same words.
inline constexpr const char* childNotCreated = "The child plug-in could not be created.";

} // namespace velkora::loadFailureText
