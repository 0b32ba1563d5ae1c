/*
 * Builds, links and searches the tree of typed elements. A Node is a handle sharing a NodeData;
 * parents own their children through shared pointers, while the link back up is a bare pointer, so
 * a handle must keep the top alive while paths are climbed. The factories make detached nodes
 * after checking their values, and set(), append() and compressed_vector() then attach them,
 * refusing a node that already has a parent. Typed getters raise on a null handle or a wrong type,
 * whereas find() reports a missing element with a null handle.
 */
#include "e57/Node.h"

#include <cmath>
#include <cstdlib>

#include "e57/E57Exception.h"

namespace Noxa {
namespace E57 {
namespace {

std::shared_ptr<NodeData> make(NodeType t)
{
    auto d = std::make_shared<NodeData>();
    d->type = t;
    return d;
}

// Accepts ASCII letters, digits and "_-.:" with at most one colon, which may be neither first nor
// last. "a:b" passes; "", "1a", ":a", "a:" and "a:b:c" do not.
bool valid_name(const std::string& n)
{
    if (n.empty())
        return false;
    int colons = 0;
    for (char c : n) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '-' || c == '.' || c == ':';
        if (!ok)
            return false;
        colons += c == ':';
    }
    char f = n[0];
    return colons <= 1 && !(f >= '0' && f <= '9') && f != '-' && f != '.' && f != ':' && n.back() != ':';
}

// Empty segments are dropped: "/a//b/" gives "a" and "b", while "" and "/" give no parts, so
// find() then returns its starting node.
std::vector<std::string> split_path(const std::string& p)
{
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos)
            j = p.size();
        if (j > i)
            parts.push_back(p.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

} // namespace

const char* node_type_name(NodeType _type)
{
    switch (_type) {
    case NodeType::Structure:
        return "Structure";
    case NodeType::Vector:
        return "Vector";
    case NodeType::CompressedVector:
        return "CompressedVector";
    case NodeType::Integer:
        return "Integer";
    case NodeType::ScaledInteger:
        return "ScaledInteger";
    case NodeType::Float:
        return "Float";
    case NodeType::String:
        return "String";
    case NodeType::Blob:
        return "Blob";
    }
    return "?";
}

NodeData::~NodeData()
{
    // Tear deep trees down iteratively so that a hostile nesting depth cannot exhaust the stack.
    std::vector<std::shared_ptr<NodeData>> pending;
    pending.swap(children);
    while (!pending.empty()) {
        auto d = std::move(pending.back());
        pending.pop_back();
        // Only a node held by nothing but this list is emptied, so its own destructor finds no
        // children and does not recurse. A node that a handle still shares keeps its subtree. The
        // null test covers the empty slots that compressed_vector() creates before filling them.
        if (d && d.use_count() == 1) {
            for (auto& c : d->children)
                pending.push_back(std::move(c));
            d->children.clear();
        }
    }
}

// Null means not found. Otherwise the pointer refers to a slot of children and is valid only until
// the next child is added.
const std::shared_ptr<NodeData>* NodeData::named_child(const std::string& _name) const
{
    if (nameIndex) {
        auto it = nameIndex->find(_name);
        return it == nameIndex->end() ? nullptr : &children[it->second];
    }
    for (const auto& c : children)
        if (c && c->name == _name)
            return &c;
    return nullptr;
}

bool NodeData::add_named_child(std::shared_ptr<NodeData> _child)
{
    // Few children are searched in place; from this many on, the index answers.
    constexpr size_t kIndexFrom = 16;
    // With 15 children present, adding the 16th builds the index from those already there; from
    // then on each new name goes into it as well.
    if (!nameIndex && children.size() + 1 >= kIndexFrom) {
        nameIndex = std::make_unique<std::unordered_map<std::string, size_t>>();
        nameIndex->reserve(2 * kIndexFrom);
        for (size_t i = 0; i < children.size(); ++i)
            nameIndex->emplace(children[i]->name, i);
    }
    if (nameIndex) {
        // The index holds positions rather than pointers, so growth of the child array does not
        // invalidate it. children.size() is the slot the push below fills, and a failed emplace
        // means the name is taken, with nothing changed.
        if (!nameIndex->emplace(_child->name, children.size()).second)
            return false;
    } else if (named_child(_child->name)) {
        return false;
    }
    children.push_back(std::move(_child));
    return true;
}

// Gives the number of bits needed to store value - minimum for a value in the range. For -5 to 5
// the span is 10, which takes 4 bits; equal bounds take 0 and the full int64_t range takes 64.
unsigned bits_for_range(int64_t _minimum, int64_t _maximum)
{
    uint64_t span = uint64_t(_maximum) - uint64_t(_minimum); // max - min, exact in unsigned
    unsigned bits = 0;
    // The test of bits comes first because shifting a 64-bit value by 64 is undefined.
    while (bits < 64 && (span >> bits) != 0)
        ++bits;
    return bits;
}

Node Node::structure()
{
    return Node(make(NodeType::Structure));
}

Node Node::vector(bool _allowHeterogeneous)
{
    auto d = make(NodeType::Vector);
    d->heterogeneous = _allowHeterogeneous;
    return Node(d);
}

Node Node::integer(int64_t _value, int64_t _minimum, int64_t _maximum)
{
    if (_minimum > _maximum || _value < _minimum || _value > _maximum)
        raise(ErrorCode::ValueOutOfRange, "integer " + std::to_string(_value) + " outside [" +
                                              std::to_string(_minimum) + ", " + std::to_string(_maximum) +
                                              "]");
    auto d = make(NodeType::Integer);
    d->ivalue = _value;
    d->imin = _minimum;
    d->imax = _maximum;
    return Node(d);
}

// The bounds apply to the raw integer, not to the scaled value. Raw 1500 with scale 0.001 and
// offset 10 stands for 11.5. integer() does the range check and its node is then retyped.
Node Node::scaled_integer(int64_t _raw, int64_t _minimum, int64_t _maximum, double _scale, double _offset)
{
    Node n = integer(_raw, _minimum, _maximum);
    if (!(_scale != 0.0) || !std::isfinite(_scale) || !std::isfinite(_offset))
        raise(ErrorCode::ValueOutOfRange, "scaled integer with scale 0 or not finite");
    n.m_d->type = NodeType::ScaledInteger;
    n.m_d->scale = _scale;
    n.m_d->offset = _offset;
    return n;
}

Node Node::floating(double _value, FloatPrecision _precision, double _minimum, double _maximum)
{
    // Double's extreme limits are narrowed to float's, so a Single node given the full double
    // range still refuses 1e39.
    if (_precision == FloatPrecision::Single) {
        if (_minimum == -DBL_MAX)
            _minimum = -FLT_MAX;
        if (_maximum == DBL_MAX)
            _maximum = FLT_MAX;
    }
    // The negated comparison also rejects a NaN bound, for which <= is false.
    if (!(_minimum <= _maximum) || _value < _minimum || _value > _maximum)
        raise(ErrorCode::ValueOutOfRange, "float value outside its bounds");
    auto d = make(NodeType::Float);
    d->fvalue = _value;
    d->fmin = _minimum;
    d->fmax = _maximum;
    d->precision = _precision;
    return Node(d);
}

Node Node::string(const std::string& _value)
{
    auto d = make(NodeType::String);
    d->svalue = _value;
    return Node(d);
}

Node Node::compressed_vector(Node _prototype, Node _codecs)
{
    if (!_prototype || _prototype.type() != NodeType::Structure)
        raise(ErrorCode::BadType, "compressed vector prototype must be a structure");
    if (!_codecs || _codecs.type() != NodeType::Vector)
        raise(ErrorCode::BadType, "compressed vector codecs must be a vector");
    Node n(make(NodeType::CompressedVector));
    // Slot 0 is the prototype and slot 1 the codecs; prototype() and codecs() rely on these
    // positions. The names set below let find() reach both by path.
    n.m_d->children.push_back(nullptr);
    n.m_d->children.push_back(nullptr);
    for (int i = 0; i < 2; ++i) {
        Node c = i == 0 ? _prototype : _codecs;
        if (c.m_d->parent)
            raise(ErrorCode::BadState, "node already has a parent");
        c.m_d->parent = n.m_d.get();
        c.m_d->name = i == 0 ? "prototype" : "codecs";
        n.m_d->children[i] = c.m_d;
    }
    return n;
}

Node Node::blob(int64_t _length)
{
    if (_length < 0)
        raise(ErrorCode::ValueOutOfRange, "negative blob length");
    auto d = make(NodeType::Blob);
    d->blobLength = _length;
    return Node(d);
}

// Common gate of the typed accessors: a null handle raises BadState and another type raises
// BadType, so the returned reference can be used without further tests.
NodeData& Node::checked(NodeType _type, const char* _what) const
{
    if (!m_d)
        raise(ErrorCode::BadState, std::string("null node asked for ") + _what);
    if (m_d->type != _type)
        raise(ErrorCode::BadType,
              path_name() + " is a " + node_type_name(m_d->type) + ", not a " + node_type_name(_type));
    return *m_d;
}

NodeType Node::type() const
{
    if (!m_d)
        raise(ErrorCode::BadState, "null node");
    return m_d->type;
}

const std::string& Node::element_name() const
{
    if (!m_d)
        raise(ErrorCode::BadState, "null node");
    return m_d->name;
}

// Climbs to the top and joins the names in reverse. The top itself adds no name, so it yields "/",
// and so does a detached node.
std::string Node::path_name() const
{
    if (!m_d)
        return "(null)";
    std::vector<const NodeData*> chain;
    for (const NodeData* d = m_d.get(); d && d->parent; d = d->parent)
        chain.push_back(d);
    if (chain.empty())
        return "/";
    std::string p;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        p += "/" + (*it)->name;
    return p;
}

// A handle to the top node returned here does not keep it alive; the caller needs another handle
// that does. Handles to lower nodes share ownership as usual.
Node Node::parent() const
{
    if (!m_d || !m_d->parent)
        return Node();
    // The parent owns this node, so a handle to it is found through its own parent (or is the root).
    NodeData* p = m_d->parent;
    if (!p->parent) {
        // Roots are only referenced by their owner; alias without ownership of a separate count.
        return Node(std::shared_ptr<NodeData>(std::shared_ptr<NodeData>(), p));
    }
    for (auto& c : p->parent->children)
        if (c.get() == p)
            return Node(c);
    return Node();
}

// True for any node without a parent, including a new one not yet put into a tree.
bool Node::is_attached_root() const
{
    return m_d && !m_d->parent;
}

// For a compressed vector this is the number of records, not its two child nodes, and child()
// refuses that type.
int64_t Node::child_count() const
{
    NodeType t = type();
    if (t == NodeType::CompressedVector)
        return m_d->recordCount;
    if (t != NodeType::Structure && t != NodeType::Vector)
        raise(ErrorCode::BadType, path_name() + " has no children");
    return int64_t(m_d->children.size());
}

Node Node::child(int64_t _index) const
{
    NodeType t = type();
    if (t != NodeType::Structure && t != NodeType::Vector)
        raise(ErrorCode::BadType, path_name() + " has no children");
    if (_index < 0 || _index >= int64_t(m_d->children.size()))
        raise(ErrorCode::BadPath, path_name() + ": child " + std::to_string(_index) + " does not exist");
    return Node(m_d->children[size_t(_index)]);
}

// A leading "/" starts at the top of the tree, anything else at this node. Structures and
// compressed vectors are searched by name, vectors by position.
Node Node::find(const std::string& _path) const
{
    if (!m_d)
        return Node();
    std::shared_ptr<NodeData> cur = m_d;
    if (!_path.empty() && _path[0] == '/') {
        NodeData* r = m_d.get();
        while (r->parent)
            r = r->parent;
        // The top is reached through a bare pointer, so this handle has no share in its ownership.
        // It is returned as it stands for "/"; a longer path ends on a child's owning pointer.
        cur = r == m_d.get() ? m_d : std::shared_ptr<NodeData>(std::shared_ptr<NodeData>(), r);
    }
    for (const std::string& part : split_path(_path)) {
        const std::shared_ptr<NodeData>* next = nullptr;
        if (cur->type == NodeType::Structure || cur->type == NodeType::CompressedVector) {
            next = cur->named_child(part);
        } else if (cur->type == NodeType::Vector) {
            char* end = nullptr;
            unsigned long long i = std::strtoull(part.c_str(), &end, 10);
            // The whole part must be a number: "12" works with 13 or more children, "12a" finds
            // nothing. The minus sign is refused because strtoull would wrap it to a large value,
            // and an overflowing number saturates and fails the size test.
            if (end && *end == 0 && !part.empty() && part[0] != '-' && i < cur->children.size())
                next = &cur->children[i];
        }
        // Also taken when a path goes on below a value such as an integer, which has nothing to
        // descend into.
        if (!next || !*next)
            return Node();
        cur = *next;
    }
    return Node(cur);
}

Node Node::get(const std::string& _path) const
{
    if (!m_d)
        raise(ErrorCode::BadState, "null node");
    Node n = find(_path);
    if (!n)
        raise(ErrorCode::BadPath, path_name() + ": no element \"" + _path + "\"");
    return n;
}

// The checks all come before the first change, so a refused call leaves both nodes as they were.
void Node::set(const std::string& _name, Node _child)
{
    NodeData& d = checked(NodeType::Structure, "set");
    if (!_child)
        raise(ErrorCode::BadState, "null child");
    if (!valid_name(_name))
        raise(ErrorCode::BadNode, "invalid element name \"" + _name + "\"");
    if (_child.m_d->parent || _child.m_d == m_d)
        raise(ErrorCode::BadState, "node already has a parent");
    if (d.named_child(_name))
        raise(ErrorCode::BadPath, path_name() + " already has \"" + _name + "\"");
    // The name must be set before add_named_child(), which looks up and indexes the child by it.
    _child.m_d->parent = m_d.get();
    _child.m_d->name = _name;
    d.add_named_child(_child.m_d);
}

void Node::append(Node _child)
{
    NodeData& d = checked(NodeType::Vector, "append");
    if (!_child)
        raise(ErrorCode::BadState, "null child");
    if (_child.m_d->parent || _child.m_d == m_d)
        raise(ErrorCode::BadState, "node already has a parent");
    // In a homogeneous vector the first child fixes the type for the later ones. Only the node
    // type is compared, not the contents of structures.
    if (!d.heterogeneous && !d.children.empty() && d.children.front()->type != _child.m_d->type)
        raise(ErrorCode::BadType, path_name() + " holds only " + node_type_name(d.children.front()->type));
    _child.m_d->parent = m_d.get();
    // The position serves as the name, so path_name() yields paths such as "/a/0" that find() can
    // resolve.
    _child.m_d->name = std::to_string(d.children.size());
    d.children.push_back(_child.m_d);
}

bool Node::allow_heterogeneous() const
{
    return checked(NodeType::Vector, "allow_heterogeneous").heterogeneous;
}

// Also accepts a scaled integer and then returns the raw value; scaled_value() applies scale and
// offset. The minimum and maximum below follow the same rule.
int64_t Node::integer_value() const
{
    if (type() == NodeType::ScaledInteger)
        return m_d->ivalue;
    return checked(NodeType::Integer, "integer value").ivalue;
}
int64_t Node::integer_minimum() const
{
    if (type() == NodeType::ScaledInteger)
        return m_d->imin;
    return checked(NodeType::Integer, "minimum").imin;
}
int64_t Node::integer_maximum() const
{
    if (type() == NodeType::ScaledInteger)
        return m_d->imax;
    return checked(NodeType::Integer, "maximum").imax;
}
double Node::scale() const
{
    return checked(NodeType::ScaledInteger, "scale").scale;
}
double Node::offset() const
{
    return checked(NodeType::ScaledInteger, "offset").offset;
}
double Node::scaled_value() const
{
    const NodeData& d = checked(NodeType::ScaledInteger, "scaled value");
    return double(d.ivalue) * d.scale + d.offset;
}
double Node::float_value() const
{
    return checked(NodeType::Float, "float value").fvalue;
}
double Node::float_minimum() const
{
    return checked(NodeType::Float, "minimum").fmin;
}
double Node::float_maximum() const
{
    return checked(NodeType::Float, "maximum").fmax;
}
FloatPrecision Node::precision() const
{
    return checked(NodeType::Float, "precision").precision;
}
const std::string& Node::string_value() const
{
    return checked(NodeType::String, "string value").svalue;
}
Node Node::prototype() const
{
    return Node(checked(NodeType::CompressedVector, "prototype").children.at(0));
}
Node Node::codecs() const
{
    return Node(checked(NodeType::CompressedVector, "codecs").children.at(1));
}
int64_t Node::record_count() const
{
    return checked(NodeType::CompressedVector, "record count").recordCount;
}
int64_t Node::blob_length() const
{
    return checked(NodeType::Blob, "blob length").blobLength;
}

// Raises BadPath for a missing element and BadType for one of another type; no conversion from an
// integer takes place.
double Node::get_float(const std::string& _path) const
{
    return get(_path).float_value();
}
int64_t Node::get_integer(const std::string& _path) const
{
    return get(_path).integer_value();
}
std::string Node::get_string(const std::string& _path) const
{
    return get(_path).string_value();
}

// Collects the leaves depth first in child order. Each stack entry pairs a node with the index of
// its next child, so a node is resumed where it was left. Compressed vectors count as leaves,
// empty structures add nothing, and a null handle gives an empty list.
std::vector<Node> Node::leaves() const
{
    std::vector<Node> out;
    std::vector<std::pair<std::shared_ptr<NodeData>, size_t>> stack{{m_d, 0}};
    if (!m_d)
        return out;
    if (m_d->type != NodeType::Structure && m_d->type != NodeType::Vector)
        return {*this};
    while (!stack.empty()) {
        auto& top = stack.back();
        if (top.second >= top.first->children.size()) {
            stack.pop_back();
            continue;
        }
        // The child is copied and the index advanced before the push, because push_back may move
        // the stack and leave top dangling.
        auto c = top.first->children[top.second++];
        if (c->type == NodeType::Structure || c->type == NodeType::Vector)
            stack.push_back({c, 0});
        else
            out.push_back(Node(c));
    }
    return out;
}

// Joins the names from below _ancestor down to this node without a leading slash: for "/a/b/0"
// below "/a" the result is "b/0". The ancestor itself gives an empty string.
std::string Node::path_below(const Node& _ancestor) const
{
    std::string p;
    for (const NodeData* d = m_d.get(); d && d != _ancestor.m_d.get(); d = d->parent)
        p = p.empty() ? d->name : d->name + "/" + p;
    return p;
}

uint64_t Node::file_offset() const
{
    if (type() == NodeType::Blob)
        return m_d->fileOffset;
    return checked(NodeType::CompressedVector, "file offset").fileOffset;
}
// The offset is physical, as in the file header. For anything but a blob, checked() is called only
// to raise if the node is not a compressed vector either.
void Node::set_file_offset(uint64_t _physical)
{
    if (type() != NodeType::Blob)
        checked(NodeType::CompressedVector, "file offset");
    m_d->fileOffset = _physical;
}
void Node::set_record_count(int64_t _count)
{
    checked(NodeType::CompressedVector, "record count").recordCount = _count;
}

} // namespace E57
} // namespace Noxa
