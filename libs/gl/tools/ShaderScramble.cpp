// noxa_shader_scramble <input> <output>: writes the scrambled twin of one shader file, as the
// build installs it beside the program ("points.vsh" -> "points.vshc").

#include "gl/OpenGL/ShaderKey.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: noxa_shader_scramble <input> <output>" << std::endl;
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "Cannot read " << argv[1] << std::endl;
        return 1;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The buffer is transformed in place, so the output has exactly as many bytes as the input.
    Noxa::descramble(bytes.data(), bytes.size(), Noxa::shader_key_step());

    const std::filesystem::path out_path(argv[2]);
    std::error_code ec;
    // A failure to create the folder is not reported here; the stream below then cannot open and
    // the flush check returns 1.
    if (out_path.has_parent_path())
        std::filesystem::create_directories(out_path.parent_path(), ec);
    const std::filesystem::path tmp = out_path.string() + ".tmp";
    {
        // The inner scope closes the file before the rename, which on Windows fails while the file
        // is open.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            std::cerr << "Cannot write " << tmp << std::endl;
            return 1;
        }
    }
    // The finished file replaces the old output in one step, so an interrupted write leaves the
    // previous output untouched.
    std::filesystem::rename(tmp, out_path, ec);
    if (ec) {
        std::cerr << "Cannot replace " << out_path << ": " << ec.message() << std::endl;
        return 1;
    }
    return 0;
}
