#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlStream.h"

using namespace platform;

namespace {

class XmlDocument : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SetCodePage(936));
    std::int32_t failure = 0;
    ASSERT_TRUE(m_document.Create(failure));
  }
  bool Load(const std::string& utf8) { return m_document.LoadXml(Utf8ToCodePage(utf8)); }
  CXmlNode Root() const { return m_document.DocumentElement(); }
  static std::vector<std::string> ChildNames(const CXmlNode& node) {
    std::vector<std::string> names;
    for (CXmlNode child = node.FirstChild(); child; child = child.NextSibling()) {
      names.push_back(CodePageToUtf8(child.Name()));
    }
    return names;
  }
  CXmlDocument m_document;
};

}  // namespace

TEST_F(XmlDocument, NotWellFormedTextIsRefused) {
  const char* cases[] = {"",
                         "   ",
                         "text",
                         "<a>",
                         "<a></b>",
                         "<a/><b/>",
                         "<a x='1' x='2'/>",
                         "<a>&undefined;</a>",
                         "<a>&#0;</a>",
                         "<?xml version='1.0'?>",
                         "<a><!-- -- --></a>",
                         "<a b=c/>"};
  for (const char* text : cases) {
    EXPECT_FALSE(Load(text)) << text;
    EXPECT_FALSE(Root()) << text;
  }
  EXPECT_TRUE(Load("<a/>"));
  EXPECT_TRUE(Root());
}

TEST_F(XmlDocument, BlankTextBetweenElementsIsNoNode) {
  ASSERT_TRUE(Load("<r>\n  <a/>\n  <!-- note -->\n  x <b>  </b><?pi data?><![CDATA[ ]]></r>"));
  EXPECT_EQ(ChildNames(Root()),
            (std::vector<std::string>{"a", "#comment", "#text", "b", "pi", "#cdata-section"}));
  EXPECT_FALSE(Root().FirstChild().NextSibling().IsElement());
  CXmlNode b = Root().FirstChild().NextSibling().NextSibling().NextSibling();
  ASSERT_TRUE(b.NameIs("b"));
  EXPECT_FALSE(b.FirstChild());
  EXPECT_EQ(b.Text(), "");
}

TEST_F(XmlDocument, NamesAreComparedWholeAndWithLetterCase) {
  ASSERT_TRUE(Load("<r xmlns:p='urn:x'><LAYOUT/><layout/><p:LAYOUT/><LAYOUTS/></r>"));
  std::vector<bool> matches;
  for (CXmlNode child = Root().FirstChild(); child; child = child.NextSibling()) {
    matches.push_back(child.NameIs("LAYOUT"));
  }
  EXPECT_EQ(matches, (std::vector<bool>{true, false, false, false}));
  EXPECT_EQ(ChildNames(Root())[2], "p:LAYOUT");
  EXPECT_TRUE(Root().FirstChild().NextSibling().NextSibling().NameIs("p:LAYOUT"));
}

TEST_F(XmlDocument, TextIsTheDecodedTextOfAllDescendants) {
  ASSERT_TRUE(
      Load("<!DOCTYPE r [<!ENTITY co '华联&amp;商贸'>]>"
           "<r><T>收款<b>收据</b> &lt;&#x58;&gt; &co;<!-- not text --><![CDATA[<c>]]></T></r>"));
  EXPECT_EQ(CodePageToUtf8(Root().FirstChild().Text()), "收款收据 <X> 华联&商贸<c>");
  EXPECT_EQ(CodePageToUtf8(Root().Text()), "收款收据 <X> 华联&商贸<c>");
}

TEST_F(XmlDocument, TheDeclaredEncodingIsIgnored) {
  ASSERT_TRUE(Load("<?xml version='1.0' encoding='ISO-8859-1'?><r>收据</r>"));
  EXPECT_EQ(CodePageToUtf8(Root().Text()), "收据");
  ASSERT_TRUE(Load("<?xml version='1.0' encoding='no-such-encoding'?><r/>"));
}

