/*
 * Converts between the XML text of an E57 file and a tree of NodeData. For reading, parse_xml runs
 * a Xerces SAX2 parser whose callbacks arrive in document order: startElement creates a node,
 * hangs it in the tree and reads its attributes, characters gathers its text, and endElement turns
 * that text into a value. The handler's stack holds the open elements, so its top is the parent of
 * the next one. For writing, write_xml emits the root tag and write_node recurses through the
 * nodes below it.
 */
#include "e57/XmlTree.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <cmath>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "e57/E57Exception.h"
#include "e57/NumberText.h"

namespace Noxa {
namespace E57 {
namespace {

namespace X = xercesc;

// A 257th nested element raises. The limit also bounds the recursion of write_node over a parsed
// tree, which goes one call deeper per level.
constexpr size_t kMaxDepth = 256;

void init_xerces()
{
    // Initialised once for the process and never terminated: other threads may still parse.
    static std::once_flag once;
    std::call_once(once, [] { X::XMLPlatformUtils::Initialize(); });
}

std::string utf8(const XMLCh* s, XMLSize_t n)
{
    if (!s || n == 0)
        return {};
    // Names, numbers and most strings are ASCII: copied without a transcoder.
    std::string ascii(n, '\0');
    XMLSize_t i = 0;
    for (; i < n && s[i] < 0x80; ++i)
        ascii[i] = char(s[i]);
    // A single unit of 0x80 or above discards the copy, and the whole run goes through the
    // transcoder instead.
    if (i == n)
        return ascii;
    X::TranscodeToStr t(s, n, "UTF-8");
    return std::string(reinterpret_cast<const char*>(t.str()), t.length());
}

std::string utf8(const XMLCh* s)
{
    return s ? utf8(s, X::XMLString::stringLen(s)) : std::string();
}

bool parse_type(const std::string& t, NodeType& out)
{
    static const std::pair<const char*, NodeType> types[] = {{"Structure", NodeType::Structure},
                                                             {"Vector", NodeType::Vector},
                                                             {"CompressedVector", NodeType::CompressedVector},
                                                             {"Integer", NodeType::Integer},
                                                             {"ScaledInteger", NodeType::ScaledInteger},
                                                             {"Float", NodeType::Float},
                                                             {"String", NodeType::String},
                                                             {"Blob", NodeType::Blob}};
    for (auto& p : types)
        if (t == p.first) {
            out = p.second;
            return true;
        }
    return false;
}

// Builds the tree while the parser runs. A rule broken by the document raises from inside a
// callback, which ends the parse, and the half-built tree goes away with the handler.
class Handler : public X::DefaultHandler
{
public:
    explicit Handler(Extensions& ext) : m_ext(ext) {}

    // Owns the whole tree; null until the first element has passed start_root.
    std::shared_ptr<NodeData> root;

    void startElement(const XMLCh*, const XMLCh*, const XMLCh* const qname,
                      const X::Attributes& attrs) override
    {
        std::string name = utf8(qname);
        if (m_stack.size() >= kMaxDepth)
            fail(ErrorCode::BadXml, "elements nested too deeply");
        Attr a(attrs);
        NodeType type;
        std::string typeText;
        if (!a.get("type", typeText) || !parse_type(typeText, type))
            fail(ErrorCode::BadNode, "element \"" + name + "\" has no valid type (\"" + typeText + "\")");
        auto d = std::make_shared<NodeData>();
        d->type = type;
        d->name = std::move(name);
        // The node joins the tree before it goes on the stack, so the raw pointer there stays
        // valid: the parent, or root, already owns the node. For a child of a vector, attach also
        // replaces the name with the index, which messages from read_attributes then show.
        if (m_stack.empty())
            start_root(d, attrs);
        else
            attach(*m_stack.back(), d);
        read_attributes(*d, a, d->name);
        m_stack.push_back(d.get());
        m_text.emplace_back();
    }

