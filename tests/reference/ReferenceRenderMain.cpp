#include "reference/ReferenceRenders.h"

#include <cstdio>
#include <string>

// velkora_reference_render <render name> <output file>: writes the named render, made with the old
// per-sample voice, as raw native floats. The equivalence tests run it and compare.
int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s <render name> <output file>\n", argv[0]);
        return 2;
    }
    const auto rendered = velkora::reference::renderByName(argv[1]);
    if (rendered.empty())
    {
        std::fprintf(stderr, "unknown render: %s\n", argv[1]);
        return 2;
    }
    std::FILE* file = std::fopen(argv[2], "wb");
    if (file == nullptr)
        return 1;
    const auto written = std::fwrite(rendered.data(), sizeof(float), rendered.size(), file);
    return (std::fclose(file) == 0 && written == rendered.size()) ? 0 : 1;
}