TEST_F(XmlDocument, AttributesAreFoundByWholeNameAndDecoded) {
  ASSERT_TRUE(
      Load("<r><column name='品名' value='A&amp;B &lt;1&gt; &#x6536;' empty='' p:name='x' "
           "xmlns:p='urn:p'/></r>"));
  CXmlNode column = Root().FirstChild();
  std::string value = "stale";
  ASSERT_TRUE(column.GetAttribute("value", value));
  EXPECT_EQ(CodePageToUtf8(value), "A&B <1> 收");
  ASSERT_TRUE(column.GetAttribute("empty", value));
  EXPECT_EQ(value, "");
  ASSERT_TRUE(column.GetAttribute("name", value));
  EXPECT_EQ(CodePageToUtf8(value), "品名");
  EXPECT_FALSE(column.GetAttribute("Name", value));
  EXPECT_FALSE(column.GetAttribute("missing", value));
  ASSERT_TRUE(column.GetAttribute("p:name", value));
  EXPECT_EQ(value, "x");
}

TEST_F(XmlDocument, AttributeWithInternalEntityIsExpanded) {
  ASSERT_TRUE(Load("<!DOCTYPE r [<!ENTITY u '元'>]><r a='100&u;整'/>"));
  std::string value;
  ASSERT_TRUE(Root().GetAttribute("a", value));
  EXPECT_EQ(CodePageToUtf8(value), "100元整");
}

