/*
 * Provides the program's XML document object over pugixml. XmlDocument parses text into a fresh
 * Owner holding a pugi::xml_document, and each XmlNode handle keeps a shared_ptr to that Owner
 * plus raw pugixml node and attribute pointers, so a handle keeps its tree alive. A null node
 * pointer is Nothing, and requireSomething turns reading from it into err::kObjectNotSet. An
 * attribute is its element's node plus the attribute pointer, so attribute branches test
 * attribute_ first. text, isNullValue and getElementsByTagName share the non-recursive
 * forEachDescendant walk, and node lists are vectors filled at the moment of the call.
 */
#include "platform/xml_dom.h"

#include <pugixml.hpp>

#include "platform/files.h"
#include "util/errors.h"

namespace zv {

// Encoding: the bytes are handed to pugixml as UTF-8, which it takes without converting or
// checking them, so ANSI text comes back byte for byte and a UTF-8 BOM is skipped. Character
// references above 127 (&#233;) come back UTF-8 encoded; the documents we read carry none.
struct XmlNode::Owner {
  // The parsed tree; each XmlNode reaches it through shared_ptr<const Owner>, so it is freed only
  // when the document and every handle into it have let go.
  pugi::xml_document doc;
};

namespace {

// MSXML's default DOM keeps comments and PIs as nodes and drops whitespace-only text; the
// declaration and DOCTYPE are child nodes of the document there too.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_comments | pugi::parse_pi |
                                   pugi::parse_declaration | pugi::parse_doctype;

// What MSXML raised for an XPath it could not use.
constexpr int kXPathError = hr::kFail;

// CDATA sections count as text for text() and isNullValue, while comments and PIs do not.
bool isTextNode(const pugi::xml_node& n) {
  return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
}

// Pre-order walk of the nodes below `root` without recursion (documents may nest deeply).
template <typename Fn>
void forEachDescendant(const pugi::xml_node& root, Fn fn) {
  pugi::xml_node n = root.first_child();
  while (n) {
    // A false return from fn ends the whole walk; isNullValue uses this to stop at the first text
    // node.
    if (!fn(n)) return;
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && n != root && !n.next_sibling()) n = n.parent();
    // The climb ends at root when every ancestor up to root is a last child, so the subtree is
    // done; e.g. for root holding <a><b/></a>, after b it climbs to a, then to root, and stops.
    if (!n || n == root) return;
    n = n.next_sibling();
  }
}

}  // namespace

XmlNode::XmlNode(std::shared_ptr<const Owner> owner, pugi::xml_node_struct* node,
                 pugi::xml_attribute_struct* attribute)
    : owner_(std::move(owner)), node_(node), attribute_(attribute) {
  // A null node drops the owner, so a Nothing handle never keeps a document alive.
  if (node_ == nullptr) owner_.reset();
}

void XmlNode::requireSomething() const {
  if (node_ == nullptr) throw RuntimeError(err::kObjectNotSet);
}

XmlNodeKind XmlNode::kind() const {
  if (node_ == nullptr) return XmlNodeKind::Nothing;
  // Tested before the node type because an attribute handle's node_ is its element, which would
  // report Element.
  if (attribute_ != nullptr) return XmlNodeKind::Attribute;
  switch (pugi::xml_node(node_).type()) {
    case pugi::node_document:
      return XmlNodeKind::Document;
    case pugi::node_element:
      return XmlNodeKind::Element;
    case pugi::node_pcdata:
      return XmlNodeKind::Text;
    case pugi::node_cdata:
      return XmlNodeKind::CData;
    case pugi::node_comment:
      return XmlNodeKind::Comment;
    case pugi::node_pi:
    case pugi::node_declaration:
      return XmlNodeKind::ProcessingInstruction;
    case pugi::node_doctype:
      return XmlNodeKind::DocumentType;
    // An empty pugixml node falls through to Nothing, like a missing one.
    case pugi::node_null:
      break;
  }
  return XmlNodeKind::Nothing;
}

std::string XmlNode::nodeName() const {
  requireSomething();
  if (attribute_ != nullptr) return pugi::xml_attribute(attribute_).name();
  const pugi::xml_node n(node_);
  switch (n.type()) {
    case pugi::node_document:
      return "#document";
    case pugi::node_pcdata:
      return "#text";
    case pugi::node_cdata:
      return "#cdata-section";
    case pugi::node_comment:
      return "#comment";
    case pugi::node_doctype: {
      const std::string value = n.value();
      // pugixml keeps what follows <!DOCTYPE as the value, so the name runs up to the first blank
      // or '['; e.g. a value of greeting SYSTEM "hello.dtd" gives "greeting". With neither
      // character, find_first_of gives npos and substr returns the whole value.
      return value.substr(0, value.find_first_of(" \t\r\n["));
    }
    default:
      // Elements give their tag, PIs their target and the declaration "xml".
      return n.name();
  }
}

