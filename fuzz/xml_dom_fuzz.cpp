// The XML document object over any bytes: loading never raises, the tree walks by position as
// callers walk it, and the policy reads (by tag name, by position, by XPath) agree.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/xml_dom.h"
#include "util/errors.h"

namespace {

using zv::XmlNode;
using zv::XmlNodeKind;
using zv::XmlNodeList;

// Nodes checked per input; text() and child(i) walk the tree, so this bounds the work.
constexpr int kMaxNodes = 256;
constexpr int kMaxPositions = 40;
// The policy element's children are read by position up to here.
constexpr int kPolicyPositions = 33;

bool hasChildren(XmlNodeKind k) { return k == XmlNodeKind::Element || k == XmlNodeKind::Document; }

bool isText(XmlNodeKind k) { return k == XmlNodeKind::Text || k == XmlNodeKind::CData; }

void checkAttributes(const XmlNode& element) {
  const int count = element.attributeCount();
  for (int i = 0; i < count && i < kMaxPositions; ++i) {
    const XmlNode a = element.attribute(i);
    ZV_FUZZ_CHECK(a.kind() == XmlNodeKind::Attribute);
    ZV_FUZZ_CHECK(!element.attribute(a.nodeName()).isNothing());
    ZV_FUZZ_CHECK(a.childCount() == 0);
    a.text();
  }
  ZV_FUZZ_CHECK(element.attribute(count).isNothing());
}

// One node and its children's positions; the children go onto `pending`.
void checkNode(const XmlNode& node, std::vector<XmlNode>& pending) {
  const XmlNodeKind kind = node.kind();
  ZV_FUZZ_CHECK(kind != XmlNodeKind::Nothing);
  node.nodeName();
  const std::string text = node.text();

  const XmlNodeList children = node.childNodes();
  ZV_FUZZ_CHECK(children.length() == node.childCount());
  ZV_FUZZ_CHECK(node.child(-1).isNothing());
  ZV_FUZZ_CHECK(node.child(children.length()).isNothing());
  std::string childText;
  for (int i = 0; i < children.length(); ++i) {
    const XmlNode c = children.item(i);
    ZV_FUZZ_CHECK(!c.isNothing());
    ZV_FUZZ_CHECK(c.parentNode() == node);
    if (i < kMaxPositions) ZV_FUZZ_CHECK(node.child(i) == c);
    if (c.kind() == XmlNodeKind::Element || isText(c.kind())) childText += c.text();
    pending.push_back(c);
  }
  if (hasChildren(kind)) {
    // An element's text is its children's, in order; comments and PIs add nothing.
    ZV_FUZZ_CHECK(text == childText);
    if (!text.empty()) ZV_FUZZ_CHECK(!node.isNullValue());
  } else {
    ZV_FUZZ_CHECK(children.length() == 0);
  }
  if (kind == XmlNodeKind::Element) checkAttributes(node);
}

// What the policy reader does: the autopatchdeploy elements' children by position, and the
// policy id by XPath, which must be the first PolicyId below an autopatchdeploy in document order.
void checkPolicyReads(const zv::XmlDocument& doc) {
  const XmlNodeList policies = doc.getElementsByTagName("autopatchdeploy");
  for (int p = 0; p < policies.length() && p < kMaxPositions; ++p) {
    const XmlNode policy = policies.item(p);
    ZV_FUZZ_CHECK(policy.nodeName() == "autopatchdeploy");
    for (int i = 0; i < kPolicyPositions; ++i) {
      const XmlNode c = policy.child(i);
      if (c.isNothing()) break;
      c.text();
    }
  }
  const XmlNode id = doc.selectSingleNode("//autopatchdeploy/PolicyId");
  XmlNode firstId;
  for (const XmlNode& e : doc.getElementsByTagName("PolicyId")) {
    if (e.parentNode().nodeName() == "autopatchdeploy") {
      firstId = e;
      break;
    }
  }
  ZV_FUZZ_CHECK(id == firstId);
  if (!id.isNothing()) id.text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zv::XmlDocument doc;
  const bool loaded = doc.loadXml(std::string(reinterpret_cast<const char*>(data), size));
  ZV_FUZZ_CHECK(loaded == doc.parseError().empty());
  if (loaded) {
    const XmlNode root = doc.documentElement();
    ZV_FUZZ_CHECK(root.kind() == XmlNodeKind::Element);
    ZV_FUZZ_CHECK(root.parentNode() == doc.node());
  } else {
    ZV_FUZZ_CHECK(doc.childCount() == 0);
    ZV_FUZZ_CHECK(doc.documentElement().isNothing());
  }

  std::vector<XmlNode> pending{doc.node()};
  for (int visited = 0; !pending.empty() && visited < kMaxNodes; ++visited) {
    const XmlNode node = pending.back();
    pending.pop_back();
    checkNode(node, pending);
  }
  checkPolicyReads(doc);

  // Reading from Nothing raises 91, as VB did.
  try {
    doc.child(doc.childCount()).text();
    ZV_FUZZ_CHECK(!"text() of Nothing raised nothing");
  } catch (const zv::RuntimeError& e) {
    ZV_FUZZ_CHECK(e.number() == zv::err::kObjectNotSet);
  }
  return 0;
}
