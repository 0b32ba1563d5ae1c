#pragma once
// Where the shader files live and how a scrambled one is read.
//
// The program's shaders are in "<application directory>/Shader/<group>/<program>.vsh|gsh|fsh|csh".
// The build installs only the scrambled twins ("quad.vshc"); a plain file placed beside its twin
// is read instead.

#include <QString>

#include <string>
#include <vector>

namespace Noxa {

// Sets the shader folder to "<application directory>/Shader/" and checks that it exists. Missing:
// "Could not find GLSL shader" on standard error and false. Otherwise prints
// "Shader path detected: <folder>" and returns true.
bool find_shader_path();

// The shader folder, ending with "/" (empty before find_shader_path or set_shader_path).
QString shader_path();

// Points the loader at another shader folder without any check. Tests use it to load their own
// programs or the build's shader folder; the program itself only uses find_shader_path.
void set_shader_path(const QString& folder);

// Reads a scrambled file whole, descrambles it with the built-in step and splits it into lines
// without their line ends (no last empty line after a final line end). False when the file cannot
// be opened.
bool readScrambledTextLines(const QString& path, std::vector<std::string>& lines);

} // namespace Noxa
