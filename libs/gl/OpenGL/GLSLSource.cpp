// Shader source assembly: reading a stage's file in plain or scrambled form, "#include"
// expansion with "#line" markers and the inserted text after "#version". No GL calls.

#include "base/File/FileFunctions.h"
#include "gl/OpenGL/GLSL.h"
#include "gl/OpenGL/ShaderFiles.h"

#include <QFileInfo>

#include <algorithm>
#include <cctype>
#include <iostream>

namespace Noxa {
namespace GLSL {

namespace {

// A plain file wins over its scrambled twin "<path>c".
bool read_source_file(const std::string& path, std::vector<std::string>& lines)
{
    const QString qpath = QString::fromStdString(path);
    // An existing path settles the choice: a folder of that name fails here without a try at the
    // twin. The twin of "quad.vsh" is "quad.vshc".
    if (pathExists(qpath))
        return QFileInfo(qpath).isFile() && readTextLines(qpath, lines);
    return readScrambledTextLines(qpath + "c", lines);
}

bool is_space(char c)
{
    // isspace is undefined for negative values other than EOF, which a plain char can hold for
    // non-ASCII bytes.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Leading and trailing white space removed, inner runs turned into one blank.
std::string simplified(const std::string& line)
{
    std::string out;
    out.reserve(line.size());
    bool pending_blank = false;
    for (char c : line) {
        if (is_space(c)) {
            // The blank is only noted here and written before the next visible character, so
            // trailing white space, the line end included, vanishes; while `out` is empty, leading
            // space is dropped too.
            pending_blank = !out.empty();
            continue;
        }
        if (pending_blank)
            out += ' ';
        pending_blank = false;
        out += c;
    }
    return out;
}

size_t file_number(const std::vector<std::string>& files, const std::string& path)
{
    auto it = std::find(files.begin(), files.end(), path);
    return static_cast<size_t>(it - files.begin()); // files.size() when it is about to be added
}

} // namespace

bool Shader::expand_includes(std::vector<std::string>& files, std::vector<std::string>& lines,
                             const std::string& path)
{
    if (std::find(files.begin(), files.end(), path) != files.end())
        return true;
    // The file is listed before its own includes are read, so files that include each other stop
    // at the test above instead of recursing without end.
    files.push_back(path);
    const size_t own_number = files.size() - 1;

    std::vector<std::string> read;
    if (!read_source_file(path, read))
        return false;
    const std::string folder = QFileInfo(QString::fromStdString(path)).absolutePath().toStdString();

    for (size_t i = 0; i < read.size(); ++i) {
        std::string line = read[i] + "\n";
        const std::string copy = simplified(line);
        // The simplified line must start with the word and a blank; a commented-out include or "#
        // include" passes through as ordinary text.
        if (copy.compare(0, 9, "#include ") != 0) {
            lines.push_back(std::move(line));
            continue;
        }
        const size_t open = copy.find('"');
        if (open == std::string::npos) {
            std::cerr << "Invalid #include in " << path << " line " << i + 1 << std::endl;
            return false;
        }
        const size_t close = copy.find('"', open + 1);
        // Without a closing quote the rest of the line is taken as the name.
        const std::string name =
            copy.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
        const std::string included = folder + "/" + name;
        lines.push_back("#line 0 " + std::to_string(file_number(files, included)) + "\n");
        if (!expand_includes(files, lines, included))
            return false;
        lines.push_back("#line " + std::to_string(i + 1) + " " + std::to_string(own_number) + "\n");
    }
    return true;
}

std::vector<std::string> Shader::load(const std::string& path, const std::string& inserted)
{
    std::vector<std::string> files;
    std::vector<std::string> lines;
    // Lines gathered before a failure are dropped, so the caller does not get half a shader.
    if (!expand_includes(files, lines, path))
        return {};
    if (inserted.empty())
        return lines;
    auto version = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("#version") != std::string::npos;
    });
    if (version == lines.end()) {
        std::cerr << "WARNING: shader does not contain version string: " << path << std::endl;
        lines.insert(lines.begin(), inserted);
    } else {
        // GLSL allows only comments and white space ahead of #version, so inserted defines have to
        // follow it.
        lines.insert(version + 1, inserted);
    }
    return lines;
}

} // namespace GLSL
} // namespace Noxa