TEST_F(XmlDocument, NoFileIsEverReadThroughAnEntityOrDtd) {
  auto dir = std::filesystem::temp_directory_path() / ("xmlsafe-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string secret = (dir / "secret.txt").string();
  std::ofstream(secret) << "TOPSECRET";
  std::string dtd = (dir / "ext.dtd").string();
  std::ofstream(dtd) << "<!ENTITY leak 'TOPSECRET'><!ATTLIST r a CDATA 'TOPSECRET'>";
  const std::string documents[] = {
      "<!DOCTYPE r [<!ENTITY e SYSTEM 'file://" + secret + "'>]><r>&e;</r>",
      "<!DOCTYPE r [<!ENTITY e SYSTEM '" + secret + "'>]><r>&e;</r>",
      "<!DOCTYPE r SYSTEM '" + dtd + "'><r>&leak;</r>",
      "<!DOCTYPE r SYSTEM '" + dtd + "'><r/>",
      "<!DOCTYPE r [<!ENTITY % p SYSTEM '" + dtd + "'> %p;]><r>&leak;</r>",
      "<r xmlns:xi='http://www.w3.org/2001/XInclude'><xi:include href='" + secret + "' parse='text'/></r>",
  };
  for (const std::string& text : documents) {
    if (!Load(text)) continue;  // refusing is fine; reading the file is not
    std::string attribute;
    Root().GetAttribute("a", attribute);
    EXPECT_EQ(Root().Text().find("TOPSECRET"), std::string::npos) << text;
    EXPECT_EQ(attribute.find("TOPSECRET"), std::string::npos) << text;
  }
  std::filesystem::remove_all(dir);
}

TEST_F(XmlDocument, EntityExpansionBombIsRefused) {
  std::string bomb = "<!DOCTYPE r [<!ENTITY a0 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx'>";
  for (int i = 1; i <= 12; ++i) {
    std::string prev = "&a" + std::to_string(i - 1) + ";";
    std::string body;
    for (int k = 0; k < 10; ++k) body += prev;
    bomb += "<!ENTITY a" + std::to_string(i) + " '" + body + "'>";
  }
  bomb += "]><r>&a12;</r>";
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Load(bomb));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

namespace {

// A document whose one entity of entityBytes letters is referenced count times, in the text of an
// element or in an attribute value.
std::string Repeated(std::size_t entityBytes, int count, bool inAttribute) {
  std::string refs;
  for (int i = 0; i < count; ++i) refs += "&e;";
  std::string body = inAttribute ? "<c v='" + refs + "'/>" : "<c>" + refs + "</c>";
  return "<!DOCTYPE r [<!ENTITY e '" + std::string(entityBytes, 'x') + "'>]><r>" + body + "</r>";
}

// The expanded text of the first child of the root, read by the document and by the stream.
struct CExpanded {
  bool m_loaded = false;
  std::string m_text;
};

CExpanded ReadFirstChild(const std::string& xml, bool inAttribute, bool stream) {
  CExpanded result;
  auto take = [&](const CXmlNode& node) {
    if (inAttribute) {
      node.GetAttribute("v", result.m_text);
    } else {
      result.m_text = node.Text();
    }
  };
  std::int32_t failure = 0;
  if (stream) {
    CXmlStream reader;
    if (!reader.Create(failure)) return result;
    result.m_loaded = reader.ReadRootChildren(xml, [&](const CXmlNode& node) {
      take(node);
      return true;
    });
  } else {
    CXmlDocument document;
    if (!document.Create(failure)) return result;
    result.m_loaded = document.LoadXml(xml);
    if (result.m_loaded) take(document.DocumentElement().FirstChild());
  }
  return result;
}

}  // namespace

TEST_F(XmlDocument, EntityExpansionIsBoundedByTheTextsSize) {
  struct {
    std::size_t m_entityBytes;
    int m_count;
    bool m_accepted;
  } cases[] = {
      {1000, 100, true},       // 100 KB from a 100 KB text: ordinary use
      {100000, 40, true},      // 4 MB from 100 KB: within ten times plus the allowance
      {100000, 3000, false},   // 300 MB from 109 KB
      {100000, 10000, false},  // 1 GB from 130 KB
  };
  for (bool stream : {false, true}) {
    for (bool inAttribute : {false, true}) {
      for (const auto& c : cases) {
        const CExpanded got =
            ReadFirstChild(Repeated(c.m_entityBytes, c.m_count, inAttribute), inAttribute, stream);
        const std::string where = std::string(stream ? "stream" : "document") +
                                  (inAttribute ? ", attribute" : ", text") + ", " +
                                  std::to_string(c.m_count) + " x " + std::to_string(c.m_entityBytes);
        ASSERT_EQ(got.m_loaded, c.m_accepted) << where;
        if (c.m_accepted) {
          EXPECT_EQ(got.m_text, std::string(c.m_entityBytes * c.m_count, 'x')) << where;
        }
      }
    }
  }
}

TEST_F(XmlDocument, ManySmallReferencesCountTogether) {
  // Each label's text is small; the document's total is not.
  std::string xml = "<!DOCTYPE r [<!ENTITY e '" + std::string(100000, 'x') + "'>]><r>";
  for (int i = 0; i < 3000; ++i) xml += "<L>&e;</L>";
  EXPECT_FALSE(Load(xml + "</r>"));
  EXPECT_FALSE(ReadFirstChild(xml + "</r>", false, true).m_loaded);
}

TEST_F(XmlDocument, AttributeValueKeepsTheBlanksOfItsEntities) {
  ASSERT_TRUE(Load("<!DOCTYPE r [<!ENTITY s ' '><!ENTITY n '&s;1&s;'>]><r v=' &n;&s;'/>"));
  std::string value;
  ASSERT_TRUE(Root().GetAttribute("v", value));
  EXPECT_EQ(value, "  1  ");
}

TEST_F(XmlDocument, ReleaseFreesTheTreeAndLoadStartsFresh) {
  ASSERT_TRUE(Load("<a><x/></a>"));
  m_document.Release();
  EXPECT_FALSE(Root());
  ASSERT_TRUE(Load("<b/>"));
  EXPECT_TRUE(Root().NameIs("b"));
  EXPECT_FALSE(Load("<c>"));
  EXPECT_FALSE(Root());
}

TEST(XmlDocumentUncreated, LoadFailsWithoutCreate) {
  CXmlDocument document;
  EXPECT_FALSE(document.LoadXml("<a/>"));
}

TEST(FailureCodeText, FollowsTheSystemFormats) {
  ASSERT_TRUE(SetCodePage(65001));
  EXPECT_EQ(FailureCodeText(kFailureOutOfMemory), "内存资源不足，无法完成此操作。");
  EXPECT_EQ(FailureCodeText(static_cast<std::int32_t>(0x80040201U)), "IDispatch error #1");
  EXPECT_EQ(FailureCodeText(static_cast<std::int32_t>(0x8004FFFFU)), "IDispatch error #65023");
  EXPECT_EQ(FailureCodeText(static_cast<std::int32_t>(0x80040200U)), "Unknown error 0x80040200");
  EXPECT_EQ(FailureCodeText(static_cast<std::int32_t>(0x80004005U)), "Unknown error 0x80004005");
}

namespace {

// What a read by sections sees: "open:NAME" for each section offered, "NAME" for each item visited.
struct CSectionRead {
  bool m_loaded = false;
  std::vector<std::string> m_seen;
};

CSectionRead ReadBySections(const std::string& xml, const std::vector<std::string>& opened) {
  CSectionRead result;
  CXmlStream reader;
  std::int32_t failure = 0;
  if (!reader.Create(failure)) return result;
  result.m_loaded = reader.ReadSections(
      Utf8ToCodePage(xml),
      [&](const CXmlNode& section) {
        const std::string name = CodePageToUtf8(section.Name());
        result.m_seen.push_back("open:" + name);
        for (const std::string& wanted : opened) {
          if (name == wanted) return true;
        }
        return false;
      },
      [&](const CXmlNode& item) {
        result.m_seen.push_back(CodePageToUtf8(item.Name()) + "=" + CodePageToUtf8(item.Text()));
      });
  return result;
}

}  // namespace

TEST_F(XmlDocument, SectionsAreReadOneItemAtATime) {
  using Seen = std::vector<std::string>;
  struct {
    const char* m_xml;
    Seen m_seen;
  } cases[] = {
      // Items of opened sections in document order, whatever their kind; blank text is no item.
      {"<r><S><a>1</a> <!--c--><b><i>2</i>3</b>t</S></r>",
       {"open:S", "a=1", "#comment=c", "b=23", "#text=t"}},
      // Sections not opened are passed over whole, nested sections are no sections, and the root's
      // other children are neither offered nor visited.
      {"<r>x<N><S><a>1</a></S></N><!--c--><S/><S><b>2</b></S>y</r>", {"open:N", "open:S", "open:S", "b=2"}},
      // Items are text and elements of the section as a whole tree would hold them.
      {"<!DOCTYPE r [<!ENTITY e '<a>4</a>'>]><r><S>&e;<b>&#x41;&amp;</b></S></r>", {"open:S", "e=4", "b=A&"}},
  };
  for (const auto& c : cases) {
    const CSectionRead got = ReadBySections(c.m_xml, {"S"});
    EXPECT_TRUE(got.m_loaded) << c.m_xml;
    EXPECT_EQ(got.m_seen, c.m_seen) << c.m_xml;
  }
  // A text that turns out not to be well-formed after its sections were read is refused.
  EXPECT_FALSE(ReadBySections("<r><S><a>1</a></S><S>", {"S"}).m_loaded);
  EXPECT_FALSE(ReadBySections("<r><S><a>1</a></S></r><x/>", {"S"}).m_loaded);
  // References in an opened section's attributes count towards the expansion bound.
  std::string refs;
  for (int i = 0; i < 3000; ++i) refs += "&e;";
  EXPECT_FALSE(
      ReadBySections(
          "<!DOCTYPE r [<!ENTITY e '" + std::string(100000, 'x') + "'>]><r><S v='" + refs + "'/></r>", {"S"})
          .m_loaded);
}

TEST_F(XmlDocument, LargeTextsReachTheStreamWhole) {
  // Texts far longer than the pieces the stream converts at a time, with and without markup to cut
  // at, in a double-byte code page and in UTF-8: every character arrives whole.
  for (unsigned codePage : {936u, 65001u}) {
    ASSERT_TRUE(SetCodePage(codePage));
    std::string longText;
    for (int i = 0; i < 70000; ++i) longText += i % 7 == 0 ? "a" : "收据";
    std::string xml = "<r><t>" + longText + "</t>";
    std::vector<std::string> expected = {longText};
    for (int i = 0; i < 20000; ++i) {
      const std::string value = "编号" + std::to_string(i);
      xml += "<c v='" + value + "'/>";
      expected.push_back(value);
    }
    xml += "</r>";
    std::vector<std::string> got;
    CXmlStream reader;
    std::int32_t failure = 0;
    ASSERT_TRUE(reader.Create(failure));
    ASSERT_TRUE(reader.ReadRootChildren(Utf8ToCodePage(xml), [&](const CXmlNode& node) {
      std::string value;
      got.push_back(node.GetAttribute("v", value) ? CodePageToUtf8(value) : CodePageToUtf8(node.Text()));
      return true;
    })) << codePage;
    EXPECT_TRUE(got == expected) << codePage;
  }
}

namespace {

// count attributes a0="0" ... on one element c.
std::string Attributes(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  return text;
}

bool ReadsWhole(const std::string& utf8, bool stream) {
  std::int32_t failure = 0;
  const std::string text = Utf8ToCodePage(utf8);
  if (stream) {
    CXmlStream reader;
    return reader.Create(failure) && reader.ReadRootChildren(text, [](const CXmlNode&) { return true; });
  }
  CXmlDocument document;
  return document.Create(failure) && document.LoadXml(text);
}

constexpr std::size_t kAttributeBound = 512;

}  // namespace

TEST_F(XmlDocument, AnElementHoldsAtMostTheBoundOfAttributes) {
  const std::string atBound = Attributes(kAttributeBound), beyond = Attributes(kAttributeBound + 1);
  // An "=" that is no attribute does not count.
  const std::string many(2 * kAttributeBound, '=');
  const struct {
    const char* what;
    std::string xml;
    bool read;
  } cases[] = {
      {"at the bound", "<r><c" + atBound + "/></r>", true},
      {"at the bound on the root", "<r" + atBound + "><c/></r>", true},
      {"one more", "<r><c" + beyond + "/></r>", false},
      {"one more on the root", "<r" + beyond + "><c/></r>", false},
      {"signs in values, text, comments, sections and instructions",
       "<r><c v='" + many + "' w=\"" + many + "\">" + many + "<!--" + many + "--><![CDATA[" + many +
           "]]><?p " + many + "?></c></r>",
       true},
      {"signs in a document type's literals and comments",
       "<!DOCTYPE r [<!ENTITY e '" + many + "['><!-- ' " + many + " -->]><r><c/></r>", true},
      // A bracket or a quote in the internal subset hides no element from the count.
      {"an element after a quoted bracket", "<!DOCTYPE r [<!ENTITY e '['>]><r><c" + beyond + "/></r>", false},
      {"an element after a commented quote", "<!DOCTYPE r [<!-- ' -->]><r><c" + beyond + "/></r>", false},
      {"an element after a comment", "<r><!-- a=1 --><c" + beyond + "/></r>", false},
      // The stream reads a long text a piece at a time (64 KB): counts and ends carry over a cut.
      {"one more on an element over two pieces",
       "<r><c v='" + std::string(70000, 'x') + "'" + atBound + "/></r>", false},
      {"at the bound on an element over two pieces",
       "<r><c v='" + std::string(70000, 'x') + "'" + Attributes(kAttributeBound - 1) + "/></r>", true},
      {"one more after a comment over two pieces",
       "<r><!--" + std::string(70000, '=') + "--><c" + beyond + "/></r>", false},
  };
  for (bool stream : {false, true}) {
    for (const auto& c : cases)
      EXPECT_EQ(ReadsWhole(c.xml, stream), c.read) << c.what << (stream ? ", stream" : "");
  }
}

// The worst a text may hold under the bounds (every element at the attribute bound) costs time in
// proportion to its size: four times the text takes about four times as long, where a cost growing
// with the square of anything would take sixteen times. The CPU time of the fastest of a few runs
// keeps a busy machine out of the ratio.
TEST_F(XmlDocument, TheWorstTextUnderTheBoundsIsReadInLinearTime) {
  const auto text = [](int elements) {
    std::string xml = "<r>";
    for (int i = 0; i < elements; ++i) xml += "<c" + Attributes(kAttributeBound) + "/>";
    return xml + "</r>";
  };
  const auto cpuSeconds = [](const std::string& xml, bool stream) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
      const std::clock_t start = std::clock();
      EXPECT_TRUE(ReadsWhole(xml, stream));
      best = std::min(best, double(std::clock() - start) / CLOCKS_PER_SEC);
    }
    return best;
  };
  const std::string small = text(8), large = text(32);
  for (bool stream : {false, true}) {
    const double ratio = cpuSeconds(large, stream) / std::max(cpuSeconds(small, stream), 1e-4);
    EXPECT_LT(ratio, 9.0) << (stream ? "stream" : "document");
  }
}

