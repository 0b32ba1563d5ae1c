#include "base/File/PathNames.h"

#include <QDir>
#include <QFileInfo>

namespace Noxa {

namespace {

bool is_separator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

// Keeps whole characters (a surrogate pair is one) while the UTF-8 length stays within the limit.
QString cut_to_utf8_bytes(const QString& s, int max_bytes)
{
    int bytes = 0;
    int i = 0;
    while (i < s.size()) {
        const bool pair = s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate();
        const int units = pair ? 2 : 1;
        const int n = s.mid(i, units).toUtf8().size();
        if (bytes + n > max_bytes)
            break;
        bytes += n;
        i += units;
    }
    return s.left(i);
}

// Absolute, with repeated and trailing slashes dropped, but ".." left for the file system to
// resolve: behind a link, "link/.." is the link target's parent, not the link's folder.
QString absolute_uncleaned(const QString& path)
{
    QString p = QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
    while (p.contains(QLatin1String("//")))
        p.replace(QLatin1String("//"), QLatin1String("/"));
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

// The path with every link along its longest existing ancestor resolved; the rest, which cannot
// hold links, is cleaned as text. "/" always exists, so the walk ends there at the latest.
QString resolve(const QString& path)
{
    QString head = absolute_uncleaned(path);
    QString tail;
    for (;;) {
        const QFileInfo info(head);
        if (info.exists() || info.isSymLink()) {
            // a dangling link has no canonical path: whatever lies behind it is not trusted
            const QString canonical = info.canonicalFilePath();
            if (canonical.isEmpty())
                return QString();
            return tail.isEmpty() ? canonical : QDir::cleanPath(canonical + QLatin1Char('/') + tail);
        }
        const int slash = head.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            return QString();
        const QString name = head.mid(slash + 1);
        tail = tail.isEmpty() ? name : name + QLatin1Char('/') + tail;
        head = slash == 0 ? QStringLiteral("/") : head.left(slash);
    }
}

bool lexically_inside(const QString& folder, const QString& path)
{
    if (folder.isEmpty() || path.isEmpty() || path == folder)
        return false;
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(prefix);
}

} // namespace

QString sanitize_path_component(const QString& name, const QString& fallback)
{
    QString s;
    s.reserve(name.size());
    for (QChar c : name) {
        if (c.category() == QChar::Other_Control)
            continue;
        s.append(is_separator(c) ? QChar(QLatin1Char('_')) : c);
    }
    while (s.contains(QLatin1String("..")))
        s.remove(QLatin1String(".."));
    int lead = 0;
    while (lead < s.size() && s[lead] == QLatin1Char('.'))
        ++lead;
    s = cut_to_utf8_bytes(s.mid(lead), kMaxPathComponentBytes);
    return s.isEmpty() ? fallback : s;
}

std::string sanitize_path_component(const std::string& name, const std::string& fallback)
{
    return sanitize_path_component(QString::fromStdString(name), QString::fromStdString(fallback))
        .toStdString();
}

bool path_is_inside(const QString& folder, const QString& path)
{
    if (folder.isEmpty() || path.isEmpty())
        return false;
    return lexically_inside(resolve(folder), resolve(path));
}

} // namespace Noxa