std::string XmlNode::text() const {
  requireSomething();
  if (attribute_ != nullptr) return pugi::xml_attribute(attribute_).value();
  const pugi::xml_node n(node_);
  switch (n.type()) {
    case pugi::node_document:
    case pugi::node_element: {
      std::string joined;
      // Joins text and CDATA in pre-order; e.g. <a>x<b>y</b><!--c-->z</a> gives "xyz".
      forEachDescendant(n, [&](const pugi::xml_node& d) {
        if (isTextNode(d)) joined += d.value();
        return true;
      });
      return joined;
    }
    case pugi::node_declaration: {
      // pugixml keeps the declaration's pseudo-attributes apart; MSXML showed them as text.
      std::string joined;
      for (const pugi::xml_attribute& a : n.attributes()) {
        if (!joined.empty()) joined += ' ';
        // e.g. <?xml version="1.0" encoding="UTF-8"?> gives version="1.0" encoding="UTF-8".
        joined += std::string(a.name()) + "=\"" + a.value() + "\"";
      }
      return joined;
    }
    case pugi::node_doctype:
      return "";
    default:
      // Text, CDATA, comments and PIs give their own value.
      return n.value();
  }
}

bool XmlNode::isNullValue() const {
  requireSomething();
  const XmlNodeKind k = kind();
  if (k != XmlNodeKind::Element && k != XmlNodeKind::Document) return false;
  bool anyText = false;
  forEachDescendant(pugi::xml_node(node_), [&](const pugi::xml_node& d) {
    // anyText is overwritten on each visit, but the walk stops as soon as it turns true, so its
    // last value is the answer; an element holding only comments or empty child elements is Null.
    anyText = isTextNode(d);
    return !anyText;
  });
  return !anyText;
}

int XmlNode::childCount() const {
  requireSomething();
  if (attribute_ != nullptr) return 0;
  int count = 0;
  for (pugi::xml_node c = pugi::xml_node(node_).first_child(); !c.empty(); c = c.next_sibling())
    ++count;
  return count;
}

XmlNode XmlNode::child(int index) const {
  requireSomething();
  // A negative index gives Nothing rather than the first child.
  if (attribute_ != nullptr || index < 0) return XmlNode();
  pugi::xml_node c = pugi::xml_node(node_).first_child();
  for (int i = 0; !c.empty() && i < index; ++i) c = c.next_sibling();
  // Past the end, c is empty and its internal_object is null, which the constructor turns into
  // Nothing.
  return XmlNode(owner_, c.internal_object());
}

XmlNodeList XmlNode::childNodes() const {
  requireSomething();
  std::vector<XmlNode> nodes;
  if (attribute_ == nullptr) {
    for (pugi::xml_node c = pugi::xml_node(node_).first_child(); !c.empty(); c = c.next_sibling())
      nodes.push_back(XmlNode(owner_, c.internal_object()));
  }
  return XmlNodeList(std::move(nodes));
}

XmlNode XmlNode::documentElement() const {
  requireSomething();
  if (kind() != XmlNodeKind::Document) return XmlNode();
  for (pugi::xml_node c = pugi::xml_node(node_).first_child(); !c.empty(); c = c.next_sibling())
    if (c.type() == pugi::node_element) return XmlNode(owner_, c.internal_object());
  return XmlNode();
}

XmlNode XmlNode::parentNode() const {
  requireSomething();
  // An attribute's parentNode is Nothing, not its element.
  if (attribute_ != nullptr) return XmlNode();
  // The document node has no parent, so this gives Nothing there.
  return XmlNode(owner_, pugi::xml_node(node_).parent().internal_object());
}

int XmlNode::attributeCount() const {
  requireSomething();
  if (kind() != XmlNodeKind::Element) return 0;
  int count = 0;
  for (pugi::xml_attribute a = pugi::xml_node(node_).first_attribute(); !a.empty();
       a = a.next_attribute())
    ++count;
  return count;
}

XmlNode XmlNode::attribute(int index) const {
  requireSomething();
  if (kind() != XmlNodeKind::Element || index < 0) return XmlNode();
  pugi::xml_attribute a = pugi::xml_node(node_).first_attribute();
  for (int i = 0; !a.empty() && i < index; ++i) a = a.next_attribute();
  // An index past the last attribute leaves a empty, giving Nothing instead of a handle.
  if (!a) return XmlNode();
  return XmlNode(owner_, node_, a.internal_object());
}

