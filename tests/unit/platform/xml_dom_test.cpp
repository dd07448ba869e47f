// The document object: positions as the old DOM counted them, text of whole subtrees, searches,
// and documents that never loaded.
#include "platform/xml_dom.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/emulated/file_layer.h"
#include "platform/emulated/paths.h"
#include "support/temp_folder.h"
#include "util/errors.h"

namespace zv {
namespace {

// Loads `xml` into a new document. A parse failure is only a non-fatal expectation that prints the
// parse error and the input, so the caller still gets the document back and keeps running against
// an empty one.
XmlDocument parsed(const std::string& xml) {
  XmlDocument doc;
  EXPECT_TRUE(doc.loadXml(xml)) << doc.parseError() << "\n" << xml;
  return doc;
}

// Runs `fn` and returns the VB error number it raised, 0 when it raised none.
template <typename Fn>
int errorOf(Fn fn) {
  // Only RuntimeError is caught, and anything else propagates out of the test. A call that raises
  // nothing yields 0, so an expectation of an error number shows 0 as the value seen.
  try {
    fn();
  } catch (const RuntimeError& e) {
    return e.number();
  }
  return 0;
}

// A policy-like element whose whitespace, comment and PI sit between the elements.
const char kMixed[] =
    "<?xml version=\"1.0\"?>\n"
    "<policy>\n"
    "  <autopatchdeploy>\n"
    "    <Name>weekly</Name>\n"
    "    <!-- set by the console -->\n"
    "    <Type>1</Type>\n"
    "    <?console v2?>\n"
    "    loose text\n"
    "    <Start><![CDATA[22:00]]></Start>\n"
    "    <Empty/>\n"
    "  </autopatchdeploy>\n"
    "</policy>\n";

// Whitespace-only text between elements is not a child, but the comment, the PI and the text node
// holding "loose text" are. That text node keeps its surrounding newlines and indentation, so
// there are 7 children rather than 4 elements.
TEST(XmlDom, ChildPositionsCountCommentsAndPisButNotWhitespace) {
  const XmlDocument doc = parsed(kMixed);
  const XmlNode element = doc.getElementsByTagName("autopatchdeploy").item(0);
  struct Row {
    int index;
    XmlNodeKind kind;
    const char* name;
    const char* text;
  };
  const Row rows[] = {
      {0, XmlNodeKind::Element, "Name", "weekly"},
      {1, XmlNodeKind::Comment, "#comment", " set by the console "},
      {2, XmlNodeKind::Element, "Type", "1"},
      {3, XmlNodeKind::ProcessingInstruction, "console", "v2"},
      {4, XmlNodeKind::Text, "#text", "\n    loose text\n    "},
      {5, XmlNodeKind::Element, "Start", "22:00"},
      {6, XmlNodeKind::Element, "Empty", ""},
  };
  EXPECT_EQ(element.childCount(), 7);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index);
    const XmlNode child = element.child(row.index);
    EXPECT_EQ(child.kind(), row.kind);
    EXPECT_EQ(child.nodeName(), row.name);
    EXPECT_EQ(child.text(), row.text);
    // child(i) and childNodes().item(i) must give the same node for every position.
    EXPECT_EQ(element.childNodes().item(row.index), child);
  }
  // The declaration is the document's first child, as it was for the old DOM.
  EXPECT_EQ(doc.childCount(), 2);
  // The declaration counts as the document's first child, which puts the root element at position
  // 1.
  EXPECT_EQ(doc.child(0).nodeName(), "xml");
  EXPECT_EQ(doc.child(1), doc.documentElement());
}

// Asking for a position outside 0..childCount()-1 yields a Nothing node rather than raising. Only
// reading from that node (text, isNullValue, nodeName, child) raises kObjectNotSet.
TEST(XmlDom, ReadingAMissingPositionRaises91) {
  const XmlDocument doc = parsed(kMixed);
  const XmlNode element = doc.getElementsByTagName("autopatchdeploy").item(0);
  EXPECT_TRUE(element.child(7).isNothing());
  EXPECT_TRUE(element.child(-1).isNothing());
  EXPECT_TRUE(element.childNodes().item(40).isNothing());
  EXPECT_EQ(errorOf([&] { element.child(7).text(); }), err::kObjectNotSet);
  EXPECT_EQ(errorOf([&] { element.child(9).isNullValue(); }), err::kObjectNotSet);
  EXPECT_EQ(errorOf([&] { element.child(9).nodeName(); }), err::kObjectNotSet);
  EXPECT_EQ(errorOf([&] { element.child(9).child(0); }), err::kObjectNotSet);
  try {
    element.child(30).text();
  } catch (const RuntimeError& e) {
    // The description text is checked as well as the number.
    EXPECT_EQ(e.description(), "Object variable or With block variable not set");
  }
}