namespace {

// Whether both readers refuse a text, and for which size limit.
struct CRefusal {
  bool m_read = false;
  EXmlLimit m_limit = EXmlLimit::kNone;
};

CRefusal ReadWithLimits(const std::string& utf8, bool stream) {
  std::int32_t failure = 0;
  const std::string text = Utf8ToCodePage(utf8);
  if (stream) {
    CXmlStream reader;
    if (!reader.Create(failure)) return {};
    const bool read = reader.ReadRootChildren(text, [](const CXmlNode&) { return true; });
    return {read, reader.OverLimit()};
  }
  CXmlDocument document;
  if (!document.Create(failure)) return {};
  const bool read = document.LoadXml(text);
  return {read, document.OverLimit()};
}

}  // namespace

// Every part of a text whose size the parser bounds is refused by the layer's own limit first, so
// the readers can say which limit a text passed: a piece (a text, a tag with its attributes, a
// comment, a section, an instruction, a declaration) or a name. Just under them a text reads.
TEST_F(XmlDocument, TextsOverTheSizeLimitsAreRefusedByTheirLimit) {
  const std::size_t piece = kMaxXmlPieceBytes, name = kMaxXmlNameBytes;
  const std::string under(piece - 64, 'x'), over(piece + 1, 'x');
  const std::string half(piece / 2 + 1, 'x');
  const std::string nameAt(name, 'n'), nameOver(name + 1, 'n');
  std::string manyPieces = "<r>";
  for (int i = 0; i < 9000; ++i) manyPieces += "<c>" + std::string(1000, 'x') + "</c>";
  manyPieces += "</r>";
  const CRefusal read{true, EXmlLimit::kNone}, overPiece{false, EXmlLimit::kPiece},
      overName{false, EXmlLimit::kName};
  const struct {
    const char* what;
    std::string xml;
    CRefusal expected;
  } cases[] = {
      // pieces
      {"a text under the limit", "<r><c>" + under + "</c></r>", read},
      {"a text over it", "<r><c>" + over + "</c></r>", overPiece},
      {"an attribute value under the limit", "<r><c v='" + under + "'/></r>", read},
      {"two values that pass it together", "<r><c v='" + half + "' w='" + half + "'/></r>", overPiece},
      {"a comment over it", "<r><!--" + over + "--></r>", overPiece},
      {"an entity's value over it", "<!DOCTYPE r [<!ENTITY e '" + over + "'>]><r/>", overPiece},
      {"many pieces that pass it together", manyPieces, read},
      // names
      {"an element name at the limit", "<r><" + nameAt + "/></r>", read},
      {"an element name over it", "<r><" + nameOver + "/></r>", overName},
      {"an end tag's name over it", "<r><" + nameOver + "></" + nameOver + "></r>", overName},
      {"an attribute name over it", "<r><c " + nameOver + "='1'/></r>", overName},
      {"a reference's name over it", "<r>&" + nameOver + ";</r>", overName},
      {"a long value is no name", "<r><c v='" + nameOver + "'>" + nameOver + "</c></r>", read},
  };
  for (bool stream : {false, true}) {
    for (const auto& c : cases) {
      const CRefusal got = ReadWithLimits(c.xml, stream);
      EXPECT_EQ(got.m_read, c.expected.m_read) << c.what << (stream ? ", stream" : "");
      EXPECT_EQ(got.m_limit, c.expected.m_limit) << c.what << (stream ? ", stream" : "");
    }
  }
  // The words name the limit itself.
  EXPECT_EQ(XmlLimitWords(EXmlLimit::kPiece), "一段文字或一个标签（连同其属性）最多 8 MB");
  EXPECT_EQ(XmlLimitWords(EXmlLimit::kName), "一个名称最多 32 KB");
  const auto problem = FindXmlProblem("<r><c v='" + over + "'/></r>");
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->m_text, XmlLimitWords(EXmlLimit::kPiece));
}