XmlNode XmlNode::attribute(const std::string& name) const {
  requireSomething();
  if (kind() != XmlNodeKind::Element) return XmlNode();
  for (pugi::xml_attribute a = pugi::xml_node(node_).first_attribute(); !a.empty();
       a = a.next_attribute())
    if (name == a.name()) return XmlNode(owner_, node_, a.internal_object());
  return XmlNode();
}

XmlNodeList XmlNode::getElementsByTagName(const std::string& name) const {
  requireSomething();
  std::vector<XmlNode> nodes;
  const XmlNodeKind k = kind();
  if (k == XmlNodeKind::Element || k == XmlNodeKind::Document) {
    const bool all = name == "*";
    // The walk starts below this node, so the node itself is never in the list even when its name
    // matches.
    forEachDescendant(pugi::xml_node(node_), [&](const pugi::xml_node& d) {
      if (d.type() == pugi::node_element && (all || name == d.name()))
        nodes.push_back(XmlNode(owner_, d.internal_object()));
      return true;
    });
  }
  return XmlNodeList(std::move(nodes));
}

XmlNodeList XmlNode::selectNodes(const std::string& xpath) const {
  requireSomething();
  // An attribute context is given to pugixml as attribute plus parent element, so relative paths
  // work from it.
  const pugi::xpath_node context =
      attribute_ != nullptr
          ? pugi::xpath_node(pugi::xml_attribute(attribute_), pugi::xml_node(node_))
          : pugi::xpath_node(pugi::xml_node(node_));
  pugi::xpath_node_set found;
  try {
    const pugi::xpath_query query(xpath.c_str());
    // Checked as well as caught, so a pugixml built without exceptions reports the same way.
    if (!query) throw RuntimeError(kXPathError, query.result().description());
    if (query.return_type() != pugi::xpath_type_node_set)
      throw RuntimeError(kXPathError, "Expression does not evaluate to a node-set.");
    found = query.evaluate_node_set(context);
  } catch (const pugi::xpath_exception& e) {
    throw RuntimeError(kXPathError, e.what());
  }
  // Puts the matches in document order, which selectSingleNode relies on to return the first one.
  found.sort();
  std::vector<XmlNode> nodes;
  for (const pugi::xpath_node& f : found) {
    // A matched attribute becomes an attribute handle on its parent element, the same form
    // attribute() builds.
    if (!f.attribute().empty())
      nodes.push_back(
          XmlNode(owner_, f.parent().internal_object(), f.attribute().internal_object()));
    else
      nodes.push_back(XmlNode(owner_, f.node().internal_object()));
  }
  return XmlNodeList(std::move(nodes));
}

XmlNode XmlNode::selectSingleNode(const std::string& xpath) const {
  // An empty list gives Nothing through item's range check.
  return selectNodes(xpath).item(0);
}

bool XmlNode::operator==(const XmlNode& other) const {
  // The owner is not compared, and two Nothing handles are equal since both pointers are null.
  return node_ == other.node_ && attribute_ == other.attribute_;
}

XmlNode XmlNodeList::item(int index) const {
  if (index < 0 || index >= length()) return XmlNode();
  return nodes_[static_cast<size_t>(index)];
}

// Starts with an empty document, so node() and childCount (0) work before any load.
XmlDocument::XmlDocument() : owner_(std::make_shared<XmlNode::Owner>()) {}

bool XmlDocument::load(Files& files, const std::string& windowsPath) {
  std::string bytes;
  try {
    bytes = files.readAll(windowsPath);
  } catch (const RuntimeError& e) {
    // A read failure replaces the document with an empty one and keeps the file layer's
    // description; only RuntimeError is caught here.
    owner_ = std::make_shared<XmlNode::Owner>();
    parseError_ = e.description();
    return false;
  }
  return loadXml(bytes);
}

bool XmlDocument::loadXml(const std::string& text) {
  // Parses into a fresh Owner, so a failed parse leaves no partial tree, and handles into the
  // previous document keep their own tree.
  auto owner = std::make_shared<XmlNode::Owner>();
  const pugi::xml_parse_result result =
      owner->doc.load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
  parseError_.clear();
  if (!result) {
    parseError_ = result.description();
  } else {
    // pugixml takes a fragment with several top-level elements; an XML document has one.
    int elements = 0;
    for (pugi::xml_node c = owner->doc.first_child(); !c.empty(); c = c.next_sibling())
      if (c.type() == pugi::node_element) ++elements;
    // Zero elements (e.g. only a comment) or two top-level elements both fail.
    if (elements != 1) parseError_ = "Only one top level element is allowed in an XML document.";
  }
  // On any error the document becomes empty, so its childCount is 0.
  owner_ = parseError_.empty() ? std::move(owner) : std::make_shared<XmlNode::Owner>();
  return parseError_.empty();
}

XmlNode XmlDocument::node() const { return XmlNode(owner_, owner_->doc.internal_object()); }

}  // namespace zv