// text() joins every descendant text and CDATA node in document order and skips comments and PIs.
// isNullValue() is true only when there is no text node at all. Whitespace-only content counts as
// no text, while an empty CDATA section counts as text, so "" can come with either null value.
TEST(XmlDom, TextIsAllDescendantTextAndNullOnlyWithoutAnyTextNode) {
  struct Row {
    const char* name;
    const char* xml;
    const char* text;
    bool null;
  };
  const Row rows[] = {
      {"plain", "<a>0</a>", "0", false},
      {"nested text joins in document order, comments and PIs left out",
       "<a>x<b>y<!--no--><?p no?><c>z</c></b><![CDATA[w]]></a>", "xyzw", false},
      {"entities are resolved", "<a>&lt;1&amp;2&gt;</a>", "<1&2>", false},
      {"self-closing element", "<a/>", "", true},
      {"open and close tag only", "<a></a>", "", true},
      {"whitespace only is no text", "<a>  \n\t </a>", "", true},
      {"only empty children", "<a><b/><!--c--></a>", "", true},
      {"an empty CDATA section is text", "<a><![CDATA[]]></a>", "", false},
      {"ANSI bytes stay as they are", "<a>caf\xE9</a>", "caf\xE9", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const XmlNode a = parsed(row.xml).documentElement();
    EXPECT_EQ(a.text(), row.text);
    EXPECT_EQ(a.isNullValue(), row.null);
  }
}

// The search runs at every depth in document order and is case-sensitive, so "X" is not matched.
// "*" counts r, the three nested x, y, the x under y, X and the last x: 8 elements.
TEST(XmlDom, GetElementsByTagNameFindsEveryDepthInDocumentOrder) {
  const XmlDocument doc = parsed(
      "<r><x id='1'><x id='2'><x id='3'/></x></x><y><x id='4'/></y><X id='case'/>"
      "<x id='5'/></r>");
  auto ids = [](const XmlNodeList& list) {
    std::vector<std::string> out;
    for (const XmlNode& n : list) out.push_back(n.attribute("id").text());
    return out;
  };
  EXPECT_EQ(ids(doc.getElementsByTagName("x")),
            (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  // Below an element only: the element itself is not among its own matches.
  const XmlNode first = doc.getElementsByTagName("x").item(0);
  // Called on an element, the search covers only its descendants, so ids 2 and 3 are found but not
  // the element's own id 1.
  EXPECT_EQ(ids(first.getElementsByTagName("x")), (std::vector<std::string>{"2", "3"}));
  EXPECT_EQ(doc.getElementsByTagName("*").length(), 8);
  EXPECT_EQ(doc.getElementsByTagName("none").length(), 0);
  // An empty result list yields Nothing for item(0) rather than raising.
  EXPECT_TRUE(doc.getElementsByTagName("none").item(0).isNothing());
}

// The first match in document order wins, so PolicyId 7 comes before 8. Paths that match nothing
// return Nothing. An attribute step returns an Attribute-kind node whose text is the attribute
// value.
TEST(XmlDom, SelectSingleNodeTakesTheFirstMatchInDocumentOrder) {
  const XmlDocument doc = parsed(
      "<root><autopatchdeploy><PolicyId>7</PolicyId></autopatchdeploy>"
      "<deep><autopatchdeploy><PolicyId>8</PolicyId><Flag on='1'/></autopatchdeploy></deep>"
      "</root>");
  EXPECT_EQ(doc.selectSingleNode("//autopatchdeploy/PolicyId").text(), "7");
  EXPECT_EQ(doc.selectNodes("//autopatchdeploy/PolicyId").length(), 2);
  EXPECT_TRUE(doc.selectSingleNode("//autopatchdeploy/AlwaysDwnldGateway").isNothing());
  EXPECT_TRUE(doc.selectSingleNode("//PolicyId/autopatchdeploy").isNothing());
  const XmlNode on = doc.selectSingleNode("//Flag/@on");
  EXPECT_EQ(on.kind(), XmlNodeKind::Attribute);
  EXPECT_EQ(on.text(), "1");
  // Relative to a node.
  const XmlNode deep = doc.getElementsByTagName("deep").item(0);
  // A path without a leading "//" is resolved relative to the node it is called on.
  EXPECT_EQ(deep.selectSingleNode("autopatchdeploy/PolicyId").text(), "8");
}

// A malformed path, a trailing step, an expression that yields a number instead of nodes, and an
// empty string all raise this number. A valid path with no match returns Nothing instead.
TEST(XmlDom, AnXPathThatSelectsNoNodesRaises) {
  const XmlDocument doc = parsed("<a><b/></a>");
  for (const char* xpath : {"//a/b[", "//a/", "count(//b)", ""}) {
    SCOPED_TRACE(xpath);
    EXPECT_EQ(errorOf([&] { doc.selectSingleNode(xpath); }), -2147467259);
  }
}

// Attribute positions start at 0 and follow source order. Lookup by name is case-sensitive. An
// empty value reads as "" rather than Nothing, while a missing name yields Nothing that raises
// when read.
TEST(XmlDom, AttributesByPositionAndByName) {
  const XmlNode e = parsed("<e first='1' second=\"two\" third=''/>").documentElement();
  EXPECT_EQ(e.attributeCount(), 3);
  EXPECT_EQ(e.attribute(1).nodeName(), "second");
  EXPECT_EQ(e.attribute(1).text(), "two");
  EXPECT_EQ(e.attribute(2).text(), "");
  EXPECT_TRUE(e.attribute(3).isNothing());
  EXPECT_EQ(e.attribute("first").text(), "1");
  EXPECT_TRUE(e.attribute("First").isNothing());
  EXPECT_EQ(errorOf([&] { e.attribute("none").text(); }), err::kObjectNotSet);
}

// After a failed load the document is empty: loadXml returns false, parseError is set, and
// searches return empty lists or Nothing without raising. A declaration with no root element fails
// too.
TEST(XmlDom, ADocumentThatDoesNotLoadHasNoChildren) {
  struct Row {
    const char* name;
    std::string text;
  };
  const Row rows[] = {
      {"empty", ""},
      {"blanks", "  \r\n"},
      {"not XML", "Server busy, try again later"},
      {"truncated", "<policy><autopatchdeploy><Name>weekly</Name><Type>1"},
      {"mismatched end tag", "<policy><a></b></policy>"},
      {"two top-level elements", "<a/><b/>"},
      {"declaration only", "<?xml version=\"1.0\"?>"},
      {"binary", std::string("\0\x01\xFF<a", 5)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    XmlDocument doc;
    EXPECT_FALSE(doc.loadXml(row.text));
    EXPECT_FALSE(doc.parseError().empty());
    EXPECT_EQ(doc.childCount(), 0);
    EXPECT_EQ(doc.getElementsByTagName("autopatchdeploy").length(), 0);
    EXPECT_TRUE(doc.selectSingleNode("//autopatchdeploy/PolicyId").isNothing());
    EXPECT_TRUE(doc.documentElement().isNothing());
  }
}

// A failed loadXml clears the document's children, yet a node taken before the reload still reads
// its old text.
TEST(XmlDom, AFailedReloadEmptiesTheDocumentButNotNodesTakenEarlier) {
  XmlDocument doc = parsed("<a>kept</a>");
  const XmlNode before = doc.documentElement();
  EXPECT_FALSE(doc.loadXml("<a>"));
  EXPECT_EQ(doc.childCount(), 0);
  EXPECT_EQ(before.text(), "kept");
}

TEST(XmlDom, LoadsThroughTheFileLayerAndNeverRaises) {
  const test::TempFolder folder("zv-xml");
  const std::string& root = folder.path();
  std::filesystem::create_directories(root + "/drive_c/Data");
  std::ofstream(root + "/drive_c/Data/MSUpd.xml") << "<policy><autopatchdeploy/></policy>";
  const PathMap paths(root);
  // Paths go through the emulated file layer, where C: maps to drive_c under the temp root.
  EmulatedFiles files(paths, [](int) {});

  XmlDocument doc;
  // The file layer matches names regardless of case, so "data\\msupd.XML" finds "Data/MSUpd.xml".
  EXPECT_TRUE(doc.load(files, "C:\\data\\msupd.XML"));
  EXPECT_EQ(doc.getElementsByTagName("autopatchdeploy").length(), 1);
  // A missing file or a relative path makes load return false instead of raising, and a failed
  // load also empties the document.
  EXPECT_FALSE(doc.load(files, "C:\\Data\\MSUpd_OLD.xml"));
  EXPECT_EQ(doc.childCount(), 0);
  EXPECT_FALSE(doc.load(files, "relative\\path.xml"));
}

}  // namespace
}  // namespace zv