    void characters(const XMLCh* const chars, const XMLSize_t length) override
    {
        if (m_stack.empty())
            return;
        // The parser may deliver one text in several pieces, so they are joined here and
        // interpreted in endElement. Text between the children of a container, or inside a blob,
        // is dropped.
        NodeType t = m_stack.back()->type;
        if (t == NodeType::Integer || t == NodeType::ScaledInteger || t == NodeType::Float ||
            t == NodeType::String)
            m_text.back() += utf8(chars, length);
    }

    void endElement(const XMLCh*, const XMLCh*, const XMLCh* const) override
    {
        NodeData& d = *m_stack.back();
        const std::string& text = m_text.back();
        // A blank integer keeps the value that read_attributes left: 0, or the bound nearest to it
        // when 0 is outside. The bounds test below therefore passes for it.
        bool blank = text.find_first_not_of(" \t\r\n") == std::string::npos;
        switch (d.type) {
        case NodeType::Integer:
        case NodeType::ScaledInteger:
            if (!blank && !parse_int(text, d.ivalue))
                fail(ErrorCode::BadNode, d.name + ": bad integer \"" + text + "\"");
            if (d.ivalue < d.imin || d.ivalue > d.imax)
                fail(ErrorCode::BadNode, d.name + ": value outside its bounds");
            break;
        case NodeType::Float:
            if (!blank && !parse_double(text, d.fvalue))
                fail(ErrorCode::BadNode, d.name + ": bad number \"" + text + "\"");
            break;
        case NodeType::String:
            d.svalue = text;
            break;
        case NodeType::CompressedVector:
            // read_attributes gave the vector two slots, prototype at 0 and codecs at 1; a slot is
            // still null when its element did not appear.
            if (!d.children[0])
                fail(ErrorCode::BadNode, d.name + ": compressed vector without prototype");
            if (!d.children[1]) { // codecs may be left out: default codecs
                auto c = std::make_shared<NodeData>();
                c->type = NodeType::Vector;
                c->name = "codecs";
                c->parent = &d;
                d.children[1] = c;
            }
            break;
        default:
            break;
        }
        m_stack.pop_back();
        m_text.pop_back();
    }

    void fatalError(const X::SAXParseException& e) override
    {
        fail(ErrorCode::BadXml, "line " + std::to_string(e.getLineNumber()) + ": " + utf8(e.getMessage()));
    }
    void error(const X::SAXParseException& e) override { fatalError(e); }

private:
    struct Attr
    {
        explicit Attr(const X::Attributes& a) : attrs(a) {}
        bool get(const char* name, std::string& out) const
        {
            XMLCh xn[32] = {}; // attribute names are short ASCII words
            for (size_t i = 0; name[i] && i + 1 < sizeof(xn) / sizeof(xn[0]); ++i)
                xn[i] = XMLCh(name[i]);
            const XMLCh* v = attrs.getValue(xn);
            if (!v)
                return false;
            out = utf8(v);
            return true;
        }
        const X::Attributes& attrs;
    };

    [[noreturn]] void fail(ErrorCode c, const std::string& what) { raise(c, what); }

    void start_root(const std::shared_ptr<NodeData>& d, const X::Attributes& attrs)
    {
        if (root)
            fail(ErrorCode::BadXml, "second root element");
        if (d->name != "e57Root" || d->type != NodeType::Structure)
            fail(ErrorCode::BadXml, "root is not an e57Root structure");
        d->name.clear(); // the root has no element name, as in a tree built in memory
        // Only prefixed declarations on the root are collected: "xmlns:nor" adds the prefix "nor"
        // with its URI, while a plain "xmlns" is passed over. A prefix declared further down stays
        // unknown to attach.
        for (XMLSize_t i = 0; i < attrs.getLength(); ++i) {
            std::string an = utf8(attrs.getQName(i));
            if (an.rfind("xmlns:", 0) == 0) {
                m_ext.emplace_back(an.substr(6), utf8(attrs.getValue(i)));
                m_prefixes.insert(m_ext.back().first);
            }
        }
        root = d;
    }

