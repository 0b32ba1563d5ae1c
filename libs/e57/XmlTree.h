#pragma once
// The XML section of an E57 file <-> the element tree. Parsing goes through xerces-c with
// external entities and DTDs off; numbers are read and written without the process locale.

#include <string>
#include <utility>
#include <vector>

#include "e57/Node.h"

namespace Noxa {
namespace E57 {

using Extensions = std::vector<std::pair<std::string, std::string>>;

// Parses the XML section; fills the extension namespaces declared on the root. Throws BadXml/BadNode.
Node parse_xml(const char* _data, size_t _size, Extensions& _extensions);

// Serialises a root structure with its extension namespaces.
std::string write_xml(const Node& _root, const Extensions& _extensions);

} // namespace E57
} // namespace Noxa
