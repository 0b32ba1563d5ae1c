/*
 * Keeps the process-wide shader folder and turns scrambled shader files into lines of text. Either
 * find_shader_path or set_shader_path has to run before shader_path returns a usable folder.
 */
#include "gl/OpenGL/ShaderFiles.h"

#include "base/File/FileFunctions.h"
#include "gl/OpenGL/ShaderKey.h"
#include "platform/log/Log.h"

#include <QCoreApplication>
#include <QFile>

#include <iostream>

namespace Noxa {

namespace {

QString& shader_folder()
{
    // Built on first use, so it is ready even for calls made during static initialisation.
    static QString folder;
    return folder;
}

} // namespace

bool find_shader_path()
{
    // Stored before the check, so a failed search still replaces the earlier folder.
    shader_folder() = QCoreApplication::applicationDirPath() + "/Shader/";
    if (!pathExists(shader_folder())) {
        NOXA_LOG_S(ERROR) << "Could not find GLSL shader folder: " << shader_folder().toStdString();
        return false;
    }
    std::cout << "Shader path detected: " << shader_folder().toStdString() << std::endl;
    return true;
}

QString shader_path()
{
    return shader_folder();
}

void set_shader_path(const QString& folder)
{
    // The closing slash lets callers append a file name directly.
    shader_folder() = folder.endsWith('/') ? folder : folder + '/';
}

bool readScrambledTextLines(const QString& path, std::vector<std::string>& lines)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = file.readAll();
    // Works on the whole buffer first, since the line breaks can be found only in the plain text.
    descramble(bytes.data(), static_cast<uint64_t>(bytes.size()), shader_key_step());
    lines.clear();
    int start = 0;
    // Accepts both line endings: "a\r\nb" gives "a" and "b". A final line break adds no empty
    // line, but an empty line in between is kept.
    while (start < bytes.size()) {
        int end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        int stop = end;
        if (stop > start && bytes[stop - 1] == '\r')
            --stop;
        lines.emplace_back(bytes.constData() + start, static_cast<size_t>(stop - start));
        start = end + 1;
    }
    return true;
}

} // namespace Noxa
