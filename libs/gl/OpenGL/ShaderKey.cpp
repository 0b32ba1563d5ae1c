/*
 * Joins the key pieces in the order given by the step and XORs buffers with the result in place;
 * descramble builds the key anew on every call.
 */
#include "gl/OpenGL/ShaderKey.h"

#include <vector>

namespace Noxa {

namespace {

#include "ShaderKeyTable.inc"

// The piece table, built once and kept for the life of the process.
const std::vector<std::string>& key_pieces()
{
    static const std::vector<std::string> pieces(std::begin(kShaderKeyPieces), std::end(kShaderKeyPieces));
    return pieces;
}

} // namespace

uint64_t shader_key_step()
{
    return kShaderKeyStep;
}

std::string shader_key(uint64_t step)
{
    const std::vector<std::string>& pieces = key_pieces();
    const uint64_t n = pieces.size();
    std::string key;
    key.reserve(n * 100);
    // With 5 pieces and step 2 the order is 0, 2, 4, 1, 3.
    for (uint64_t i = 0; i < n; ++i)
        key += pieces[(i * step) % n];
    return key;
}

void descramble(char* buffer, uint64_t length, uint64_t step)
{
    const std::string key = shader_key(step);
    // Without pieces the modulo below would divide by zero.
    if (key.empty())
        return;
    const uint64_t key_length = key.size();
    for (uint64_t k = 0; k < length; ++k)
        buffer[k] = static_cast<char>(buffer[k] ^ key[k % key_length]);
}

} // namespace Noxa
