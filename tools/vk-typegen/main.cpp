// vk-typegen: writes the pages' generated module from the program's own tables.
//
//   vk-typegen web/src/shared/events.generated.ts          writes the module
//   vk-typegen --check web/src/shared/events.generated.ts  exits 1 if the file differs

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "tools/vk-typegen/page_declarations.hpp"

int main(int argc, char** argv) {
    const bool check = argc == 3 && std::string_view(argv[1]) == "--check";
    if (argc != 2 && !check) {
        std::cerr << "usage: vk-typegen [--check] <module.ts>\n";
        return 2;
    }
    const std::string path = argv[argc - 1];
    const std::string module = vk_typegen::page_module(vk_typegen::program_boundary());
    if (check) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream committed;
        committed << in.rdbuf();
        if (committed.str() == module) return 0;
        std::cerr << path << " is not what the program's tables give: run vk-typegen " << path << " and commit it\n";
        return 1;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << module;
    return out.good() ? 0 : 1;
}