    // Makes d a child of p: under its element name in a structure (names unique), under its index
    // in a vector, as the prototype or the codecs of a compressed vector.
    void attach(NodeData& p, const std::shared_ptr<NodeData>& d)
    {
        const std::string& name = d->name;
        auto colon = name.find(':');
        if (colon != std::string::npos && !m_prefixes.count(name.substr(0, colon)))
            fail(ErrorCode::BadNode, "element \"" + name + "\" uses an undeclared namespace prefix");
        d->parent = &p;
        switch (p.type) {
        case NodeType::Structure:
            if (!p.add_named_child(d))
                fail(ErrorCode::BadNode, "duplicate element \"" + name + "\"");
            return;
        case NodeType::Vector:
            // The parent's flag is already set, because its own startElement ran first. Comparing
            // with the first child is enough, since the later ones passed the same test. Only the
            // node type counts; bounds or inner structure may differ.
            if (!p.heterogeneous && !p.children.empty() && p.children.front()->type != d->type)
                fail(ErrorCode::BadNode, "mixed element types in a homogeneous vector");
            d->name = std::to_string(p.children.size());
            p.children.push_back(d);
            return;
        case NodeType::CompressedVector: {
            const int slot = name == "prototype" && d->type == NodeType::Structure ? 0
                             : name == "codecs" && d->type == NodeType::Vector     ? 1
                                                                                   : -1;
            if (slot < 0 || p.children[size_t(slot)])
                fail(ErrorCode::BadNode, "unexpected element \"" + name + "\" in a compressed vector");
            p.children[size_t(slot)] = d;
            return;
        }
        default:
            fail(ErrorCode::BadNode, "element \"" + name + "\" inside a " + node_type_name(p.type));
        }
    }

    // A missing attribute gives def, but one that is present and malformed raises.
    int64_t int_attr(const Attr& a, const char* key, int64_t def, const std::string& name)
    {
        std::string s;
        if (!a.get(key, s))
            return def;
        int64_t v;
        if (!parse_int(s, v))
            fail(ErrorCode::BadNode, name + ": bad " + key + " \"" + s + "\"");
        return v;
    }
    double double_attr(const Attr& a, const char* key, double def, const std::string& name)
    {
        std::string s;
        if (!a.get(key, s))
            return def;
        double v;
        if (!parse_double(s, v))
            fail(ErrorCode::BadNode, name + ": bad " + key + " \"" + s + "\"");
        return v;
    }

