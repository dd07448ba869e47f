#pragma once
// The XML document object the program has always used (MSXML2.DOMDocument with its default
// settings), over pugixml. What callers rely on:
// - child nodes are counted by position, comments and processing instructions included,
//   whitespace-only text left out;
// - an element's text is all the text below it, in document order;
// - a document that does not load has no child nodes, and loading never raises;
// - a node that is not there (a position past the end, a search without a match) is Nothing,
//   and reading anything from Nothing raises 91, as VB did.
// Node handles share ownership of their document, so they stay valid after it goes away.
// Texts are the file's bytes as they are (ANSI); see xml_dom.cpp for the encoding rules.
#include <memory>
#include <string>
#include <vector>

namespace pugi {
struct xml_node_struct;
struct xml_attribute_struct;
}  // namespace pugi

namespace zv {

class Files;
class XmlNodeList;

enum class XmlNodeKind {
  Nothing,
  Document,
  Element,
  Attribute,
  Text,
  CData,
  Comment,
  ProcessingInstruction,  // the <?xml ...?> declaration is one too, named "xml"
  DocumentType,
};

class XmlNode {
 public:
  XmlNode() = default;  // Nothing

  bool isNothing() const { return kind() == XmlNodeKind::Nothing; }
  XmlNodeKind kind() const;

  // nodeName: the tag or attribute name, the PI's target, "#text", "#cdata-section",
  // "#comment", "#document".
  std::string nodeName() const;
  // text / nodeTypedValue: descendant text of an element or the document, joined in document
  // order without comments and PIs; the value of any other node.
  std::string text() const;
  // nodeTypedValue is Null: an element (or document) without a single text node below it.
  bool isNullValue() const;

  // childNodes.length; 0 for text, comments and attributes.
  int childCount() const;
  // childNodes(index), 0-based; Nothing past the end. Walks the siblings: loops over many
  // children read childNodes() once instead.
  XmlNode child(int index) const;
  XmlNodeList childNodes() const;
  // The document's one element (documentElement); Nothing for other nodes.
  XmlNode documentElement() const;
  XmlNode parentNode() const;

  // attributes.length and attributes(index); Nothing past the end.
  int attributeCount() const;
  XmlNode attribute(int index) const;
  // attributes.getNamedItem(name), exact case; Nothing when absent.
  XmlNode attribute(const std::string& name) const;

  // Elements below this node named `name` ("*": all) at any depth, in document order.
  XmlNodeList getElementsByTagName(const std::string& name) const;
  // XPath 1.0 from this node; Nothing when nothing matches. A malformed path, or one that does
  // not select nodes, raises -2147467259 as MSXML did.
  XmlNode selectSingleNode(const std::string& xpath) const;
  XmlNodeList selectNodes(const std::string& xpath) const;

  // The same node of the same document.
  bool operator==(const XmlNode& other) const;
  bool operator!=(const XmlNode& other) const { return !(*this == other); }

 private:
  friend class XmlDocument;
  struct Owner;
  XmlNode(std::shared_ptr<const Owner> owner, pugi::xml_node_struct* node,
          pugi::xml_attribute_struct* attribute = nullptr);

  void requireSomething() const;

  std::shared_ptr<const Owner> owner_;
  pugi::xml_node_struct* node_ = nullptr;  // the attribute's element for an attribute
  pugi::xml_attribute_struct* attribute_ = nullptr;
};

// A node list taken at the moment of the call (MSXML's were live; nobody here edits documents).
class XmlNodeList {
 public:
  XmlNodeList() = default;
  explicit XmlNodeList(std::vector<XmlNode> nodes) : nodes_(std::move(nodes)) {}

  int length() const { return static_cast<int>(nodes_.size()); }
  // item(index): Nothing outside the list.
  XmlNode item(int index) const;
  std::vector<XmlNode>::const_iterator begin() const { return nodes_.begin(); }
  std::vector<XmlNode>::const_iterator end() const { return nodes_.end(); }

 private:
  std::vector<XmlNode> nodes_;
};

class XmlDocument {
 public:
  XmlDocument();

  // load(path) through the file layer: true when the file was read and is well-formed. On
  // false the document is empty; never raises.
  bool load(Files& files, const std::string& windowsPath);
  // loadXML(text): the same for text in memory.
  bool loadXml(const std::string& text);
  // Why the last load failed; empty after a good one.
  const std::string& parseError() const { return parseError_; }

  // The document node; everything below is reached from it.
  XmlNode node() const;
  int childCount() const { return node().childCount(); }
  XmlNode child(int index) const { return node().child(index); }
  XmlNodeList childNodes() const { return node().childNodes(); }
  XmlNode documentElement() const { return node().documentElement(); }
  XmlNodeList getElementsByTagName(const std::string& name) const {
    return node().getElementsByTagName(name);
  }
  XmlNode selectSingleNode(const std::string& xpath) const {
    return node().selectSingleNode(xpath);
  }
  XmlNodeList selectNodes(const std::string& xpath) const { return node().selectNodes(xpath); }

 private:
  std::shared_ptr<XmlNode::Owner> owner_;
  std::string parseError_;
};

}  // namespace zv
