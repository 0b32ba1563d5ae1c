#pragma once
// The XOR key of the shader files. Shader files are installed scrambled with it; this is
// obfuscation only. The table of key pieces and the ordering step are build settings shared with
// the scrambling tool (libs/gl/tools). Free of Qt and GL so that the tool can use it alone.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Noxa {

// The step the shader reader and the scrambling tool use.
uint64_t shader_key_step();

// The key for a step: piece (i * step) mod N for i = 0 .. N - 1, joined (N pieces of 100 characters).
std::string shader_key(uint64_t step);

// XORs the buffer in place with the key of `step`, repeating the key from its start for longer
// buffers. Scrambling and descrambling are the same operation.
void descramble(char* buffer, uint64_t length, uint64_t step);

} // namespace Noxa