    void read_attributes(NodeData& d, const Attr& a, const std::string& name)
    {
        switch (d.type) {
        case NodeType::Vector:
            // Without the attribute a vector counts as homogeneous, although NodeData starts with
            // heterogeneous set.
            d.heterogeneous = int_attr(a, "allowHeterogeneousChildren", 0, name) != 0;
            break;
        case NodeType::CompressedVector: {
            // The default of -1 makes a missing attribute fail the same test as a negative one.
            int64_t off = int_attr(a, "fileOffset", -1, name);
            d.recordCount = int_attr(a, "recordCount", -1, name);
            if (off < 0 || d.recordCount < 0)
                fail(ErrorCode::BadNode, name + ": compressed vector without valid fileOffset/recordCount");
            d.fileOffset = uint64_t(off);
            // Both slots must exist before the children arrive, as attach indexes them directly.
            d.children.resize(2);
            break;
        }
        case NodeType::Blob: {
            int64_t off = int_attr(a, "fileOffset", -1, name);
            d.blobLength = int_attr(a, "length", -1, name);
            if (off < 0 || d.blobLength < 0)
                fail(ErrorCode::BadNode, name + ": blob without valid fileOffset/length");
            d.fileOffset = uint64_t(off);
            break;
        }
        case NodeType::ScaledInteger:
            d.scale = double_attr(a, "scale", 1.0, name);
            d.offset = double_attr(a, "offset", 0.0, name);
            // With a scale of 0 the raw value would no longer matter. The finite tests are needed
            // because parse_double accepts "inf" and "nan".
            if (d.scale == 0.0 || !std::isfinite(d.scale) || !std::isfinite(d.offset))
                fail(ErrorCode::BadNode, name + ": bad scale or offset");
            [[fallthrough]];
        case NodeType::Integer:
            d.imin = int_attr(a, "minimum", INT64_MIN, name);
            d.imax = int_attr(a, "maximum", INT64_MAX, name);
            if (d.imin > d.imax)
                fail(ErrorCode::BadNode, name + ": minimum above maximum");
            if (d.imin > 0)
                d.ivalue = d.imin; // an empty value means the minimum when 0 is outside
            // A minimum of 5 starts the value at 5 and a maximum of -3 starts it at -3. At most
            // one of the two applies, since imin is not above imax here.
            if (d.imax < 0)
                d.ivalue = d.imax;
            break;
        case NodeType::Float: {
            std::string p = "double";
            a.get("precision", p);
            if (p == "single")
                d.precision = FloatPrecision::Single;
            else if (p == "double")
                d.precision = FloatPrecision::Double;
            else
                fail(ErrorCode::BadNode, name + ": bad precision \"" + p + "\"");
            double lim = d.precision == FloatPrecision::Single ? double(FLT_MAX) : DBL_MAX;
            d.fmin = double_attr(a, "minimum", -lim, name);
            d.fmax = double_attr(a, "maximum", lim, name);
            // Written as a negation so that a NaN bound, which compares false, raises too.
            if (!(d.fmin <= d.fmax))
                fail(ErrorCode::BadNode, name + ": minimum above maximum");
            break;
        }
        default:
            break;
        }
    }

