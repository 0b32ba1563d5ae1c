#pragma once
// The element tree of an E57 file: a handle class over shared node data.
// Element names keep their extension prefix ("nor:normalX"); children of a vector are named by
// their index ("0", "1", ...). Paths are "/"-separated from the root ("/data3D/0/points") or
// relative to a node ("pose/rotation/w").
// A node keeps its own data alive; absolute paths and parent() need the root to live too, so keep
// the ImageFile (which owns the root) open while its nodes are used.

#include <cfloat>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Noxa {
namespace E57 {

enum class NodeType { Structure, Vector, CompressedVector, Integer, ScaledInteger, Float, String, Blob };
enum class FloatPrecision { Single, Double };

const char* node_type_name(NodeType _type);

struct NodeData;

class Node
{
public:
    Node() = default; // a null handle

    static Node structure();
    static Node vector(bool _allowHeterogeneous);
    static Node integer(int64_t _value = 0, int64_t _minimum = INT64_MIN, int64_t _maximum = INT64_MAX);
    static Node scaled_integer(int64_t _raw, int64_t _minimum, int64_t _maximum, double _scale = 1.0,
                               double _offset = 0.0);
    static Node floating(double _value, FloatPrecision _precision = FloatPrecision::Double,
                         double _minimum = -DBL_MAX, double _maximum = DBL_MAX);
    static Node string(const std::string& _value);
    // _prototype must be a structure, _codecs a vector; both become children of the new node.
    static Node compressed_vector(Node _prototype, Node _codecs);
    // A blob's bytes are written by ImageFile::write_blob.
    static Node blob(int64_t _length);

    bool is_null() const { return !m_d; }
    explicit operator bool() const { return bool(m_d); }
    bool same(const Node& _other) const { return m_d == _other.m_d; }

    NodeType type() const;
    const std::string& element_name() const;
    std::string path_name() const;
    Node parent() const; // null for the root and for unattached nodes
    bool is_attached_root() const;

    // Structure and Vector (CompressedVector: child_count() is the record count).
    int64_t child_count() const;
    Node child(int64_t _index) const;
    // Node at a relative path ("a/b/0") or an absolute one from the root ("/a"); throws BadPath.
    Node get(const std::string& _path) const;
    // The same look-up without throwing: a null node when there is none (or this node is null).
    Node find(const std::string& _path) const;
    bool is_defined(const std::string& _path) const { return !find(_path).is_null(); }
    // Structure: add a named child (names unique); Vector: append a child.
    void set(const std::string& _name, Node _child);
    void append(Node _child);
    bool allow_heterogeneous() const;

    // Integer: value; ScaledInteger: raw value.
    int64_t integer_value() const;
    int64_t integer_minimum() const;
    int64_t integer_maximum() const;
    // ScaledInteger only.
    double scale() const;
    double offset() const;
    double scaled_value() const;
    // Float only.
    double float_value() const;
    double float_minimum() const;
    double float_maximum() const;
    FloatPrecision precision() const;
    // String only.
    const std::string& string_value() const;
    // CompressedVector only.
    Node prototype() const;
    Node codecs() const;
    int64_t record_count() const;
    // Blob only.
    int64_t blob_length() const;

    // Typed look-ups below a structure, throwing BadType when the node has another type.
    double get_float(const std::string& _path) const;
    int64_t get_integer(const std::string& _path) const;
    std::string get_string(const std::string& _path) const;

    // Terminal nodes of a prototype in bytestream order (depth first).
    std::vector<Node> leaves() const;
    // Path of this node relative to an ancestor ("colour/red").
    std::string path_below(const Node& _ancestor) const;

    // File bookkeeping of compressed vectors and blobs (used by ImageFile and the vector writer).
    uint64_t file_offset() const;
    void set_file_offset(uint64_t _physical);
    void set_record_count(int64_t _count);

    std::shared_ptr<NodeData> data() const { return m_d; }
    explicit Node(std::shared_ptr<NodeData> _d) : m_d(std::move(_d)) {}

private:
    NodeData& checked(NodeType _type, const char* _what) const;
    std::shared_ptr<NodeData> m_d;
};

struct NodeData
{
    NodeType type = NodeType::Structure;
    std::string name;
    NodeData* parent = nullptr;
    std::vector<std::shared_ptr<NodeData>> children;
    // Structures with many children: child position by element name, so that a look-up or a
    // duplicate check costs the same however many children the structure has.
    std::unique_ptr<std::unordered_map<std::string, size_t>> nameIndex;
    bool heterogeneous = true;
    int64_t ivalue = 0, imin = INT64_MIN, imax = INT64_MAX;
    double scale = 1.0, offset = 0.0;
    double fvalue = 0.0, fmin = -DBL_MAX, fmax = DBL_MAX;
    FloatPrecision precision = FloatPrecision::Double;
    std::string svalue;
    uint64_t fileOffset = 0;
    int64_t recordCount = 0;
    int64_t blobLength = 0;

    NodeData() = default;
    NodeData(const NodeData&) = delete;
    NodeData& operator=(const NodeData&) = delete;
    ~NodeData();

    // Structure or compressed vector: the child with this element name, or null.
    const std::shared_ptr<NodeData>* named_child(const std::string& _name) const;
    // Structure: appends a child under its element name (already set); false when the name is taken.
    bool add_named_child(std::shared_ptr<NodeData> _child);
};

// Bits per value of an integer field with these bounds (0 when the bounds are equal).
unsigned bits_for_range(int64_t _minimum, int64_t _maximum);

} // namespace E57
} // namespace Noxa
