#pragma once

#include <cstddef>

namespace velkora
{

// Asks the system to back a large block that nothing has touched yet with huge pages, so that filling
// hundreds of megabytes of sample data costs one page fault per 2 MiB instead of one per 4 KiB. Advice
// only: the block is used the same way whether or not the system takes it.
void adviseLargePages(void* data, std::size_t size) noexcept;

} // namespace velkora