    Extensions& m_ext;
    std::unordered_set<std::string> m_prefixes; // of m_ext
    std::vector<NodeData*> m_stack;
    std::vector<std::string> m_text;
};

// The text "]]>" would end a CDATA section early, so each one is split between two sections. For
// "a]]>b", j is 1: the first section takes "a]]", and i = 3 starts the next with ">b". When
// reading, characters joins them again.
void escape_cdata(std::string& out, const std::string& s)
{
    out += "<![CDATA[";
    size_t i = 0;
    for (size_t j; (j = s.find("]]>", i)) != std::string::npos; i = j + 2) {
        out.append(s, i, j + 2 - i);
        out += "]]><![CDATA[";
    }
    out.append(s, i, std::string::npos);
    out += "]]>";
}

// Appends the node and its subtree to out. Compressed vectors and blobs are written with the
// offsets and counts they hold at this moment, so these must be set before the XML is made.
void write_node(std::string& out, const NodeData& d, const std::string& tag, int indent)
{
    std::string pad(size_t(indent) * 2, ' ');
    out += pad + "<" + tag + " type=\"" + node_type_name(d.type) + "\"";
    switch (d.type) {
    case NodeType::Structure:
    case NodeType::Vector:
    case NodeType::CompressedVector: {
        if (d.type == NodeType::Vector)
            out += std::string(" allowHeterogeneousChildren=\"") + (d.heterogeneous ? "1" : "0") + "\"";
        if (d.type == NodeType::CompressedVector)
            out += " fileOffset=\"" + std::to_string(d.fileOffset) + "\" recordCount=\"" +
                   format_int(d.recordCount) + "\"";
        out += ">\n";
        // Vector children are named by their index, and XML does not allow an element name to
        // start with a digit, so they share one tag. Reading restores the index from their order.
        for (auto& c : d.children)
            write_node(out, *c, d.type == NodeType::Vector ? "vectorChild" : c->name, indent + 1);
        out += pad + "</" + tag + ">\n";
        return;
    }
    case NodeType::Integer:
    case NodeType::ScaledInteger:
        out += " minimum=\"" + format_int(d.imin) + "\" maximum=\"" + format_int(d.imax) + "\"";
        if (d.type == NodeType::ScaledInteger)
            out += " scale=\"" + format_double(d.scale) + "\" offset=\"" + format_double(d.offset) + "\"";
        out += ">" + format_int(d.ivalue);
        break;
    case NodeType::Float:
        out += std::string(" precision=\"") + (d.precision == FloatPrecision::Single ? "single" : "double") +
               "\"";
        out += " minimum=\"" + format_double(d.fmin) + "\" maximum=\"" + format_double(d.fmax) + "\">";
        out += format_double(d.fvalue);
        break;
    case NodeType::String:
        // No line break or padding goes between the tags, as reading would take it as part of the
        // string.
        out += ">";
        escape_cdata(out, d.svalue);
        break;
    case NodeType::Blob:
        out += " fileOffset=\"" + std::to_string(d.fileOffset) + "\" length=\"" + format_int(d.blobLength) +
               "\">";
        break;
    }
    out += "</" + tag + ">\n";
}

} // namespace

// The parser reads _data in place, so it must stay valid during the call. Prefixes are appended to
// _extensions as the root is read and stay there even when a later element raises.
Node parse_xml(const char* _data, size_t _size, Extensions& _extensions)
{
    init_xerces();
    std::unique_ptr<X::SAX2XMLReader> parser(X::XMLReaderFactory::createXMLReader());
    // With namespace processing off, the parser reports names with their prefix and passes the
    // xmlns declarations as ordinary attributes, which start_root and attach rely on.
    parser->setFeature(X::XMLUni::fgSAX2CoreNameSpaces, false);
    parser->setFeature(X::XMLUni::fgSAX2CoreValidation, false);
    // External DTDs and entities are not fetched, so the result depends on the bytes in memory
    // alone.
    parser->setFeature(X::XMLUni::fgXercesLoadExternalDTD, false);
    parser->setFeature(X::XMLUni::fgXercesDisableDefaultEntityResolution, true);
    X::SecurityManager security;
    // Nested entities can make a short document expand to a huge text; past this limit the parser
    // gives up with an error.
    security.setEntityExpansionLimit(100);
    parser->setProperty(X::XMLUni::fgXercesSecurityManager, &security);
    Handler handler(_extensions);
    parser->setContentHandler(&handler);
    parser->setErrorHandler(&handler);
    X::MemBufInputSource input(reinterpret_cast<const XMLByte*>(_data), _size, "e57-xml");
    // Exceptions of the XML library become BadXml, while those raised by the handler pass through
    // with their own code and message.
    try {
        parser->parse(input);
    } catch (const E57Exception&) {
        throw;
    } catch (const X::XMLException& e) {
        raise(ErrorCode::BadXml, utf8(e.getMessage()));
    } catch (const X::SAXException& e) {
        raise(ErrorCode::BadXml, utf8(e.getMessage()));
    } catch (const std::bad_alloc&) {
        raise(ErrorCode::BadXml, "out of memory while parsing");
    }
    if (!handler.root)
        raise(ErrorCode::BadXml, "no root element");
    return Node(handler.root);
}

// _root must not be null. Its tag is written here and not by write_node, because the root has an
// empty name and carries the namespace declarations.
std::string write_xml(const Node& _root, const Extensions& _extensions)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const NodeData& r = *_root.data();
    out += "<e57Root type=\"Structure\" xmlns=\"http://www.astm.org/COMMIT/E57/2010-e57-v1.0\"";
    for (auto& e : _extensions) {
        out += " xmlns:" + e.first + "=\"";
        // In a quoted attribute these three characters would end the value or start markup, so
        // they are written as entities.
        for (char c : e.second) {
            if (c == '"')
                out += "&quot;";
            else if (c == '&')
                out += "&amp;";
            else if (c == '<')
                out += "&lt;";
            else
                out += c;
        }
        out += "\"";
    }
    out += ">\n";
    for (auto& c : r.children) {
        write_node(out, *c, c->name, 1);
    }
    out += "</e57Root>\n";
    return out;
}

} // namespace E57
} // namespace Noxa
